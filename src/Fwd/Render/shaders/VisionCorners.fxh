// Corner and feature-point detection.
//
// A corner buffer holds CORNER_CAPACITY float2 pixel positions behind a
// hidden counter; the operations clear it to all ones first, so an unused
// entry reads as not-a-number and counts as empty (an entry is valid when
// both coordinates are 0 or more). Appends past the capacity still count but
// write nothing, and give the pixel no index, so every reader bounds itself
// by min(counter, capacity).
//
// Detector passes are full-screen pixel passes into an R32_UINT corner index
// target: each pixel writes the list index of the corner it appended, or all
// ones. Positions are pixel centres (x + 0.5, y + 0.5). The 8-neighbourhood
// is CornerNeighbour; neighbours outside the image are not compared.
//
// Regions: when m_numRegions is above 0 a pixel centre, mapped to
// P = (2 x / W - 1, 1 - 2 y / H), must lie on the inner side of every edge
// a -> b of at least one region: (P.x - a.x)(b.y - a.y) - (b.x - a.x)(P.y - a.y)
// >= 0, the last point wrapping to the first.

#define CORNER_CAPACITY 65536
#define CORNER_NONE 0xFFFFFFFF

cbuffer RegionConstantBuffer
{
    float4 m_regionPoints[256];
    uint4 m_regionOffsetsCounts[64];
    uint m_numRegions;
    uint m_pad0;
    uint m_pad1;
    uint m_pad2;
};

int BaseRandomValue : BASERANDOMVALUE = 0;
RWStructuredBuffer<float2> RWCornerBuffer : RWCORNERBUFFER : register(u1);
StructuredBuffer<float2> CornerBuffer : CORNERBUFFER;
Texture2D<uint> SegmentationIndexTexture : SEGMENTATIONINDEXTEXTURE;
RWStructuredBuffer<float> RWFeatureScoreBuffer : RWFEATURESCOREBUFFER : register(u2);
StructuredBuffer<float> FeatureScoreBuffer : FEATURESCOREBUFFER;
StructuredBuffer<uint> FeatureStatusBuffer : FEATURESTATUSBUFFER;
RWStructuredBuffer<uint> RWFeatureStatusBuffer : RWFEATURESTATUSBUFFER : register(u3);

// The n-th of the eight neighbours, row by row from the top left:
// (-1, -1), (0, -1), (1, -1), (-1, 0), (1, 0), (-1, 1), (0, 1), (1, 1).
// Worked out rather than read from a table: a table indexed in a loop ends
// up in per-pixel scratch memory on some compilers, which costs a third of
// a detector pass.
int2 CornerNeighbour(int n)
{
    const int k = n < 4 ? n : n + 1;
    return int2(k % 3 - 1, k / 3 - 1);
}

// Integer hash in [0, 1): the same on every GPU.
float CornerHash(int n)
{
    const int m = (n << 13) ^ n;
    const int v = (m * (m * m * 15731 + 789221) + 1376312589) & 0x7FFFFFFF;
    return float(v) * (1.0 / 2147483648.0);
}

bool CornerIsValid(float2 p)
{
    return p.x >= 0.0 && p.y >= 0.0;
}

bool InsideCornerRegions(float2 centre, float2 size)
{
    if (m_numRegions == 0)
        return true;
    const float2 P = float2(2.0 * centre.x / size.x - 1.0, 1.0 - 2.0 * centre.y / size.y);
    for (uint r = 0; r < min(m_numRegions, 64u); ++r)
    {
        const uint first = m_regionOffsetsCounts[r].x;
        const uint n = m_regionOffsetsCounts[r].y;
        bool inside = n > 0;
        for (uint k = 0; k < n && inside; ++k)
        {
            const float2 a = m_regionPoints[min(first + k, 255u)].xy;
            const float2 b = m_regionPoints[min(first + (k + 1) % n, 255u)].xy;
            inside = (P.x - a.x) * (b.y - a.y) - (b.x - a.x) * (P.y - a.y) >= 0.0;
        }
        if (inside)
            return true;
    }
    return false;
}

// The index written for the pixel: the slot taken, or none past the capacity.
uint AppendCorner(float2 p)
{
    const uint i = RWCornerBuffer.IncrementCounter();
    if (i >= CORNER_CAPACITY)
        return CORNER_NONE;
    RWCornerBuffer[i] = p;
    return i;
}

bool InsideImage(int2 q, int2 size)
{
    return all(q >= int2(0, 0)) && all(q < size);
}

