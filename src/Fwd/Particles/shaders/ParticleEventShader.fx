// The particle event node: "RenderEvents" tests every live particle of the
// affected emitters against the node's cause and carries out its event;
// "GenerateRespawnListDispatchCall" turns the collected pairs' count into
// the target emitter's emit dispatch.
//
// Causes (CAUSETYPE): 1 the particle's age fraction (1 - life / total
// life) crosses PARTICLELIFEVALUE this step; 2 its age in seconds crosses
// TIMEVALUE this step; 6 its speed exceeds TRIGGERVALUE; 7 TRIGGERVALUE is
// at least 0.5 (every particle); 255 a timeline cause fired (every
// particle). PROBABILITY is the share of qualifying particles used, by a
// hash of the slot and its spawn count. Particles of the target emitter
// itself never qualify, so that an event cannot feed on its own spawn.
//
// Events (EVENTTYPE): 1 moves the particle to the material EVENTEMITTER;
// 2 appends NUMNEWPARTICLES (source slot, free slot) pairs, each free slot
// taken from the respawn list past the slots already taken this step; 3
// marks the particle as having hit a lit triangle; 4 does as 2 and kills
// the source.

#include "ParticleShaderStructures.h"

#define EVENT_CHANGE_MATERIAL 1
#define EVENT_EMIT 2
#define EVENT_LIGHT_HIT 3
#define EVENT_EMIT_AND_KILL 4
#define CAUSE_LIFE 1
#define CAUSE_TIME 2
#define CAUSE_VELOCITY 6
#define CAUSE_TRIGGER 7
#define CAUSE_TIMELINE 255
// The property bit of a particle marked by a light-hit event.
#define PARTICLE_LIGHT_HIT 0x1000

uint AffectorEmitterMask : AFFECTOREMITTERMASK;
float TimeDelta : TIMEDELTA;
int CauseType : CAUSETYPE;
int EventType : EVENTTYPE;
uint EventEmitter : EVENTEMITTER;
float Probability : PROBABILITY;
float TimeValue : TIMEVALUE;
float ParticleLifeValue : PARTICLELIFEVALUE;
uint MaxNumParticles : MAXNUMPARTICLES;
int NumNewParticles : NUMNEWPARTICLES;
float TriggerValue : TRIGGERVALUE;
uint CollisionEmitIndexCapacity : COLLISIONEMITINDEXCAPACITY;

RWStructuredBuffer<float4> RWPositionLifeBuffer : RWPOSITIONLIFEBUFFER : register(u0);
RWStructuredBuffer<ParticlePropertiesElement> RWPropertyBuffer : RWPROPERTYBUFFER : register(u1);
RWStructuredBuffer<uint> RWRespawnOffsetBuffer : RWRESPAWNOFFSETBUFFER : register(u2);
RWStructuredBuffer<uint2> RWCollisionEmitIndexBuffer : RWCOLLISIONEMITINDEXBUFFER : register(u3);
// Read only: the arguments' count buffer is a copy target, not a view.
ByteAddressBuffer RWCollisionEmitCountBuffer : RWCOLLISIONEMITCOUNTBUFFER;
RWStructuredBuffer<uint> RWDrawCallBuffer : RWDRAWCALLBUFFER : register(u4);

StructuredBuffer<float4> VelocityTimeBuffer : VELOCITYTIMEBUFFER;
StructuredBuffer<uint2> ColourBuffer : COLOURBUFFER;
StructuredBuffer<float4> AffectorVelocityBuffer : AFFECTORVELOCITYBUFFER;
StructuredBuffer<uint> RespawnListBuffer : RESPAWNLISTBUFFER;
ByteAddressBuffer RespawnCountBuffer : RESPAWNCOUNTBUFFER;
StructuredBuffer<ParticleMaterial> ParticleMaterialBuffer;

bool Affects(uint materialIndex)
{
    return ((AffectorEmitterMask >> (materialIndex % 32)) & 1) != 0;
}

