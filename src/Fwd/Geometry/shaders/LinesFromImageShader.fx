// Traces the bright pixels of an image into an indexed line list on the GPU:
// marching squares finds the boundary segments, their end pixels become
// vertices, isolated segments and repeated neighbours are dropped, near line
// ends are joined, the vertices are optionally smoothed and the lines are
// written into an index buffer. Every count stays on the GPU.
//
// Every store is bounded by the capacity of the buffer it goes into: the
// counters may run past a capacity, the elements past it are not written,
// and readers clamp the counts they read.
//
// A shader has eight write views while the techniques together use more, so
// views of different techniques share registers; the node sets a
// technique's views again before it runs it.

#define LINE_CAPACITY 65536
#define VERTEX_CAPACITY 65536
#define NEIGHBOUR_SLOTS 8
#define INDEXED_LINE_CAPACITY 65536
#define NO_VERTEX 0xFFFFFFFF
#define BRIGHT_THRESHOLD 0.1

Texture2D ImageTexture : IMAGETEXTURE;
float2 ImageTextureInvSize : IMAGETEXTUREINVSIZE;
uint2 ImageSize : IMAGESIZE;

StructuredBuffer<uint> LineCountBuffer : LINECOUNTBUFFER;
StructuredBuffer<uint> VertexCountBuffer : VERTEXCOUNTBUFFER;
StructuredBuffer<float4> PositionInBuffer : POSITIONINBUFFER;

RWStructuredBuffer<int4> RWLineBuffer : RWLINEBUFFER : register(u0);
RWStructuredBuffer<uint2> RWIndexedLineBuffer : RWINDEXEDLINEBUFFER : register(u0);
RWTexture2D<uint> RWLineUseTexture : RWLINEUSETEXTURE : register(u1);
RWStructuredBuffer<float4> RWNewPositionBuffer : RWNEWPOSITIONBUFFER : register(u1);
RWByteAddressBuffer RWIndexBuffer : RWINDEXBUFFER : register(u1);
RWTexture2D<uint> RWLineIndexTexture : RWLINEINDEXTEXTURE : register(u2);
RWStructuredBuffer<float4> RWPositionBuffer : RWPOSITIONBUFFER : register(u3);
RWStructuredBuffer<uint> RWVertexLineCountBuffer : RWVERTEXLINECOUNTBUFFER : register(u3);
RWStructuredBuffer<float4> RWNormalBuffer : RWNORMALBUFFER : register(u4);
RWStructuredBuffer<uint> RWVertexLineIndexBuffer : RWVERTEXLINEINDEXBUFFER : register(u4);
RWStructuredBuffer<float2> RWUVBuffer : RWUVBUFFER : register(u5);
RWStructuredBuffer<uint> RWNewVertexLineCountBuffer : RWNEWVERTEXLINECOUNTBUFFER : register(u5);
RWStructuredBuffer<uint> RWColourBuffer : RWCOLOURBUFFER : register(u6);
RWStructuredBuffer<uint> RWNewVertexLineIndexBuffer : RWNEWVERTEXLINEINDEXBUFFER : register(u6);
RWStructuredBuffer<uint2> RWLineVertexBuffer : RWLINEVERTEXBUFFER : register(u7);

// Pixels beyond the image read as black.
bool IsInside(int2 p)
{
    if (p.x < 0 || p.y < 0 || p.x >= (int)ImageSize.x || p.y >= (int)ImageSize.y)
        return false;
    const float4 c = ImageTexture.Load(int3(p, 0));
    return c.r + c.g + c.b > BRIGHT_THRESHOLD;
}

uint VertexCount() { return min(VertexCountBuffer[0], (uint)VERTEX_CAPACITY); }

[numthreads(8, 8, 1)]
void CSMarchingSquares(uint3 id : SV_DispatchThreadID)
{
    const int2 p = int2(id.xy);
    const uint index = (IsInside(p) ? 1u : 0u) | (IsInside(p + int2(1, 0)) ? 2u : 0u) |
                       (IsInside(p + int2(0, 1)) ? 4u : 0u) | (IsInside(p + int2(1, 1)) ? 8u : 0u);
    int4 segment;
    if (index == 3)
        segment = int4(p, p + int2(1, 0));
    else if (index == 5)
        segment = int4(p, p + int2(0, 1));
    else if (index == 6 || index == 7 || index == 14)
        segment = int4(p + int2(1, 0), p + int2(0, 1));
    else if (index == 9 || index == 11 || index == 13)
        segment = int4(p, p + int2(1, 1));
    else
        return;
    const uint slot = RWLineBuffer.IncrementCounter();
    if (slot >= LINE_CAPACITY)
        return;
    RWLineBuffer[slot] = segment;
    uint previous;
    InterlockedAdd(RWLineUseTexture[uint2(segment.xy)], 1u, previous);
    InterlockedAdd(RWLineUseTexture[uint2(segment.zw)], 1u, previous);
}