// Gradients of the colour at the kernel width, weighted to a brightness;
// the structure tensor terms (gx gx, gx gy, gy gy, 1).
float4 EdgeDetectEigenValuesPS(FullScreenOut input) : SV_Target
{
    uint w, h;
    InputTexture.GetDimensions(w, h);
    const int2 hi = int2(w, h) - 1;
    const int2 p = int2(input.position.xy);
    const int k = int(KernelWidth);
    const float3 weights = float3(0.57, 0.28, 0.15);
    const float3 right = InputTexture.Load(int3(clamp(p + int2(k, 0), int2(0, 0), hi), 0)).rgb;
    const float3 left = InputTexture.Load(int3(clamp(p - int2(k, 0), int2(0, 0), hi), 0)).rgb;
    const float3 down = InputTexture.Load(int3(clamp(p + int2(0, k), int2(0, 0), hi), 0)).rgb;
    const float3 up = InputTexture.Load(int3(clamp(p - int2(0, k), int2(0, 0), hi), 0)).rgb;
    const float gx = 5.0 * dot(abs(right - left), weights);
    const float gy = 5.0 * dot(abs(down - up), weights);
    return float4(gx * gx, gx * gy, gy * gy, 1.0);
}

// The smaller eigenvalue of the tensor held in (r, g, b).
float CornerResponse(int2 p)
{
    const float3 e = InputTexture.Load(int3(p, 0)).rgb;
    const float half = 0.5 * (e.r - e.b);
    return 0.5 * (e.r + e.b) - sqrt(half * half + e.g * e.g);
}

uint ExtractCornersPS(FullScreenOut input) : SV_Target
{
    uint w, h;
    InputTexture.GetDimensions(w, h);
    const int2 size = int2(w, h);
    const int2 p = int2(input.position.xy);
    const float r = CornerResponse(p);
    if (!(r > FilterThreshold && r > 0.0))
        return CORNER_NONE;
    for (int n = 0; n < 8; ++n)
    {
        const int2 q = p + CornerNeighbour(n);
        if (InsideImage(q, size) && !(r > CornerResponse(q)))
            return CORNER_NONE;
    }
    float2 c = float2(p) + 0.5;
    if (!InsideCornerRegions(c, float2(size)))
        return CORNER_NONE;
    const int s = int(c.y * float(w) + c.x + float(BaseRandomValue));
    c += float2(CornerHash(2 * s), CornerHash(2 * s + 1)) * FilterResultScale;
    return AppendCorner(c);
}

float ThresholdedValue(int2 q)
{
    const float v = InputTexture.Load(int3(q, 0)).r;
    return v > FilterThreshold ? v : 0.0;
}

uint ExtractThresholdedPointsPS(FullScreenOut input) : SV_Target
{
    uint w, h;
    InputTexture.GetDimensions(w, h);
    const int2 size = int2(w, h);
    const int2 p = int2(input.position.xy);
    const float v = InputTexture.Load(int3(p, 0)).r;
    if (!(v > FilterThreshold && v > 0.0))
        return CORNER_NONE;
    for (int n = 0; n < 8; ++n)
    {
        const int2 q = p + CornerNeighbour(n);
        if (InsideImage(q, size) && ThresholdedValue(q) >= v)
            return CORNER_NONE;
    }
    return AppendCorner(float2(p) + 0.5);
}

// One thread per entry: scores of the colour spread over the 9 x 9 window
// around the corner, plus a tie-breaker in [0, 1).
[numthreads(64, 1, 1)]
void EvaluateCornerWeightingScoreCS(uint3 id : SV_DispatchThreadID)
{
    const uint i = id.x;
    if (i >= CORNER_CAPACITY)
        return;
    const float2 p = CornerBuffer[i];
    if (!CornerIsValid(p))
    {
        RWFeatureScoreBuffer[i] = 0.0;
        return;
    }
    uint w, h;
    InputTexture.GetDimensions(w, h);
    const int2 size = int2(w, h);
    const int2 c = int2(p);
    float3 lo = float3(1.0, 1.0, 1.0);
    float3 hi = float3(0.0, 0.0, 0.0);
    for (int y = -4; y <= 4; ++y)
    {
        for (int x = -4; x <= 4; ++x)
        {
            const int2 q = c + int2(x, y);
            if (!InsideImage(q, size))
                continue;
            const float3 v = InputTexture.Load(int3(q, 0)).rgb;
            lo = min(lo, v);
            hi = max(hi, v);
        }
    }
    RWFeatureScoreBuffer[i] = 10.0 * length(hi - lo) + CornerHash(c.y * int(w) + c.x);
}

