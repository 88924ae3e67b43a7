// Particles painted onto surfaces. The particles are sorted into a
// 64 x 64 x 64 grid over a bounding volume, each into the eight cells
// around it (so a surface point finds every particle within about half a
// cell in its own cell); a full-screen pass over a layer's G-buffer then
// adds, at each pixel of an affected object, the soft textured footprints of
// its cell's particles, projected onto the surface's tangent plane.
//
// The G-buffer as the deferred renderer writes it: the world normal in the
// normal target's xyz, the object's mask bit + 1 in the baked-lighting
// target's w (negative when unlit, 0 for no object), the world position in
// its own target or reconstructed from depth.

#include "ParticleShaderStructures.h"

#define GRID_CELLS 64
#define CELLS_PER_PARTICLE 8

StructuredBuffer<float4> PositionLifeBuffer : POSITIONLIFEBUFFER;
StructuredBuffer<float4> VelocityTimeBuffer : VELOCITYTIMEBUFFER;
StructuredBuffer<ParticlePropertiesElement> PropertyBuffer : PROPERTYBUFFER;
StructuredBuffer<uint2> ShadedColourBuffer : SHADEDCOLOURBUFFER;

RWTexture3D<uint> RWGridCountTexture : RWGRIDCOUNTTEXTURE : register(u0);
RWTexture3D<uint> RWGridOffsetTexture : RWGRIDOFFSETTEXTURE : register(u1);
RWStructuredBuffer<uint> RWCounterBuffer : RWCOUNTERBUFFER : register(u2);
RWStructuredBuffer<uint> RWParticleIndexBuffer : RWPARTICLEINDEXBUFFER : register(u3);
Texture3D<uint> GridCountTexture : GRIDCOUNTTEXTURE;
Texture3D<uint> GridOffsetTexture : GRIDOFFSETTEXTURE;
StructuredBuffer<uint> ParticleIndexBuffer : PARTICLEINDEXBUFFER;

Texture2D<float4> SourceBuffer : SOURCEBUFFER;
Texture2D<float4> NormalBuffer : NORMALBUFFER;
Texture2D<float4> BakedLightingBuffer : BAKEDLIGHTINGBUFFER;
Texture2D<float> DepthBuffer : DEPTHBUFFER;
Texture2D<float4> WorldSpacePositionBuffer : WORLDSPACEPOSITIONBUFFER;
bool UseWorldSpacePositionBuffer : USEWORLDSPACEPOSITIONBUFFER;
float2 RenderLayerSize : RENDERLAYERSIZE;
Texture2D<float4> ParticleTexture : PARTICLETEXTURE;
// The same buffers of a multisampled layer, read sample by sample.
Texture2DMS<float4> SourceBufferMS : SOURCEBUFFERMS;
Texture2DMS<float4> NormalBufferMS : NORMALBUFFERMS;
Texture2DMS<float4> BakedLightingBufferMS : BAKEDLIGHTINGBUFFERMS;
Texture2DMS<float> DepthBufferMS : DEPTHBUFFERMS;
Texture2DMS<float4> WorldSpacePositionBufferMS : WORLDSPACEPOSITIONBUFFERMS;

float4x4 World : WORLD;
float4x4 ViewProjectionInverse : VIEWPROJECTIONINVERSE;
float4x4 WorldToGridTransform : WORLDTOGRIDTRANSFORM;

uint RenderedEmitterMask0 : RENDEREDEMITTERMASK0 = 0xffffffff;
uint RenderedEmitterMask1 : RENDEREDEMITTERMASK1 = 0xffffffff;
uint NumParticles : NUMPARTICLES;
uint AffectingObjectMask : AFFECTINGOBJECTMASK = 0xffffffff;
float ParticleAlpha : PARTICLEALPHA = 1.0;
float ParticleSize : PARTICLESIZE = 1.0;
float SizeRandomisation : SIZERANDOMISATION;
float LuminanceRandomness : LUMINANCERANDOMNESS;
uint BlendModeMax : BLENDMODEMAX;
float GridSize : GRIDSIZE = 64.0;
uint ParticleTextureNumFrames : PARTICLETEXTURENUMFRAMES = 1;
uint RandomiseTextureFrame : RANDOMISETEXTUREFRAME;
float TextureAnimationRate : TEXTUREANIMATIONRATE;
uint TextureNumFramesX : TEXTURENUMFRAMESX = 1;
float2 TextureFrameScale : TEXTUREFRAMESCALE = float2(1.0, 1.0);

SamplerState LinearClampSampler { Filter = MIN_MAG_MIP_LINEAR; AddressU = CLAMP; AddressV = CLAMP; };

BlendState NoBlend { BlendEnable[0] = FALSE; };
DepthStencilState NoDepthState { DepthEnable = FALSE; DepthWriteMask = ZERO; };
RasterizerState NoCullRasterState { FillMode = SOLID; CullMode = NONE; };

// ---- The grid --------------------------------------------------------------------

