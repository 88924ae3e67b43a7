// Voronoi cells over a layer's image, their sites the screen positions of
// particles or of an object's vertices. Three compute stages and one draw:
// the sites are projected into image space with a per-site warp offset, each
// 8 x 8 tile narrows the sites to those near its (noise-distorted) centre and
// writes every pixel's nearest and second-nearest site, and the draw either
// shifts each cell's part of the image by its offset, with cracks and colour
// fringes along the borders ("Voronoi"), or fills each cell with the image's
// colour at its site, with a dark border line and a light rim
// ("VoronoiColours").
#include "PostProcessCommon.h"

float4x4 World : WORLD;
float4x4 WorldViewProjection : WORLDVIEWPROJECTION;
float4x4 ViewProjection : VIEWPROJECTION;
float2 InvInputSize : INVINPUTSIZE = float2(1.0, 1.0);
int InputWidth : INPUTWIDTH = 1;
int InputHeight : INPUTHEIGHT = 1;
float WarpAmount : WARPAMOUNT = 0.0;
float Amount : AMOUNT = 0.0;
float NoiseDistortion : NOISEDISTORTION = 0.0;
float CrackAmount : CRACKAMOUNT = 0.0;
float ChromaticAberration : CHROMATICABERRATION = 0.0;
float CurrentTime : CURRENTTIME = 0.0;
uint NumParticles : NUMPARTICLES = 0;
// Declared for replacement effects; the built-in passes do not read them.
uint VignetteEnabled : VIGNETTEENABLED = 0;
float2 VignettePos : VIGNETTEPOS = float2(0.0, 0.0);
float2 VignetteScale : VIGNETTESCALE = float2(1.0, 1.0);

// One pixel's search result.
struct ClosestParticle
{
    uint m_nearest;
    float m_nearestDistance;
    uint m_second;
    float m_secondDistance;
};

StructuredBuffer<float4> ParticlePositionLifeBuffer : PARTICLEPOSITIONLIFEBUFFER;
StructuredBuffer<float4> ParticleVelocityTimeBuffer : PARTICLEVELOCITYTIMEBUFFER;
StructuredBuffer<uint2> ParticleShadedColourBuffer : PARTICLESHADEDCOLOURBUFFER;
StructuredBuffer<float2> Particle2DPositions : PARTICLE2DPOSITIONS;
StructuredBuffer<float2> ParticleWarpOffsets : PARTICLEWARPOFFSETS;
StructuredBuffer<float2> ParticleScales : PARTICLESCALES;
StructuredBuffer<ClosestParticle> ClosestParticleBuffer : CLOSESTPARTICLEBUFFER;

RWStructuredBuffer<float2> RWParticle2DPositionBuffer : RWPARTICLE2DPOSTIIONBUFFER;
RWStructuredBuffer<float2> RWParticleWarpOffsets : RWPARTICLEWARPOFFSETS;
RWStructuredBuffer<float2> RWParticleScales : RWPARTICLESCALES;
RWStructuredBuffer<ClosestParticle> RWClosestParticleBuffer : RWCLOSESTPARTICLEBUFFER;

SamplerState VoronoiLinearClamp
{
    Filter = MIN_MAG_LINEAR_MIP_POINT;
    AddressU = CLAMP;
    AddressV = CLAMP;
    AddressW = CLAMP;
};

BlendState VoronoiNoBlend { BlendEnable[0] = FALSE; };
DepthStencilState VoronoiNoDepth { DepthEnable = FALSE; StencilEnable = FALSE; };
RasterizerState VoronoiNoCull { FillMode = SOLID; CullMode = NONE; };

#define VORONOI_GENERATOR_GROUP 64
#define VORONOI_TILE 8
#define VORONOI_TILE_THREADS 64
#define VORONOI_MAX_CANDIDATES 64
// What a search that found no site writes, and how far the generators move
// a dead particle out of the image.
static const float kVoronoiFar = 10000.0;
static const float kVoronoiDeadAlpha = 0.001;
static const float kVoronoiDeadLife = 0.0001;

// ------------------------------------------------------------ Hashes

// The lattice hash, in wrapping 32-bit arithmetic.
uint VoronoiHash(uint k)
{
    k = (k << 13) ^ k;
    return (k * (k * k * 15731u + 789221u) + 1376312589u) & 0x7fffffffu;
}

// A pseudo-random vector in [-1, 1)^2 per site.
float2 VoronoiRandomVector(uint i)
{
    return float2(float(VoronoiHash(2u * i)) * (1.0 / 1073741824.0) - 1.0,
                  float(VoronoiHash(2u * i + 1u)) * (1.0 / 1073741824.0) - 1.0);
}

