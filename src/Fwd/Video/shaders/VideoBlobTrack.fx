// Blob tracking on the GPU, shared by every blob tracker.
//
// Boxes and centres are in texture coordinates of the input image: (0, 0)
// at the top-left corner, (1, 1) at the bottom-right. A box is empty when a
// minimum is not below its maximum.
//
// Lists of blobs live in structured buffers with a hidden counter. Every
// list is bound together with its capacity (the elements the node counts as
// the list's, which may be fewer than the buffer holds): appends take the
// next index from the counter and write only below the capacity, so the
// counter can run past it, and every reader bounds a list's count by
// min(count word, capacity). Counts reach the passes as the first word of a
// 16-byte raw buffer.
//
// Passes over an image run 8 x 8 threads per group, one thread per cell;
// passes over a list run 64 threads per group, one thread per element,
// threads at or past the list's count doing nothing.

#define BLOB_NONE 0xFFFFFFFF
#define BLOB_NO_WEIGHT 1000000.0
#define BLOB_MAX_COUNTER 5
#define BLOB_GROWTH 0.005

struct Blob
{
    float2 m_minPos;
    float2 m_maxPos;
    float2 m_velocity;
    float2 m_prevVelocity0;
    float2 m_prevVelocity1;
    uint m_validCounter;
    uint m_index;
};

struct BlobMatch
{
    uint4 m_indices;
    float4 m_weights;
};

// Shared by every tracker: a value one node sets holds for all.
float Threshold : THRESHOLD;
float WeightThreshold : WEIGHTTHRESHOLD;
float MaxRadius : MAXRADIUS;

// Capacities of the bound lists, in elements.
uint BlobCapacity : BLOBCAPACITY;
uint PrevBlobCapacity : PREVBLOBCAPACITY;
uint RWBlobCapacity : RWBLOBCAPACITY;
uint FeatureLocationCapacity : FEATURELOCATIONCAPACITY;

Texture2D<float4> InputTexture : INPUTTEXTURE;
Texture2D<float4> BlobPositionTexture : BLOBPOSITIONTEXTURE;
RWTexture2D<float4> RWBlobPositionTexture : RWBLOBPOSITIONTEXTURE;
Texture2D<uint> BlobIndexTexture : BLOBINDEXTEXTURE;
RWTexture2D<uint> RWBlobIndexTexture : RWBLOBINDEXTEXTURE;

StructuredBuffer<Blob> BlobBuffer : BLOBBUFFER;
StructuredBuffer<Blob> PrevBlobBuffer : PREVBLOBBUFFER;
RWStructuredBuffer<Blob> RWBlobBuffer : RWBLOBBUFFER;
ByteAddressBuffer BlobCountBuffer : BLOBCOUNTBUFFER;
ByteAddressBuffer PrevBlobCountBuffer : PREVBLOBCOUNTBUFFER;
StructuredBuffer<BlobMatch> BlobMatchBuffer : BLOBMATCHBUFFER;
StructuredBuffer<BlobMatch> PrevBlobMatchBuffer : PREVBLOBMATCHBUFFER;
RWStructuredBuffer<BlobMatch> RWBlobMatchBuffer : RWBLOBMATCHBUFFER;
StructuredBuffer<uint> BlobsMatchedBuffer : BLOBSMATCHEDBUFFER;
RWStructuredBuffer<uint> RWBlobsMatchedBuffer : RWBLOBSMATCHEDBUFFER;
RWStructuredBuffer<uint> RWPrevBlobsMatchedBuffer : RWPREVBLOBSMATCHEDBUFFER;
RWStructuredBuffer<uint> RWBlobIndexCounterBuffer : RWBLOBINDEXCOUNTERBUFFER;
RWStructuredBuffer<float4> RWFeatureLocationBuffer : RWFEATURELOCATIONBUFFER;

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

uint BlobCount()
{
    return min(BlobCountBuffer.Load(0), BlobCapacity);
}

uint PrevBlobCount()
{
    return min(PrevBlobCountBuffer.Load(0), PrevBlobCapacity);
}

float2 BlobCentre(Blob b)
{
    return 0.5 * (b.m_minPos + b.m_maxPos);
}

bool BoxesOverlap(float4 a, float4 b)
{
    return !(a.z < b.x || b.z < a.x || a.w < b.y || b.w < a.y);
}

float4 BoxOf(Blob b)
{
    return float4(b.m_minPos, b.m_maxPos);
}

// Appends to the written list when its capacity has room; the counter
// counts every attempt.
void AppendBlob(Blob b)
{
    const uint i = RWBlobBuffer.IncrementCounter();
    if (i < RWBlobCapacity)
        RWBlobBuffer[i] = b;
}