bool InRenderedMask(uint i)
{
    const uint emitter = PropertyBuffer[i].m_materialIndex & PARTICLE_MATERIAL_MASK;
    if (emitter < 32)
        return ((RenderedEmitterMask0 >> emitter) & 1u) != 0u;
    if (emitter < 64)
        return ((RenderedEmitterMask1 >> (emitter - 32)) & 1u) != 0u;
    return false;
}

// The base cell of a particle that takes part: alive, of a rendered
// emitter, visible, and inside the grid's volume.
bool BaseCellOf(uint i, out uint3 base)
{
    base = uint3(0, 0, 0);
    if (i >= NumParticles)
        return false;
    const float4 positionLife = PositionLifeBuffer[i];
    const float totalLife = VelocityTimeBuffer[i].w;
    const float life = totalLife > 0.0 ? saturate(positionLife.w / totalLife) : 0.0;
    if (!(life > 0.0) || !InRenderedMask(i))
        return false;
    if (!(UnpackHalf4(ShadedColourBuffer[i]).w * ParticleAlpha > 0.0))
        return false;
    const float3 world = mul(float4(positionLife.xyz, 1.0), World).xyz;
    const float3 g = mul(float4(world, 1.0), WorldToGridTransform).xyz;
    if (any(g < 0.0) || any(g >= 1.0))
        return false;
    base = uint3(max(g * GRID_CELLS - 0.5, 0.0));
    return true;
}

// Corner k (bit 0 x, bit 1 y, bit 2 z) of the eight cells around the
// particle; false past the grid's last cell, which has no texel.
bool CornerCell(uint3 base, uint k, out uint3 cell)
{
    cell = base + uint3(k & 1, (k >> 1) & 1, (k >> 2) & 1);
    return all(cell < uint3(GRID_CELLS, GRID_CELLS, GRID_CELLS));
}

[numthreads(PARTICLE_GROUP_SIZE, 1, 1)]
void CSCountParticlesInCells(uint3 id : SV_DispatchThreadID)
{
    uint3 base;
    if (!BaseCellOf(ParticleIndexOfThread(id), base))
        return;
    for (uint k = 0; k < 8; ++k)
    {
        uint3 cell;
        if (CornerCell(base, k, cell))
            InterlockedAdd(RWGridCountTexture[cell], 1);
    }
}

// Cells take their blocks in whatever order the threads reach the counter.
[numthreads(4, 4, 4)]
void CSGenerateCellOffsets(uint3 id : SV_DispatchThreadID)
{
    const uint count = RWGridCountTexture[id];
    uint first = 0;
    if (count > 0)
        InterlockedAdd(RWCounterBuffer[0], count, first);
    RWGridOffsetTexture[id] = first;
}

[numthreads(PARTICLE_GROUP_SIZE, 1, 1)]
void CSAssignParticlesToCells(uint3 id : SV_DispatchThreadID)
{
    const uint i = ParticleIndexOfThread(id);
    uint3 base;
    if (!BaseCellOf(i, base))
        return;
    for (uint k = 0; k < 8; ++k)
    {
        uint3 cell;
        if (!CornerCell(base, k, cell))
            continue;
        uint place = 0;
        InterlockedAdd(RWGridCountTexture[cell], 1, place);
        const uint entry = RWGridOffsetTexture[cell] + place;
        if (entry < NumParticles * CELLS_PER_PARTICLE)
            RWParticleIndexBuffer[entry] = i;
    }
}

// ---- The surface pass ------------------------------------------------------------

// In [-1, 0).
float UnitRandom(int n)
{
    return float(IRand(n)) * (1.0 / 2147483648.0) - 1.0;
}

float4 VSScreenTriangle(uint vertex : SV_VertexID) : SV_Position
{
    const float2 corners[3] = {float2(-1.0, 1.0), float2(-1.0, -3.0), float2(3.0, 1.0)};
    return float4(corners[vertex], 0.0, 1.0);
}

// Every sample of a pixel is placed at the pixel's centre, as the lighting
// places it.
float3 BackProject(int2 pixel, float depth)
{
    const float2 uv = (float2(pixel) + 0.5) / RenderLayerSize;
    const float4 world = mul(float4(uv.x * 2.0 - 1.0, 1.0 - uv.y * 2.0, depth, 1.0), ViewProjectionInverse);
    return world.xyz / world.w;
}

float3 SurfacePosition(int3 pixel)
{
    if (UseWorldSpacePositionBuffer)
        return WorldSpacePositionBuffer.Load(pixel).xyz;
    return BackProject(pixel.xy, DepthBuffer.Load(pixel));
}

float3 SurfacePositionMS(int2 pixel, uint sample)
{
    if (UseWorldSpacePositionBuffer)
        return WorldSpacePositionBufferMS.Load(pixel, sample).xyz;
    return BackProject(pixel, DepthBufferMS.Load(pixel, sample));
}

float2 FrameCoordinates(uint i, float2 uv)
{
    if (ParticleTextureNumFrames <= 1)
        return uv;
    const float age = max(VelocityTimeBuffer[i].w - PositionLifeBuffer[i].w, 0.0);
    const uint start = RandomiseTextureFrame != 0 ? uint(IRand(int(i) + 1337)) % ParticleTextureNumFrames : 0;
    const uint frame = (start + uint(max(int(age * TextureAnimationRate), 0))) % ParticleTextureNumFrames;
    const float2 cell = float2(frame % TextureNumFramesX, frame / TextureNumFramesX);
    return (cell + saturate(uv)) * TextureFrameScale;
}

