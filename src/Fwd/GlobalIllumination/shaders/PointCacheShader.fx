// The point cache's GPU passes: the two-level counting sort of the points
// into the cells of the grid.

struct PBGIPoint
{
    uint2 Position;
    uint Colour;
    uint Normal;
};

float4x4 GridToWorld : GRIDTOWORLD;
float4x4 WorldToGrid : WORLDTOGRID;
float3 GridResolution : GRIDRESOLUTION;
// The elements the point buffer holds: counts past it (an append counter
// that ran over) never index beyond the buffer.
uint PointCapacity : POINTCAPACITY;

StructuredBuffer<PBGIPoint> PointBuffer : POINTBUFFER;
RWStructuredBuffer<PBGIPoint> RWPointBuffer : RWPOINTBUFFER;
StructuredBuffer<uint> PointCountBuffer : POINTCOUNTBUFFER;
Texture3D<uint> CellCountBuffer : CELLCOUNTBUFFER;
RWTexture3D<uint> RWCellCountBuffer : RWCELLCOUNTBUFFER;
Texture3D<uint2> CoarseCellOffsetCountBuffer : COARSECELLOFFSETCOUNTBUFFER;
RWTexture3D<uint2> RWCellOffsetCountBuffer : RWCELLOFFSETCOUNTBUFFER;
RWTexture3D<uint> RWCoarseCounterBuffer : RWCOARSECOUNTERBUFFER;
Texture3D<uint2> CellOffsetCountBuffer : CELLOFFSETCOUNTBUFFER;
RWStructuredBuffer<uint> RWCounterBuffer : RWCOUNTERBUFFER;
RWStructuredBuffer<uint> RWPointCountBuffer : RWPOINTCOUNTBUFFER;

uint PointCount()
{
    return min(PointCountBuffer[0], PointCapacity);
}

uint3 GridCoordinates(PBGIPoint p)
{
    return uint3(p.Position.x & 0xFFFF, p.Position.x >> 16, p.Position.y & 0xFFFF);
}

// q x resolution / 65535, truncated; q = 65535 (g = 1) is kept in the last
// cell.
uint3 CellOf(PBGIPoint p)
{
    uint resolution = (uint)GridResolution.x;
    uint3 cell = (GridCoordinates(p) * resolution) / 65535;
    return min(cell, resolution - 1);
}

[numthreads(256, 1, 1)]
void CountPointsInCellsCS(uint3 id : SV_DispatchThreadID)
{
    if (id.x >= PointCount())
        return;
    InterlockedAdd(RWCellCountBuffer[CellOf(PointBuffer[id.x])], 1u);
}

bool InsideGrid(uint3 cell)
{
    return all(cell < (uint3)GridResolution);
}

[numthreads(4, 4, 4)]
void GenerateCellOffsetsCS(uint3 cell : SV_DispatchThreadID)
{
    if (!InsideGrid(cell))
        return;
    uint n = CellCountBuffer[cell];
    uint offset = 0;
    if (n > 0)
        InterlockedAdd(RWCounterBuffer[0], n, offset);
    RWCellOffsetCountBuffer[cell] = uint2(offset, n);
}

// The fine cells of a coarse cell share the coarse cell's run.
[numthreads(4, 4, 4)]
void GenerateCellOffsets2CS(uint3 cell : SV_DispatchThreadID)
{
    if (!InsideGrid(cell))
        return;
    uint3 coarse = cell >> 2;
    uint n = CellCountBuffer[cell];
    uint offset = CoarseCellOffsetCountBuffer[coarse].x;
    if (n > 0)
    {
        uint before;
        InterlockedAdd(RWCoarseCounterBuffer[coarse], n, before);
        offset += before;
    }
    RWCellOffsetCountBuffer[cell] = uint2(offset, n);
}

[numthreads(256, 1, 1)]
void AssignPointsToCellsCS(uint3 id : SV_DispatchThreadID)
{
    if (id.x >= PointCount())
        return;
    PBGIPoint p = PointBuffer[id.x];
    uint3 cell = CellOf(p);
    uint rank;
    InterlockedAdd(RWCellCountBuffer[cell], 1u, rank);
    uint slot = CellOffsetCountBuffer[cell].x + rank;
    if (slot < PointCapacity)
        RWPointBuffer[slot] = p;
}

