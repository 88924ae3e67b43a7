// Edge detection, non-maximum suppression, edge density, seeded flood fill,
// ray-cast fill and lighting, and luminance histogram equalisation of the
// vision utilities. Included at the end of VisionProcessingShader.fx: it uses
// that file's textures, samplers, filter values and FULL_SCREEN_PASS.
//
// Per-pixel rules:
// - Luminance L is dot(rgb, kLuminance) of the input read unfiltered with
//   clamped coordinates; p is the pixel, c the input pixel.
// - "EdgeDetect": g = (L(p + k x) - L(p - k x), L(p + k y) - L(p - k y)) / 2
//   with k = max(KERNELWIDTH, 1); "EdgeDetectSobel": the Sobel kernels
//   (1 2 1 across, -1 0 1 along) divided by 4, so a unit step gives 1 on
//   both pixels beside it. The strength e = |g| x RESULTSCALE, 0 below
//   THRESHOLD; the result (e, e, e, c.a) is mixed over c by BLENDAMOUNT.
// - "EdgeDetectSobelXY": (gx, gy) x RESULTSCALE, both 0 where its length is
//   below THRESHOLD.
// - "NonMaximalSupressEdges": the gradient g comes from EDGETEXTURE (xy);
//   its direction is rounded to one of the eight neighbours, and the pixel
//   keeps e = |g| x RESULTSCALE (0 below THRESHOLD) when neither neighbour
//   along that direction has a longer gradient, else 0; (e, e, e, 1) mixed
//   over c by BLENDAMOUNT.
// - "DownsampleEdgeBuffer4x4": each quarter-size pixel is the share of its
//   4 x 4 input block whose red x RESULTSCALE exceeds THRESHOLD.
//   "CalculateEdgeDensity": the smoothed share read bilinearly from
//   EDGETEXTURE at the pixel, 0 below MINIMUMDISTANCE, as opaque grey.
// - "FloodFillSeed": (c.rgb, 1) where c.a > 0.5 and the edge (EDGETEXTURE
//   red, read at the same texture coordinate) is at most EDGETHRESHOLD,
//   else transparent black. "FloodFillFromSeed": a filled pixel of the
//   previous fill (CURRENTDELTATEXTURE, alpha > 0.5) stays; an empty one off
//   the edges takes the colour of its first filled neighbour in the order
//   left, right, up, down; so each pass grows the fill one 4-connected step.
// - "RaycastFill": from each pixel eight rays (axes and diagonals) step
//   max(MINIMUMDISTANCE, 1) pixels at a time for at most 64 steps inside
//   the image; a ray that meets edge red above THRESHOLD counts. The result
//   is c x saturate(share of counted rays x RESULTSCALE).
// - "RaycastLighting": the light sits at RAYLIGHTPOS.xy in texture
//   coordinates. The segment from the pixel to it is walked in steps of
//   max(MINIMUMDISTANCE, 1) pixels (at most 128); each step through a pixel
//   whose luminance is above THRESHOLD multiplies what passes by
//   exp(-COLOURABSORB x step length in pixels). The result is
//   c + COLOUR0.rgb x that x RESULTSCALE, alpha kept.
// - Histogram: bin(L) = min(floor(saturate(L) x 255 + 0.5), 255). The first
//   compute pass counts the pixels per bin (8 x 8 threads a group, one per
//   pixel), the second writes the running sum H (H[i] = pixels in bins
//   0..i). "NormaliseLuminanceHistogram" takes the bin range lo = NUMRAYS,
//   hi = RAYLENGTH: with b = clamp(bin(L), lo, hi) and the range's count
//   n = H[hi] - H[lo - 1] (H[-1] = 0), the new luminance is
//   lerp(lo, hi, (H[b] - H[lo - 1]) / n) / 255 (lo / 255 when n is 0); the
//   colour is scaled to it (grey when L is 0), clamped, alpha kept, and
//   mixed over c by BLENDAMOUNT.