float VoronoiValueHash(float m)
{
    return frac(sin(m) * 43758.5469);
}

float VoronoiNoise2(float2 q)
{
    const float2 i = floor(q);
    const float2 f = q - i;
    const float2 w = f * f * (3.0 - 2.0 * f);
    const float m = i.x + 57.0 * i.y;
    return lerp(lerp(VoronoiValueHash(m), VoronoiValueHash(m + 1.0), w.x),
                lerp(VoronoiValueHash(m + 57.0), VoronoiValueHash(m + 58.0), w.x), w.y);
}

float VoronoiNoise3(float3 q)
{
    const float3 i = floor(q);
    const float3 f = q - i;
    const float3 w = f * f * (3.0 - 2.0 * f);
    const float m = i.x + 57.0 * i.y + 113.0 * i.z;
    const float lower = lerp(lerp(VoronoiValueHash(m), VoronoiValueHash(m + 1.0), w.x),
                            lerp(VoronoiValueHash(m + 57.0), VoronoiValueHash(m + 58.0), w.x), w.y);
    const float m2 = m + 113.0;
    const float upper = lerp(lerp(VoronoiValueHash(m2), VoronoiValueHash(m2 + 1.0), w.x),
                           lerp(VoronoiValueHash(m2 + 57.0), VoronoiValueHash(m2 + 58.0), w.x), w.y);
    return lerp(lower, upper, w.z);
}

// The wobble of the cell borders: the position a pixel is measured from.
float2 VoronoiDistort(float2 q)
{
    const float nd = NoiseDistortion;
    float u = q.x;
    float v = q.y;
    v += 0.01 * nd * sin(6.0 * u);
    const float2 a = float2(u, v);
    u += 0.008 * nd * (0.5 * VoronoiNoise2(20.0 * a) + 0.25 * VoronoiNoise2(40.0 * a) + 0.125 * VoronoiNoise2(80.0 * a));
    const float3 p = float3(17.0 * u + 0.1, 17.0 * v + 0.1, 0.9);
    v += 0.008 * nd * (0.5 * VoronoiNoise3(p) + 0.25 * VoronoiNoise3(2.0 * p) + 0.125 * VoronoiNoise3(4.0 * p));
    return float2(u, v);
}

// ------------------------------------------------------------ Sites

float2 VoronoiImagePosition(float4 clip)
{
    return float2(0.5 * clip.x / clip.w + 0.5, 0.5 - 0.5 * clip.y / clip.w);
}

// Entries past the sites are padding of the last group: they are written
// far away without reading past the end of the sources.
void VoronoiWritePadding(uint i)
{
    RWParticle2DPositionBuffer[i] = float2(kVoronoiFar, kVoronoiFar);
    RWParticleWarpOffsets[i] = float2(0.0, 0.0);
    RWParticleScales[i] = float2(1.0, 1.0);
}

[numthreads(VORONOI_GENERATOR_GROUP, 1, 1)]
void Generate2DParticlesCS(uint3 id : SV_DispatchThreadID)
{
    const uint i = id.x;
    if (i >= NumParticles)
    {
        VoronoiWritePadding(i);
        return;
    }
    float a = f16tof32(ParticleShadedColourBuffer[i].y >> 16);
    const float4 p = ParticlePositionLifeBuffer[i];
    const bool dead = a < kVoronoiDeadAlpha || p.w < kVoronoiDeadLife;
    a = saturate(a);
    float4 clip = mul(float4(p.xyz, 1.0), ViewProjection);
    clip.xy /= clip.w;
    if (dead)
        clip.x += kVoronoiFar;
    RWParticle2DPositionBuffer[i] = float2(0.5 * clip.x + 0.5, 0.5 - 0.5 * clip.y);
    // A slot that never lived has no total life: its share of life left is
    // 0, not 0 / 0, so no NaN offset reaches a cell that falls back to it.
    const float totalLife = ParticleVelocityTimeBuffer[i].w;
    const float lifeLeft = totalLife > 0.0 ? p.w / totalLife : 0.0;
    RWParticleWarpOffsets[i] = WarpAmount * lifeLeft * a * VoronoiRandomVector(i);
    RWParticleScales[i] = float2(1.0, 1.0);
}

