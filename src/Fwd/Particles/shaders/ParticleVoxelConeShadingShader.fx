// Voxel cone shading. Particles (and trail points) are splatted into a
// density volume over the grid (-1..1 on each axis of the grid transform;
// PARTICLETOGRIDTRANSFORM takes a particle there), one texel a point, added;
// GenerateLevel0 scales the splat by DENSITYSCALE into level 0 of the cone
// volume and GenerateLevel averages 2 x 2 x 2 texels of level L - 1 into
// level L. Each particle of the affected emitters (and each trail point)
// is then lit by the point and spot lights of "LightConstantBuffer":
//   light = sum over lights of colour x attenuation x exp(-tau)
// where attenuation falls from 1 at the inner to 0 at the outer distance
// (and, for spots, from the inner to the outer cone cosine), and tau is
// the density met along a cone towards the light: one sample of each of
// the five levels, level l taken 2^l level-0 texels long and centred
// 1.5 x 2^l texels further out than the last. The particle's shading
// colour (red, green, blue) is multiplied by the light; so are the trail
// points' colours, which keep their alpha.
#include "ParticleShaderStructures.h"
#include "ShaderSharedStructures.h"

#define NO_SPAWN 0xFFFFFFFF
#define TRAIL_COLOUR_RANGE 4.0
#define CONE_LEVELS 5

cbuffer LightConstantBuffer
{
    ForwardLightingConstantBufferStruct Lights;
};

struct TrailVertex
{
    uint m_colour;
    uint m_spawnIndex;
};

StructuredBuffer<float4> PositionLifeBuffer : POSITIONLIFEBUFFER;
StructuredBuffer<ParticlePropertiesElement> PropertyBuffer : PROPERTYBUFFER;
StructuredBuffer<TrailVertex> TrailVertexBuffer : TRAILVERTEXBUFFER;
StructuredBuffer<float4> TrailVertexPositionBuffer : TRAILVERTEXPOSITIONBUFFER;
RWStructuredBuffer<uint2> RWShadedColourBuffer : RWSHADEDCOLOURBUFFER : register(u0);
RWStructuredBuffer<TrailVertex> RWTrailVertexBuffer : RWTRAILVERTEXBUFFER : register(u1);

Texture3D<float4> VoxelConeTexture : VOXELCONETEXTURE;
RWTexture3D<float4> RWVoxelConeTexture : RWVOXELCONETEXTURE : register(u2);

float4x4 World : WORLD;
float4x4 WorldInverse : WORLDINVERSE;
float4x4 ParticleToGrid : PARTICLETOGRIDTRANSFORM;
float DensityScale : DENSITYSCALE;
float3 GridSize : GRIDSIZE;
float3 InvGridSize : INVGRIDSIZE;
int3 GridDimensions : GRIDDIMENSIONS;
uint VoxelConeLevel : VOXELCONELEVEL;
float TrailDecayDelta : TRAILDECAYDELTA;
float CurrentTrailFrame : CURRENTTRAILFRAME;
uint NumTrailVertices : NUMTRAILVERTICES;
uint NumDispatchedThreads : NUMDISPATCHEDTHREADS;
uint AffectorEmitterMask : AFFECTOREMITTERMASK;
uint NumParticles : NUMPARTICLES;

SamplerState ConeSampler { Filter = MIN_MAG_MIP_LINEAR; AddressU = CLAMP; AddressV = CLAMP; AddressW = CLAMP; };

BlendState AddBlend
{
    BlendEnable[0] = TRUE;
    SrcBlend = ONE;
    DestBlend = ONE;
    BlendOp = ADD;
    SrcBlendAlpha = ONE;
    DestBlendAlpha = ONE;
    BlendOpAlpha = ADD;
};
DepthStencilState NoDepthState { DepthEnable = FALSE; DepthWriteMask = ZERO; };
RasterizerState NoCullRasterState { FillMode = SOLID; CullMode = NONE; };

// Grid space (-1..1) to volume coordinates (0..1).
float3 VolumeCoordinates(float3 grid) { return grid * 0.5 + 0.5; }

float3 ToGrid(float3 position) { return mul(float4(position, 1.0), ParticleToGrid).xyz; }

// ---- Splat ------------------------------------------------------------------

struct SplatPoint
{
    // Texel x, y, slice and the density the point adds (0: none).
    float4 texelWeight : TEXCOORD0;
};

struct SlicePixel
{
    float4 position : SV_Position;
    nointerpolation float weight : TEXCOORD0;
    nointerpolation uint slice : SV_RenderTargetArrayIndex;
};

