// The volumetric renderer's template. The graph's generated code goes in
// front of this text and defines EvaluateDistanceFieldLinear; alone, the
// field is 1.0 everywhere and nothing has density.
//
// The field's negative side is density: alpha(d) = saturate(-d x scale).
// Every grid here is laid along a view: the camera's, a spot or directional
// light's, or a point light's sphere. A coarse level-0 volume is sampled
// first; per column, runs of cells that can hold density (spans) are listed;
// only those are evaluated finer. The camera's fine spans are cut once more
// into records of up to seven short spans, evaluated at eight sub-slices a
// slice and composited front to back into the half-size result. A light's
// fine volume is summed along its depth into the shadow volume.
//
// Spans: (column.x | column.y << 16, entry | exit << 16). Records: the fine
// column (x | y << 16), then seven spans; an empty slot holds 0xFFFFFFFF.

#include "ShaderSharedStructures.h"
#include "ShaderRandom.h"
#include "FastPerlinShader.h"

#ifndef USE_GENERATED_SHADER
uint OctreeLevelOffsetFromLeaf : OCTREELEVELOFFSETFROMLEAF;
float DistanceScale : DISTANCESCALE;

float EvaluateDistanceFieldLinear(float3 pos, inout float4 closestObjectColour, inout float2 closestObjectUv)
{
    closestObjectColour = float4(1.0, 1.0, 1.0, 1.0);
    closestObjectUv = float2(0.0, 0.0);
    return 1.0;
}

float EvaluateDistanceFieldLinear(float3 pos, inout float4 closestObjectColour)
{
    float2 uv;
    return EvaluateDistanceFieldLinear(pos, closestObjectColour, uv);
}

float EvaluateDistanceFieldLinear(float3 pos)
{
    float4 colour;
    return EvaluateDistanceFieldLinear(pos, colour);
}
#endif

#define TRACER_MAX_COARSE_SPANS 32
#define TRACER_RECORD_SPANS 7
#define TRACER_FINE_SPAN_SLICES 16
#define TRACER_FINAL_SLICES 64
#define TRACER_SUB_SLICES 8
#define TRACER_MAX_GROUPS_PER_AXIS 65535
#define TRACER_EMPTY 0xFFFFFFFF
#define TRACER_PI 3.14159265

struct SpanRecord
{
    uint m_column;
    uint m_spans[TRACER_RECORD_SPANS];
};

float4x4 ViewInverse : VIEWINVERSE;
float4x4 Projection : PROJECTION;
float4x4 ProjectionInverse : PROJECTIONINVERSE;
float4 CameraBackProject : CAMERABACKPROJECT;

int GridWidth : GRIDWIDTH;
int GridHeight : GRIDHEIGHT;
int GridDepth : GRIDDEPTH;
float3 GridSize : GRIDSIZE;
float3 InvGridSize : INVGRIDSIZE;
float GridCellRadius : GRIDCELLRADIUS;

float AlphaDistanceScale : ALPHADISTANCESCALE;
float MaxDepth : MAXDEPTH;
float ErrorTolerance : ERRORTOLERANCE;
float TotalAlphaThreshold : TOTALALPHATHRESHOLD;
float CompositeAlpha : COMPOSITEALPHA;
float DirectIlluminationIntensity : DIRECTILLUMINATIONINTENSITY;
float3 ShadowAbsorb : SHADOWABSORB;
float3 AmbientAbsorb : AMBIENTABSORB;
float AmbientIntensity : AMBIENTINTENSITY;

float4 ShadowLightColour0 : SHADOWLIGHTCOLOUR0;
float4 ShadowLightColour1 : SHADOWLIGHTCOLOUR1;
float4x4 ShadowTransform0 : SHADOWTRANSFORM0;
float4x4 ShadowTransform1 : SHADOWTRANSFORM1;
float4x4 ShadowPointView0 : SHADOWPOINTVIEW0;
float4x4 ShadowPointView1 : SHADOWPOINTVIEW1;
Texture3D<float> ShadowAccumTexture0 : SHADOWACCUMTEXTURE0;
Texture3D<float> ShadowAccumTexture1 : SHADOWACCUMTEXTURE1;
Texture3D<float> ShadowBlurTexture0 : SHADOWBLURTEXTURE0;
Texture3D<float> ShadowBlurTexture1 : SHADOWBLURTEXTURE1;

