// Final gathering over a scene grid. An atlas of surface points is lit by up
// to four area lights and by bounces gathered through two lighting volumes;
// the lit atlas becomes front and back illumination textures; then every
// pixel's surface is traced through the grid with the previous frame's
// results reprojected as history. Every compute program runs groups of
// 8 x 8 threads, one a texel or pixel. A user effect may add "VisualiseGrid";
// this one has none.

#include "ShaderSharedStructures.h"

#define FG_VOLUME_CELL (1.0 / 64.0)
#define FG_NO_HIT 100000.0
#define FG_MAX_CELLS 32

struct PointIllumination
{
    float4 m_front;
    float4 m_back;
};

cbuffer AreaLightConstantBuffer
{
    AreaLight m_arealights[4];
    uint m_numAreaLights;
    uint3 m_areaLightPad;
};

float4x4 WorldViewProjection : WORLDVIEWPROJECTION;
float4x4 View : VIEW;
float4x4 ViewInverse : VIEWINVERSE;
float2 InverseProjectionScale : INVERSEPROJECTIONSCALE;
float4x4 GridTransform : GRIDTRANSFORM;
float4x4 InvGridTransform : INVGRIDTRANSFORM;
float4x4 ReprojectViewProjection : REPROJECTVIEWPROJECTION;
float4x4 ReprojectView : REPROJECTVIEW;
uint GridResolution : GRIDRESOLUTION;
uint BaseRandomSeed : BASERANDOMSEED;
uint BounceIndex : BOUNCEINDEX;
uint VolumeGridSize : VOLUMEGRIDSIZE;
float SingleSheetScatterScale : SINGLESHEETSCATTERSCALE;
float DirectIlluminationScale : DIRECTILLUMINATIONSCALE;
float IndirectIlluminationScale : INDIRECTILLUMINATIONSCALE;
float DirectLightRayRandomBias : DIRECTLIGHTRAYRANDOMBIAS;
float4 GlobalBackgroundColour : GLOBALBACKGROUNDCOLOUR;

StructuredBuffer<RaytracerTriangle> TriangleBuffer : TRIANGLEBUFFER;
StructuredBuffer<MaterialProperties> MaterialParametersBuffer : MATERIALPARAMETERSBUFFER;
StructuredBuffer<uint> GridTriangleIndexBuffer : GRIDTRIANGLEINDEXBUFFER;
Texture3D<uint> CellOffsetBuffer : CELLOFFSETBUFFER;
Texture3D<uint> CellCountBuffer : CELLCOUNTBUFFER;

Texture2D<float4> AtlasBuffer : ATLASBUFFER;
Texture2D<float4> LightingFrontBuffer : LIGHTINGFRONTBUFFER;
Texture2D<float4> LightingBackBuffer : LIGHTINGBACKBUFFER;
Texture2D<float4> BlurSourceBuffer : BLURSOURCEBUFFER;
Texture3D<float4> FrontVolumeTexture : FRONTVOLUMETEXTURE;
Texture3D<float4> BackVolumeTexture : BACKVOLUMETEXTURE;

Texture2D<float4> NormalBuffer : NORMALBUFFER;
Texture2D<float> DepthBuffer : DEPTHBUFFER;
Texture2D<float4> PreviousNormalBuffer : PREVIOUSNORMALBUFFER;
Texture2D<float> PreviousDepthBuffer : PREVIOUSDEPTHBUFFER;
Texture2D<float4> PreviousRayBuffer : PREVIOUSRAYBUFFER;

StructuredBuffer<PointIllumination> PointIlluminationBuffer : POINTILLUMINATIONBUFFER;
RWStructuredBuffer<PointIllumination> RWPointIlluminationBuffer : RWPOINTILLUMINATIONBUFFER : register(u1);
StructuredBuffer<float4> OutputBuffer : OUTPUTBUFFER;
RWStructuredBuffer<float4> RWOutputBuffer : RWOUTPUTBUFFER : register(u2);

StructuredBuffer<float4> ParticlePositionBuffer : PARTICLEPOSITIONBUFFER;
StructuredBuffer<float4> ParticleVelocityBuffer : PARTICLEVELOCITYBUFFER;
StructuredBuffer<uint2> ParticleColourBuffer : PARTICLECOLOURBUFFER;

SamplerState VolumeSampler
{
    Filter = MIN_MAG_MIP_LINEAR;
    AddressU = CLAMP;
    AddressV = CLAMP;
    AddressW = CLAMP;
};

BlendState NoBlend
{
    BlendEnable[0] = FALSE;
};

