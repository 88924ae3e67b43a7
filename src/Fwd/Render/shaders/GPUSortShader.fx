// Groups (key, value) pairs into cells of consecutive keys: a count per
// cell, inclusive prefix sums over a hierarchy of levels of 64 counts, and a
// scatter of every pair into its cell's range. Keys of 0xFFFFFFFF and keys
// whose cell lies past the last one are dropped.

#define SORT_GROUP_SIZE 64
#define SORT_NO_KEY 0xFFFFFFFF
// The largest cell that "BitonicSortElementsInCells" orders; larger cells
// are left in scatter order.
#define SORT_BITONIC_SIZE 512

struct KeyValuePair
{
    uint key;
    uint value;
};

StructuredBuffer<KeyValuePair> KeyValueBuffer : KEYVALUEBUFFER;
StructuredBuffer<uint> CellCountBuffer : CELLCOUNTBUFFER;
StructuredBuffer<uint> CellOffsetBuffer : CELLOFFSETBUFFER;
RWStructuredBuffer<uint> RWCellCountBuffer : RWCELLCOUNTBUFFER;
RWStructuredBuffer<KeyValuePair> RWKeyValueBuffer : RWKEYVALUEBUFFER;

uint NumSortElements : NUMSORTELEMENTS;
uint CellBitShift : CELLBITSHIFT;
uint NumCells : NUMCELLS;

groupshared uint gs_sums[SORT_GROUP_SIZE];
groupshared uint2 gs_pairs[SORT_BITONIC_SIZE];

// The cell of a pair, or NumCells for a pair that is dropped.
uint CellOfKey(uint key)
{
    if (key == SORT_NO_KEY)
        return NumCells;
    return min(key >> CellBitShift, NumCells);
}

[numthreads(SORT_GROUP_SIZE, 1, 1)]
void CSGenerateCellCounts(uint3 id : SV_DispatchThreadID)
{
    if (id.x >= NumSortElements)
        return;
    const uint cell = CellOfKey(KeyValueBuffer[id.x].key);
    if (cell < NumCells)
        InterlockedAdd(RWCellCountBuffer[cell], 1);
}

// Each group's 64 counts summed into one element of the coarser level.
[numthreads(SORT_GROUP_SIZE, 1, 1)]
void CSCountElements(uint3 group : SV_GroupID, uint3 id : SV_DispatchThreadID, uint local : SV_GroupIndex)
{
    gs_sums[local] = id.x < NumCells ? CellCountBuffer[id.x] : 0;
    GroupMemoryBarrierWithGroupSync();
    [unroll]
    for (uint stride = SORT_GROUP_SIZE / 2; stride > 0; stride >>= 1)
    {
        if (local < stride)
            gs_sums[local] += gs_sums[local + stride];
        GroupMemoryBarrierWithGroupSync();
    }
    if (local == 0)
        RWCellCountBuffer[group.x] = gs_sums[0];
}

// Replaces every element by the inclusive prefix sum of its group, plus
// `carry` (the total of every group before this one).
void ScanGroup(uint index, uint local, uint carry)
{
    gs_sums[local] = index < NumCells ? RWCellCountBuffer[index] : 0;
    GroupMemoryBarrierWithGroupSync();
    [unroll]
    for (uint offset = 1; offset < SORT_GROUP_SIZE; offset <<= 1)
    {
        const uint add = local >= offset ? gs_sums[local - offset] : 0;
        GroupMemoryBarrierWithGroupSync();
        gs_sums[local] += add;
        GroupMemoryBarrierWithGroupSync();
    }
    if (index < NumCells)
        RWCellCountBuffer[index] = gs_sums[local] + carry;
}

[numthreads(SORT_GROUP_SIZE, 1, 1)]
void CSGenerateCellAddresses0(uint3 id : SV_DispatchThreadID, uint local : SV_GroupIndex)
{
    ScanGroup(id.x, local, 0);
}

