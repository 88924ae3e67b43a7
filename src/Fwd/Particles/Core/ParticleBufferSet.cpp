/*
 * Manages the memory behind a particle system's GPU state, at three lifetimes. Create leases the
 * per-particle and per-emitter buffers, which stay until Release; BeginStep exchanges the per-step
 * buffers for newly leased ones; the material buffer and respawn arguments are made on first use
 * and outlast Release. ResetStep rewinds the material table, TakeMaterialSlot hands out its slots
 * and UploadMaterials copies it to the GPU. m_capacity sizes both the step buffers and the
 * lighting texture, so Create comes before either.
 */
#include "Fwd/Particles/Core/ParticleBufferSet.h"

#include <array>
#include <utility>

#include "Base/LogMessage.h"
#include "D3D11/DrawIndirectArgumentBuffer.h"
#include "D3D11/RenderDevice.h"
#include "D3D11/RenderTarget.h"
#include "D3D11/RenderTargetCache.h"
#include "D3D11/StructuredBuffer.h"
#include "Fwd/Particles/Core/ParticleShaderStructures.h"
#include "Fwd/Render/DeviceCache.h"
#include "Fwd/Render/RenderServices.h"

namespace Halvenmark::Fwd {

namespace {

// Element strides in bytes. A structured buffer's stride has to match the element its shaders
// declare, so a change here needs the same change there.
constexpr uint32_t kFloat4Bytes = 16;
constexpr uint32_t kUint2Bytes = 8;
constexpr uint32_t kWordBytes = 4;

} // namespace

// Differs from a freshly constructed record, which is white with size 1. Fields not set here, such
// as the ramp, keep their member initialisers.
ParticleMaterialRecord ParticleMaterialRecord::DefaultMaterial()
{
    ParticleMaterialRecord record;
    for (float& c : record.m_colour)
        c = 0.0f;
    record.m_diffuse = 1.0f;
    record.m_emissiveness = 0.0f;
    record.m_glossiness = 1.0f;
    record.m_particleSize = 0.0f;
    record.m_dofAmount = 0.0f;
    record.m_lifeColourWeight = 0.0f;
    record.m_density = 0.0f;
    record.m_temperature = 0.0f;
    record.m_coolingRate = 0.0f;
    record.m_densityDecay = 0.0f;
    record.m_emitterLife = 1.0f;
    record.m_value = 0.0f;
    record.m_fadeInTime = 0.1f;
    record.m_fadeOutTime = 0.9f;
    record.m_fadePower = 1.0f;
    return record;
}

ParticleBufferSet::ParticleBufferSet()
{
    m_worldMatrix.SetIdentity();
}

ParticleBufferSet::~ParticleBufferSet()
{
    // Release returns only what came from the cache; the set's own objects and the constraint
    // arrays are dropped here.
    Release();
    m_materialBuffer = nullptr;
    m_respawnArguments = nullptr;
    m_constraintOffsetCountItems.Free();
    m_constraintItems.Free();
    m_constraintLengthItems.Free();
}

// The list Release walks, so it has to name the same buffers as the request table in Create. The
// array size is fixed at 17: with a missing entry the last pointer would be null and Release would
// dereference it.
std::array<D3D11::StructuredBufferLease*, ParticleBufferSet::kPersistentBufferCount>
ParticleBufferSet::PersistentSlots()
{
    return {&m_positionLife,     &m_previousPositionLife, &m_velocityTime,          &m_previousVelocityTime,
            &m_colour,           &m_property,             &m_spare,                 &m_shadedColour,
            &m_displacement,     &m_motion,               &m_normal,                &m_emissionPosition,
            &m_weight,           &m_emitterParticleCounts, &m_emitterParticleOffsetCounts,
            &m_respawnOffset,    &m_emitterParticleIndex};
}

bool ParticleBufferSet::Create(uint32_t capacity)
{
    // Old leases go back first, so a second Create starts from an empty set and the cache can hand
    // the same entries out again.
    Release();
    D3D11::RenderTargetCache* cache = RenderCache();
    if (!cache || capacity == 0)
        return false;
    struct Request
    {
        D3D11::StructuredBufferLease* slot;
        uint32_t count;
        uint32_t size;
    };
    // Most buffers grow with the capacity, while the emitter counters and respawn offsets have
    // fixed counts. For 1000 particles the positions take 16,000 bytes and the colours 8,000.
    const Request requests[] = {
        {&m_positionLife, capacity, kFloat4Bytes},
        {&m_previousPositionLife, capacity, kFloat4Bytes},
        {&m_velocityTime, capacity, kFloat4Bytes},
        {&m_previousVelocityTime, capacity, kFloat4Bytes},
        {&m_colour, capacity, kUint2Bytes},
        {&m_property, capacity, sizeof(ShaderStructures::ParticlePropertiesElement)},
        {&m_spare, capacity, kWordBytes},
        {&m_shadedColour, capacity, kUint2Bytes},
        {&m_displacement, capacity, kUint2Bytes},
        {&m_motion, capacity, kFloat4Bytes},
        {&m_normal, capacity, kUint2Bytes},
        {&m_emissionPosition, capacity, kFloat4Bytes},
        {&m_weight, capacity, kWordBytes},
        {&m_emitterParticleCounts, kMaxEmitters, kWordBytes},
        {&m_emitterParticleOffsetCounts, kMaxEmitters, kUint2Bytes},
        {&m_respawnOffset, kRespawnOffsetCount, kWordBytes},
        {&m_emitterParticleIndex, capacity, kWordBytes},
    };
    for (const Request& request : requests)
    {
        *request.slot = cache->LeaseStructuredBuffer(request.count, request.size, false, false);
        // One failed lease gives up all the earlier ones, so the set never stays half filled.
        if (!*request.slot)
        {
            HM_WARNING() << "Particle buffers: no buffer of " << request.count << " x " << request.size
                         << " bytes; the system holds none";
            Release();
            return false;
        }
        // Whatever an earlier user of the cache entry left is not the previous
        // step's velocities either; only the integration reads that half.
        if (request.slot != &m_previousVelocityTime)
            (*request.slot)->ClearUAVUint(0);
    }
    m_capacity = capacity;
    // Constraints gathered for the previous buffers are forgotten. The three pointers are only set
    // to null because the set does not own what they refer to.
    m_constraintOffsetCountItems.Clear();
    m_constraintItems.Clear();
    m_constraintLengthItems.Clear();
    m_constraintOffsetCounts = nullptr;
    m_constraints = nullptr;
    m_constraintLengths = nullptr;
    return true;
}

void ParticleBufferSet::Release()
{
    for (D3D11::StructuredBufferLease* slot : PersistentSlots())
        slot->Reset();
    ReleaseStepBuffers();
    m_lightingTexture.Reset();
}

void ParticleBufferSet::ResetStep()
{
    m_timeStep = 0.0f;
    // Slot 0 is refilled at each reset and the count restarts at 1, so emitters get slots 1 to 63.
    // Those slots are not cleared and still hold what an earlier step wrote.
    m_materials[0] = ParticleMaterialRecord::DefaultMaterial();
    m_materialCount = 1;
    m_updateEnabled = 1;
}

bool ParticleBufferSet::BeginStep()
{
    // The previous step's buffers go back before new ones are asked for, so the cache can reuse
    // them.
    ReleaseStepBuffers();
    D3D11::RenderTargetCache* cache = RenderCache();
    if (!cache || m_capacity == 0)
        return false;
    m_affectorVelocity = cache->LeaseStructuredBuffer(m_capacity, kFloat4Bytes, false, false);
    if (!m_affectorVelocity)
        return false;
    m_affectorVelocity->ClearUAVUint(0);
    RenderServices* services = RenderServices::Current();
    // Below 11_0 the respawn list stays empty and the step still succeeds, so users of the list
    // have to test it.
    if (services && services->Device().m_featureLevel >= Platform::Gpu::FeatureLevel::Level11_0)
    {
        m_respawnList = cache->LeaseStructuredBuffer(m_capacity, kWordBytes, true, false);
        // The affector velocities stay leased after this failure, until the next BeginStep or a
        // release.
        if (!m_respawnList)
            return false;
    }
    return true;
}

void ParticleBufferSet::ReleaseStepBuffers()
{
    m_affectorVelocity.Reset();
    m_respawnList.Reset();
}

D3D11::DrawIndirectArgumentBuffer* ParticleBufferSet::GetRespawnArguments()
{
    if (!m_respawnArguments)
    {
        auto arguments = Core::MakeRefAdopted(new D3D11::DrawIndirectArgumentBuffer);
        // On failure the member stays null, so the next call tries again. The returned pointer is
        // borrowed; the set keeps the reference.
        if (!arguments->Create(D3D11::DrawIndirectArgumentBuffer::kDispatch, nullptr))
            return nullptr;
        m_respawnArguments = std::move(arguments);
    }
    return m_respawnArguments.Get();
}

ParticleMaterialRecord* ParticleBufferSet::TakeMaterialSlot()
{
    if (m_materialCount >= kMaxMaterials)
    {
        if (!m_warnedFullTable)
        {
            HM_WARNING() << "Particle system: more than " << (kMaxMaterials - 1)
                         << " emitters with materials; the later ones do not emit";
            m_warnedFullTable = true;
        }
        return nullptr;
    }
    // The first call after a reset returns slot 1. The pointer leads into a fixed array, so it
    // does not move, but the same slot is handed out again after the next ResetStep.
    return &m_materials[m_materialCount++];
}

bool ParticleBufferSet::UploadMaterials()
{
    if (!m_materialBuffer)
    {
        auto buffer = Core::MakeRefAdopted(new D3D11::StructuredBuffer);
        if (!buffer->Create(kMaxMaterials, sizeof(ShaderStructures::ParticleMaterial), true, false, nullptr))
            return false;
        m_materialBuffer = std::move(buffer);
    }
    auto* out = static_cast<ShaderStructures::ParticleMaterial*>(m_materialBuffer->Lock());
    // Without a mapping nothing is written, and the caller learns it from the result.
    if (!out)
        return false;
    // Goes over the whole table, not just m_materialCount slots. Only the fields below are copied;
    // others, such as density and temperature, stay on the CPU.
    for (uint32_t i = 0; i < kMaxMaterials; ++i)
    {
        const ParticleMaterialRecord& in = m_materials[i];
        ShaderStructures::ParticleMaterial& gpu = out[i];
        for (int c = 0; c < 4; ++c)
            gpu.m_colour[c] = in.m_colour[c];
        gpu.m_diffuse = in.m_diffuse;
        gpu.m_emissiveness = in.m_emissiveness;
        gpu.m_glossiness = in.m_glossiness;
        gpu.m_particleSize = in.m_particleSize;
        gpu.m_fadeInTime = in.m_fadeInTime;
        gpu.m_fadeOutTime = in.m_fadeOutTime;
        gpu.m_emitterLife = in.m_emitterLife;
        gpu.m_fadePower = in.m_fadePower;
    }
    m_materialBuffer->Unlock();
    return true;
}

D3D11::RenderTarget* ParticleBufferSet::EnsureLightingTexture(uint32_t cellSize)
{
    uint32_t c = 4, d = 4;
    // Doubles the two sides in turn, so they are equal or one is twice the other. A capacity of
    // 1000 goes from 4 x 4 up to 32 x 32 = 1024 cells, which is 128 x 128 pixels at cell size 4.
    // The product is 64-bit because 65536 x 65536 would wrap to 0 in 32 bits and the loop would go
    // on.
    while (uint64_t(c) * d < m_capacity)
    {
        if (c == d)
            c *= 2;
        else
            d *= 2;
    }
    const uint32_t width = cellSize * c, height = cellSize * d;
    m_lightingCellSize = cellSize;
    // Only the pixel size is compared, and a target that fits is returned with its contents
    // untouched.
    if (m_lightingTexture && m_lightingTexture->m_desc.width == width && m_lightingTexture->m_desc.height == height)
        return m_lightingTexture;
    D3D11::RenderTargetCache* cache = RenderCache();
    if (!cache)
        return nullptr;
    // Returned before the new lease, so any pointer from an earlier call must not be used after a
    // size change.
    if (m_lightingTexture)
        m_lightingTexture.Reset();
    m_lightingTexture = cache->LeaseRenderTarget(width, height, Platform::Gpu::Format::R16G16B16A16_Float, 1);
    // A cache entry may still hold an earlier user's image, so it is cleared before its first use.
    if (m_lightingTexture)
        m_lightingTexture->Clear(1.0f, 1.0f, 1.0f, 1.0f);
    return m_lightingTexture;
}

void ParticleBufferSet::SwapPositionBuffers()
{
    // Exchanges the leases without copying GPU data. A raw buffer pointer taken before the swap
    // now belongs to the other half and has to be fetched again.
    std::swap(m_positionLife, m_previousPositionLife);
}

void ParticleBufferSet::SwapVelocityBuffers()
{
    // Separate from the position swap, so each pair can change over at its own point in the step.
    std::swap(m_velocityTime, m_previousVelocityTime);
}

} // namespace Halvenmark::Fwd
