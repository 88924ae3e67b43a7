// The extruded spline's mesh, built on the GPU: the points of every source
// copied into one list, then for each source row R x (S + 1) rings swept
// along the curve of that list (cubic Hermite centres, Catmull-Rom scale,
// fades by age), then the triangles, lines and winged edges of the tube.

#include "SplinePointRecord.h"

#define EXTRUDE_GROUP_SIZE 64
#define EXTRUDE_TWO_PI 6.28318548
// The last ring samples just before the end of the curve, so that it stays
// on the last segment.
#define EXTRUDE_LAST_PARAMETER 0.99999
#define EXTRUDE_FLIPPED_WING 0x80000000

StructuredBuffer<SplinePointRecord> SplineNodeBuffer : SPLINENODEBUFFER;
StructuredBuffer<SplinePointRecord> SplinePointBuffer : SPLINEPOINTBUFFER;

// A pass has eight writable slots and the three passes write eleven
// buffers between them: each pass numbers its own from u0, and the node
// binds a pass's buffers just before it runs.
RWStructuredBuffer<SplinePointRecord> RWSplinePointBuffer : RWSPLINEPOINTBUFFER : register(u0);

RWStructuredBuffer<float4> RWPositionBuffer : RWPOSITIONBUFFER : register(u0);
RWStructuredBuffer<float4> RWNormalBuffer : RWNORMALBUFFER : register(u1);
RWStructuredBuffer<uint> RWColourBuffer : RWCOLOURBUFFER : register(u2);
RWStructuredBuffer<float2> RWUVBuffer : RWUVBUFFER : register(u3);

RWStructuredBuffer<uint4> RWWingedEdgeBuffer : RWWINGEDEDGEBUFFER : register(u0);
RWStructuredBuffer<uint> RWLineIndexBuffer : RWLINEINDEXBUFFER : register(u1);
RWStructuredBuffer<uint> RWTriangleIndexBuffer : RWTRIANGLEINDEXBUFFER : register(u2);
RWByteAddressBuffer RWRenderLineIndexBuffer : RWRENDERLINEINDEXBUFFER : register(u3);
RWByteAddressBuffer RWRenderTriangleIndexBuffer : RWRENDERTRIANGLEINDEXBUFFER : register(u4);
RWStructuredBuffer<uint2> RWPolyOffsetCountBuffer : RWPOLYOFFSETCOUNTBUFFER : register(u5);

Texture2D ColourRamp : COLOURRAMP;
SamplerState RampSampler { Filter = MIN_MAG_MIP_LINEAR; AddressU = CLAMP; AddressV = CLAMP; };

int SplinePointOffset : SPLINEPOINTOFFSET;
int NumSplinePoints : NUMSPLINEPOINTS;
int InSplinePointOffset : INSPLINEPOINTOFFSET;
float SplineRadius : SPLINERADIUS;
int NumRadialSegments : NUMRADIALSEGMENTS;
int NumSplineSegments : NUMSPLINESEGMENTS;
float FadeHeadTime : FADEHEADTIME;
float FadeTailTime : FADETAILTIME;
int FadeScale : FADESCALE;
int FadeAlpha : FADEALPHA;
float SplineTailTime : SPLINETAILTIME;
int IsNodeTrail : ISNODETRAIL;
int NumSplines : NUMSPLINES;
int SplineLooping : SPLINELOOPING;
int ColourClones : COLOURCLONES;

float3 SafeNormalise(float3 v)
{
    const float length2 = dot(v, v);
    return length2 > 0 ? v * rsqrt(length2) : float3(0, 0, 0);
}

// One thread a point of a source: the source's records from its first kept
// one on, appended to the list.
[numthreads(EXTRUDE_GROUP_SIZE, 1, 1)]
void CSGetSplineNodePoints(uint3 id : SV_DispatchThreadID)
{
    const int i = int(id.x);
    if (i >= NumSplinePoints - InSplinePointOffset)
        return;
    RWSplinePointBuffer[SplinePointOffset + i] = SplineNodeBuffer[InSplinePointOffset + i];
}