[numthreads(8, 8, 1)]
void CSCreateMarchingSquaresVertices(uint3 id : SV_DispatchThreadID)
{
    const uint2 p = id.xy;
    if (p.x >= ImageSize.x || p.y >= ImageSize.y || RWLineUseTexture[p] == 0)
        return;
    const uint v = RWPositionBuffer.IncrementCounter();
    if (v >= VERTEX_CAPACITY)
        return;
    const float4 position =
        float4(2.0 * p.x * ImageTextureInvSize.x - 1.0, -(2.0 * p.y * ImageTextureInvSize.y - 1.0), 0.0, 1.0);
    RWPositionBuffer[v] = position;
    RWNormalBuffer[v] = position;
    RWUVBuffer[v] = position.xy;
    RWColourBuffer[v] = 0xFFFFFFFF;
    RWLineVertexBuffer[v] = p;
    RWLineIndexTexture[p] = v;
}

// Records `other` in the neighbour list of `v`; slots past the eighth are
// dropped.
void AddNeighbour(uint v, uint other)
{
    uint slot;
    InterlockedAdd(RWVertexLineCountBuffer[v], 1u, slot);
    if (slot < NEIGHBOUR_SLOTS)
        RWVertexLineIndexBuffer[v * NEIGHBOUR_SLOTS + slot] = other;
}

[numthreads(64, 1, 1)]
void CSGenerateIndexedLines(uint3 id : SV_DispatchThreadID)
{
    const uint i = id.x;
    if (i >= min(LineCountBuffer[0], (uint)LINE_CAPACITY))
        return;
    const int4 segment = RWLineBuffer[i];
    const uint2 p0 = uint2(segment.xy), p1 = uint2(segment.zw);
    if (p0.x >= ImageSize.x || p0.y >= ImageSize.y || p1.x >= ImageSize.x || p1.y >= ImageSize.y)
        return;
    const uint a = RWLineIndexTexture[p0];
    const uint b = RWLineIndexTexture[p1];
    if (a >= VERTEX_CAPACITY || b >= VERTEX_CAPACITY)
        return;
    // A segment whose two ends belong to nothing else stands alone.
    if (RWLineUseTexture[p0] <= 1 && RWLineUseTexture[p1] <= 1)
        return;
    AddNeighbour(a, b);
    AddNeighbour(b, a);
}

uint NeighbourCount(uint v) { return min(RWVertexLineCountBuffer[v], (uint)NEIGHBOUR_SLOTS); }

bool IsNeighbour(uint v, uint other)
{
    const uint count = NeighbourCount(v);
    for (uint k = 0; k < count; ++k)
        if (RWVertexLineIndexBuffer[v * NEIGHBOUR_SLOTS + k] == other)
            return true;
    return false;
}

void AppendLine(uint a, uint b)
{
    const uint slot = RWIndexedLineBuffer.IncrementCounter();
    if (slot < INDEXED_LINE_CAPACITY)
        RWIndexedLineBuffer[slot] = uint2(a, b);
}

// Records `other` in the new neighbour list of `v`.
void AddNewNeighbour(uint v, uint other)
{
    uint slot;
    InterlockedAdd(RWNewVertexLineCountBuffer[v], 1u, slot);
    if (slot < NEIGHBOUR_SLOTS)
        RWNewVertexLineIndexBuffer[v * NEIGHBOUR_SLOTS + slot] = other;
}

