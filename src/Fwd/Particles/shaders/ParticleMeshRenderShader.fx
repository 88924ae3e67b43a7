// One instance transform (and colour) per visible particle for the meshes
// the mesh renderer instances: the particle's size and rotation as three
// scaled axes and its position, through the system's world matrix, appended
// to a list whose count becomes the instance count of the mesh draws.

#include "ParticleShaderStructures.h"

struct InstanceMatrix
{
    float4 r0;
    float4 r1;
    float4 r2;
    float4 r3;
};

StructuredBuffer<float4> PositionLifeBuffer : POSITIONLIFEBUFFER;
StructuredBuffer<float4> VelocityTimeBuffer : VELOCITYTIMEBUFFER;
StructuredBuffer<uint2> DisplacementBuffer : DISPLACEMENTBUFFER;
StructuredBuffer<float4> MotionBuffer : MOTIONBUFFER;
StructuredBuffer<uint2> ShadedColourBuffer : SHADEDCOLOURBUFFER;
StructuredBuffer<uint2> ParticleNormalBuffer : PARTICLENORMALBUFFER;
StructuredBuffer<ParticlePropertiesElement> PropertyBuffer : PROPERTYBUFFER;
StructuredBuffer<ParticleMaterial> ParticleMaterialBuffer;
StructuredBuffer<float4> ParticleRotationBuffer : PARTICLEROTATIONBUFFER;

RWStructuredBuffer<InstanceMatrix> RWParticleTransformBuffer : RWPARTICLETRANSFORMBUFFER;
RWStructuredBuffer<InstanceMatrix> RWParticleInverseTransposeBuffer : RWPARTICLEINVERSETRANSPOSEBUFFER;
RWStructuredBuffer<float4> RWParticleColourBuffer : RWPARTICLECOLOURBUFFER;
RWStructuredBuffer<float4> RWParticleRotationBuffer : RWPARTICLEROTATIONBUFFER;

float4x4 World : WORLD;
float ParticleSize : PARTICLESIZE = 1.0;
float SizeRandomisation : SIZERANDOMISATION;
float RotationRandomness : ROTATIONRANDOMNESS;
float LuminanceRandomness : LUMINANCERANDOMNESS;
float4 SizeRandomisationCoeffs : SIZERANDOMISATIONCOEFFS;
int RotationFollowsDirection : ROTATIONFOLLOWSDIRECTION;
float VelocityRotationSpeed : VELOCITYROTATIONSPEED;
float AnimationSpeedRandomness : ANIMATIONSPEEDRANDOMNESS;
float TimeDelta : TIMEDELTA;
uint RenderedEmitterMask0 : RENDEREDEMITTERMASK0 = 0xffffffff;
uint RenderedEmitterMask1 : RENDEREDEMITTERMASK1 = 0xffffffff;
uint NumParticles : NUMPARTICLES;
// Non-zero when the colour list is bound.
uint WriteColours : WRITECOLOURS;

#define SIZE_SCALE 0.01
#define ROTATION_HASH_SCALE 2.90107e-09
#define MIN_DIRECTION 0.0001
#define DIRECTION_FOLLOW 0.8

float HashUnit(int n)
{
    return float(IRand(n)) * 4.65661e-10;
}

uint MaterialOf(uint index)
{
    return min(PropertyBuffer[index].m_materialIndex & PARTICLE_MATERIAL_MASK, MAX_PARTICLE_MATERIALS - 1);
}

bool InMask(uint material)
{
    const uint word = material < 32u ? RenderedEmitterMask0 : RenderedEmitterMask1;
    return ((word >> (material & 31u)) & 1u) != 0u;
}

// In over the fade-in share of the life, out over the last share, with a
// smoothstep on the result.
float LifeFade(float life, float lifespan, ParticleMaterial material)
{
    const float t = 1.0 - saturate(life / lifespan);
    float f = 1.0;
    if (t < material.m_fadeInTime)
        f = t / material.m_fadeInTime;
    else if (t > material.m_fadeOutTime)
        f = 1.0 - (t - material.m_fadeOutTime) / (1.0 - material.m_fadeOutTime);
    f = saturate(f);
    return f * f * (3.0 - 2.0 * f);
}

float ParticleScale(uint i, float life, float lifespan, ParticleMaterial material)
{
    float s = 1.0;
    if (SizeRandomisation > 0.001)
        s = 1.0 + SizeRandomisation * (HashUnit(3 * int(i) + 123181) - 1.0);
    const float r = HashUnit(int(i) + 1337);
    const float4 curve = float4(1.0 - r, 3.0 * r * (1.0 - r), 3.0 * r * (1.0 - r), r);
    const float size = LifeFade(life, lifespan, material) * material.m_particleSize * ParticleSize * s *
                       (1.0 + dot(SizeRandomisationCoeffs, curve)) * SIZE_SCALE;
    return max(size, 0.0);
}

