// The particle systems' update effect. It carries the shared records and
// helpers and the passes the buffer set runs itself; the simulation step's
// passes join it with the simulation.

#include "ParticleShaderStructures.h"

RWStructuredBuffer<uint> RWClearBuffer : RWCLEARBUFFER;
uint ClearValue : CLEARVALUE;
uint ClearCount : CLEARCOUNT;

// Fills the first ClearCount words of a buffer with ClearValue.
[numthreads(PARTICLE_GROUP_SIZE, 1, 1)]
void CSClearBuffer(uint3 id : SV_DispatchThreadID)
{
    const uint index = ParticleIndexOfThread(id);
    if (index < ClearCount)
        RWClearBuffer[index] = ClearValue;
}

technique11 ClearBuffer
{
    pass P0 { SetComputeShader(CompileShader(cs_5_0, CSClearBuffer())); }
}
