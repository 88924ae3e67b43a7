// Sparse voxels of an object's surface.
//
// RenderGeometry rasterises every triangle as a rectangle over its x-y
// extent (grown by four cells) into each slice of a stack of eight; every
// covered texel measures its signed distance to the triangle, and the depth
// test keeps the nearest triangle's. The compaction passes then turn one
// slice into a list of voxels (texels nearer the surface than 0.005) and a
// quadtree of cell addresses, built bottom-up over a pyramid of cell-index
// levels; the copy passes pack the per-slice lists into the final buffers.
//
// Grid coordinates: texel (x, y) of slice k stands for the cube point
// (2 (x + 0.5) / W - 1, 1 - 2 (y + 0.5) / H, 2k / D - 1); the cube -1..1 is
// the unit cube of SDFTRANSFORM scaled by 2 and moved by -1.
//
// A voxel entry is two words: x | y << 16, then slice | half(distance) << 16.
// A cell-address record is the four children (2x, 2y), (2x + 1, 2y),
// (2x, 2y + 1), (2x + 1, 2y + 1) of the level below, 0xFFFFFFFF for none.

float4x4 SdfTransform : SDFTRANSFORM;
float3 SdfSize : SDFSIZE;
float3 InvSdfSize : INVSDFSIZE;
int SdfWidth : SDFWIDTH;
int SdfHeight : SDFHEIGHT;
int SdfDepth : SDFDEPTH;
int SliceCount : SLICECOUNT;
int SliceOffset : SLICEOFFSET;
int DepthSlice : DEPTHSLICE;
uint VoxelOffset : VOXELOFFSET;
uint AddressOffset : ADDRESSOFFSET;
uint NumElementsToCopy : NUMELEMENTSTOCOPY;
uint SourceOffset : SOURCEOFFSET;

// The layer's corners, pulled as the material draws pull them.
uint SourceVertexIndexBufferActive : SOURCEVERTEXINDEXBUFFERACTIVE;
int ObjectHasIndexBuffer : OBJECTHASINDEXBUFFER;
uint ObjectHasVertexNormals : OBJECTHASVERTEXNORMALS;
StructuredBuffer<float4> UndeformedPositions : UNDEFORMEDVERTEXBUFFER;
StructuredBuffer<float4> PointNormals : DEFORMEDNORMALBUFFER;
StructuredBuffer<float4> VertexNormals : DEFORMEDVERTEXNORMALBUFFER;
StructuredBuffer<uint> ObjectIndices : OBJECTINDEXBUFFER;
StructuredBuffer<uint> SourceVertexIndices : SOURCEVERTEXINDEXBUFFER;

Texture2DArray<float> SliceTexture : SLICETEXTURE;
Texture2D<uint> CellIndexBuffer : CELLINDEXBUFFER;
StructuredBuffer<uint2> VoxelBuffer : VOXELBUFFER;
StructuredBuffer<uint4> CellAddressBuffer : CELLADDRESSBUFFER;
// Pixel-stage write views take the slots after the one colour target.
RWStructuredBuffer<uint2> RWVoxelBuffer : RWVOXELBUFFER : register(u1);
RWStructuredBuffer<uint4> RWCellAddressBuffer : RWCELLADDRESSBUFFER : register(u2);

static const uint kEmptyCell = 0xFFFFFFFF;
static const float kSurfaceDistance = 0.005;
// An inside value must be this much nearer than an outside one to win.
static const float kInsideBias = 0.0003;
static const float kDepthScale = 0.1;
static const uint kStackSlices = 8;
static const float kGrowCells = 4.0;

// ------------------------------------------------------------ RenderGeometry
struct VoxelCorner
{
    float3 unit : TEXCOORD0;
    float3 normal : TEXCOORD1;
};

struct VoxelFragment
{
    float4 position : SV_Position;
    nointerpolation float3 a : TEXCOORD0;
    nointerpolation float3 b : TEXCOORD1;
    nointerpolation float3 c : TEXCOORD2;
    nointerpolation float3 na : TEXCOORD3;
    nointerpolation float3 nb : TEXCOORD4;
    nointerpolation float3 nc : TEXCOORD5;
    nointerpolation uint slice : SV_RenderTargetArrayIndex;
};

uint CornerVertex(uint vertexId)
{
    return ObjectHasIndexBuffer != 0 ? ObjectIndices[vertexId] : vertexId;
}

// A bound index list names the layer's points already; the geometry's own
// map applies only without one.
uint CornerPoint(uint vertex)
{
    return ObjectHasIndexBuffer == 0 && SourceVertexIndexBufferActive != 0 ? SourceVertexIndices[vertex] : vertex;
}