int EdgeNumRays : NUMRAYS = 0;
int EdgeRayLength : RAYLENGTH = 255;
float3 EdgeRayLightPos : RAYLIGHTPOS = float3(0.5, 0.5, 0);
StructuredBuffer<uint> EdgeHistogram : HISTOGRAMBUFFER;
RWStructuredBuffer<uint> RWEdgeHistogram : RWHISTOGRAMBUFFER;

static const int kEdgeRaySteps = 64;
static const int kEdgeLightSteps = 128;

float EdgeLuminance(int2 p)
{
    return dot(LoadClamped(p).rgb, kLuminance);
}

float4 EdgeResult(float4 c, float2 g)
{
    float e = length(g) * FilterResultScale;
    e = e < FilterThreshold ? 0.0 : e;
    return lerp(c, float4(e, e, e, c.a), FilterBlendAmount);
}

float2 SobelGradient(int2 p)
{
    const float tl = EdgeLuminance(p + int2(-1, -1)), t = EdgeLuminance(p + int2(0, -1));
    const float tr = EdgeLuminance(p + int2(1, -1)), l = EdgeLuminance(p + int2(-1, 0));
    const float r = EdgeLuminance(p + int2(1, 0)), bl = EdgeLuminance(p + int2(-1, 1));
    const float b = EdgeLuminance(p + int2(0, 1)), br = EdgeLuminance(p + int2(1, 1));
    return float2((tr + 2.0 * r + br) - (tl + 2.0 * l + bl), (bl + 2.0 * b + br) - (tl + 2.0 * t + tr)) * 0.25;
}

float4 EdgeDetectPS(FullScreenOut i) : SV_Target
{
    const int2 p = int2(i.position.xy);
    const int k = int(max(KernelWidth, 1u));
    const float2 g = 0.5 * float2(EdgeLuminance(p + int2(k, 0)) - EdgeLuminance(p - int2(k, 0)),
                                  EdgeLuminance(p + int2(0, k)) - EdgeLuminance(p - int2(0, k)));
    return EdgeResult(LoadClamped(p), g);
}

float4 EdgeDetectSobelPS(FullScreenOut i) : SV_Target
{
    const int2 p = int2(i.position.xy);
    return EdgeResult(LoadClamped(p), SobelGradient(p));
}

float4 EdgeDetectSobelXYPS(FullScreenOut i) : SV_Target
{
    const float2 g = SobelGradient(int2(i.position.xy)) * FilterResultScale;
    return length(g) < FilterThreshold ? float4(0, 0, 0, 1) : float4(g, 0, 1);
}

float2 EdgeGradientAt(int2 p)
{
    uint w, h;
    EdgeTexture.GetDimensions(w, h);
    return EdgeTexture.Load(int3(clamp(p, int2(0, 0), int2(w, h) - 1), 0)).xy;
}

float4 NonMaximalSupressEdgesPS(FullScreenOut i) : SV_Target
{
    const int2 p = int2(i.position.xy);
    const float2 g = EdgeGradientAt(p);
    const float m = length(g);
    float e = 0.0;
    if (m > 0.0)
    {
        // 1 / sin(22.5 degrees) / 2: a component rounds to a step once the
        // direction is within 67.5 degrees of its axis.
        const int2 o = int2(round(g / m * 1.3065630));
        if (!(length(EdgeGradientAt(p + o)) > m) && !(length(EdgeGradientAt(p - o)) > m))
            e = m * FilterResultScale;
        e = e < FilterThreshold ? 0.0 : e;
    }
    return lerp(LoadClamped(p), float4(e, e, e, 1), FilterBlendAmount);
}

float4 DownsampleEdgeBuffer4x4PS(FullScreenOut i) : SV_Target
{
    const int2 origin = int2(i.position.xy) * 4;
    float count = 0.0;
    for (int y = 0; y < 4; ++y)
        for (int x = 0; x < 4; ++x)
            count += LoadClamped(origin + int2(x, y)).r * FilterResultScale > FilterThreshold ? 1.0 : 0.0;
    const float share = count / 16.0;
    return float4(share, share, share, 1);
}