Texture2D<float4> MaskTexture : MASKTEXTURE;
bool UseMaskTexture : USEMASKTEXTURE;
Texture2DMS<float> DepthBufferMS : DEPTHBUFFERMS;
Texture2D<float> SolidShadowMap : SOLIDSHADOWMAP;
bool UseSolidShadowMap : USESOLIDSHADOWMAP;

Texture3D<float> DistanceLevel0Texture : DISTANCELEVEL0TEXTURE;
RWTexture3D<float> RWDistanceLevel0Texture : RWDISTANCELEVEL0TEXTURE <string Format = "R16_FLOAT";>;
RWTexture3D<float> RWShadowAccumTexture : RWSHADOWACCUMTEXTURE <string Format = "R16_FLOAT";>;
AppendStructuredBuffer<uint2> RWSpanBuffer : RWSPANBUFFER;
StructuredBuffer<uint2> SpanBuffer : SPANBUFFER;
AppendStructuredBuffer<SpanRecord> RWSpanBuffer2 : RWSPANBUFFER2;
StructuredBuffer<SpanRecord> SpanBuffer2 : SPANBUFFER2;
ByteAddressBuffer SpanCount : SPANCOUNT;
RWTexture2D<uint> RWSpanStartBuffer : RWSPANSTARTBUFFER <string Format = "R32_UINT";>;
Texture2D<uint> SpanStartBuffer : SPANSTARTBUFFER;
RWTexture2D<float4> RWResultBuffer : RWRESULTBUFFER <string Format = "R16G16B16A16_FLOAT";>;

SamplerState TracerLinearClamp
{
    Filter = MIN_MAG_MIP_LINEAR;
    AddressU = CLAMP;
    AddressV = CLAMP;
    AddressW = CLAMP;
};

// ---- grid positions ------------------------------------------------------------------

float3 CellUnit(float3 cell)
{
    return (cell + 0.5) * InvGridSize;
}

// Camera and spot grids: x, y across the view (row 0 at the top), z the
// view depth up to MaxDepth.
float3 PerspectiveCellWorld(float3 p)
{
    const float2 ndc = float2(p.x * 2.0 - 1.0, 1.0 - p.y * 2.0);
    const float depth = (p.z + 0.001) * MaxDepth;
    const float3 view = float3((ndc.x - Projection._31) * depth / Projection._11,
                               (ndc.y - Projection._32) * depth / Projection._22, depth);
    return mul(float4(view, 1.0), ViewInverse).xyz;
}

// Directional grids: the light's box, z its depth 0..1.
float3 OrthoCellWorld(float3 p)
{
    const float4 view = mul(float4(p.x * 2.0 - 1.0, 1.0 - p.y * 2.0, p.z, 1.0), ProjectionInverse);
    return mul(float4(view.xyz / view.w, 1.0), ViewInverse).xyz;
}

// Point grids: a sphere around the light, theta along x, phi along y, the
// radius along z.
float3 PointDirection(float theta, float phi)
{
    return float3(sin(theta) * cos(phi), cos(theta), sin(theta) * sin(phi));
}

float3 PointCellWorld(float3 p)
{
    const float3 view = PointDirection(p.x * TRACER_PI, p.y * 2.0 * TRACER_PI) * (p.z * MaxDepth);
    return mul(float4(view, 1.0), ViewInverse).xyz;
}

// Where a world position lies in a point light's sphere grid, 0..1.
float3 PointShadowPosition(float3 world, float4x4 pointView)
{
    const float3 v = mul(float4(world, 1.0), pointView).xyz;
    const float r = max(length(v), 1e-6);
    const float theta = acos(clamp(v.y / r, -1.0, 1.0)) / TRACER_PI;
    float phi = atan2(v.z, v.x) / (2.0 * TRACER_PI);
    phi = phi < 0.0 ? phi + 1.0 : phi;
    return float3(theta, phi, r / MaxDepth);
}

