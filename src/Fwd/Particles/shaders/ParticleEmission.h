// The emission-count protocol every emitter program shares: one thread
// decides how many particles this emission writes (the budget of the frame,
// the emitter's limits and the free slots of the respawn list), writes the
// dispatch arguments of the emission pass, and claims its range of the
// respawn list. Emitter effects include this header and list the technique
// "IncrementEmissionCounter" running CSIncrementEmissionCounter.
#ifndef HALVENMARK_PARTICLE_EMISSION_H
#define HALVENMARK_PARTICLE_EMISSION_H

#include "ParticleShaderStructures.h"

int RespawnEnabled : RESPAWNEANBLED;
uint ParticleMaterialIndex : PARTICLEMATERIALINDEX;
int MaxSpawnCount : MAXSPAWNCOUNT;
int FrameEmissionCount : FRAMEEMISSIONCOUNT;

ByteAddressBuffer RespawnCountBuffer : RESPAWNCOUNTBUFFER;
StructuredBuffer<uint> EmitterParticleCountsBuffer : EMITTERPARTICLECOUNTSBUFFER;
StructuredBuffer<uint> CounterBuffer : COUNTERBUFFER;
// The counting pass's write slots; an emission program keeps u0 for the
// running total it numbers its particles from and may reuse u1 to u7.
RWStructuredBuffer<uint> RWEmissionCounterBuffer : RWEMISSIONCOUNTERBUFFER : register(u0);
RWStructuredBuffer<uint> RWDrawCallBuffer : RWDRAWCALLBUFFER : register(u1);
RWStructuredBuffer<uint> RWCounterBuffer : RWCOUNTERBUFFER : register(u2);
RWStructuredBuffer<uint> RWRespawnOffsetBuffer : RWRESPAWNOFFSETBUFFER : register(u3);

[numthreads(1, 1, 1)]
void CSIncrementEmissionCounter()
{
    const uint freeSlots = RespawnCountBuffer.Load(0);
    const uint offset = RWRespawnOffsetBuffer[0];
    const uint emitted = RWEmissionCounterBuffer[0];
    const uint alive = EmitterParticleCountsBuffer[ParticleMaterialIndex];
    const uint byTotal = uint(max(MaxSpawnCount - int(emitted), 0));
    const uint byAlive = uint(max(MaxSpawnCount - int(alive), 0));
#ifdef PARTICLE_EMISSION_ALWAYS_RESPAWNS
    // This program's emitter grants as if respawn were on, whatever the
    // switch says.
    uint n = byAlive;
#else
    uint n = RespawnEnabled != 0 ? byAlive : min(byTotal, byAlive);
#endif
    n = min(n, uint(max(FrameEmissionCount, 0)));
    // Earlier emitters and collision events of the step took the entries
    // before the offset; the list holds nothing past its count.
    n = min(freeSlots - min(offset, freeSlots), n);
    // More groups than one axis holds fold into y, rounded up; the emission
    // pass finds its x extent in CounterBuffer[2].
    uint groups = (n + PARTICLE_GROUP_SIZE - 1) / PARTICLE_GROUP_SIZE;
    uint rows = 1;
    while (groups > 65535)
    {
        groups = (groups + 1) / 2;
        rows *= 2;
    }
    RWDrawCallBuffer[0] = groups;
    RWDrawCallBuffer[1] = rows;
    RWDrawCallBuffer[2] = 1;
    RWDrawCallBuffer[3] = 0;
    RWCounterBuffer[0] = n;
    RWCounterBuffer[1] = offset;
    RWCounterBuffer[2] = groups;
    // The emitter's running total: without respawn it stops at MAXSPAWNCOUNT
    // until the counter is released.
    RWEmissionCounterBuffer[0] = emitted + n;
    uint previous;
    InterlockedAdd(RWRespawnOffsetBuffer[0], n, previous);
}

#endif
