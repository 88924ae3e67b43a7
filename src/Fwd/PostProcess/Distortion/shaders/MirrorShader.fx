// Mirror: the image folded across a line through a point, mirrored in both
// axes around it, or mapped into rotating wedges, blended over the layer
// with the post blend. Positions are in the 0..1 square of the image.
#include "PostProcessCommon.h"

float2 InvViewportSize : INVVIEWPORTSIZE;
int ViewportWidth : VIEWPORTWIDTH;
float MirrorRotation : MIRRORROTATION;
float2 MirrorPosition : MIRRORPOSITION;
float NumMirrors : NUMMIRRORS;
float KalaidoscopeTime : KALAIDOSCOPETIME;

SamplerState MirrorLinearWrap { Filter = MIN_MAG_MIP_LINEAR; AddressU = WRAP; AddressV = WRAP; };

BlendState MirrorNoBlend { BlendEnable[0] = FALSE; };
DepthStencilState MirrorNoDepth { DepthEnable = FALSE; DepthWriteMask = ZERO; StencilEnable = FALSE; };
RasterizerState MirrorNoCull { FillMode = SOLID; CullMode = NONE; };

static const float kMirrorPi = 3.14159265;

float2 MirrorRotate(float2 p, float angle)
{
    float c = cos(angle), s = sin(angle);
    return float2(p.x * c + p.y * s, p.y * c - p.x * s);
}

float4 MirrorResult(PostProcessVertexOut i, float2 position)
{
    float4 colour = InputBuffer.SampleLevel(MirrorLinearWrap, position, 0);
    return max(PostProcessBlend(PostProcessInput(i.position), colour), 0.0);
}

float4 ApplyMirrorPS(PostProcessVertexOut i) : SV_Target
{
    float2 m = MirrorPosition;
    float2 e = float2(2.0 * i.uv.y - 1.0 - m.y, 2.0 * i.uv.x - 1.0 - m.x);
    float2 q = MirrorRotate(e, MirrorRotation);
    if (q.y > 0.0)
        q.y = -q.y;
    float2 folded = MirrorRotate(q, -MirrorRotation);
    return MirrorResult(i, 0.5 * (folded.yx + m) + 0.5);
}

float4 ApplySimpleKalaidoscopePS(PostProcessVertexOut i) : SV_Target
{
    float2 m = MirrorPosition;
    float2 e = float2(i.uv.y - m.y, i.uv.x - m.x);
    float2 q = MirrorRotate(e, MirrorRotation) + m.yx;
    float2 g = 0.5 * abs(2.0 * q - 1.0) - m.yx + 0.5;
    return MirrorResult(i, MirrorRotate(g, -MirrorRotation).yx + m);
}

float4 ApplyKalaidoscopePS(PostProcessVertexOut i) : SV_Target
{
    float2 m = MirrorPosition;
    float2 e = float2(i.uv.y - m.y, i.uv.x - m.x);
    float2 a = 2.0 * (MirrorRotate(e, MirrorRotation).yx + m) - 1.0;
    float phi = atan2(a.y, a.x);
    float rho = length(a);
    float w = kMirrorPi / NumMirrors;
    float phi1 = 2.0 * phi - 4.0 * w * floor(0.5 * w * phi);
    float phi2 = phi1 - 2.0 * max(phi1 - 2.0 * w, 0.0);
    float phi3 = phi2 + 0.1 * KalaidoscopeTime;
    float2 b = float2(rho * sin(phi3), rho * cos(phi3)) - 0.2 * KalaidoscopeTime;
    return MirrorResult(i, MirrorRotate(b - m.yx, -MirrorRotation).yx + m);
}

#define MIRROR_PASS(ps) \
    pass p0 \
    { \
        SetVertexShader(CompileShader(vs_5_0, PostProcessVS())); \
        SetPixelShader(CompileShader(ps_5_0, ps())); \
        SetBlendState(MirrorNoBlend, float4(0, 0, 0, 0), 0xFFFFFFFF); \
        SetDepthStencilState(MirrorNoDepth, 0); \
        SetRasterizerState(MirrorNoCull); \
    }

technique11 ApplyMirror { MIRROR_PASS(ApplyMirrorPS) }
technique11 ApplySimpleKalaidoscope { MIRROR_PASS(ApplySimpleKalaidoscopePS) }
technique11 ApplyKalaidoscope { MIRROR_PASS(ApplyKalaidoscopePS) }
