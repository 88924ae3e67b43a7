// The explode affector. The spawn pass gives the particles the emitters of
// this update took from the respawn list (its first RESPAWNOFFSETBUFFER[0]
// entries) a velocity out of the explosion: in mode 0 along a direction of
// the shape from where they were emitted, in modes 1 and 2 away from the
// centre (WORLD's origin) when they lie within RADIUS of it (a particle at
// the centre takes a direction of the shape). The shapes, in WORLD's
// frame: 0 a sphere, 1 a cylinder round the y axis, 2 a disc in the x-z
// plane, 3 a sphere whose speed ripples with the direction. Each direction
// is spread within a cone of SPREADANGLE radians round itself. The speed
// is VELOCITYSCALE, varied by RANDOMNESS, scaled by the life curve, the
// mask's red channel at the particle; only the share
// AFFECTEDPARTICLEAMOUNT of the particles, chosen by slot, is affected.
// The force pass (mode 2) pushes every particle within the radius away
// from the centre the same way, as a displacement of velocity x time step
// in the affector velocity buffer, falling off to nothing at the radius.

#include "ParticleShaderStructures.h"

static const float kPi = 3.14159265358979;
// Nearer the centre than this a particle has no direction away from it.
static const float kAtCentre = 0.0001;

StructuredBuffer<float4> PositionLifeBuffer : POSITIONLIFEBUFFER;
StructuredBuffer<float4> VelocityTimeBuffer : VELOCITYTIMEBUFFER;
StructuredBuffer<uint2> ColourBuffer : COLOURBUFFER;
StructuredBuffer<ParticlePropertiesElement> PropertyBuffer : PROPERTYBUFFER;
StructuredBuffer<uint> RespawnListBuffer : RESPAWNLISTBUFFER;
StructuredBuffer<uint> RespawnOffsetBuffer : RESPAWNOFFSETBUFFER;
ByteAddressBuffer RespawnCountBuffer : RESPAWNCOUNTBUFFER;
StructuredBuffer<float> WeightBuffer : WEIGHTBUFFER;
StructuredBuffer<ParticleMaterial> ParticleMaterialBuffer;
RWStructuredBuffer<float4> RWAffectorVelocityBuffer : RWAFFECTORVELOCITYBUFFER : register(u0);
RWStructuredBuffer<float4> RWVelocityTimeBuffer : RWVELOCITYTIMEBUFFER : register(u1);
RWStructuredBuffer<float4> RWPositionLifeBuffer : RWPOSITIONLIFEBUFFER : register(u2);
RWStructuredBuffer<ParticlePropertiesElement> RWPropertyBuffer : RWPROPERTYBUFFER : register(u3);

Texture2D MaskTexture : MASKTEXTURE;
float4x4 MaskTextureTransform : MASKTEXTURETRANSFORM;
SamplerState MaskSampler
{
    Filter = MIN_MAG_MIP_LINEAR;
    AddressU = Clamp;
    AddressV = Clamp;
};

float4x4 World : WORLD;
float4x4 WorldInverse : WORLDINVERSE;
float TimeDelta : TIMEDELTA;
float SpreadAngle : SPREADANGLE;
float VelocityScale : VELOCITYSCALE;
float Randomness : RANDOMNESS;
float Radius : RADIUS;
float4 LifeEffectCoeffs : LIFEEFFECTCOEFFS;
int ExplodeMode : EXPLODEMODE;
int ExplodeShape : EXPLODESHAPE;
float AffectedParticleAmount : AFFECTEDPARTICLEAMOUNT;
uint AffectorEmitterMask0 : AFFECTOREMITTERMASK0;
uint AffectorEmitterMask1 : AFFECTOREMITTERMASK1;
uint MaxNumParticles : MAXNUMPARTICLES;
uint FalloffWeightsValid : FALLOFFWEIGHTSVALID;

float LifeCurve(float t)
{
    const float4 c = LifeEffectCoeffs;
    const float s = 1.0 - t;
    return max(c.x * s * s * s + 3.0 * c.y * t * s * s + 3.0 * c.z * t * t * s + c.w * t * t * t, 0.0);
}

bool AffectsEmitter(uint materialIndex)
{
    const uint index = materialIndex & PARTICLE_MATERIAL_MASK;
    if (index < 32)
        return ((AffectorEmitterMask0 >> index) & 1) != 0;
    if (index < 64)
        return ((AffectorEmitterMask1 >> (index - 32)) & 1) != 0;
    return AffectorEmitterMask0 == 0xFFFFFFFF && AffectorEmitterMask1 == 0xFFFFFFFF;
}

float MaskAt(float3 position)
{
    const float4 q = mul(float4(position, 1.0), MaskTextureTransform);
    const float2 uv = (q.xy / (abs(q.w) > 1e-6 ? q.w : 1.0)) * float2(0.5, 0.5) + 0.5;
    return MaskTexture.SampleLevel(MaskSampler, uv, 0.0).r;
}