[numthreads(1, 1, 1)]
void HoldPointCountCS()
{
    RWPointCountBuffer[0] = min(RWPointCountBuffer[0], PointCapacity);
}

technique11 HoldPointCount
{
    pass P0 { SetComputeShader(CompileShader(cs_5_0, HoldPointCountCS())); }
}

technique11 CountPointsInCells
{
    pass P0 { SetComputeShader(CompileShader(cs_5_0, CountPointsInCellsCS())); }
}

technique11 GenerateCellOffsets
{
    pass P0 { SetComputeShader(CompileShader(cs_5_0, GenerateCellOffsetsCS())); }
}

technique11 GenerateCellOffsets2
{
    pass P0 { SetComputeShader(CompileShader(cs_5_0, GenerateCellOffsets2CS())); }
}

technique11 AssignPointsToCells
{
    pass P0 { SetComputeShader(CompileShader(cs_5_0, AssignPointsToCellsCS())); }
}

// ---- The aggregate hierarchy -------------------------------------------------
// One aggregate point per occupied cell and level, appended after the
// surface points; a level's texel holds its index, 0 for an empty cell.

StructuredBuffer<uint2> LightResultBuffer : LIGHTRESULTBUFFER;
RWStructuredBuffer<uint2> RWLightResultBuffer : RWLIGHTRESULTBUFFER;
Texture3D<uint> HierarchyTexture : HIERARCHYTEXTURE;
RWTexture3D<uint> RWHierarchyTexture : RWHIERARCHYTEXTURE;
// The cells per axis of the level being built.
uint HierarchyLevelSide : HIERARCHYLEVELSIDE;

// Light records in the deferred renderer's packing: red and green halves in
// the first word, blue and alpha in the second.
float4 DecodeLight(uint2 packed)
{
    return float4(f16tof32(packed.x & 0xFFFF), f16tof32(packed.x >> 16), f16tof32(packed.y & 0xFFFF),
                  f16tof32(packed.y >> 16));
}

uint2 EncodeLight(float4 light)
{
    return uint2(f32tof16(light.r) | (f32tof16(light.g) << 16), f32tof16(light.b) | (f32tof16(light.a) << 16));
}

float3 UnitPosition(PBGIPoint p)
{
    return float3(GridCoordinates(p)) / 65535.0;
}

uint3 UnpackTen(uint packed)
{
    return uint3(packed & 0x3FF, (packed >> 10) & 0x3FF, (packed >> 20) & 0x3FF);
}

// Encoded channels in [0, 1] to 10:10:10.
uint PackTen(float3 encoded)
{
    uint3 v = (uint3)(saturate(encoded) * 1023.0);
    return v.x | (v.y << 10) | (v.z << 20);
}

// Appends the aggregate when the buffer has room for it; 0 (no aggregate)
// when it has none, so that the cell reads as empty.
uint AppendAggregate(float3 unitPosition, float3 encodedNormal, float4 light)
{
    uint index;
    InterlockedAdd(RWPointCountBuffer[0], 1u, index);
    if (index >= PointCapacity)
        return 0;
    uint3 q = (uint3)(saturate(unitPosition) * 65535.0);
    RWPointBuffer[index].Position = uint2(q.x | (q.y << 16), q.z | 0xFFFF0000);
    RWPointBuffer[index].Normal = PackTen(encodedNormal);
    RWLightResultBuffer[index] = EncodeLight(light);
    return index;
}

[numthreads(4, 4, 4)]
void GenerateHierarchyLevel0CS(uint3 cell : SV_DispatchThreadID)
{
    if (any(cell >= HierarchyLevelSide))
        return;
    uint2 offsetCount = CellOffsetCountBuffer[cell];
    uint n = offsetCount.y;
    if (n == 0)
    {
        RWHierarchyTexture[cell] = 0;
        return;
    }
    float3 light = 0;
    float3 position = 0;
    float3 normal = 0;
    for (uint k = 0; k < n; ++k)
    {
        uint i = offsetCount.x + k;
        PBGIPoint p = RWPointBuffer[i];
        light += DecodeLight(RWLightResultBuffer[i]).rgb;
        position += UnitPosition(p);
        normal += float3(UnpackTen(p.Normal)) * (2.0 / 1023.0) - 1.0;
    }
    float inverse = 1.0 / float(n);
    RWHierarchyTexture[cell] =
        AppendAggregate(position * inverse, (normal * inverse + 1.0) * 0.5, float4(light * inverse, 0.0));
}

