// The ray collision affector: each live particle of the affected emitters
// traces its move over the step, from its previous to its current
// position lengthened by POINTCOLLISIONRADIUS, through the collision
// database's grid of triangles (a cell walk in the order the segment
// crosses the cells). The first triangle it crosses from its front (either
// side with DOUBLESIDEDNORMALS; FLIPNORMALS turns the fronts round) stops
// it on the near side, POINTCOLLISIONRADIUS off the surface; its velocity
// relative to the triangle's loses the normal part and gets it back,
// reversed, times COLLISIONVELOCITYSCALE. Every slot is written to the new
// position buffer, colliding or not.
//
// Collision events: COLLISIONEVENTTYPE 1 moves a colliding particle to the
// material COLLISIONEVENTEMITTER, 3 marks it as having hit a lit triangle,
// 2 appends one (particle, free slot) pair to RWCOLLISIONEMITINDEXBUFFER
// with a slot of the respawn list past those taken this step, 4 does so and
// kills the particle.
//
// Space: the database is in world space, like the particles.

#include "CollisionTriangles.h"
#include "ParticleShaderStructures.h"

#define EVENT_CHANGE_MATERIAL 1
#define EVENT_EMIT 2
#define EVENT_LIGHT_HIT 3
#define EVENT_EMIT_AND_KILL 4
#define PARTICLE_LIGHT_HIT 0x1000

static const float kBoundsScale = 1000.0;
static const uint kTriangleIndexCapacity = 0x100000;
// Moves shorter than this do not collide.
static const float kMinMove = 1e-7;

StructuredBuffer<CollisionTriangle> TriBuffer : TRIBUFFER;
StructuredBuffer<uint> TriangleIndexBuffer : TRIANGLEINDEXBUFFER;
StructuredBuffer<int> ObjectBoundsBuffer : OBJECTBOUNDSBUFFER;
Texture3D<uint2> TriangleOffsetCountBuffer : TRIANGLEOFFSETCOUNTBUFFER;
uint LevelSize : LEVELSIZE;
uint NumTriangles : NUMTRIANGLES;

StructuredBuffer<float4> PositionLifeBuffer : POSITIONLIFEBUFFER;
StructuredBuffer<float4> PreviousPositionLifeBuffer : PREVIOUSPOSITIONLIFEBUFFER;
StructuredBuffer<float4> VelocityTimeBuffer : VELOCITYTIMEBUFFER;
StructuredBuffer<uint> RespawnListBuffer : RESPAWNLISTBUFFER;
ByteAddressBuffer RespawnCountBuffer : RESPAWNCOUNTBUFFER;
StructuredBuffer<ParticleMaterial> ParticleMaterialBuffer : PARTICLEMATERIALBUFFER;

RWStructuredBuffer<float4> RWPositionLifeBuffer : RWPOSITIONLIFEBUFFER : register(u0);
RWStructuredBuffer<float4> RWVelocityTimeBuffer : RWVELOCITYTIMEBUFFER : register(u1);
RWStructuredBuffer<ParticlePropertiesElement> RWPropertyBuffer : RWPROPERTYBUFFER : register(u2);
RWStructuredBuffer<uint> RWRespawnOffsetBuffer : RWRESPAWNOFFSETBUFFER : register(u3);
RWStructuredBuffer<uint2> RWCollisionEmitIndexBuffer : RWCOLLISIONEMITINDEXBUFFER : register(u4);
RWStructuredBuffer<float4> RWAffectorVelocityBuffer : RWAFFECTORVELOCITYBUFFER : register(u5);
RWStructuredBuffer<uint2> RWColourBuffer : RWCOLOURBUFFER : register(u6);

float4x4 World : WORLD;
float4x4 WorldInverse : WORLDINVERSE;
float4 LifeEffectCoeffs : LIFEEFFECTCOEFFS;
float TimeDelta : TIMEDELTA;
uint AffectorEmitterMask0 : AFFECTOREMITTERMASK0;
uint AffectorEmitterMask1 : AFFECTOREMITTERMASK1;
uint MaxNumParticles : MAXNUMPARTICLES;
float CollisionVelocityScale : COLLISIONVELOCITYSCALE;
float PointCollisionRadius : POINTCOLLISIONRADIUS;
int FlipNormals : FLIPNORMALS;
int DoubleSidedNormals : DOUBLESIDEDNORMALS;
int CollisionEventType : COLLISIONEVENTTYPE;
uint CollisionEventEmitter : COLLISIONEVENTEMITTER;
uint CollisionEmitIndexCapacity : COLLISIONEMITINDEXCAPACITY;

