// Glossy reflections of a deferred layer through the triangle octree. Every
// reflective sample of the layer's listed tiles sends one ray a pass along a
// GGX lobe around its mirror direction; the lit colour of the octree cell
// the ray reaches (the light cache holds one texel a compact cell) is added
// to the sample's lighting, divided by the number of samples of the frame.
// With accelerator boxes, a first pass clips each ray to the boxes and the
// trace marches only inside those spans.

#include "DeferredLightingFunctions.h"
#include "DeferredSampleRead.h"
#include "TriangleOctreeIntersection.h"
#include "TriangleOctreeCellWalk.h"

#define GLOSSY_PI 3.14159265
#define GLOSSY_EXACT_STEPS 12
#define GLOSSY_TOTAL_STEPS 120
#define GLOSSY_MAX_SPANS 32
#define GLOSSY_NO_CELL 0xffffffff
#define GLOSSY_NORMAL_OFFSET 0.02
#define GLOSSY_MIRROR_OFFSET 0.002
#define GLOSSY_RAY_OFFSET 0.001
#define GLOSSY_SPAN_MIRROR_OFFSET 0.01

uint BaseOctreeLevelSize : BASEOCTREELEVELSIZE;
uint NumOctreeLevels : NUMOCTREELEVELS;
float3 GridSpaceCameraPosition : GRIDSPACECAMERAPOSITION;
float Brightness : BRIGHTNESS;
float EnvmapBrightness : ENVMAPBRIGHTNESS;
uint NumSamples : NUMSAMPLES;
float2 SampleGridOffset : SAMPLEGRIDOFFSET;
float2 SampleGridSize : SAMPLEGRIDSIZE;
uint DownsampleScale : DOWNSAMPLESCALE;
uint RenderTargetWidth : RENDERTARGETWIDTH;
uint RenderTargetHeight : RENDERTARGETHEIGHT;

Texture2D<uint> CellPixelOffsetTexture : CELLPIXELOFFSETTEXTURE;
Texture2D<float4> VoxelLitColourMap : VOXELLITCOLOURMAP;
Texture2D<float4> SampleDirectionTexture : SAMPLEDIRECTIONTEXTURE;

cbuffer BoundingAcceleratorConstantBuffer
{
    float4 BoundingAccelerators[64];
    uint NumBoundingAccelerators;
    uint3 BoundingAcceleratorPad;
};

RWStructuredBuffer<uint> RWCounterBuffer : RWCOUNTERBUFFER;
RWStructuredBuffer<float2> RWSpanBuffer : RWSPANBUFFER;
RWStructuredBuffer<uint2> RWSpanOffsetCountBuffer : RWSPANOFFSETCOUNTBUFFER;

[numthreads(64, 1, 1)]
void AnalyseTilesCS(uint3 id : SV_DispatchThreadID)
{
    ListActiveTile(id.x, MATERIAL_FLAG_REFLECTIONS);
}

// ---- the ray of a sample ------------------------------------------------------------

struct GlossyRay
{
    float3 m_start;    // grid space, off the surface along its normal
    float3 m_mirror;   // the mirror direction
    float3 m_direction;
    float m_facing;    // |cos| between the view direction and the normal
    float3 m_specular;
    float m_metallicness;
};

float GlossyRandom(uint n)
{
    return float(ScreenSpaceHash(n)) * (1.0 / 1073741824.0) - 1.0;
}

// The azimuth of an anisotropic GGX lobe: tan(phi) scaled by the lobe's
// aspect, put back into the quarter of the turn that eta chose.
float GlossyAzimuth(float eta, float anisotropy)
{
    const float aspect = 1.0 - 0.9 * abs(anisotropy);
    float phi = atan(aspect * tan(2.0 * GLOSSY_PI * eta));
    if (eta >= 0.75)
        phi += 2.0 * GLOSSY_PI;
    else if (eta >= 0.25)
        phi += GLOSSY_PI;
    if (anisotropy > 0.0)
        phi += 0.5 * GLOSSY_PI;
    return phi;
}

// The lobe direction around r for the sample's pixel in this pass.
float3 GlossyDirection(float3 r, uint2 pixel, MaterialProperties material)
{
    const uint p = pixel.y * RenderTargetWidth + pixel.x;
    const float2 jitter = float2(GlossyRandom(p * 64), GlossyRandom(p * 64 + 1));
    const float2 lobe = (jitter * SampleGridSize + SampleGridOffset * 2.0 - 1.0) * 0.5 + 0.5;
    const float r2 = material.m_roughness * material.m_roughness;
    const float alpha = max(r2 * r2, 0.00001);
    const float xi = saturate(lobe.x);
    const float cos2 = xi / max(xi + alpha * alpha * (1.0 - xi), 1e-20);
    const float cosTheta = sqrt(saturate(cos2));
    const float sinTheta = sqrt(saturate(1.0 - cos2));
    const float phi = GlossyAzimuth(lobe.y, material.m_specularAnisotrophy);
    const float3 up = abs(r.y) < 0.9 ? float3(0.0, 0.0, 1.0) : float3(0.0, 1.0, 0.0);
    const float3 b1 = normalize(cross(up, r));
    const float3 b2 = cross(r, b1);
    return normalize(r * cosTheta + (b1 * cos(phi) + b2 * sin(phi)) * sinTheta);
}

