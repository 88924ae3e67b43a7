// Geometry of several sources merged into one mesh on the GPU. Each source
// is copied in turn: its vertices into world space after those copied
// before, its triangles and edges with their vertex indices shifted by the
// vertices already there, and a cloned source once per clone with the
// clone's transform and colour. Running totals live in count buffers whose
// first element the copies read as their write offset; the counter passes
// advance them after each source.
//
// More groups than one dispatch axis holds are folded into rows (x halved
// and y doubled until x fits), so a pass finds its own row width by folding
// the count it covers the same way, and threads past the count idle. Every
// write past the mesh's capacities is skipped; the counters may run past
// them and are clamped before the draws read them.

#define COMBINE_GROUP_SIZE 64
#define COMBINE_MAX_GROUPS_PER_AXIS 65535
#define NO_WING 0xFFFFFFFF
#define WING_FLAG 0x80000000
#define WING_VERTEX_MASK 0x7FFFFFFF

struct CombineCloneMatrix
{
    float4 r0;
    float4 r1;
    float4 r2;
    float4 r3;
};

// The source.
StructuredBuffer<float4> SourcePositionBuffer : SOURCEPOSITIONBUFFER;
StructuredBuffer<float4> SourceNormalBuffer : SOURCENORMALBUFFER;
StructuredBuffer<float4> SourceTangentBuffer : SOURCETANGENTBUFFER;
StructuredBuffer<uint> SourceColourBuffer : SOURCECOLOURBUFFER;
StructuredBuffer<float2> SourceUvBuffer : SOURCEUVBUFFER;
StructuredBuffer<float2> SourceVertexUvBuffer : SOURCEVERTEXUVBUFFER;
StructuredBuffer<uint> SourceVertexCountBuffer : SOURCEVERTEXCOUNTBUFFER;
StructuredBuffer<uint> SourceIndexBuffer : SOURCEINDEXSTRUCTUREDBUFFER;
StructuredBuffer<uint4> SourceWingedEdgeBuffer : SOURCEWINGEDEDGEBUFFER;
StructuredBuffer<uint> SourceEdgeCountBuffer : SOURCEEDGECOUNTBUFFER;
float4x4 SourceWorld : SOURCEWORLD;
uint SourceVertexCount : SOURCEVERTEXCOUNT;
uint SourcePolygonCount : SOURCEPOLYGONCOUNT;
uint SourceEdgeCount : SOURCEEDGECOUNT;
uint SourceHasColours : SOURCEHASCOLOURS;
uint SourceUseVertexNormals : SOURCEUSEVERTEXNORMALS;
uint SourceUseVertexUvs : SOURCEUSEVERTEXUVS;
// Which optional source buffers are bound: an unbound buffer is never read.
uint SourceHasVertexCountBuffer : SOURCEHASVERTEXCOUNTBUFFER;
uint SourceHasEdgeCountBuffer : SOURCEHASEDGECOUNTBUFFER;
uint SourceHasNormals : SOURCEHASNORMALS;
uint SourceHasTangents : SOURCEHASTANGENTS;
uint SourceHasUvs : SOURCEHASUVS;
uint SourceHasVertexUvs : SOURCEHASVERTEXUVS;
uint SourceHasEdges : SOURCEHASEDGES;

// The clones of a cloned source.
StructuredBuffer<CombineCloneMatrix> CloneTransformBuffer : CLONETRANSFORMBUFFER;
StructuredBuffer<CombineCloneMatrix> CloneInverseTransposeBuffer : CLONETRANSFORMINVERSETRANSPOSEBUFFER;
StructuredBuffer<float4> CloneColourBuffer : CLONECOLOURBUFFER;
StructuredBuffer<uint> CloneCountBuffer : CLONECOUNTBUFFER;
float4x4 CloneTransform : CLONETRANSFORM;
float4x4 CloneTransformInverseTranspose : CLONETRANSFORMINVERSETRANSPOSE;
uint CloneColoursActive : CLONECOLOURSACTIVE;
// The clone records the buffers hold; a count beyond it is cut to it.
uint CloneCapacity : CLONECAPACITY;