SplatPoint PointAt(float3 grid, float weight)
{
    SplatPoint o;
    const float3 uvw = VolumeCoordinates(grid);
    const bool inside = all(uvw >= 0.0) && all(uvw < 1.0);
    o.texelWeight = float4(floor(uvw * GridSize), inside ? weight : 0.0);
    return o;
}

SplatPoint VSParticlePoint(uint id : SV_VertexID)
{
    if (id >= NumParticles || PositionLifeBuffer[id].w <= 0.0)
        return PointAt(float3(2.0, 2.0, 2.0), 0.0);
    return PointAt(ToGrid(PositionLifeBuffer[id].xyz), 1.0);
}

// A trail point weighs less the older it is, by TRAILDECAYDELTA a second.
SplatPoint VSTrailPoint(uint id : SV_VertexID)
{
    if (id >= NumTrailVertices || TrailVertexBuffer[id].m_spawnIndex == NO_SPAWN)
        return PointAt(float3(2.0, 2.0, 2.0), 0.0);
    const float4 stored = TrailVertexPositionBuffer[id];
    const float weight = saturate(1.0 - TrailDecayDelta * max(CurrentTrailFrame - stored.w, 0.0));
    return PointAt(ToGrid(stored.xyz), weight);
}

// Two triangles over the point's texel in its slice.
[maxvertexcount(4)]
void GSTexel(point SplatPoint p[1], inout TriangleStream<SlicePixel> stream)
{
    const float4 tw = p[0].texelWeight;
    if (tw.w <= 0.0)
        return;
    [unroll]
    for (uint corner = 0; corner < 4; ++corner)
    {
        const float2 xy = (tw.xy + float2(corner & 1, corner >> 1)) * InvGridSize.xy;
        SlicePixel o;
        o.position = float4(xy.x * 2.0 - 1.0, 1.0 - xy.y * 2.0, 0.5, 1.0);
        o.weight = tw.w;
        o.slice = uint(tw.z);
        stream.Append(o);
    }
}

float4 PSDensity(SlicePixel i) : SV_Target { return i.weight.xxxx; }

// ---- Levels -----------------------------------------------------------------

[numthreads(4, 4, 4)]
void CSGenerateLevel0(uint3 id : SV_DispatchThreadID)
{
    if (any(int3(id) >= GridDimensions))
        return;
    RWVoxelConeTexture[id] = VoxelConeTexture.Load(int4(id, 0)) * DensityScale;
}

[numthreads(4, 4, 4)]
void CSGenerateLevel(uint3 id : SV_DispatchThreadID)
{
    if (any(int3(id) >= (GridDimensions >> VoxelConeLevel)))
        return;
    float4 sum = 0.0;
    [unroll]
    for (uint k = 0; k < 8; ++k)
        sum += VoxelConeTexture.Load(int4(id * 2 + uint3(k & 1, (k >> 1) & 1, k >> 2), 0));
    RWVoxelConeTexture[id] = sum * 0.125;
}

// ---- Lighting ---------------------------------------------------------------

// exp of minus the density along the cone from `uvw` along unit `direction`.
float ConeTransmittance(float3 uvw, float3 direction)
{
    float tau = 0.0;
    float along = 0.0;
    [unroll]
    for (uint level = 0; level < CONE_LEVELS; ++level)
    {
        const float texels = float(1u << level);
        along += 1.5 * texels * InvGridSize.x;
        const float3 at = uvw + direction * along;
        if (all(at >= 0.0) && all(at <= 1.0))
            tau += VoxelConeTexture.SampleLevel(ConeSampler, at, float(level)).a * texels;
    }
    return exp(-tau);
}

float Falloff(float distance, float inner, float outer)
{
    return saturate((outer - distance) / max(outer - inner, 1e-4));
}

