// Stereo disparity of side-by-side images (left eye in the left half, right
// eye in the right half) for the vision utilities.
//
// An error array holds, per pixel of one eye's half, the matching errors of
// sixteen candidate disparities in four RGBA8 slices: error k lives in
// slice k >> 2, channel k & 3. Candidate k shifts the other half by
// 8k x INTEROCCULARDISTANCE / 128 of the full image width, searched over
// nine sub-steps of 1/128 around it, so with a distance of 1 the candidates
// sit at 0, 1/16, ..., 15/16 of the width.
//
// Compute passes run 8 x 8 threads per group; the callers dispatch enough
// groups to cover the array (a remainder takes one more group) and every
// thread outside the array leaves at once. Neighbourhood reads skip pixels
// outside their image, so no pass reads memory it does not own.

Texture2D InputTexture : INPUTTEXTURE;
Texture2D ColourInputTexture : COLOURINPUTTEXTURE;
Texture2D ColourInputTexture2 : COLOURINPUTTEXTURE2;
Texture2DArray<float4> ErrorTextureArray : ERRORTEXTUREARRAY;
Texture2DArray<float4> ErrorTextureArray2 : ERRORTEXTUREARRAY2;
RWTexture2DArray<float4> RWErrorTextureArray : RWERRORTEXTUREARRAY <string Format = "R8G8B8A8_UNORM";>;
Texture2D DisparityTexture : DISPARITYTEXTURE;
Texture2D DisparityRightTexture : DISPARITYRIGHTTEXTURE;

float InterocularDistance : INTEROCCULARDISTANCE = 0.1;
float BackPlaneBias : BACKPLANEBIAS = 0.1;
float EdgeThreshold : EDGETHRESHOLD = 0.2;
uint DisparityOffset : DISPARITYOFFSET = 0;
float PrevDisparityWeight : PREVDISPARITYWEIGHT = 0.5;
float DepthClipNear : DEPTHCLIPNEAR = 0.0;
float DepthClipFar : DEPTHCLIPFAR = 1.0;
float2 CopyToScreenPos : COPYTOSCREENPOS = float2(0, 0);
float2 CopyToScreenSize : COPYTOSCREENSIZE = float2(1, 1);

SamplerState PointClampSampler { Filter = MIN_MAG_MIP_POINT; AddressU = CLAMP; AddressV = CLAMP; };
SamplerState LinearClampSampler { Filter = MIN_MAG_MIP_LINEAR; AddressU = CLAMP; AddressV = CLAMP; };
BlendState NoBlend { BlendEnable[0] = FALSE; };
DepthStencilState NoDepthState { DepthEnable = FALSE; DepthWriteMask = ZERO; };
RasterizerState DefaultRasterState { CullMode = NONE; FillMode = SOLID; ScissorEnable = FALSE; };

static const uint kDisparities = 16;
static const uint kSlices = 4;
static const int kSubSteps = 4;
// The weight of a coarse neighbour falls by e^-30 per unit of colour
// difference when errors are carried up the pyramid.
static const float kUpsampleColourFalloff = 30.0;
// The best error starts above anything an 8-bit error can hold.
static const float kNoError = 100000.0;

struct FullScreenOut
{
    float4 position : SV_Position;
    float2 uv : TEXCOORD0;
};

FullScreenOut FullScreenVS(uint id : SV_VertexID)
{
    // Texture coordinates (0, 0), (2, 0), (0, 2): the viewport is the inner
    // square of the triangle.
    float2 uv = float2((id << 1) & 2, id & 2);
    FullScreenOut o;
    o.position = float4(uv.x * 2.0 - 1.0, 1.0 - uv.y * 2.0, 0, 1);
    o.uv = uv;
    return o;
}

float ColourDifference(float3 a, float3 b)
{
    const float3 d = abs(a - b);
    return d.r + d.g + d.b;
}

uint3 ArraySize(Texture2DArray<float4> array)
{
    uint w, h, s;
    array.GetDimensions(w, h, s);
    return uint3(w, h, s);
}

bool Inside(int2 p, uint2 size)
{
    return p.x >= 0 && p.y >= 0 && p.x < int(size.x) && p.y < int(size.y);
}

uint3 WrittenSize()
{
    uint w, h, s;
    RWErrorTextureArray.GetDimensions(w, h, s);
    return uint3(w, h, s);
}

