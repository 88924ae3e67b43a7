// Image operations of video-processing nodes, render layers and the other
// users of the vision utilities. Every pixel pass draws one triangle that
// covers the viewport; its vertices come from the vertex index, so no
// geometry stream is bound. Passes compiled per case (flips, blend formulas,
// pyramid filters) keep branches out of the hot shaders.
//
// Per-pixel rules the operations leave to this file:
// - Copies sample the input over the whole target (linear, clamped); with a
//   flip an axis reads from its far side: source pixel s' = size - s, where
//   size is KERNELWIDTHX + 1 across and KERNELWIDTH + 1 down.
// - "CopyToScreen" stretches the input over the viewport it is given;
//   anything outside the input (only where the viewport overhangs it) shows
//   the background colour. "CopyAlphaToScreen" shows alpha as opaque grey.
// - Blend formulas take a = input x COLOUR0 and b = the base (EDGETEXTURE):
//   difference |a - b|, exclusion a + b - 2ab, dodge b / (1 - a), burn
//   1 - (1 - b) / a, negate 1 - |1 - a - b|, overlay (b < 0.5 ? 2ab :
//   1 - 2(1 - a)(1 - b)), multiply ab, max, min, screen 1 - (1 - a)(1 - b),
//   light b + 2a - 1; each clamped to 0..1 and mixed over the base by a's
//   alpha when USEALPHACHANNEL is set. The base keeps its alpha.
// - HAP Q frames hold scaled YCoCg with luma in alpha: scale = b * 255 / 8 + 1,
//   Co = (r - 128 / 255) / scale, Cg = (g - 128 / 255) / scale, and
//   rgb = (Y + Co - Cg, Y + Cg, Y - Co - Cg), opaque.
// - A mask's strength is its red channel (times its alpha with
//   USEALPHACHANNEL); the unmasked image is drawn over the processed one
//   with alpha 1 - strength, so a white mask keeps the processing.
// - An alpha image gives alpha = its luminance times its own alpha.

Texture2D InputTexture : INPUTTEXTURE;
Texture2D EdgeTexture : EDGETEXTURE;
float Alpha : ALPHA = 1.0;
int UseAlphaChannel : USEALPHACHANNEL = 0;
uint KernelWidth : KERNELWIDTH = 0;
uint KernelWidthX : KERNELWIDTHX = 0;
uint InputTextureWidth : INPUTTEXTUREWIDTH = 1;
uint InputTextureHeight : INPUTTEXTUREHEIGHT = 1;
float4 Colour0 : COLOUR0 = float4(1, 1, 1, 1);
// One variable for both readers of the semantic (the HSV key tolerances and
// the ray fill's absorption): a second declaration would never be set.
float3 ColourAbsorb : COLOURABSORB = float3(0, 0, 0);
float4 Colour1 : COLOUR1 = float4(1, 1, 1, 1);
float4 CopyToScreenBackgroundColour : COPYTOSCREENBACKGROUNDCOLOUR = float4(0.1254902, 0.1254902, 0.1254902, 1);
float4 ImageCrop : IMAGECROP = float4(0, 1, 0, 1);
float4 SourceRegion : SOURCEREGION = float4(0, 0, 1, 1);
float2 InvViewportSize : INVVIEWPORTSIZE = float2(1, 1);
float2 ViewportSize : VIEWPORTSIZE = float2(1, 1);

SamplerState PointClampSampler { Filter = MIN_MAG_MIP_POINT; AddressU = CLAMP; AddressV = CLAMP; };
SamplerState LinearClampSampler { Filter = MIN_MAG_MIP_LINEAR; AddressU = CLAMP; AddressV = CLAMP; };
SamplerState LinearWrapSampler { Filter = MIN_MAG_MIP_LINEAR; AddressU = WRAP; AddressV = WRAP; };

BlendState NoBlend { BlendEnable[0] = FALSE; };
BlendState AdditiveBlend { BlendEnable[0] = TRUE; SrcBlend = ONE; DestBlend = ONE; BlendOp = ADD; };
BlendState LinearBlend
{
    BlendEnable[0] = TRUE;
    SrcBlend = SRC_ALPHA; DestBlend = INV_SRC_ALPHA; BlendOp = ADD;
    SrcBlendAlpha = ONE; DestBlendAlpha = ZERO; BlendOpAlpha = ADD;
};
// Keeps the colour and turns the target's alpha a into 1 - a: the shader
// writes alpha 1, weighted by one minus the alpha already there.
BlendState InvertAlphaInPlaceBlend
{
    BlendEnable[0] = TRUE;
    SrcBlend = ZERO; DestBlend = ONE; BlendOp = ADD;
    SrcBlendAlpha = INV_DEST_ALPHA; DestBlendAlpha = ZERO; BlendOpAlpha = ADD;
};
// Set by the operations that blend with a node blend mode.
BlendState CurBlendMode;
DepthStencilState NoDepthState { DepthEnable = FALSE; DepthWriteMask = ZERO; };
DepthStencilState DepthState { DepthEnable = TRUE; DepthWriteMask = ALL; DepthFunc = LESS_EQUAL; };
RasterizerState DefaultRasterState { CullMode = NONE; FillMode = SOLID; ScissorEnable = FALSE; };