// The light reaching a point at `grid` (grid space).
float3 LightAt(float3 grid)
{
    const float3 uvw = VolumeCoordinates(grid);
    const float3 world = mul(float4(grid, 1.0), World).xyz;
    float3 sum = 0.0;
    [loop]
    for (uint p = 0; p < Lights.m_numPointLights; ++p)
    {
        const ForwardPointLight light = Lights.m_pointLights[p];
        const float a = Falloff(length(light.m_position - world), light.m_attenuationInner, light.m_attenuationOuter);
        const float3 towards = mul(float4(light.m_position, 1.0), WorldInverse).xyz - grid;
        const float3 direction = length(towards) > 1e-6 ? normalize(towards) : float3(0.0, 0.0, 1.0);
        sum += light.m_colour.rgb * a * ConeTransmittance(uvw, direction);
    }
    [loop]
    for (uint s = 0; s < Lights.m_numSpotLights; ++s)
    {
        const ForwardSpotLight light = Lights.m_spotLights[s];
        const float a = Falloff(length(light.m_position - world), light.m_attenuationInner, light.m_attenuationOuter);
        const float3 towards = mul(float4(light.m_position, 1.0), WorldInverse).xyz - grid;
        const float3 direction = length(towards) > 1e-6 ? normalize(towards) : -light.m_direction;
        const float cone = saturate((dot(-direction, light.m_direction) - light.m_spotAngleOuter) /
                                    max(light.m_spotAngleInner - light.m_spotAngleOuter, 1e-4));
        sum += light.m_colour.rgb * a * cone * ConeTransmittance(uvw, direction);
    }
    return sum;
}

[numthreads(PARTICLE_GROUP_SIZE, 1, 1)]
void CSGenerateAffectorColours(uint3 id : SV_DispatchThreadID)
{
    const uint i = ParticleIndexOfThread(id);
    if (i >= NumParticles)
        return;
    const uint material = PropertyBuffer[i].m_materialIndex & PARTICLE_MATERIAL_MASK;
    if (((AffectorEmitterMask >> (material & 31)) & 1) == 0)
        return;
    float4 shaded = UnpackHalf4(RWShadedColourBuffer[i]);
    shaded.rgb *= LightAt(ToGrid(PositionLifeBuffer[i].xyz));
    RWShadedColourBuffer[i] = PackHalf4(shaded);
}

uint PackColour(float4 c)
{
    const uint4 b = uint4(saturate(c) * 255.0 + 0.5);
    return b.x | (b.y << 8) | (b.z << 16) | (b.w << 24);
}

float4 UnpackColour(uint c)
{
    return float4(c & 0xff, (c >> 8) & 0xff, (c >> 16) & 0xff, c >> 24) * (1.0 / 255.0);
}

[numthreads(PARTICLE_GROUP_SIZE, 1, 1)]
void CSGenerateTrailColours(uint3 id : SV_DispatchThreadID)
{
    const uint t = ParticleIndexOfThread(id);
    if (t >= NumDispatchedThreads || t >= NumTrailVertices)
        return;
    TrailVertex vertex = RWTrailVertexBuffer[t];
    if (vertex.m_spawnIndex == NO_SPAWN)
        return;
    float4 colour = UnpackColour(vertex.m_colour) * TRAIL_COLOUR_RANGE;
    colour.rgb *= LightAt(ToGrid(TrailVertexPositionBuffer[t].xyz));
    vertex.m_colour = PackColour(colour / TRAIL_COLOUR_RANGE);
    RWTrailVertexBuffer[t] = vertex;
}

#define SPLAT_TECHNIQUE(name, vs)                                                                                      \
    technique11 name                                                                                                   \
    {                                                                                                                  \
        pass P0                                                                                                        \
        {                                                                                                              \
            SetVertexShader(CompileShader(vs_5_0, vs()));                                                              \
            SetGeometryShader(CompileShader(gs_5_0, GSTexel()));                                                       \
            SetPixelShader(CompileShader(ps_5_0, PSDensity()));                                                        \
            SetBlendState(AddBlend, float4(0, 0, 0, 0), 0xFFFFFFFF);                                                   \
            SetDepthStencilState(NoDepthState, 0);                                                                     \
            SetRasterizerState(NoCullRasterState);                                                                     \
        }                                                                                                              \
    }

SPLAT_TECHNIQUE(RenderParticlesToGrid, VSParticlePoint)
SPLAT_TECHNIQUE(RenderTrailParticlesToGrid, VSTrailPoint)

technique11 GenerateLevel0
{
    pass P0 { SetComputeShader(CompileShader(cs_5_0, CSGenerateLevel0())); }
}

technique11 GenerateLevel
{
    pass P0 { SetComputeShader(CompileShader(cs_5_0, CSGenerateLevel())); }
}

technique11 GenerateAffectorColours
{
    pass P0 { SetComputeShader(CompileShader(cs_5_0, CSGenerateAffectorColours())); }
}

technique11 GenerateTrailColours
{
    pass P0 { SetComputeShader(CompileShader(cs_5_0, CSGenerateTrailColours())); }
}
