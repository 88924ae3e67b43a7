// Text geometry built on the GPU: every laid-out character is expanded into
// its glyph's extruded, bevelled mesh (positions, UVs, corner indices,
// outline edges, per-vertex face lists), optionally moved as a clone, and
// the meshes get accumulated vertex normals. One group of 64 threads per
// character for the per-glyph passes.

#include "ShaderSharedStructures.h"

#define GROUP_SIZE 64
#define NO_FACE 0xFFFFFFFF
#define REVERSED_FACE 0x80000000

struct CharacterStruct
{
    uint m_characterIndex;
    float m_offsetX;
    float m_offsetY;
    uint m_outputVertexOffset;
    uint m_outputFaceOffset;
    float m_time;
    float m_wordTime;
    float m_glyphWidth;
    uint m_outputFrontFaceOffset;
    uint m_outputExtrudedFaceOffset;
    uint m_outputEdgeOffset;
    uint m_wordIndex;
};

struct OffsetCountInfo
{
    uint m_vertexOffset;
    uint m_numVertices;
    uint m_faceOffset;
    uint m_numFaces;
    uint m_edgeOffset;
    uint m_numEdges;
};

float4x4 World : WORLD;
float SizeScale : SIZESCALE;
float ExtrudeAmount : EXTRUDEAMOUNT;
float BevelAmount : BEVELAMOUNT;
int WriteOnOffMode : WRITEONOFFMODE;
uint NumCharacters : NUMCHARACTERS;
uint Circular : CIRCULAR;
float CircularRadius : CIRCULARRADIUS;
uint GenerateChunks : GENERATECHUNKS;
uint NumWords : NUMWORDS;
// Set when PreviousCloneBuffer holds the clones of the previous generation.
uint HasPreviousClones : HASPREVIOUSCLONES;

StructuredBuffer<CharacterStruct> CharacterBuffer : CHARACTERBUFFER;
StructuredBuffer<float3> FontVertexBuffer : FONTVERTEXBUFFER;
StructuredBuffer<float3> FontBevelBuffer : FONTBEVELBUFFER;
StructuredBuffer<uint> FontIndexBuffer : FONTINDEXBUFFER;
StructuredBuffer<uint2> FontVertexPolygonOffsetCountBuffer : FONVERTEXPOLYGONTOFFSETCOUNTBUFFER;
StructuredBuffer<uint> FontVertexPolygonIndexBuffer : FONTVERTEXPOLYGONINDEXBUFFER;
StructuredBuffer<uint4> FontWingedEdgeBuffer : FONTWINGEDEDGEBUFFER;
StructuredBuffer<OffsetCountInfo> FontOffsetCountBuffer : FONTOFFSETCOUNTBUFFER;
StructuredBuffer<CloneInstance> CloneBuffer : CLONEBUFFER;
StructuredBuffer<CloneInstance> PreviousCloneBuffer : PREVIOUSCLONEBUFFER;
StructuredBuffer<float4> PositionBuffer : POSITIONBUFFER;
StructuredBuffer<float2> UVBuffer : UVBUFFER;
StructuredBuffer<uint> IndexBuffer : INDEXBUFFER;

// Each pass writes at most eight buffers; passes share the registers. The
// front, extruded and line index buffers are the draws' index buffers.
RWStructuredBuffer<float4> RWPositionBuffer : RWPOSITIONBUFFER : register(u0);
RWStructuredBuffer<float4> RWPreviousPositionBuffer : RWPREVIOUSPOSITIONBUFFER : register(u6);
RWStructuredBuffer<float2> RWUVBuffer : RWUVBUFFER : register(u1);
RWStructuredBuffer<uint2> RWVertexPolygonBuffer : RWVERTEXPOLYGONBUFFER : register(u2);
RWStructuredBuffer<uint> RWVertexPolygonIndexBuffer : RWVERTEXPOLYGONINDEXBUFFER : register(u3);
RWStructuredBuffer<float4> RWChunkPositionBuffer : RWCHUNKPOSITIONBUFFER : register(u4);
RWStructuredBuffer<uint> RWVertexChunkIdBuffer : RWVERTEXCHUNKIDBUFFER : register(u5);
RWStructuredBuffer<uint> RWIndexBuffer : RWINDEXBUFFER : register(u0);
RWStructuredBuffer<uint2> RWPolygonOffsetCountBuffer : RWPOLYGONOFFSETCOUNTBUFFER : register(u2);
RWByteAddressBuffer RWFrontIndexBuffer : RWFRONTINDEXBUFFER : register(u3);
RWByteAddressBuffer RWExtrudedIndexBuffer : RWEXTRUDEDINDEXBUFFER : register(u4);
RWByteAddressBuffer RWLineIndexBuffer : RWLINEINDEXBUFFER : register(u5);
RWStructuredBuffer<uint4> RWWingedEdgeBuffer : RWWINGEDEDGEBUFFER : register(u6);
RWStructuredBuffer<CloneInstance> RWCloneBuffer : RWCLONEBUFFER : register(u0);
RWStructuredBuffer<uint> RWNormalAccumulationBuffer : RWNORMALACCUMULATIONBUFFER : register(u0);
RWStructuredBuffer<float4> RWNormalBuffer : RWNORMALBUFFER : register(u1);