BlendState AdditiveBlend
{
    BlendEnable[0] = TRUE;
    BlendEnable[1] = TRUE;
    SrcBlend = ONE;
    DestBlend = ONE;
    BlendOp = ADD;
    SrcBlendAlpha = ONE;
    DestBlendAlpha = ONE;
    BlendOpAlpha = ADD;
};

BlendState AlphaBlend
{
    BlendEnable[0] = TRUE;
    SrcBlend = SRC_ALPHA;
    DestBlend = INV_SRC_ALPHA;
    BlendOp = ADD;
    SrcBlendAlpha = SRC_ALPHA;
    DestBlendAlpha = INV_SRC_ALPHA;
    BlendOpAlpha = ADD;
};

DepthStencilState NoDepth
{
    DepthEnable = FALSE;
    DepthWriteMask = ZERO;
};

RasterizerState SolidNoCull
{
    FillMode = SOLID;
    CullMode = NONE;
};

RasterizerState Wireframe
{
    FillMode = WIREFRAME;
    CullMode = NONE;
};

// ---- random numbers -----------------------------------------------------------------

uint Noise(uint n)
{
    n = (n << 13) ^ n;
    return (n * (n * n * 15731u + 789221u) + 1376312589u) & 0x7FFFFFFFu;
}

float NoiseSigned(uint n) { return float(Noise(n)) * (1.0 / 1073741824.0) - 1.0; }
float NoiseUnit(uint n) { return float(Noise(n)) * (1.0 / 2147483648.0); }
float NoiseAngle(uint n) { return float(Noise(n)) * 2.89175661e-09; }
float NoiseRadiusSquared(uint n) { return float(Noise(n)) * 3.25962896e-10; }

float3 CosineDirection(float3 n, uint angleSeed, uint radiusSeed)
{
    const float3 axis = abs(n.x) > 0.3 ? float3(0, 0, 1) : float3(0, 1, 0);
    const float3 t = normalize(cross(axis, n));
    const float3 b = cross(n, t);
    const float phi = NoiseAngle(angleSeed);
    const float r2 = NoiseRadiusSquared(radiusSeed);
    return normalize((t * cos(phi) + b * sin(phi)) * sqrt(r2) + n * sqrt(1.0 - r2));
}

// ---- grid walking -------------------------------------------------------------------

// Möller-Trumbore: the distance along d, or FG_NO_HIT.
float HitTriangle(RaytracerTriangle t, float3 o, float3 d, out float u, out float v)
{
    u = 0.0;
    v = 0.0;
    const float3 p = cross(d, t.m_edge1);
    const float det = dot(t.m_edge0, p);
    if (abs(det) < 1.0e-8)
        return FG_NO_HIT;
    const float inv = 1.0 / det;
    const float3 s = o - t.m_vertex;
    u = dot(s, p) * inv;
    if (u < 0.0 || u > 1.0)
        return FG_NO_HIT;
    const float3 q = cross(s, t.m_edge0);
    v = dot(d, q) * inv;
    if (v < 0.0 || u + v > 1.0)
        return FG_NO_HIT;
    const float distance = dot(t.m_edge1, q) * inv;
    return distance > 0.0 ? distance : FG_NO_HIT;
}

struct GridHit
{
    float m_distance;
    uint m_triangle;
    float m_u;
    float m_v;
};

// The nearest triangle along the ray within at most FG_MAX_CELLS cells,
// skipping `self` and triangles of the material `skipMaterial`.
GridHit WalkGrid(float3 origin, float3 direction, uint self, uint skipMaterial)
{
    GridHit hit;
    hit.m_distance = FG_NO_HIT;
    hit.m_triangle = 0xFFFFFFFF;
    hit.m_u = 0.0;
    hit.m_v = 0.0;
    const float resolution = float(GridResolution);
    float3 g = mul(float4(origin, 1.0), GridTransform).xyz * resolution;
    float3 step = mul(float4(direction, 0.0), GridTransform).xyz * resolution;
    const float stepLength = max(length(step), 1.0e-8);
    step /= stepLength;
    for (uint c = 0; c < FG_MAX_CELLS; ++c)
    {
        if (any(g < 0.0) || any(g >= resolution))
            break;
        const int4 cell = int4(int3(floor(g)), 0);
        const uint count = CellCountBuffer.Load(cell);
        const uint first = CellOffsetBuffer.Load(cell);
        for (uint k = 0; k < count; ++k)
        {
            const uint index = GridTriangleIndexBuffer[first + k];
            const RaytracerTriangle t = TriangleBuffer[index];
            if (index == self || t.m_materialIndex == skipMaterial)
                continue;
            float u, v;
            const float distance = HitTriangle(t, origin, direction, u, v);
            if (distance < hit.m_distance)
            {
                hit.m_distance = distance;
                hit.m_triangle = index;
                hit.m_u = u;
                hit.m_v = v;
            }
        }
        if (hit.m_distance < FG_NO_HIT)
            break;
        float3 toBoundary = float3(FG_NO_HIT, FG_NO_HIT, FG_NO_HIT);
        [unroll] for (int a = 0; a < 3; ++a)
        {
            if (step[a] > 1.0e-8)
                toBoundary[a] = (floor(g[a]) + 1.0 - g[a]) / step[a];
            else if (step[a] < -1.0e-8)
                toBoundary[a] = (g[a] - floor(g[a])) / -step[a];
        }
        g += step * (min(toBoundary.x, min(toBoundary.y, toBoundary.z)) + 0.01);
    }
    return hit;
}

