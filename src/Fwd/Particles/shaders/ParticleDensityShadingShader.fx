// Density shading. The particles are splatted into a density volume (one
// texel a particle, added), the volume is blurred along x, y and z with a
// five-tap binomial kernel, and every particle of the affected emitters
// multiplies its shading colour by a colour between cold and hot by the
// blurred density d at its texel:
//   heat = 1 - exp(-d x DENSITYSCALE)
//   shaded.rgb = shaded.rgb x lerp(cold, hot, heat)
// The grid spans -1..1 on each axis of PARTICLETOGRIDTRANSFORM's target
// space; particles outside it see no density.
#include "ParticleShaderStructures.h"

StructuredBuffer<float4> PositionLifeBuffer : POSITIONLIFEBUFFER;
StructuredBuffer<ParticlePropertiesElement> PropertyBuffer : PROPERTYBUFFER;
RWStructuredBuffer<uint2> RWShadedColourBuffer : RWSHADEDCOLOURBUFFER : register(u0);

Texture3D<float> DensityTexture : DENSITYTEXTURE;
float4x4 ParticleToGrid : PARTICLETOGRIDTRANSFORM;
float DensityScale : DENSITYSCALE;
float3 GridSize : GRIDSIZE;
float3 InvGridSize : INVGRIDSIZE;
int3 GridDimensions : GRIDDIMENSIONS;
uint AffectorEmitterMask : AFFECTOREMITTERMASK;
uint NumParticles : NUMPARTICLES;

static const float3 kColdColour = float3(0.2, 0.4, 1.0);
static const float3 kHotColour = float3(1.0, 0.4, 0.1);
static const float kBlurKernel[5] = {1.0 / 16.0, 4.0 / 16.0, 6.0 / 16.0, 4.0 / 16.0, 1.0 / 16.0};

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
BlendState NoBlend { BlendEnable[0] = FALSE; };
DepthStencilState NoDepthState { DepthEnable = FALSE; DepthWriteMask = ZERO; };
RasterizerState NoCullRasterState { FillMode = SOLID; CullMode = NONE; };

// The grid texel holding a particle position, or false outside the grid.
bool GridTexel(float3 position, out int3 texel)
{
    const float3 g = mul(float4(position, 1.0), ParticleToGrid).xyz;
    const float3 uvw = g * 0.5 + 0.5;
    texel = int3(floor(uvw * GridSize));
    return all(uvw >= 0.0) && all(uvw < 1.0);
}

// ---- Splat ------------------------------------------------------------------

struct SplatVertex
{
    float4 texel : TEXCOORD0; // x, y, slice, 1 when splatted
};

struct GridOut
{
    float4 position : SV_Position;
    nointerpolation uint slice : SV_RenderTargetArrayIndex;
};

SplatVertex VSSplat(uint id : SV_VertexID)
{
    SplatVertex o;
    o.texel = float4(0.0, 0.0, 0.0, 0.0);
    if (id >= NumParticles)
        return o;
    const float4 positionLife = PositionLifeBuffer[id];
    int3 texel;
    if (positionLife.w > 0.0 && GridTexel(positionLife.xyz, texel))
        o.texel = float4(float3(texel), 1.0);
    return o;
}

// A quad over exactly the particle's texel of its slice.
[maxvertexcount(4)]
void GSSplat(point SplatVertex p[1], inout TriangleStream<GridOut> stream)
{
    if (p[0].texel.w < 0.5)
        return;
    [unroll]
    for (uint c = 0; c < 4; ++c)
    {
        const float2 corner = p[0].texel.xy + float2(c & 1 ? 1.0 : 0.0, c & 2 ? 1.0 : 0.0);
        GridOut o;
        o.position = float4(corner.x * InvGridSize.x * 2.0 - 1.0, 1.0 - corner.y * InvGridSize.y * 2.0, 0.5, 1.0);
        o.slice = uint(p[0].texel.z);
        stream.Append(o);
    }
}

float4 PSSplat(GridOut i) : SV_Target
{
    return float4(1.0, 0.0, 0.0, 0.0);
}

// ---- Blur -------------------------------------------------------------------

struct SliceVertex
{
    float4 position : TEXCOORD0;
    nointerpolation uint slice : TEXCOORD1;
};