// The running totals, read side.
StructuredBuffer<uint> VertexCountBuffer : VERTEXCOUNTBUFFER;
StructuredBuffer<uint> IndexCountBuffer : INDEXCOUNTBUFFER;
StructuredBuffer<uint> LineIndexCountBuffer : LINEINDEXCOUNTBUFFER;
StructuredBuffer<uint> EdgeCountBuffer : EDGECOUNTBUFFER;

// The combined mesh. A pass writes at most five buffers, so the passes
// share the eight registers: vertices, corners, edges and counters each
// start at u0.
RWStructuredBuffer<float4> RWPositionBuffer : RWPOSITIONBUFFER : register(u0);
RWStructuredBuffer<float4> RWNormalBuffer : RWNORMALBUFFER : register(u2);
RWStructuredBuffer<float4> RWTangentBuffer : RWTANGENTBUFFER : register(u3);
RWStructuredBuffer<uint> RWColourBuffer : RWCOLOURBUFFER : register(u1);
RWStructuredBuffer<float2> RWUvBuffer : RWUVBUFFER : register(u1);
RWStructuredBuffer<float2> RWVertexUvBuffer : RWVERTEXUVBUFFER : register(u2);
RWStructuredBuffer<uint> RWIndexBuffer : RWINDEXSTRUCTUREDBUFFER : register(u0);
RWStructuredBuffer<uint2> RWPolygonOffsetCountBuffer : RWPOLYGONOFFSETCOUNTBUFFER : register(u4);
RWStructuredBuffer<uint4> RWWingedEdgeBuffer : RWWINGEDEDGEBUFFER : register(u0);
RWByteAddressBuffer RWLineIndexBuffer : RWLINEINDEXBUFFER : register(u1);

// The running totals, write side.
RWStructuredBuffer<uint> RWVertexCountBuffer : RWVERTEXCOUNTBUFFER : register(u0);
RWStructuredBuffer<uint> RWIndexCountBuffer : RWINDEXCOUNTBUFFER : register(u1);
RWStructuredBuffer<uint> RWTriangleCountBuffer : RWTRIANGLECOUNTBUFFER : register(u2);
RWStructuredBuffer<uint> RWLineIndexCountBuffer : RWLINEINDEXCOUNTBUFFER : register(u3);
RWStructuredBuffer<uint> RWEdgeCountBuffer : RWEDGECOUNTBUFFER : register(u4);

// The mesh's capacities in vertices, triangles and edges.
uint VertexCapacity : VERTEXCAPACITY;
uint TriangleCapacity : TRIANGLECAPACITY;
uint EdgeCapacity : EDGECAPACITY;
// The most elements the dispatch of the running pass covers.
uint DispatchMaxElements : DISPATCHMAXELEMENTS;

// ---------------------------------------------------------------- Counts

uint CoveringGroups(uint count)
{
    const uint groups = count / COMBINE_GROUP_SIZE;
    return groups * COMBINE_GROUP_SIZE < count ? groups + 1 : groups;
}

// The x extent of a dispatch over `count` elements, folded as the
// dispatch was.
uint FoldedRowGroups(uint count)
{
    uint groups = CoveringGroups(min(count, DispatchMaxElements));
    while (groups > COMBINE_MAX_GROUPS_PER_AXIS)
        groups = (groups + 1) / 2;
    return groups;
}

uint ThreadIndex(uint3 group, uint3 local, uint count)
{
    return (group.y * FoldedRowGroups(count) + group.x) * COMBINE_GROUP_SIZE + local.x;
}

uint SourceVertices()
{
    const uint counted = SourceHasVertexCountBuffer != 0 ? SourceVertexCountBuffer[0] : 0;
    return counted != 0 ? counted : SourceVertexCount;
}