[numthreads(4, 4, 4)]
void GenerateHierarchyLevelCS(uint3 cell : SV_DispatchThreadID)
{
    if (any(cell >= HierarchyLevelSide))
        return;
    float3 light = 0;
    float3 position = 0;
    float3 normal = 0;
    uint children = 0;
    for (uint c = 0; c < 8; ++c)
    {
        uint3 child = cell * 2 + uint3(c & 1, (c >> 1) & 1, (c >> 2) & 1);
        uint index = HierarchyTexture.Load(int4(child, 0));
        if (index == 0)
            continue;
        PBGIPoint p = RWPointBuffer[index];
        light = max(light, DecodeLight(RWLightResultBuffer[index]).rgb);
        position += UnitPosition(p);
        // The packed encoding is averaged as it is.
        normal += float3(UnpackTen(p.Normal)) / 1023.0;
        ++children;
    }
    if (children == 0)
    {
        RWHierarchyTexture[cell] = 0;
        return;
    }
    float inverse = 1.0 / float(children);
    RWHierarchyTexture[cell] = AppendAggregate(position * inverse, normal * inverse, float4(light, 1.0));
}

technique11 GenerateHierarchyLevel0
{
    pass P0 { SetComputeShader(CompileShader(cs_5_0, GenerateHierarchyLevel0CS())); }
}

technique11 GenerateHierarchyLevel
{
    pass P0 { SetComputeShader(CompileShader(cs_5_0, GenerateHierarchyLevelCS())); }
}

// ---- Views -------------------------------------------------------------------

float4x4 ViewProjection : VIEWPROJECTION;
uint DebugRenderLevel : DEBUGRENDERLEVEL;

BlendState LinearBlend
{
    BlendEnable[0] = TRUE;
    SrcBlend = SRC_ALPHA;
    DestBlend = INV_SRC_ALPHA;
    BlendOp = ADD;
    SrcBlendAlpha = ONE;
    DestBlendAlpha = ONE;
    BlendOpAlpha = ADD;
};
BlendState NoBlend
{
    BlendEnable[0] = FALSE;
};
DepthStencilState DepthTestNoWrite
{
    DepthEnable = TRUE;
    DepthWriteMask = ZERO;
    DepthFunc = LESS;
};
DepthStencilState DepthTestWrite
{
    DepthEnable = TRUE;
    DepthWriteMask = ALL;
    DepthFunc = LESS;
};
RasterizerState NoCulling
{
    CullMode = NONE;
};
DepthStencilState NoDepth
{
    DepthEnable = FALSE;
    DepthWriteMask = ZERO;
};

struct PointViewVertex
{
    float3 position : TEXCOORD0;
    float3 normal : TEXCOORD1;
    float4 colour : COLOR0;
};

struct PointViewPixel
{
    float4 position : SV_Position;
    float2 uv : TEXCOORD0;
    float4 colour : COLOR0;
};

float3 DecodeNormal(uint packed)
{
    return float3(UnpackTen(packed)) * (2.0 / 1023.0) - 1.0;
}

PointViewVertex VisualisePointsVS(uint vertex : SV_VertexID)
{
    PointViewVertex o;
    PBGIPoint p = PointBuffer[min(vertex, PointCapacity - 1)];
    float3 g = float3(GridCoordinates(p)) * (2.0 / 65535.0) - 1.0;
    o.position = mul(float4(g, 1.0), GridToWorld).xyz;
    if (vertex >= PointCountBuffer[0])
        o.position.x += 100000.0;
    float3 n = DecodeNormal(p.Normal);
    o.normal = dot(n, n) > 0.0 ? normalize(n) : float3(0, 1, 0);
    o.colour = float4(DecodeLight(LightResultBuffer[min(vertex, PointCapacity - 1)]).rgb, 1.0);
    return o;
}