// ---- lights -------------------------------------------------------------------------

struct LightSample
{
    float3 m_direction;
    float m_distance;
    float3 m_origin;
    float m_attenuation;
};

// A light's ramp from its inner to its outer distance. When the outer
// distance is not beyond the inner one there is no ramp: the light ends at
// the outer distance.
float AttenuationRamp(AreaLight l, float distance)
{
    const float span = l.m_attenuationOuter - l.m_attenuationInner;
    const float a = span > 0.0 ? saturate((distance - l.m_attenuationInner) / span)
                               : (distance >= l.m_attenuationOuter ? 1.0 : 0.0);
    return 1.0 - min(a * a * (3.0 - 2.0 * a), 1.0);
}

LightSample SampleLight(AreaLight l, uint s, float3 p, float extraOffset)
{
    float3 q = normalize(float3(NoiseSigned(s + 17), NoiseSigned(s + 17), NoiseSigned(s + 23)));
    const float3 toLight = normalize(l.m_position.xyz - p);
    q = q - 2.0 * saturate(dot(q, toLight)) * toLight;
    const float3 target = l.m_position.xyz + q * l.m_scale.xyz * 0.9;
    const float3 ray = target - p;
    LightSample sample;
    sample.m_distance = max(length(ray), 1.0e-6);
    sample.m_direction = ray / sample.m_distance;
    const float bias = min(NoiseUnit(3 * s + 1337) * DirectLightRayRandomBias, sample.m_distance * 0.5);
    sample.m_origin = p + sample.m_direction * (bias + extraOffset);
    sample.m_attenuation = AttenuationRamp(l, sample.m_distance);
    return sample;
}

float3 Visibility(AreaLight l, GridHit hit)
{
    return hit.m_distance < FG_NO_HIT ? l.m_shadowColour.rgb : float3(1.0, 1.0, 1.0);
}

// ---- volume marching ----------------------------------------------------------------

float3 MarchVolume(Texture3D<float4> volume, float3 start, float3 direction)
{
    float3 position = start + direction * (2.0 * FG_VOLUME_CELL);
    float weight = 1.0;
    float3 colour = float3(0.0, 0.0, 0.0);
    float coverage = 0.0;
    for (uint i = 0; i < 8; ++i)
    {
        position += direction * FG_VOLUME_CELL;
        const float4 sample = volume.SampleLevel(VolumeSampler, position, 0);
        const float3 c = sample.rgb / (sample.a + 1.0e-4);
        colour = lerp(weight * c, colour, min(coverage + saturate(1.0 - sample.a), 1.0));
        coverage = saturate(coverage + sample.a);
        weight *= 0.92;
    }
    return lerp(GlobalBackgroundColour.rgb, colour, min(2.0 * coverage, 1.0));
}

// The light arriving from one direction: the front and back volumes, the
// one facing away from the view weighted by the scatter scale.
float3 GatherDirection(float3 gridStart, float3 worldDirection)
{
    const float3 direction = normalize(mul(float4(worldDirection, 0.0), GridTransform).xyz);
    const float3 front = MarchVolume(FrontVolumeTexture, gridStart, direction);
    const float3 back = MarchVolume(BackVolumeTexture, gridStart, direction);
    const float3 viewRight = float3(View[0][0], View[0][1], View[0][2]);
    return dot(worldDirection, viewRight) > 0.0 ? front * SingleSheetScatterScale + back
                                                : front + back * SingleSheetScatterScale;
}

float3 GridPosition(float3 p) { return mul(float4(p, 1.0), GridTransform).xyz; }

// ---- full-screen passes -------------------------------------------------------------

struct QuadOut
{
    float4 position : SV_Position;
    float2 uv : TEXCOORD0;
};

