// What the collision affectors' kernels share: the particle buffers they
// read and write, the collision response at a surface and the collision
// events. Include ParticleShaderStructures.h and ParticleAffectorFunctions.h
// (without AFFECTOR_STANDARD_BUFFERS) first.
//
// Events: type 1 gives the particle the event's emitter material, types 2
// and 4 list (particle, free slot) pairs in "RWCOLLISIONEMITINDEXBUFFER"
// for the target emitter, the slot one of the respawn list past those
// taken this step, and type 4 also ends the particle.
#ifndef PARTICLE_COLLISION_RESPONSE_H
#define PARTICLE_COLLISION_RESPONSE_H

#define COLLISION_EVENT_CHANGE_MATERIAL 1
#define COLLISION_EVENT_EMIT 2
#define COLLISION_EVENT_EMIT_AND_KILL 4

StructuredBuffer<float4> PreviousPositionLifeBuffer : PREVIOUSPOSITIONLIFEBUFFER;
StructuredBuffer<float4> PositionLifeBuffer : POSITIONLIFEBUFFER;
RWStructuredBuffer<float4> RWPositionLifeBuffer : RWPOSITIONLIFEBUFFER;
RWStructuredBuffer<float4> RWVelocityTimeBuffer : RWVELOCITYTIMEBUFFER;
RWStructuredBuffer<ParticlePropertiesElement> RWPropertyBuffer : RWPROPERTYBUFFER;
RWStructuredBuffer<uint2> RWCollisionEmitIndexBuffer : RWCOLLISIONEMITINDEXBUFFER;
StructuredBuffer<uint> RespawnListBuffer : RESPAWNLISTBUFFER;
ByteAddressBuffer RespawnCountBuffer : RESPAWNCOUNTBUFFER;
RWStructuredBuffer<uint> RWRespawnOffsetBuffer : RWRESPAWNOFFSETBUFFER;
float TimeDelta : TIMEDELTA;
uint MaxNumParticles : MAXNUMPARTICLES;
float CollisionVelocityScale : COLLISIONVELOCITYSCALE;
float ParticleCollisionRadius : PARTICLECOLLISIONRADIUS;
int CollisionEventType : COLLISIONEVENTTYPE;
uint CollisionEventEmitter : COLLISIONEVENTEMITTER;
// The pairs the event list holds; a count past it is cut to it.
uint CollisionEmitIndexCapacity : COLLISIONEMITINDEXCAPACITY;

// The velocity after meeting a surface of unit normal n facing the side the
// particle is kept on: the part into the surface comes back scaled by the
// velocity scale, the part along it stays; w (the particle's time) is kept.
float4 CollisionVelocity(float4 velocity, float3 n)
{
    const float into = dot(velocity.xyz, n);
    if (into >= 0.0)
        return velocity;
    return float4(velocity.xyz - n * into * (1.0 + CollisionVelocityScale), velocity.w);
}

// The events of a particle that collided; answers its life, 0 when the
// event ends it.
float RaiseCollisionEvent(uint index, float life)
{
    if (CollisionEventType == COLLISION_EVENT_CHANGE_MATERIAL)
    {
        ParticlePropertiesElement p = RWPropertyBuffer[index];
        p.m_materialIndex = (p.m_materialIndex & ~PARTICLE_MATERIAL_MASK) | (CollisionEventEmitter & PARTICLE_MATERIAL_MASK);
        RWPropertyBuffer[index] = p;
    }
    else if (CollisionEventType == COLLISION_EVENT_EMIT || CollisionEventType == COLLISION_EVENT_EMIT_AND_KILL)
    {
        // Nothing once the list or the free slots are used up.
        const uint entry = RWCollisionEmitIndexBuffer.IncrementCounter();
        uint slot = 0;
        if (entry < CollisionEmitIndexCapacity)
            InterlockedAdd(RWRespawnOffsetBuffer[0], 1, slot);
        if (entry < CollisionEmitIndexCapacity && slot < RespawnCountBuffer.Load(0) && slot < MaxNumParticles)
            RWCollisionEmitIndexBuffer[entry] = uint2(index, RespawnListBuffer[slot]);
        if (CollisionEventType == COLLISION_EVENT_EMIT_AND_KILL)
            return 0.0;
    }
    return life;
}

#endif
