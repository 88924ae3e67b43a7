// Edge detection: a luminance difference at a chosen distance, a Sobel
// gradient over 3 x 3, 5 x 5 or 7 x 7 pixels, or a gradient followed by
// suppression of every value that is not the largest along the gradient.
// The edge strength tints the result, which the blend step combines with
// the input.
#include "PostProcessCommon.h"

int KernelWidth : KERNELWIDTH = 1;
float Threshold : THRESHOLD = 0.05;
float ResultScale : RESULTSCALE = 10.0;
float4 TintColour : TINTCOLOUR = float4(1, 1, 1, 1);
int2 ImageSize : IMAGESIZE = int2(1, 1);

Texture2D<float4> InputTexture : INPUTTEXTURE;
Texture2D<float4> EdgeTexture : EDGETEXTURE;

// The neighbourhoods without their centre, rows from top to bottom, each
// row left to right.
static const int2 Offsets3x3[8] = {
    int2(-1, -1), int2(0, -1), int2(1, -1), int2(-1, 0), int2(1, 0), int2(-1, 1), int2(0, 1), int2(1, 1)
};
static const int2 Offsets5x5[24] = {
    int2(-2, -2), int2(-1, -2), int2(0, -2), int2(1, -2), int2(2, -2), int2(-2, -1), int2(-1, -1), int2(0, -1),
    int2(1, -1), int2(2, -1), int2(-2, 0), int2(-1, 0), int2(1, 0), int2(2, 0), int2(-2, 1), int2(-1, 1),
    int2(0, 1), int2(1, 1), int2(2, 1), int2(-2, 2), int2(-1, 2), int2(0, 2), int2(1, 2), int2(2, 2)
};
static const int2 Offsets7x7[48] = {
    int2(-3, -3), int2(-2, -3), int2(-1, -3), int2(0, -3), int2(1, -3), int2(2, -3), int2(3, -3), int2(-3, -2),
    int2(-2, -2), int2(-1, -2), int2(0, -2), int2(1, -2), int2(2, -2), int2(3, -2), int2(-3, -1), int2(-2, -1),
    int2(-1, -1), int2(0, -1), int2(1, -1), int2(2, -1), int2(3, -1), int2(-3, 0), int2(-2, 0), int2(-1, 0),
    int2(1, 0), int2(2, 0), int2(3, 0), int2(-3, 1), int2(-2, 1), int2(-1, 1), int2(0, 1), int2(1, 1),
    int2(2, 1), int2(3, 1), int2(-3, 2), int2(-2, 2), int2(-1, 2), int2(0, 2), int2(1, 2), int2(2, 2),
    int2(3, 2), int2(-3, 3), int2(-2, 3), int2(-1, 3), int2(0, 3), int2(1, 3), int2(2, 3), int2(3, 3)
};

BlendState EdgeNoBlend { BlendEnable[0] = FALSE; };
DepthStencilState EdgeNoDepth { DepthEnable = FALSE; DepthWriteMask = ZERO; StencilEnable = FALSE; };
RasterizerState EdgeNoCull { FillMode = SOLID; CullMode = NONE; };

// Texel addresses are clamped to the image, so a uniform border shows no
// edge.
int2 ClampToImage(int2 p)
{
    return clamp(p, int2(0, 0), ImageSize - int2(1, 1));
}

float4 InputAt(int2 p)
{
    return InputTexture.Load(int3(ClampToImage(p), 0));
}

float Luminance(float4 c)
{
    return 0.57 * c.r + 0.28 * c.g + 0.15 * c.b;
}

// The blend step with the edge detector's own "Blend": the colour amount
// follows the edge strength, so only the edges replace the image. Every
// other mode, "Pre-Mul Blend" among them, takes the plain amount.
float4 EdgeBlend(float4 s, float4 e, float edge)
{
    float3 amount = BlendAmount.xyz;
    if (BlendModeColour == POST_BLEND_BLEND)
        amount *= edge;
    return float4(PostProcessBlendChannel(s.x, e.x, amount.x, BlendModeColour),
                  PostProcessBlendChannel(s.y, e.y, amount.y, BlendModeColour),
                  PostProcessBlendChannel(s.z, e.z, amount.z, BlendModeColour),
                  PostProcessBlendChannel(s.w, e.w, BlendAmount.w, BlendModeAlpha));
}

// The Sobel weights generalised to radius n: the x weight grows with the
// horizontal distance and falls with the vertical one; y grows upwards.
float2 SobelWeights(int2 o, int n)
{
    const float wx = o.x == 0 ? 0.0 : sign(float(o.x)) * float(abs(o.x) + n - abs(o.y));
    const float wy = o.y == 0 ? 0.0 : -sign(float(o.y)) * float(abs(o.y) + n - abs(o.x));
    return float2(wx, wy);
}

float4 SimplePS(PostProcessVertexOut i) : SV_Target
{
    const int2 p = int2(i.position.xy);
    const int k = KernelWidth;
    const float dx = Luminance(InputAt(p + int2(k, 0))) - Luminance(InputAt(p - int2(k, 0)));
    const float dy = Luminance(InputAt(p + int2(0, k))) - Luminance(InputAt(p - int2(0, k)));
    const float edge = saturate((max(abs(dx), abs(dy)) - Threshold) * ResultScale);
    return EdgeBlend(InputAt(p), edge * TintColour, edge);
}

