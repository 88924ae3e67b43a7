// A particle system as a smooth screen-wide colour field. One thread group
// per texel of a coarse screen grid sums every counting particle's shaded
// colour, weighted by an exponential falloff of its screen distance from the
// texel's corner; the main pass stretches the averages over the screen.

#include "ParticleShaderStructures.h"

StructuredBuffer<float4> PositionLifeBuffer : POSITIONLIFEBUFFER;
StructuredBuffer<float4> VelocityTimeBuffer : VELOCITYTIMEBUFFER;
StructuredBuffer<uint2> ShadedColourBuffer : SHADEDCOLOURBUFFER;
StructuredBuffer<uint2> DisplacementBuffer : DISPLACEMENTBUFFER;
StructuredBuffer<ParticlePropertiesElement> PropertyBuffer : PROPERTYBUFFER;
AppendStructuredBuffer<uint> RWParticleIndexBuffer : RWPARTICLEINDEXBUFFER;
RWTexture2D<float4> RWLowResTexture : RWLOWRESTEXTURE;
Texture2D<float4> ParticleGradientTexture : PARTICLEGRADIENTTEXTURE;

float4x4 WorldViewProjection : WORLDVIEWPROJECTION;

uint RenderedEmitterMask0 : RENDEREDEMITTERMASK0;
uint RenderedEmitterMask1 : RENDEREDEMITTERMASK1;
uint NumParticles : NUMPARTICLES;
float FalloffPower : FALLOFFPOWER = 1.0;
float FalloffScale : FALLOFFSCALE = 10.0;
float Alpha : ALPHA = 1.0;
float2 InvTextureSize : INVTEXTURESIZE;

SamplerState LinearClamp { Filter = MIN_MAG_MIP_LINEAR; AddressU = CLAMP; AddressV = CLAMP; };
BlendState CurrentBlendState
{
    BlendEnable[0] = TRUE;
    SrcBlend = SRC_ALPHA;
    DestBlend = INV_SRC_ALPHA;
    BlendOp = ADD;
};
DepthStencilState NoDepthState { DepthEnable = FALSE; DepthWriteMask = ZERO; };
RasterizerState NoCullRasterState { FillMode = SOLID; CullMode = NONE; };

// The far falloff keeps a faint tail so that every texel sees every
// particle at moderate scales.
#define TAIL_WEIGHT 0.03
#define TAIL_RATE 0.2

groupshared float4 gs_sums[PARTICLE_GROUP_SIZE];

bool EmitterRendered(uint e)
{
    return e < 32 ? ((RenderedEmitterMask0 >> e) & 1) != 0 : ((RenderedEmitterMask1 >> (e - 32)) & 1) != 0;
}

float ShadedAlpha(uint i)
{
    return UnpackHalf4(ShadedColourBuffer[i]).a;
}

// ---- Active particles ------------------------------------------------------------

[numthreads(PARTICLE_GROUP_SIZE, 1, 1)]
void CSCaptureActiveParticles(uint3 id : SV_DispatchThreadID)
{
    const uint i = ParticleIndexOfThread(id);
    if (i >= NumParticles)
        return;
    const float lifeFraction = saturate(PositionLifeBuffer[i].w / VelocityTimeBuffer[i].w);
    const uint e = PropertyBuffer[i].m_materialIndex & PARTICLE_MATERIAL_MASK;
    if (lifeFraction > 0.0 && EmitterRendered(e) && ShadedAlpha(i) > 0.0)
        RWParticleIndexBuffer.Append(i);
}

// ---- The gradient texture --------------------------------------------------------

[numthreads(PARTICLE_GROUP_SIZE, 1, 1)]
void CSEvaluateLowResParticles(uint3 group : SV_GroupID, uint local : SV_GroupIndex)
{
    // The texel's corner in normalised screen coordinates, y down.
    const float2 s = float2(group.xy) * InvTextureSize * 2.0 - 1.0;
    float4 sum = float4(0.0, 0.0, 0.0, 0.0);
    for (uint i = local; i < NumParticles; i += PARTICLE_GROUP_SIZE)
    {
        const float4 colour = UnpackHalf4(ShadedColourBuffer[i]);
        const float life = PositionLifeBuffer[i].w;
        if (!(colour.a > 0.0) || !(life > 0.0))
            continue;
        const float3 position = PositionLifeBuffer[i].xyz + UnpackHalf4(DisplacementBuffer[i]).xyz;
        const float4 clip = mul(float4(position, 1.0), WorldViewProjection);
        const float2 q = float2(clip.x / clip.w, -clip.y / clip.w);
        const float fd = FalloffScale * length(q - s);
        const float weight = pow(exp(-fd) + TAIL_WEIGHT * exp(-TAIL_RATE * fd), FalloffPower) * colour.a;
        sum += float4(colour.rgb * weight, weight);
    }
    gs_sums[local] = sum;
    GroupMemoryBarrierWithGroupSync();
    for (uint step = PARTICLE_GROUP_SIZE / 2; step > 0; step /= 2)
    {
        if (local < step)
            gs_sums[local] += gs_sums[local + step];
        GroupMemoryBarrierWithGroupSync();
    }
    if (local == 0)
    {
        const float4 total = gs_sums[0];
        RWLowResTexture[group.xy] = total.w > 0.0 ? float4(total.rgb / total.w, 1.0) : float4(0.0, 0.0, 0.0, 0.0);
    }
}

// ---- Over the screen -------------------------------------------------------------

struct ScreenIn
{
    float3 position : POSITION;
    float2 uv : TEXCOORD0;
};

struct ScreenOut
{
    float4 position : SV_Position;
    float2 uv : TEXCOORD0;
};

ScreenOut VSRenderToScreen(ScreenIn input)
{
    ScreenOut output;
    output.position = float4(input.position.xy, 0.0, 1.0);
    output.uv = input.position.xy * float2(0.5, -0.5) + 0.5;
    return output;
}

float4 PSRenderToScreen(ScreenOut input) : SV_Target
{
    return float4(ParticleGradientTexture.SampleLevel(LinearClamp, input.uv, 0).rgb, Alpha);
}

// ---- Techniques ------------------------------------------------------------------

technique11 CaptureActiveParticles
{
    pass P0 { SetComputeShader(CompileShader(cs_5_0, CSCaptureActiveParticles())); }
}

technique11 EvaluateLowResParticles
{
    pass P0 { SetComputeShader(CompileShader(cs_5_0, CSEvaluateLowResParticles())); }
}

technique11 RenderToScreen
{
    pass P0
    {
        SetVertexShader(CompileShader(vs_5_0, VSRenderToScreen()));
        SetGeometryShader(NULL);
        SetPixelShader(CompileShader(ps_5_0, PSRenderToScreen()));
        SetBlendState(CurrentBlendState, float4(0, 0, 0, 0), 0xFFFFFFFF);
        SetDepthStencilState(NoDepthState, 0);
        SetRasterizerState(NoCullRasterState);
    }
}
