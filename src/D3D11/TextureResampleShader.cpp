#include "D3D11/EmbeddedShaderSource.h"

namespace Halvenmark::D3D11 {

// What both resampling effects begin with (each is this text followed by
// its own): the source texels, the destination's size and
// the bilinear footprint of a destination pixel. One full-target triangle
// is drawn per destination level and slice; each pixel is the blend of the
// four source texels around its centre, with the source's edge texels
// repeated. The source is read with Load, so texels of every kind (float,
// unsigned and signed integer) are blended the same way, in float. Where a
// pixel centre falls exactly on a source texel the texel is taken as it is,
// so copies between formats of one size are exact even for integers too
// large for a float.
const char kTextureResampleCommonSource[] = R"EFFECT(
Texture2DArray<float4> SourceFloat : RESAMPLESOURCEFLOAT;
Texture2DArray<uint4> SourceUint : RESAMPLESOURCEUINT;
Texture2DArray<int4> SourceSint : RESAMPLESOURCESINT;
uint2 SourceSize : RESAMPLESOURCESIZE;
uint2 DestSize : RESAMPLEDESTSIZE;
// 0 float, 1 unsigned, 2 signed source texels.
uint SourceKind : RESAMPLESOURCEKIND = 0;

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

Footprint FootprintOf(uint2 pixel)
{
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

Footprint FootprintAt(float4 position)
{
    return FootprintOf(uint2(position.xy));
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

float4 ResampleAny(uint2 pixel)
{
    Footprint f = FootprintOf(min(pixel, DestSize - 1));
    if (SourceKind == 1)
        return ResampleUint(f);
    if (SourceKind == 2)
        return ResampleSint(f);
    return ResampleFloat(f);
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

)EFFECT";

// Targets of drawable formats: the target's format does the conversion on
// writing (clamping, sRGB encoding).
const char kTextureResampleShaderSource[] = R"EFFECT(
// Bits of each channel of an integer destination (its range), and 1 when
// the destination is alpha-only (the alpha goes to every channel, so the
// one stored is the alpha whichever the target keeps).
float4 DestBits : RESAMPLEDESTBITS = float4(32, 32, 32, 32);
float AlphaOnly : RESAMPLEALPHAONLY = 0;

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

float4 ToFloatPS(float4 position : SV_Position) : SV_Target
{
    return FinishFloat(ResampleAny(uint2(position.xy)));
}

// Integer texels on integer targets: exact where the pixel sits on a texel.
uint4 ToUintPS(float4 position : SV_Position) : SV_Target
{
    Footprint f = FootprintAt(position);
    if (f.exact && SourceKind == 1)
        return min(SourceUint.Load(int4(f.p0, 0, 0)), UintMax());
    if (f.exact && SourceKind == 2)
        return min(uint4(max(SourceSint.Load(int4(f.p0, 0, 0)), int4(0, 0, 0, 0))), UintMax());
    return UintFromFloat(ResampleAny(uint2(position.xy)));
}

int4 ToSintPS(float4 position : SV_Position) : SV_Target
{
    Footprint f = FootprintAt(position);
    int4 top = SintMax();
    if (f.exact && SourceKind == 1)
        return int4(min(SourceUint.Load(int4(f.p0, 0, 0)), uint4(top)));
    if (f.exact && SourceKind == 2)
        return clamp(SourceSint.Load(int4(f.p0, 0, 0)), -top - 1, top);
    return SintFromFloat(ResampleAny(uint2(position.xy)));
}

technique11 ResampleToFloat { RESAMPLE_PASS(ToFloatPS) }
technique11 ResampleToUint { RESAMPLE_PASS(ToUintPS) }
technique11 ResampleToSint { RESAMPLE_PASS(ToSintPS) }
)EFFECT";

// Formats no target can be made in, written as integers of their size and
// copied in: block-compressed destinations one pixel per 4 x 4 block (the
// block's bits), the shared-exponent format one packed word per texel.
const char kTextureEncodeShaderSource[] = R"EFFECT(
// 1 when the block colours are stored sRGB-encoded.
float EncodeSrgb : RESAMPLEENCODESRGB = 0;

float3 LinearToSrgb(float3 c)
{
    c = saturate(c);
    return c <= 0.0031308 ? c * 12.92 : 1.055 * pow(c, 1.0 / 2.4) - 0.055;
}

// The 16 texels of the block at a pixel of the block target; texels past the
// level's edge repeat its last row and column, so they pull no end point.
void BlockTexels(float4 position, out float4 texels[16])
{
    uint2 origin = uint2(position.xy) * 4;
    for (uint i = 0; i < 16; ++i)
    {
        float4 t = ResampleAny(origin + uint2(i % 4, i / 4));
        if (EncodeSrgb != 0)
            t.rgb = LinearToSrgb(t.rgb);
        texels[i] = saturate(t);
    }
}

// Sets the bits of `value` in a 64-bit block held as two words, from bit
// `at` on; a value may straddle the two words.
uint2 PutBits(uint2 block, uint value, uint at)
{
    if (at >= 32)
        return uint2(block.x, block.y | (value << (at - 32)));
    block.x |= value << at;
    if (at > 29)
        block.y |= value >> (32 - at);
    return block;
}

// One channel in 8 steps between two 8-bit end points (the alpha block of
// BC3, and BC4 and BC5). The first end point is the larger, which selects
// the eight-value palette: end points at indices 0 and 1, the six blends
// between them at 2 to 7.
uint2 EncodeChannelBlock(float values[16])
{
    float lo = 1.0;
    float hi = 0.0;
    for (uint i = 0; i < 16; ++i)
    {
        lo = min(lo, values[i]);
        hi = max(hi, values[i]);
    }
    uint e0 = uint(round(hi * 255.0));
    uint e1 = uint(round(lo * 255.0));
    uint2 block = uint2(e0 | (e1 << 8), 0);
    if (e0 == e1)
        return block;
    float range = float(e0) - float(e1);
    for (uint j = 0; j < 16; ++j)
    {
        uint step = uint(clamp(round((float(e0) - values[j] * 255.0) / range * 7.0), 0.0, 7.0));
        uint index = step == 0 ? 0 : (step == 7 ? 1 : step + 1);
        block = PutBits(block, index, 16 + 3 * j);
    }
    return block;
}

uint Pack565(float3 c)
{
    uint3 q = uint3(round(saturate(c) * float3(31, 63, 31)));
    return (q.r << 11) | (q.g << 5) | q.b;
}

float3 Unpack565(uint p)
{
    return float3((p >> 11) & 31, (p >> 5) & 63, p & 31) / float3(31, 63, 31);
}

// Colours on the line through the block's mean along its main axis (found
// by power iteration on the colours' covariance), end points at the
// extremes, four-colour palette; each texel takes the nearest entry.
uint2 EncodeColourBlock(float4 texels[16])
{
    float3 mean = float3(0, 0, 0);
    float3 lo = float3(1, 1, 1);
    float3 hi = float3(0, 0, 0);
    for (uint i = 0; i < 16; ++i)
    {
        mean += texels[i].rgb;
        lo = min(lo, texels[i].rgb);
        hi = max(hi, texels[i].rgb);
    }
    mean /= 16.0;
    float3 xx = float3(0, 0, 0); // rr, gg, bb
    float3 xy = float3(0, 0, 0); // rg, rb, gb
    for (uint j = 0; j < 16; ++j)
    {
        float3 d = texels[j].rgb - mean;
        xx += d * d;
        xy += float3(d.r * d.g, d.r * d.b, d.g * d.b);
    }
    float3 axis = hi - lo;
    for (uint k = 0; k < 8; ++k)
    {
        float3 next = float3(xx.x * axis.x + xy.x * axis.y + xy.y * axis.z,
                             xy.x * axis.x + xx.y * axis.y + xy.z * axis.z,
                             xy.y * axis.x + xy.z * axis.y + xx.z * axis.z);
        float size = max(abs(next.x), max(abs(next.y), abs(next.z)));
        if (size < 1e-12)
            break;
        axis = next / size;
    }
    float tmin = 0;
    float tmax = 0;
    float axisLength = dot(axis, axis);
    if (axisLength > 0)
    {
        tmin = 1e30;
        tmax = -1e30;
        for (uint m = 0; m < 16; ++m)
        {
            float t = dot(texels[m].rgb - mean, axis) / axisLength;
            tmin = min(tmin, t);
            tmax = max(tmax, t);
        }
    }
    uint p0 = Pack565(mean + axis * tmax);
    uint p1 = Pack565(mean + axis * tmin);
    if (p0 < p1)
    {
        uint swapped = p0;
        p0 = p1;
        p1 = swapped;
    }
    uint2 block = uint2(p0 | (p1 << 16), 0);
    if (p0 == p1)
        return block;
    float3 c0 = Unpack565(p0);
    float3 c1 = Unpack565(p1);
    float3 palette[4] = {c0, c1, (2.0 * c0 + c1) / 3.0, (c0 + 2.0 * c1) / 3.0};
    for (uint n = 0; n < 16; ++n)
    {
        uint best = 0;
        float bestDistance = 1e30;
        for (uint e = 0; e < 4; ++e)
        {
            float3 d = texels[n].rgb - palette[e];
            float distance = dot(d, d);
            if (distance < bestDistance)
            {
                bestDistance = distance;
                best = e;
            }
        }
        block.y |= best << (2 * n);
    }
    return block;
}

uint2 EncodeChannel(float4 texels[16], uint channel)
{
    float values[16];
    for (uint i = 0; i < 16; ++i)
        values[i] = texels[i][channel];
    return EncodeChannelBlock(values);
}

// Four bits of alpha per texel, as BC2 stores it.
uint2 EncodeExplicitAlpha(float4 texels[16])
{
    uint2 block = uint2(0, 0);
    for (uint i = 0; i < 16; ++i)
        block = PutBits(block, uint(round(texels[i].a * 15.0)), 4 * i);
    return block;
}

// Nine bits of mantissa per channel under one five-bit exponent, rounded
// to nearest, the largest channel deciding the exponent.
uint PackRgb9e5(float4 position)
{
    float3 c = clamp(ResampleAny(uint2(position.xy)).rgb, 0.0, 65408.0);
    float largest = max(c.r, max(c.g, c.b));
    int exponent = max(-16, int(floor(log2(max(largest, 1e-30))))) + 16;
    float unit = exp2(float(exponent - 24));
    if (floor(largest / unit + 0.5) >= 512.0)
    {
        unit *= 2.0;
        exponent += 1;
    }
    uint3 m = uint3(floor(c / unit + 0.5));
    return m.r | (m.g << 9) | (m.b << 18) | (uint(exponent) << 27);
}

uint2 EncodeBc1PS(float4 position : SV_Position) : SV_Target
{
    float4 texels[16];
    BlockTexels(position, texels);
    return EncodeColourBlock(texels);
}

uint4 EncodeBc2PS(float4 position : SV_Position) : SV_Target
{
    float4 texels[16];
    BlockTexels(position, texels);
    return uint4(EncodeExplicitAlpha(texels), EncodeColourBlock(texels));
}

uint4 EncodeBc3PS(float4 position : SV_Position) : SV_Target
{
    float4 texels[16];
    BlockTexels(position, texels);
    return uint4(EncodeChannel(texels, 3), EncodeColourBlock(texels));
}

uint2 EncodeBc4PS(float4 position : SV_Position) : SV_Target
{
    float4 texels[16];
    BlockTexels(position, texels);
    return EncodeChannel(texels, 0);
}

uint4 EncodeBc5PS(float4 position : SV_Position) : SV_Target
{
    float4 texels[16];
    BlockTexels(position, texels);
    return uint4(EncodeChannel(texels, 0), EncodeChannel(texels, 1));
}

uint PackRgb9e5PS(float4 position : SV_Position) : SV_Target
{
    return PackRgb9e5(position);
}

// One technique per kind of integer texel, so that each program holds only
// its own encoder.
technique11 EncodeBc1 { RESAMPLE_PASS(EncodeBc1PS) }
technique11 EncodeBc2 { RESAMPLE_PASS(EncodeBc2PS) }
technique11 EncodeBc3 { RESAMPLE_PASS(EncodeBc3PS) }
technique11 EncodeBc4 { RESAMPLE_PASS(EncodeBc4PS) }
technique11 EncodeBc5 { RESAMPLE_PASS(EncodeBc5PS) }
technique11 PackRgb9e5 { RESAMPLE_PASS(PackRgb9e5PS) }
)EFFECT";

} // namespace Halvenmark::D3D11