Blob BlobWithBox(float4 box)
{
    Blob b;
    b.m_minPos = box.xy;
    b.m_maxPos = box.zw;
    b.m_velocity = float2(0.0, 0.0);
    b.m_prevVelocity0 = float2(0.0, 0.0);
    b.m_prevVelocity1 = float2(0.0, 0.0);
    b.m_validCounter = 0;
    b.m_index = 0;
    return b;
}

// ---- Reduction to a grid of boxes ----------------------------------------------

static const float4 kEmptyBox = float4(100000.0, 1000000.0, -100000.0, -1000000.0);

[numthreads(8, 8, 1)]
void DownsamplePass0CS(uint3 id : SV_DispatchThreadID)
{
    uint cellsX, cellsY;
    RWBlobPositionTexture.GetDimensions(cellsX, cellsY);
    if (id.x >= cellsX || id.y >= cellsY)
        return;
    uint w, h;
    InputTexture.GetDimensions(w, h);
    const float2 size = float2(w, h);
    float weight = 0.0;
    float2 centre = float2(0.0, 0.0);
    for (uint k = 0; k < 4; ++k)
    {
        const uint2 p = 2 * id.xy + uint2(k & 1, k >> 1);
        const float3 c = InputTexture.Load(int3(p, 0)).rgb;
        const float wk = clamp(0.3333 * (c.r + c.g + c.b) - Threshold, 0.0, 1.0);
        weight += wk;
        centre += wk * (float2(p) + 0.5) / size;
    }
    float4 box = kEmptyBox;
    if (weight > 0.0)
    {
        const float2 c = centre / weight;
        box = float4(c - 1.0 / size, c + 1.0 / size);
    }
    RWBlobPositionTexture[id.xy] = box;
}

[numthreads(8, 8, 1)]
void DownsamplePassCS(uint3 id : SV_DispatchThreadID)
{
    uint cellsX, cellsY;
    RWBlobPositionTexture.GetDimensions(cellsX, cellsY);
    if (id.x >= cellsX || id.y >= cellsY)
        return;
    float4 box = kEmptyBox;
    for (uint k = 0; k < 4; ++k)
    {
        const float4 b = BlobPositionTexture.Load(int3(2 * id.xy + uint2(k & 1, k >> 1), 0));
        if (b.x < b.z && b.y < b.w)
            box = float4(min(box.xy, b.xy), max(box.zw, b.zw));
    }
    RWBlobPositionTexture[id.xy] = box;
}

[numthreads(8, 8, 1)]
void GatherBlobsCS(uint3 id : SV_DispatchThreadID)
{
    uint cellsX, cellsY;
    RWBlobIndexTexture.GetDimensions(cellsX, cellsY);
    if (id.x >= cellsX || id.y >= cellsY)
        return;
    const float4 box = BlobPositionTexture.Load(int3(id.xy, 0));
    uint index = BLOB_NONE;
    if (box.x < box.z)
    {
        index = RWBlobBuffer.IncrementCounter();
        if (index < RWBlobCapacity)
            RWBlobBuffer[index] = BlobWithBox(box + float4(-BLOB_GROWTH, -BLOB_GROWTH, BLOB_GROWTH, BLOB_GROWTH));
        else
            index = BLOB_NONE;
    }
    RWBlobIndexTexture[id.xy] = index;
}

// ---- Merging overlapping candidates --------------------------------------------

[numthreads(64, 1, 1)]
void CombineBlobsCS(uint3 id : SV_DispatchThreadID)
{
    const uint i = id.x;
    if (i >= BlobCount())
        return;
    const Blob blob = BlobBuffer[i];
    const float4 own = BoxOf(blob);
    uint cellsX, cellsY;
    BlobIndexTexture.GetDimensions(cellsX, cellsY);
    const int2 cells = int2(cellsX, cellsY);
    const int2 cell = clamp(int2(BlobCentre(blob) * float2(cells)), int2(0, 0), cells - 1);
    const uint count = BlobCount();
    float4 box = own;
    for (int dy = -3; dy <= 3; ++dy)
        for (int dx = -3; dx <= 3; ++dx)
        {
            const int2 c = clamp(cell + int2(dx, dy), int2(0, 0), cells - 1);
            const uint j = BlobIndexTexture.Load(int3(c, 0));
            if (j == BLOB_NONE || j == i || j >= count)
                continue;
            const float4 other = BoxOf(BlobBuffer[j]);
            if (!BoxesOverlap(own, other))
                continue;
            if (j < i)
                return;
            box = float4(min(box.xy, other.xy), max(box.zw, other.zw));
        }
    Blob merged = blob;
    merged.m_minPos = box.xy;
    merged.m_maxPos = box.zw;
    const uint k = RWBlobBuffer.IncrementCounter();
    if (k >= RWBlobCapacity)
        return;
    merged.m_index = k;
    RWBlobBuffer[k] = merged;
    RWBlobIndexTexture[cell] = k;
}