float Density(float d)
{
    return saturate(-d * AlphaDistanceScale);
}

float FieldAt(float3 world)
{
    return EvaluateDistanceFieldLinear(world);
}

bool InsideGrid(uint3 cell)
{
    return cell.x < uint(GridWidth) && cell.y < uint(GridHeight) && cell.z < uint(GridDepth);
}

// ---- level 0 --------------------------------------------------------------------------

#define LEVEL0_KERNEL(name, position)                                                           \
    [numthreads(4, 4, 4)] void name(uint3 c : SV_DispatchThreadID)                              \
    {                                                                                           \
        if (!InsideGrid(c))                                                                     \
            return;                                                                             \
        RWDistanceLevel0Texture[c] = FieldAt(position(CellUnit(float3(c))));                    \
    }

LEVEL0_KERNEL(CS_Level0, PerspectiveCellWorld)
LEVEL0_KERNEL(CS_Level0Ortho, OrthoCellWorld)
LEVEL0_KERNEL(CS_Level0Point, PointCellWorld)

// ---- coarse spans ---------------------------------------------------------------------

float MaskAt(uint2 column)
{
    if (!UseMaskTexture)
        return 1.0;
    const float2 uv = (float2(column) + 0.5) * InvGridSize.xy;
    return dot(MaskTexture.SampleLevel(TracerLinearClamp, uv, 0.0).rgb, float3(1.0, 1.0, 1.0) / 3.0);
}

// The nearest distance over the column and its neighbours on +x and +y.
float NeighbourhoodMinimum(uint2 column, uint z)
{
    const uint2 last = uint2(GridWidth - 1, GridHeight - 1);
    float d = DistanceLevel0Texture.Load(int4(column, z, 0));
    d = min(d, DistanceLevel0Texture.Load(int4(min(column + uint2(1, 0), last), z, 0)));
    d = min(d, DistanceLevel0Texture.Load(int4(min(column + uint2(0, 1), last), z, 0)));
    d = min(d, DistanceLevel0Texture.Load(int4(min(column + uint2(1, 1), last), z, 0)));
    return d;
}

void FindCoarseSpans(uint2 column, float threshold, bool fullTolerance)
{
    if (column.x >= uint(GridWidth) || column.y >= uint(GridHeight))
        return;
    if (MaskAt(column) < 0.001)
        return;
    const uint packedColumn = column.x | (column.y << 16);
    const uint depth = uint(GridDepth);
    bool inside = NeighbourhoodMinimum(column, 0) - GridCellRadius - ErrorTolerance <= 0.0;
    uint entry = 0;
    uint written = 0;
    float total = 0.0;
    for (uint z = 1; z < depth && written < TRACER_MAX_COARSE_SPANS; ++z)
    {
        const float dmin = NeighbourhoodMinimum(column, z);
        const float a = Density(dmin);
        total += a;
        const bool stop = a > 0.99 || total > threshold;
        const float tolerance = fullTolerance ? ErrorTolerance : ErrorTolerance * (1.0 - float(z) / float(depth));
        const bool nowInside = dmin - GridCellRadius - tolerance <= 0.0;
        if (nowInside && !inside)
            entry = z;
        // Leaving the inside, or ending inside it, closes a span.
        if ((inside && !nowInside) || (nowInside && (stop || z == depth - 1)))
        {
            RWSpanBuffer.Append(uint2(packedColumn, entry | (z << 16)));
            ++written;
        }
        inside = nowInside;
        if (stop)
            break;
    }
}

[numthreads(8, 8, 1)] void CS_GenerateSpans(uint3 c : SV_DispatchThreadID)
{
    FindCoarseSpans(c.xy, TotalAlphaThreshold, false);
}

[numthreads(8, 8, 1)] void CS_GenerateShadowSpans(uint3 c : SV_DispatchThreadID)
{
    FindCoarseSpans(c.xy, 2.0, true);
}