QuadOut QuadVS(float3 position : POSITION, float2 uv : TEXCOORD0)
{
    QuadOut o;
    o.position = float4(position.xy, 0.5, 1.0);
    o.uv = uv;
    return o;
}

struct TwoTargets
{
    float4 m_front : SV_Target0;
    float4 m_back : SV_Target1;
};

uint2 AtlasSize()
{
    uint w, h;
    AtlasBuffer.GetDimensions(w, h);
    return uint2(w, h);
}

TwoTargets CopyBufferToTexturePS(QuadOut i)
{
    const uint2 size = AtlasSize();
    const uint2 texel = min(uint2(i.uv * float2(size)), size - 1);
    const PointIllumination p = PointIlluminationBuffer[texel.y * size.x + texel.x];
    TwoTargets o;
    o.m_front = p.m_front;
    o.m_back = p.m_back;
    return o;
}

TwoTargets CopyCompositedLightingPS(QuadOut i)
{
    const int3 texel = int3(i.position.xy, 0);
    const float mask = AtlasBuffer.Load(texel).w > 0.001 ? 1.0 : 0.0;
    TwoTargets o;
    o.m_front = max(LightingFrontBuffer.Load(texel), 0.0) * mask;
    o.m_back = max(LightingBackBuffer.Load(texel), 0.0) * mask;
    return o;
}

float4 Blur(int2 pixel, int2 along)
{
    uint w, h;
    BlurSourceBuffer.GetDimensions(w, h);
    const int2 last = int2(w, h) - 1;
    float4 before = BlurSourceBuffer.Load(int3(clamp(pixel - along, 0, last), 0));
    before.a += 1.0e-5;
    const float4 sum = before + BlurSourceBuffer.Load(int3(pixel, 0)) +
                       BlurSourceBuffer.Load(int3(clamp(pixel + along, 0, last), 0));
    return sum / sum.a;
}

float4 SeparableBlurXPS(QuadOut i) : SV_Target { return Blur(int2(i.position.xy), int2(1, 0)); }
float4 SeparableBlurYPS(QuadOut i) : SV_Target { return Blur(int2(i.position.xy), int2(0, 1)); }

float4 OutputElement(float2 position)
{
    uint w, h;
    NormalBuffer.GetDimensions(w, h);
    const uint2 pixel = uint2(position);
    if (pixel.x >= w || pixel.y >= h)
        return float4(0.0, 0.0, 0.0, 0.0);
    return OutputBuffer[pixel.y * w + pixel.x];
}

float4 CopyToScreenPS(QuadOut i) : SV_Target
{
    const float4 element = OutputElement(i.position.xy);
    return float4(element.rgb, element.w > 0.0 ? 1.0 : 0.0);
}

float4 CopyRayTargetPS(QuadOut i) : SV_Target { return OutputElement(i.position.xy); }

// ---- volumes ------------------------------------------------------------------------

struct SliceVertex
{
    float4 position : SV_Position;
    nointerpolation uint slice : TEXCOORD0;
};

// Both geometry programs emit this one type: the compiler takes every
// stream append in the file as being of the entry point's type.
struct SlicePixel
{
    float4 position : SV_Position;
    float4 colour : TEXCOORD1;
    nointerpolation uint layer : SV_RenderTargetArrayIndex;
};

SliceVertex CopyParticleVolumeVS(uint id : SV_VertexID)
{
    static const float2 corners[6] = {float2(-1, 1), float2(-1, -1), float2(1, 1),
                                      float2(1, 1),  float2(-1, -1), float2(1, -1)};
    SliceVertex o;
    o.position = float4(corners[id % 6], 0.5, 1.0);
    o.slice = id / 6;
    return o;
}

[maxvertexcount(3)]
void SliceGS(triangle SliceVertex input[3], inout TriangleStream<SlicePixel> stream)
{
    SlicePixel o;
    o.colour = float4(0.0, 0.0, 0.0, 0.0);
    o.layer = input[0].slice;
    [unroll] for (int k = 0; k < 3; ++k)
    {
        o.position = input[k].position;
        stream.Append(o);
    }
}

TwoTargets CopyParticleVolumePS(SlicePixel i)
{
    const float4 particles = FrontVolumeTexture.Load(int4(int2(i.position.xy), int(i.layer), 0)) *
                             float4(0.1, 0.1, 0.1, 0.5);
    TwoTargets o;
    o.m_front = particles;
    o.m_back = particles;
    return o;
}

struct ParticlePoint
{
    float4 position : SV_Position;
    float4 colour : TEXCOORD1;
    nointerpolation int slice : TEXCOORD0;
};