// ---- Matching this frame's blobs with the last frame's -------------------------

[numthreads(64, 1, 1)]
void EvaluateBlobMatchesCS(uint3 id : SV_DispatchThreadID)
{
    const uint i = id.x;
    if (i >= BlobCount())
        return;
    const Blob blob = BlobBuffer[i];
    const float2 centre = BlobCentre(blob);
    const float2 size = blob.m_maxPos - blob.m_minPos;
    uint indices[4] = {BLOB_NONE, BLOB_NONE, BLOB_NONE, BLOB_NONE};
    float weights[4] = {BLOB_NO_WEIGHT, BLOB_NO_WEIGHT, BLOB_NO_WEIGHT, BLOB_NO_WEIGHT};
    const uint others = PrevBlobCount();
    for (uint j = 0; j < others; ++j)
    {
        const Blob other = PrevBlobBuffer[j];
        const float cost =
            10.0 * length(BlobCentre(other) - centre) + length((other.m_maxPos - other.m_minPos) - size);
        // Insertion into the ascending list: only a strictly lower cost
        // displaces, so of equal costs the lower index stays first.
        uint slot = 4;
        for (uint k = 0; k < 4; ++k)
            if (slot == 4 && cost < weights[k])
                slot = k;
        if (slot == 4)
            continue;
        for (uint m = 3; m > slot; --m)
        {
            indices[m] = indices[m - 1];
            weights[m] = weights[m - 1];
        }
        indices[slot] = j;
        weights[slot] = cost;
    }
    BlobMatch match;
    match.m_indices = uint4(indices[0], indices[1], indices[2], indices[3]);
    match.m_weights = float4(weights[0], weights[1], weights[2], weights[3]);
    RWBlobMatchBuffer[i] = match;
}

// The matched copy of previous blob p takes current blob c's box.
void ClaimBlob(uint p, uint c)
{
    Blob b = PrevBlobBuffer[p];
    const Blob current = BlobBuffer[c];
    b.m_minPos = current.m_minPos;
    b.m_maxPos = current.m_maxPos;
    if (p < RWBlobCapacity)
        RWBlobBuffer[p] = b;
    RWPrevBlobsMatchedBuffer[p] = 1;
}

[numthreads(64, 1, 1)]
void MatchBlobsPass0CS(uint3 id : SV_DispatchThreadID)
{
    const uint p = id.x;
    if (p >= PrevBlobCount())
        return;
    const uint c = PrevBlobMatchBuffer[p].m_indices.x;
    if (c == BLOB_NONE || c >= BlobCount() || BlobMatchBuffer[c].m_indices.x != p)
        return;
    uint before;
    InterlockedAdd(RWBlobsMatchedBuffer[c], 1u, before);
    ClaimBlob(p, c);
}

[numthreads(64, 1, 1)]
void MatchBlobsPass1CS(uint3 id : SV_DispatchThreadID)
{
    const uint p = id.x;
    if (p >= PrevBlobCount() || RWPrevBlobsMatchedBuffer[p] != 0)
        return;
    const BlobMatch match = PrevBlobMatchBuffer[p];
    const uint count = BlobCount();
    for (uint k = 0; k < 4; ++k)
    {
        const uint c = match.m_indices[k];
        if (c == BLOB_NONE || c >= count || !(match.m_weights[k] < WeightThreshold))
            return;
        uint before;
        InterlockedAdd(RWBlobsMatchedBuffer[c], 1u, before);
        if (before == 0)
        {
            ClaimBlob(p, c);
            return;
        }
    }
}

// ---- Carrying, ageing and adding -------------------------------------------------

[numthreads(64, 1, 1)]
void UpdateOldPointsCS(uint3 id : SV_DispatchThreadID)
{
    const uint p = id.x;
    if (p >= BlobCount())
        return;
    const Blob previous = PrevBlobBuffer[p];
    Blob b = BlobBuffer[p];
    const float2 v = previous.m_velocity;
    const float2 q = previous.m_prevVelocity0;
    const uint n = previous.m_validCounter;
    if (BlobsMatchedBuffer[p] != 0)
    {
        b.m_velocity = BlobCentre(b) - BlobCentre(previous);
        b.m_validCounter = min(n + 1, BLOB_MAX_COUNTER);
    }
    else
    {
        if (n == 0)
            return;
        const float2 move = 0.835 * v + 0.1 * q;
        b.m_minPos = previous.m_minPos + move;
        b.m_maxPos = previous.m_maxPos + move;
        b.m_velocity = 0.9 * v;
        b.m_validCounter = n - 1;
    }
    b.m_prevVelocity0 = v;
    b.m_prevVelocity1 = q;
    b.m_index = previous.m_index;
    if (b.m_validCounter > 0)
        AppendBlob(b);
}