// Rows of the rotation by x, then y, then z (row vectors).
float3x3 EulerRows(float3 a)
{
    float3 s = sin(a);
    float3 c = cos(a);
    const float3x3 rx = float3x3(1, 0, 0, 0, c.x, s.x, 0, -s.x, c.x);
    const float3x3 ry = float3x3(c.y, 0, -s.y, 0, 1, 0, s.y, 0, c.y);
    const float3x3 rz = float3x3(c.z, s.z, 0, -s.z, c.z, 0, 0, 0, 1);
    return mul(mul(rx, ry), rz);
}

float3 FollowedDirection(uint i)
{
    if (RotationFollowsDirection == 1)
        return MotionBuffer[i].xyz;
    return UnpackHalf4(ParticleNormalBuffer[i]).xyz;
}

// The particle's three axes, scaled by its size; the rotation state it
// leaves for the next frame goes to the rotation list.
float3x3 Axes(uint i, float size)
{
    const float4 previous = ParticleRotationBuffer[i];
    if (RotationFollowsDirection == 0)
    {
        const float3 v = VelocityTimeBuffer[i].xyz;
        const float3 angles = previous.xyz + float3(v.y, v.z, v.x) * VelocityRotationSpeed * TimeDelta;
        RWParticleRotationBuffer[i] = float4(angles, 0.0);
        const float3 jitter = float3(IRand(3 * int(i) + 809123), IRand(7 * int(i) + 1231),
                                     IRand(13 * int(i) + 135161)) * (RotationRandomness * ROTATION_HASH_SCALE);
        return EulerRows(angles + jitter) * size;
    }
    const float3 raw = FollowedDirection(i);
    const float rawLength = length(raw);
    float3 state = previous.xyz;
    if (rawLength >= MIN_DIRECTION)
    {
        state = lerp(state, raw / rawLength, DIRECTION_FOLLOW);
        const float stateLength = length(state);
        state = stateLength > 0.0 ? state / stateLength : raw / rawLength;
    }
    RWParticleRotationBuffer[i] = float4(state, 0.0);
    // A particle that never moved faces +z.
    const float3 d = length(state) > 0.0 ? normalize(state) : float3(0, 0, 1);
    const float3 up = abs(d.y) > 0.9 ? float3(1, 0, 0) : float3(0, 0, 1);
    const float3 x = normalize(cross(up, d));
    const float3 y = cross(d, x);
    return float3x3(x, y, d) * -size;
}

InstanceMatrix Rows(float3 a, float3 b, float3 c, float3 t)
{
    InstanceMatrix m;
    m.r0 = float4(a, 0.0);
    m.r1 = float4(b, 0.0);
    m.r2 = float4(c, 0.0);
    m.r3 = float4(t, 1.0);
    return m;
}

[numthreads(64, 1, 1)]
void EvaluateParticleTransformsCS(uint3 id : SV_DispatchThreadID)
{
    const uint i = ParticleIndexOfThread(id);
    if (i >= NumParticles)
        return;
    const float4 positionLife = PositionLifeBuffer[i];
    const uint materialIndex = MaterialOf(i);
    const ParticleMaterial material = ParticleMaterialBuffer[materialIndex];
    const float size = ParticleScale(i, positionLife.w, VelocityTimeBuffer[i].w, material);
    // Every slot keeps its rotation state, drawn or not.
    const float3x3 axes = Axes(i, size);
    if (!(positionLife.w > 0.0) || !InMask(materialIndex) || !(size > 0.0))
        return;

    const float3 position = positionLife.xyz + UnpackHalf4(DisplacementBuffer[i]).xyz;
    const float3 a0 = mul(float4(axes[0], 0.0), World).xyz;
    const float3 a1 = mul(float4(axes[1], 0.0), World).xyz;
    const float3 a2 = mul(float4(axes[2], 0.0), World).xyz;
    const float3 t = mul(float4(position, 1.0), World).xyz;
    const uint slot = RWParticleTransformBuffer.IncrementCounter();
    RWParticleTransformBuffer[slot] = Rows(a0, a1, a2, t);
    // Normals go through the cofactor rows over the determinant.
    const float3 c0 = cross(a1, a2);
    const float determinant = dot(a0, c0);
    const float inverse = abs(determinant) > 0.0 ? 1.0 / determinant : 0.0;
    RWParticleInverseTransposeBuffer[slot] = Rows(c0 * inverse, cross(a2, a0) * inverse, cross(a0, a1) * inverse,
                                                  float3(0, 0, 0));
    if (WriteColours != 0u)
    {
        float3 colour = UnpackHalf4(ShadedColourBuffer[i]).rgb;
        if (LuminanceRandomness > 0.001)
            colour *= 1.0 + LuminanceRandomness * (HashUnit(2 * int(i) + 6531) - 1.0);
        RWParticleColourBuffer[slot] = float4(colour, 1.0);
    }
}

technique11 EvaluateParticleTransforms
{
    pass P0 { SetComputeShader(CompileShader(cs_5_0, EvaluateParticleTransformsCS())); }
}
