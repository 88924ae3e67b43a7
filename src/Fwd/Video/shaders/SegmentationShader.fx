// The segmentation filter's passes: a rough mask (or velocity field)
// refined by a joint bilateral filter whose weights come from a colour
// guide, run on every level of a pyramid and summed back up from the
// coarsest level, plus the single passes around it.
//
// Colour similarity: w(a, b) = 1 - saturate(|a - b| * EdgeThreshold), the
// Euclidean distance over the colour channels. A threshold of 0 weighs every
// neighbour 1 (a box filter); colours further apart than 1 / EdgeThreshold
// weigh 0, so the filter never carries a value across a strong edge.
//
// Mask weights are kept as (background, foreground, count) sums rather than
// as a mean, so that coarser levels can be added onto finer ones and the
// mask is their ratio at the end.

Texture2D InputBuffer : INPUTBUFFER;
Texture2D UpsampledInputBuffer : UPSAMPLEDINPUTBUFFER;
Texture2D MaskBuffer : MASKBUFFER;
Texture2D DisparityBuffer : DISPARITYBUFFER;
Texture2D VelocityBuffer : VELOCITYBUFFER;

float EdgeThreshold : EDGETHRESHOLD = 0.0;
int SrcMipLevel : SRCMIPLEVEL = 0;
int SourceImageWidth : SOURCEIMAGEWIDTH = 1;
int SourceImageHeight : SOURCEIMAGEHEIGHT = 1;
int CompIntoAlpha : COMPINTOALPHA = 0;
float2 InvOpticalFlowSize : INVOPTICALFLOWSIZE = float2(1.0, 1.0);
// Kept for the separable blurs below; the refinement reads none of it.
int BlurWidth : BLURWIDTH = 1;

SamplerState LinearClampSampler { Filter = MIN_MAG_MIP_LINEAR; AddressU = CLAMP; AddressV = CLAMP; };

BlendState NoBlend { BlendEnable[0] = FALSE; };
BlendState AdditiveBlend
{
    BlendEnable[0] = TRUE;
    SrcBlend = ONE;
    DestBlend = ONE;
    BlendOp = ADD;
    SrcBlendAlpha = ONE;
    DestBlendAlpha = ONE;
    BlendOpAlpha = ADD;
};
DepthStencilState NoDepthState { DepthEnable = FALSE; DepthWriteMask = ZERO; };
RasterizerState NoCullState { CullMode = NONE; FillMode = SOLID; ScissorEnable = FALSE; };

#define MASK_RADIUS 7
#define VELOCITY_RADIUS 5
#define MIN_WEIGHT_SUM 0.0001

struct FullScreenOut
{
    float4 position : SV_Position;
    float2 uv : TEXCOORD0;
};

// Corners (-1, 1), (3, 1), (-1, -3): the viewport is the triangle's inner
// square, whatever geometry stream is bound.
FullScreenOut FullScreenVS(uint id : SV_VertexID)
{
    float2 uv = float2((id << 1) & 2, id & 2);
    FullScreenOut o;
    o.position = float4(uv.x * 2.0 - 1.0, 1.0 - uv.y * 2.0, 0, 1);
    o.uv = uv;
    return o;
}

float ColourWeight(float3 a, float3 b)
{
    return 1.0 - saturate(length(a - b) * EdgeThreshold);
}

float ColourWeight4(float4 a, float4 b)
{
    return 1.0 - saturate(length(a - b) * EdgeThreshold);
}

bool InsideSource(int2 q)
{
    return q.x >= 0 && q.y >= 0 && q.x < SourceImageWidth && q.y < SourceImageHeight;
}

int2 PixelOf(FullScreenOut i)
{
    return int2(i.position.xy);
}

float4 CombineColourAndMaskPS(FullScreenOut i) : SV_Target
{
    const int2 p = PixelOf(i);
    return float4(InputBuffer.Load(int3(p, 0)).rgb, MaskBuffer.Load(int3(p, 0)).r);
}

// At a half-size target the sample falls on the corner of four source
// texels, which the bilinear filter averages.
float4 CopyFilteredPS(FullScreenOut i) : SV_Target
{
    return InputBuffer.SampleLevel(LinearClampSampler, i.uv, 0);
}

float4 BilateralBlurMaskCombinedPS(FullScreenOut i) : SV_Target
{
    const int2 p = PixelOf(i);
    const float4 c = InputBuffer.Load(int3(p, SrcMipLevel));
    float3 sum = float3(1.0 - c.a, c.a, 1.0);
    for (int dy = -MASK_RADIUS; dy <= MASK_RADIUS; ++dy)
    {
        for (int dx = -MASK_RADIUS; dx <= MASK_RADIUS; ++dx)
        {
            const int2 q = p + int2(dx, dy);
            if ((dx == 0 && dy == 0) || !InsideSource(q))
                continue;
            const float4 s = InputBuffer.Load(int3(q, SrcMipLevel));
            sum += ColourWeight(s.rgb, c.rgb) * float3(1.0 - s.a, s.a, 1.0);
        }
    }
    return float4(sum, 1.0);
}