groupshared float3 g_chunkMin[GROUP_SIZE];
groupshared float3 g_chunkMax[GROUP_SIZE];

// A character whose glyph has no entry in the font buffers (loaded after
// they were built) makes no geometry and reads nothing past the table.
bool HasGlyphEntry(CharacterStruct c)
{
    uint count = 0;
    uint stride = 0;
    FontOffsetCountBuffer.GetDimensions(count, stride);
    return c.m_characterIndex < count;
}

float CircleRadius(CharacterStruct c)
{
    return max(c.m_offsetY * SizeScale / 64.0 + CircularRadius, 0.001);
}

// The angle of a character's centre on the circle, clockwise from the top.
float CircleAngle(CharacterStruct c, float r)
{
    return -(c.m_offsetX + c.m_glyphWidth * 0.5) * SizeScale / 64.0 / r;
}

float2 Rotate(float2 p, float angle)
{
    float s, co;
    sincos(angle, s, co);
    return float2(p.x * co - p.y * s, p.x * s + p.y * co);
}

float4 LayoutPosition(CharacterStruct c, float3 p, float3 b)
{
    const float3 local = float3((c.m_offsetX + p.x) / 64.0, (c.m_offsetY + p.y) / 64.0, p.z) + b * BevelAmount;
    return float4(local.x * SizeScale, local.y * SizeScale, local.z * ExtrudeAmount, 0.0);
}

float4 CircularPosition(CharacterStruct c, float3 p, float3 b)
{
    const float r = CircleRadius(c);
    const float angle = CircleAngle(c, r);
    const float3 local = float3((p.x - c.m_glyphWidth * 0.5) / 64.0, p.y / 64.0, p.z) + b * BevelAmount;
    float s, co;
    sincos(angle, s, co);
    const float2 xy = Rotate(local.xy * SizeScale, angle) + r * float2(-s, co);
    return float4(xy, local.z * ExtrudeAmount, 0.0);
}

// Rotation about z, then y, then x.
float3 RotateClone(float3 p, float3 rotation)
{
    p.xy = Rotate(p.xy, rotation.z);
    p.zx = Rotate(p.zx, rotation.y);
    p.yz = Rotate(p.yz, rotation.x);
    return p;
}

float4 ClonePosition(CharacterStruct c, float4 layout, CloneInstance clone)
{
    const float3 anchor = float3(c.m_offsetX * SizeScale / 64.0, c.m_offsetY * SizeScale / 64.0, 0.0);
    const float3 moved = RotateClone((layout.xyz - anchor) * clone.m_scale, clone.m_rotation) + clone.m_position;
    return float4(moved, 0.0);
}

// The face list of an output vertex: the glyph's list moved to the
// character's faces.
void WriteVertexFaces(CharacterStruct c, OffsetCountInfo info, uint fontVertex, uint outputVertex)
{
    const uint2 list = FontVertexPolygonOffsetCountBuffer[fontVertex];
    const uint start = 3 * c.m_outputFaceOffset + (list.x - 3 * info.m_faceOffset);
    RWVertexPolygonBuffer[outputVertex] = uint2(start, list.y);
    for (uint k = 0; k < list.y; ++k)
        RWVertexPolygonIndexBuffer[start + k] = FontVertexPolygonIndexBuffer[list.x + k] + c.m_outputFaceOffset;
}

