// A probe of the active-tile selection: one pass writes a layer's tile
// records and count, "AnalyseTiles" lists the tiles whose flags hold
// ProbeFlag (0: every tile), and "CountTiles" counts the groups that found a
// tile and the visits of each tile. "HashValues" writes the hash of 0..63.

#include "ActiveTileDispatch.h"

uint ProbeTileCount : PROBETILECOUNT;
// Tiles whose index is a multiple of the period carry ProbeFlag; the rest
// carry only bit 1.
uint ProbeFlagPeriod : PROBEFLAGPERIOD;
uint ProbeFlag : PROBEFLAG;

RWStructuredBuffer<ActiveTileRecord> RWProbeRecords : RWPROBERECORDS;
RWByteAddressBuffer RWProbeRecordCount : RWPROBERECORDCOUNT;
// Word 0: groups that found a tile; word 1 + t: visits of tile t.
RWStructuredBuffer<uint> RWProbeVisits : RWPROBEVISITS;
RWStructuredBuffer<uint> RWProbeHashes : RWPROBEHASHES;

[numthreads(64, 1, 1)]
void CSFillRecords(uint3 id : SV_DispatchThreadID)
{
    if (id.x == 0)
        RWProbeRecordCount.Store(0, ProbeTileCount);
    if (id.x >= ProbeTileCount)
        return;
    ActiveTileRecord record;
    for (uint w = 0; w < ACTIVE_TILE_RECORD_SIZE / 4; ++w)
        record.m_words[w] = 0;
    const uint period = max(ProbeFlagPeriod, 1u);
    record.m_words[ACTIVE_TILE_FLAGS_OFFSET / 4] = (id.x % period) == 0 ? (ProbeFlag | 1u) : 1u;
    RWProbeRecords[id.x] = record;
}

[numthreads(64, 1, 1)]
void CSAnalyseTiles(uint3 id : SV_DispatchThreadID)
{
    ListActiveTile(id.x, ProbeFlag);
}

[numthreads(1, 1, 1)]
void CSCountTiles(uint3 group : SV_GroupID)
{
    uint tile;
    if (!ActiveTileOfGroup(group, tile))
        return;
    InterlockedAdd(RWProbeVisits[0], 1u);
    InterlockedAdd(RWProbeVisits[1 + tile], 1u);
}

[numthreads(64, 1, 1)]
void CSHashValues(uint3 id : SV_DispatchThreadID)
{
    RWProbeHashes[id.x] = ScreenSpaceHash(id.x);
}

// The list entry of group (ProbeGroupX, ProbeGroupY) of a dispatch over
// ProbeListed tiles.
uint ProbeListed : PROBELISTED;
uint ProbeGroupX : PROBEGROUPX;
uint ProbeGroupY : PROBEGROUPY;
RWStructuredBuffer<uint> RWProbeEntries : RWPROBEENTRIES;

[numthreads(1, 1, 1)]
void CSFoldedEntries()
{
    RWProbeEntries[0] = ActiveTileEntryOfGroup(uint3(ProbeGroupX, ProbeGroupY, 0), ProbeListed);
}

technique11 FoldedEntries
{
    pass P0 { SetComputeShader(CompileShader(cs_5_0, CSFoldedEntries())); }
}

technique11 FillRecords
{
    pass P0 { SetComputeShader(CompileShader(cs_5_0, CSFillRecords())); }
}

technique11 AnalyseTiles
{
    pass P0 { SetComputeShader(CompileShader(cs_5_0, CSAnalyseTiles())); }
}

technique11 CountTiles
{
    pass P0 { SetComputeShader(CompileShader(cs_5_0, CSCountTiles())); }
}

technique11 HashValues
{
    pass P0 { SetComputeShader(CompileShader(cs_5_0, CSHashValues())); }
}
