// Blends a field with the field of the frame before, texel by texel; a
// distance field instead keeps the nearer of the new distance and the old
// one grown by the feedback amount.

float FeedbackAmount : FEEDBACKAMOUNT;
float3 InvGridSize : INVGRIDSIZE;
float TimeDelta : TIMEDELTA;
// Whether a previous field is bound; without one it reads as 0.
int HasFeedbackTexture : HASFEEDBACKTEXTURE = 0;

Texture3D<float4> ColourTexture3D : COLOURTEXTURE3D;
Texture3D<float4> FeedbackTexture3D : FEEDBACKTEXTURE3D;
Texture2D<float4> ColourTexture2D : COLOURTEXTURE2D;
Texture2D<float4> FeedbackTexture2D : FEEDBACKTEXTURE2D;

BlendState NoBlend { BlendEnable[0] = FALSE; };
DepthStencilState NoDepthState { DepthEnable = FALSE; DepthWriteMask = ZERO; };
RasterizerState NoCullState { CullMode = NONE; FillMode = SOLID; };

#include "FieldPrimitiveShapes.h"

int4 FeedbackVoxel(FieldSliceCell i)
{
    return int4(int2(i.position.xy), int(i.slice), 0);
}

float4 Blend(float4 c, float4 p)
{
    return max(c + FeedbackAmount * (p - c), 0.0);
}

float4 Feedback2DPS(FieldQuadPixel i) : SV_Target
{
    const int3 at = int3(int2(i.position.xy), 0);
    const float4 p = HasFeedbackTexture != 0 ? FeedbackTexture2D.Load(at) : float4(0.0, 0.0, 0.0, 0.0);
    return Blend(ColourTexture2D.Load(at), p);
}

float4 Feedback3DPS(FieldSliceCell i) : SV_Target
{
    const int4 at = FeedbackVoxel(i);
    const float4 p = HasFeedbackTexture != 0 ? FeedbackTexture3D.Load(at) : float4(0.0, 0.0, 0.0, 0.0);
    return Blend(ColourTexture3D.Load(at), p);
}

// A shape arrives at once (the distance drops) but the old distance grows
// back by at most the amount a frame.
float4 Feedback3DDistancePS(FieldSliceCell i) : SV_Target
{
    const int4 at = FeedbackVoxel(i);
    const float p = HasFeedbackTexture != 0 ? FeedbackTexture3D.Load(at).x : 0.0;
    const float d = min(p + FeedbackAmount, ColourTexture3D.Load(at).x);
    return float4(d, d, d, d);
}

technique11 Feedback2D
{
    pass P0
    {
        SetVertexShader(CompileShader(vs_5_0, FieldQuadVS()));
        SetGeometryShader(NULL);
        SetPixelShader(CompileShader(ps_5_0, Feedback2DPS()));
        SetBlendState(NoBlend, float4(0, 0, 0, 0), 0xFFFFFFFF);
        SetDepthStencilState(NoDepthState, 0);
        SetRasterizerState(NoCullState);
    }
}

#define FEEDBACK_SLICE_PASS(ps)                                                                                \
    pass P0                                                                                                    \
    {                                                                                                          \
        SetVertexShader(CompileShader(vs_5_0, FieldSliceVS()));                                                \
        SetGeometryShader(CompileShader(gs_5_0, FieldSliceGS()));                                              \
        SetPixelShader(CompileShader(ps_5_0, ps()));                                                           \
        SetBlendState(NoBlend, float4(0, 0, 0, 0), 0xFFFFFFFF);                                                \
        SetDepthStencilState(NoDepthState, 0);                                                                 \
        SetRasterizerState(NoCullState);                                                                       \
    }

technique11 Feedback3D { FEEDBACK_SLICE_PASS(Feedback3DPS) }
technique11 Feedback3DDistance { FEEDBACK_SLICE_PASS(Feedback3DDistancePS) }
