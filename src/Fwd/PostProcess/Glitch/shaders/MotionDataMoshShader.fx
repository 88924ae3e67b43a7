// Motion datamosh: the previous output dragged along the velocity field,
// each pixel held until its hold time runs out and then refreshed from the
// live input; target 0 is the new image, target 1 the hold times left.
#include "PostProcessCommon.h"

float ResetHold : RESETHOLD = 0.0;
float HoldTime : HOLDTIME = 1.0;
int RenderTargetWidth : RENDERTARGETWIDTH = 1;
int RenderTargetHeight : RENDERTARGETHEIGHT = 1;
float TimeDelta : TIMEDELTA = 0.0;
float VelocityMaskAmount : VELOCITYMASKAMOUNT = 0.0;
float2 VelocityScale : VELOCITYSCALE = float2(1, -1);
// Unbound textures read (0, 0, 0, 1) here: the first frame says it has no
// earlier image instead.
bool HasPreviousOutput : HASPREVIOUSOUTPUT = false;

Texture2D<float4> VelocityTexture : VELOCITYTEXTURE;
Texture2D<float4> HoldTimeTexture : HOLDTIMETEXTURE;
Texture2D<float4> VelocityMaskTexture : VELOCITYMASKTEXTURE;
Texture2D<float4> OutputBuffer : OUTPUTBUFFER;
Texture2D<float> HoldTimeBuffer : HOLDTIMEBUFFER;

SamplerState LinearClamp
{
    Filter = MIN_MAG_MIP_LINEAR;
    AddressU = Clamp;
    AddressV = Clamp;
};

BlendState NoBlend { BlendEnable[0] = FALSE; BlendEnable[1] = FALSE; };
DepthStencilState NoDepth { DepthEnable = FALSE; StencilEnable = FALSE; };
RasterizerState NoCull { FillMode = SOLID; CullMode = NONE; };

struct MoshOutput
{
    float4 image : SV_Target0;
    float hold : SV_Target1;
};

float Weight(float4 c)
{
    return c.a * (c.r + c.g + c.b) * 0.3333;
}

MoshOutput UpdateImagesPS(PostProcessVertexOut i)
{
    const int2 p = int2(i.position.xy);
    const float2 uv = i.uv;
    const float mask = saturate(Weight(VelocityMaskTexture.SampleLevel(LinearClamp, uv, 0.0)));
    const float factor = 1.0 + VelocityMaskAmount * (mask - 1.0);
    const float2 velocity = VelocityTexture.SampleLevel(LinearClamp, uv, 0.0).xy;
    MoshOutput o;
    float hold = -TimeDelta;
    float4 moshed = float4(0, 0, 0, 0);
    if (HasPreviousOutput)
    {
        moshed = OutputBuffer.SampleLevel(LinearClamp, uv - velocity * factor * VelocityScale, 0.0);
        hold += HoldTimeBuffer.Load(int3(p, 0));
    }
    if (ResetHold > 0.001 || hold <= 0.0)
    {
        o.image = InputBuffer.Load(int3(p, 0));
        o.hold = saturate(Weight(HoldTimeTexture.SampleLevel(LinearClamp, uv, 0.0))) * HoldTime;
    }
    else
    {
        o.image = moshed;
        o.hold = hold;
    }
    return o;
}

float4 CopyToScreenPS(PostProcessVertexOut i) : SV_Target
{
    const int2 p = int2(i.position.xy);
    return max(PostProcessBlend(InputBuffer.Load(int3(p, 0)), OutputBuffer.Load(int3(p, 0))), 0.0);
}

#define MOSH_PASS(ps)                                                 \
    pass p0                                                           \
    {                                                                 \
        SetVertexShader(CompileShader(vs_5_0, PostProcessVS()));      \
        SetGeometryShader(NULL);                                      \
        SetPixelShader(CompileShader(ps_5_0, ps()));                  \
        SetBlendState(NoBlend, float4(0, 0, 0, 0), 0xFFFFFFFF);       \
        SetDepthStencilState(NoDepth, 0);                             \
        SetRasterizerState(NoCull);                                   \
    }

technique11 UpdateImages { MOSH_PASS(UpdateImagesPS) }
technique11 CopyToScreen { MOSH_PASS(CopyToScreenPS) }
