// Moves a list of 2D points from the previous video frame to the current
// one: a constant-velocity prediction, block matching on three pyramid
// levels from coarse to fine, a final limit on the move per frame and,
// optionally, snapping to the nearest point of a list of new features.
//
// Points are float2 pixel positions (x right, y down). Word 0 of the count
// buffer is the number of valid points; every pass bounds it by
// PointCapacity, the element count of the lists it writes, because a
// detector's append counter goes on counting past its buffer's end.
//
// Groups past one axis's limit fold into rows: the dispatch's x extent is
// FoldedGroupsX when the caller sized the dispatch itself, else it is found
// from the count the way the argument generator folds it.

#define BLOCK_MATCH_THREADS 64
#define BLOCK_MATCH_RADIUS 5
#define BLOCK_MATCH_SIDE 11
#define BLOCK_MATCH_CANDIDATES 121
#define BLOCK_LOW -7
#define BLOCK_HIGH 6
#define BLOCK_MATCH_START_COST 1000000.0
// Costs are compared and accumulated per 225 samples, not per the 196 of
// the block.
#define BLOCK_MATCH_ERROR_SCALE 225.0
#define BLOCK_MATCH_ERROR_WEIGHT 0.00444444
#define BLOCK_MATCH_CENTRE_WEIGHT 20.0
#define SNAP_RADIUS 15
#define SNAP_START_DISTANCE 1000000.0
#define MAX_GROUPS_PER_AXIS 65535
#define NO_POINT 0xFFFFFFFF

Texture2D CurrentTexture : CURRENTTEXTURE;
Texture2D PreviousTexture : PREVIOUSTEXTURE;
float DistanceBias : DISTANCEBIAS = 0.0;
float MaxErrorThreshold : MAXERRORTHRESHOLD = 1.0;
float MaxMoveDistancePerFrame : MAXMOVEDISTANCEPERFRAME = 100.0;
int DownsampleAmount : DOWNSAMPLEAMOUNT = 0;
uint PointCapacity : POINTCAPACITY = 0;
uint FoldedGroupsX : FOLDEDGROUPSX = 0;
uint TargetPointCount : TARGETPOINTCOUNT = 0;

ByteAddressBuffer FeaturePointCountBuffer : FEATUREPOINTCOUNTBUFFER;
StructuredBuffer<float2> FeaturePointBuffer : FEATUREPOINTBUFFER;
StructuredBuffer<float2> PreviousFeaturePointBuffer : PREVIOUSFEATUREPOINTBUFFER;
StructuredBuffer<float2> EstimatedFeaturePointBuffer : ESTIMATEDFEATUREPOINTBUFFER;
StructuredBuffer<float> AccumulatedErrorBuffer : ACCUMULATEDERRORBUFFER;
Texture2D<uint> PointLookupTexture : POINTLOOKUPTEXTURE;
RWStructuredBuffer<float2> RWFeaturePointBuffer : RWFEATUREPOINTBUFFER : register(u0);
RWStructuredBuffer<float> RWAccumulatedErrorBuffer : RWACCUMULATEDERRORBUFFER : register(u1);
RWTexture2D<uint> RWPointLookupTexture : RWPOINTLOOKUPTEXTURE : register(u2);

groupshared float BestCost[BLOCK_MATCH_THREADS];
groupshared float2 BestCandidate[BLOCK_MATCH_THREADS];

uint PointCount()
{
    return min(FeaturePointCountBuffer.Load(0), PointCapacity);
}

uint FoldGroups(uint groups)
{
    while (groups > MAX_GROUPS_PER_AXIS)
        groups = (groups + 1) / 2;
    return groups;
}

// The list index a group (or, with threads, a thread) stands for.
uint FoldedIndex(uint3 group, uint3 thread, uint perGroup, uint count)
{
    const uint groupsX = FoldedGroupsX > 0 ? FoldedGroupsX : FoldGroups((count + perGroup - 1) / perGroup);
    return (group.y * groupsX + group.x) * perGroup + thread.x;
}