void WriteChunkBounds(uint g, uint gi, float3 low, float3 high)
{
    g_chunkMin[gi] = low;
    g_chunkMax[gi] = high;
    GroupMemoryBarrierWithGroupSync();
    for (uint step = GROUP_SIZE / 2; step > 0; step >>= 1)
    {
        if (gi < step)
        {
            g_chunkMin[gi] = min(g_chunkMin[gi], g_chunkMin[gi + step]);
            g_chunkMax[gi] = max(g_chunkMax[gi], g_chunkMax[gi + step]);
        }
        GroupMemoryBarrierWithGroupSync();
    }
    if (gi == 0)
        RWChunkPositionBuffer[g] = float4((g_chunkMin[0] + g_chunkMax[0]) * 0.5, 1.0);
}

[numthreads(GROUP_SIZE, 1, 1)]
void CSGenerateGeometry(uint3 group : SV_GroupID, uint gi : SV_GroupIndex)
{
    const uint g = group.x;
    if (g >= NumCharacters)
        return;
    const CharacterStruct c = CharacterBuffer[g];
    const bool valid = HasGlyphEntry(c);
    float3 low = float3(100000.0, 100000.0, 100000.0);
    float3 high = float3(-100000.0, -100000.0, -100000.0);
    if (valid)
    {
        const OffsetCountInfo info = FontOffsetCountBuffer[c.m_characterIndex];
        for (uint i = gi; i < info.m_numVertices; i += GROUP_SIZE)
        {
            const uint fontVertex = info.m_vertexOffset + i;
            const float3 p = FontVertexBuffer[fontVertex];
            const float3 b = FontBevelBuffer[fontVertex];
            const float4 position = Circular != 0 ? CircularPosition(c, p, b) : LayoutPosition(c, p, b);
            const uint o = c.m_outputVertexOffset + i;
            RWPositionBuffer[o] = position;
            RWUVBuffer[o] = position.xy;
            WriteVertexFaces(c, info, fontVertex, o);
            if (GenerateChunks != 0)
            {
                RWVertexChunkIdBuffer[o] = g;
                low = min(low, position.xyz);
                high = max(high, position.xyz);
            }
        }
    }
    if (GenerateChunks != 0)
        WriteChunkBounds(g, gi, low, high);
}

[numthreads(GROUP_SIZE, 1, 1)]
void CSGenerateGeometryCloneEffectors(uint3 group : SV_GroupID, uint gi : SV_GroupIndex)
{
    const uint g = group.x;
    if (g >= NumCharacters)
        return;
    const CharacterStruct c = CharacterBuffer[g];
    if (!HasGlyphEntry(c))
        return;
    uint previousCount = 0;
    uint stride = 0;
    PreviousCloneBuffer.GetDimensions(previousCount, stride);
    if (HasPreviousClones == 0)
        previousCount = 0;
    const CloneInstance clone = CloneBuffer[g];
    const OffsetCountInfo info = FontOffsetCountBuffer[c.m_characterIndex];
    for (uint i = gi; i < info.m_numVertices; i += GROUP_SIZE)
    {
        const uint fontVertex = info.m_vertexOffset + i;
        const float4 layout = LayoutPosition(c, FontVertexBuffer[fontVertex], FontBevelBuffer[fontVertex]);
        const uint o = c.m_outputVertexOffset + i;
        RWPositionBuffer[o] = ClonePosition(c, layout, clone);
        if (g < previousCount)
            RWPreviousPositionBuffer[o] = ClonePosition(c, layout, PreviousCloneBuffer[g]);
        RWUVBuffer[o] = layout.xy;
        WriteVertexFaces(c, info, fontVertex, o);
    }
}

uint MoveEdgeVertex(uint value, uint offset)
{
    if (value == NO_FACE)
        return NO_FACE;
    return ((value & ~REVERSED_FACE) + offset) | (value & REVERSED_FACE);
}