struct FullScreenOut
{
    float4 position : SV_Position;
    float2 uv : TEXCOORD0;
};

FullScreenOut FullScreenVS(uint id : SV_VertexID)
{
    // Texture coordinates (0, 0), (2, 0), (0, 2): the triangle's corners sit
    // at (-1, 1), (3, 1) and (-1, -3), so the viewport is its inner square.
    float2 uv = float2((id << 1) & 2, id & 2);
    FullScreenOut o;
    o.position = float4(uv.x * 2.0 - 1.0, 1.0 - uv.y * 2.0, 0, 1);
    o.uv = uv;
    return o;
}

int2 InputSize()
{
    uint w, h;
    InputTexture.GetDimensions(w, h);
    return int2(w, h);
}

float4 LoadClamped(int2 p)
{
    return InputTexture.Load(int3(clamp(p, int2(0, 0), InputSize() - 1), 0));
}

// Texels beyond the image read as transparent black (a fetch out of range
// is not defined on every device, so the test is explicit).
float4 LoadOrZero(int2 p)
{
    const int2 size = InputSize();
    if (any(p < int2(0, 0)) || any(p >= size))
        return float4(0, 0, 0, 0);
    return InputTexture.Load(int3(p, 0));
}

// ---- Copies -------------------------------------------------------------------

float2 FlipUV(float2 uv, float2 flip)
{
    const float2 size = float2(KernelWidthX + 1, KernelWidth + 1);
    const float2 p = uv * size;
    return lerp(p, size - p, flip) / size;
}

float4 CopyPS(FullScreenOut i) : SV_Target
{
    return InputTexture.Sample(LinearClampSampler, FlipUV(i.uv, float2(0, 0)));
}
float4 CopyFlippedXPS(FullScreenOut i) : SV_Target
{
    return InputTexture.Sample(LinearClampSampler, FlipUV(i.uv, float2(1, 0)));
}
float4 CopyFlippedYPS(FullScreenOut i) : SV_Target
{
    return InputTexture.Sample(LinearClampSampler, FlipUV(i.uv, float2(0, 1)));
}
float4 CopyFlippedXYPS(FullScreenOut i) : SV_Target
{
    return InputTexture.Sample(LinearClampSampler, FlipUV(i.uv, float2(1, 1)));
}

// IMAGECROP is (left, right, top, bottom) in texture coordinates, v down:
// the texel at the same place inside the rectangle, transparent black
// outside it, so left above right clears everything.
float4 CopyAndCropPS(FullScreenOut i) : SV_Target
{
    if (i.uv.x < ImageCrop.x || i.uv.y < ImageCrop.z || i.uv.x > ImageCrop.y || i.uv.y > ImageCrop.w)
        return float4(0, 0, 0, 0);
    return LoadClamped(int2(i.position.xy));
}

float4 CopyFromR8GreyscalePS(FullScreenOut i) : SV_Target
{
    const float v = InputTexture.Sample(LinearClampSampler, i.uv).r;
    return float4(v, v, v, 1);
}

float4 FromHAPQ(float2 uv)
{
    const float4 c = InputTexture.Sample(LinearClampSampler, uv);
    const float scale = c.b * (255.0 / 8.0) + 1.0;
    const float co = (c.r - 128.0 / 255.0) / scale;
    const float cg = (c.g - 128.0 / 255.0) / scale;
    const float y = c.a;
    return float4(saturate(float3(y + co - cg, y + cg, y - co - cg)), 1);
}
float4 CopyFromHAPQPS(FullScreenOut i) : SV_Target { return FromHAPQ(FlipUV(i.uv, float2(0, 0))); }
float4 CopyFromHAPQFlippedXPS(FullScreenOut i) : SV_Target { return FromHAPQ(FlipUV(i.uv, float2(1, 0))); }
float4 CopyFromHAPQFlippedYPS(FullScreenOut i) : SV_Target { return FromHAPQ(FlipUV(i.uv, float2(0, 1))); }
float4 CopyFromHAPQFlippedXYPS(FullScreenOut i) : SV_Target { return FromHAPQ(FlipUV(i.uv, float2(1, 1))); }

// The viewport is the destination rectangle; its texture coordinate runs
// over the source rectangle (left, top, width, height in input pixels).
float4 CopyRegionPS(FullScreenOut i) : SV_Target
{
    const float2 p = SourceRegion.xy + i.uv * SourceRegion.zw;
    return InputTexture.Sample(LinearClampSampler, p / float2(InputSize()));
}

// ---- Screen copies ------------------------------------------------------------

