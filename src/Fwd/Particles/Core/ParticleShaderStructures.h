#pragma once

#include <cstddef>
#include <cstdint>

#include "Core/Math/Matrix.h"

// The CPU mirror of the records and helpers that every particle program
// includes ("ParticleShaderStructures.h" among the embedded headers): the
// layouts are the GPU's byte for byte, and the random numbers are the same
// integer arithmetic.
namespace Halvenmark::Fwd::ShaderStructures {

constexpr uint32_t kParticleGroupSize = 64;
// Bytes of one 32-bit word of the programs' buffers.
constexpr uint32_t kWordBytes = 4;
constexpr uint32_t MAX_THREAD_GROUPS_AXIS = 64 * 1024;
constexpr uint32_t MAX_THREADS_AXIS = MAX_THREAD_GROUPS_AXIS * 64;
// The most groups a dispatch may have along one axis.
constexpr uint32_t kMaxGroupsPerAxis = 65535;

constexpr uint32_t PARTICLE_MATERIAL_MASK = 0xff;
constexpr uint32_t PARTICLE_INITIAL_VELOCITY_SET = 0x100;
constexpr uint32_t PARTICLE_HOLD_TO_PARENT = 0x200;
constexpr uint32_t PARTICLE_PARENT_IS_ALIVE = 0x400;
constexpr uint32_t PARTICLE_EXPLODED = 0x800;

struct ParticleMaterial
{
    float m_colour[4];
    float m_diffuse;
    float m_emissiveness;
    float m_glossiness;
    float m_particleSize;
    float m_fadeInTime;
    float m_fadeOutTime;
    float m_emitterLife;
    float m_fadePower;
};
static_assert(sizeof(ParticleMaterial) == 48 && offsetof(ParticleMaterial, m_diffuse) == 16 &&
              offsetof(ParticleMaterial, m_fadePower) == 44);

struct ParticlePropertiesElement
{
    uint32_t m_materialIndex;
    uint32_t m_lineIndex;
    uint32_t m_spawnCount;
    uint32_t m_trailSourceParticleIndex;
};
static_assert(sizeof(ParticlePropertiesElement) == 16);

struct ParticleMeshVertex
{
    float m_position[3];
    uint32_t m_colour;
    float m_uv[2];
    uint32_t m_indices;
    uint32_t m_weights;
    float m_fertilizerValue;
    uint32_t m_objectIndex;
    uint32_t m_materialIndex;
    uint32_t m_originalVertexIndex;
};
static_assert(sizeof(ParticleMeshVertex) == 48 && offsetof(ParticleMeshVertex, m_colour) == 12 &&
              offsetof(ParticleMeshVertex, m_originalVertexIndex) == 44);

struct ParticleMeshTriangle
{
    uint32_t m_vertices[3];
    uint32_t m_barycentric;
};
static_assert(sizeof(ParticleMeshTriangle) == 16);

struct ParticleSkinElement
{
    uint32_t m_indices;
    uint32_t m_weights;
};
static_assert(sizeof(ParticleSkinElement) == 8);

struct ParticleMeshMaterial
{
    float m_colour[4];
    float m_diffuse;
    float m_emissiveness;
    float m_glossiness;
    float m_colourFunctionWeight;
    float m_textureAmount;
    uint32_t m_textureIndex;
    float m_pad0;
    float m_pad1;
};
static_assert(sizeof(ParticleMeshMaterial) == 48 && offsetof(ParticleMeshMaterial, m_textureIndex) == 36);

constexpr uint32_t kMaxParticleMeshMaterials = 256;
constexpr uint32_t kMaxParticleMeshSkinBones = 256;
constexpr uint32_t kMaxParticleMeshObjects = 128;

struct ParticleMeshMaterialBuffer
{
    ParticleMeshMaterial m_materials[kMaxParticleMeshMaterials];
};

struct ParticleMeshTransformBuffer
{
    Core::Matrix m_skinTransforms[kMaxParticleMeshSkinBones];
    Core::Matrix m_objectTransforms[kMaxParticleMeshObjects];
    float m_objectFertilizerTimes[kMaxParticleMeshObjects];
};

// The groups of a per-particle pass over `count` particles: 64 threads a
// group, more than 65535 groups folded into y by halving x and doubling y.
// The programs take x as DISPATCHGROUPCOUNT.
struct ParticleDispatch
{
    uint32_t x = 0;
    uint32_t y = 1;
    uint32_t z = 1;
};
ParticleDispatch ParticleDispatchFor(uint32_t count);

int32_t IRand(int32_t n);
float NormalisedRand(int32_t n);
float HashNoise(float x);
float Noise3f(float x, float y, float z);

// Four half floats in two words: components 0 | 2 << 16, then 1 | 3 << 16.
void PackHalf4(const float value[4], uint32_t out[2]);

} // namespace Halvenmark::Fwd::ShaderStructures