// False for samples that take no reflection: the background, and materials
// without reflections.
bool GlossyRayOf(uint2 pixel, uint sampleIndex, bool ms, out GlossyRay ray)
{
    ray = (GlossyRay)0;
    DeferredSurface surface;
    if (!ReadDeferredSampleAs(pixel, sampleIndex, ms, surface))
        return false;
    const MaterialProperties material = Materials[surface.m_materialIndex];
    if ((material.m_flag & MATERIAL_FLAG_REFLECTIONS) == 0)
        return false;
    const float3 grid = mul(float4(surface.m_position, 1.0), WorldToGridTransform).xyz;
    float3 n = normalize(mul(float4(surface.m_normal, 0.0), WorldToGridTransform).xyz);
    ray.m_start = grid + n * GLOSSY_NORMAL_OFFSET;
    const float3 d = normalize(ray.m_start - GridSpaceCameraPosition);
    if (dot(n, d) > 0.0)
        n = -n;
    ray.m_facing = abs(dot(d, n));
    ray.m_mirror = reflect(d, n);
    ray.m_direction = GlossyDirection(ray.m_mirror, pixel, material);
    ray.m_specular = surface.m_specularColour;
    ray.m_metallicness = material.m_metallicness;
    return true;
}

// ---- the march ----------------------------------------------------------------------

float3 CellColour(uint brick, float3 p, out bool lit)
{
    const uint offset = CellPixelOffsetTexture.Load(int3(CellTexelAt(p, brick), 0));
    lit = offset != GLOSSY_NO_CELL;
    if (!lit)
        return float3(0.0, 0.0, 0.0);
    return VoxelLitColourMap.Load(int3(offset & 0xffff, offset >> 16, 0)).rgb;
}

// One step of the cell walk without triangle tests: true, with the colour,
// in the first cell the light cache holds.
bool CoarseStep(inout float3 p, float3 d, out float3 colour)
{
    colour = float3(0.0, 0.0, 0.0);
    const uint brick = BrickIndexTexture.Load(int4(VoxelOf(p), 0));
    const float3 voxels = float3(VoxelResolution);
    if (brick == kWalkEmpty)
    {
        AdvanceToBoundary(p, d, voxels);
        return false;
    }
    bool lit;
    colour = CellColour(brick, p, lit);
    if (lit)
        return true;
    AdvanceToBoundary(p, d, voxels * float(BrickSize));
    return false;
}

// Exact triangle tests for the first steps, then the cells alone.
float3 TraceGlossy(float3 p, float3 d)
{
    for (uint step = 0; step < GLOSSY_EXACT_STEPS; ++step)
    {
        if (!InsideGrid(p))
            return float3(0.0, 0.0, 0.0);
        WalkHit hit;
        if (MarchStep(p, d, kWalkEmpty, true, hit))
        {
            bool lit;
            return CellColour(BrickIndexTexture.Load(int4(VoxelOf(p), 0)), p, lit);
        }
    }
    for (uint coarse = GLOSSY_EXACT_STEPS; coarse < GLOSSY_TOTAL_STEPS; ++coarse)
    {
        if (!InsideGrid(p))
            return float3(0.0, 0.0, 0.0);
        float3 colour;
        if (CoarseStep(p, d, colour))
            return colour;
    }
    return float3(0.0, 0.0, 0.0);
}

void AddReflection(uint index, GlossyRay ray, float3 colour)
{
    const float3 c = colour / float(max(NumSamples, 1u));
    const float f = saturate(pow(1.0 - ray.m_facing, 5.0) + ray.m_metallicness);
    const float grey = (ray.m_specular.r + ray.m_specular.g + ray.m_specular.b) * 0.333;
    const float3 tint = grey + ray.m_metallicness * (ray.m_specular - grey);
    float4 lighting = UnpackLightingSample(GLighting[index]);
    lighting.rgb += c * f * tint * Brightness;
    GLighting[index] = PackLightingSample(lighting);
}