float4 ScreenSample(FullScreenOut i, out bool inside)
{
    // Pixel centre in the viewport's own pixels, as a fraction of its size.
    const float2 uv = i.uv * ViewportSize * InvViewportSize;
    inside = all(uv >= 0.0) && all(uv <= 1.0) && InputTextureWidth > 0 && InputTextureHeight > 0;
    return InputTexture.Sample(LinearClampSampler, uv);
}

float4 CopyToScreenPS(FullScreenOut i) : SV_Target
{
    bool inside;
    const float4 c = ScreenSample(i, inside);
    return inside ? c : CopyToScreenBackgroundColour;
}

float4 CopyAlphaToScreenPS(FullScreenOut i) : SV_Target
{
    bool inside;
    const float alpha = ScreenSample(i, inside).a;
    return inside ? float4(alpha, alpha, alpha, 1) : CopyToScreenBackgroundColour;
}

// ---- Pyramids and smoothing ------------------------------------------------------

float4 PyrDownsamplePS(FullScreenOut i) : SV_Target
{
    // 3 x 3 binomial (1 2 1) centred on source texel (2x, 2y).
    const int2 c = int2(i.position.xy) * 2;
    float4 sum = 0;
    for (int dy = -1; dy <= 1; ++dy)
        for (int dx = -1; dx <= 1; ++dx)
            sum += LoadClamped(c + int2(dx, dy)) * ((2 - abs(dx)) * (2 - abs(dy)));
    return sum / 16.0;
}
float4 PyrDownsamplePointPS(FullScreenOut i) : SV_Target
{
    return LoadClamped(int2(i.position.xy) * 2);
}
float4 PyrDownsampleMinPS(FullScreenOut i) : SV_Target
{
    const int2 c = int2(i.position.xy) * 2;
    return min(min(LoadClamped(c), LoadClamped(c + int2(1, 0))),
               min(LoadClamped(c + int2(0, 1)), LoadClamped(c + int2(1, 1))));
}
float4 PyrDownsampleMaxPS(FullScreenOut i) : SV_Target
{
    const int2 c = int2(i.position.xy) * 2;
    return max(max(LoadClamped(c), LoadClamped(c + int2(1, 0))),
               max(LoadClamped(c + int2(0, 1)), LoadClamped(c + int2(1, 1))));
}
float4 PyrDownsampleBilinearPS(FullScreenOut i) : SV_Target
{
    const int2 c = int2(i.position.xy) * 2;
    return 0.25 * (LoadClamped(c) + LoadClamped(c + int2(1, 0)) + LoadClamped(c + int2(0, 1)) +
                   LoadClamped(c + int2(1, 1)));
}
float4 PyrUpsamplePS(FullScreenOut i) : SV_Target
{
    return InputTexture.Sample(LinearClampSampler, i.uv);
}

// Separable 5-tap binomial: 1 4 6 4 1 over 16.
float4 Smooth5(int2 p, int2 axis)
{
    return (LoadClamped(p - 2 * axis) + 4.0 * LoadClamped(p - axis) + 6.0 * LoadClamped(p) +
            4.0 * LoadClamped(p + axis) + LoadClamped(p + 2 * axis)) / 16.0;
}
float4 SmoothXPS(FullScreenOut i) : SV_Target { return Smooth5(int2(i.position.xy), int2(1, 0)); }
float4 SmoothYPS(FullScreenOut i) : SV_Target { return Smooth5(int2(i.position.xy), int2(0, 1)); }

// ---- Blends and composites -----------------------------------------------------------

float4 BlendTargetPS(FullScreenOut i) : SV_Target
{
    const float4 c = InputTexture.Sample(LinearClampSampler, i.uv) * Colour0;
    return float4(c.rgb, UseAlphaChannel != 0 ? c.a : Colour0.a);
}

float3 BlendDifference(float3 a, float3 b) { return abs(a - b); }
float3 BlendExclusion(float3 a, float3 b) { return a + b - 2.0 * a * b; }
float3 BlendDodge(float3 a, float3 b) { return b / max(1.0 - a, 1.0e-4); }
float3 BlendBurn(float3 a, float3 b) { return 1.0 - (1.0 - b) / max(a, 1.0e-4); }
float3 BlendNegate(float3 a, float3 b) { return 1.0 - abs(1.0 - a - b); }
float3 BlendOverlay(float3 a, float3 b)
{
    return lerp(2.0 * a * b, 1.0 - 2.0 * (1.0 - a) * (1.0 - b), step(0.5, b));
}
float3 BlendMultiply(float3 a, float3 b) { return a * b; }
float3 BlendMax(float3 a, float3 b) { return max(a, b); }
float3 BlendMin(float3 a, float3 b) { return min(a, b); }
float3 BlendScreen(float3 a, float3 b) { return 1.0 - (1.0 - a) * (1.0 - b); }
float3 BlendLight(float3 a, float3 b) { return b + 2.0 * a - 1.0; }