float4 CalculateEdgeDensityPS(FullScreenOut i) : SV_Target
{
    float d = EdgeTexture.Sample(LinearClampSampler, i.uv).r;
    d = d < FilterMinimumDistance ? 0.0 : d;
    return float4(d, d, d, 1);
}

bool OnFillEdge(float2 uv)
{
    return EdgeTexture.Sample(PointClampSampler, uv).r > FilterEdgeThreshold;
}

float4 FloodFillSeedPS(FullScreenOut i) : SV_Target
{
    const float4 c = LoadClamped(int2(i.position.xy));
    return c.a > 0.5 && !OnFillEdge(i.uv) ? float4(c.rgb, 1) : float4(0, 0, 0, 0);
}

float4 FloodFillFromSeedPS(FullScreenOut i) : SV_Target
{
    const int2 p = int2(i.position.xy);
    uint w, h;
    CurrentDeltaTexture.GetDimensions(w, h);
    const int2 size = int2(w, h);
    const float4 own = CurrentDeltaTexture.Load(int3(p, 0));
    if (own.a > 0.5)
        return own;
    if (OnFillEdge(i.uv))
        return float4(0, 0, 0, 0);
    // Left, right, up, down; a neighbour outside the image reads as empty.
    const float4 left = p.x > 0 ? CurrentDeltaTexture.Load(int3(p - int2(1, 0), 0)) : float4(0, 0, 0, 0);
    if (left.a > 0.5)
        return left;
    const float4 right = p.x + 1 < size.x ? CurrentDeltaTexture.Load(int3(p + int2(1, 0), 0)) : float4(0, 0, 0, 0);
    if (right.a > 0.5)
        return right;
    const float4 up = p.y > 0 ? CurrentDeltaTexture.Load(int3(p - int2(0, 1), 0)) : float4(0, 0, 0, 0);
    if (up.a > 0.5)
        return up;
    const float4 down = p.y + 1 < size.y ? CurrentDeltaTexture.Load(int3(p + int2(0, 1), 0)) : float4(0, 0, 0, 0);
    return down.a > 0.5 ? down : float4(0, 0, 0, 0);
}

float4 RaycastFillPS(FullScreenOut i) : SV_Target
{
    const int2 p = int2(i.position.xy);
    const int2 size = InputSize();
    const float step = max(FilterMinimumDistance, 1.0);
    const float2 directions[8] = {float2(1, 0), float2(-1, 0), float2(0, 1), float2(0, -1),
                                  float2(1, 1), float2(-1, 1), float2(1, -1), float2(-1, -1)};
    float hits = 0.0;
    for (int d = 0; d < 8; ++d)
    {
        for (int s = 1; s <= kEdgeRaySteps; ++s)
        {
            const float2 q = float2(p) + 0.5 + directions[d] * step * float(s);
            if (any(q < float2(0, 0)) || any(q >= float2(size)))
                break;
            if (EdgeTexture.Sample(PointClampSampler, q / float2(size)).r > FilterThreshold)
            {
                hits += 1.0;
                break;
            }
        }
    }
    return LoadClamped(p) * saturate(hits / 8.0 * FilterResultScale);
}

float4 RaycastLightingPS(FullScreenOut i) : SV_Target
{
    const int2 p = int2(i.position.xy);
    const float2 size = float2(InputSize());
    const float2 toLight = (EdgeRayLightPos.xy - i.uv) * size;
    const float span = length(toLight);
    const int steps = int(min(ceil(span / max(FilterMinimumDistance, 1.0)), float(kEdgeLightSteps)));
    const float stepLength = steps > 0 ? span / float(steps) : 0.0;
    float3 passed = float3(1, 1, 1);
    for (int s = 1; s <= steps; ++s)
    {
        const float2 q = i.uv + (EdgeRayLightPos.xy - i.uv) * (float(s) / float(steps));
        if (dot(InputTexture.Sample(PointClampSampler, q).rgb, kLuminance) > FilterThreshold)
            passed *= exp(-ColourAbsorb * stepLength);
    }
    const float4 c = LoadClamped(p);
    return float4(c.rgb + Colour0.rgb * passed * FilterResultScale, c.a);
}

