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