// Particles fade in over the first fifth of their life and out over the
// last fifth.
float LifeFade(float4 positionLife, float4 velocityTime)
{
    const float t = velocityTime.w > 0.0 ? saturate(positionLife.w / velocityTime.w) : 0.0;
    const float r = t < 0.2 ? 5.0 * t : (t > 0.8 ? 5.0 * (1.0 - t) : 1.0);
    return r * r * (3.0 - 2.0 * r);
}

ParticlePoint RenderParticlesToVolumeVS(uint id : SV_VertexID)
{
    const float4 positionLife = ParticlePositionBuffer[id];
    const float4 velocityTime = ParticleVelocityBuffer[id];
    const uint2 packed = ParticleColourBuffer[id];
    float4 colour = float4(f16tof32(packed.x), f16tof32(packed.x >> 16), f16tof32(packed.y), f16tof32(packed.y >> 16));
    colour.a *= LifeFade(positionLife, velocityTime);
    const float3 grid = GridPosition(positionLife.xyz);
    const float size = float(VolumeGridSize);
    ParticlePoint o;
    o.position = float4(2.0 * grid.x - 1.0, 1.0 - 2.0 * grid.y, 0.5, 1.0);
    o.colour = colour * float4(0.1, 0.1, 0.1, 1.0);
    o.slice = grid.z * size >= 0.0 && grid.z * size < size ? int(floor(grid.z * size)) : -1;
    return o;
}

// A point becomes a triangle a third of a texel across around the centre of
// the texel the point falls in, so that it lights exactly that texel of its
// slice.
[maxvertexcount(3)]
void ParticleGS(point ParticlePoint input[1], inout TriangleStream<SlicePixel> stream)
{
    const float size = float(VolumeGridSize);
    const float2 texel = (floor((input[0].position.xy * float2(0.5, -0.5) + 0.5) * size) + 0.5) / size;
    const float2 centre = texel * float2(2.0, -2.0) + float2(-1.0, 1.0);
    const float r = 1.0 / (3.0 * size);
    SlicePixel o;
    o.colour = input[0].colour;
    o.layer = uint(max(input[0].slice, 0));
    if (input[0].slice >= 0)
    {
        o.position = float4(centre + float2(-r, -r), 0.5, 1.0);
        stream.Append(o);
        o.position = float4(centre + float2(2.0 * r, -r), 0.5, 1.0);
        stream.Append(o);
        o.position = float4(centre + float2(-r, 2.0 * r), 0.5, 1.0);
        stream.Append(o);
        stream.RestartStrip();
    }
}

float4 ParticlePS(SlicePixel i) : SV_Target { return i.colour; }

// ---- the gizmo and the objects' passes ----------------------------------------------

float4 BoxVS(float3 position : POSITION) : SV_Position
{
    return mul(float4(position, 1.0), WorldViewProjection);
}

float4 WhitePS(float4 position : SV_Position) : SV_Target { return float4(1.0, 1.0, 1.0, 1.0); }

// The atlas and G-buffer passes are drawn by the objects themselves, one
// draw an object; the node only prepares them. These programs keep their
// targets as cleared for a draw that reaches them without an object.
float4 EmptyVS(uint id : SV_VertexID) : SV_Position { return float4(0.0, 0.0, 0.0, 0.0); }
float4 ClearedAtlasPS(float4 position : SV_Position) : SV_Target { return float4(0.0, 0.0, 0.0, 0.0); }

struct GBufferOut
{
    float4 m_normal : SV_Target0;
    float m_depth : SV_Target1;
    float2 m_uv : SV_Target2;
};

GBufferOut ClearedGBufferPS(float4 position : SV_Position)
{
    GBufferOut o;
    o.m_normal = float4(0.0, 0.0, 0.0, 0.0);
    o.m_depth = 10000.0;
    o.m_uv = float2(0.0, 0.0);
    return o;
}

// ---- compute passes -----------------------------------------------------------------

float3 SurfacePoint(RaytracerTriangle t, float u, float v) { return t.m_vertex + u * t.m_edge0 + v * t.m_edge1; }