// Coarse pixels past the last row or column read the last one: a fetch
// outside a texture has no defined value.
int2 CoarsePixel(int2 q, int2 size)
{
    return min(q, size - 1);
}

float4 BilateralBlurUpsampleDisparitiesPS(FullScreenOut i) : SV_Target
{
    const int2 p = PixelOf(i);
    const float4 g = UpsampledInputBuffer.Load(int3(p, 0));
    uint coarseWidth, coarseHeight;
    InputBuffer.GetDimensions(coarseWidth, coarseHeight);
    const int2 size = int2(max(coarseWidth, 1u), max(coarseHeight, 1u));
    const int2 q = p / 2;
    const int2 corners[4] = {int2(0, 0), int2(1, 0), int2(0, 1), int2(1, 1)};
    float weights[4];
    float total = 0.0;
    for (int k = 0; k < 4; ++k)
    {
        const int2 qk = CoarsePixel(q + corners[k], size);
        weights[k] = ColourWeight(InputBuffer.Load(int3(qk, 0)).rgb, g.rgb);
        total += weights[k];
    }
    total = max(total, MIN_WEIGHT_SUM);
    float4 result = 0;
    for (int n = 0; n < 4; ++n)
    {
        const int2 qk = CoarsePixel(q + corners[n], size);
        result += (weights[n] / total) * DisparityBuffer.Load(int3(qk, 0));
    }
    return result;
}

float4 BilateralBlurFinaliseMaskPS(FullScreenOut i) : SV_Target
{
    const float4 d = DisparityBuffer.Load(int3(PixelOf(i), 0));
    const float a = d.x / d.z;
    const float b = d.y / d.z;
    const float mask = saturate(((b - a) / (a + b)) * 0.5 + 0.5);
    return float4(mask, mask, mask, 1.0);
}

// The loop includes the centre on top of the starting value, so the
// centre weighs twice an identical neighbour.
float4 BilateralBlurVelocityPS(FullScreenOut i) : SV_Target
{
    const int2 p = PixelOf(i);
    const float4 c = InputBuffer.Load(int3(p, SrcMipLevel));
    const float2 v = VelocityBuffer.Load(int3(p, SrcMipLevel)).xy;
    float4 sum = float4(v, 0.0, 1.0);
    for (int dy = -VELOCITY_RADIUS; dy <= VELOCITY_RADIUS; ++dy)
    {
        for (int dx = -VELOCITY_RADIUS; dx <= VELOCITY_RADIUS; ++dx)
        {
            const int2 q = p + int2(dx, dy);
            if (!InsideSource(q))
                continue;
            const float w = ColourWeight4(InputBuffer.Load(int3(q, SrcMipLevel)), c);
            sum += w * float4(VelocityBuffer.Load(int3(q, SrcMipLevel)).xy, 0.0, 1.0);
        }
    }
    return sum;
}

float4 BilateralBlurFinaliseVelocityPS(FullScreenOut i) : SV_Target
{
    const float4 d = DisparityBuffer.Load(int3(PixelOf(i), 0));
    return float4(d.x / d.w, d.y / d.w, 0.0, 1.0);
}

float4 OutputMaskPS(FullScreenOut i) : SV_Target
{
    const int2 p = PixelOf(i);
    const float m = MaskBuffer.Load(int3(p, 0)).r;
    const float shaped = saturate((m * 2.0 - 1.0) * 2.5 + 0.5);
    if (CompIntoAlpha != 0)
        return float4(InputBuffer.Load(int3(p, 0)).rgb, shaped);
    return float4(shaped, shaped, shaped, 1.0);
}

float4 OutputVelocityPS(FullScreenOut i) : SV_Target
{
    const float2 v = VelocityBuffer.Load(int3(PixelOf(i), 0)).xy;
    return float4(abs(v) * 0.1, 0.0, 1.0);
}

// Velocities are in texels of the velocity image with y up; each pixel
// reads where its content was.
float4 ReprojectWithVelocityPS(FullScreenOut i) : SV_Target
{
    const float2 v = VelocityBuffer.SampleLevel(LinearClampSampler, i.uv, 0).xy * InvOpticalFlowSize;
    return UpsampledInputBuffer.SampleLevel(LinearClampSampler, i.uv - float2(v.x, -v.y), 0);
}