// Status 0 undecided, 1 rejected, 2 accepted. An undecided corner is
// accepted when no corner within the minimum distance is accepted or
// undecided with a higher score; rejected when one there is accepted.
[numthreads(64, 1, 1)]
void ReduceCornersIterativeCS(uint3 id : SV_DispatchThreadID)
{
    const uint i = id.x;
    if (i >= CORNER_CAPACITY)
        return;
    const uint status = FeatureStatusBuffer[i];
    const float2 p = CornerBuffer[i];
    if (!CornerIsValid(p) || status != 0)
    {
        RWFeatureStatusBuffer[i] = status;
        return;
    }
    uint w, h;
    SegmentationIndexTexture.GetDimensions(w, h);
    const float d = FilterMinimumDistance;
    const int r = int(ceil(d));
    const int2 c = int2(p);
    const int2 lo = max(c - r, int2(0, 0));
    const int2 hi = min(c + r, int2(w, h) - 1);
    const float score = FeatureScoreBuffer[i];
    bool suppressed = false;
    bool beaten = false;
    for (int y = lo.y; y <= hi.y; ++y)
    {
        for (int x = lo.x; x <= hi.x; ++x)
        {
            if (!(length(float2(x, y) + 0.5 - p) < d))
                continue;
            const uint j = SegmentationIndexTexture.Load(int3(x, y, 0));
            if (j == i || j >= CORNER_CAPACITY)
                continue;
            const uint other = FeatureStatusBuffer[j];
            if (other == 2)
                suppressed = true;
            else if (other == 0 && FeatureScoreBuffer[j] > score)
                beaten = true;
        }
    }
    RWFeatureStatusBuffer[i] = !suppressed && !beaten ? 2 : (suppressed ? 1 : 0);
}

[numthreads(64, 1, 1)]
void OutputReducedCornersCS(uint3 id : SV_DispatchThreadID)
{
    const uint i = id.x;
    if (i >= CORNER_CAPACITY)
        return;
    const float2 p = CornerBuffer[i];
    if (CornerIsValid(p) && FeatureStatusBuffer[i] == 2)
        AppendCorner(p);
}

// The points of the first buffer whose score is above the minimum distance.
[numthreads(64, 1, 1)]
void FindGoodCornersCS(uint3 id : SV_DispatchThreadID)
{
    const uint i = id.x;
    if (i >= CORNER_CAPACITY)
        return;
    const float2 p = CornerBuffer[i];
    if (CornerIsValid(p) && FeatureScoreBuffer[i] > FilterMinimumDistance)
        AppendCorner(p);
}

// Edge junctions. For 36 directions t = 0, 5, .. 175 degrees the edge
// image (THRESHOLD the circle radius in pixels) is sampled bilinearly at
// half and full radius on both sides; a direction with both samples of one
// side above 0.2 counts. A counted direction more than ANGLETHRESHOLD
// degrees after the last counted one, and more than that before the first
// branch's opposite, starts a branch weighing its stronger side; pixels of
// more than one branch keep the summed weight.
float AngleThreshold : ANGLETHRESHOLD = 0.0;

float4 EvaluateEdgeCircleWeightPS(FullScreenOut input) : SV_Target
{
    uint w, h;
    EdgeTexture.GetDimensions(w, h);
    const float2 size = float2(w, h);
    const float2 uv = input.position.xy / size;
    if (!(EdgeTexture.Load(int3(int2(input.position.xy), 0)).r > 0.2))
        return float4(0.0, 0.0, 0.0, 0.0);
    const float limit = AngleThreshold * 0.0174533;
    const float pi = 3.14159265;
    float last = -100.0;
    float first = 0.0;
    bool branched = false;
    int branches = 0;
    float weight = 0.0;
    for (int a = 0; a < 36; ++a)
    {
        const float t = float(a) * 5.0 * 0.0174533;
        const float2 d = float2(sin(t) / size.x, cos(t) / size.y) * FilterThreshold;
        const float p1 = EdgeTexture.SampleLevel(LinearClampSampler, uv + 0.5 * d, 0).r;
        const float p2 = EdgeTexture.SampleLevel(LinearClampSampler, uv + d, 0).r;
        const float m1 = EdgeTexture.SampleLevel(LinearClampSampler, uv - 0.5 * d, 0).r;
        const float m2 = EdgeTexture.SampleLevel(LinearClampSampler, uv - d, 0).r;
        if (!((p1 > 0.2 && p2 > 0.2) || (m1 > 0.2 && m2 > 0.2)))
            continue;
        const float opposite = (branched ? first : t) + pi;
        if (t > last + limit && t < opposite - limit)
        {
            branches += 1;
            weight += max(p1 + p2, m1 + m2);
            if (!branched)
                first = t;
            branched = true;
        }
        last = t;
    }
    const float v = branches > 1 ? weight : 0.0;
    return float4(v, v, v, v);
}

