// One level of midpoint subdivision of a triangle mesh on the GPU: each
// vertex records its triangles (at most 12) and its neighbours (at most
// 15), each edge gets one midpoint made by its lower-numbered vertex, and
// each triangle becomes four.

#define SUBDIVIDE_GROUP_SIZE 64
#define MAX_VERTEX_TRIANGLES 12
#define CONNECTED_RECORD 16
#define MAX_NEIGHBOURS 15

uint TriangleCountScale : TRIANGLECOUNTSCALE;

StructuredBuffer<uint> TriangleCountBuffer : TRIANGLECOUNTBUFFER;
StructuredBuffer<uint> VertexCountBuffer : VERTEXCOUNTBUFFER;
StructuredBuffer<uint> AppendIndexBuffer : APPENDINDEXBUFFER;
StructuredBuffer<uint> AppendCountBuffer : APPENDCOUNTBUFFER;
StructuredBuffer<float4> VertexPositionBuffer : VERTEXPOSITIONBUFFER;
StructuredBuffer<uint> EdgeIndexBuffer : EDGEINDEXBUFFER;
StructuredBuffer<uint> ConnectedVertexBuffer : CONNECTEDVERTEXBUFFER;
StructuredBuffer<uint> VertexTriangleIndexBuffer : VERTEXTRIANGLEINDEXBUFFER;
StructuredBuffer<uint> VertexTriangleCountBuffer : VERTEXTRIANGLECOUNTBUFFER;

RWStructuredBuffer<uint> RWVertexTriangleCountBuffer : RWVERTEXTRIANGLECOUNTBUFFER;
RWStructuredBuffer<uint> RWVertexTriangleIndexBuffer : RWVERTEXTRIANGLEINDEXBUFFER;
RWStructuredBuffer<uint> RWConnectedVertexBuffer : RWCONNECTEDVERTEXBUFFER;
RWStructuredBuffer<float4> RWVertexPositionBuffer : RWVERTEXPOSITIONBUFFER;
RWStructuredBuffer<uint> RWEdgeIndexBuffer : RWEDGEINDEXBUFFER;
RWStructuredBuffer<uint> RWTriangleIndexBuffer : RWTRIANGLEINDEXBUFFER;
RWStructuredBuffer<uint> RWAppendCountBuffer : RWAPPENDCOUNTBUFFER;
// The last pass alone writes these four: they share the unordered-access
// slots the other passes use, as the device has eight.
RWStructuredBuffer<uint> RWDrawCallBuffer : RWDRAWCALLBUFFER : register(u0);
RWStructuredBuffer<uint> RWVertexDrawCallBuffer : RWVERTEXDRAWCALLBUFFER : register(u1);
RWStructuredBuffer<uint> RWIndexDrawCallBuffer : RWINDEXDRAWCALLBUFFER : register(u2);
RWStructuredBuffer<uint> RWVertexCountBuffer : RWVERTEXCOUNTBUFFER : register(u3);

[numthreads(SUBDIVIDE_GROUP_SIZE, 1, 1)]
void CSCountTrianglesPerVertex(uint3 id : SV_DispatchThreadID)
{
    const uint t = id.x;
    if (t >= TriangleCountBuffer[0])
        return;
    for (uint c = 0; c < 3; ++c)
    {
        const uint v = AppendIndexBuffer[3 * t + c];
        uint previous = 0;
        InterlockedAdd(RWVertexTriangleCountBuffer[v], 1u, previous);
        if (previous < MAX_VERTEX_TRIANGLES)
            RWVertexTriangleIndexBuffer[v * MAX_VERTEX_TRIANGLES + previous] = t;
    }
}

[numthreads(SUBDIVIDE_GROUP_SIZE, 1, 1)]
void CSGenerateConnectedEdges(uint3 id : SV_DispatchThreadID)
{
    const uint v = id.x;
    if (v >= VertexCountBuffer[0])
        return;
    const uint triangles = min(VertexTriangleCountBuffer[v], (uint)MAX_VERTEX_TRIANGLES);
    uint count = 0;
    for (uint k = 0; k < triangles; ++k)
    {
        const uint t = VertexTriangleIndexBuffer[v * MAX_VERTEX_TRIANGLES + k];
        for (uint c = 0; c < 3; ++c)
        {
            const uint u = AppendIndexBuffer[3 * t + c];
            bool known = u == v;
            for (uint n = 0; n < count && !known; ++n)
                known = RWConnectedVertexBuffer[v * CONNECTED_RECORD + 1 + n] == u;
            if (!known && count < MAX_NEIGHBOURS)
            {
                RWConnectedVertexBuffer[v * CONNECTED_RECORD + 1 + count] = u;
                ++count;
            }
        }
    }
    RWConnectedVertexBuffer[v * CONNECTED_RECORD] = count;
}

