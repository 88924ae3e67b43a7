// Particle modulators: an image that scales an affector's strength per
// particle. One particle value is placed by the modulator's transform,
// projected onto the image, sampled, and blended towards 1 by the blend
// amount (0 leaves the affector unchanged, 1 applies the sample fully).
#ifndef MODULATOR_SHADER_DEFS_H
#define MODULATOR_SHADER_DEFS_H

static const uint MODULATOR_SOURCE_TYPE_POSITION = 0;
static const uint MODULATOR_SOURCE_TYPE_VELOCITY = 1;
static const uint MODULATOR_SOURCE_TYPE_PARTICLELIFE = 2;
static const uint MODULATOR_SOURCE_TYPE_PARTICLETIME = 3;

static const uint MODULATOR_MAPPING_TYPE_PLANAR_XY = 0;
static const uint MODULATOR_MAPPING_TYPE_PLANAR_XZ = 1;
static const uint MODULATOR_MAPPING_TYPE_SPHERICAL = 2;

// 80 bytes, as the modulator node writes it. The node writes the transform
// in its own row order, a row vector multiplying it from the left.
struct Modulator
{
    row_major float4x4 m_transform;
    uint m_sourceType;
    uint m_mappingType;
    float m_blendAmount;
    uint m_pad0;
};

SamplerState ModulatorSampler
{
    Filter = MIN_MAG_MIP_LINEAR;
    AddressU = Wrap;
    AddressV = Wrap;
};

// The value the modulator reads, as a point for its transform; later
// source types read the particle's time.
float4 ModulatorSource(Modulator modulator, float3 position, float3 velocity, float life, float time)
{
    switch (modulator.m_sourceType)
    {
    case MODULATOR_SOURCE_TYPE_POSITION: return float4(position, 1.0);
    case MODULATOR_SOURCE_TYPE_VELOCITY: return float4(velocity, 1.0);
    case MODULATOR_SOURCE_TYPE_PARTICLELIFE: return float4(life, 0.0, 0.0, 1.0);
    default: return float4(time, 0.0, 0.0, 1.0);
    }
}

// The projection's [-1, 1] square covers the image once; wrapping repeats
// it. Types other than the two named ones are planar in xz.
float2 ModulatorTexCoord(uint mappingType, float3 s)
{
    if (mappingType == MODULATOR_MAPPING_TYPE_SPHERICAL)
        return float2(-atan2(s.x, s.z) / 6.28, atan2(s.y, length(s.xz)) / 3.14);
    if (mappingType == MODULATOR_MAPPING_TYPE_PLANAR_XY)
        return s.xy * 0.5 + 0.5;
    return s.xz * 0.5 + 0.5;
}

float4 EvaluateParticleModulator(Modulator modulator, Texture2D image, float3 position, float3 velocity, float life,
                                 float time)
{
    float4 s = mul(ModulatorSource(modulator, position, velocity, life, time), modulator.m_transform);
    float4 c = image.SampleLevel(ModulatorSampler, ModulatorTexCoord(modulator.m_mappingType, s.xyz), 0.0);
    return 1.0 + (c - 1.0) * modulator.m_blendAmount;
}

#endif