// Colour reads stay inside their image whatever the sizes a caller pairs.
float3 ColourAt(Texture2D image, int2 p)
{
    uint w, h;
    image.GetDimensions(w, h);
    return image.Load(int3(clamp(p, int2(0, 0), int2(w, h) - 1), 0)).rgb;
}

// ---- Matching errors -------------------------------------------------------------

// The errors of the array pixel p of one eye: the reference colour is the
// eye's own pixel, the candidates are read bilinearly (clamped) from the
// other half at pixel centres, shifted right for the left eye and left for
// the right eye.
void EvaluateDisparities(uint2 p, bool leftEye)
{
    uint width, height;
    InputTexture.GetDimensions(width, height);
    const uint halfWidth = width / 2;
    if (p.x >= halfWidth || p.y >= height)
        return;
    const float3 reference = ColourAt(InputTexture, int2(p.x + (leftEye ? 0 : halfWidth), p.y));
    const float u = (p.x + 0.5) / float(halfWidth);
    const float v = (p.y + 0.5) / float(height);
    const float step = InterocularDistance / 128.0;
    float errors[16];
    [unroll] for (uint k = 0; k < kDisparities; ++k)
    {
        float best = kNoError;
        [unroll] for (int j = -kSubSteps; j <= kSubSteps; ++j)
        {
            const float shift = float(int(8 * k) + j) * step;
            const float2 uv = leftEye ? float2(0.5 + u * 0.5 + shift, v) : float2(u * 0.5 - shift, v);
            best = min(best, ColourDifference(reference, InputTexture.SampleLevel(LinearClampSampler, uv, 0).rgb));
        }
        errors[k] = best;
    }
    // The back plane (no shift) is favoured by the bias.
    errors[0] = max(errors[0] - BackPlaneBias, 0.0);
    [unroll] for (uint s = 0; s < kSlices; ++s)
        RWErrorTextureArray[uint3(p, s)] =
            saturate(float4(errors[s * 4], errors[s * 4 + 1], errors[s * 4 + 2], errors[s * 4 + 3]));
}

[numthreads(8, 8, 1)]
void EvaluatePixelDisparities16LeftCS(uint3 id : SV_DispatchThreadID)
{
    EvaluateDisparities(id.xy, true);
}

[numthreads(8, 8, 1)]
void EvaluatePixelDisparities16RightCS(uint3 id : SV_DispatchThreadID)
{
    EvaluateDisparities(id.xy, false);
}

// ---- Edge-aware smoothing ---------------------------------------------------------

// Joint bilateral average of the sixteen errors over the window, weighed by
// the colour difference to the centre in the eye's half of the level's
// colour image. The weight sum starts at 0.0001.
void SmoothDisparities(uint2 p, int radius)
{
    const uint3 written = WrittenSize();
    if (p.x >= written.x || p.y >= written.y)
        return;
    const uint3 size = ArraySize(ErrorTextureArray);
    const int offset = int(DisparityOffset);
    const float3 centre = ColourAt(ColourInputTexture, int2(p.x + offset, p.y));
    float4 sum[4] = {float4(0, 0, 0, 0), float4(0, 0, 0, 0), float4(0, 0, 0, 0), float4(0, 0, 0, 0)};
    float weights = 0.0001;
    for (int dy = -radius; dy <= radius; ++dy)
    {
        for (int dx = -radius; dx <= radius; ++dx)
        {
            const int2 q = int2(p) + int2(dx, dy);
            if (!Inside(q, size.xy))
                continue;
            const float w =
                exp(-EdgeThreshold * ColourDifference(centre, ColourAt(ColourInputTexture, int2(q.x + offset, q.y))));
            [unroll] for (uint s = 0; s < kSlices; ++s)
                sum[s] += w * ErrorTextureArray.Load(int4(q, s, 0));
            weights += w;
        }
    }
    [unroll] for (uint s = 0; s < kSlices; ++s)
        RWErrorTextureArray[uint3(p, s)] = sum[s] / weights;
}

[numthreads(8, 8, 1)]
void SmoothPixelDisparitiesCS(uint3 id : SV_DispatchThreadID)
{
    SmoothDisparities(id.xy, 2);
}

