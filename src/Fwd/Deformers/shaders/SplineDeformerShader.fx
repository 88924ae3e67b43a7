// Bends an object's vertices along a spline: a vertex's z, shifted, is a
// place along the spline; its x and y become offsets across the spline's
// frame there (side, up). A straight spline along +z from the origin with
// the up vector +y leaves a vertex whose z lies on it where it was (up to
// the stretch of the length mode). The vertex's normal and tangent, when
// the object has one a vertex, turn with the same frame: x to side, y to
// up, z to the spline's direction.

#include "SplinePointRecord.h"

#define SPLINE_GROUP_SIZE 64
#define SPLINE_EPSILON 1e-8

// How a vertex's place along the spline is counted.
#define SPLINE_TIME_LENGTH 0     // fraction of the spline's length
#define SPLINE_TIME_PARAMETER 1  // the spline's own parameter
#define SPLINE_TIME_KNOT 2       // knot index, one unit a segment

StructuredBuffer<SplinePointRecord> SplinePointBuffer : SPLINEPOINTBUFFER;
RWStructuredBuffer<float4> RWVertexBuffer : RWVERTEXBUFFER;
RWStructuredBuffer<float4> RWNormalBuffer : RWNORMALBUFFER;
RWStructuredBuffer<float4> RWTangentBuffer : RWTANGENTBUFFER;

uint PointCount : POINTCOUNT;
// The normals and tangents turned with the vertices: one a vertex, or 0
// when the object gives none.
uint NormalCount : NORMALCOUNT;
uint TangentCount : TANGENTCOUNT;
int NumSplinePoints : NUMSPLINEPOINTS;
int SplineLooping : SPLINELOOPING;
int SplineTimeMode : SPLINETIMEMODE;
float ShiftOffset : SHIFTOFFSET;
float ShiftScale : SHIFTSCALE;
float3 PositionOffset : POSITIONOFFSET;

float3 SafeNormalise(float3 v)
{
    const float l = length(v);
    return l > SPLINE_EPSILON ? v / l : v;
}

// Start and end of record k in the units of the time mode.
float2 RecordSpan(int k)
{
    const SplinePointRecord r = SplinePointBuffer[k];
    if (SplineTimeMode == SPLINE_TIME_PARAMETER)
        return float2(r.startTime, r.endTime);
    if (SplineTimeMode == SPLINE_TIME_KNOT)
        return float2(float(k), float(k + 1));
    return float2(r.extraTime0, r.extraTime1);
}

// The segment holding the place u and the fraction x along it; places
// before the first or past the last segment stay at its end.
void FindSegment(float u, out int k, out float x)
{
    const int segments = SplineLooping != 0 ? NumSplinePoints : NumSplinePoints - 1;
    const float first = RecordSpan(0).x;
    const float last = RecordSpan(segments - 1).y;
    // A fraction of the length counts over the segments used: the measured
    // lengths may give an open end's record a share of their own.
    if (SplineTimeMode == SPLINE_TIME_LENGTH)
        u = first + u * (last - first);
    if (SplineLooping != 0 && last > first)
        u = first + (u - first) - floor((u - first) / (last - first)) * (last - first);
    k = segments - 1;
    for (int i = 0; i < segments; ++i)
    {
        if (u < RecordSpan(i).y)
        {
            k = i;
            break;
        }
    }
    const float2 span = RecordSpan(k);
    x = span.y > span.x ? saturate((u - span.x) / (span.y - span.x)) : 0.0;
}

[numthreads(SPLINE_GROUP_SIZE, 1, 1)]
void CSApplySplineDeformer(uint3 id : SV_DispatchThreadID)
{
    const uint i = id.x;
    if (i >= PointCount || NumSplinePoints < 2)
        return;
    const float4 v = RWVertexBuffer[i];
    int k;
    float x;
    FindSegment(v.z + ShiftOffset * ShiftScale, k, x);

    // Cubic Hermite between the record's ends, and its derivative.
    const SplinePointRecord p = SplinePointBuffer[k];
    const float x2 = x * x;
    const float x3 = x2 * x;
    const float3 centre = (2 * x3 - 3 * x2 + 1) * p.startPosition + (-2 * x3 + 3 * x2) * p.endPosition +
                          (x3 - 2 * x2 + x) * p.startTangent + (x3 - x2) * p.endTangent;
    const float3 direction = (6 * x2 - 6 * x) * p.startPosition + (6 * x - 6 * x2) * p.endPosition +
                             (3 * x2 - 4 * x + 1) * p.startTangent + (3 * x2 - 2 * x) * p.endTangent;
    const float3 tangent = SafeNormalise(direction);
    const int next = min(k + 1, NumSplinePoints - 1);
    const float3 upGuess = SafeNormalise(p.up + x * (SplinePointBuffer[next].up - p.up));
    const float3 side = SafeNormalise(cross(upGuess, tangent));
    const float3 up = cross(tangent, side);
    RWVertexBuffer[i] = float4(centre + v.x * side + v.y * up + PositionOffset, v.w);
    // Directions keep their w (a tangent's handedness).
    if (i < NormalCount)
    {
        const float4 n = RWNormalBuffer[i];
        RWNormalBuffer[i] = float4(n.x * side + n.y * up + n.z * tangent, n.w);
    }
    if (i < TangentCount)
    {
        const float4 t = RWTangentBuffer[i];
        RWTangentBuffer[i] = float4(t.x * side + t.y * up + t.z * tangent, t.w);
    }
}

technique11 ApplySplineDeformer
{
    pass P0 { SetComputeShader(CompileShader(cs_5_0, CSApplySplineDeformer())); }
}