uint SourceTriangles()
{
    return SourcePolygonCount;
}

uint SourceEdges()
{
    if (SourceHasEdges == 0)
        return 0;
    const uint counted = SourceHasEdgeCountBuffer != 0 ? SourceEdgeCountBuffer[0] : 0;
    return counted != 0 ? counted : SourceEdgeCount;
}

uint Clones()
{
    return min(CloneCountBuffer[0], CloneCapacity);
}

// ---------------------------------------------------------------- Transforms

float3 ToWorld(float3 p)
{
    return mul(float4(p, 1.0), SourceWorld).xyz;
}

float3 ApplyCloneMatrix(CombineCloneMatrix m, float3 p)
{
    return p.x * m.r0.xyz + p.y * m.r1.xyz + p.z * m.r2.xyz + m.r3.xyz;
}

float3 ApplyCloneDirection(CombineCloneMatrix m, float3 d)
{
    return d.x * m.r0.xyz + d.y * m.r1.xyz + d.z * m.r2.xyz;
}

float3 SafeNormalise(float3 v)
{
    const float length2 = dot(v, v);
    return length2 > 0 ? v * rsqrt(length2) : v;
}

// Normals and tangents: through the source's world matrix and, for a clone,
// its inverse transpose and the cloner's, then normalised; w is kept.
struct DirectionTransform
{
    float3x3 m_world;
    CombineCloneMatrix m_clone;
    bool m_cloned;
};

DirectionTransform MakeDirectionTransform(uint c, bool cloned)
{
    DirectionTransform t;
    t.m_world = (float3x3)SourceWorld;
    t.m_cloned = cloned;
    if (cloned)
        t.m_clone = CloneInverseTransposeBuffer[c];
    return t;
}

float4 TransformDirection(DirectionTransform t, float4 d)
{
    float3 v = mul(d.xyz, t.m_world);
    if (t.m_cloned)
        v = mul(ApplyCloneDirection(t.m_clone, v), (float3x3)CloneTransformInverseTranspose);
    return float4(SafeNormalise(v), d.w);
}

float4 UnpackColour(uint packed)
{
    return float4(packed & 0xFF, (packed >> 8) & 0xFF, (packed >> 16) & 0xFF, packed >> 24) / 255.0;
}

uint PackColour(float4 colour)
{
    const uint4 c = uint4(saturate(colour) * 255.0);
    return c.x + 256 * c.y + 65536 * c.z + 16777216 * c.w;
}

// ---------------------------------------------------------------- Writers

void WriteVertex(uint dst, float4 position, uint colour, uint j)
{
    if (dst >= VertexCapacity)
        return;
    RWPositionBuffer[dst] = position;
    RWColourBuffer[dst] = colour;
    RWVertexUvBuffer[dst] = SourceHasVertexUvs != 0 ? SourceVertexUvBuffer[j] : float2(0, 0);
}

float2 CornerUv(uint v, uint corner)
{
    if (SourceHasUvs == 0)
        return float2(0, 0);
    return SourceUvBuffer[SourceUseVertexUvs != 0 ? v : corner];
}

float4 CornerNormal(uint v, uint corner)
{
    if (SourceHasNormals == 0)
        return float4(0, 1, 0, 0);
    return SourceNormalBuffer[SourceUseVertexNormals != 0 ? v : corner];
}

float4 CornerTangent(uint corner)
{
    return SourceHasTangents != 0 ? SourceTangentBuffer[corner] : float4(1, 0, 0, 1);
}