[numthreads(64, 1, 1)]
void CSRegenerateLines(uint3 id : SV_DispatchThreadID)
{
    const uint v = id.x;
    if (v >= VertexCount())
        return;
    const uint count = NeighbourCount(v);
    uint kept = 0;
    for (uint k = 0; k < count; ++k)
    {
        const uint n = RWVertexLineIndexBuffer[v * NEIGHBOUR_SLOTS + k];
        bool repeated = false;
        for (uint j = 0; j < k && !repeated; ++j)
            repeated = RWVertexLineIndexBuffer[v * NEIGHBOUR_SLOTS + j] == n;
        if (repeated)
            continue;
        RWNewVertexLineIndexBuffer[v * NEIGHBOUR_SLOTS + kept] = n;
        ++kept;
        if (n > v)
            AppendLine(v, n);
    }
    RWNewVertexLineCountBuffer[v] = kept;
}

// A line end joins every other line end among its eight neighbouring
// pixels that has a higher vertex index and is not its neighbour already;
// pixels past the image edge are not looked at.
[numthreads(64, 1, 1)]
void CSJoinVertices(uint3 id : SV_DispatchThreadID)
{
    const uint v = id.x;
    if (v >= VertexCount() || RWVertexLineCountBuffer[v] != 1)
        return;
    const int2 p = int2(RWLineVertexBuffer[v]);
    for (int dy = -1; dy <= 1; ++dy)
        for (int dx = -1; dx <= 1; ++dx)
        {
            const int2 q = p + int2(dx, dy);
            if ((dx == 0 && dy == 0) || q.x < 0 || q.y < 0 || q.x >= (int)ImageSize.x || q.y >= (int)ImageSize.y)
                continue;
            const uint u = RWLineIndexTexture[uint2(q)];
            if (u == NO_VERTEX || u >= VertexCount() || u <= v || RWVertexLineCountBuffer[u] != 1 || IsNeighbour(v, u))
                continue;
            AppendLine(v, u);
            AddNewNeighbour(v, u);
            AddNewNeighbour(u, v);
        }
}

[numthreads(64, 1, 1)]
void CSAppendEarlierNeighbours(uint3 id : SV_DispatchThreadID)
{
    const uint v = id.x;
    if (v >= VertexCount())
        return;
    const uint count = NeighbourCount(v);
    for (uint k = 0; k < count; ++k)
        AddNewNeighbour(v, RWVertexLineIndexBuffer[v * NEIGHBOUR_SLOTS + k]);
}

[numthreads(64, 1, 1)]
void CSSmoothLines(uint3 id : SV_DispatchThreadID)
{
    const uint v = id.x;
    if (v >= VertexCount())
        return;
    const uint count = NeighbourCount(v);
    float4 sum = PositionInBuffer[v];
    for (uint k = 0; k < count; ++k)
        sum += PositionInBuffer[min(RWVertexLineIndexBuffer[v * NEIGHBOUR_SLOTS + k], (uint)(VERTEX_CAPACITY - 1))];
    RWNewPositionBuffer[v] = sum / (float)(count + 1);
}

[numthreads(64, 1, 1)]
void CSGenerateIndices(uint3 id : SV_DispatchThreadID)
{
    const uint i = id.x;
    if (i >= min(LineCountBuffer[0], (uint)INDEXED_LINE_CAPACITY))
        return;
    const uint2 ends = RWIndexedLineBuffer[i];
    RWIndexBuffer.Store2(8 * i, ends);
}

technique11 MarchingSquares
{
    pass P0 { SetComputeShader(CompileShader(cs_5_0, CSMarchingSquares())); }
}

technique11 CreateMarchingSquaresVertices
{
    pass P0 { SetComputeShader(CompileShader(cs_5_0, CSCreateMarchingSquaresVertices())); }
}

technique11 GenerateIndexedLines
{
    pass P0 { SetComputeShader(CompileShader(cs_5_0, CSGenerateIndexedLines())); }
}

technique11 RegenerateLines
{
    pass P0 { SetComputeShader(CompileShader(cs_5_0, CSRegenerateLines())); }
}

technique11 JoinVertices
{
    pass P0 { SetComputeShader(CompileShader(cs_5_0, CSJoinVertices())); }
    pass P1 { SetComputeShader(CompileShader(cs_5_0, CSAppendEarlierNeighbours())); }
}

technique11 SmoothLines
{
    pass P0 { SetComputeShader(CompileShader(cs_5_0, CSSmoothLines())); }
}

technique11 GenerateIndices
{
    pass P0 { SetComputeShader(CompileShader(cs_5_0, CSGenerateIndices())); }
}