// ---- span evaluation ------------------------------------------------------------------

// The groups of a listed count folded into rows, as the argument generator
// folds them.
uint FoldedGroupsX(uint count)
{
    uint groups = count;
    while (groups > TRACER_MAX_GROUPS_PER_AXIS)
        groups = (groups + 1) / 2;
    return groups;
}

uint ListedEntry(uint3 group, out bool valid)
{
    const uint count = SpanCount.Load(0);
    const uint entry = group.y * FoldedGroupsX(count) + group.x;
    valid = entry < count;
    return entry;
}

// One group a span: 16 sub-columns, every slice of the span.
#define SPAN_KERNEL(name, position, writeStart)                                                 \
    [numthreads(64, 1, 1)] void name(uint3 group : SV_GroupID, uint3 t : SV_GroupThreadID)       \
    {                                                                                           \
        bool valid;                                                                             \
        const uint entry = ListedEntry(group, valid);                                           \
        if (!valid)                                                                             \
            return;                                                                             \
        const uint2 span = SpanBuffer[entry];                                                   \
        const uint2 column = uint2(span.x & 0xffff, span.x >> 16) * 4 + uint2(t.x % 4, (t.x / 4) % 4); \
        const uint first = span.y & 0xffff, last = span.y >> 16;                                \
        if (writeStart && t.x < 16 && column.x < uint(GridWidth) && column.y < uint(GridHeight)) \
            InterlockedMin(RWSpanStartBuffer[column], first);                                   \
        for (uint z = first + t.x / 16; z <= last; z += 4)                                      \
        {                                                                                       \
            const uint3 cell = uint3(column, z);                                                \
            if (InsideGrid(cell))                                                               \
                RWDistanceLevel0Texture[cell] = FieldAt(position(CellUnit(float3(cell))));      \
        }                                                                                       \
    }

SPAN_KERNEL(CS_EvaluateSpan, PerspectiveCellWorld, true)
SPAN_KERNEL(CS_EvaluateSpanOrtho, OrthoCellWorld, false)
SPAN_KERNEL(CS_EvaluateSpanPoint, PointCellWorld, false)
SPAN_KERNEL(CS_EvaluateSpanSpot, PerspectiveCellWorld, false)

// ---- fine spans -----------------------------------------------------------------------

[numthreads(8, 8, 1)] void CS_GenerateSpans2(uint3 c : SV_DispatchThreadID)
{
    if (c.x >= uint(GridWidth) || c.y >= uint(GridHeight))
        return;
    const uint start = SpanStartBuffer.Load(int3(c.xy, 0));
    if (start == TRACER_EMPTY)
        return;
    SpanRecord record;
    record.m_column = c.x | (c.y << 16);
    [unroll] for (uint k = 0; k < TRACER_RECORD_SPANS; ++k)
        record.m_spans[k] = TRACER_EMPTY;
    uint count = 0;
    bool inside = false;
    uint entry = 0;
    float total = 0.0;
    const uint depth = uint(GridDepth);
    for (uint z = start; z < depth; ++z)
    {
        const float d = DistanceLevel0Texture.Load(int4(c.xy, z, 0));
        total += Density(d);
        const bool stop = total > TotalAlphaThreshold;
        uint exit = TRACER_EMPTY;
        if (d - GridCellRadius - ErrorTolerance <= 0.0)
        {
            if (!inside)
            {
                entry = z;
                inside = true;
            }
            if (z - entry + 1 >= TRACER_FINE_SPAN_SLICES || stop || z == depth - 1)
                exit = z;
        }
        else if (inside)
            exit = z - 1;
        if (exit != TRACER_EMPTY)
        {
            if (count < TRACER_RECORD_SPANS)
                record.m_spans[count++] = entry | (exit << 16);
            else // An eighth span stretches the seventh from its start.
                record.m_spans[TRACER_RECORD_SPANS - 1] =
                    (record.m_spans[TRACER_RECORD_SPANS - 1] & 0xffff) | (exit << 16);
            inside = false;
        }
        if (stop)
            break;
    }
    if (count > 0)
        RWSpanBuffer2.Append(record);
}

