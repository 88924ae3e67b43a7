// Tone mapping: the layer's luminance is measured into a mip chain, reduced
// to one value, adapted over time into a 16 x 16 target, and every sample
// of the layer is mapped by one of eight operators. All but the first two
// operators end in gamma 2.2.
//
// Layers come single-sampled or multisampled: the single-sampled ones are
// read through "INPUTBUFFER", the multisampled ones through "INPUTBUFFERMS"
// by the passes of their own ("...Multisampled"), so no pass branches on
// the sample count.

float2 InvViewportSize : INVVIEWPORTSIZE;
int ViewportWidth : VIEWPORTWIDTH;
float AdaptionRate : ADAPTIONRATE;
float ExposureScale : EXPOSURESCALE;
float ScaleFactor : SCALEFACTOR;
float ToneMapGamma : TONEMAPGAMMA;
float IsoSensitivity : ISOSENSITIVITY;
int LinearSpaceLighting : LINEARSPACELIGHTING;

Texture2DMS<float4> InputBufferMS : INPUTBUFFERMS;
Texture2D<float4> InputBuffer : INPUTBUFFER;
Texture2D<float4> DownsampleLuminanceTexture : DOWNSAMPLELUMINANCETEXTURE;
Texture2D<float4> AverageLuminanceBuffer : AVERAGELUMINANCEBUFFER;

SamplerState ToneMapLinearClamp
{
    Filter = MIN_MAG_LINEAR_MIP_POINT;
    AddressU = CLAMP;
    AddressV = CLAMP;
};

BlendState ToneMapNoBlend { BlendEnable[0] = FALSE; };
DepthStencilState ToneMapNoDepth { DepthEnable = FALSE; DepthWriteMask = ZERO; StencilEnable = FALSE; };
RasterizerState ToneMapNoCull { FillMode = SOLID; CullMode = NONE; };

struct ToneMapVertexIn
{
    float3 position : POSITION;
};

struct ToneMapVertexOut
{
    float4 position : SV_Position;
    float2 uv : TEXCOORD0;
};

ToneMapVertexOut ToneMapVS(ToneMapVertexIn i)
{
    ToneMapVertexOut o;
    o.position = float4(i.position.xy, 0.0, 1.0);
    o.uv = float2(0.5 * i.position.x + 0.5, 0.5 - 0.5 * i.position.y);
    return o;
}

// Every power as exp2(e * log2 x).
float3 ToneMapPower(float3 x, float e)
{
    return exp2(e * log2(x));
}

float ToneMapPowerScalar(float x, float e)
{
    return exp2(e * log2(x));
}

float3 ToGamma(float3 x)
{
    return ToneMapPower(x, 1.0 / 2.2);
}

// The sample as linear light: as it is when the scene is lit in linear
// space, else raised to 2.2.
float3 Linearise(float3 c)
{
    return LinearSpaceLighting != 0 ? c : ToneMapPower(c, 2.2);
}

// The adapted average luminance of the layer.
float AverageLuminance()
{
    return AverageLuminanceBuffer.SampleLevel(ToneMapLinearClamp, float2(0.5, 0.5), 0).r;
}

static const int TONEMAP_DIRECT = 0;
static const int TONEMAP_LINEAR_TO_GAMMA = 1;
static const int TONEMAP_REINHARD = 2;
static const int TONEMAP_FILMIC = 3;
static const int TONEMAP_MAX_WHITE = 4;
static const int TONEMAP_LINEAR_CAMERA = 5;
static const int TONEMAP_AUTO_LINEAR_CAMERA = 6;
static const int TONEMAP_PRESERVE_CONTRAST = 7;

