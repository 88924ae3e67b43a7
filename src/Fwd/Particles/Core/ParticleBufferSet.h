#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

#include "Base/Ref.h"
#include "Core/Math/Matrix.h"
#include "Core/System/Array.h"
#include "D3D11/ForwardDeclarations.h"
#include "D3D11/RenderTargetCache.h"

namespace Halvenmark::Scenegraph {
class BaseNode;
}

namespace Halvenmark::Fwd {

// One slot of a system's CPU material table, 25 floats in this order.
struct ParticleMaterialRecord
{
    float m_colour[4] = {1.0f, 1.0f, 1.0f, 1.0f};
    float m_diffuse = 1.0f;
    float m_emissiveness = 0.0f;
    float m_glossiness = 0.0f;
    float m_reserved[3] = {0.0f, 0.0f, 0.0f};
    float m_ramp[3] = {0.33f, 0.66f, 1.0f};
    float m_particleSize = 1.0f;
    float m_dofAmount = 1.0f;
    float m_lifeColourWeight = 1.0f;
    float m_density = 20.0f;
    float m_temperature = 1700.0f;
    float m_coolingRate = 2000.0f;
    float m_densityDecay = 0.2f;
    float m_emitterLife = 1.0f;
    float m_value = 0.9f;
    float m_fadeInTime = 0.1f;
    float m_fadeOutTime = 0.9f;
    float m_fadePower = 1.0f;

    // What slot 0 holds after every step reset: no colour, full gloss, no size.
    static ParticleMaterialRecord DefaultMaterial();
};
static_assert(sizeof(ParticleMaterialRecord) == 25 * sizeof(float));

// The GPU state of one particle system: every per-particle buffer, the
// per-emitter counters, the material table and the values of the current
// step, handed to every emitter, affector, shading node, deformer and
// renderer. The buffers come from the render-target cache and go back to it;
// the material buffer and the respawn arguments are the set's own. Render
// thread only.
class ParticleBufferSet
{
public:
    static constexpr uint32_t kMaxMaterials = 64;
    static constexpr uint32_t kMaxEmitters = 256;
    static constexpr uint32_t kRespawnOffsetCount = 4;
    static constexpr uint32_t kDefaultLightingCellSize = 4;

    ParticleBufferSet();
    ~ParticleBufferSet();
    ParticleBufferSet(const ParticleBufferSet&) = delete;
    ParticleBufferSet& operator=(const ParticleBufferSet&) = delete;

    // Takes every per-particle buffer for `capacity` particles, all cleared
    // to 0 (every particle dead) but the previous velocities. False, with
    // nothing held, when the device or a buffer is missing.
    bool Create(uint32_t capacity);
    // Gives every buffer back, the per-step ones and the lighting texture too.
    void Release();
    bool IsCreated() const { return m_positionLife != nullptr; }

    void ResetStep();
    // The per-step buffers: affector velocities cleared to 0 and, on 11_0
    // devices, the respawn list with its append counter.
    bool BeginStep();
    void ReleaseStepBuffers();
    D3D11::DrawIndirectArgumentBuffer* GetRespawnArguments();

    // The next free table slot, or null when the table is full: the first
    // refusal warns once for the life of the set.
    ParticleMaterialRecord* TakeMaterialSlot();
    bool HasMaterialRoom() const { return m_materialCount < kMaxMaterials; }
    // Writes all 64 slots to the GPU table, made on first use.
    bool UploadMaterials();
    // A square-ish lighting target of at least capacity cells, cleared to
    // 1.0 when it is made; the same target while its size fits.
    D3D11::RenderTarget* EnsureLightingTexture(uint32_t cellSize);

    // Integration swaps the current and the previous halves.
    void SwapPositionBuffers();
    void SwapVelocityBuffers();

    Core::Matrix m_worldMatrix;
    ParticleMaterialRecord m_materials[kMaxMaterials];
    uint32_t m_materialCount = 1;
    float m_timeStep = 0.0f;
    uint32_t m_capacity = 0;
    Scenegraph::BaseNode* m_system = nullptr;
    float m_sizeScale = 1.0f;
    float m_alphaScale = 1.0f;
    float m_brightnessScale = 1.0f;
    uint8_t m_deterministic = 0;
    uint8_t m_updateEnabled = 1;
    uint32_t m_lightingCellSize = kDefaultLightingCellSize;

    // Per-particle buffers (cache leases, empty when absent).
    D3D11::StructuredBufferLease m_positionLife;
    D3D11::StructuredBufferLease m_previousPositionLife;
    D3D11::StructuredBufferLease m_velocityTime;
    D3D11::StructuredBufferLease m_previousVelocityTime;
    D3D11::StructuredBufferLease m_colour;
    D3D11::StructuredBufferLease m_property;
    // Taken and cleared with the others; no pass reads it.
    D3D11::StructuredBufferLease m_spare;
    D3D11::StructuredBufferLease m_shadedColour;
    D3D11::StructuredBufferLease m_displacement;
    D3D11::StructuredBufferLease m_motion;
    D3D11::StructuredBufferLease m_normal;
    D3D11::StructuredBufferLease m_emissionPosition;
    D3D11::StructuredBufferLease m_weight;
    D3D11::StructuredBufferLease m_emitterParticleCounts;
    D3D11::StructuredBufferLease m_emitterParticleOffsetCounts;
    D3D11::StructuredBufferLease m_respawnOffset;
    D3D11::StructuredBufferLease m_emitterParticleIndex;
    // Per step.
    D3D11::StructuredBufferLease m_affectorVelocity;
    D3D11::StructuredBufferLease m_respawnList;

    Core::Ref<D3D11::DrawIndirectArgumentBuffer> m_respawnArguments;
    Core::Ref<D3D11::StructuredBuffer> m_materialBuffer;
    D3D11::RenderTargetLease m_lightingTexture;

    // Filled by constraint-building affectors and the mesh-deformer emitter;
    // the three buffer slots are not owned.
    Core::Array<uint32_t> m_constraintOffsetCountItems;
    Core::Array<uint32_t> m_constraintItems;
    Core::Array<float> m_constraintLengthItems;
    D3D11::StructuredBuffer* m_constraintOffsetCounts = nullptr;
    D3D11::StructuredBuffer* m_constraints = nullptr;
    D3D11::StructuredBuffer* m_constraintLengths = nullptr;

private:
    static constexpr size_t kPersistentBufferCount = 17;
    std::array<D3D11::StructuredBufferLease*, kPersistentBufferCount> PersistentSlots();
    bool m_warnedFullTable = false;
};

} // namespace Halvenmark::Fwd