// The neighbour `step` records on from i0: wrapped on a looping curve,
// held at the last record otherwise.
int Following(int i0, int step, int n, bool looping)
{
    const int i = i0 + step;
    if (i < n)
        return i;
    return looping ? i % n : n - 1;
}

uint PackColour(float4 c)
{
    const uint4 b = uint4(saturate(c) * 255.0);
    return b.x + (b.y << 8) + (b.z << 16) + (b.w << 24);
}

// One thread a ring of a source row: R vertices around the curve.
[numthreads(EXTRUDE_GROUP_SIZE, 1, 1)]
void CSGenerateVertices(uint3 id : SV_DispatchThreadID)
{
    const int s = int(id.x);
    const int k = int(id.y);
    const int S = NumSplineSegments;
    const int R = NumRadialSegments;
    const int N = NumSplinePoints;
    if (s > S || k >= NumSplines || N < 1)
        return;
    const bool looping = SplineLooping != 0;

    // 1. Where along the list the ring lies.
    const float t = float(s) / float(S);
    const float u = min(t, EXTRUDE_LAST_PARAMETER);
    const float span = looping ? float(N) : float(N - 1);
    const float f = u * span;
    const int i = int(trunc(f));
    const int i0 = looping ? i % N : min(i, N - 1);
    const float x = f - floor(f);

    // 2. Centre and direction: straight on a trail's first and last
    // segments, cubic Hermite on the others.
    const SplinePointRecord p = SplinePointBuffer[i0];
    float3 centre;
    float3 direction;
    if (IsNodeTrail != 0 && (i0 < 1 || i0 >= N - 2))
    {
        centre = p.startPosition + x * (p.endPosition - p.startPosition);
        direction = p.endPosition - p.startPosition;
    }
    else
    {
        const float x2 = x * x;
        const float x3 = x2 * x;
        centre = (2 * x3 - 3 * x2 + 1) * p.startPosition + (-2 * x3 + 3 * x2) * p.endPosition +
                 (x3 - 2 * x2 + x) * p.startTangent + (x3 - x2) * p.endTangent;
        direction = (6 * x2 - 6 * x) * p.startPosition + (6 * x - 6 * x2) * p.endPosition +
                    (3 * x2 - 4 * x + 1) * p.startTangent + (3 * x2 - 2 * x) * p.endTangent;
    }
    const float3 tangent = SafeNormalise(direction);

    // 3. Neighbours (the one before never wraps).
    const int im = i0 > 0 ? i0 - 1 : 0;
    const int i1 = Following(i0, 1, N, looping);
    const int i2 = Following(i0, 2, N, looping);

    // 4. Scale, time and up between the records.
    const float x2 = x * x;
    const float x3 = x2 * x;
    float3 scale = (-0.5 * x3 + x2 - 0.5 * x) * SplinePointBuffer[im].scale +
                   (1.5 * x3 - 2.5 * x2 + 1) * p.scale + (-1.5 * x3 + 2 * x2 + 0.5 * x) * SplinePointBuffer[i1].scale +
                   (0.5 * x3 - 0.5 * x2) * SplinePointBuffer[i2].scale;
    const float time = p.startTime + x * (SplinePointBuffer[i1].startTime - p.startTime);
    const float3 up = SafeNormalise(p.up + x * (SplinePointBuffer[i1].up - p.up));

    // 5. Fades by age, at the head and the tail.
    const float head = SplinePointBuffer[N - 1].startTime;
    const float tailFade = saturate(max(time - SplineTailTime, 0) / FadeTailTime);
    const float headFade = saturate(max(head - time, 0) / FadeHeadTime);
    const float fade = headFade * tailFade;
    const float alpha = FadeAlpha != 0 ? fade : 1.0;
    if (FadeScale != 0)
        scale *= fade;

    // 6. The side; up is used as interpolated.
    const float3 side = SafeNormalise(cross(up, tangent));

    // 7. Colour.
    uint colour;
    if (ColourClones != 0)
        colour = PackColour(float4(ColourRamp.SampleLevel(RampSampler, float2(t, t), 0).rgb, alpha));
    else
        colour = 0x00FFFFFF + uint(saturate(alpha) * 255.0) * 0x01000000;

    // 8. The ring; two columns make a flat ribbon across the up vector.
    const int base = ((S + 1) * k + s) * R;
    float angle = 0;
    for (int j = 0; j < R; ++j)
    {
        float3 dir;
        float3 normal;
        if (R == 2)
        {
            dir = j == 0 ? -up : up;
            normal = side;
        }
        else
        {
            dir = cos(angle) * up + sin(angle) * side;
            normal = SafeNormalise(dir);
        }
        const int v = base + j;
        RWPositionBuffer[v] = float4(centre + (scale * dir) * SplineRadius, 1);
        RWNormalBuffer[v] = float4(normal, 0);
        RWColourBuffer[v] = colour;
        RWUVBuffer[v] = float2(float(j) / float(R), t);
        angle += EXTRUDE_TWO_PI / float(R);
    }
}