[numthreads(VORONOI_GENERATOR_GROUP, 1, 1)]
void GenerateObject2DParticlesCS(uint3 id : SV_DispatchThreadID)
{
    const uint i = id.x;
    if (i >= NumParticles)
    {
        VoronoiWritePadding(i);
        return;
    }
    const float3 v = ParticlePositionLifeBuffer[i].xyz;
    RWParticle2DPositionBuffer[i] = VoronoiImagePosition(mul(float4(v, 1.0), WorldViewProjection));
    const float phase = 0.01 * CurrentTime * (0.5 + float(VoronoiHash(13u * i + 17u)) * (1.0 / 2147483648.0)) +
                        float(VoronoiHash(93u * i + 1337u)) * (1.0 / 4294967296.0);
    RWParticleWarpOffsets[i] = WarpAmount * abs(sin(phase)) * VoronoiRandomVector(i);
    RWParticleScales[i] = float2(1.0, 1.0);
}

// ------------------------------------------------------------ Search

groupshared uint gs_voronoiNearest;
groupshared uint gs_voronoiBeyond;
groupshared uint gs_voronoiCandidateCount;
groupshared uint gs_voronoiCandidates[VORONOI_MAX_CANDIDATES];

float VoronoiSiteDistance(uint j, float2 q)
{
    return length((Particle2DPositions[j] - q) * ParticleScales[j]);
}

// Non-negative floats order like their bit patterns, so the minima are
// atomic unsigned minima.
[numthreads(VORONOI_TILE, VORONOI_TILE, 1)]
void FindClosestParticleCS(uint3 group : SV_GroupID, uint3 pixel : SV_DispatchThreadID, uint t : SV_GroupIndex)
{
    if (t == 0)
    {
        gs_voronoiNearest = asuint(1.0);
        gs_voronoiBeyond = asuint(1.0);
        gs_voronoiCandidateCount = 0;
    }
    GroupMemoryBarrierWithGroupSync();

    const float2 size = float2(InputWidth, InputHeight);
    const float2 centre = VoronoiDistort((float2(VORONOI_TILE * group.xy) + 0.5 * VORONOI_TILE) / size);
    const float2 corner = VoronoiDistort(float2(pixel.xy) / size);

    for (uint a = t; a < NumParticles; a += VORONOI_TILE_THREADS)
        InterlockedMin(gs_voronoiNearest, asuint(min(0.1 * VoronoiSiteDistance(a, centre), 1.0)));
    GroupMemoryBarrierWithGroupSync();

    const float narrow = 10.0 * asfloat(gs_voronoiNearest) + 0.001;
    for (uint b = t; b < NumParticles; b += VORONOI_TILE_THREADS)
    {
        const float d = VoronoiSiteDistance(b, centre);
        if (d > narrow)
            InterlockedMin(gs_voronoiBeyond, asuint(min(0.1 * d, 1.0)));
    }
    GroupMemoryBarrierWithGroupSync();

    const float reach = 10.0 * asfloat(gs_voronoiBeyond) + length(InvInputSize);
    for (uint c = t; c < NumParticles; c += VORONOI_TILE_THREADS)
    {
        if (VoronoiSiteDistance(c, centre) < reach)
        {
            uint slot;
            InterlockedAdd(gs_voronoiCandidateCount, 1u, slot);
            if (slot < VORONOI_MAX_CANDIDATES)
                gs_voronoiCandidates[slot] = c;
        }
    }
    GroupMemoryBarrierWithGroupSync();

    const uint count = min(gs_voronoiCandidateCount, (uint)VORONOI_MAX_CANDIDATES);
    ClosestParticle r;
    r.m_nearest = 0;
    r.m_nearestDistance = kVoronoiFar;
    for (uint n = 0; n < count; ++n)
    {
        const uint j = gs_voronoiCandidates[n];
        const float d = VoronoiSiteDistance(j, corner);
        if (d < r.m_nearestDistance)
        {
            r.m_nearest = j;
            r.m_nearestDistance = d;
        }
    }
    r.m_second = r.m_nearest;
    r.m_secondDistance = kVoronoiFar;
    for (uint s = 0; s < count; ++s)
    {
        const uint j = gs_voronoiCandidates[s];
        const float d = VoronoiSiteDistance(j, corner);
        if (j != r.m_nearest && d < r.m_secondDistance)
        {
            r.m_second = j;
            r.m_secondDistance = d;
        }
    }
    if (pixel.x < uint(InputWidth) && pixel.y < uint(InputHeight))
        RWClosestParticleBuffer[pixel.y * uint(InputWidth) + pixel.x] = r;
}

// ------------------------------------------------------------ Drawing

// The record of a pixel; the row is held to the image and the index to the
// buffer, so neighbourhoods that reach past the first or last row read the
// nearest row inside instead.
ClosestParticle VoronoiRecordAt(int x, int y)
{
    const int w = InputWidth;
    const int h = InputHeight;
    const int row = clamp(y, 0, h - 1);
    const int index = clamp(row * w + x, 0, w * h - 1);
    return ClosestParticleBuffer[index];
}