// Texels outside the level read as black, as unfiltered loads do.
float3 LoadLevel(Texture2D level, int2 p, int2 size)
{
    if (any(p < 0) || any(p >= size))
        return float3(0.0, 0.0, 0.0);
    return level.Load(int3(p, 0)).rgb;
}

float SquaredDistance(float3 a, float3 b)
{
    const float3 d = a - b;
    return dot(d, d);
}

[numthreads(BLOCK_MATCH_THREADS, 1, 1)]
void EstimatePointPositionsCS(uint3 group : SV_GroupID, uint3 thread : SV_GroupThreadID)
{
    const uint count = PointCount();
    const uint i = FoldedIndex(group, thread, BLOCK_MATCH_THREADS, count);
    if (i >= count)
        return;
    const float2 current = FeaturePointBuffer[i];
    const float2 previous = PreviousFeaturePointBuffer[i];
    RWFeaturePointBuffer[i] = previous.x > 0.0 || previous.y > 0.0 ? 2.0 * current - previous : current;
}

// One group per point: 121 candidates around the estimate, two per thread,
// each scored by its 14 x 14 block against the point's block in the
// previous frame.
[numthreads(BLOCK_MATCH_THREADS, 1, 1)]
void BlockMatchFeaturePointsCS(uint3 group : SV_GroupID, uint3 thread : SV_GroupThreadID)
{
    const uint count = PointCount();
    const uint g = FoldedIndex(group, uint3(0, 0, 0), 1, count);
    if (g >= count)
        return;
    const float scale = float(1 << DownsampleAmount);
    const float2 P = FeaturePointBuffer[g] / scale;
    const float2 E = EstimatedFeaturePointBuffer[g] / scale;
    uint w, h;
    CurrentTexture.GetDimensions(w, h);
    const int2 currentSize = int2(w, h);
    PreviousTexture.GetDimensions(w, h);
    const int2 previousSize = int2(w, h);
    const int2 p = int2(P);
    const float3 c0 = LoadLevel(PreviousTexture, p, previousSize);

    const uint t = thread.x;
    float best = BLOCK_MATCH_START_COST;
    float2 bestCandidate = E;
    for (uint k = t; k < BLOCK_MATCH_CANDIDATES; k += BLOCK_MATCH_THREADS)
    {
        const float2 offset = float2(int(k % BLOCK_MATCH_SIDE), int(k / BLOCK_MATCH_SIDE)) - BLOCK_MATCH_RADIUS;
        const int2 c = int2(E + offset);
        float cost = 0.0;
        for (int y = BLOCK_LOW; y <= BLOCK_HIGH; ++y)
            for (int x = BLOCK_LOW; x <= BLOCK_HIGH; ++x)
                cost += SquaredDistance(LoadLevel(CurrentTexture, c + int2(x, y), currentSize),
                                        LoadLevel(PreviousTexture, p + int2(x, y), previousSize));
        cost *= 1.0 + DistanceBias * length(E - float2(c));
        cost += BLOCK_MATCH_CENTRE_WEIGHT * length(c0 - LoadLevel(CurrentTexture, c, currentSize));
        if (cost < best)
        {
            best = cost;
            bestCandidate = float2(c);
        }
    }
    BestCost[t] = best;
    BestCandidate[t] = bestCandidate;
    GroupMemoryBarrierWithGroupSync();
    if (t != 0)
        return;
    uint winner = 0;
    for (uint j = 1; j < BLOCK_MATCH_THREADS; ++j)
        if (BestCost[j] < BestCost[winner])
            winner = j;
    const float cost = BestCost[winner];
    const float2 result = cost > MaxErrorThreshold * BLOCK_MATCH_ERROR_SCALE ? E : BestCandidate[winner];
    RWFeaturePointBuffer[g] = result * scale;
    RWAccumulatedErrorBuffer[g] = RWAccumulatedErrorBuffer[g] + cost * BLOCK_MATCH_ERROR_WEIGHT;
}