void TraceEntry(DeferredTileInfo tile, uint index, bool ms)
{
    const uint packed = GTileSamples[index];
    GlossyRay ray;
    if (!GlossyRayOf(TileEntryPixel(tile, packed), TileSampleIndex(packed), ms, ray))
        return;
    const float3 start = ray.m_start + ray.m_mirror * GLOSSY_MIRROR_OFFSET + ray.m_direction * GLOSSY_RAY_OFFSET;
    AddReflection(index, ray, TraceGlossy(start, ray.m_direction));
}

DEFERRED_SAMPLE_PASS(TraceReflectionRayCS, TraceReflectionRaySingleCS, TraceEntry)

// ---- the accelerated path -----------------------------------------------------------

float3 SpanStart(GlossyRay ray)
{
    return ray.m_start + ray.m_mirror * GLOSSY_SPAN_MIRROR_OFFSET;
}

void GenerateSpansEntry(DeferredTileInfo tile, uint index, bool ms)
{
    const uint packed = GTileSamples[index];
    GlossyRay ray;
    RWSpanOffsetCountBuffer[index] = uint2(0, 0);
    if (!GlossyRayOf(TileEntryPixel(tile, packed), TileSampleIndex(packed), ms, ray))
        return;
    const float3 origin = SpanStart(ray);
    float2 spans[GLOSSY_MAX_SPANS];
    uint count = 0;
    const uint boxes = min(NumBoundingAccelerators, (uint)GLOSSY_MAX_SPANS);
    for (uint b = 0; b < boxes; ++b)
    {
        float tNear, tFar;
        RayBoxIntersect(origin, ray.m_direction, BoundingAccelerators[2 * b].xyz, BoundingAccelerators[2 * b + 1].xyz,
                        tNear, tFar);
        if (tFar < tNear || tFar < 0.0)
            continue;
        // Kept sorted by start as they come.
        float2 span = float2(max(tNear, 0.0), tFar);
        uint at = count;
        while (at > 0 && spans[at - 1].x > span.x)
        {
            spans[at] = spans[at - 1];
            --at;
        }
        spans[at] = span;
        ++count;
    }
    if (count == 0)
        return;
    uint capacity, stride;
    RWSpanBuffer.GetDimensions(capacity, stride);
    uint first;
    InterlockedAdd(RWCounterBuffer[0], count, first);
    if (first + count > capacity)
        return;
    for (uint s = 0; s < count; ++s)
        RWSpanBuffer[first + s] = spans[s];
    RWSpanOffsetCountBuffer[index] = uint2(first, count);
}

DEFERRED_SAMPLE_PASS(GenerateSpansCS, GenerateSpansSingleCS, GenerateSpansEntry)

// The cells inside the spans, from the first span on.
float3 TraceSpans(float3 origin, float3 d, uint2 spans)
{
    uint steps = 0;
    for (uint s = 0; s < spans.y; ++s)
    {
        const float2 span = RWSpanBuffer[spans.x + s];
        float3 p = origin + d * span.x;
        while (steps < GLOSSY_TOTAL_STEPS && InsideGrid(p) && dot(p - origin, d) <= span.y)
        {
            ++steps;
            float3 colour;
            if (CoarseStep(p, d, colour))
                return colour;
        }
    }
    return float3(0.0, 0.0, 0.0);
}

void TraceAccelEntry(DeferredTileInfo tile, uint index, bool ms)
{
    const uint packed = GTileSamples[index];
    const uint2 spans = RWSpanOffsetCountBuffer[index];
    GlossyRay ray;
    if (spans.y == 0 || !GlossyRayOf(TileEntryPixel(tile, packed), TileSampleIndex(packed), ms, ray))
        return;
    AddReflection(index, ray, TraceSpans(SpanStart(ray), ray.m_direction, spans));
}

DEFERRED_SAMPLE_PASS(TraceReflectionRayAccelCS, TraceReflectionRayAccelSingleCS, TraceAccelEntry)

#define GLOSSY_TECHNIQUE(name, cs) technique11 name { pass P0 { SetComputeShader(CompileShader(cs_5_0, cs())); } }

GLOSSY_TECHNIQUE(AnalyseTiles, AnalyseTilesCS)
GLOSSY_TECHNIQUE(TraceReflectionRay, TraceReflectionRayCS)
GLOSSY_TECHNIQUE(TraceReflectionRay_1, TraceReflectionRaySingleCS)
GLOSSY_TECHNIQUE(GenerateSpans, GenerateSpansCS)
GLOSSY_TECHNIQUE(GenerateSpans_1, GenerateSpansSingleCS)
GLOSSY_TECHNIQUE(TraceReflectionRayAccel, TraceReflectionRayAccelCS)
GLOSSY_TECHNIQUE(TraceReflectionRayAccel_1, TraceReflectionRayAccelSingleCS)
