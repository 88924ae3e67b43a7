// The particle systems' update effect, one for every system: the
// integration of positions, velocities and motion with the list of dead
// slots it yields, the dispatch arguments of that list, the per-emitter
// lists of live particles with their offsets, the ascending order of the
// dead slots, the shading of every particle from its material and age, the
// smoothing of the shaded colours from step to step, and the displacement
// that draws a fixed-rate system between its last two steps.

#include "ParticleShaderStructures.h"

// A compute program has eight write slots; the passes share them, each
// pass's own writes on distinct slots. The caller binds a pass's writes
// just before its dispatch and unbinds them after.

StructuredBuffer<float4> PreviousPositionLifeBuffer : PREVIOUSPOSITIONLIFEBUFFER;
StructuredBuffer<float4> PositionLifeBuffer : POSITIONLIFEBUFFER;
StructuredBuffer<float4> VelocityTimeBuffer : VELOCITYTIMEBUFFER;
StructuredBuffer<ParticlePropertiesElement> PropertyBuffer : PROPERTYBUFFER;
StructuredBuffer<uint2> ColourBuffer : COLOURBUFFER;
StructuredBuffer<float4> AffectorVelocityBuffer : AFFECTORVELOCITYBUFFER;
StructuredBuffer<float4> MotionBuffer : MOTIONBUFFER;
StructuredBuffer<ParticleMaterial> ParticleMaterialBuffer;

RWStructuredBuffer<float4> RWPositionLifeBuffer : RWPOSITIONLIFEBUFFER : register(u0);
RWStructuredBuffer<float4> RWVelocityTimeBuffer : RWVELOCITYTIMEBUFFER : register(u1);
RWStructuredBuffer<float4> RWMotionBuffer : RWMOTIONBUFFER : register(u2);
RWStructuredBuffer<uint> RWEmitterParticleCountsBuffer : RWEMITTERPARTICLECOUNTSBUFFER : register(u3);
AppendStructuredBuffer<uint> RWRespawnListBuffer : RWRESPAWNLISTBUFFER : register(u4);

ByteAddressBuffer RespawnCountBuffer : RESPAWNCOUNTBUFFER;
RWStructuredBuffer<uint> RWDrawCallBuffer : RWDRAWCALLBUFFER : register(u5);

StructuredBuffer<uint> EmitterParticleCountsBuffer : EMITTERPARTICLECOUNTSBUFFER;
RWStructuredBuffer<uint2> RWEmitterParticleOffsetCountsBuffer : RWEMITTERPARTICLEOFFSETCOUNTSBUFFER : register(u6);
RWStructuredBuffer<uint> RWEmitterParticleIndexBuffer : RWEMITTERPARTICLEINDEXBUFFER : register(u4);

StructuredBuffer<uint> RespawnListBuffer : RESPAWNLISTBUFFER;
StructuredBuffer<uint> BucketCounterBuffer : BUCKETCOUNTERBUFFER;
StructuredBuffer<uint> BucketStorageBuffer : BUCKETSTORAGEBUFFER;
StructuredBuffer<uint> BucketOffsetBuffer : BUCKETOFFSETBUFFER;
RWStructuredBuffer<uint> RWBucketCounterBuffer : RWBUCKETCOUNTERBUFFER : register(u0);
RWStructuredBuffer<uint> RWBucketStorageBuffer : RWBUCKETSTORAGEBUFFER : register(u1);
RWStructuredBuffer<uint> RWBucketOffsetBuffer : RWBUCKETOFFSETBUFFER : register(u2);
RWStructuredBuffer<uint> RWSortedRespawnListBuffer : RWSORTEDRESPAWNLISTBUFFER : register(u3);

StructuredBuffer<uint2> ShadingColourBuffer : SHADINGCOLOURBUFFER;
RWStructuredBuffer<uint2> RWShadingColourBuffer : RWSHADINGCOLOURBUFFER : register(u6);
RWStructuredBuffer<uint2> RWDisplacementBuffer : RWDISPLACEMENTBUFFER : register(u7);