#define BLEND_FORMULA_PS(formula) \
    float4 formula##PS(FullScreenOut i) : SV_Target \
    { \
        const float4 a = InputTexture.Sample(LinearClampSampler, i.uv) * Colour0; \
        const float4 b = EdgeTexture.Sample(LinearClampSampler, i.uv); \
        const float3 blended = saturate(formula(a.rgb, b.rgb)); \
        return float4(lerp(b.rgb, blended, UseAlphaChannel != 0 ? a.a : 1.0), b.a); \
    }
BLEND_FORMULA_PS(BlendDifference)
BLEND_FORMULA_PS(BlendExclusion)
BLEND_FORMULA_PS(BlendDodge)
BLEND_FORMULA_PS(BlendBurn)
BLEND_FORMULA_PS(BlendNegate)
BLEND_FORMULA_PS(BlendOverlay)
BLEND_FORMULA_PS(BlendMultiply)
BLEND_FORMULA_PS(BlendMax)
BLEND_FORMULA_PS(BlendMin)
BLEND_FORMULA_PS(BlendScreen)
BLEND_FORMULA_PS(BlendLight)

float4 BlendTargetWithMaskPS(FullScreenOut i) : SV_Target
{
    const float4 c = InputTexture.Sample(LinearClampSampler, i.uv) * Colour0;
    const float4 mask = EdgeTexture.Sample(LinearClampSampler, i.uv);
    const float strength = mask.r * (UseAlphaChannel != 0 ? mask.a : 1.0);
    return float4(c.rgb, saturate(1.0 - strength) * Colour0.a);
}

// Input x COLOUR0 over second x COLOUR1, weighted by ALPHA (and by the
// input's alpha with USEALPHACHANNEL).
float4 CopyCompositePS(FullScreenOut i) : SV_Target
{
    const float4 a = InputTexture.Sample(LinearClampSampler, i.uv) * Colour0;
    const float4 b = EdgeTexture.Sample(LinearClampSampler, i.uv) * Colour1;
    return lerp(b, a, saturate(Alpha * (UseAlphaChannel != 0 ? a.a : 1.0)));
}

static const float3 kLuminance = float3(0.299, 0.587, 0.114);

float4 CopyToAlphaPS(FullScreenOut i) : SV_Target
{
    const float4 c = InputTexture.Sample(LinearClampSampler, i.uv);
    const float4 s = EdgeTexture.Sample(LinearClampSampler, i.uv);
    return float4(c.rgb, dot(s.rgb, kLuminance) * s.a);
}

float4 OpaquePS(FullScreenOut i) : SV_Target
{
    return float4(0, 0, 0, 1);
}

// A texel counts as filled from alpha 0.001 up and is kept as it is. An
// empty one takes the mean of its eight neighbours, every channel weighted
// by the neighbour's alpha held to 0..1 (texels outside the texture weigh
// nothing), and stays as it was when no neighbour weighs anything; so the
// filled area grows by one texel per pass.
static const float kGutterFilledAlpha = 0.001;
static const int2 kGutterOffsets[8] = {int2(-1, -1), int2(0, -1), int2(1, -1), int2(-1, 0),
                                       int2(1, 0),   int2(-1, 1), int2(0, 1),  int2(1, 1)};

float4 SpreadGutterPixelsPS(FullScreenOut i) : SV_Target
{
    const int2 p = int2(i.position.xy);
    const float4 centre = InputTexture.Load(int3(p, 0));
    if (centre.a >= kGutterFilledAlpha)
        return centre;
    const int2 size = InputSize();
    float4 sum = float4(0, 0, 0, 0);
    float weights = 0.0;
    [unroll] for (int k = 0; k < 8; ++k)
    {
        const int2 q = p + kGutterOffsets[k];
        if (any(q < int2(0, 0)) || any(q >= size))
            continue;
        const float4 s = InputTexture.Load(int3(q, 0));
        const float w = saturate(s.a);
        sum += s * w;
        weights += w;
    }
    return weights > 0.0 ? sum / weights : centre;
}

#define FULL_SCREEN_PASS(ps, blend) \
    pass P0 \
    { \
        SetVertexShader(CompileShader(vs_5_0, FullScreenVS())); \
        SetGeometryShader(NULL); \
        SetPixelShader(CompileShader(ps_5_0, ps())); \
        SetBlendState(blend, float4(0, 0, 0, 0), 0xFFFFFFFF); \
        SetDepthStencilState(NoDepthState, 0); \
        SetRasterizerState(DefaultRasterState); \
    }

