#include "D3D11/EmbeddedShaderSource.h"

namespace Halvenmark::D3D11 {

// One full-target triangle per destination level and slice; each pixel is
// the bilinear blend of the four source texels around its centre, with the
// source's edge texels repeated. The source is read with Load, so texels of
// every kind (float, unsigned and signed integer) are blended the same way,
// in float; the target's format does the conversion on writing (clamping,
// sRGB encoding). Where a pixel centre falls exactly on a source texel the
// texel is taken as it is, so copies between formats of one size are exact
// even for integers too large for a float.
const char kTextureResampleShaderSource[] = R"EFFECT(
Texture2DArray<float4> SourceFloat : RESAMPLESOURCEFLOAT;
Texture2DArray<uint4> SourceUint : RESAMPLESOURCEUINT;
Texture2DArray<int4> SourceSint : RESAMPLESOURCESINT;
uint2 SourceSize : RESAMPLESOURCESIZE;
uint2 DestSize : RESAMPLEDESTSIZE;
// Bits of each channel of an integer destination (its range), and 1 when
// the destination is alpha-only (the alpha goes to every channel, so the
// one stored is the alpha whichever the target keeps).
float4 DestBits : RESAMPLEDESTBITS = float4(32, 32, 32, 32);
float AlphaOnly : RESAMPLEALPHAONLY = 0;

BlendState NoBlend { BlendEnable[0] = FALSE; };
DepthStencilState NoDepth { DepthEnable = FALSE; DepthWriteMask = ZERO; StencilEnable = FALSE; };
RasterizerState NoCull { CullMode = NONE; FillMode = SOLID; ScissorEnable = FALSE; };

float4 FullTargetVS(uint id : SV_VertexID) : SV_Position
{
    // (-1, 1), (3, 1), (-1, -3): one triangle over the whole target.
    float2 corner = float2((id == 1) ? 3.0 : -1.0, (id == 2) ? -3.0 : 1.0);
    return float4(corner, 0, 1);
}

// The source texels around a destination pixel and the blend weights, in
// whole numbers: the centre of destination pixel x lies at source position
// ((2x + 1) * sourceSize - destSize) / (2 * destSize).
struct Footprint
{
    int2 p0;
    int2 p1;
    float2 t;
    bool exact;
};

int FootprintAxis(uint x, uint sourceSize, uint destSize, out int p1, out float t)
{
    int numerator = int((2 * x + 1) * sourceSize) - int(destSize);
    uint denominator = 2 * destSize;
    int p0 = 0;
    uint remainder = 0;
    if (numerator > 0)
    {
        p0 = int(uint(numerator) / denominator);
        remainder = uint(numerator) % denominator;
    }
    if (p0 >= int(sourceSize) - 1)
    {
        p0 = int(sourceSize) - 1;
        remainder = 0;
    }
    p1 = min(p0 + 1, int(sourceSize) - 1);
    t = float(remainder) / float(denominator);
    return p0;
}

Footprint FootprintAt(float4 position)
{
    uint2 pixel = uint2(position.xy);
    Footprint f;
    int p1x, p1y;
    float tx, ty;
    f.p0.x = FootprintAxis(pixel.x, SourceSize.x, DestSize.x, p1x, tx);
    f.p0.y = FootprintAxis(pixel.y, SourceSize.y, DestSize.y, p1y, ty);
    f.p1 = int2(p1x, p1y);
    f.t = float2(tx, ty);
    f.exact = tx == 0 && ty == 0;
    return f;
}

// A weight of 0 takes the first texel as it is: lerp would turn an infinite
// neighbour into NaN.
float4 Mix(float4 a, float4 b, float t)
{
    return t == 0 ? a : lerp(a, b, t);
}

float4 Blend(float4 a, float4 b, float4 c, float4 d, float2 t)
{
    return Mix(Mix(a, b, t.x), Mix(c, d, t.x), t.y);
}

float4 LoadFloat(int2 p) { return SourceFloat.Load(int4(p, 0, 0)); }
float4 LoadUintAsFloat(int2 p) { return float4(SourceUint.Load(int4(p, 0, 0))); }
float4 LoadSintAsFloat(int2 p) { return float4(SourceSint.Load(int4(p, 0, 0))); }

float4 ResampleFloat(Footprint f)
{
    return Blend(LoadFloat(f.p0), LoadFloat(int2(f.p1.x, f.p0.y)), LoadFloat(int2(f.p0.x, f.p1.y)),
                 LoadFloat(f.p1), f.t);
}

float4 ResampleUint(Footprint f)
{
    return Blend(LoadUintAsFloat(f.p0), LoadUintAsFloat(int2(f.p1.x, f.p0.y)),
                 LoadUintAsFloat(int2(f.p0.x, f.p1.y)), LoadUintAsFloat(f.p1), f.t);
}

float4 ResampleSint(Footprint f)
{
    return Blend(LoadSintAsFloat(f.p0), LoadSintAsFloat(int2(f.p1.x, f.p0.y)),
                 LoadSintAsFloat(int2(f.p0.x, f.p1.y)), LoadSintAsFloat(f.p1), f.t);
}

float4 FinishFloat(float4 value)
{
    return AlphaOnly != 0 ? value.aaaa : value;
}

// Ranges of the integer destination's channels.
uint4 UintMax()
{
    uint4 bits = uint4(DestBits);
    return uint4(bits.x >= 32 ? 0xFFFFFFFFu : (1u << bits.x) - 1u, bits.y >= 32 ? 0xFFFFFFFFu : (1u << bits.y) - 1u,
                 bits.z >= 32 ? 0xFFFFFFFFu : (1u << bits.z) - 1u, bits.w >= 32 ? 0xFFFFFFFFu : (1u << bits.w) - 1u);
}

int4 SintMax()
{
    return int4(UintMax() >> 1);
}

uint4 UintFromFloat(float4 value)
{
    // The largest float below 2^32: converting 2^32 itself is undefined.
    float4 top = min(float4(UintMax()), 4294967040.0);
    return uint4(clamp(round(value), 0.0, top));
}

int4 SintFromFloat(float4 value)
{
    float4 top = min(float4(SintMax()), 2147483520.0);
    return int4(clamp(round(value), -top - 1.0, top));
}

float4 FloatFromFloatPS(float4 position : SV_Position) : SV_Target
{
    return FinishFloat(ResampleFloat(FootprintAt(position)));
}

float4 FloatFromUintPS(float4 position : SV_Position) : SV_Target
{
    return FinishFloat(ResampleUint(FootprintAt(position)));
}

float4 FloatFromSintPS(float4 position : SV_Position) : SV_Target
{
    return FinishFloat(ResampleSint(FootprintAt(position)));
}

uint4 UintFromFloatPS(float4 position : SV_Position) : SV_Target
{
    return UintFromFloat(ResampleFloat(FootprintAt(position)));
}

uint4 UintFromUintPS(float4 position : SV_Position) : SV_Target
{
    Footprint f = FootprintAt(position);
    if (f.exact)
        return min(SourceUint.Load(int4(f.p0, 0, 0)), UintMax());
    return UintFromFloat(ResampleUint(f));
}

uint4 UintFromSintPS(float4 position : SV_Position) : SV_Target
{
    Footprint f = FootprintAt(position);
    if (f.exact)
        return min(uint4(max(SourceSint.Load(int4(f.p0, 0, 0)), int4(0, 0, 0, 0))), UintMax());
    return UintFromFloat(ResampleSint(f));
}

int4 SintFromFloatPS(float4 position : SV_Position) : SV_Target
{
    return SintFromFloat(ResampleFloat(FootprintAt(position)));
}

int4 SintFromUintPS(float4 position : SV_Position) : SV_Target
{
    Footprint f = FootprintAt(position);
    if (f.exact)
        return int4(min(SourceUint.Load(int4(f.p0, 0, 0)), uint4(SintMax())));
    return SintFromFloat(ResampleUint(f));
}

int4 SintFromSintPS(float4 position : SV_Position) : SV_Target
{
    Footprint f = FootprintAt(position);
    if (f.exact)
    {
        int4 top = SintMax();
        return clamp(SourceSint.Load(int4(f.p0, 0, 0)), -top - 1, top);
    }
    return SintFromFloat(ResampleSint(f));
}

#define RESAMPLE_PASS(ps) \
    pass P0 \
    { \
        SetVertexShader(CompileShader(vs_5_0, FullTargetVS())); \
        SetGeometryShader(NULL); \
        SetPixelShader(CompileShader(ps_5_0, ps())); \
        SetBlendState(NoBlend, float4(0, 0, 0, 0), 0xFFFFFFFF); \
        SetDepthStencilState(NoDepth, 0); \
        SetRasterizerState(NoCull); \
    }

technique11 ResampleFloatFromFloat { RESAMPLE_PASS(FloatFromFloatPS) }
technique11 ResampleFloatFromUint { RESAMPLE_PASS(FloatFromUintPS) }
technique11 ResampleFloatFromSint { RESAMPLE_PASS(FloatFromSintPS) }
technique11 ResampleUintFromFloat { RESAMPLE_PASS(UintFromFloatPS) }
technique11 ResampleUintFromUint { RESAMPLE_PASS(UintFromUintPS) }
technique11 ResampleUintFromSint { RESAMPLE_PASS(UintFromSintPS) }
technique11 ResampleSintFromFloat { RESAMPLE_PASS(SintFromFloatPS) }
technique11 ResampleSintFromUint { RESAMPLE_PASS(SintFromUintPS) }
technique11 ResampleSintFromSint { RESAMPLE_PASS(SintFromSintPS) }
)EFFECT";

} // namespace Halvenmark::D3D11
