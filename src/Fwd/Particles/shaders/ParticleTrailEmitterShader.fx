// The trail emitter: new particles start between a source particle's
// current and previous position, take its colour (optionally faded as the
// source fades) and a velocity from its motion, and are afterwards pulled
// towards their source while it lives. A source is a live particle of one
// emitter (its system's per-emitter list) or any live material-0 particle of
// a whole system (the list GenerateSourceParticles appends).

#include "ParticleEmission.h"

StructuredBuffer<float4> SourcePositionLifeBuffer : SOURCEPOSITIONLIFEBUFFER;
StructuredBuffer<float4> SourceVelocityTimeBuffer : SOURCEVELOCITYTIMEBUFFER;
StructuredBuffer<uint2> SourceColourBuffer : SOURCECOLOURBUFFER;
StructuredBuffer<ParticlePropertiesElement> SourcePropertyBuffer : SOURCEPROPERTYBUFFER;
StructuredBuffer<uint> SourceParticleIndexBuffer : SOURCEPARTICLEINDEXBUFFER;
StructuredBuffer<uint2> SourceParticleOffsetCountBuffer : SOURCEPARTICLEOFFSETCOUNTBUFFER;
ByteAddressBuffer SourceParticleCountBuffer : SOURCEPARTICLECOUNTBUFFER;
StructuredBuffer<float4> PreviousPositionLifeBuffer : PREVIOUSPOSITIONLIFEBUFFER;
StructuredBuffer<float4> MotionBuffer : MOTIONBUFFER;
StructuredBuffer<uint> RespawnListBuffer : RESPAWNLISTBUFFER;

RWStructuredBuffer<float4> RWPositionLifeBuffer : RWPOSITIONLIFEBUFFER : register(u1);
RWStructuredBuffer<float4> RWEmissionPositionBuffer : RWEMISSIONPOSITIONBUFFER : register(u2);
RWStructuredBuffer<float4> RWVelocityTimeBuffer : RWVELOCITYTIMEBUFFER : register(u3);
RWStructuredBuffer<ParticlePropertiesElement> RWPropertyBuffer : RWPROPERTYBUFFER : register(u4);
RWStructuredBuffer<uint2> RWColourBuffer : RWCOLOURBUFFER : register(u5);
RWStructuredBuffer<uint2> RWParticleNormalBuffer : RWPARTICLENORMALBUFFER : register(u6);
RWStructuredBuffer<float4> RWAffectorVelocityBuffer : RWAFFECTORVELOCITYBUFFER : register(u7);
AppendStructuredBuffer<uint> RWSourceParticleIndexBuffer : RWSOURCEPARTICLEINDEXBUFFER : register(u1);

float Life : LIFE;
float LifeRandomness : LIFERANDOMNESS;
float Randomness : RANDOMNESS;
float EmissionRate : EMISSIONRATE;
float InitialVelocityAmount : INITIALVELOCITYAMOUNT;
float InitialVelocityTangentAmount : INITIALVELOCITYTANGENTAMOUNT;
uint NumParticles : NUMPARTICLES;
uint SourceParticleCapacity : SOURCEPARTICLECAPACITY;
uint MaxParticlesPerSourceParticle : MAXPARTICLESPERSOURCEPARTICLE;
int UseParentParticleFade : USEPARENTPARTICLEFADE;
uint BaseRandomSeed : BASERANDOMSEED;
uint SourceEmitterMaterial : SOURCEEMITTERMATERIAL;
float TimeDelta : TIMEDELTA;
float ParentTransformWeight : PARENTTRANSFORMWEIGHT;
float ParentTransformRandomness : PARENTTRANSFORMRANDOMNESS;
float4 ParentTransformLifeCoeffs : PARENTTRANSFORMLIFECOEFFS;
// Fade-in and fade-out times of the source system's materials: constants
// rather than the material buffer, so that the emission pass stays within
// sixteen storage buffers.
float4 SourceMaterialFades[MAX_PARTICLE_MATERIALS] : SOURCEMATERIALFADES;

float4x4 MaskTextureTransform : MASKTEXTURETRANSFORM;
Texture2D MaskTexture : MASKTEXTURE;
// Zero without a connected mask: every source passes, wherever the camera
// puts it (a point in the camera's plane has no place on the screen).
uint MaskEnabled : MASKENABLED;

float4 EmissionColour : EMISSIONCOLOUR;
uint EmissionColourMode : EMISSIONCOLOURMODE;
float EmissionColourParameter : EMISSIONCOLOURPARAMETER;
Texture2D EmissionColourTexture : EMISSIONCOLOURTEXTURE;
SamplerState LinearWrap { Filter = MIN_MAG_MIP_LINEAR; AddressU = WRAP; AddressV = WRAP; };
SamplerState LinearClamp { Filter = MIN_MAG_MIP_LINEAR; AddressU = CLAMP; AddressV = CLAMP; };