// Triangle t of the source, its indices shifted by `shift`, stored as
// triangle `dst` of the mesh. A triangle that would name a vertex past the
// capacity is left as the cleared (degenerate) one.
void WriteTriangle(uint t, uint dst, uint shift, uint clone, bool cloned)
{
    if (dst >= TriangleCapacity)
        return;
    const uint base = 3 * dst;
    RWPolygonOffsetCountBuffer[dst] = uint2(base, 3);
    const uint3 v = uint3(SourceIndexBuffer[3 * t], SourceIndexBuffer[3 * t + 1], SourceIndexBuffer[3 * t + 2]);
    const uint3 shifted = v + shift;
    if (any(shifted >= VertexCapacity))
        return;
    const DirectionTransform transform = MakeDirectionTransform(clone, cloned);
    [unroll] for (uint corner = 0; corner < 3; ++corner)
    {
        const uint source = 3 * t + corner;
        RWIndexBuffer[base + corner] = shifted[corner];
        RWUvBuffer[base + corner] = CornerUv(v[corner], source);
        RWNormalBuffer[base + corner] = TransformDirection(transform, CornerNormal(v[corner], source));
        RWTangentBuffer[base + corner] = TransformDirection(transform, CornerTangent(source));
    }
}

// A wing names the vertex opposite the edge in one of its faces, with the
// face's direction in bit 31; the shift moves the vertex and keeps the
// flag, and an absent wing stays absent.
uint ShiftWing(uint wing, uint shift)
{
    if (wing == NO_WING)
        return NO_WING;
    const uint vertex = (wing & WING_VERTEX_MASK) + shift;
    return vertex < VertexCapacity ? (vertex | (wing & WING_FLAG)) : NO_WING;
}

void WriteEdge(uint e, uint dst, uint shift)
{
    if (dst >= EdgeCapacity)
        return;
    const uint4 edge = SourceWingedEdgeBuffer[e];
    uint4 shifted = uint4(edge.x + shift, edge.y + shift, ShiftWing(edge.z, shift), ShiftWing(edge.w, shift));
    if (shifted.x >= VertexCapacity || shifted.y >= VertexCapacity)
        shifted = uint4(0, 0, NO_WING, NO_WING);
    RWWingedEdgeBuffer[dst] = shifted;
    RWLineIndexBuffer.Store2(8 * dst, shifted.xy);
}

// ---------------------------------------------------------------- Plain copies

[numthreads(COMBINE_GROUP_SIZE, 1, 1)]
void CSCopyVertices(uint3 group : SV_GroupID, uint3 local : SV_GroupThreadID)
{
    const uint count = SourceVertices();
    const uint i = ThreadIndex(group, local, count);
    if (i >= count)
        return;
    const float4 p = SourcePositionBuffer[i];
    const float4 world = mul(float4(p.xyz, 1.0), SourceWorld);
    const uint colour = SourceHasColours != 0 ? SourceColourBuffer[i] : 0xFFFFFFFF;
    WriteVertex(VertexCountBuffer[0] + i, world, colour, i);
}

[numthreads(COMBINE_GROUP_SIZE, 1, 1)]
void CSCopyIndices(uint3 group : SV_GroupID, uint3 local : SV_GroupThreadID)
{
    const uint count = SourceTriangles();
    const uint t = ThreadIndex(group, local, count);
    if (t >= count)
        return;
    WriteTriangle(t, IndexCountBuffer[0] / 3 + t, VertexCountBuffer[0], 0, false);
}

[numthreads(COMBINE_GROUP_SIZE, 1, 1)]
void CSCopyEdgeIndices(uint3 group : SV_GroupID, uint3 local : SV_GroupThreadID)
{
    const uint count = SourceEdges();
    const uint e = ThreadIndex(group, local, count);
    if (e >= count)
        return;
    WriteEdge(e, EdgeCountBuffer[0] + e, VertexCountBuffer[0]);
}

// ---------------------------------------------------------------- Cloned copies

