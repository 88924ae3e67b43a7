// Tint: a constant colour blended over the layer with the post blend. The
// result is always single-sampled; a multisampled layer is averaged over
// its samples first by the pass of its own.
#include "PostProcessCommon.h"

float4 TintColour : TINTCOLOUR = float4(1, 1, 1, 1);

Texture2DMS<float4> TintInputBufferMS : INPUTBUFFERMS;

BlendState TintNoBlend { BlendEnable[0] = FALSE; };
DepthStencilState TintNoDepth { DepthEnable = FALSE; DepthWriteMask = ZERO; StencilEnable = FALSE; };
RasterizerState TintNoCull { FillMode = SOLID; CullMode = NONE; };

float4 ApplyTintPS(PostProcessVertexOut i) : SV_Target
{
    return max(PostProcessBlend(PostProcessInput(i.position), TintColour), 0.0);
}

float4 ApplyTintMultisampledPS(PostProcessVertexOut i) : SV_Target
{
    uint w, h, samples;
    TintInputBufferMS.GetDimensions(w, h, samples);
    int2 p = int2(i.position.xy);
    float4 sum = 0.0;
    for (uint k = 0; k < samples; ++k)
        sum += TintInputBufferMS.Load(p, k);
    return max(PostProcessBlend(sum / float(max(samples, 1u)), TintColour), 0.0);
}

#define TINT_PASS(ps) \
    pass p0 \
    { \
        SetVertexShader(CompileShader(vs_5_0, PostProcessVS())); \
        SetPixelShader(CompileShader(ps_5_0, ps())); \
        SetBlendState(TintNoBlend, float4(0, 0, 0, 0), 0xFFFFFFFF); \
        SetDepthStencilState(TintNoDepth, 0); \
        SetRasterizerState(TintNoCull); \
    }

technique11 ApplyTint { TINT_PASS(ApplyTintPS) }
technique11 ApplyTintMultisampled { TINT_PASS(ApplyTintMultisampledPS) }
