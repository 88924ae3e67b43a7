// Neighbourhood filters of the vision utilities: grey-scale erosion and
// dilation, velocity dilation, two separable blurs, colour-depth reduction
// and alpha weighting by a difference image. Included at the end of the
// main vision effect, whose inputs, samplers and pass macro they use.
//
// Per-pixel rules:
// - Erosion takes the per-channel minimum (starting from 10000) and dilation
//   the maximum (starting from 0) over a neighbourhood of the pixel; texels
//   beyond the image read as zero, so erosion eats one pixel of the border
//   per pass: shape 0 the
//   3 x 3 block, 1 the pixel and its left and right neighbours, 2 the pixel
//   and those above and below, 3 the pixel and its four diagonal
//   neighbours, 4 the pixel and its four edge neighbours. The result is
//   mixed over the unfiltered pixel by BLENDAMOUNT (1 gives the filter
//   alone, 0 the input).
// - "DilateVelocities" gives each pixel the velocity (CURRENTDELTATEXTURE)
//   of largest length among its 3 x 3 block, so moving edges spread by one
//   pixel into still surroundings; ties keep the first found, row by row.
// - "DirectBlurX" and "DirectBlurY" average nine pixels along their axis
//   with equal weights (a 9 x 9 box over both passes).
// - "BitCrush" rounds red, green and blue to multiples of 1 / THRESHOLD
//   (THRESHOLD is at least 1; 65536 levels or more keep the colour), mixed
//   over the input by BLENDAMOUNT; alpha is kept.
// - "DifferenceWeightAlpha" keeps the input's colour and multiplies its
//   alpha by the luminance of the difference image (CURRENTDELTATEXTURE)
//   times ALPHA, clamped to 0..1: unchanged areas turn transparent.

static const int2 kMorphologyBox[8] = {int2(-1, -1), int2(0, -1), int2(1, -1), int2(-1, 0),
                                       int2(1, 0),   int2(-1, 1), int2(0, 1),  int2(1, 1)};
static const int2 kMorphologyDiagonal[4] = {int2(-1, -1), int2(1, -1), int2(-1, 1), int2(1, 1)};
static const int2 kMorphologyCross[4] = {int2(0, -1), int2(-1, 0), int2(1, 0), int2(0, 1)};

float4 MorphologyCombine(float4 a, float4 b, bool dilate)
{
    return dilate ? max(a, b) : min(a, b);
}

float4 MorphologyStart(int2 p, bool dilate)
{
    const float4 start = dilate ? float4(0, 0, 0, 0) : float4(10000, 10000, 10000, 10000);
    return MorphologyCombine(start, LoadOrZero(p), dilate);
}

float4 MorphologyBox(int2 p, bool dilate)
{
    float4 result = MorphologyStart(p, dilate);
    [unroll] for (int k = 0; k < 8; ++k)
        result = MorphologyCombine(result, LoadOrZero(p + kMorphologyBox[k]), dilate);
    return result;
}

float4 MorphologyLine(int2 p, int2 axis, bool dilate)
{
    const float4 result = MorphologyCombine(MorphologyStart(p, dilate), LoadOrZero(p - axis), dilate);
    return MorphologyCombine(result, LoadOrZero(p + axis), dilate);
}

float4 MorphologyDiagonal(int2 p, bool dilate)
{
    float4 result = MorphologyStart(p, dilate);
    [unroll] for (int k = 0; k < 4; ++k)
        result = MorphologyCombine(result, LoadOrZero(p + kMorphologyDiagonal[k]), dilate);
    return result;
}

float4 MorphologyCross(int2 p, bool dilate)
{
    float4 result = MorphologyStart(p, dilate);
    [unroll] for (int k = 0; k < 4; ++k)
        result = MorphologyCombine(result, LoadOrZero(p + kMorphologyCross[k]), dilate);
    return result;
}

// s + amount x (m - s), s the pixel itself.
float4 MorphologyBlend(int2 p, float4 filtered)
{
    const float4 s = LoadOrZero(p);
    return s + FilterBlendAmount * (filtered - s);
}

#define MORPHOLOGY_PS(name, expression) \
    float4 name##PS(FullScreenOut i) : SV_Target \
    { \
        const int2 p = int2(i.position.xy); \
        return MorphologyBlend(p, expression); \
    }