bool MeetsCause(uint i, float4 positionLife, float4 velocityTime, uint spawnCount)
{
    bool meets = false;
    const float total = max(velocityTime.w, 1e-6);
    const float age = total - positionLife.w;
    if (CauseType == CAUSE_LIFE)
    {
        const float now = saturate(age / total);
        const float before = saturate((age - TimeDelta) / total);
        meets = now >= ParticleLifeValue && before < ParticleLifeValue;
    }
    else if (CauseType == CAUSE_TIME)
        meets = age >= TimeValue && age - TimeDelta < TimeValue;
    else if (CauseType == CAUSE_VELOCITY)
        meets = length(velocityTime.xyz) > TriggerValue;
    else if (CauseType == CAUSE_TRIGGER)
        meets = TriggerValue >= 0.5;
    else if (CauseType == CAUSE_TIMELINE)
        meets = true;
    if (!meets || Probability >= 1.0)
        return meets;
    return NormalisedRand(int(i * 7919u + spawnCount * 104729u + 17u)) < Probability;
}

// Appends one (source, free slot) pair; false when the list or the free
// slots are used up.
bool AppendSpawn(uint source)
{
    const uint entry = RWCollisionEmitIndexBuffer.IncrementCounter();
    if (entry >= CollisionEmitIndexCapacity)
        return false;
    uint slot;
    InterlockedAdd(RWRespawnOffsetBuffer[0], 1, slot);
    if (slot >= RespawnCountBuffer.Load(0) || slot >= MaxNumParticles)
        return false;
    RWCollisionEmitIndexBuffer[entry] = uint2(source, RespawnListBuffer[slot]);
    return true;
}

[numthreads(PARTICLE_GROUP_SIZE, 1, 1)]
void CSRenderEvents(uint3 id : SV_DispatchThreadID)
{
    const uint i = ParticleIndexOfThread(id);
    if (i >= MaxNumParticles)
        return;
    const float4 positionLife = RWPositionLifeBuffer[i];
    if (positionLife.w <= 0.0)
        return;
    ParticlePropertiesElement properties = RWPropertyBuffer[i];
    const uint material = properties.m_materialIndex & PARTICLE_MATERIAL_MASK;
    if (!Affects(material) || material == EventEmitter)
        return;
    if (!MeetsCause(i, positionLife, VelocityTimeBuffer[i], properties.m_spawnCount))
        return;
    if (EventType == EVENT_CHANGE_MATERIAL)
    {
        properties.m_materialIndex = (properties.m_materialIndex & ~uint(PARTICLE_MATERIAL_MASK)) | EventEmitter;
        RWPropertyBuffer[i] = properties;
    }
    else if (EventType == EVENT_LIGHT_HIT)
    {
        properties.m_materialIndex |= PARTICLE_LIGHT_HIT;
        RWPropertyBuffer[i] = properties;
    }
    else if (EventType == EVENT_EMIT || EventType == EVENT_EMIT_AND_KILL)
    {
        const int count = max(NumNewParticles, 0);
        for (int k = 0; k < count; ++k)
            if (!AppendSpawn(i))
                break;
        if (EventType == EVENT_EMIT_AND_KILL)
            RWPositionLifeBuffer[i] = float4(positionLife.xyz, 0.0);
    }
}

[numthreads(1, 1, 1)]
void CSGenerateRespawnListDispatchCall()
{
    const uint count = min(RWCollisionEmitCountBuffer.Load(0), CollisionEmitIndexCapacity);
    RWDrawCallBuffer[0] = (count + PARTICLE_GROUP_SIZE - 1) / PARTICLE_GROUP_SIZE;
    RWDrawCallBuffer[1] = 1;
    RWDrawCallBuffer[2] = 1;
    RWDrawCallBuffer[3] = 0;
}

technique11 RenderEvents
{
    pass P0 { SetComputeShader(CompileShader(cs_5_0, CSRenderEvents())); }
}

technique11 GenerateRespawnListDispatchCall
{
    pass P0 { SetComputeShader(CompileShader(cs_5_0, CSGenerateRespawnListDispatchCall())); }
}