// The marks on one sample: `code` is the baked-lighting target's w, the
// object's mask bit + 1.
float4 PaintSample(float4 source, float code, float3 n, float3 surface)
{
    const int object = int(abs(code) + 0.5);
    if (object == 0 || ((AffectingObjectMask >> uint((object - 1) & 31)) & 1u) == 0u)
        return source;
    if (dot(n, n) <= 0.0)
        return source;
    n = normalize(n);
    const float3 t = normalize(cross(n, abs(n.y) > 0.9 ? float3(0, 0, 1) : float3(0, 1, 0)));
    const float3 b = normalize(cross(n, t));
    const float3 g = mul(float4(surface, 1.0), WorldToGridTransform).xyz;
    float3 colour = source.rgb;
    if (all(g >= 0.0) && all(g < 1.0))
    {
        const uint3 cell = min(uint3(g * GridSize), uint3(GRID_CELLS - 1, GRID_CELLS - 1, GRID_CELLS - 1));
        const uint count = GridCountTexture.Load(int4(cell, 0));
        const uint first = GridOffsetTexture.Load(int4(cell, 0));
        for (uint j = 0; j < count; ++j)
        {
            const uint entry = first + j;
            if (entry >= NumParticles * CELLS_PER_PARTICLE)
                break;
            const uint k = ParticleIndexBuffer[entry];
            const float4 shaded = UnpackHalf4(ShadedColourBuffer[k]);
            const float3 c = shaded.rgb * (1.0 + LuminanceRandomness * UnitRandom(2 * int(k) + 6531));
            const float radius = ParticleSize * shaded.w * (1.0 + SizeRandomisation * UnitRandom(3 * int(k) + 123181));
            if (!(radius > 0.0))
                continue;
            const float a = ParticleAlpha * shaded.w;
            const float3 d = mul(float4(PositionLifeBuffer[k].xyz, 1.0), World).xyz - surface;
            const float2 uv = float2(dot(d, t), dot(d, b)) / radius * 0.5 + 0.5;
            const float4 texel = ParticleTexture.SampleLevel(LinearClampSampler, FrameCoordinates(k, uv), 0);
            const float f = saturate(length(d) / radius);
            const float w = 1.0 - f * f * f * f;
            const float4 s = max(texel * float4(c, w * a), 0.0);
            colour = BlendModeMax != 0 ? max(colour, s.rgb * s.a) : colour + s.rgb * s.a;
        }
    }
    return float4(max(colour, 0.0), saturate(source.a));
}

float4 PSRenderPointsToScreen(float4 position : SV_Position) : SV_Target
{
    const int3 pixel = int3(position.xy, 0);
    const float4 source = SourceBuffer.Load(pixel);
    const float code = BakedLightingBuffer.Load(pixel).w;
    if (code == 0.0)
        return source;
    return PaintSample(source, code, NormalBuffer.Load(pixel).xyz, SurfacePosition(pixel));
}

// Taking the sample index runs the shader once per sample.
float4 PSRenderPointsToScreenMS(float4 position : SV_Position, uint sample : SV_SampleIndex) : SV_Target
{
    const int2 pixel = int2(position.xy);
    const float4 source = SourceBufferMS.Load(pixel, sample);
    const float code = BakedLightingBufferMS.Load(pixel, sample).w;
    if (code == 0.0)
        return source;
    return PaintSample(source, code, NormalBufferMS.Load(pixel, sample).xyz, SurfacePositionMS(pixel, sample));
}

// ---- Techniques ------------------------------------------------------------------

#define COMPUTE_TECHNIQUE(name)                                                                                        \
    technique11 name                                                                                                   \
    {                                                                                                                  \
        pass P0 { SetComputeShader(CompileShader(cs_5_0, CS##name())); }                                               \
    }

COMPUTE_TECHNIQUE(CountParticlesInCells)
COMPUTE_TECHNIQUE(GenerateCellOffsets)
COMPUTE_TECHNIQUE(AssignParticlesToCells)

#define SURFACE_TECHNIQUE(name, ps)                                                                                    \
    technique11 name                                                                                                   \
    {                                                                                                                  \
        pass P0                                                                                                        \
        {                                                                                                              \
            SetVertexShader(CompileShader(vs_5_0, VSScreenTriangle()));                                                \
            SetGeometryShader(NULL);                                                                                   \
            SetPixelShader(CompileShader(ps_5_0, ps()));                                                               \
            SetBlendState(NoBlend, float4(0, 0, 0, 0), 0xFFFFFFFF);                                                    \
            SetDepthStencilState(NoDepthState, 0);                                                                     \
            SetRasterizerState(NoCullRasterState);                                                                     \
        }                                                                                                              \
    }

SURFACE_TECHNIQUE(RenderPointsToScreen, PSRenderPointsToScreen)
SURFACE_TECHNIQUE(RenderPointsToScreenMS, PSRenderPointsToScreenMS)