// The share of the 5 x 5 neighbourhood that lies in another cell, as 0.1 a
// record up to 1. Columns are not held to the row: at the left and right
// edges the neighbourhood runs on into the adjacent row.
float VoronoiEdgeFactor(int2 xy, uint nearest)
{
    uint others = 0;
    for (int j = -2; j <= 2; ++j)
    {
        for (int i = -2; i <= 2; ++i)
        {
            if (VoronoiRecordAt(xy.x + i, xy.y + j).m_nearest != nearest)
                ++others;
        }
    }
    return min(0.1 * float(others), 1.0);
}

float4 VoronoiPS(PostProcessVertexOut i) : SV_Target
{
    const int2 xy = int2(i.position.xy);
    const float2 uv = float2(xy) * InvInputSize;
    const ClosestParticle r = VoronoiRecordAt(xy.x, xy.y);
    const float2 site = Particle2DPositions[r.m_nearest];
    float2 o = ParticleWarpOffsets[r.m_nearest];
    // The cell around the image centre stays in place.
    if (length(site - float2(0.5, 0.5)) < 0.05)
        o = float2(0.0, 0.0);
    const float e = VoronoiEdgeFactor(xy, r.m_nearest);

    const float delta = r.m_secondDistance - r.m_nearestDistance;
    const float crack = max(1.0 - 500.0 * abs(delta) / max(CrackAmount, 0.01), 0.0);
    const float rim = max(1.0 - 200.0 * abs(delta), 0.0);
    const float2 off = clamp(Amount, 0.0, 1.0) * 0.1 * o;
    const float ca = (abs(o.x) + rim) * ChromaticAberration;

    const float4 redAlpha = InputBuffer.SampleLevel(VoronoiLinearClamp, uv + off, 0.0);
    const float green = InputBuffer.SampleLevel(VoronoiLinearClamp, uv + off * (1.0 + 0.07 * ca), 0.0).g;
    const float blue = InputBuffer.SampleLevel(VoronoiLinearClamp, uv + off * (1.0 + 0.15 * ca), 0.0).b;
    const float darkening = saturate(5.0 * (crack * CrackAmount - 0.5) + 0.5) * min(e * e + 0.1, 1.0);
    const float4 b = (1.0 - darkening * Amount) * float4(redAlpha.r, green, blue, redAlpha.a);
    return PostProcessBlend(PostProcessInput(i.position), b);
}

float4 VoronoiColoursPS(PostProcessVertexOut i) : SV_Target
{
    const int2 xy = int2(i.position.xy);
    const float2 uv = float2(xy) * InvInputSize;
    const ClosestParticle r = VoronoiRecordAt(xy.x, xy.y);
    const float2 site = Particle2DPositions[r.m_nearest];
    const float4 colour = InputBuffer.SampleLevel(VoronoiLinearClamp, uv + Amount * (site - uv), 0.0);
    const float delta = r.m_secondDistance - r.m_nearestDistance;
    const float border = max(1.0 - 300.0 * abs(delta), 0.0);
    const float glow = max(1.0 - 100.0 * abs(delta), 0.0);
    const float4 b = (1.0 - border) * (1.0 + 0.2 * glow) * colour;
    return PostProcessBlend(PostProcessInput(i.position), b);
}

// The position passes with z = 0, w = 1; the pixel passes work from the
// pixel's integer position alone.
#define VORONOI_DRAW_PASS(ps) \
    pass p0 \
    { \
        SetVertexShader(CompileShader(vs_5_0, PostProcessVS())); \
        SetGeometryShader(NULL); \
        SetPixelShader(CompileShader(ps_5_0, ps())); \
        SetBlendState(VoronoiNoBlend, float4(0, 0, 0, 0), 0xFFFFFFFF); \
        SetDepthStencilState(VoronoiNoDepth, 0); \
        SetRasterizerState(VoronoiNoCull); \
    }

technique11 Voronoi { VORONOI_DRAW_PASS(VoronoiPS) }
technique11 VoronoiColours { VORONOI_DRAW_PASS(VoronoiColoursPS) }

technique11 FindClosestParticle
{
    pass p0 { SetComputeShader(CompileShader(cs_5_0, FindClosestParticleCS())); }
}

technique11 Generate2DParticles
{
    pass p0 { SetComputeShader(CompileShader(cs_5_0, Generate2DParticlesCS())); }
}

technique11 GenerateObject2DParticles
{
    pass p0 { SetComputeShader(CompileShader(cs_5_0, GenerateObject2DParticlesCS())); }
}