[numthreads(8, 8, 1)]
void SmoothPixelDisparitiesLargeCS(uint3 id : SV_DispatchThreadID)
{
    SmoothDisparities(id.xy, 10);
}

// ---- Pyramid steps ----------------------------------------------------------------

// Point sampling: output (x, y) keeps source pixel (2x, 2y).
[numthreads(8, 8, 1)]
void DownsampleDisparitiesCS(uint3 id : SV_DispatchThreadID)
{
    const uint3 written = WrittenSize();
    if (id.x >= written.x || id.y >= written.y)
        return;
    const int2 source = min(int2(id.xy * 2), int2(ArraySize(ErrorTextureArray).xy) - 1);
    [unroll] for (uint slice = 0; slice < kSlices; ++slice)
        RWErrorTextureArray[uint3(id.xy, slice)] = ErrorTextureArray.Load(int4(source, slice, 0));
}

// The coarse errors about (x / 2, y / 2), weighed by colour likeness to the
// fine pixel, give A; the fine errors are pulled towards A, keeping
// PREVDISPARITYWEIGHT of their own difference. Where every weight has
// vanished (colours far apart all round) the plain mean serves as A.
[numthreads(8, 8, 1)]
void UpsampleDisparitiesCS(uint3 id : SV_DispatchThreadID)
{
    const uint3 written = WrittenSize();
    if (id.x >= written.x || id.y >= written.y)
        return;
    const bool fineInside = Inside(int2(id.xy), ArraySize(ErrorTextureArray).xy);
    const uint3 coarseSize = ArraySize(ErrorTextureArray2);
    const int fineOffset = int(DisparityOffset);
    const int coarseOffset = fineOffset / 2;
    const float3 centre = ColourAt(ColourInputTexture, int2(id.x + fineOffset, id.y));
    const int2 c = int2(id.xy) / 2;
    float4 weighted[4] = {float4(0, 0, 0, 0), float4(0, 0, 0, 0), float4(0, 0, 0, 0), float4(0, 0, 0, 0)};
    float4 plain[4] = {float4(0, 0, 0, 0), float4(0, 0, 0, 0), float4(0, 0, 0, 0), float4(0, 0, 0, 0)};
    float weights = 0.0;
    float count = 0.0;
    [unroll] for (int dy = -1; dy <= 1; ++dy)
    {
        [unroll] for (int dx = -1; dx <= 1; ++dx)
        {
            const int2 q = c + int2(dx, dy);
            if (!Inside(q, coarseSize.xy))
                continue;
            const float w = exp(-kUpsampleColourFalloff *
                                ColourDifference(centre, ColourAt(ColourInputTexture2, int2(q.x + coarseOffset, q.y))));
            [unroll] for (uint s = 0; s < kSlices; ++s)
            {
                const float4 e = ErrorTextureArray2.Load(int4(q, s, 0));
                weighted[s] += w * e;
                plain[s] += e;
            }
            weights += w;
            count += 1.0;
        }
    }
    [unroll] for (uint s = 0; s < kSlices; ++s)
    {
        const float4 a = weights > 0.0 ? weighted[s] / weights : plain[s] / max(count, 1.0);
        const float4 fine = fineInside ? ErrorTextureArray.Load(int4(id.xy, s, 0)) : a;
        RWErrorTextureArray[uint3(id.xy, s)] = a + PrevDisparityWeight * (fine - a);
    }
}

// ---- Best disparity ---------------------------------------------------------------

// The lowest error's disparity k (the lowest k on ties) refined by the
// parabola through its neighbours' errors a (k - 1) and b (k + 1), clamped at
// the ends: f = (a - b) / (a + b - 2e). Flat errors (a = b = e) give f = 0.
float4 GetBestDisparityWeightPS(FullScreenOut i) : SV_Target
{
    const int2 p = int2(i.position.xy);
    float errors[16];
    [unroll] for (uint s = 0; s < kSlices; ++s)
    {
        const float4 e = ErrorTextureArray.Load(int4(p, s, 0));
        errors[s * 4] = e.r;
        errors[s * 4 + 1] = e.g;
        errors[s * 4 + 2] = e.b;
        errors[s * 4 + 3] = e.a;
    }
    int best = 0;
    float lowest = kNoError;
    [unroll] for (int k = 0; k < int(kDisparities); ++k)
    {
        if (errors[k] < lowest)
        {
            lowest = errors[k];
            best = k;
        }
    }
    const float a = errors[max(best - 1, 0)];
    const float b = errors[min(best + 1, int(kDisparities) - 1)];
    const float denominator = a + b - 2.0 * lowest;
    const float f = denominator > 0.0 ? (a - b) / denominator : 0.0;
    const float d = (float(best) + f) / float(kDisparities);
    return float4(d, d, d, 1.0);
}