[numthreads(8, 8, 1)]
void DirectIlluminatePointCacheCS(uint3 id : SV_DispatchThreadID)
{
    const uint2 size = AtlasSize();
    if (id.x >= size.x || id.y >= size.y)
        return;
    const uint index = id.y * size.x + id.x;
    const float4 texel = AtlasBuffer.Load(int3(id.xy, 0));
    PointIllumination result;
    result.m_front = float4(0.0, 0.0, 0.0, 0.0);
    result.m_back = float4(0.0, 0.0, 0.0, 0.0);
    if (texel.w > 0.0 && m_numAreaLights > 0)
    {
        const uint self = asuint(texel.z);
        const RaytracerTriangle t = TriangleBuffer[self];
        const float3 p = SurfacePoint(t, texel.x, texel.y);
        const float3 n = t.m_normal;
        const uint s = index + BaseRandomSeed;
        const AreaLight l = m_arealights[Noise(s + 1337) % m_numAreaLights];
        const LightSample sample = SampleLight(l, s, p, 0.0);
        float3 lit = l.m_colour.rgb * sample.m_attenuation;
        if (sample.m_attenuation > 0.001)
            lit *= Visibility(l, WalkGrid(sample.m_origin, sample.m_direction, self, 0));
        result.m_front = float4(saturate(dot(sample.m_direction, n)) * lit, 1.0);
        result.m_back = float4(saturate(dot(sample.m_direction, -n)) * lit, 1.0);
    }
    RWPointIlluminationBuffer[index] = result;
}

// Four cosine-weighted marches over the side `n`, seeded from `s`.
float3 GatherSide(float3 p, float3 n, uint s)
{
    float3 total = float3(0.0, 0.0, 0.0);
    const float3 start = GridPosition(p);
    for (uint i = 0; i < 4; ++i)
        total += GatherDirection(start, CosineDirection(n, s + 131 * i + 17, s + 131 * i + 191));
    return total;
}

[numthreads(8, 8, 1)]
void BounceIlluminatePointCacheCS(uint3 id : SV_DispatchThreadID)
{
    const uint2 size = AtlasSize();
    if (id.x >= size.x || id.y >= size.y)
        return;
    const uint index = id.y * size.x + id.x;
    const float4 texel = AtlasBuffer.Load(int3(id.xy, 0));
    PointIllumination result;
    result.m_front = float4(0.0, 0.0, 0.0, 0.0);
    result.m_back = float4(0.0, 0.0, 0.0, 0.0);
    if (texel.w > 0.0)
    {
        const RaytracerTriangle t = TriangleBuffer[asuint(texel.z)];
        const float3 p = SurfacePoint(t, texel.x, texel.y);
        const float3 n = t.m_normal;
        const uint s = index + BaseRandomSeed + 11223 * BounceIndex;
        result.m_front = float4(GatherSide(p, n, s) * 0.5, 1.0);
        result.m_back = float4(GatherSide(p, -n, s + 1) * 0.5, 1.0);
    }
    RWPointIlluminationBuffer[index] = result;
}

// The illumination of the surface a shadow ray met, from its side of the
// lightmap, with its own light while no bounce has run, in its colour.
float3 HitSurfaceLight(GridHit hit, float3 direction)
{
    const RaytracerTriangle t = TriangleBuffer[hit.m_triangle];
    const float2 uv = t.m_uvs[0] * (1.0 - hit.m_u - hit.m_v) + t.m_uvs[1] * hit.m_u + t.m_uvs[2] * hit.m_v;
    float4 front = LightingFrontBuffer.SampleLevel(VolumeSampler, uv, 0);
    float4 back = LightingBackBuffer.SampleLevel(VolumeSampler, uv, 0);
    front.rgb /= front.a > 1.0e-4 ? front.a : 1.0;
    back.rgb /= back.a > 1.0e-4 ? back.a : 1.0;
    const bool frontSide = dot(direction, t.m_normal) < 0.0;
    float3 light = frontSide ? front.rgb + back.rgb * SingleSheetScatterScale
                             : front.rgb * SingleSheetScatterScale + back.rgb;
    const MaterialProperties material = MaterialParametersBuffer[t.m_materialIndex];
    if (BounceIndex == 0)
        light += material.m_luminosity;
    return light * material.m_colour.rgb;
}