[numthreads(GROUP_SIZE, 1, 1)]
void CSGenerateGeometryIndices(uint3 group : SV_GroupID, uint gi : SV_GroupIndex)
{
    const uint g = group.x;
    if (g >= NumCharacters)
        return;
    const CharacterStruct c = CharacterBuffer[g];
    if (!HasGlyphEntry(c))
        return;
    const OffsetCountInfo info = FontOffsetCountBuffer[c.m_characterIndex];
    const uint faces = info.m_numFaces & 0xFFFF;
    const uint frontFaces = info.m_numFaces >> 16;
    const uint vo = c.m_outputVertexOffset;
    for (uint k = gi; k < faces; k += GROUP_SIZE)
    {
        const uint f = 3 * (info.m_faceOffset + k);
        const uint o = c.m_outputFaceOffset + k;
        const uint corners[3] = {FontIndexBuffer[f + 2] + vo, FontIndexBuffer[f + 1] + vo, FontIndexBuffer[f] + vo};
        for (uint j = 0; j < 3; ++j)
        {
            RWIndexBuffer[3 * o + j] = corners[j];
            RWUVBuffer[3 * o + j] = UVBuffer[corners[j]];
        }
        RWPolygonOffsetCountBuffer[o] = uint2(3 * o, 3);
        if (k < frontFaces)
        {
            const uint at = 3 * (c.m_outputFrontFaceOffset + k);
            for (uint j = 0; j < 3; ++j)
                RWFrontIndexBuffer.Store(4 * (at + j), 3 * o + j);
        }
        else
        {
            const uint at = 3 * (c.m_outputExtrudedFaceOffset + k - frontFaces);
            for (uint j = 0; j < 3; ++j)
                RWExtrudedIndexBuffer.Store(4 * (at + j), 3 * o + j);
        }
    }
    for (uint e = gi; e < info.m_numEdges; e += GROUP_SIZE)
    {
        const uint4 edge = FontWingedEdgeBuffer[info.m_edgeOffset + e];
        const uint4 moved = uint4(edge.x + vo, edge.y + vo, MoveEdgeVertex(edge.z, vo), MoveEdgeVertex(edge.w, vo));
        const uint at = c.m_outputEdgeOffset + e;
        RWWingedEdgeBuffer[at] = moved;
        RWLineIndexBuffer.Store2(8 * at, moved.xy);
    }
}

[numthreads(GROUP_SIZE, 1, 1)]
void CSGenerateClones(uint3 id : SV_DispatchThreadID)
{
    if (id.x >= NumCharacters)
        return;
    const CharacterStruct c = CharacterBuffer[id.x];
    float3 position = float3(c.m_offsetX * SizeScale / 64.0, c.m_offsetY * SizeScale / 64.0, 0.0);
    float angle = 0.0;
    if (Circular != 0)
    {
        const float r = CircleRadius(c);
        angle = CircleAngle(c, r);
        float s, co;
        sincos(angle, s, co);
        position = float3(Rotate(float2(-c.m_glyphWidth * 0.5 * SizeScale / 64.0, 0.0), angle) + r * float2(-s, co), 0.0);
    }
    CloneInstance clone;
    clone.m_parentTransform = World;
    clone.m_position = position;
    clone.m_rotation = float3(0.0, 0.0, angle);
    clone.m_scale = float3(1.0, 1.0, 1.0);
    clone.m_clonedObjectIndexAndFlags = 0;
    clone.m_parentIndex = 0;
    clone.m_index = id.x;
    clone.m_colour = float4(1.0, 1.0, 1.0, 1.0);
    clone.m_rotQuat = float4(0.0, 0.0, 0.0, 0.0);
    clone.m_origPosition = position;
    clone.m_origRotation = clone.m_rotation;
    clone.m_origScale = clone.m_scale;
    clone.m_pad = 0;
    RWCloneBuffer[id.x] = clone;
    RWCloneBuffer.IncrementCounter();
}

[numthreads(GROUP_SIZE, 1, 1)]
void CSAssignWordChunkPositions(uint3 id : SV_DispatchThreadID)
{
    const uint w = id.x;
    if (w >= NumWords)
        return;
    float3 sum = float3(0.0, 0.0, 0.0);
    uint count = 0;
    for (uint i = 0; i < NumCharacters; ++i)
    {
        if (CharacterBuffer[i].m_wordIndex == w)
        {
            sum += RWChunkPositionBuffer[i].xyz;
            ++count;
        }
    }
    if (count == 0)
        return;
    const float4 average = float4(sum / float(count), 1.0);
    for (uint i = 0; i < NumCharacters; ++i)
    {
        if (CharacterBuffer[i].m_wordIndex == w)
            RWChunkPositionBuffer[i] = average;
    }
}

