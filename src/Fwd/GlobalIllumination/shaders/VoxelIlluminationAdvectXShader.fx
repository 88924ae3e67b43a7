// The first half of one slice step of the voxel illumination sweep: the
// light of the slice behind, blurred along the slice's first axis.

#include "VoxelIlluminationAdvectCommon.h"

[numthreads(8, 8, 1)]
void AdvectXCS(uint3 id : SV_DispatchThreadID)
{
    float3 sum = float3(0.0, 0.0, 0.0);
    [unroll] for (int k = -3; k <= 3; ++k)
        sum += kAdvectWeights[k + 3] * SliceAt(int2(id.xy) + int2(k, 0));
    RWIlluminationSliceTexture[id.xy] = float4(sum, 1.0);
}

ADVECT_TECHNIQUE(AdvectVoxelIlluminationXCS, AdvectXCS)