// The weighted mean of the previous ray results around the reprojected
// point, and the confidence in it.
float3 History(float3 p, float3 n, out float confidence)
{
    uint w, h;
    PreviousRayBuffer.GetDimensions(w, h);
    confidence = 0.0;
    if (w == 0 || h == 0)
        return float3(0.0, 0.0, 0.0);
    const float4 clip = mul(float4(p, 1.0), ReprojectViewProjection);
    const float previousDepth = mul(float4(p, 1.0), ReprojectView).z;
    const float2 uv = clip.xy / clip.w * float2(0.5, -0.5) + 0.5;
    const float2 texel = uv * float2(w, h) - 0.5;
    const int2 base = int2(floor(texel));
    const float2 f = texel - float2(base);
    float3 sum = float3(0.0, 0.0, 0.0);
    float total = 0.0;
    for (int k = 0; k < 4; ++k)
    {
        const int2 offset = int2(k & 1, k >> 1);
        const int2 q = base + offset;
        if (any(q < 0) || q.x >= int(w) || q.y >= int(h))
            continue;
        const float bilinear = (offset.x ? f.x : 1.0 - f.x) * (offset.y ? f.y : 1.0 - f.y);
        const float weight = saturate(dot(n, PreviousNormalBuffer.Load(int3(q, 0)).xyz)) *
                             (1.0 - min(10.0 * abs(previousDepth - PreviousDepthBuffer.Load(int3(q, 0))), 1.0)) *
                             bilinear;
        sum += PreviousRayBuffer.Load(int3(q, 0)).rgb * weight;
        total += weight;
    }
    confidence = min(4.0 * total, 1.0);
    if (confidence < 0.2)
    {
        sum = float3(0.0, 0.0, 0.0);
        total = 0.0;
        const int2 centre = int2(round(texel));
        for (int y = -10; y <= 10; y += 2)
            for (int x = -10; x <= 10; x += 2)
            {
                const int2 q = centre + int2(x, y);
                if (any(q < 0) || q.x >= int(w) || q.y >= int(h))
                    continue;
                const float weight =
                    saturate(dot(n, PreviousNormalBuffer.Load(int3(q, 0)).xyz)) *
                    (1.0 - min(10.0 * abs(previousDepth - PreviousDepthBuffer.Load(int3(q, 0))), 1.0));
                sum += PreviousRayBuffer.Load(int3(q, 0)).rgb * weight;
                total += weight;
            }
        confidence = saturate(4.0 * total);
    }
    return total > 0.0 ? sum / total : float3(0.0, 0.0, 0.0);
}

[numthreads(8, 8, 1)]
void RaytraceGBufferCS(uint3 id : SV_DispatchThreadID)
{
    uint w, h;
    NormalBuffer.GetDimensions(w, h);
    if (id.x >= w || id.y >= h)
        return;
    const uint index = id.y * w + id.x;
    const float4 normalMaterial = NormalBuffer.Load(int3(id.xy, 0));
    const float depth = DepthBuffer.Load(int3(id.xy, 0));
    const uint materialIndex = uint(normalMaterial.w + 0.01);
    if (depth >= 1000.0 || materialIndex == 0)
    {
        RWOutputBuffer[index] = float4(0.0, 0.0, 0.0, 0.0);
        return;
    }
    const float3 n = normalize(normalMaterial.xyz);
    const float2 ndc = (float2(id.xy) + 0.5) / float2(w, h) * float2(2.0, -2.0) + float2(-1.0, 1.0);
    const float3 viewPosition = float3(ndc * InverseProjectionScale, 1.0) * depth;
    const float3 p = mul(float4(viewPosition, 1.0), ViewInverse).xyz;
    float confidence;
    const float3 history = History(p, n, confidence);
    const uint s = index + BaseRandomSeed;

    float3 front = float3(0.0, 0.0, 0.0);
    float3 back = float3(0.0, 0.0, 0.0);
    const uint lights = m_numAreaLights;
    for (uint i = 0; i < 4 && lights > 0; ++i)
    {
        const AreaLight l = m_arealights[i % lights];
        const LightSample sample = SampleLight(l, 317 * i + s, p, 0.01);
        if (sample.m_attenuation <= 0.001)
            continue;
        const GridHit hit = WalkGrid(sample.m_origin, sample.m_direction, 0xFFFFFFFF, 0xFFFFFFFF);
        const float3 lit = l.m_colour.rgb * sample.m_attenuation * Visibility(l, hit);
        const float3 bounced = hit.m_distance < FG_NO_HIT ? HitSurfaceLight(hit, sample.m_direction) : 0.0;
        const float scale = DirectIlluminationScale * float(lights) / 4.0;
        front += (saturate(dot(sample.m_direction, n)) * lit + bounced) * scale;
        back += (saturate(dot(sample.m_direction, -n)) * lit + bounced) * scale;
    }
    for (uint j = 0; j < 4; ++j)
    {
        const uint angleSeed = s + 131 * j + 17, radiusSeed = s + 131 * j + 191;
        front += GatherDirection(GridPosition(p + n * 0.1), CosineDirection(n, angleSeed, radiusSeed)) *
                 IndirectIlluminationScale * 0.25;
        back += GatherDirection(GridPosition(p - n * 0.1), CosineDirection(-n, angleSeed, radiusSeed)) *
                IndirectIlluminationScale * 0.25;
    }
    const float3 eye = ViewInverse[3].xyz;
    const float3 viewDirection = normalize(p - eye);
    const MaterialProperties material = MaterialParametersBuffer[materialIndex];
    const float3 shaded = (dot(viewDirection, -n) >= 0.0 ? front + SingleSheetScatterScale * back
                                                         : SingleSheetScatterScale * front + back) +
                          material.m_luminosity;
    const float3 colour = shaded * material.m_colour.rgb;
    RWOutputBuffer[index] = float4(colour + 0.8 * confidence * (history - colour), 1.0);
}

