// What every particle program shares: the records of the particle buffers,
// the flag bits of a particle's property word, the group layout of the
// per-particle passes, the packed half-float colours, and the integer
// random numbers and value noise that per-particle streams are keyed on.
// The CPU side mirrors the records and the random numbers exactly, so that
// a test or an export can reproduce what a program computed.
#ifndef HALVENMARK_PARTICLE_SHADER_STRUCTURES_H
#define HALVENMARK_PARTICLE_SHADER_STRUCTURES_H

#define PARTICLE_GROUP_SIZE 64
#define MAX_THREAD_GROUPS_AXIS (64 * 1024)
#define MAX_THREADS_AXIS (MAX_THREAD_GROUPS_AXIS * 64)
#define MAX_PARTICLE_MATERIALS 64
#define MAX_PARTICLE_EMITTERS 256

#define PARTICLE_MATERIAL_MASK 0xff
#define PARTICLE_INITIAL_VELOCITY_SET 0x100
#define PARTICLE_HOLD_TO_PARENT 0x200
#define PARTICLE_PARENT_IS_ALIVE 0x400
#define PARTICLE_EXPLODED 0x800

struct ParticleMaterial
{
    float4 m_colour;
    float m_diffuse;
    float m_emissiveness;
    float m_glossiness;
    float m_particleSize;
    float m_fadeInTime;
    float m_fadeOutTime;
    float m_emitterLife;
    float m_fadePower;
};

struct ParticlePropertiesElement
{
    uint m_materialIndex;
    uint m_lineIndex;
    uint m_spawnCount;
    uint m_trailSourceParticleIndex;
};

struct ParticleMeshVertex
{
    float3 m_position;
    uint m_colour;
    float2 m_uv;
    uint m_indices;
    uint m_weights;
    float m_fertilizerValue;
    uint m_objectIndex;
    uint m_materialIndex;
    uint m_originalVertexIndex;
};

struct ParticleMeshTriangle
{
    uint m_vertices[3];
    uint m_barycentric;
};

struct ParticleSkinElement
{
    uint m_indices;
    uint m_weights;
};

struct ParticleMeshMaterial
{
    float4 m_colour;
    float m_diffuse;
    float m_emissiveness;
    float m_glossiness;
    float m_colourFunctionWeight;
    float m_textureAmount;
    uint m_textureIndex;
    float m_pad0;
    float m_pad1;
};

// Groups of the x axis of a per-particle dispatch; the thread's particle is
// y x DispatchGroupCount x 64 + x.
uint DispatchGroupCount : DISPATCHGROUPCOUNT;

uint ParticleIndexOfThread(uint3 id)
{
    return id.y * DispatchGroupCount * PARTICLE_GROUP_SIZE + id.x;
}

// Four half floats in two words: component 0 low and 2 high in the first,
// 1 low and 3 high in the second (a colour: red | blue << 16, green | alpha
// << 16).
uint2 PackHalf4(float4 value)
{
    return uint2(f32tof16(value.x) | (f32tof16(value.z) << 16), f32tof16(value.y) | (f32tof16(value.w) << 16));
}

float4 UnpackHalf4(uint2 packed)
{
    return float4(f16tof32(packed.x & 0xffff), f16tof32(packed.y & 0xffff), f16tof32(packed.x >> 16),
                  f16tof32(packed.y >> 16));
}

// The shared random header defines the hash, its scaling and the value
// noises the same way; an effect that includes it first (generated
// distance code does) takes them from there.
#ifndef HALVENMARK_SHADER_RANDOM_H
// Integer hash in wrapping 32-bit arithmetic, in [0, 2^31).
int IRand(int n)
{
    n = (n << 13) ^ n;
    return (n * (n * n * 15731 + 789221) + 1376312589) & 0x7fffffff;
}

// In [0, 1).
float NormalisedRand(int n)
{
    return float(IRand(n)) * (1.0 / 2147483647.0);
}
#endif

// In [-1, 1).
float SignedRand(int n)
{
    return float(IRand(n)) * (1.0 / 1073741824.0) - 1.0;
}

#ifndef HALVENMARK_SHADER_RANDOM_H
float HashNoise(float x)
{
    return frac(sin(x) * 43758.5453);
}

// The lattice of both value noises: n = x + 57 y + 113 z at the cell's
// corner, blended with 3t^2 - 2t^3 per axis.
float HashNoise3f(float3 p)
{
    const float3 cell = floor(p);
    float3 t = p - cell;
    t = t * t * (3.0 - 2.0 * t);
    const float n = cell.x + cell.y * 57.0 + cell.z * 113.0;
    const float x00 = lerp(HashNoise(n), HashNoise(n + 1.0), t.x);
    const float x10 = lerp(HashNoise(n + 57.0), HashNoise(n + 58.0), t.x);
    const float x01 = lerp(HashNoise(n + 113.0), HashNoise(n + 114.0), t.x);
    const float x11 = lerp(HashNoise(n + 170.0), HashNoise(n + 171.0), t.x);
    return lerp(lerp(x00, x10, t.y), lerp(x01, x11, t.y), t.z);
}

float Noise3f(float3 p)
{
    const float3 cell = floor(p);
    float3 t = p - cell;
    t = t * t * (3.0 - 2.0 * t);
    const int n = int(cell.x) + int(cell.y) * 57 + int(cell.z) * 113;
    const float x00 = lerp(float(IRand(n)), float(IRand(n + 1)), t.x);
    const float x10 = lerp(float(IRand(n + 57)), float(IRand(n + 58)), t.x);
    const float x01 = lerp(float(IRand(n + 113)), float(IRand(n + 114)), t.x);
    const float x11 = lerp(float(IRand(n + 170)), float(IRand(n + 171)), t.x);
    return 1.0 - lerp(lerp(x00, x10, t.y), lerp(x01, x11, t.y), t.z) * (1.0 / 1073741824.0);
}
#endif

// The groups of a per-particle pass over `count` elements, more than one
// axis holds folded into y with x rounded up, as the CPU sizes them; a pass
// dispatched with arguments the GPU wrote finds its own x extent the same
// way from the same count.
uint3 FoldedGroups(uint count)
{
    uint groups = (count + PARTICLE_GROUP_SIZE - 1) / PARTICLE_GROUP_SIZE;
    uint rows = 1;
    while (groups > 65535)
    {
        groups = (groups + 1) / 2;
        rows *= 2;
    }
    return uint3(groups, rows, 1);
}

uint FoldedIndexOfThread(uint3 id, uint count)
{
    return id.y * FoldedGroups(count).x * PARTICLE_GROUP_SIZE + id.x;
}

#endif