float TimeDelta : TIMEDELTA;
float PhysicsVelocityDampening : PHYSICSVELOCITYDAMPENING;
float MotionSmoothing : MOTIONSMOOTHING;
float ShadingSmoothing : SHADINGSMOOTHING;
float MasterAlpha : MASTERALPHA;
float MasterBrightness : MASTERBRIGHTNESS;
uint NumParticles : NUMPARTICLES;

// How many emitters have a list of their own particles.
#define LISTED_EMITTERS 64
// A particle whose life is this close to its total was born this step.
#define NEWBORN_LIFE_MARGIN 0.002

[numthreads(PARTICLE_GROUP_SIZE, 1, 1)]
void CSUpdateParticles(uint3 id : SV_DispatchThreadID)
{
    const uint i = ParticleIndexOfThread(id);
    if (i >= NumParticles)
        return;
    const float4 p = PreviousPositionLifeBuffer[i];
    const float4 v = VelocityTimeBuffer[i];
    const float3 a = AffectorVelocityBuffer[i].xyz;
    const float3 position = p.xyz + a + v.xyz * TimeDelta;
    const float life = p.w - TimeDelta;
    const float3 delta = position - p.xyz;
    const float4 m = RWMotionBuffer[i];
    // A paused step keeps the motion it had.
    const float k = TimeDelta < 0.0001 ? 1.0 : MotionSmoothing;
    const float3 smoothed = delta + k * (m.xyz - delta);
    RWMotionBuffer[i] = float4(smoothed, m.w + length(smoothed * TimeDelta));
    RWPositionLifeBuffer[i] = float4(position, life);
    RWVelocityTimeBuffer[i] = float4(v.xyz * PhysicsVelocityDampening, v.w);
    if (life <= 0.0)
    {
        RWMotionBuffer[i] = float4(0.0, 0.0, 0.0, 0.0);
        RWRespawnListBuffer.Append(i);
    }
    else
    {
        InterlockedAdd(RWEmitterParticleCountsBuffer[PropertyBuffer[i].m_materialIndex & PARTICLE_MATERIAL_MASK], 1);
    }
}

// The dispatch arguments of the respawn list: one thread per entry, folded
// into y like every per-particle pass (a list of more than 4,194,240
// entries has more groups than one axis holds).
void WriteRespawnListDispatchCall()
{
    const uint3 groups = FoldedGroups(uint(max(int(RespawnCountBuffer.Load(0)), 0)));
    RWDrawCallBuffer[0] = groups.x;
    RWDrawCallBuffer[1] = groups.y;
    RWDrawCallBuffer[2] = groups.z;
    RWDrawCallBuffer[3] = 0;
}

[numthreads(1, 1, 1)]
void CSGenerateRespawnListDispatchCall()
{
    WriteRespawnListDispatchCall();
}

// Where emitter e's particles start in the list: the listed emitters
// before it, summed from the integration's counts.
uint EmitterListOffset(uint e)
{
    uint sum = 0;
    for (uint before = 0; before < e; ++before)
        sum += EmitterParticleCountsBuffer[before];
    return sum;
}

// Lists every emitter's live particles after its offset, which each thread
// sums for its own emitter (no pass of its own, no group barrier). The
// first group also records the listed emitters' offsets and counts, and
// the respawn list's dispatch arguments, whose count is final once the
// integration is done. EMITTERPARTICLECOUNTSBUFFER holds the integration's
// counts; RWEMITTERPARTICLECOUNTSBUFFER, cleared, numbers the particles of
// each emitter and ends as the listed emitters' counts.
[numthreads(PARTICLE_GROUP_SIZE, 1, 1)]
void CSGenerateEmitterParticlesBuffer(uint3 id : SV_DispatchThreadID, uint3 group : SV_GroupID,
                                      uint lane : SV_GroupIndex)
{
    if (group.x == 0 && group.y == 0)
    {
        for (uint listed = lane; listed < LISTED_EMITTERS; listed += PARTICLE_GROUP_SIZE)
            RWEmitterParticleOffsetCountsBuffer[listed] =
                uint2(EmitterListOffset(listed), EmitterParticleCountsBuffer[listed]);
        if (lane == 0)
            WriteRespawnListDispatchCall();
    }
    const uint i = ParticleIndexOfThread(id);
    if (i >= NumParticles || PositionLifeBuffer[i].w <= 0.0)
        return;
    const uint e = PropertyBuffer[i].m_materialIndex & PARTICLE_MATERIAL_MASK;
    // Emitters past the listed ones are counted but not listed.
    if (e >= LISTED_EMITTERS)
        return;
    uint slot;
    InterlockedAdd(RWEmitterParticleCountsBuffer[e], 1, slot);
    RWEmitterParticleIndexBuffer[EmitterListOffset(e) + slot] = i;
}