// ---- final evaluation -----------------------------------------------------------------

float LinearViewDepth(float d)
{
    return Projection._44 < 0.9 ? CameraBackProject.y / (d - CameraBackProject.x)
                                : CameraBackProject.z + d * (CameraBackProject.w - CameraBackProject.z);
}

float3 ShadowLookup(float3 world, float4x4 transform)
{
    const float4 s = mul(float4(world, 1.0), transform);
    // A perspective transform keeps the view depth in w; the light's grid
    // runs that depth up to MaxDepth.
    const float z = abs(transform._34) > 0.5 ? s.w / MaxDepth : s.z;
    return float3(s.x / s.w * 0.5 + 0.5, 0.5 - s.y / s.w * 0.5, z - 0.005);
}

float3 DirectTerm(float s)
{
    const float3 k = ShadowAbsorb;
    return exp2(-2.0 * s * k) + 0.2 * exp2(-0.5 * s * k) + 0.1 * exp2(-0.1 * s * k);
}

float3 SampleLighting(float3 world)
{
    const float3 uvw = ShadowLookup(world, ShadowTransform0);
    const float s = ShadowAccumTexture0.SampleLevel(TracerLinearClamp, uvw, 0.0);
    const float b = ShadowBlurTexture0.SampleLevel(TracerLinearClamp, uvw, 0.0);
    const float3 direct = DirectTerm(s);
    const float3 ambient = exp2(-AmbientAbsorb * b) * AmbientIntensity;
    return direct * direct * DirectIlluminationIntensity * ShadowLightColour0.rgb + ambient;
}

float3 PointLightTerm(float3 world, float4x4 pointView, Texture3D<float> accum, Texture3D<float> blur,
                      float4 colour)
{
    const float3 uvw = PointShadowPosition(world, pointView);
    const float s = accum.SampleLevel(TracerLinearClamp, uvw, 0.0);
    const float b = blur.SampleLevel(TracerLinearClamp, uvw, 0.0);
    const float fall = saturate(1.0 - uvw.z);
    const float fall2 = fall * fall;
    const float3 direct = DirectTerm(s) * DirectIlluminationIntensity * fall2 * fall2;
    const float3 ambient = exp2(-AmbientAbsorb * b) * AmbientIntensity * fall2;
    return direct * colour.rgb + ambient;
}

float3 SampleLightingPoints(float3 world)
{
    return PointLightTerm(world, ShadowPointView0, ShadowAccumTexture0, ShadowBlurTexture0, ShadowLightColour0) +
           PointLightTerm(world, ShadowPointView1, ShadowAccumTexture1, ShadowBlurTexture1, ShadowLightColour1);
}

groupshared float4 gs_samples[64];

void EvaluateRecord(uint3 group, uint t, bool points)
{
    bool valid;
    const uint entry = ListedEntry(group, valid);
    if (!valid)
        return;
    const SpanRecord record = SpanBuffer2[entry];
    const uint2 column = uint2(record.m_column & 0xffff, record.m_column >> 16);
    const float sceneDepth = LinearViewDepth(DepthBufferMS.Load(int2(column * 2), 0)) / MaxDepth;
    float4 acc = float4(0.0, 0.0, 0.0, 0.0);
    for (uint k = 0; k < TRACER_RECORD_SPANS; ++k)
    {
        const uint span = record.m_spans[k];
        if (span == TRACER_EMPTY)
            continue;
        const uint first = span & 0xffff;
        const uint last = min(span >> 16, first + TRACER_FINAL_SLICES - 1);
        const uint samples = (last - first + 1) * TRACER_SUB_SLICES;
        for (uint base = 0; base < samples; base += 64)
        {
            float4 c = float4(0.0, 0.0, 0.0, 0.0);
            if (base + t < samples)
            {
                const float3 cell = float3(column, float(first * TRACER_SUB_SLICES + base + t));
                const float3 p = CellUnit(cell);
                const float3 world = PerspectiveCellWorld(p);
                float4 colour;
                const float d = EvaluateDistanceFieldLinear(world, colour);
                const float z = p.z;
                c.a = Density(d) * exp2(-max(z - 0.8, 0.0) * 30.0) * exp2(-max(z - sceneDepth, 0.0) * 100.0) *
                      CompositeAlpha;
                c.rgb = colour.rgb * (points ? SampleLightingPoints(world) : SampleLighting(world));
            }
            gs_samples[t] = c;
            GroupMemoryBarrierWithGroupSync();
            if (t == 0)
            {
                for (uint j = 0; j < 64; ++j)
                {
                    const float4 s = gs_samples[j];
                    acc.rgb += s.rgb * s.a * (1.0 - acc.a);
                    acc.a += s.a * (1.0 - acc.a);
                }
            }
            GroupMemoryBarrierWithGroupSync();
        }
    }
    if (t == 0)
        RWResultBuffer[column] = acc;
}