technique11 SmoothX { FULL_SCREEN_PASS(SmoothXPS, NoBlend) }
technique11 SmoothY { FULL_SCREEN_PASS(SmoothYPS, NoBlend) }
technique11 PyrDownsample { FULL_SCREEN_PASS(PyrDownsamplePS, NoBlend) }
technique11 PyrDownsampleBilinear { FULL_SCREEN_PASS(PyrDownsampleBilinearPS, NoBlend) }
technique11 PyrDownsamplePoint { FULL_SCREEN_PASS(PyrDownsamplePointPS, NoBlend) }
technique11 PyrDownsampleMin { FULL_SCREEN_PASS(PyrDownsampleMinPS, NoBlend) }
technique11 PyrDownsampleMax { FULL_SCREEN_PASS(PyrDownsampleMaxPS, NoBlend) }
technique11 PyrUpsample { FULL_SCREEN_PASS(PyrUpsamplePS, NoBlend) }
technique11 CopyTarget { FULL_SCREEN_PASS(CopyPS, NoBlend) }
technique11 CopyTargetFlippedX { FULL_SCREEN_PASS(CopyFlippedXPS, NoBlend) }
technique11 CopyTargetFlippedY { FULL_SCREEN_PASS(CopyFlippedYPS, NoBlend) }
technique11 CopyTargetFlippedXY { FULL_SCREEN_PASS(CopyFlippedXYPS, NoBlend) }
technique11 CopyTargetAndCrop { FULL_SCREEN_PASS(CopyAndCropPS, NoBlend) }
technique11 CopyTargetFromR8Greyscale { FULL_SCREEN_PASS(CopyFromR8GreyscalePS, NoBlend) }
technique11 CopyFromHAPQ { FULL_SCREEN_PASS(CopyFromHAPQPS, NoBlend) }
technique11 CopyFromHAPQFlippedX { FULL_SCREEN_PASS(CopyFromHAPQFlippedXPS, NoBlend) }
technique11 CopyFromHAPQFlippedY { FULL_SCREEN_PASS(CopyFromHAPQFlippedYPS, NoBlend) }
technique11 CopyFromHAPQFlippedXY { FULL_SCREEN_PASS(CopyFromHAPQFlippedXYPS, NoBlend) }
technique11 BlendTarget { FULL_SCREEN_PASS(BlendTargetPS, CurBlendMode) }
technique11 BlendDifference { FULL_SCREEN_PASS(BlendDifferencePS, NoBlend) }
technique11 BlendExclusion { FULL_SCREEN_PASS(BlendExclusionPS, NoBlend) }
technique11 BlendDodge { FULL_SCREEN_PASS(BlendDodgePS, NoBlend) }
technique11 BlendBurn { FULL_SCREEN_PASS(BlendBurnPS, NoBlend) }
technique11 BlendNegate { FULL_SCREEN_PASS(BlendNegatePS, NoBlend) }
technique11 BlendMax { FULL_SCREEN_PASS(BlendMaxPS, NoBlend) }
technique11 BlendMin { FULL_SCREEN_PASS(BlendMinPS, NoBlend) }
technique11 BlendMultiply { FULL_SCREEN_PASS(BlendMultiplyPS, NoBlend) }
technique11 BlendScreen { FULL_SCREEN_PASS(BlendScreenPS, NoBlend) }
technique11 BlendLight { FULL_SCREEN_PASS(BlendLightPS, NoBlend) }
technique11 BlendOverlay { FULL_SCREEN_PASS(BlendOverlayPS, NoBlend) }
technique11 BlendTargetWithMask { FULL_SCREEN_PASS(BlendTargetWithMaskPS, CurBlendMode) }
technique11 CopyComposite { FULL_SCREEN_PASS(CopyCompositePS, NoBlend) }
technique11 CopyToAlpha { FULL_SCREEN_PASS(CopyToAlphaPS, NoBlend) }
technique11 CopyToScreen { FULL_SCREEN_PASS(CopyToScreenPS, NoBlend) }
technique11 CopyAlphaToScreen { FULL_SCREEN_PASS(CopyAlphaToScreenPS, NoBlend) }
technique11 SpreadGutterPixels { FULL_SCREEN_PASS(SpreadGutterPixelsPS, NoBlend) }
technique11 CopyRegion { FULL_SCREEN_PASS(CopyRegionPS, NoBlend) }
technique11 InvertAlphaInPlace { FULL_SCREEN_PASS(OpaquePS, InvertAlphaInPlaceBlend) }
// ---- Single-pass image filters ---------------------------------------------------
// c is the input pixel read unfiltered, t the pixel's texture coordinate and
// "mean" the average of red, green and blue.