[numthreads(COMBINE_GROUP_SIZE, 1, 1)]
void CSCopyClonedVertices(uint3 group : SV_GroupID, uint3 local : SV_GroupThreadID)
{
    const uint count = SourceVertices();
    const uint total = Clones() * count;
    const uint i = ThreadIndex(group, local, total);
    if (i >= total)
        return;
    const uint c = i / count;
    const uint j = i - c * count;
    const float4 source = SourcePositionBuffer[j];
    const float3 q = ApplyCloneMatrix(CloneTransformBuffer[c], ToWorld(source.xyz));
    const float4 position = float4(mul(float4(q, 1.0), CloneTransform).xyz, source.w);
    float4 colour = SourceHasColours != 0 ? UnpackColour(SourceColourBuffer[j]) : float4(1, 1, 1, 1);
    if (CloneColoursActive != 0)
        colour *= CloneColourBuffer[c];
    WriteVertex(VertexCountBuffer[0] + i, position, PackColour(colour), j);
}

[numthreads(COMBINE_GROUP_SIZE, 1, 1)]
void CSCopyClonedIndices(uint3 group : SV_GroupID, uint3 local : SV_GroupThreadID)
{
    const uint count = SourceTriangles();
    const uint total = Clones() * count;
    const uint i = ThreadIndex(group, local, total);
    if (i >= total)
        return;
    const uint c = i / count;
    const uint t = i - c * count;
    WriteTriangle(t, IndexCountBuffer[0] / 3 + i, c * SourceVertices() + VertexCountBuffer[0], c, true);
}

[numthreads(COMBINE_GROUP_SIZE, 1, 1)]
void CSCopyClonedEdgeIndices(uint3 group : SV_GroupID, uint3 local : SV_GroupThreadID)
{
    const uint count = SourceEdges();
    const uint total = Clones() * count;
    const uint i = ThreadIndex(group, local, total);
    if (i >= total)
        return;
    const uint c = i / count;
    const uint e = i - c * count;
    WriteEdge(e, EdgeCountBuffer[0] + i, c * SourceVertices() + VertexCountBuffer[0]);
}

// ---------------------------------------------------------------- Counters

void AddToCounters(uint copies)
{
    const uint triangles = SourceTriangles() * copies;
    const uint edges = SourceEdges() * copies;
    RWVertexCountBuffer[0] += SourceVertices() * copies;
    RWIndexCountBuffer[0] += 3 * triangles;
    RWTriangleCountBuffer[0] += triangles;
    RWLineIndexCountBuffer[0] += 2 * edges;
    RWEdgeCountBuffer[0] += edges;
}

[numthreads(1, 1, 1)]
void CSIncrementCounters()
{
    AddToCounters(1);
}

[numthreads(1, 1, 1)]
void CSIncrementCountersCloned()
{
    AddToCounters(Clones());
}

// The totals cut to what the mesh holds, so that no draw reads past it.
[numthreads(1, 1, 1)]
void CSClampCounters()
{
    RWVertexCountBuffer[0] = min(RWVertexCountBuffer[0], VertexCapacity);
    RWIndexCountBuffer[0] = min(RWIndexCountBuffer[0], 3 * TriangleCapacity);
    RWTriangleCountBuffer[0] = min(RWTriangleCountBuffer[0], TriangleCapacity);
    RWLineIndexCountBuffer[0] = min(RWLineIndexCountBuffer[0], 2 * EdgeCapacity);
    RWEdgeCountBuffer[0] = min(RWEdgeCountBuffer[0], EdgeCapacity);
}

#define COMBINE_TECHNIQUE(name) \
    technique11 name { pass P0 { SetComputeShader(CompileShader(cs_5_0, CS##name())); } }

COMBINE_TECHNIQUE(CopyVertices)
COMBINE_TECHNIQUE(CopyIndices)
COMBINE_TECHNIQUE(CopyEdgeIndices)
COMBINE_TECHNIQUE(CopyClonedVertices)
COMBINE_TECHNIQUE(CopyClonedIndices)
COMBINE_TECHNIQUE(CopyClonedEdgeIndices)
COMBINE_TECHNIQUE(IncrementCounters)
COMBINE_TECHNIQUE(IncrementCountersCloned)
COMBINE_TECHNIQUE(ClampCounters)