void WriteTriangleIndex(uint entry, uint vertex)
{
    RWTriangleIndexBuffer[entry] = vertex;
    RWRenderTriangleIndexBuffer.Store(entry * 4, vertex);
}

void WriteLineIndex(uint entry, uint vertex)
{
    RWLineIndexBuffer[entry] = vertex;
    RWRenderLineIndexBuffer.Store(entry * 4, vertex);
}

// One thread a segment of a source row: two triangles, two lines and two
// edges per column.
[numthreads(EXTRUDE_GROUP_SIZE, 1, 1)]
void CSGenerateIndices(uint3 id : SV_DispatchThreadID)
{
    const int s = int(id.x);
    const int k = int(id.y);
    const int S = NumSplineSegments;
    const int R = NumRadialSegments;
    if (s >= S || k >= NumSplines)
        return;
    const uint base = uint(k * (S + 1) * R);
    const uint row = base + uint(s * R);
    const uint next = base + uint((s + 1) * R);
    const uint prev = base + uint(((s + S) % (S + 1)) * R);
    const uint q0 = uint((k * S + s) * R);
    for (int j = 0; j < R; ++j)
    {
        const uint jn = uint((j + 1) % R);
        const uint jp = uint((j + R - 1) % R);
        const uint realA = row + uint(j);
        const uint realB = row + jn;
        const uint realC = next + uint(j);
        uint a = realA;
        uint b = realB;
        uint c = realC;
        uint d = next + jn;
        // The ribbon has one real quad a segment.
        if (R == 2 && j == 1)
            a = b = c = d = 0;
        const uint q = q0 + uint(j);
        WriteTriangleIndex(6 * q, a);
        WriteTriangleIndex(6 * q + 1, c);
        WriteTriangleIndex(6 * q + 2, b);
        WriteTriangleIndex(6 * q + 3, b);
        WriteTriangleIndex(6 * q + 4, c);
        WriteTriangleIndex(6 * q + 5, d);
        RWPolyOffsetCountBuffer[2 * q] = uint2(6 * q, 3);
        RWPolyOffsetCountBuffer[2 * q + 1] = uint2(6 * q + 3, 3);
        WriteLineIndex(4 * q, a);
        WriteLineIndex(4 * q + 1, b);
        WriteLineIndex(4 * q + 2, a);
        WriteLineIndex(4 * q + 3, c);
        RWWingedEdgeBuffer[2 * q] = uint4(realA, realB, realC | EXTRUDE_FLIPPED_WING, prev + uint(j));
        RWWingedEdgeBuffer[2 * q + 1] = uint4(realA, realC, (row + jp) | EXTRUDE_FLIPPED_WING, realB);
    }
}

technique11 GetSplineNodePoints
{
    pass P0 { SetComputeShader(CompileShader(cs_5_0, CSGetSplineNodePoints())); }
}

technique11 GenerateVertices
{
    pass P0 { SetComputeShader(CompileShader(cs_5_0, CSGenerateVertices())); }
}

technique11 GenerateIndices
{
    pass P0 { SetComputeShader(CompileShader(cs_5_0, CSGenerateIndices())); }
}