// Separable box blurs of BlurWidth texels each side, and bilateral blurs of
// the colour and of the mask alone.
float4 BlurXPS(FullScreenOut i) : SV_Target
{
    const int2 p = PixelOf(i);
    float4 sum = 0;
    float count = 0;
    for (int d = -BlurWidth; d <= BlurWidth; ++d)
    {
        const int2 q = p + int2(d, 0);
        if (!InsideSource(q))
            continue;
        sum += InputBuffer.Load(int3(q, SrcMipLevel));
        count += 1.0;
    }
    return sum / max(count, 1.0);
}

float4 BlurYPS(FullScreenOut i) : SV_Target
{
    const int2 p = PixelOf(i);
    float4 sum = 0;
    float count = 0;
    for (int d = -BlurWidth; d <= BlurWidth; ++d)
    {
        const int2 q = p + int2(0, d);
        if (!InsideSource(q))
            continue;
        sum += InputBuffer.Load(int3(q, SrcMipLevel));
        count += 1.0;
    }
    return sum / max(count, 1.0);
}

float4 BilateralBlurPS(FullScreenOut i) : SV_Target
{
    const int2 p = PixelOf(i);
    const float4 c = InputBuffer.Load(int3(p, SrcMipLevel));
    float4 sum = 0;
    float total = 0;
    for (int dy = -MASK_RADIUS; dy <= MASK_RADIUS; ++dy)
    {
        for (int dx = -MASK_RADIUS; dx <= MASK_RADIUS; ++dx)
        {
            const int2 q = p + int2(dx, dy);
            if (!InsideSource(q))
                continue;
            const float4 s = InputBuffer.Load(int3(q, SrcMipLevel));
            const float w = ColourWeight(s.rgb, c.rgb);
            sum += w * s;
            total += w;
        }
    }
    return sum / max(total, MIN_WEIGHT_SUM);
}

float4 BilateralBlurMaskPS(FullScreenOut i) : SV_Target
{
    const int2 p = PixelOf(i);
    const float3 c = InputBuffer.Load(int3(p, SrcMipLevel)).rgb;
    float sum = 0;
    float total = 0;
    for (int dy = -MASK_RADIUS; dy <= MASK_RADIUS; ++dy)
    {
        for (int dx = -MASK_RADIUS; dx <= MASK_RADIUS; ++dx)
        {
            const int2 q = p + int2(dx, dy);
            if (!InsideSource(q))
                continue;
            const float w = ColourWeight(InputBuffer.Load(int3(q, SrcMipLevel)).rgb, c);
            sum += w * MaskBuffer.Load(int3(q, SrcMipLevel)).r;
            total += w;
        }
    }
    const float mask = sum / max(total, MIN_WEIGHT_SUM);
    return float4(mask, mask, mask, 1.0);
}

#define FULL_SCREEN_PASS(ps, blend) \
    pass P0 \
    { \
        SetVertexShader(CompileShader(vs_5_0, FullScreenVS())); \
        SetGeometryShader(NULL); \
        SetPixelShader(CompileShader(ps_5_0, ps())); \
        SetBlendState(blend, float4(0, 0, 0, 0), 0xFFFFFFFF); \
        SetDepthStencilState(NoDepthState, 0); \
        SetRasterizerState(NoCullState); \
    }

technique11 CombineColourAndMask { FULL_SCREEN_PASS(CombineColourAndMaskPS, NoBlend) }
technique11 CopyFiltered { FULL_SCREEN_PASS(CopyFilteredPS, NoBlend) }
technique11 BilateralBlurMaskCombined { FULL_SCREEN_PASS(BilateralBlurMaskCombinedPS, NoBlend) }
technique11 BilateralBlurUpsampleDisparities { FULL_SCREEN_PASS(BilateralBlurUpsampleDisparitiesPS, AdditiveBlend) }
technique11 BilateralBlurFinaliseMask { FULL_SCREEN_PASS(BilateralBlurFinaliseMaskPS, NoBlend) }
technique11 BilateralBlurVelocity { FULL_SCREEN_PASS(BilateralBlurVelocityPS, NoBlend) }
technique11 BilateralBlurFinaliseVelocity { FULL_SCREEN_PASS(BilateralBlurFinaliseVelocityPS, NoBlend) }
technique11 OutputMask { FULL_SCREEN_PASS(OutputMaskPS, NoBlend) }
technique11 OutputVelocity { FULL_SCREEN_PASS(OutputVelocityPS, NoBlend) }
technique11 ReprojectWithVelocity { FULL_SCREEN_PASS(ReprojectWithVelocityPS, NoBlend) }
technique11 BlurX { FULL_SCREEN_PASS(BlurXPS, NoBlend) }
technique11 BlurY { FULL_SCREEN_PASS(BlurYPS, NoBlend) }
technique11 BilateralBlur { FULL_SCREEN_PASS(BilateralBlurPS, NoBlend) }
technique11 BilateralBlurMask { FULL_SCREEN_PASS(BilateralBlurMaskPS, NoBlend) }