[numthreads(SUBDIVIDE_GROUP_SIZE, 1, 1)]
void CSSubdivideCopyVertices(uint3 id : SV_DispatchThreadID)
{
    if (id.x >= VertexCountBuffer[0])
        return;
    RWVertexPositionBuffer[id.x] = VertexPositionBuffer[id.x];
}

[numthreads(SUBDIVIDE_GROUP_SIZE, 1, 1)]
void CSSubdivideEdges(uint3 id : SV_DispatchThreadID)
{
    const uint v = id.x;
    const uint vertices = VertexCountBuffer[0];
    if (v >= vertices)
        return;
    const uint count = ConnectedVertexBuffer[v * CONNECTED_RECORD];
    for (uint n = 0; n < count; ++n)
    {
        const uint u = ConnectedVertexBuffer[v * CONNECTED_RECORD + 1 + n];
        uint edge = 0;
        if (v < u)
        {
            uint appended = 0;
            InterlockedAdd(RWAppendCountBuffer[0], 1u, appended);
            edge = vertices + appended;
            const float3 midpoint = (VertexPositionBuffer[v].xyz + VertexPositionBuffer[u].xyz) * 0.5;
            RWVertexPositionBuffer[edge] = float4(midpoint, 1.0);
        }
        RWEdgeIndexBuffer[v * CONNECTED_RECORD + 1 + n] = edge;
    }
}

// The midpoint of edge a-b, from the record of its lower-numbered vertex.
uint Midpoint(uint a, uint b)
{
    const uint low = min(a, b);
    const uint high = max(a, b);
    const uint count = ConnectedVertexBuffer[low * CONNECTED_RECORD];
    for (uint n = 0; n < count; ++n)
        if (ConnectedVertexBuffer[low * CONNECTED_RECORD + 1 + n] == high)
            return EdgeIndexBuffer[low * CONNECTED_RECORD + 1 + n];
    return 0;
}

[numthreads(SUBDIVIDE_GROUP_SIZE, 1, 1)]
void CSSubdivideTriangles(uint3 id : SV_DispatchThreadID)
{
    const uint t = id.x;
    if (t >= TriangleCountBuffer[0] * max(TriangleCountScale, 1u))
        return;
    const uint a = AppendIndexBuffer[3 * t];
    const uint b = AppendIndexBuffer[3 * t + 1];
    const uint c = AppendIndexBuffer[3 * t + 2];
    const uint ab = Midpoint(a, b);
    const uint bc = Midpoint(b, c);
    const uint ca = Midpoint(c, a);
    const uint corners[12] = {ca, a, ab, ab, b, bc, bc, c, ca, ab, bc, ca};
    for (uint k = 0; k < 12; ++k)
        RWTriangleIndexBuffer[12 * t + k] = corners[k];
}

[numthreads(1, 1, 1)]
void CSGenerateSubdividedIndexDataDispatchCall(uint3 id : SV_DispatchThreadID)
{
    const uint triangles = 4 * TriangleCountBuffer[0] * max(TriangleCountScale, 1u);
    const uint vertices = VertexCountBuffer[0] + AppendCountBuffer[0];
    RWDrawCallBuffer[0] = (triangles + SUBDIVIDE_GROUP_SIZE - 1) / SUBDIVIDE_GROUP_SIZE;
    RWDrawCallBuffer[1] = 1;
    RWDrawCallBuffer[2] = 1;
    RWVertexDrawCallBuffer[0] = (vertices + SUBDIVIDE_GROUP_SIZE - 1) / SUBDIVIDE_GROUP_SIZE;
    RWVertexDrawCallBuffer[1] = 1;
    RWVertexDrawCallBuffer[2] = 1;
    RWIndexDrawCallBuffer[0] = 3 * triangles;
    RWIndexDrawCallBuffer[1] = 1;
    RWIndexDrawCallBuffer[2] = 0;
    RWIndexDrawCallBuffer[3] = 0;
    RWIndexDrawCallBuffer[4] = 0;
    RWVertexCountBuffer[0] = vertices;
}

technique11 CountTrianglesPerVertex
{
    pass P0 { SetComputeShader(CompileShader(cs_5_0, CSCountTrianglesPerVertex())); }
}

technique11 GenerateConnectedEdges
{
    pass P0 { SetComputeShader(CompileShader(cs_5_0, CSGenerateConnectedEdges())); }
}

technique11 SubdivideCopyVertices
{
    pass P0 { SetComputeShader(CompileShader(cs_5_0, CSSubdivideCopyVertices())); }
}

technique11 SubdivideEdges
{
    pass P0 { SetComputeShader(CompileShader(cs_5_0, CSSubdivideEdges())); }
}

technique11 SubdivideTriangles
{
    pass P0 { SetComputeShader(CompileShader(cs_5_0, CSSubdivideTriangles())); }
}

technique11 GenerateSubdividedIndexDataDispatchCall
{
    pass P0 { SetComputeShader(CompileShader(cs_5_0, CSGenerateSubdividedIndexDataDispatchCall())); }
}