// A direction of the shape in the explosion's frame, and the speed factor
// the shape gives it.
float3 ShapeDirection(int seed, out float speed)
{
    const float a = NormalisedRand(seed) * 2.0 * kPi;
    const float h = NormalisedRand(seed + 1) * 2.0 - 1.0;
    const float ring = sqrt(saturate(1.0 - h * h));
    speed = 1.0;
    if (ExplodeShape == 1)
        return normalize(float3(cos(a), h, sin(a)));
    if (ExplodeShape == 2)
        return float3(cos(a), 0.0, sin(a));
    const float3 d = float3(ring * cos(a), h, ring * sin(a));
    if (ExplodeShape == 3)
        speed = 0.75 + 0.25 * sin(6.0 * a) * sin(6.0 * acos(clamp(h, -1.0, 1.0)));
    return d;
}

// d turned by a random angle of up to `angle` round itself.
float3 Spread(float3 d, float angle, int seed)
{
    const float cosTheta = lerp(1.0, cos(clamp(angle, 0.0, kPi)), NormalisedRand(seed));
    const float sinTheta = sqrt(saturate(1.0 - cosTheta * cosTheta));
    const float phi = NormalisedRand(seed + 1) * 2.0 * kPi;
    const float3 helper = abs(d.y) < 0.99 ? float3(0.0, 1.0, 0.0) : float3(1.0, 0.0, 0.0);
    const float3 u = normalize(cross(helper, d));
    const float3 v = cross(d, u);
    return normalize(d * cosTheta + (u * cos(phi) + v * sin(phi)) * sinTheta);
}

// The world velocity the explosion gives the particle at `position` of
// slot `index`; false when it leaves the particle alone.
bool ExplosionVelocity(uint index, float4 positionLife, float totalLife, uint spawnCount, bool fromCentre,
                       out float3 velocity, out float falloff)
{
    velocity = float3(0.0, 0.0, 0.0);
    falloff = 1.0;
    const int seed = int(index * 7919u + spawnCount * 104729u);
    if (NormalisedRand(seed + 11) >= AffectedParticleAmount)
        return false;
    float shapeSpeed;
    float3 direction = mul(ShapeDirection(seed, shapeSpeed), (float3x3)World);
    if (fromCentre)
    {
        const float3 away = positionLife.xyz - World[3].xyz;
        const float distance = length(away);
        if (distance > max(Radius, 0.0))
            return false;
        falloff = Radius > 0.0 ? 1.0 - distance / Radius : 0.0;
        if (distance > kAtCentre)
            direction = away / distance;
    }
    if (dot(direction, direction) <= 0.0)
        return false;
    direction = Spread(normalize(direction), SpreadAngle, seed + 3);
    const float random = lerp(1.0, NormalisedRand(seed + 5), saturate(Randomness));
    const float age = totalLife > 0.0 ? 1.0 - saturate(positionLife.w / totalLife) : 0.0;
    velocity = direction * VelocityScale * shapeSpeed * random * LifeCurve(age) * MaskAt(positionLife.xyz);
    return true;
}

[numthreads(PARTICLE_GROUP_SIZE, 1, 1)]
void CS_GenerateSpawnAffectorVelocities(uint3 id : SV_DispatchThreadID)
{
    const uint t = ParticleIndexOfThread(id);
    // Collision events count the slots they wanted past the list's end;
    // nothing is listed there.
    if (t >= MaxNumParticles || t >= RespawnOffsetBuffer[0] || t >= RespawnCountBuffer.Load(0))
        return;
    const uint slot = RespawnListBuffer[t];
    if (slot >= MaxNumParticles)
        return;
    const float4 positionLife = RWPositionLifeBuffer[slot];
    if (positionLife.w <= 0.0)
        return;
    const ParticlePropertiesElement properties = RWPropertyBuffer[slot];
    if (!AffectsEmitter(properties.m_materialIndex))
        return;
    float4 velocityTime = RWVelocityTimeBuffer[slot];
    float3 velocity;
    float falloff;
    if (!ExplosionVelocity(slot, positionLife, velocityTime.w, properties.m_spawnCount, ExplodeMode != 0, velocity,
                           falloff))
        return;
    velocityTime.xyz += velocity;
    RWVelocityTimeBuffer[slot] = velocityTime;
}

[numthreads(PARTICLE_GROUP_SIZE, 1, 1)]
void CS_GenerateAffectorVelocities(uint3 id : SV_DispatchThreadID)
{
    const uint index = ParticleIndexOfThread(id);
    if (index >= MaxNumParticles)
        return;
    const float4 positionLife = PositionLifeBuffer[index];
    if (positionLife.w <= 0.0)
        return;
    const ParticlePropertiesElement properties = PropertyBuffer[index];
    if (!AffectsEmitter(properties.m_materialIndex))
        return;
    float3 velocity;
    float falloff;
    if (!ExplosionVelocity(index, positionLife, VelocityTimeBuffer[index].w, properties.m_spawnCount, true,
                           velocity, falloff))
        return;
    float scale = falloff;
    if (FalloffWeightsValid != 0)
        scale *= WeightBuffer[index];
    RWAffectorVelocityBuffer[index] += float4(velocity * scale * TimeDelta, 0.0);
}

technique11 GenerateSpawnAffectorVelocities
{
    pass P0 { SetComputeShader(CompileShader(cs_5_0, CS_GenerateSpawnAffectorVelocities())); }
}

technique11 GenerateAffectorVelocities
{
    pass P0 { SetComputeShader(CompileShader(cs_5_0, CS_GenerateAffectorVelocities())); }
}