// The strongest channel's gradient length, thresholded and scaled.
float SobelEdge(float3 gx, float3 gy)
{
    const float3 lengths = sqrt(gx * gx + gy * gy);
    const float strongest = max(lengths.r, max(lengths.g, lengths.b));
    return saturate(max(strongest - Threshold, 0.0) * ResultScale);
}

#define SOBEL_PS(name, table, count, radius) \
    float4 name(PostProcessVertexOut i) : SV_Target \
    { \
        const int2 p = int2(i.position.xy); \
        float3 gx = float3(0, 0, 0); \
        float3 gy = float3(0, 0, 0); \
        [unroll] \
        for (int t = 0; t < count; ++t) \
        { \
            const float2 w = SobelWeights(table[t], radius); \
            const float3 c = InputAt(p + table[t]).rgb; \
            gx += w.x * c; \
            gy += w.y * c; \
        } \
        const float edge = SobelEdge(gx, gy); \
        return EdgeBlend(InputAt(p), edge * TintColour, edge); \
    }

SOBEL_PS(Sobel3x3PS, Offsets3x3, 8, 1)
SOBEL_PS(Sobel5x5PS, Offsets5x5, 24, 2)
SOBEL_PS(Sobel7x7PS, Offsets7x7, 48, 3)

// The component of the channel with the largest magnitude; on equal
// magnitudes blue wins over red and green, and green over red.
float Dominant(float3 g)
{
    float value = g.r;
    if (abs(g.g) >= abs(value))
        value = g.g;
    if (abs(g.b) >= abs(value))
        value = g.b;
    return value;
}

float4 SobelXYPS(PostProcessVertexOut i) : SV_Target
{
    const int2 p = int2(i.position.xy);
    float3 gx = float3(0, 0, 0);
    float3 gy = float3(0, 0, 0);
    [unroll]
    for (int t = 0; t < 8; ++t)
    {
        const float2 w = SobelWeights(Offsets3x3[t], 1);
        const float3 c = InputAt(p + Offsets3x3[t]).rgb;
        gx += w.x * c;
        gy += w.y * c;
    }
    const float GX = Dominant(gx);
    const float GY = Dominant(gy);
    // Components below the threshold are gone before the suppression.
    return float4(abs(GX) < Threshold ? 0.0 : GX * ResultScale, abs(GY) < Threshold ? 0.0 : GY * ResultScale, 0.0,
                  1.0);
}

// The gradient length at a neighbour; INPUTTEXTURE holds the gradient.
float M(int2 q)
{
    return length(InputAt(q).xy);
}

// A gradient value is kept when it is not smaller than the value
// interpolated ahead of it along the gradient and larger than the one
// behind it, so a plateau keeps its first pixel only.
bool KeepAlongGradient(int2 p, float gx, float gy, float m)
{
    if (gx * gy <= 0.0)
    {
        const float t = gx + gy;
        if (abs(gx) >= abs(gy))
            return abs(m * gx) >= abs(gy * M(p + int2(1, 1)) - t * M(p + int2(1, 0))) &&
                   abs(gy * M(p + int2(-1, -1)) - t * M(p + int2(-1, 0))) < abs(m * gx);
        return abs(m * gy) >= abs(gx * M(p + int2(1, 1)) - t * M(p + int2(0, 1))) &&
               abs(gx * M(p + int2(-1, -1)) - t * M(p + int2(0, -1))) < abs(m * gy);
    }
    const float u = gx - gy;
    if (abs(gx) >= abs(gy))
        return abs(m * gx) >= abs(u * M(p + int2(1, 0)) + gy * M(p + int2(1, -1))) &&
               abs(u * M(p + int2(-1, 0)) + gy * M(p + int2(-1, 1))) < abs(m * gx);
    return abs(m * gy) >= abs(-u * M(p + int2(0, -1)) + gx * M(p + int2(1, -1))) &&
           abs(-u * M(p + int2(0, 1)) + gx * M(p + int2(-1, 1))) < abs(m * gy);
}

float4 SuppressPS(PostProcessVertexOut i) : SV_Target
{
    const int2 p = int2(i.position.xy);
    const float2 g = InputAt(p).xy;
    const float m = length(g);
    const float edge = KeepAlongGradient(p, g.x, g.y, m) ? min(m, 1.0) : 0.0;
    const float4 s = EdgeTexture.Load(int3(ClampToImage(p), 0));
    return EdgeBlend(s, edge * TintColour, edge);
}

#define EDGE_PASS(ps) \
    pass P0 \
    { \
        SetVertexShader(CompileShader(vs_5_0, PostProcessVS())); \
        SetPixelShader(CompileShader(ps_5_0, ps())); \
        SetBlendState(EdgeNoBlend, float4(0, 0, 0, 0), 0xFFFFFFFF); \
        SetDepthStencilState(EdgeNoDepth, 0); \
        SetRasterizerState(EdgeNoCull); \
    }

technique11 EdgeDetect { EDGE_PASS(SimplePS) }
technique11 EdgeDetectSobel3x3 { EDGE_PASS(Sobel3x3PS) }
technique11 EdgeDetectSobel5x5 { EDGE_PASS(Sobel5x5PS) }
technique11 EdgeDetectSobel7x7 { EDGE_PASS(Sobel7x7PS) }
technique11 EdgeDetectSobelXY { EDGE_PASS(SobelXYPS) }
technique11 NonMaximalSupressEdges { EDGE_PASS(SuppressPS) }