VoxelCorner GeometryVS(uint vertexId : SV_VertexID)
{
    const uint vertex = CornerVertex(vertexId);
    const uint sourcePoint = CornerPoint(vertex);
    VoxelCorner o;
    o.unit = mul(float4(UndeformedPositions[sourcePoint].xyz, 1.0), SdfTransform).xyz;
    // Normals are corner values: a cube's corner belongs to three faces.
    const float3 normal = ObjectHasVertexNormals != 0 ? VertexNormals[vertex].xyz : PointNormals[vertexId].xyz;
    o.normal = dot(normal, normal) > 0.0 ? normalize(normal) : float3(0.0, 0.0, 0.0);
    return o;
}

// The triangle's rectangle, grown by four cells, into each slice of the stack.
[maxvertexcount(32)]
void GeometryGS(triangle VoxelCorner input[3], inout TriangleStream<VoxelFragment> stream)
{
    const float2 grow = kGrowCells * InvSdfSize.xy;
    const float2 low = min(min(input[0].unit.xy, input[1].unit.xy), input[2].unit.xy) - grow;
    const float2 high = max(max(input[0].unit.xy, input[1].unit.xy), input[2].unit.xy) + grow;
    VoxelFragment o;
    o.a = input[0].unit * 2.0 - 1.0;
    o.b = input[1].unit * 2.0 - 1.0;
    o.c = input[2].unit * 2.0 - 1.0;
    o.na = input[0].normal;
    o.nb = input[1].normal;
    o.nc = input[2].normal;
    for (uint s = 0; s < kStackSlices; ++s)
    {
        o.slice = s;
        for (uint k = 0; k < 4; ++k)
        {
            const float2 corner = float2((k & 1) != 0 ? high.x : low.x, (k & 2) != 0 ? high.y : low.y);
            // Unit-cube y grows with the cube's y, and clip y with it.
            o.position = float4(corner * 2.0 - 1.0, 0.5, 1.0);
            stream.Append(o);
        }
        stream.RestartStrip();
    }
}

// The point of triangle abc nearest p with its weights (s, t) on b and c,
// by the region p projects into.
float3 NearestOnTriangle(float3 p, float3 a, float3 b, float3 c, out float2 st)
{
    const float3 ab = b - a, ac = c - a, ap = p - a;
    const float d1 = dot(ab, ap), d2 = dot(ac, ap);
    if (d1 <= 0.0 && d2 <= 0.0)
    {
        st = float2(0.0, 0.0);
        return a;
    }
    const float3 bp = p - b;
    const float d3 = dot(ab, bp), d4 = dot(ac, bp);
    if (d3 >= 0.0 && d4 <= d3)
    {
        st = float2(1.0, 0.0);
        return b;
    }
    const float vc = d1 * d4 - d3 * d2;
    if (vc <= 0.0 && d1 >= 0.0 && d3 <= 0.0)
    {
        const float v = d1 / (d1 - d3);
        st = float2(v, 0.0);
        return a + ab * v;
    }
    const float3 cp = p - c;
    const float d5 = dot(ab, cp), d6 = dot(ac, cp);
    if (d6 >= 0.0 && d5 <= d6)
    {
        st = float2(0.0, 1.0);
        return c;
    }
    const float vb = d5 * d2 - d1 * d6;
    if (vb <= 0.0 && d2 >= 0.0 && d6 <= 0.0)
    {
        const float w = d2 / (d2 - d6);
        st = float2(0.0, w);
        return a + ac * w;
    }
    const float va = d3 * d6 - d5 * d4;
    if (va <= 0.0 && (d4 - d3) >= 0.0 && (d5 - d6) >= 0.0)
    {
        const float w = (d4 - d3) / ((d4 - d3) + (d5 - d6));
        st = float2(1.0 - w, w);
        return b + (c - b) * w;
    }
    const float denominator = 1.0 / (va + vb + vc);
    st = float2(vb * denominator, vc * denominator);
    return a + ab * st.x + ac * st.y;
}

float4 GeometryPS(VoxelFragment i, out float depth : SV_Depth) : SV_Target
{
    const float2 texel = floor(i.position.xy);
    const float k = float(DepthSlice + int(i.slice));
    const float3 p = float3(2.0 * (texel.x + 0.5) * InvSdfSize.x - 1.0, 1.0 - 2.0 * (texel.y + 0.5) * InvSdfSize.y,
                            2.0 * k * InvSdfSize.z - 1.0);
    float2 st;
    const float3 q = NearestOnTriangle(p, i.a, i.b, i.c, st);
    const float d = length(q - p);
    float3 n = i.na * (1.0 - st.x - st.y) + i.nb * st.x + i.nc * st.y;
    // A mesh without normals takes its face's.
    if (dot(n, n) <= 1e-12)
        n = cross(i.b - i.a, i.c - i.a);
    n = normalize(n);
    float value = d;
    if (dot(q - p, n) >= 0.0)
        value = -(d + kInsideBias);
    depth = abs(value) * kDepthScale;
    return float4(value, value, value, value);
}

// ------------------------------------------------------------ compaction
struct QuadCorner
{
    float4 position : SV_Position;
};

QuadCorner QuadVS(float3 position : POSITION)
{
    QuadCorner o;
    o.position = float4(position.xy, 0.5, 1.0);
    return o;
}