float4x4 VideoTransform : VIDEOTRANSFORM;
uint SourceOffsetX : SOURCEOFFSETX = 0;
uint SourceOffsetY : SOURCEOFFSETY = 0;
float FilterThreshold : THRESHOLD = 0.0;
float FilterEdgeThreshold : EDGETHRESHOLD = 0.0;
float FilterResultScale : RESULTSCALE = 1.0;
float FilterMinimumDistance : MINIMUMDISTANCE = 0.0;
float FilterBlendAmount : BLENDAMOUNT = 1.0;
int FilterMode : MODE = 0;
int FilterMaskBlendMode : MASKBLENDMODE = 0;
float3 FilterNormalScale : NORMALSCALE = float3(1, 1, 1);
float4x4 FilterSwizzleMatrix : SWIZZLEMATRIX;
float4 FilterSwizzleOffset : SWIZZLEOFFSET = float4(0, 0, 0, 0);
Texture2D PaletteTexture : PALETTETEXTURE;
Texture2D CurrentDeltaTexture : CURRENTDELTATEXTURE;
Texture2D HistoryTexture0 : HISTORYTEXTURE0;
Texture2D HistoryTexture1 : HISTORYTEXTURE1;
Texture2D HistoryTexture2 : HISTORYTEXTURE2;
Texture2D HistoryTexture3 : HISTORYTEXTURE3;

float4 FilterPixel(FullScreenOut i)
{
    return LoadClamped(int2(i.position.xy));
}

float FilterMean(float4 c)
{
    return (c.r + c.g + c.b) / 3.0;
}

// Edge modes per axis: 1 repeats, 2 leaves the image (transparent black
// outside 0..1), anything else clamps through the sampler.
float4 TransformVideoPS(FullScreenOut i) : SV_Target
{
    float2 s = mul(float4(i.uv, 0, 1), VideoTransform).xy;
    if (SourceOffsetX == 1)
        s.x = frac(s.x);
    else if (SourceOffsetX == 2 && (s.x < 0.0 || s.x > 1.0))
        return float4(0, 0, 0, 0);
    if (SourceOffsetY == 1)
        s.y = frac(s.y);
    else if (SourceOffsetY == 2 && (s.y < 0.0 || s.y > 1.0))
        return float4(0, 0, 0, 0);
    return InputTexture.Sample(LinearClampSampler, s);
}

// Centre (THRESHOLD, EDGETHRESHOLD), angle RESULTSCALE: the half beyond
// the mirror line shows the other half.
float4 MirrorVideoPS(FullScreenOut i) : SV_Target
{
    const float2 m = float2(FilterThreshold, FilterEdgeThreshold);
    const float2 d = i.uv - m;
    float sa, ca;
    sincos(FilterResultScale, sa, ca);
    float2 r = float2(d.x * ca - d.y * sa, d.x * sa + d.y * ca);
    if (r.x > 0.5)
        r.x = 1.0 - r.x;
    return InputTexture.Sample(LinearClampSampler, m + r);
}

// Red carries the largest weight.
float4 GreyscalePS(FullScreenOut i) : SV_Target
{
    const float4 c = FilterPixel(i);
    const float g = 0.5867 * c.r + 0.2989 * c.g + 0.1144 * c.b;
    return saturate((g - FilterThreshold) * FilterResultScale).xxxx;
}

// A base of 0 (the distance reached) gives 0 whatever the power: pow(0, p)
// is not a number for powers of 0 and below.
float4 ThresholdProcessPS(FullScreenOut i) : SV_Target
{
    const float4 c = FilterPixel(i);
    const float a = max(FilterMean(c), 0.0001);
    const float x = a - FilterThreshold;
    const float v = FilterMode == 0 ? max(x, 0.0) : (FilterMode == 1 ? max(-x, 0.0) : abs(x));
    const float base = 1.0 - min(v / max(FilterMinimumDistance, 0.00001), 1.0);
    const float f = base > 0.0 ? pow(base, FilterResultScale) : 0.0;
    const float4 result = FilterMaskBlendMode == 1 ? f.xxxx : float4(c.rgb / a * f, c.a);
    return c + FilterBlendAmount * (result - c);
}

float4 RecolourPS(FullScreenOut i) : SV_Target
{
    const float4 c = FilterPixel(i);
    uint pw, ph;
    PaletteTexture.GetDimensions(pw, ph);
    const float p = max(float(pw), 1.0);
    const float u = FilterMean(c) * FilterResultScale * (1.0 - 1.0 / p) + 0.5 / p + FilterMinimumDistance;
    const float3 palette = PaletteTexture.Sample(LinearWrapSampler, float2(u, 0.5)).rgb;
    return float4(c.rgb + FilterBlendAmount * (palette - c.rgb), c.a);
}

// MODE 0 the absolute difference, otherwise the positive part.
float4 FrameDifferencePS(FullScreenOut i) : SV_Target
{
    const int2 p = int2(i.position.xy);
    const float3 d = FilterPixel(i).rgb - CurrentDeltaTexture.Load(int3(p, 0)).rgb;
    const float3 e = FilterMode == 0 ? abs(d) : max(d, 0.0);
    return float4(e * FilterResultScale, 1);
}

