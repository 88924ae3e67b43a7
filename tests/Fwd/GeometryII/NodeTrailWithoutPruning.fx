// A trail effect that appends and moves the open end but has no pruning
// pass: the list it keeps fills up to its capacity.

#include "SplinePointRecord.h"

RWStructuredBuffer<SplinePointRecord> RWSplineBuffer : RWSPLINEBUFFER;
float3 NewPoint : NEWPOINT;
int NewPointIndex : NEWPOINTINDEX;

[numthreads(1, 1, 1)]
void CSAppendPoint(uint3 id : SV_DispatchThreadID)
{
    RWSplineBuffer[NewPointIndex].startPosition = NewPoint;
    RWSplineBuffer[NewPointIndex].endPosition = NewPoint;
}

[numthreads(1, 1, 1)]
void CSUpdatePoint(uint3 id : SV_DispatchThreadID)
{
    RWSplineBuffer[NewPointIndex].startPosition = NewPoint;
}

technique11 AppendPoint
{
    pass P0 { SetComputeShader(CompileShader(cs_5_0, CSAppendPoint())); }
}

technique11 UpdatePoint
{
    pass P0 { SetComputeShader(CompileShader(cs_5_0, CSUpdatePoint())); }
}
