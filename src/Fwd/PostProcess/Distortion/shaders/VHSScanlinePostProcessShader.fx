// VHS scanlines: the image darkened towards the edges of repeating cells,
// their centres left bright, then brightened by the intensity and blended
// over the layer.
#include "PostProcessCommon.h"

float2 InvViewportSize : INVVIEWPORTSIZE;
int ViewportWidth : VIEWPORTWIDTH;
float ScanlineAmount : NOISEAMOUNT;
float2 ScanlineScale : NOISESCALE;
float ScanlineIntensity : NOISEINTENSITY;
float CurrentTime : CURRENTTIME;

BlendState ScanlineNoBlend { BlendEnable[0] = FALSE; };
DepthStencilState ScanlineNoDepth { DepthEnable = FALSE; DepthWriteMask = ZERO; StencilEnable = FALSE; };
RasterizerState ScanlineNoCull { FillMode = SOLID; CullMode = NONE; };

float4 ApplyScanlinesPS(PostProcessVertexOut i) : SV_Target
{
    float4 c = PostProcessInput(i.position);
    float2 s = min(ScanlineScale * 0.5, 1.0);
    float2 f = frac(s * i.position.xy) - 0.5;
    float d = length(f);
    float k = ScanlineAmount * ScanlineIntensity * d;
    k = k * k;
    float w = max(1.0 - k * k, 0.0);
    float4 scan = float4(c.rgb * w * (1.0 + ScanlineIntensity), c.a);
    float4 blended = PostProcessBlend(c, scan);
    blended.a = PostProcessBlendChannel(c.a, c.a, BlendAmount.w, BlendModeAlpha);
    return max(blended, 0.0);
}

technique11 ApplyScanlines
{
    pass p0
    {
        SetVertexShader(CompileShader(vs_5_0, PostProcessVS()));
        SetPixelShader(CompileShader(ps_5_0, ApplyScanlinesPS()));
        SetBlendState(ScanlineNoBlend, float4(0, 0, 0, 0), 0xFFFFFFFF);
        SetDepthStencilState(ScanlineNoDepth, 0);
        SetRasterizerState(ScanlineNoCull);
    }
}
