// The second half of one slice step: the blur along the slice's other axis,
// 8 % weaker, meets the voxels of the slice. An occupied voxel gives its own
// light and blocks what arrives; an empty one passes the blurred light on.

#include "VoxelIlluminationAdvectCommon.h"

int3 AxisPosition : AXISPOSITION;
int3 LatDirection : LATDIRECTION;
int3 UpDirection : UPDIRECTION;

Texture3D<float4> VoxelIlluminationTexture : VOXELILLUMINATIONTEXTURE;
RWTexture3D<float4> RWVoxelIlluminationTexture : RWVOXELILLUMINATIONTEXTURE <string Format = "R16G16B16A16_FLOAT";>;

[numthreads(8, 8, 1)]
void AdvectYCS(uint3 id : SV_DispatchThreadID)
{
    float3 sum = float3(0.0, 0.0, 0.0);
    [unroll] for (int k = -3; k <= 3; ++k)
        sum += kAdvectWeights[k + 3] * SliceAt(int2(id.xy) + int2(0, k));
    const float3 arriving = kAdvectDecay * sum;
    const int3 p = AxisPosition + int(id.x) * LatDirection + int(id.y) * UpDirection;
    const float4 voxel = VoxelIlluminationTexture.Load(int4(p, 0));
    const float4 result = float4(arriving + voxel.a * (voxel.rgb - arriving), voxel.a);
    RWIlluminationSliceTexture[id.xy] = result;
    RWVoxelIlluminationTexture[p] = result;
}

ADVECT_TECHNIQUE(AdvectVoxelIlluminationYCS, AdvectYCS)