uint CompactLevel0PS(QuadCorner i) : SV_Target
{
    const int2 texel = int2(i.position.xy);
    const float v = SliceTexture.Load(int4(texel, SliceOffset, 0));
    if (!(abs(v) < kSurfaceDistance))
        return kEmptyCell;
    const uint index = RWVoxelBuffer.IncrementCounter();
    RWVoxelBuffer[index] = uint2(uint(texel.x) | (uint(texel.y) << 16), (uint(DepthSlice) & 0xFFFF) | (f32tof16(v) << 16));
    return index + AddressOffset;
}

uint4 ChildrenOf(int2 cell)
{
    const int2 base = cell * 2;
    return uint4(CellIndexBuffer.Load(int3(base, 0)), CellIndexBuffer.Load(int3(base + int2(1, 0), 0)),
                 CellIndexBuffer.Load(int3(base + int2(0, 1), 0)), CellIndexBuffer.Load(int3(base + int2(1, 1), 0)));
}

uint CompactLevelPS(QuadCorner i) : SV_Target
{
    const uint4 children = ChildrenOf(int2(i.position.xy));
    if (all(children == kEmptyCell))
        return kEmptyCell;
    const uint record = RWCellAddressBuffer.IncrementCounter();
    RWCellAddressBuffer[record] = children;
    return record + AddressOffset;
}

[numthreads(1, 1, 1)]
void CompactLevelLastCS()
{
    RWCellAddressBuffer[uint(DepthSlice)] = ChildrenOf(int2(0, 0));
}

// ------------------------------------------------------------ final copies
[numthreads(64, 1, 1)]
void CompileVoxelBuffersCS(uint3 id : SV_DispatchThreadID)
{
    uint sourceCount, sourceStride, destinationCount, destinationStride;
    VoxelBuffer.GetDimensions(sourceCount, sourceStride);
    RWVoxelBuffer.GetDimensions(destinationCount, destinationStride);
    const uint destination = VoxelOffset + id.x;
    if (id.x < sourceCount && destination < destinationCount)
        RWVoxelBuffer[destination] = VoxelBuffer[id.x];
}

[numthreads(64, 1, 1)]
void CopyIndexBuffersCS(uint3 id : SV_DispatchThreadID)
{
    uint destinationCount, destinationStride;
    RWCellAddressBuffer.GetDimensions(destinationCount, destinationStride);
    const uint destination = VoxelOffset + id.x;
    if (id.x < NumElementsToCopy && destination < destinationCount)
    {
        uint4 record = CellAddressBuffer[id.x + SourceOffset];
        // Empty children stay empty whatever the offset.
        [unroll] for (uint k = 0; k < 4; ++k)
            record[k] = record[k] == kEmptyCell ? kEmptyCell : record[k] + AddressOffset;
        RWCellAddressBuffer[destination] = record;
    }
}

BlendState VoxelNoBlend { BlendEnable[0] = FALSE; };
DepthStencilState VoxelNearestDepth { DepthEnable = TRUE; DepthWriteMask = ALL; DepthFunc = LESS; };
DepthStencilState VoxelNoDepth { DepthEnable = FALSE; DepthWriteMask = ZERO; };
RasterizerState VoxelNoCull { CullMode = NONE; FillMode = SOLID; };

technique11 RenderGeometry
{
    pass P0
    {
        SetVertexShader(CompileShader(vs_5_0, GeometryVS()));
        SetGeometryShader(CompileShader(gs_5_0, GeometryGS()));
        SetPixelShader(CompileShader(ps_5_0, GeometryPS()));
        SetBlendState(VoxelNoBlend, float4(0, 0, 0, 0), 0xFFFFFFFF);
        SetDepthStencilState(VoxelNearestDepth, 0);
        SetRasterizerState(VoxelNoCull);
    }
}

#define VOXEL_QUAD_TECHNIQUE(name, ps) \
    technique11 name { pass P0 { \
        SetVertexShader(CompileShader(vs_5_0, QuadVS())); \
        SetGeometryShader(NULL); \
        SetPixelShader(CompileShader(ps_5_0, ps())); \
        SetBlendState(VoxelNoBlend, float4(0, 0, 0, 0), 0xFFFFFFFF); SetDepthStencilState(VoxelNoDepth, 0); \
        SetRasterizerState(VoxelNoCull); } }

VOXEL_QUAD_TECHNIQUE(CompactCellsInLevel0, CompactLevel0PS)
VOXEL_QUAD_TECHNIQUE(CompactCellsInLevel, CompactLevelPS)

technique11 CompactCellsInLevelLast
{
    pass P0 { SetComputeShader(CompileShader(cs_5_0, CompactLevelLastCS())); }
}

technique11 CompileVoxelBuffers
{
    pass P0 { SetComputeShader(CompileShader(cs_5_0, CompileVoxelBuffersCS())); }
}

technique11 CopyIndexBuffers
{
    pass P0 { SetComputeShader(CompileShader(cs_5_0, CopyIndexBuffersCS())); }
}
