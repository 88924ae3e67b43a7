// The tile selection and the hash every screen-space lighting pass shares.
// "AnalyseTiles" runs one thread per deferred tile (64 a group, over the
// layer's tile dispatch arguments) and lists the tiles its pass serves; the
// work passes then run one group per listed tile. The host folds groups past
// one dispatch axis into rows, so a work pass finds its list entry from the
// folded group id and skips the groups the rounding adds past the count.
#ifndef HALVENMARK_ACTIVE_TILE_DISPATCH_H
#define HALVENMARK_ACTIVE_TILE_DISPATCH_H

// Must match ActiveTileDispatch::kMaxGroups and the GPU's axis limit.
#define ACTIVE_TILE_MAX_GROUPS 4194304
#define ACTIVE_TILE_MAX_GROUPS_PER_AXIS 65535
#define ACTIVE_TILE_FLAGS_OFFSET 48
#define ACTIVE_TILE_RECORD_SIZE 56

RWStructuredBuffer<uint> RWActiveTiles : RWACTIVETILEBUFFER;
StructuredBuffer<uint> ActiveTiles : ACTIVETILEBUFFER;
ByteAddressBuffer ActiveTileCount : ACTIVETILECOUNTBUFFER;
// An effect that declares the layer's tile records itself defines both
// accessors before including this header; otherwise the records are read
// here as the deferred renderer writes them, 14 words each, the flags being
// the word at byte 48.
#ifndef ACTIVE_TILE_FLAGS
struct ActiveTileRecord
{
    uint m_words[ACTIVE_TILE_RECORD_SIZE / 4];
};
StructuredBuffer<ActiveTileRecord> ActiveTileRecords : DEFERREDTILEINFOBUFFER;
ByteAddressBuffer ActiveTileRecordCount : DEFERREDTILEINFOCOUNTBUFFER;
#define ACTIVE_TILE_FLAGS(tile) ActiveTileRecords[tile].m_words[ACTIVE_TILE_FLAGS_OFFSET / 4]
#define ACTIVE_TILE_LISTED_COUNT() ActiveTileRecordCount.Load(0)
#endif

// 31 bits of hash; scaled by 2^-31 or 2^-30 by the passes.
uint ScreenSpaceHash(uint n)
{
    n = n ^ (n << 13);
    return (n * (n * n * 15731u + 789221u) + 1376312589u) & 0x7FFFFFFFu;
}

// Lists tile `tile` when it lies below the layer's tile count and its flags
// hold `flag`; flag 0 lists every tile.
void ListActiveTile(uint tile, uint flag)
{
    if (tile >= ACTIVE_TILE_LISTED_COUNT())
        return;
    if (flag != 0 && (ACTIVE_TILE_FLAGS(tile) & flag) == 0)
        return;
    const uint slot = RWActiveTiles.IncrementCounter();
    RWActiveTiles[slot] = tile;
}

// The x extent of a dispatch of `groups` groups folded into rows.
uint ActiveTileGroupsX(uint groups)
{
    while (groups > ACTIVE_TILE_MAX_GROUPS_PER_AXIS)
        groups = (groups + 1) / 2;
    return groups;
}

#define ACTIVE_TILE_NO_ENTRY 0xffffffff

// The list entry of a group of a dispatch over `listed` tiles (capped as the
// host caps the dispatch), or ACTIVE_TILE_NO_ENTRY for the groups the
// folding adds past the list.
uint ActiveTileEntryOfGroup(uint3 group, uint listed)
{
    const uint count = min(listed, ACTIVE_TILE_MAX_GROUPS);
    const uint entry = group.y * ActiveTileGroupsX(count) + group.x;
    return entry < count ? entry : ACTIVE_TILE_NO_ENTRY;
}

// The tile a group of a work pass takes; false for the groups past the list.
bool ActiveTileOfGroup(uint3 group, out uint tile)
{
    const uint entry = ActiveTileEntryOfGroup(group, ActiveTileCount.Load(0));
    tile = 0;
    if (entry == ACTIVE_TILE_NO_ENTRY)
        return false;
    tile = ActiveTiles[entry];
    return true;
}

#endif