// The median of the 3 x 3 block, row by row from the top left, keyed by
// (r + g + b) x 0.3333 and put in order by an exchange sort (entries i < j
// change places when key j is below key i); entry 4 is the median, so
// equal keys keep the place that sort gives them. Beyond the image the
// border texels repeat, as the video median nodes expect.
float4 MedianFilter3x3PS(FullScreenOut i) : SV_Target
{
    const int2 p = int2(i.position.xy);
    float4 block[9];
    float keys[9];
    [unroll] for (int k = 0; k < 9; ++k)
    {
        block[k] = LoadClamped(p + int2(k % 3 - 1, k / 3 - 1));
        keys[k] = (block[k].r + block[k].g + block[k].b) * 0.3333;
    }
    [unroll] for (int a = 0; a < 8; ++a)
    {
        [unroll] for (int b = a + 1; b < 9; ++b)
        {
            if (keys[b] < keys[a])
            {
                const float key = keys[a];
                keys[a] = keys[b];
                keys[b] = key;
                const float4 texel = block[a];
                block[a] = block[b];
                block[b] = texel;
            }
        }
    }
    const float4 c = LoadClamped(p);
    return c + FilterBlendAmount * (block[4] - c);
}

// The frame set: the input, the previous frame and the next three previous
// ones while KERNELWIDTH exceeds 1, 2 and 3.
uint TemporalFrames(int2 p, out float4 frames[5])
{
    frames[0] = InputTexture.Load(int3(p, 0));
    frames[1] = HistoryTexture0.Load(int3(p, 0));
    frames[2] = HistoryTexture1.Load(int3(p, 0));
    frames[3] = HistoryTexture2.Load(int3(p, 0));
    frames[4] = HistoryTexture3.Load(int3(p, 0));
    return 2 + min(KernelWidth > 1 ? KernelWidth - 1 : 0, 3u);
}

float4 TemporalMinFilterPS(FullScreenOut i) : SV_Target
{
    float4 frames[5];
    const uint n = TemporalFrames(int2(i.position.xy), frames);
    float4 r = frames[0];
    [unroll] for (uint k = 1; k < 5; ++k)
        if (k < n)
            r = min(r, frames[k]);
    return r;
}

float4 TemporalMaxFilterPS(FullScreenOut i) : SV_Target
{
    float4 frames[5];
    const uint n = TemporalFrames(int2(i.position.xy), frames);
    float4 r = frames[0];
    [unroll] for (uint k = 1; k < 5; ++k)
        if (k < n)
            r = max(r, frames[k]);
    return r;
}

// At most five frames are summed; the divisor is KERNELWIDTH + 1 whatever it is.
float4 TemporalMeanFilterPS(FullScreenOut i) : SV_Target
{
    float4 frames[5];
    const uint n = TemporalFrames(int2(i.position.xy), frames);
    float4 sum = 0;
    [unroll] for (uint k = 0; k < 5; ++k)
        if (k < n)
            sum += frames[k];
    return sum / float(KernelWidth + 1);
}

// Per channel: min and max of float4s sort each channel on its own. An even
// set takes the mean of its two middle values.
float4 TemporalMedianFilterPS(FullScreenOut i) : SV_Target
{
    float4 f[5];
    const uint n = TemporalFrames(int2(i.position.xy), f);
    [unroll] for (uint pass = 0; pass < 4; ++pass)
    {
        [unroll] for (uint k = 0; k < 4; ++k)
        {
            if (k + 1 < n)
            {
                const float4 lo = min(f[k], f[k + 1]);
                const float4 hi = max(f[k], f[k + 1]);
                f[k] = lo;
                f[k + 1] = hi;
            }
        }
    }
    float4 median = f[2];
    if (n == 2)
        median = 0.5 * (f[0] + f[1]);
    else if (n == 4)
        median = 0.5 * (f[1] + f[2]);
    else if (n == 3)
        median = f[1];
    return median;
}

// Sobel of the luminance over the eight neighbours, addressed modulo
// (width - 1, height - 1). A flat image without depth (gx = gy = RESULTSCALE
// = 0) faces the viewer: (0, 0, 1) instead of normalising a zero vector.
float4 GenerateNormalMapPS(FullScreenOut i) : SV_Target
{
    static const int2 offsets[8] = {int2(-1, -1), int2(0, -1), int2(1, -1), int2(-1, 0),
                                    int2(1, 0),   int2(-1, 1), int2(0, 1),  int2(1, 1)};
    static const float wx[8] = {-1, 0, 1, -2, 2, -1, 0, 1};
    static const float wy[8] = {1, 2, 1, 0, 0, -1, -2, -1};
    const int2 p = int2(i.position.xy);
    const int2 wrap = max(InputSize() - 1, int2(1, 1));
    float gx = 0.0;
    float gy = 0.0;
    [unroll] for (int k = 0; k < 8; ++k)
    {
        const int2 q = ((p + offsets[k]) % wrap + wrap) % wrap;
        const float l = dot(InputTexture.Load(int3(q, 0)).rgb, float3(0.57, 0.28, 0.15));
        gx += l * wx[k];
        gy += l * wy[k];
    }
    const float3 v = float3(gx, gy, FilterResultScale);
    const float length2 = dot(v, v);
    float3 n = float3(0, 0, 1);
    // The weights of a flat neighbourhood cancel only to rounding, far below
    // the smallest step of an 8-bit image.
    if (length2 > 1.0e-10)
        n = v * rsqrt(length2);
    n *= FilterNormalScale;
    return float4(n * 0.5 + 0.5, 1);
}