// Just-born sources (previous life at or below this) spawn where they are.
#define NEWBORN_PREVIOUS_LIFE 0.05
#define MAX_PULL_SPEED 5.0

// The hash as an unsigned value in [0, 2^31).
float H(int n)
{
    return float(IRand(n));
}

[numthreads(PARTICLE_GROUP_SIZE, 1, 1)]
void CSGenerateSourceParticles(uint3 id : SV_DispatchThreadID)
{
    const uint i = ParticleIndexOfThread(id);
    if (i >= SourceParticleCapacity)
        return;
    if (SourcePositionLifeBuffer[i].w > 0.0 &&
        (SourcePropertyBuffer[i].m_materialIndex & PARTICLE_MATERIAL_MASK) == SourceEmitterMaterial)
        RWSourceParticleIndexBuffer.Append(i);
}

bool MaskPasses(float3 position)
{
    if (MaskEnabled == 0)
        return true;
    const float4 q = mul(float4(position, 1.0), MaskTextureTransform);
    if (q.w == 0.0)
        return false;
    const float2 uv = float2(q.x / q.w * 0.5 + 0.5, 1.0 - (q.y / q.w * 0.5 + 0.5));
    return MaskTexture.SampleLevel(LinearClamp, uv, 0).r > 0.0;
}

float SourceFade(uint s, uint material)
{
    const float total = SourceVelocityTimeBuffer[s].w;
    const float age = total > 0.0 ? 1.0 - SourcePositionLifeBuffer[s].w / total : 1.0;
    const float2 fade = SourceMaterialFades[material & (MAX_PARTICLE_MATERIALS - 1)].xy;
    float f = 1.0;
    if (age < fade.x)
        f = fade.x > 0.0 ? age / fade.x : 1.0;
    else if (age > fade.y)
        f = fade.y < 1.0 ? 1.0 - (age - fade.y) / (1.0 - fade.y) : 0.0;
    f = saturate(f);
    return f * f * (3.0 - 2.0 * f);
}

void EmitTrail(uint e, uint s)
{
    const uint slot = RespawnListBuffer[CounterBuffer[1] + e];
    const int i = int(slot);
    const float4 source = SourcePositionLifeBuffer[s];
    if (source.w <= 0.0 || !MaskPasses(source.xyz))
        return;
    float3 p = source.xyz;
    const float4 q = PreviousPositionLifeBuffer[s];
    if (q.w > NEWBORN_PREVIOUS_LIFE)
        p += (q.xyz - p) * (H(int(e) + 22729) / 2147483648.0);
    const float life = Life * (1.0 - LifeRandomness) + H(int(e) + 0x135C00) / 2147483648.0 * Life * LifeRandomness;
    const int seed = int(BaseRandomSeed);
    const float3 v = float3(H(i + seed), H(i + seed + 0x1E1000), H(i + seed + 0x4B5C00)) / 1073741824.0 - 1.0;
    const float3 position = p + v * Randomness;

    const float3 m = MotionBuffer[s].xyz;
    const float3 turned = H(i) < 1073741824.0 ? -m.zyx : m.zyx;
    const float3 velocity = (m + (turned - m) * InitialVelocityTangentAmount) * InitialVelocityAmount *
                            (0.5 + H(13 * i + 1337) / 4294967296.0);

    RWPositionLifeBuffer[slot] = float4(position, life);
    RWEmissionPositionBuffer[slot] = float4(position, life);
    RWVelocityTimeBuffer[slot] = float4(velocity, life);
    const ParticlePropertiesElement sp = SourcePropertyBuffer[s];
    ParticlePropertiesElement pe;
    pe.m_materialIndex = ParticleMaterialIndex | PARTICLE_PARENT_IS_ALIVE;
    pe.m_lineIndex = s;
    pe.m_spawnCount = ((RWPropertyBuffer[slot].m_spawnCount & 0xFFFF) + 1) | (sp.m_spawnCount << 16);
    pe.m_trailSourceParticleIndex = s + 1;
    RWPropertyBuffer[slot] = pe;
    RWParticleNormalBuffer[slot] = uint2(0, 0x3C003C00);

    float4 colour;
    if (EmissionColourMode != 0)
    {
        const float x = EmissionColourMode == 3 ? H(i) / 2147483648.0 : EmissionColourParameter;
        colour = EmissionColourTexture.SampleLevel(LinearWrap, float2(x, 0.5), 0);
    }
    else
    {
        colour = UnpackHalf4(SourceColourBuffer[s]);
        if (UseParentParticleFade != 0)
            colour.a *= SourceFade(s, sp.m_materialIndex & PARTICLE_MATERIAL_MASK);
    }
    RWColourBuffer[slot] = PackHalf4(colour);
}