[numthreads(BLOCK_MATCH_THREADS, 1, 1)]
void FinalisePointPositionsCS(uint3 group : SV_GroupID, uint3 thread : SV_GroupThreadID)
{
    const uint count = PointCount();
    const uint i = FoldedIndex(group, thread, BLOCK_MATCH_THREADS, count);
    if (i >= count)
        return;
    const float2 current = FeaturePointBuffer[i];
    const float2 move = RWFeaturePointBuffer[i] - current;
    const float distance = length(move);
    if (distance > MaxMoveDistancePerFrame)
        RWFeaturePointBuffer[i] = current + move / distance * MaxMoveDistancePerFrame;
    RWAccumulatedErrorBuffer[i] = max(RWAccumulatedErrorBuffer[i] * 0.95, AccumulatedErrorBuffer[i]);
}

// Each target point writes its index at its pixel; of several in one pixel
// the last writer stays.
[numthreads(BLOCK_MATCH_THREADS, 1, 1)]
void GeneratePointLookupCS(uint3 id : SV_DispatchThreadID)
{
    const uint j = id.x;
    if (j >= TargetPointCount)
        return;
    const float2 q = EstimatedFeaturePointBuffer[j];
    const int2 texel = int2(q + 0.5);
    uint w, h;
    RWPointLookupTexture.GetDimensions(w, h);
    // Not-a-number entries (an unused slot) fail both comparisons.
    if (!(q.x + 0.5 >= 0.0) || !(q.y + 0.5 >= 0.0) || texel.x >= int(w) || texel.y >= int(h))
        return;
    RWPointLookupTexture[texel] = j;
}

[numthreads(BLOCK_MATCH_THREADS, 1, 1)]
void FindNearestTargetPointsCS(uint3 group : SV_GroupID, uint3 thread : SV_GroupThreadID)
{
    const uint count = PointCount();
    const uint i = FoldedIndex(group, thread, BLOCK_MATCH_THREADS, count);
    if (i >= count)
        return;
    const float2 p = RWFeaturePointBuffer[i];
    uint w, h;
    PointLookupTexture.GetDimensions(w, h);
    const int2 centre = int2(p + 0.5);
    const int2 lo = max(centre - SNAP_RADIUS, int2(0, 0));
    const int2 hi = min(centre + SNAP_RADIUS, int2(w, h) - 1);
    float nearest = SNAP_START_DISTANCE;
    float2 result = p;
    for (int y = lo.y; y <= hi.y; ++y)
    {
        for (int x = lo.x; x <= hi.x; ++x)
        {
            const uint j = PointLookupTexture.Load(int3(x, y, 0));
            if (j == NO_POINT || j >= TargetPointCount)
                continue;
            const float2 q = EstimatedFeaturePointBuffer[j];
            const float d = length(q - p);
            if (d < nearest)
            {
                nearest = d;
                result = q;
            }
        }
    }
    RWFeaturePointBuffer[i] = result;
}

#define BLOCK_MATCH_COMPUTE(name) pass P0 { SetComputeShader(CompileShader(cs_5_0, name())); }

technique11 EstimatePointPositions { BLOCK_MATCH_COMPUTE(EstimatePointPositionsCS) }
technique11 BlockMatchFeaturePoints { BLOCK_MATCH_COMPUTE(BlockMatchFeaturePointsCS) }
technique11 FinalisePointPositions { BLOCK_MATCH_COMPUTE(FinalisePointPositionsCS) }
technique11 GeneratePointLookup { BLOCK_MATCH_COMPUTE(GeneratePointLookupCS) }
technique11 FindNearestTargetPoints { BLOCK_MATCH_COMPUTE(FindNearestTargetPointsCS) }