// Six vertices a slice: two triangles over the whole slice.
SliceVertex VSSlice(uint id : SV_VertexID)
{
    static const float2 kCorners[6] = {float2(-1, -1), float2(-1, 1), float2(1, -1),
                                       float2(1, -1),  float2(-1, 1), float2(1, 1)};
    SliceVertex o;
    o.position = float4(kCorners[id % 6], 0.5, 1.0);
    o.slice = id / 6;
    return o;
}

[maxvertexcount(3)]
void GSSlice(triangle SliceVertex v[3], inout TriangleStream<GridOut> stream)
{
    [unroll]
    for (uint k = 0; k < 3; ++k)
    {
        GridOut o;
        o.position = v[k].position;
        o.slice = v[k].slice;
        stream.Append(o);
    }
}

float BlurAlong(GridOut i, int3 axis)
{
    const int3 centre = int3(int2(i.position.xy), int(i.slice));
    float sum = 0.0;
    [unroll]
    for (int k = -2; k <= 2; ++k)
    {
        const int3 texel = centre + axis * k;
        if (all(texel >= 0) && all(texel < GridDimensions))
            sum += DensityTexture.Load(int4(texel, 0)) * kBlurKernel[k + 2];
    }
    return sum;
}

float4 PSBlurX(GridOut i) : SV_Target { return float4(BlurAlong(i, int3(1, 0, 0)), 0.0, 0.0, 0.0); }
float4 PSBlurY(GridOut i) : SV_Target { return float4(BlurAlong(i, int3(0, 1, 0)), 0.0, 0.0, 0.0); }
float4 PSBlurZ(GridOut i) : SV_Target { return float4(BlurAlong(i, int3(0, 0, 1)), 0.0, 0.0, 0.0); }

// ---- Shading ----------------------------------------------------------------

[numthreads(PARTICLE_GROUP_SIZE, 1, 1)]
void CSGenerateAffectorColours(uint3 id : SV_DispatchThreadID)
{
    const uint i = ParticleIndexOfThread(id);
    if (i >= NumParticles)
        return;
    const uint material = PropertyBuffer[i].m_materialIndex & PARTICLE_MATERIAL_MASK;
    if (((AffectorEmitterMask >> (material & 31)) & 1) == 0)
        return;
    int3 texel;
    const float density = GridTexel(PositionLifeBuffer[i].xyz, texel) ? DensityTexture.Load(int4(texel, 0)) : 0.0;
    const float heat = 1.0 - exp(-density * DensityScale);
    float4 shaded = UnpackHalf4(RWShadedColourBuffer[i]);
    shaded.rgb *= lerp(kColdColour, kHotColour, heat);
    RWShadedColourBuffer[i] = PackHalf4(shaded);
}

technique11 RenderParticlesToGrid
{
    pass P0
    {
        SetVertexShader(CompileShader(vs_5_0, VSSplat()));
        SetGeometryShader(CompileShader(gs_5_0, GSSplat()));
        SetPixelShader(CompileShader(ps_5_0, PSSplat()));
        SetBlendState(AddBlend, float4(0, 0, 0, 0), 0xFFFFFFFF);
        SetDepthStencilState(NoDepthState, 0);
        SetRasterizerState(NoCullRasterState);
    }
}

#define BLUR_TECHNIQUE(name, ps)                                                                                       \
    technique11 name                                                                                                   \
    {                                                                                                                  \
        pass P0                                                                                                        \
        {                                                                                                              \
            SetVertexShader(CompileShader(vs_5_0, VSSlice()));                                                         \
            SetGeometryShader(CompileShader(gs_5_0, GSSlice()));                                                       \
            SetPixelShader(CompileShader(ps_5_0, ps()));                                                               \
            SetBlendState(NoBlend, float4(0, 0, 0, 0), 0xFFFFFFFF);                                                    \
            SetDepthStencilState(NoDepthState, 0);                                                                     \
            SetRasterizerState(NoCullRasterState);                                                                     \
        }                                                                                                              \
    }

BLUR_TECHNIQUE(BlurVolumeX, PSBlurX)
BLUR_TECHNIQUE(BlurVolumeY, PSBlurY)
BLUR_TECHNIQUE(BlurVolumeZ, PSBlurZ)

technique11 GenerateAffectorColours
{
    pass P0 { SetComputeShader(CompileShader(cs_5_0, CSGenerateAffectorColours())); }
}