[numthreads(GROUP_SIZE, 1, 1)]
void CSGenerateNormalsPass0(uint3 id : SV_DispatchThreadID)
{
    uint corners = 0;
    uint stride = 0;
    IndexBuffer.GetDimensions(corners, stride);
    const uint f = id.x;
    if (3 * f + 2 >= corners)
        return;
    const uint v[3] = {IndexBuffer[3 * f], IndexBuffer[3 * f + 1], IndexBuffer[3 * f + 2]};
    const float3 p0 = PositionBuffer[v[0]].xyz;
    const float3 p1 = PositionBuffer[v[1]].xyz;
    const float3 p2 = PositionBuffer[v[2]].xyz;
    const float3 e0 = p0 - p2;
    const float3 e1 = p1 - p2;
    if (dot(e0, e0) == 0.0 || dot(e1, e1) == 0.0)
        return;
    // Faces with collinear corners have no direction to give.
    const float3 unit = cross(normalize(e0), normalize(e1));
    if (dot(unit, unit) == 0.0)
        return;
    const float3 n = normalize(unit);
    const uint weight = uint(trunc(length(cross(e0, e1)) * 1000.0)) + 1;
    const uint3 quantised = uint3(trunc((n * 0.5 + 0.5) * 255.0));
    for (uint k = 0; k < 3; ++k)
    {
        InterlockedAdd(RWNormalAccumulationBuffer[4 * v[k]], quantised.x * weight);
        InterlockedAdd(RWNormalAccumulationBuffer[4 * v[k] + 1], quantised.y * weight);
        InterlockedAdd(RWNormalAccumulationBuffer[4 * v[k] + 2], quantised.z * weight);
        InterlockedAdd(RWNormalAccumulationBuffer[4 * v[k] + 3], weight);
    }
}

[numthreads(GROUP_SIZE, 1, 1)]
void CSGenerateNormalsPass1(uint3 id : SV_DispatchThreadID)
{
    uint count = 0;
    uint stride = 0;
    RWNormalBuffer.GetDimensions(count, stride);
    uint words = 0;
    RWNormalAccumulationBuffer.GetDimensions(words, stride);
    const uint v = id.x;
    if (v >= count || 4 * v + 3 >= words)
        return;
    const uint w = RWNormalAccumulationBuffer[4 * v + 3];
    if (w == 0)
    {
        RWNormalBuffer[v] = float4(0.0, 0.0, 0.0, 0.0);
        return;
    }
    const float3 sum = float3(RWNormalAccumulationBuffer[4 * v], RWNormalAccumulationBuffer[4 * v + 1],
                              RWNormalAccumulationBuffer[4 * v + 2]);
    const float3 n = sum / float(w) * (2.0 / 255.0) - 1.0;
    RWNormalBuffer[v] = float4(normalize(n), 0.0);
}

technique11 GenerateGeometry
{
    pass P0 { SetComputeShader(CompileShader(cs_5_0, CSGenerateGeometry())); }
}

technique11 GenerateGeometryCloneEffectors
{
    pass P0 { SetComputeShader(CompileShader(cs_5_0, CSGenerateGeometryCloneEffectors())); }
}

technique11 GenerateGeometryIndices
{
    pass P0 { SetComputeShader(CompileShader(cs_5_0, CSGenerateGeometryIndices())); }
}

technique11 GenerateClones
{
    pass P0 { SetComputeShader(CompileShader(cs_5_0, CSGenerateClones())); }
}

technique11 AssignWordChunkPositions
{
    pass P0 { SetComputeShader(CompileShader(cs_5_0, CSAssignWordChunkPositions())); }
}

technique11 GenerateNormalsPass0
{
    pass P0 { SetComputeShader(CompileShader(cs_5_0, CSGenerateNormalsPass0())); }
}

technique11 GenerateNormalsPass1
{
    pass P0 { SetComputeShader(CompileShader(cs_5_0, CSGenerateNormalsPass1())); }
}
