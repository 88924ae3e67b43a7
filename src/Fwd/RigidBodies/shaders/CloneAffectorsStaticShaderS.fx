// The effectors' fixed clone pass: copies clone records from one buffer to
// another, the first count of them. Effectors that do not shape their
// falloff procedurally run with it.

#include "ShaderSharedStructures.h"

StructuredBuffer<CloneInstance> CloneInstanceBuffer : CLONEINSTANCEBUFFER;
StructuredBuffer<uint> CloneCountBuffer : CLONECOUNTBUFFER;
RWStructuredBuffer<CloneInstance> RWCloneInstanceBuffer : RWCLONEINSTANCEBUFFER;

[numthreads(64, 1, 1)] void CopyClonesCS(uint3 id : SV_DispatchThreadID)
{
    uint capacity, stride;
    RWCloneInstanceBuffer.GetDimensions(capacity, stride);
    if (id.x >= min(CloneCountBuffer[0], capacity))
        return;
    RWCloneInstanceBuffer[id.x] = CloneInstanceBuffer[id.x];
}

technique11 CopyClones
{
    pass P0
    {
        SetComputeShader(CompileShader(cs_5_0, CopyClonesCS()));
    }
}