MORPHOLOGY_PS(Erode, MorphologyBox(p, false))
MORPHOLOGY_PS(ErodeHoriz, MorphologyLine(p, int2(1, 0), false))
MORPHOLOGY_PS(ErodeVert, MorphologyLine(p, int2(0, 1), false))
MORPHOLOGY_PS(ErodeDiag, MorphologyDiagonal(p, false))
MORPHOLOGY_PS(ErodeCross, MorphologyCross(p, false))
MORPHOLOGY_PS(Dilate, MorphologyBox(p, true))
MORPHOLOGY_PS(DilateHoriz, MorphologyLine(p, int2(1, 0), true))
MORPHOLOGY_PS(DilateVert, MorphologyLine(p, int2(0, 1), true))
MORPHOLOGY_PS(DilateDiag, MorphologyDiagonal(p, true))
MORPHOLOGY_PS(DilateCross, MorphologyCross(p, true))

float4 LoadDeltaClamped(int2 p)
{
    uint w, h;
    CurrentDeltaTexture.GetDimensions(w, h);
    return CurrentDeltaTexture.Load(int3(clamp(p, int2(0, 0), int2(w, h) - 1), 0));
}

float4 DilateVelocitiesPS(FullScreenOut i) : SV_Target
{
    const int2 p = int2(i.position.xy);
    float4 best = LoadDeltaClamped(p);
    float bestLength = dot(best.xy, best.xy);
    [unroll] for (int dy = -1; dy <= 1; ++dy)
    {
        [unroll] for (int dx = -1; dx <= 1; ++dx)
        {
            const float4 s = LoadDeltaClamped(p + int2(dx, dy));
            const float lengthSquared = dot(s.xy, s.xy);
            if (lengthSquared > bestLength)
            {
                best = s;
                bestLength = lengthSquared;
            }
        }
    }
    return best;
}

float4 DirectBlur9(int2 p, int2 axis)
{
    float4 sum = float4(0, 0, 0, 0);
    [unroll] for (int k = -4; k <= 4; ++k)
        sum += LoadClamped(p + k * axis);
    return sum / 9.0;
}
float4 DirectBlurXPS(FullScreenOut i) : SV_Target { return DirectBlur9(int2(i.position.xy), int2(1, 0)); }
float4 DirectBlurYPS(FullScreenOut i) : SV_Target { return DirectBlur9(int2(i.position.xy), int2(0, 1)); }

float4 BitCrushPS(FullScreenOut i) : SV_Target
{
    const float4 c = FilterPixel(i);
    const float levels = max(FilterThreshold, 1.0);
    // Past 16-bit steps nothing is left to crush, and an infinite count
    // would give NaN.
    const float3 crushed = levels < 65536.0 ? floor(c.rgb * levels + 0.5) / levels : c.rgb;
    return float4(lerp(c.rgb, crushed, FilterBlendAmount), c.a);
}

float4 DifferenceWeightAlphaPS(FullScreenOut i) : SV_Target
{
    const float4 c = FilterPixel(i);
    const float4 d = LoadDeltaClamped(int2(i.position.xy));
    return float4(c.rgb, c.a * saturate(dot(abs(d.rgb), kLuminance) * Alpha));
}

technique11 Erode { FULL_SCREEN_PASS(ErodePS, NoBlend) }
technique11 ErodeHoriz { FULL_SCREEN_PASS(ErodeHorizPS, NoBlend) }
technique11 ErodeVert { FULL_SCREEN_PASS(ErodeVertPS, NoBlend) }
technique11 ErodeDiag { FULL_SCREEN_PASS(ErodeDiagPS, NoBlend) }
technique11 ErodeCross { FULL_SCREEN_PASS(ErodeCrossPS, NoBlend) }
technique11 Dilate { FULL_SCREEN_PASS(DilatePS, NoBlend) }
technique11 DilateHoriz { FULL_SCREEN_PASS(DilateHorizPS, NoBlend) }
technique11 DilateVert { FULL_SCREEN_PASS(DilateVertPS, NoBlend) }
technique11 DilateDiag { FULL_SCREEN_PASS(DilateDiagPS, NoBlend) }
technique11 DilateCross { FULL_SCREEN_PASS(DilateCrossPS, NoBlend) }
technique11 DilateVelocities { FULL_SCREEN_PASS(DilateVelocitiesPS, NoBlend) }
technique11 DirectBlurX { FULL_SCREEN_PASS(DirectBlurXPS, NoBlend) }
technique11 DirectBlurY { FULL_SCREEN_PASS(DirectBlurYPS, NoBlend) }
technique11 BitCrush { FULL_SCREEN_PASS(BitCrushPS, NoBlend) }
technique11 DifferenceWeightAlpha { FULL_SCREEN_PASS(DifferenceWeightAlphaPS, NoBlend) }