// CellCountBuffer is the coarser level, already turned into prefix sums.
[numthreads(SORT_GROUP_SIZE, 1, 1)]
void CSGenerateCellAddresses(uint3 group : SV_GroupID, uint3 id : SV_DispatchThreadID, uint local : SV_GroupIndex)
{
    const uint carry = group.x > 0 ? CellCountBuffer[group.x - 1] : 0;
    ScanGroup(id.x, local, carry);
}

// CellOffsetBuffer holds, per cell, the count of pairs in it and every cell
// before it; RWCellCountBuffer is a cursor per cell, cleared to 0.
[numthreads(SORT_GROUP_SIZE, 1, 1)]
void CSGenerateCellIndices(uint3 id : SV_DispatchThreadID)
{
    if (id.x >= NumSortElements)
        return;
    const KeyValuePair pair = KeyValueBuffer[id.x];
    const uint cell = CellOfKey(pair.key);
    if (cell >= NumCells)
        return;
    const uint start = cell == 0 ? 0 : CellOffsetBuffer[cell - 1];
    uint slot;
    InterlockedAdd(RWCellCountBuffer[cell], 1, slot);
    RWKeyValueBuffer[start + slot] = pair;
}

// One group per cell: orders the cell's pairs by key, then value, in
// group-shared memory. Every branch before a barrier is the same for the
// whole group.
[numthreads(SORT_GROUP_SIZE, 1, 1)]
void CSBitonicSortElementsInCells(uint3 group : SV_GroupID, uint local : SV_GroupIndex)
{
    const uint cell = group.x;
    if (cell >= NumCells)
        return;
    const uint start = cell == 0 ? 0 : CellOffsetBuffer[cell - 1];
    const uint count = CellOffsetBuffer[cell] - start;
    if (count < 2 || count > SORT_BITONIC_SIZE)
        return;
    uint size = 2;
    while (size < count)
        size <<= 1;

    for (uint i = local; i < size; i += SORT_GROUP_SIZE)
    {
        uint2 pair = uint2(SORT_NO_KEY, SORT_NO_KEY);
        if (i < count)
            pair = uint2(RWKeyValueBuffer[start + i].key, RWKeyValueBuffer[start + i].value);
        gs_pairs[i] = pair;
    }
    GroupMemoryBarrierWithGroupSync();

    for (uint k = 2; k <= size; k <<= 1)
    {
        for (uint j = k >> 1; j > 0; j >>= 1)
        {
            for (uint i = local; i < size; i += SORT_GROUP_SIZE)
            {
                const uint partner = i ^ j;
                if (partner > i)
                {
                    const uint2 a = gs_pairs[i];
                    const uint2 b = gs_pairs[partner];
                    const bool ascending = (i & k) == 0;
                    const bool greater = a.x > b.x || (a.x == b.x && a.y > b.y);
                    if (greater == ascending)
                    {
                        gs_pairs[i] = b;
                        gs_pairs[partner] = a;
                    }
                }
            }
            GroupMemoryBarrierWithGroupSync();
        }
    }

    for (uint i = local; i < count; i += SORT_GROUP_SIZE)
    {
        KeyValuePair pair;
        pair.key = gs_pairs[i].x;
        pair.value = gs_pairs[i].y;
        RWKeyValueBuffer[start + i] = pair;
    }
}

technique11 GenerateCellCounts
{
    pass P0 { SetComputeShader(CompileShader(cs_5_0, CSGenerateCellCounts())); }
}

technique11 CountElements
{
    pass P0 { SetComputeShader(CompileShader(cs_5_0, CSCountElements())); }
}

technique11 GenerateCellAddresses0
{
    pass P0 { SetComputeShader(CompileShader(cs_5_0, CSGenerateCellAddresses0())); }
}

technique11 GenerateCellAddresses
{
    pass P0 { SetComputeShader(CompileShader(cs_5_0, CSGenerateCellAddresses())); }
}

technique11 GenerateCellIndices
{
    pass P0 { SetComputeShader(CompileShader(cs_5_0, CSGenerateCellIndices())); }
}

technique11 BitonicSortElementsInCells
{
    pass P0 { SetComputeShader(CompileShader(cs_5_0, CSBitonicSortElementsInCells())); }
}