uint LuminanceBin(float l)
{
    return min(uint(saturate(l) * 255.0 + 0.5), 255u);
}

[numthreads(8, 8, 1)]
void GenerateLuminanceHistogramCS(uint3 id : SV_DispatchThreadID)
{
    const int2 size = InputSize();
    if (any(int2(id.xy) >= size))
        return;
    const float l = dot(InputTexture.Load(int3(id.xy, 0)).rgb, kLuminance);
    InterlockedAdd(RWEdgeHistogram[LuminanceBin(l)], 1u);
}

[numthreads(1, 1, 1)]
void GenerateHistogramDistributionCS(uint3 id : SV_DispatchThreadID)
{
    uint sum = 0;
    for (uint b = 0; b < 256; ++b)
    {
        sum += EdgeHistogram[b];
        RWEdgeHistogram[b] = sum;
    }
}

float4 NormaliseLuminanceHistogramPS(FullScreenOut i) : SV_Target
{
    const float4 c = LoadClamped(int2(i.position.xy));
    const float l = dot(c.rgb, kLuminance);
    const int lo = clamp(EdgeNumRays, 0, 254);
    const int hi = clamp(EdgeRayLength, lo + 1, 255);
    const int b = clamp(int(LuminanceBin(l)), lo, hi);
    const float below = lo > 0 ? float(EdgeHistogram[lo - 1]) : 0.0;
    const float n = float(EdgeHistogram[hi]) - below;
    const float share = n > 0.0 ? (float(EdgeHistogram[b]) - below) / n : 0.0;
    const float level = lerp(float(lo), float(hi), share) / 255.0;
    const float3 rgb = l > 0.0 ? saturate(c.rgb * (level / l)) : float3(level, level, level);
    return lerp(c, float4(rgb, c.a), FilterBlendAmount);
}

technique11 EdgeDetect { FULL_SCREEN_PASS(EdgeDetectPS, NoBlend) }
technique11 EdgeDetectSobel { FULL_SCREEN_PASS(EdgeDetectSobelPS, NoBlend) }
technique11 EdgeDetectSobelXY { FULL_SCREEN_PASS(EdgeDetectSobelXYPS, NoBlend) }
technique11 NonMaximalSupressEdges { FULL_SCREEN_PASS(NonMaximalSupressEdgesPS, NoBlend) }
technique11 DownsampleEdgeBuffer4x4 { FULL_SCREEN_PASS(DownsampleEdgeBuffer4x4PS, NoBlend) }
technique11 CalculateEdgeDensity { FULL_SCREEN_PASS(CalculateEdgeDensityPS, NoBlend) }
technique11 FloodFillSeed { FULL_SCREEN_PASS(FloodFillSeedPS, NoBlend) }
technique11 FloodFillFromSeed { FULL_SCREEN_PASS(FloodFillFromSeedPS, NoBlend) }
technique11 RaycastFill { FULL_SCREEN_PASS(RaycastFillPS, NoBlend) }
technique11 RaycastLighting { FULL_SCREEN_PASS(RaycastLightingPS, NoBlend) }
technique11 NormaliseLuminanceHistogram { FULL_SCREEN_PASS(NormaliseLuminanceHistogramPS, NoBlend) }
technique11 GenerateLuminanceHistogram
{
    pass P0 { SetComputeShader(CompileShader(cs_5_0, GenerateLuminanceHistogramCS())); }
}
technique11 GenerateHistogramDistribution
{
    pass P0 { SetComputeShader(CompileShader(cs_5_0, GenerateHistogramDistributionCS())); }
}