// ---- techniques ---------------------------------------------------------------------

#define QUAD_PASS(ps, blend)                                                                                          \
    SetVertexShader(CompileShader(vs_5_0, QuadVS()));                                                                 \
    SetGeometryShader(NULL);                                                                                          \
    SetPixelShader(CompileShader(ps_5_0, ps()));                                                                      \
    SetBlendState(blend, float4(0, 0, 0, 0), 0xFFFFFFFF);                                                             \
    SetDepthStencilState(NoDepth, 0);                                                                                 \
    SetRasterizerState(SolidNoCull)

#define COMPUTE_PASS(cs) SetComputeShader(CompileShader(cs_5_0, cs()))

technique11 CopyToScreen { pass P0 { QUAD_PASS(CopyToScreenPS, AlphaBlend); } }
technique11 CopyRayTarget { pass P0 { QUAD_PASS(CopyRayTargetPS, NoBlend); } }
technique11 CopyBufferToTexture { pass P0 { QUAD_PASS(CopyBufferToTexturePS, NoBlend); } }
technique11 CopyCompositedLighting { pass P0 { QUAD_PASS(CopyCompositedLightingPS, AdditiveBlend); } }
technique11 SeparableBlurX { pass P0 { QUAD_PASS(SeparableBlurXPS, NoBlend); } }
technique11 SeparableBlurY { pass P0 { QUAD_PASS(SeparableBlurYPS, NoBlend); } }

technique11 CopyParticleVolume
{
    pass P0
    {
        SetVertexShader(CompileShader(vs_5_0, CopyParticleVolumeVS()));
        SetGeometryShader(CompileShader(gs_5_0, SliceGS()));
        SetPixelShader(CompileShader(ps_5_0, CopyParticleVolumePS()));
        SetBlendState(AdditiveBlend, float4(0, 0, 0, 0), 0xFFFFFFFF);
        SetDepthStencilState(NoDepth, 0);
        SetRasterizerState(SolidNoCull);
    }
}

technique11 RenderParticlesToVolume
{
    pass P0
    {
        SetVertexShader(CompileShader(vs_5_0, RenderParticlesToVolumeVS()));
        SetGeometryShader(CompileShader(gs_5_0, ParticleGS()));
        SetPixelShader(CompileShader(ps_5_0, ParticlePS()));
        SetBlendState(AdditiveBlend, float4(0, 0, 0, 0), 0xFFFFFFFF);
        SetDepthStencilState(NoDepth, 0);
        SetRasterizerState(SolidNoCull);
    }
}

technique11 RenderBoundingBoxes
{
    pass P0
    {
        SetVertexShader(CompileShader(vs_5_0, BoxVS()));
        SetGeometryShader(NULL);
        SetPixelShader(CompileShader(ps_5_0, WhitePS()));
        SetBlendState(NoBlend, float4(0, 0, 0, 0), 0xFFFFFFFF);
        SetDepthStencilState(NoDepth, 0);
        SetRasterizerState(Wireframe);
    }
}

technique11 RenderTrianglePointPositions
{
    pass P0
    {
        SetVertexShader(CompileShader(vs_5_0, EmptyVS()));
        SetGeometryShader(NULL);
        SetPixelShader(CompileShader(ps_5_0, ClearedAtlasPS()));
        SetBlendState(NoBlend, float4(0, 0, 0, 0), 0xFFFFFFFF);
        SetDepthStencilState(NoDepth, 0);
        SetRasterizerState(SolidNoCull);
    }
}

technique11 RenderTriangles
{
    pass P0
    {
        SetVertexShader(CompileShader(vs_5_0, EmptyVS()));
        SetGeometryShader(NULL);
        SetPixelShader(CompileShader(ps_5_0, ClearedGBufferPS()));
        SetBlendState(NoBlend, float4(0, 0, 0, 0), 0xFFFFFFFF);
        SetDepthStencilState(NoDepth, 0);
        SetRasterizerState(SolidNoCull);
    }
}

technique11 DirectIlluminatePointCache { pass P0 { COMPUTE_PASS(DirectIlluminatePointCacheCS); } }
technique11 BounceIlluminatePointCache { pass P0 { COMPUTE_PASS(BounceIlluminatePointCacheCS); } }
technique11 RaytraceGBuffer { pass P0 { COMPUTE_PASS(RaytraceGBufferCS); } }
