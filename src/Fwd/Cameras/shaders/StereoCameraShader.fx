// The stereo camera's composition of its two eye views. The layer's image
// holds the left eye in its left half and the right eye in its right half.
// A quad covers the viewport; q runs from (0, 0) at its top left to (1, 1)
// at its bottom right. The base coordinate q * InUvScale reads one view,
// the offset coordinate q * InUvScale + InUvOffset another.
//   "CopyTarget": the sample at the offset coordinate.
//   "OutputAnaglyphStereo": red from the base coordinate, green and blue
//   from the offset coordinate, the larger alpha of the two.
//   "OutputCheckerboard": the offset sample where the pixel's x + y is odd,
//   the base sample where it is even.
// Each result has its red, green and blue raised to GammaPower; alpha stays.

cbuffer StereoCameraConstants
{
    float2 InUvScale : INUVSCALE;
    float2 InUvOffset : INUVOFFSET;
    float4 LeftColour : LEFTCOLOUR;
    float4 RightColour : RIGHTCOLOUR;
    float GammaPower : GAMMAPOWER;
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
    float2 baseUv : TEXCOORD0;
    float2 offsetUv : TEXCOORD1;
};

QuadOut QuadVS(QuadIn i)
{
    QuadOut o;
    o.position = float4(i.position.xy, 0.0, 1.0);
    float2 q = float2((i.position.x + 1.0) * 0.5, (1.0 - i.position.y) * 0.5);
    o.baseUv = q * InUvScale;
    o.offsetUv = q * InUvScale + InUvOffset;
    return o;
}

float4 ApplyGamma(float4 c)
{
    return float4(pow(max(c.rgb, 0.0), GammaPower), c.a);
}

float4 CopyTargetPS(QuadOut i) : SV_Target
{
    return ApplyGamma(InputTarget.SampleLevel(LinearClampSampler, i.offsetUv, 0));
}

float4 AnaglyphPS(QuadOut i) : SV_Target
{
    float4 left = InputTarget.SampleLevel(LinearClampSampler, i.baseUv, 0);
    float4 right = InputTarget.SampleLevel(LinearClampSampler, i.offsetUv, 0);
    return ApplyGamma(float4(left.r, right.g, right.b, max(left.a, right.a)));
}

float4 CheckerboardPS(QuadOut i) : SV_Target
{
    int2 p = int2(i.position.xy);
    float2 uv = ((p.x + p.y) & 1) != 0 ? i.offsetUv : i.baseUv;
    return ApplyGamma(InputTarget.SampleLevel(LinearClampSampler, uv, 0));
}

float4 CopyDepthPS(QuadOut i, out float depth : SV_Depth) : SV_Target
{
    depth = InputDepthTarget.SampleLevel(PointClampSampler, i.offsetUv, 0).r;
    return ApplyGamma(InputTarget.SampleLevel(LinearClampSampler, i.offsetUv, 0));
}

#define STEREO_PASS(ps) \
    pass p0 \
    { \
        SetVertexShader(CompileShader(vs_5_0, QuadVS())); \
        SetGeometryShader(NULL); \
        SetPixelShader(CompileShader(ps_5_0, ps())); \
        SetBlendState(NoBlend, float4(0, 0, 0, 0), 0xFFFFFFFF); \
        SetDepthStencilState(NoDepthState, 0); \
        SetRasterizerState(DefaultRasterState); \
    }

technique11 OutputAnaglyphStereo { STEREO_PASS(AnaglyphPS) }
technique11 OutputCheckerboard { STEREO_PASS(CheckerboardPS) }
technique11 CopyTarget { STEREO_PASS(CopyTargetPS) }
technique11 CopyDepthTarget { STEREO_PASS(CopyDepthPS) }