[maxvertexcount(4)]
void VisualisePointsGS(point PointViewVertex input[1], inout TriangleStream<PointViewPixel> stream)
{
    float3 n = input[0].normal;
    float3 up = abs(n.y) > 0.99 ? float3(1, 0, 0) : float3(0, 0, 1);
    float3 t = normalize(cross(up, n));
    float3 b = normalize(cross(n, t));
    static const float2 corners[4] = {float2(0, 1), float2(1, 1), float2(0, 0), float2(1, 0)};
    for (uint c = 0; c < 4; ++c)
    {
        PointViewPixel o;
        float3 p = input[0].position + n * 0.005 + t * 0.015 * corners[c].x + b * 0.015 * corners[c].y;
        o.position = mul(float4(p, 1.0), ViewProjection);
        o.position.z -= 0.0001 * o.position.w;
        o.uv = corners[c];
        o.colour = input[0].colour;
        stream.Append(o);
    }
}

float4 VisualisePointsPS(PointViewPixel i) : SV_Target
{
    float alpha = saturate((0.9 - length(2.0 * i.uv - 1.0)) * 50.0);
    return float4(i.colour.rgb, alpha);
}

// The 36 corners of a cube's 12 triangles, as corner bits (x, y, z).
static const uint CubeCorners[36] = {0, 2, 1, 1, 2, 3, 4, 5, 6, 5, 7, 6, 0, 1, 4, 1, 5, 4,
                                     2, 6, 3, 3, 6, 7, 0, 4, 2, 2, 4, 6, 1, 3, 5, 3, 7, 5};

struct CellPixel
{
    float4 position : SV_Position;
    float4 colour : COLOR0;
};

CellPixel VisualiseOctreeVS(uint vertex : SV_VertexID)
{
    CellPixel o;
    uint side = (uint)GridResolution.x >> DebugRenderLevel;
    uint cellIndex = vertex / 36;
    uint corner = CubeCorners[vertex % 36];
    uint3 cell = uint3(cellIndex % side, (cellIndex / side) % side, cellIndex / (side * side));
    float3 g = (float3(cell + uint3(corner & 1, (corner >> 1) & 1, (corner >> 2) & 1)) / float(side)) * 2.0 - 1.0;
    o.position = mul(mul(float4(g, 1.0), GridToWorld), ViewProjection);
    uint index = HierarchyTexture.Load(int4(cell, DebugRenderLevel));
    if (index == 0)
        o.position.x += 100000.0 * o.position.w;
    o.colour = DecodeLight(LightResultBuffer[min(index, PointCapacity - 1)]);
    return o;
}

float4 VisualiseOctreePS(CellPixel i) : SV_Target
{
    return i.colour;
}

technique11 VisualisePoints
{
    pass P0
    {
        SetVertexShader(CompileShader(vs_5_0, VisualisePointsVS()));
        SetGeometryShader(CompileShader(gs_5_0, VisualisePointsGS()));
        SetPixelShader(CompileShader(ps_5_0, VisualisePointsPS()));
        SetBlendState(LinearBlend, float4(0, 0, 0, 0), 0xFFFFFFFF);
        SetDepthStencilState(DepthTestNoWrite, 0);
        SetRasterizerState(NoCulling);
    }
}

technique11 VisualiseOctree
{
    pass P0
    {
        SetVertexShader(CompileShader(vs_5_0, VisualiseOctreeVS()));
        SetGeometryShader(NULL);
        SetPixelShader(CompileShader(ps_5_0, VisualiseOctreePS()));
        SetBlendState(NoBlend, float4(0, 0, 0, 0), 0xFFFFFFFF);
        SetDepthStencilState(DepthTestWrite, 0);
        SetRasterizerState(NoCulling);
    }
}

// The statistics overlay's backdrop: the quad's positions straight through,
// half-transparent black blended over the view.
float4 ClearBgVS(float3 position : POSITION) : SV_Position
{
    return float4(position.xy, 0.0, 1.0);
}

float4 ClearBgPS(float4 position : SV_Position) : SV_Target
{
    return float4(0.0, 0.0, 0.0, 0.5);
}

technique11 ClearBg
{
    pass P0
    {
        SetVertexShader(CompileShader(vs_5_0, ClearBgVS()));
        SetGeometryShader(NULL);
        SetPixelShader(CompileShader(ps_5_0, ClearBgPS()));
        SetBlendState(LinearBlend, float4(0, 0, 0, 0), 0xFFFFFFFF);
        SetDepthStencilState(NoDepth, 0);
        SetRasterizerState(NoCulling);
    }
}