// Output channel i = sum over k of input channel k x element (k, i) + offset i.
float4 SwizzlePS(FullScreenOut i) : SV_Target
{
    return mul(FilterPixel(i), FilterSwizzleMatrix) + FilterSwizzleOffset;
}

// SOURCEREGION = (a, b, lo, hi). An empty range (a = b) is a step at a.
float4 RangeRemapPS(FullScreenOut i) : SV_Target
{
    const float4 c = FilterPixel(i);
    const float a = SourceRegion.x;
    const float range = SourceRegion.y - SourceRegion.x;
    float4 u = range != 0.0 ? (c - a) / range : (c >= a ? 1.0 : 0.0);
    if (FilterMode == 1)
        u = saturate(u);
    const float4 r = SourceRegion.z + u * (SourceRegion.w - SourceRegion.z);
    return c + FilterBlendAmount * (r - c);
}

// Joint bilateral resampling of the edge texture guided by the input's
// colours: input pixels p + o k weigh the edge texel q + o (q = p / k).
float4 EvaluateColourSegmentationPS(FullScreenOut i) : SV_Target
{
    const int2 p = int2(i.position.xy);
    const int k = int(max(KernelWidth, 1u));
    const int2 q = p / k;
    uint ew, eh;
    EdgeTexture.GetDimensions(ew, eh);
    const int2 edgeLast = int2(ew, eh) - 1;
    const float3 centre = LoadClamped(p).rgb;
    float4 sum = 0;
    float weights = 0.0;
    for (int y = -5; y <= 5; ++y)
    {
        for (int x = -5; x <= 5; ++x)
        {
            const int2 o = int2(x, y);
            const float3 d = abs(LoadClamped(p + o * k).rgb - centre);
            const float w = saturate(1.0 - FilterEdgeThreshold * (d.r + d.g + d.b) / 3.0);
            sum += w * EdgeTexture.Load(int3(clamp(q + o, int2(0, 0), edgeLast), 0));
            weights += w;
        }
    }
    return sum / max(weights, 1.0e-6);
}

technique11 TransformVideo { FULL_SCREEN_PASS(TransformVideoPS, NoBlend) }
technique11 MirrorVideo { FULL_SCREEN_PASS(MirrorVideoPS, NoBlend) }
technique11 Greyscale { FULL_SCREEN_PASS(GreyscalePS, NoBlend) }
technique11 ThresholdProcess { FULL_SCREEN_PASS(ThresholdProcessPS, NoBlend) }
technique11 Recolour { FULL_SCREEN_PASS(RecolourPS, NoBlend) }
technique11 FrameDifference { FULL_SCREEN_PASS(FrameDifferencePS, NoBlend) }
technique11 MedianFilter3x3 { FULL_SCREEN_PASS(MedianFilter3x3PS, NoBlend) }
technique11 TemporalMinFilter { FULL_SCREEN_PASS(TemporalMinFilterPS, NoBlend) }
technique11 TemporalMaxFilter { FULL_SCREEN_PASS(TemporalMaxFilterPS, NoBlend) }
technique11 TemporalMeanFilter { FULL_SCREEN_PASS(TemporalMeanFilterPS, NoBlend) }
technique11 TemporalMedianFilter { FULL_SCREEN_PASS(TemporalMedianFilterPS, NoBlend) }
technique11 GenerateNormalMap { FULL_SCREEN_PASS(GenerateNormalMapPS, NoBlend) }
technique11 Swizzle { FULL_SCREEN_PASS(SwizzlePS, NoBlend) }
technique11 RangeRemap { FULL_SCREEN_PASS(RangeRemapPS, NoBlend) }
technique11 EvaluateColourSegmentation { FULL_SCREEN_PASS(EvaluateColourSegmentationPS, NoBlend) }

// Neighbourhood filters.
#include "VisionMorphology.fxh"
// Edges, fills, ray casts and histograms.
#include "VisionEdgesAndFills.fxh"
// Corners and feature points; keys, masks and colour bounds.
#include "VisionCorners.fxh"
#include "VisionKeys.fxh"
#include "VisionDepthCamera.fxh"
// Signed distance fields and the depth-and-luma mask combination.
#include "VisionStereo.fxh"
#include "VisionOpticalFlow.fxh"
#include "VisionContours.fxh"
#include "VisionUVAnimation.fxh"
#include "VisionSegments.fxh"