// The emission thread of a dispatch folded as the counting pass sized it,
// when it has a dead slot to fill.
bool EmissionThread(uint3 id, out uint e)
{
    e = id.y * CounterBuffer[2] * PARTICLE_GROUP_SIZE + id.x;
    if (e >= CounterBuffer[0])
        return false;
    return RWPositionLifeBuffer[RespawnListBuffer[CounterBuffer[1] + e]].w <= 0.0;
}

[numthreads(PARTICLE_GROUP_SIZE, 1, 1)]
void CSEmitTrailParticles(uint3 id : SV_DispatchThreadID)
{
    uint e;
    if (!EmissionThread(id, e))
        return;
    const uint n = SourceParticleCountBuffer.Load(0);
    if (n == 0)
        return;
    EmitTrail(e, SourceParticleIndexBuffer[e % n]);
}

[numthreads(PARTICLE_GROUP_SIZE, 1, 1)]
void CSEmitTrailParticlesEmitter(uint3 id : SV_DispatchThreadID)
{
    uint e;
    if (!EmissionThread(id, e))
        return;
    const uint2 list = SourceParticleOffsetCountBuffer[SourceEmitterMaterial];
    if (list.y == 0)
        return;
    EmitTrail(e, SourceParticleIndexBuffer[list.x + e % list.y]);
}

// Pulls each trail particle towards its source while the source lives,
// with a weight that follows the particle's age; a particle whose source
// has died is let go for good.
[numthreads(PARTICLE_GROUP_SIZE, 1, 1)]
void CSGenerateAffectorVelocities(uint3 id : SV_DispatchThreadID)
{
    const uint i = ParticleIndexOfThread(id);
    if (i >= NumParticles)
        return;
    ParticlePropertiesElement p = RWPropertyBuffer[i];
    if ((p.m_materialIndex & PARTICLE_MATERIAL_MASK) != ParticleMaterialIndex)
        return;
    const uint s = p.m_trailSourceParticleIndex - 1;
    const bool known = p.m_trailSourceParticleIndex != 0 && s < SourceParticleCapacity;
    const float4 source = known ? SourcePositionLifeBuffer[s] : float4(0.0, 0.0, 0.0, 0.0);
    if (source.w > TimeDelta && (p.m_materialIndex & PARTICLE_PARENT_IS_ALIVE) != 0)
    {
        const float4 own = RWPositionLifeBuffer[i];
        const float3 d = source.xyz - own.xyz;
        const float distance = length(d);
        if (distance > 0.0)
        {
            const float total = RWVelocityTimeBuffer[i].w;
            const float a = 1.0 - saturate(total > 0.0 ? own.w / total : 0.0);
            const float4 c = ParentTransformLifeCoeffs;
            const float curve = dot(c, float4(pow(1.0 - a, 3.0), 3.0 * a * (1.0 - a) * (1.0 - a),
                                              3.0 * a * a * (1.0 - a), a * a * a));
            const float w = (saturate(ParentTransformRandomness) * (H(137 * int(i) + 123) / 2147483648.0 - 1.0) + 1.0) *
                            ParentTransformWeight;
            const float k = saturate(curve * w);
            const float3 target = d / distance * min(distance, TimeDelta * MAX_PULL_SPEED);
            const float4 affector = RWAffectorVelocityBuffer[i];
            RWAffectorVelocityBuffer[i] = float4(affector.xyz + (target - affector.xyz) * k, affector.w);
        }
    }
    else
    {
        p.m_materialIndex &= ~uint(PARTICLE_PARENT_IS_ALIVE);
        RWPropertyBuffer[i] = p;
    }
}

technique11 IncrementEmissionCounter
{
    pass P0 { SetComputeShader(CompileShader(cs_5_0, CSIncrementEmissionCounter())); }
}

technique11 GenerateSourceParticles
{
    pass P0 { SetComputeShader(CompileShader(cs_5_0, CSGenerateSourceParticles())); }
}

technique11 EmitTrailParticles
{
    pass P0 { SetComputeShader(CompileShader(cs_5_0, CSEmitTrailParticles())); }
}

technique11 EmitTrailParticlesEmitter
{
    pass P0 { SetComputeShader(CompileShader(cs_5_0, CSEmitTrailParticlesEmitter())); }
}

technique11 GenerateAffectorVelocities
{
    pass P0 { SetComputeShader(CompileShader(cs_5_0, CSGenerateAffectorVelocities())); }
}