bool AffectsEmitter(uint materialIndex)
{
    const uint index = materialIndex & PARTICLE_MATERIAL_MASK;
    if (index < 32)
        return ((AffectorEmitterMask0 >> index) & 1) != 0;
    if (index < 64)
        return ((AffectorEmitterMask1 >> (index - 32)) & 1) != 0;
    return AffectorEmitterMask0 == 0xFFFFFFFF && AffectorEmitterMask1 == 0xFFFFFFFF;
}

// The segment a + t d, t in [0, 1], clipped to the box; false when it
// misses. Axes the segment does not move along only test containment.
bool ClipToBox(float3 a, float3 d, float3 lo, float3 hi, out float tNear, out float tFar)
{
    tNear = 0.0;
    tFar = 1.0;
    [unroll] for (int k = 0; k < 3; ++k)
    {
        if (abs(d[k]) < 1e-20)
        {
            if (a[k] < lo[k] || a[k] > hi[k])
                return false;
            continue;
        }
        const float t0 = (lo[k] - a[k]) / d[k];
        const float t1 = (hi[k] - a[k]) / d[k];
        tNear = max(tNear, min(t0, t1));
        tFar = min(tFar, max(t0, t1));
    }
    return tNear <= tFar;
}

// Whether the triangle stops a move along d, and the normal facing the
// side the move comes from.
bool Stops(CollisionTriangle t, float3 d, out float3 facing)
{
    float3 n = cross(t.V1 - t.V0, t.V2 - t.V0);
    const float length2 = dot(n, n);
    facing = float3(0.0, 0.0, 1.0);
    if (length2 <= 0.0)
        return false;
    n *= rsqrt(length2);
    if (FlipNormals != 0)
        n = -n;
    const float approach = dot(d, n);
    if (approach < 0.0)
    {
        facing = n;
        return true;
    }
    facing = -n;
    return DoubleSidedNormals != 0 && approach > 0.0;
}

// The first triangle the segment a + t d (t in [0, 1]) crosses.
bool Trace(float3 a, float3 d, out float hitT, out uint hitTriangle, out float3 hitNormal)
{
    hitT = 2.0;
    hitTriangle = 0;
    hitNormal = float3(0.0, 0.0, 1.0);
    const float3 lo = float3(ObjectBoundsBuffer[0], ObjectBoundsBuffer[1], ObjectBoundsBuffer[2]) / kBoundsScale;
    const float3 hi = -float3(ObjectBoundsBuffer[3], ObjectBoundsBuffer[4], ObjectBoundsBuffer[5]) / kBoundsScale;
    if (LevelSize == 0 || any(hi < lo))
        return false;
    float tNear, tFar;
    if (!ClipToBox(a, d, lo, hi, tNear, tFar))
        return false;
    const int top = int(LevelSize) - 1;
    const float3 cellSize = max(hi - lo, 1e-6) / float(LevelSize);
    const float3 entry = a + d * tNear;
    int3 cell = clamp(int3(floor((entry - lo) / cellSize)), 0, top);
    int3 stepDir;
    float3 tDelta, tNext;
    [unroll] for (int k = 0; k < 3; ++k)
    {
        if (abs(d[k]) < 1e-20)
        {
            stepDir[k] = 0;
            tDelta[k] = 1e30;
            tNext[k] = 1e30;
        }
        else
        {
            stepDir[k] = d[k] > 0.0 ? 1 : -1;
            tDelta[k] = cellSize[k] / abs(d[k]);
            const float boundary = lo[k] + float(cell[k] + (d[k] > 0.0 ? 1 : 0)) * cellSize[k];
            tNext[k] = (boundary - a[k]) / d[k];
        }
    }
    const int maxCells = 3 * int(LevelSize) + 3;
    for (int n = 0; n < maxCells; ++n)
    {
        const uint2 listed = TriangleOffsetCountBuffer.Load(int4(cell, 0));
        for (uint k = 0; k < listed.y; ++k)
        {
            const uint slot = listed.x + k;
            if (slot >= kTriangleIndexCapacity)
                break;
            const uint index = TriangleIndexBuffer[slot];
            if (index >= NumTriangles)
                continue;
            const CollisionTriangle t = TriBuffer[index];
            float s;
            float2 barycentrics;
            if (!RayTriangleIntersect(a, d, t.V0, t.V1, t.V2, s, barycentrics) || s > 1.0 || s >= hitT)
                continue;
            float3 facing;
            if (!Stops(t, d, facing))
                continue;
            hitT = s;
            hitTriangle = index;
            hitNormal = facing;
        }
        const float cellExit = min(tNext.x, min(tNext.y, tNext.z));
        // A hit inside this cell's stretch of the segment is the first.
        if (hitT <= cellExit || cellExit > tFar)
            break;
        if (tNext.x <= tNext.y && tNext.x <= tNext.z)
        {
            cell.x += stepDir.x;
            tNext.x += tDelta.x;
        }
        else if (tNext.y <= tNext.z)
        {
            cell.y += stepDir.y;
            tNext.y += tDelta.y;
        }
        else
        {
            cell.z += stepDir.z;
            tNext.z += tDelta.z;
        }
        if (any(cell < 0) || any(cell > top))
            break;
    }
    return hitT <= 1.0;
}