// ---- Depth mask -------------------------------------------------------------------

// Inside where both eyes' disparities lie strictly between the clips; the
// right eye's is read where the left pixel's disparity points in its half.
float4 GenerateMaskFromDisparityPS(FullScreenOut i) : SV_Target
{
    const float left = DisparityTexture.Load(int3(int2(i.position.xy), 0)).r;
    const float2 uv = i.uv + float2(2.0 * left * InterocularDistance, 0.0);
    const float right = DisparityRightTexture.SampleLevel(LinearClampSampler, uv, 0).r;
    const bool inside = DepthClipNear < left && left < DepthClipFar && DepthClipNear < right && right < DepthClipFar;
    const float m = inside ? 1.0 : 0.0;
    return float4(m, m, m, 1.0);
}

// ---- Inspection -------------------------------------------------------------------

struct QuadIn
{
    float3 position : POSITION;
    float2 uv : TEXCOORD0;
};

// The quad fills the middle 90 % of its tile (COPYTOSCREENPOS, size
// COPYTOSCREENSIZE, in viewport fractions with y down).
FullScreenOut CopyDisparityToScreenVS(QuadIn i)
{
    const float2 screen = CopyToScreenPos + CopyToScreenSize * (0.5 + (i.uv - 0.5) * 0.9);
    FullScreenOut o;
    o.position = float4(screen.x * 2.0 - 1.0, 1.0 - screen.y * 2.0, 0, 1);
    o.uv = i.uv;
    return o;
}

// Error DISPARITYOFFSET, three times as bright, as grey.
float4 CopyDisparityToScreenPS(FullScreenOut i) : SV_Target
{
    const uint index = DisparityOffset;
    const float4 e = ErrorTextureArray.SampleLevel(LinearClampSampler, float3(i.uv, float(index >> 2)), 0);
    const uint channel = index & 3;
    const float4 pick = float4(channel == 0, channel == 1, channel == 2, channel == 3);
    const float v = dot(e, pick) * 3.0;
    return float4(v, v, v, 1.0);
}

#define STEREO_PIXEL_PASS(vs, ps) \
    pass P0 \
    { \
        SetVertexShader(CompileShader(vs_5_0, vs())); \
        SetGeometryShader(NULL); \
        SetPixelShader(CompileShader(ps_5_0, ps())); \
        SetBlendState(NoBlend, float4(0, 0, 0, 0), 0xFFFFFFFF); \
        SetDepthStencilState(NoDepthState, 0); \
        SetRasterizerState(DefaultRasterState); \
    }

#define STEREO_COMPUTE_PASS(cs) \
    pass P0 { SetComputeShader(CompileShader(cs_5_0, cs())); }

technique11 EvaluatePixelDisparities16Left { STEREO_COMPUTE_PASS(EvaluatePixelDisparities16LeftCS) }
technique11 EvaluatePixelDisparities16Right { STEREO_COMPUTE_PASS(EvaluatePixelDisparities16RightCS) }
technique11 SmoothPixelDisparities { STEREO_COMPUTE_PASS(SmoothPixelDisparitiesCS) }
technique11 SmoothPixelDisparitiesLarge { STEREO_COMPUTE_PASS(SmoothPixelDisparitiesLargeCS) }
technique11 DownsampleDisparities { STEREO_COMPUTE_PASS(DownsampleDisparitiesCS) }
technique11 UpsampleDisparities { STEREO_COMPUTE_PASS(UpsampleDisparitiesCS) }
technique11 GetBestDisparityWeight { STEREO_PIXEL_PASS(FullScreenVS, GetBestDisparityWeightPS) }
technique11 GenerateMaskFromDisparity { STEREO_PIXEL_PASS(FullScreenVS, GenerateMaskFromDisparityPS) }
technique11 CopyDisparityToScreen { STEREO_PIXEL_PASS(CopyDisparityToScreenVS, CopyDisparityToScreenPS) }