// Dispatched with the respawn list's own arguments: one thread per entry.
[numthreads(PARTICLE_GROUP_SIZE, 1, 1)]
void CSSendIndicesToBuckets(uint3 id : SV_DispatchThreadID)
{
    const uint count = RespawnCountBuffer.Load(0);
    const uint j = FoldedIndexOfThread(id, count);
    if (j >= count)
        return;
    const uint index = RespawnListBuffer[j];
    const uint bucket = index / PARTICLE_GROUP_SIZE;
    uint slot;
    InterlockedAdd(RWBucketCounterBuffer[bucket], 1, slot);
    RWBucketStorageBuffer[bucket * PARTICLE_GROUP_SIZE + slot] = index;
}

[numthreads(1, 1, 1)]
void CSGenerateBucketOffsets()
{
    const uint buckets = NumParticles / PARTICLE_GROUP_SIZE;
    uint sum = 0;
    for (uint b = 0; b < buckets; ++b)
    {
        RWBucketOffsetBuffer[b] = sum;
        sum += BucketCounterBuffer[b];
    }
}

groupshared uint gs_bucket[PARTICLE_GROUP_SIZE];

[numthreads(PARTICLE_GROUP_SIZE, 1, 1)]
void CSSortItemsInBuckets(uint3 group : SV_GroupID, uint lane : SV_GroupIndex)
{
    // Folded into y as the per-particle passes are.
    const uint b = group.y * DispatchGroupCount + group.x;
    const bool inside = b < NumParticles / PARTICLE_GROUP_SIZE;
    gs_bucket[lane] = 0xffffffff;
    GroupMemoryBarrierWithGroupSync();
    if (inside && lane < BucketCounterBuffer[b])
    {
        const uint index = BucketStorageBuffer[b * PARTICLE_GROUP_SIZE + lane];
        gs_bucket[index - b * PARTICLE_GROUP_SIZE] = index;
    }
    GroupMemoryBarrierWithGroupSync();
    if (inside && lane == 0)
    {
        uint n = 0;
        for (uint s = 0; s < PARTICLE_GROUP_SIZE; ++s)
        {
            if (gs_bucket[s] != 0xffffffff)
            {
                RWSortedRespawnListBuffer[BucketOffsetBuffer[b] + n] = gs_bucket[s];
                ++n;
            }
        }
    }
}

// `s` is the colour the shading nodes left for the material to light.
void ShadeOne(uint i, float4 s)
{
    const float life = PositionLifeBuffer[i].w;
    const float total = VelocityTimeBuffer[i].w;
    const float t = 1.0 - saturate(total > 0.0 ? life / total : 0.0);
    const ParticleMaterial m = ParticleMaterialBuffer[PropertyBuffer[i].m_materialIndex & PARTICLE_MATERIAL_MASK];
    float f = 1.0;
    if (t < m.m_fadeInTime)
        f = t / m.m_fadeInTime;
    else if (t > m.m_fadeOutTime)
        f = 1.0 - (t - m.m_fadeOutTime) / (1.0 - m.m_fadeOutTime);
    f = saturate(f);
    f = f * f * (3.0 - 2.0 * f);
    f = pow(f, m.m_fadePower);
    float4 c = UnpackHalf4(ColourBuffer[i]);
    c.a *= f;
    c = m.m_colour * c;
    RWShadingColourBuffer[i] = PackHalf4(float4((s.rgb * m.m_diffuse + m.m_emissiveness) * c.rgb, c.a));
}