// One operator on one sample; the operator is a constant of each pass.
float4 ToneMapSample(float4 sample, int op)
{
    float4 c = max(sample, 0.0);
    float3 rgb;
    if (op == TONEMAP_DIRECT)
    {
        rgb = Linearise(c.rgb);
    }
    else if (op == TONEMAP_LINEAR_TO_GAMMA)
    {
        rgb = LinearSpaceLighting != 0 ? ToGamma(c.rgb) : c.rgb;
    }
    else if (op == TONEMAP_REINHARD)
    {
        float3 x = Linearise(c.rgb) / (AverageLuminance() * ExposureScale);
        rgb = ToGamma(x / (x + 1.0));
    }
    else if (op == TONEMAP_FILMIC)
    {
        // The shoulder-and-toe curve with the input doubled, scaled so that
        // 11.2 maps to white.
        float3 x = Linearise(c.rgb) / (AverageLuminance() * ExposureScale);
        float3 f = (x * (0.6 * x + 0.1) + 0.004) / (x * (0.6 * x + 1.0) + 0.06) - 0.0666667;
        rgb = ToGamma(max(1.3790642 * f, 0.0));
    }
    else if (op == TONEMAP_MAX_WHITE)
    {
        rgb = ToGamma(Linearise(c.rgb) / (AverageLuminance() + 0.0001));
    }
    else if (op == TONEMAP_LINEAR_CAMERA)
    {
        rgb = ToGamma(Linearise(c.rgb) * ScaleFactor);
    }
    else if (op == TONEMAP_AUTO_LINEAR_CAMERA)
    {
        // 2^(-1.11171043 g) is 0.4627451^g: mid grey at the gamma.
        float k = (1.25 / AverageLuminance()) * exp2(-1.11171043 * ToneMapGamma);
        rgb = ToGamma(Linearise(c.rgb) * k);
    }
    else
    {
        float k = ToneMapPowerScalar(1.74016106 / (ToneMapPowerScalar(AverageLuminance(), 0.4) + 1.219), 2.5);
        rgb = ToGamma(Linearise(c.rgb) * k);
    }
    return float4(rgb, c.a);
}

#define TONEMAP_OPERATOR_PS(name, op) \
    float4 name##PS(ToneMapVertexOut i) : SV_Target \
    { \
        return ToneMapSample(InputBuffer.Load(int3(int2(i.position.xy), 0)), op); \
    } \
    float4 name##MultisampledPS(ToneMapVertexOut i, uint s : SV_SampleIndex) : SV_Target \
    { \
        return ToneMapSample(InputBufferMS.Load(int2(i.position.xy), s), op); \
    }

TONEMAP_OPERATOR_PS(ToneMapDirect, TONEMAP_DIRECT)
TONEMAP_OPERATOR_PS(ToneMapLinearToGamma, TONEMAP_LINEAR_TO_GAMMA)
TONEMAP_OPERATOR_PS(ToneMapReinhard, TONEMAP_REINHARD)
TONEMAP_OPERATOR_PS(ToneMapFilmic, TONEMAP_FILMIC)
TONEMAP_OPERATOR_PS(ToneMapMaxWhite, TONEMAP_MAX_WHITE)
TONEMAP_OPERATOR_PS(ToneMapLinearCamera, TONEMAP_LINEAR_CAMERA)
TONEMAP_OPERATOR_PS(ToneMapAutoLinearCamera, TONEMAP_AUTO_LINEAR_CAMERA)
TONEMAP_OPERATOR_PS(ToneMapPreserveContrast, TONEMAP_PRESERVE_CONTRAST)

// The luminance of the pixel, never below 0.1, so a black layer still has
// an exposure.
float4 LuminanceOf(float4 c)
{
    return max(dot(c.rgb, float3(0.3333, 0.3333, 0.3333)), 0.1).xxxx;
}

float4 GenerateLuminancePS(ToneMapVertexOut i) : SV_Target
{
    return LuminanceOf(InputBuffer.Load(int3(int2(i.position.xy), 0)));
}

float4 GenerateLuminanceMultisampledPS(ToneMapVertexOut i) : SV_Target
{
    return LuminanceOf(InputBufferMS.Load(int2(i.position.xy), 0));
}

// The 2 x 2 block of the level above under the pixel, read exactly.
float4 LuminanceBlock(float4 position)
{
    int2 p = int2(position.xy) * 2;
    return float4(InputBuffer.Load(int3(p, 0)).r, InputBuffer.Load(int3(p + int2(1, 0), 0)).r,
                  InputBuffer.Load(int3(p + int2(0, 1), 0)).r, InputBuffer.Load(int3(p + int2(1, 1), 0)).r);
}