[numthreads(64, 1, 1)]
void AddNewPointsCS(uint3 id : SV_DispatchThreadID)
{
    const uint c = id.x;
    if (c >= BlobCount() || BlobsMatchedBuffer[c] != 0)
        return;
    Blob b = BlobBuffer[c];
    b.m_validCounter = 1;
    uint index;
    InterlockedAdd(RWBlobIndexCounterBuffer[0], 1u, index);
    b.m_index = index;
    AppendBlob(b);
}

// ---- Publishing ----------------------------------------------------------------

[numthreads(64, 1, 1)]
void UpdateLocationBufferCS(uint3 id : SV_DispatchThreadID)
{
    if (id.x >= BlobCount())
        return;
    const Blob b = BlobBuffer[id.x];
    if (!(b.m_minPos.x < b.m_maxPos.x && b.m_minPos.y < b.m_maxPos.y))
        return;
    const float2 c = BlobCentre(b);
    const uint i = RWFeatureLocationBuffer.IncrementCounter();
    if (i < FeatureLocationCapacity)
        RWFeatureLocationBuffer[i] = float4(2.0 * c.x - 1.0, 1.0 - 2.0 * c.y, 0.0, 1.0);
}

// ---- Drawing -----------------------------------------------------------------------

struct BlobVertex
{
    float4 position : SV_Position;
    float2 size : TEXCOORD0;
    float4 colour : COLOR0;
};

// Integer hash in [0, 1), wrapping 32-bit arithmetic.
float BlobHash(uint k)
{
    const uint m = (k << 13) ^ k;
    return float((m * (m * m * 15731u + 789221u) + 1376312589u) & 0x7FFFFFFFu) * (1.0 / 2147483648.0);
}

BlobVertex VisualiseBlobsVS(uint id : SV_VertexID)
{
    BlobVertex o;
    o.position = float4(0.0, 0.0, 0.0, 1.0);
    o.size = float2(0.0, 0.0);
    o.colour = float4(0.0, 0.0, 0.0, 0.0);
    if (id >= BlobCount())
        return o;
    const Blob b = BlobBuffer[id];
    const float2 c = BlobCentre(b);
    const uint n = b.m_index;
    o.position = float4(2.0 * c.x - 1.0, 1.0 - 2.0 * c.y, 0.0, 1.0);
    o.size = b.m_maxPos - b.m_minPos;
    o.colour = float4(0.2 + 0.8 * BlobHash(n), 0.2 + 0.8 * BlobHash(13u * n + 117u), 0.2 + 0.8 * BlobHash(23u * n),
                      0.2 + 0.16 * float(b.m_validCounter));
    return o;
}

[maxvertexcount(4)]
void VisualiseBlobsGS(point BlobVertex input[1], inout TriangleStream<BlobVertex> stream)
{
    if (!(input[0].size.x > 0.0 && input[0].size.y > 0.0))
        return;
    // Texture units to clip space: x doubles, y doubles and flips.
    const float2 half = input[0].size;
    BlobVertex v = input[0];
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

float4 VisualiseBlobsPS(BlobVertex input) : SV_Target
{
    return input.colour;
}

#define BLOB_COMPUTE(name) pass P0 { SetComputeShader(CompileShader(cs_5_0, name())); }

technique11 DownsamplePass0 { BLOB_COMPUTE(DownsamplePass0CS) }
technique11 DownsamplePass { BLOB_COMPUTE(DownsamplePassCS) }
technique11 GatherBlobs { BLOB_COMPUTE(GatherBlobsCS) }
technique11 CombineBlobs { BLOB_COMPUTE(CombineBlobsCS) }
technique11 EvaluateBlobMatches { BLOB_COMPUTE(EvaluateBlobMatchesCS) }
technique11 MatchBlobsPass0 { BLOB_COMPUTE(MatchBlobsPass0CS) }
technique11 MatchBlobsPass1 { BLOB_COMPUTE(MatchBlobsPass1CS) }
technique11 UpdateOldPoints { BLOB_COMPUTE(UpdateOldPointsCS) }
technique11 AddNewPoints { BLOB_COMPUTE(AddNewPointsCS) }
technique11 UpdateLocationBuffer { BLOB_COMPUTE(UpdateLocationBufferCS) }
technique11 VisualiseBlobs
{
    pass P0
    {
        SetVertexShader(CompileShader(vs_5_0, VisualiseBlobsVS()));
        SetGeometryShader(CompileShader(gs_5_0, VisualiseBlobsGS()));
        SetPixelShader(CompileShader(ps_5_0, VisualiseBlobsPS()));
        SetBlendState(AdditiveBlend, float4(0, 0, 0, 0), 0xFFFFFFFF);
        SetDepthStencilState(NoDepthState, 0);
        SetRasterizerState(NoCullState);
    }
}