[numthreads(64, 1, 1)] void CS_EvaluateFinal(uint3 group : SV_GroupID, uint3 t : SV_GroupThreadID)
{
    EvaluateRecord(group, t.x, false);
}

[numthreads(64, 1, 1)] void CS_EvaluateFinalPoints(uint3 group : SV_GroupID, uint3 t : SV_GroupThreadID)
{
    EvaluateRecord(group, t.x, true);
}

// ---- shadow accumulation --------------------------------------------------------------

// The opaque scene's shadow: a thin band just behind its depth.
float SolidTerm(uint2 column, float z)
{
    if (!UseSolidShadowMap)
        return 0.0;
    const float t = z - SolidShadowMap.Load(int3(column, 0));
    return 0.1 * saturate(t * 100.0) * saturate((0.1 - t) * 100.0);
}

[numthreads(8, 8, 1)] void CS_CompositeShadowSpans(uint3 c : SV_DispatchThreadID)
{
    if (c.x >= uint(GridWidth) || c.y >= uint(GridHeight))
        return;
    float sum = 0.0;
    for (uint z = 0; z < uint(GridDepth); ++z)
    {
        RWShadowAccumTexture[uint3(c.xy, z)] = sum;
        const float d = DistanceLevel0Texture.Load(int4(c.xy, z, 0));
        sum = sum * 0.98 + saturate(Density(d) + SolidTerm(c.xy, (float(z) + 0.5) * InvGridSize.z));
    }
}

#define TRACER_COMPUTE(name, cs) technique11 name { pass P0 { SetComputeShader(CompileShader(cs_5_0, cs())); } }

TRACER_COMPUTE(GenerateDistanceFieldLevel0, CS_Level0)
TRACER_COMPUTE(GenerateDistanceFieldLevel0Ortho, CS_Level0Ortho)
TRACER_COMPUTE(GenerateDistanceFieldLevel0Point, CS_Level0Point)
TRACER_COMPUTE(GenerateSpans, CS_GenerateSpans)
TRACER_COMPUTE(GenerateSpans2, CS_GenerateSpans2)
TRACER_COMPUTE(GenerateShadowSpans, CS_GenerateShadowSpans)
TRACER_COMPUTE(CompositeShadowSpans, CS_CompositeShadowSpans)
TRACER_COMPUTE(EvaluateDistanceFieldSpan, CS_EvaluateSpan)
TRACER_COMPUTE(EvaluateDistanceFieldSpanOrtho, CS_EvaluateSpanOrtho)
TRACER_COMPUTE(EvaluateDistanceFieldSpanPoint, CS_EvaluateSpanPoint)
TRACER_COMPUTE(EvaluateDistanceFieldSpanSpot, CS_EvaluateSpanSpot)
TRACER_COMPUTE(EvaluateDistanceFieldSpanFinal, CS_EvaluateFinal)
TRACER_COMPUTE(EvaluateDistanceFieldSpanFinalPoints, CS_EvaluateFinalPoints)