[numthreads(PARTICLE_GROUP_SIZE, 1, 1)]
void CSUpdateShading(uint3 id : SV_DispatchThreadID)
{
    const uint i = ParticleIndexOfThread(id);
    if (i < NumParticles)
        ShadeOne(i, UnpackHalf4(RWShadingColourBuffer[i]));
}

// With no shading node before it the colour to light is white: the buffer
// is neither cleared to it nor read back.
[numthreads(PARTICLE_GROUP_SIZE, 1, 1)]
void CSUpdateShadingFromWhite(uint3 id : SV_DispatchThreadID)
{
    const uint i = ParticleIndexOfThread(id);
    if (i < NumParticles)
        ShadeOne(i, float4(1.0, 1.0, 1.0, 1.0));
}

[numthreads(PARTICLE_GROUP_SIZE, 1, 1)]
void CSSmoothShading(uint3 id : SV_DispatchThreadID)
{
    const uint i = ParticleIndexOfThread(id);
    if (i >= NumParticles)
        return;
    const float4 k = float4(MasterBrightness, MasterBrightness, MasterBrightness, MasterAlpha);
    const float4 v = UnpackHalf4(RWShadingColourBuffer[i]) * k;
    const float4 previous = UnpackHalf4(ShadingColourBuffer[i]);
    const bool newborn = PositionLifeBuffer[i].w >= VelocityTimeBuffer[i].w - NEWBORN_LIFE_MARGIN;
    RWShadingColourBuffer[i] = PackHalf4(newborn ? v : v + ShadingSmoothing * (previous - v));
}

// MOTIONSMOOTHING carries the fraction of the fixed step reached.
[numthreads(PARTICLE_GROUP_SIZE, 1, 1)]
void CSInterpolateParticles(uint3 id : SV_DispatchThreadID)
{
    const uint i = ParticleIndexOfThread(id);
    if (i >= NumParticles)
        return;
    const float3 d = (PositionLifeBuffer[i].xyz - PreviousPositionLifeBuffer[i].xyz) * (MotionSmoothing - 1.0);
    RWDisplacementBuffer[i] = PackHalf4(float4(d, 0.0));
}

technique11 UpdateParticles
{
    pass P0 { SetComputeShader(CompileShader(cs_5_0, CSUpdateParticles())); }
}

technique11 GenerateRespawnListDispatchCall
{
    pass P0 { SetComputeShader(CompileShader(cs_5_0, CSGenerateRespawnListDispatchCall())); }
}

technique11 GenerateEmitterParticlesBuffer
{
    pass P0 { SetComputeShader(CompileShader(cs_5_0, CSGenerateEmitterParticlesBuffer())); }
}

technique11 SendIndicesToBuckets
{
    pass P0 { SetComputeShader(CompileShader(cs_5_0, CSSendIndicesToBuckets())); }
}

technique11 GenerateBucketOffsets
{
    pass P0 { SetComputeShader(CompileShader(cs_5_0, CSGenerateBucketOffsets())); }
}

technique11 SortItemsInBuckets
{
    pass P0 { SetComputeShader(CompileShader(cs_5_0, CSSortItemsInBuckets())); }
}

technique11 UpdateShading
{
    pass P0 { SetComputeShader(CompileShader(cs_5_0, CSUpdateShading())); }
}

technique11 UpdateShadingFromWhite
{
    pass P0 { SetComputeShader(CompileShader(cs_5_0, CSUpdateShadingFromWhite())); }
}

technique11 SmoothShading
{
    pass P0 { SetComputeShader(CompileShader(cs_5_0, CSSmoothShading())); }
}

technique11 InterpolateParticles
{
    pass P0 { SetComputeShader(CompileShader(cs_5_0, CSInterpolateParticles())); }
}
