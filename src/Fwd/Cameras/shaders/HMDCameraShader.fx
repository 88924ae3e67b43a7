// The head-mounted camera's upsample: the layer's image holds the two eyes
// side by side at a reduced size; each eye is stretched back over its full
// half. A quad covers the viewport; the texture coordinate is
// ((x + 1) / 2, (1 - y) / 2) * InUvScale + InUvOffset, 0 at the top.
//   "CopyTarget": the sample unchanged.
//   "CopyTargetLinear": red, green and blue raised to 1 / 2.2, alpha kept.

cbuffer HMDCameraConstants
{
    float2 InUvScale : INUVSCALE;
    float2 InUvOffset : INUVOFFSET;
};

Texture2D InputTarget : INPUTTARGET;
Texture2D InputDepthTarget : INPUTDEPTHTARGET;

SamplerState LinearClampSampler { Filter = MIN_MAG_MIP_LINEAR; AddressU = CLAMP; AddressV = CLAMP; };
SamplerState PointClampSampler { Filter = MIN_MAG_MIP_POINT; AddressU = CLAMP; AddressV = CLAMP; };

BlendState NoBlend { BlendEnable[0] = FALSE; AlphaToCoverageEnable = FALSE; };
DepthStencilState WriteDepthState { DepthEnable = TRUE; DepthFunc = ALWAYS; DepthWriteMask = ALL; StencilEnable = FALSE; };
DepthStencilState NoDepthState { DepthEnable = FALSE; DepthWriteMask = ZERO; StencilEnable = FALSE; };
RasterizerState DefaultRasterState { FillMode = SOLID; CullMode = NONE; ScissorEnable = FALSE; };

struct QuadIn
{
    float3 position : POSITION;
    float2 uv : TEXCOORD0;
};

struct QuadOut
{
    float4 position : SV_Position;
    float2 uv : TEXCOORD0;
};

QuadOut QuadVS(QuadIn i)
{
    QuadOut o;
    o.position = float4(i.position.xy, 0.0, 1.0);
    o.uv = float2((i.position.x + 1.0) * 0.5, (1.0 - i.position.y) * 0.5) * InUvScale + InUvOffset;
    return o;
}

float4 CopyTargetPS(QuadOut i) : SV_Target
{
    return InputTarget.SampleLevel(LinearClampSampler, i.uv, 0);
}

float4 CopyTargetLinearPS(QuadOut i) : SV_Target
{
    float4 c = InputTarget.SampleLevel(LinearClampSampler, i.uv, 0);
    return float4(pow(max(c.rgb, 0.0), 0.454545468), c.a);
}

float4 CopyDepthPS(QuadOut i, out float depth : SV_Depth) : SV_Target
{
    depth = InputDepthTarget.SampleLevel(PointClampSampler, i.uv, 0).r;
    return InputTarget.SampleLevel(LinearClampSampler, i.uv, 0);
}

#define HMD_PASS(ps) \
    pass p0 \
    { \
        SetVertexShader(CompileShader(vs_5_0, QuadVS())); \
        SetGeometryShader(NULL); \
        SetPixelShader(CompileShader(ps_5_0, ps())); \
        SetBlendState(NoBlend, float4(0, 0, 0, 0), 0xFFFFFFFF); \
        SetDepthStencilState(NoDepthState, 0); \
        SetRasterizerState(DefaultRasterState); \
    }

technique11 CopyTarget { HMD_PASS(CopyTargetPS) }
technique11 CopyTargetLinear { HMD_PASS(CopyTargetLinearPS) }
technique11 CopyDepthTarget { HMD_PASS(CopyDepthPS) }