// One (particle, free slot) pair for the event's target emitter; nothing
// once the list or the free slots are used up.
void AppendSpawn(uint source)
{
    const uint entry = RWCollisionEmitIndexBuffer.IncrementCounter();
    if (entry >= CollisionEmitIndexCapacity)
        return;
    uint slot;
    InterlockedAdd(RWRespawnOffsetBuffer[0], 1, slot);
    if (slot >= RespawnCountBuffer.Load(0) || slot >= MaxNumParticles)
        return;
    RWCollisionEmitIndexBuffer[entry] = uint2(source, RespawnListBuffer[slot]);
}

[numthreads(PARTICLE_GROUP_SIZE, 1, 1)]
void CS_ApplyCollisions(uint3 id : SV_DispatchThreadID)
{
    const uint i = ParticleIndexOfThread(id);
    if (i >= MaxNumParticles)
        return;
    float4 current = PositionLifeBuffer[i];
    if (current.w <= 0.0 || NumTriangles == 0)
    {
        RWPositionLifeBuffer[i] = current;
        return;
    }
    ParticlePropertiesElement properties = RWPropertyBuffer[i];
    const float3 previous = PreviousPositionLifeBuffer[i].xyz;
    const float3 move = current.xyz - previous;
    const float moved = length(move);
    if (!AffectsEmitter(properties.m_materialIndex) || moved < kMinMove)
    {
        RWPositionLifeBuffer[i] = current;
        return;
    }
    const float radius = max(PointCollisionRadius, 0.0);
    const float3 d = move * ((moved + radius) / moved);
    float t;
    uint hitTriangle;
    float3 normal;
    if (!Trace(previous, d, t, hitTriangle, normal))
    {
        RWPositionLifeBuffer[i] = current;
        return;
    }
    const CollisionTriangle hit = TriBuffer[hitTriangle];
    current.xyz = previous + d * t + normal * radius;
    float4 velocityTime = RWVelocityTimeBuffer[i];
    const float3 relative = velocityTime.xyz - hit.Velocity;
    const float into = dot(relative, normal);
    if (into < 0.0)
        velocityTime.xyz = hit.Velocity + relative - normal * into * (1.0 + CollisionVelocityScale);
    RWVelocityTimeBuffer[i] = velocityTime;

    if (CollisionEventType == EVENT_CHANGE_MATERIAL)
    {
        properties.m_materialIndex =
            (properties.m_materialIndex & ~uint(PARTICLE_MATERIAL_MASK)) | (CollisionEventEmitter & PARTICLE_MATERIAL_MASK);
        RWPropertyBuffer[i] = properties;
    }
    else if (CollisionEventType == EVENT_LIGHT_HIT)
    {
        properties.m_materialIndex |= PARTICLE_LIGHT_HIT;
        RWPropertyBuffer[i] = properties;
    }
    else if (CollisionEventType == EVENT_EMIT || CollisionEventType == EVENT_EMIT_AND_KILL)
    {
        AppendSpawn(i);
        if (CollisionEventType == EVENT_EMIT_AND_KILL)
            current.w = 0.0;
    }
    RWPositionLifeBuffer[i] = current;
}

technique11 ApplyCollisions
{
    pass P0 { SetComputeShader(CompileShader(cs_5_0, CS_ApplyCollisions())); }
}