uint ExtractEdgeJunctionCornersPS(FullScreenOut input) : SV_Target
{
    uint w, h;
    EdgeTexture.GetDimensions(w, h);
    const int2 size = int2(w, h);
    const int2 p = int2(input.position.xy);
    const float v = EdgeTexture.Load(int3(p, 0)).r;
    if (!(v > FilterThreshold))
        return CORNER_NONE;
    for (int n = 0; n < 8; ++n)
    {
        const int2 q = p + CornerNeighbour(n);
        if (InsideImage(q, size) && EdgeTexture.Load(int3(q, 0)).r > v)
            return CORNER_NONE;
    }
    const float2 c = float2(p) + 0.5;
    if (!InsideCornerRegions(c, float2(size)))
        return CORNER_NONE;
    return AppendCorner(c);
}

technique11 EvaluateEdgeCircleWeight { FULL_SCREEN_PASS(EvaluateEdgeCircleWeightPS, NoBlend) }
technique11 ExtractEdgeJunctionCorners { FULL_SCREEN_PASS(ExtractEdgeJunctionCornersPS, NoBlend) }

// Points over an image: one vertex per corner-buffer entry, a small quad
// per valid point, turning towards opaque red with its score.
float4 PointColour : POINTCOLOUR = float4(1, 1, 1, 1);
uint UseFeatureScores : USEFEATURESCORES = 0;

struct FeaturePointVertex
{
    float4 position : SV_Position;
    float score : TEXCOORD0;
    uint valid : TEXCOORD1;
};

FeaturePointVertex VisualiseFeaturePointsVS(uint id : SV_VertexID)
{
    FeaturePointVertex o;
    uint w, h;
    InputTexture.GetDimensions(w, h);
    const float2 p = id < CORNER_CAPACITY ? CornerBuffer[id] : float2(-1.0, -1.0);
    o.valid = CornerIsValid(p) ? 1u : 0u;
    const float2 q = o.valid != 0 ? p : float2(0.0, 0.0);
    o.position = float4(2.0 * q.x / float(w) - 1.0, -(2.0 * q.y / float(h) - 1.0), 0.0, 1.0);
    o.score = 0.0;
    if (UseFeatureScores != 0 && id < CORNER_CAPACITY)
        o.score = FeatureScoreBuffer[id];
    return o;
}

[maxvertexcount(4)]
void VisualiseFeaturePointsGS(point FeaturePointVertex input[1], inout TriangleStream<FeaturePointVertex> stream)
{
    if (input[0].valid == 0)
        return;
    const float2 half = float2(0.00564972, 0.01);
    FeaturePointVertex v = input[0];
    const float4 centre = input[0].position;
    v.position = centre + float4(-half.x, half.y, 0.0, 0.0);
    stream.Append(v);
    v.position = centre + float4(half.x, half.y, 0.0, 0.0);
    stream.Append(v);
    v.position = centre + float4(-half.x, -half.y, 0.0, 0.0);
    stream.Append(v);
    v.position = centre + float4(half.x, -half.y, 0.0, 0.0);
    stream.Append(v);
    stream.RestartStrip();
}

float4 VisualiseFeaturePointsPS(FeaturePointVertex input) : SV_Target
{
    return PointColour + saturate(input.score) * (float4(1.0, 0.0, 0.0, 1.0) - PointColour);
}

technique11 VisualiseFeaturePoints
{
    pass P0
    {
        SetVertexShader(CompileShader(vs_5_0, VisualiseFeaturePointsVS()));
        SetGeometryShader(CompileShader(gs_5_0, VisualiseFeaturePointsGS()));
        SetPixelShader(CompileShader(ps_5_0, VisualiseFeaturePointsPS()));
        SetBlendState(NoBlend, float4(0, 0, 0, 0), 0xFFFFFFFF);
        SetDepthStencilState(NoDepthState, 0);
        SetRasterizerState(DefaultRasterState);
    }
}

#define CORNER_COMPUTE(name) pass P0 { SetComputeShader(CompileShader(cs_5_0, name())); }

technique11 EdgeDetectEigenValues { FULL_SCREEN_PASS(EdgeDetectEigenValuesPS, NoBlend) }
technique11 ExtractCorners { FULL_SCREEN_PASS(ExtractCornersPS, NoBlend) }
technique11 ExtractThresholdedPoints { FULL_SCREEN_PASS(ExtractThresholdedPointsPS, NoBlend) }
technique11 EvaluateCornerWeightingScore { CORNER_COMPUTE(EvaluateCornerWeightingScoreCS) }
technique11 ReduceCornersIterative { CORNER_COMPUTE(ReduceCornersIterativeCS) }
technique11 OutputReducedCorners { CORNER_COMPUTE(OutputReducedCornersCS) }
technique11 FindGoodCorners { CORNER_COMPUTE(FindGoodCornersCS) }