float4 DownsampleAverageLuminancePS(ToneMapVertexOut i) : SV_Target
{
    return dot(LuminanceBlock(i.position), float4(0.25, 0.25, 0.25, 0.25)).xxxx;
}

float4 DownsampleMaxLuminancePS(ToneMapVertexOut i) : SV_Target
{
    float4 b = LuminanceBlock(i.position);
    return max(max(b.x, b.y), max(b.z, b.w)).xxxx;
}

// The stored luminance moves the adaption rate's part of the way towards
// the one measured in the chain's last level.
float4 AdaptAverageLuminancePS(ToneMapVertexOut i) : SV_Target
{
    uint width, height, levels;
    DownsampleLuminanceTexture.GetDimensions(0, width, height, levels);
    float current = DownsampleLuminanceTexture.SampleLevel(ToneMapLinearClamp, float2(0.5, 0.5), float(levels - 1)).r;
    float previous = AverageLuminanceBuffer.SampleLevel(ToneMapLinearClamp, float2(0.5, 0.5), 0).r;
    return (previous + AdaptionRate * (current - previous)).xxxx;
}

#define TONEMAP_PASS(ps) \
    pass p0 \
    { \
        SetVertexShader(CompileShader(vs_5_0, ToneMapVS())); \
        SetPixelShader(CompileShader(ps_5_0, ps())); \
        SetBlendState(ToneMapNoBlend, float4(0, 0, 0, 0), 0xFFFFFFFF); \
        SetDepthStencilState(ToneMapNoDepth, 0); \
        SetRasterizerState(ToneMapNoCull); \
    }

technique11 ToneMapDirect { TONEMAP_PASS(ToneMapDirectPS) }
technique11 ToneMapLinearToGamma { TONEMAP_PASS(ToneMapLinearToGammaPS) }
technique11 ToneMapReinhard { TONEMAP_PASS(ToneMapReinhardPS) }
technique11 ToneMapFilmic { TONEMAP_PASS(ToneMapFilmicPS) }
technique11 ToneMapMaxWhite { TONEMAP_PASS(ToneMapMaxWhitePS) }
technique11 ToneMapLinearCamera { TONEMAP_PASS(ToneMapLinearCameraPS) }
technique11 ToneMapAutoLinearCamera { TONEMAP_PASS(ToneMapAutoLinearCameraPS) }
technique11 ToneMapPreserveContrast { TONEMAP_PASS(ToneMapPreserveContrastPS) }
technique11 ToneMapDirectMultisampled { TONEMAP_PASS(ToneMapDirectMultisampledPS) }
technique11 ToneMapLinearToGammaMultisampled { TONEMAP_PASS(ToneMapLinearToGammaMultisampledPS) }
technique11 ToneMapReinhardMultisampled { TONEMAP_PASS(ToneMapReinhardMultisampledPS) }
technique11 ToneMapFilmicMultisampled { TONEMAP_PASS(ToneMapFilmicMultisampledPS) }
technique11 ToneMapMaxWhiteMultisampled { TONEMAP_PASS(ToneMapMaxWhiteMultisampledPS) }
technique11 ToneMapLinearCameraMultisampled { TONEMAP_PASS(ToneMapLinearCameraMultisampledPS) }
technique11 ToneMapAutoLinearCameraMultisampled { TONEMAP_PASS(ToneMapAutoLinearCameraMultisampledPS) }
technique11 ToneMapPreserveContrastMultisampled { TONEMAP_PASS(ToneMapPreserveContrastMultisampledPS) }
technique11 GenerateLuminance { TONEMAP_PASS(GenerateLuminancePS) }
technique11 GenerateLuminanceMultisampled { TONEMAP_PASS(GenerateLuminanceMultisampledPS) }
technique11 DownsampleAverageLuminance { TONEMAP_PASS(DownsampleAverageLuminancePS) }
technique11 DownsampleContrastedAverageLuminance { TONEMAP_PASS(DownsampleAverageLuminancePS) }
technique11 DownsampleMaxLuminance { TONEMAP_PASS(DownsampleMaxLuminancePS) }
technique11 AdaptAverageLuminance { TONEMAP_PASS(AdaptAverageLuminancePS) }
