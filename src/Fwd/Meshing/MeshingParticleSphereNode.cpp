/*
 * Runs two compute passes per evaluation: one turns a stored orientation for each particle, the
 * next writes per-cell lists of the particles near each cell. PrepareGPUData takes the
 * simulation's buffers through GetParticleSystem, binds them to the active shader, then dispatches
 * over the particles and over the cells. The second pass reads the angles the first one wrote, so
 * their order is fixed. The cell volume and both lists are leased again for each evaluation, while
 * the angle buffer is kept as long as the particle capacity stays the same.
 */
#include "Fwd/Meshing/MeshingParticleSphereNode.h"

#include <algorithm>
#include <utility>

#include "Core/Math/Vector.h"
#include "D3D11/ShaderParam.h"
#include "D3D11/StructuredBuffer.h"
#include "D3D11/VolumeTexture.h"
#include "Fwd/Particles/Core/ParticleBufferSet.h"
#include "Fwd/Particles/Core/ParticleGPUNode.h"
#include "Fwd/Render/BaseShader.h"
#include "Fwd/Render/RenderContext.h"
#include "Fwd/Render/SharedComputeEffect.h"

namespace Halvenmark::EmbeddedEffectBlob {
extern const uint8_t* const kMeshingParticleSphereShader;
extern const size_t kMeshingParticleSphereShaderSize;
} // namespace Halvenmark::EmbeddedEffectBlob

namespace Halvenmark::Fwd {

namespace {

// Bytes of one list entry, of one orientation and of the counter buffer's
// four words.
constexpr uint32_t kParticleSphereEntryBytes = 16;
// Three 4-byte words for each particle: pitch, yaw and roll.
constexpr uint32_t kParticleSphereAngleBytes = 12;
constexpr uint32_t kParticleSphereCounterWords = 4;

} // namespace

MeshingParticleSphereNode::MeshingParticleSphereNode()
{
    m_particleInput.AddAllowedNodeType(kParticleSystemPrime);
    m_defaultShader = RenderServices::CurrentBuiltInEffect(kEffectKey, EmbeddedEffectBlob::kMeshingParticleSphereShader,
                                                           EmbeddedEffectBlob::kMeshingParticleSphereShaderSize);
}

MeshingParticleSphereNode::~MeshingParticleSphereNode() = default;

// The node's own input goes in first and the base class fills the rest. With room for 4 and one
// entry written, the base gets out + 1 and a capacity of 3.
int32_t MeshingParticleSphereNode::GetInputs(Core::NodeInput** out, int32_t capacity)
{
    int32_t count = 0;
    Scenegraph::AppendBounded<Core::NodeInput>(out, capacity, count, &m_particleInput);
    return count + MeshingBaseNode::GetInputs(out + count, capacity - count);
}

// The opposite order to GetInputs: the base envelopes keep the first places and this node's two
// follow them.
int32_t MeshingParticleSphereNode::GetEnvelopes(Core::Envelope** out, int32_t capacity)
{
    int32_t count = MeshingBaseNode::GetEnvelopes(out, capacity);
    for (Scenegraph::Envelope* envelope : {&m_particleSize, &m_potentialCutoff})
        Scenegraph::AppendBounded<Core::Envelope>(out, capacity, count, envelope);
    return count;
}

// Only the first link is looked at, however many there are. A non-null result also guarantees a
// simulation job, which PrepareGPUData dereferences without testing it again.
ParticleGPUNode* MeshingParticleSphereNode::GetParticleSystem() const
{
    if (m_particleInput.GetNumNodes() < 1)
        return nullptr;
    auto* node = static_cast<Scenegraph::BaseNode*>(m_particleInput.GetNode(0));
    // static_cast checks nothing at run time, so this type test has to come before the cast to
    // ParticleGPUNode.
    if (!node || !node->IsAKindOf(kParticleSystemPrime))
        return nullptr;
    auto* system = static_cast<ParticleGPUNode*>(node);
    return system->m_preRenderJob ? system : nullptr;
}

// Rows are rounded up so that x * y covers every group. 4194304 particles at 64 a group need 65536
// groups, one more than a row holds, which gives x = 65535 and y = 131070 / 65535 = 2. The last
// row may therefore run groups that have no particles.
MeshingParticleSphereNode::FoldedGroups MeshingParticleSphereNode::FoldGroups(uint32_t particles)
{
    const uint32_t groups = ComputeGroups(particles, kThreadsPerGroup);
    FoldedGroups folded;
    // Without groups x would be 0 and the division below would divide by zero; the result stays 0
    // by 0.
    if (groups == 0)
        return folded;
    folded.x = std::min(groups, kMaxGroupsPerDimension);
    folded.y = (groups + folded.x - 1) / folded.x;
    return folded;
}

// Written as a greater-than test, so zero, negative sizes and NaN all end up as the minimum.
float MeshingParticleSphereNode::ClampedParticleSize(float size)
{
    return size > kMinParticleSize ? size : kMinParticleSize;
}

// The returns before the leases are reset leave the previous evaluation's lists in place; the
// later ones leave the three list members empty. The generated code's inputs are stored only at
// the very end, as a complete set.
void MeshingParticleSphereNode::PrepareGPUData(RenderContext& ctx, const Core::Matrix& gridTransform,
                                               int32_t /*width*/, int32_t /*height*/, int32_t /*depth*/,
                                               int32_t outputPotentials, int32_t centredGrid)
{
    BaseShader* shader = ActiveShader();
    ParticleGPUNode* system = GetParticleSystem();
    if (!shader || !system)
        return;
    // A reference into the simulation job, which keeps ownership; nothing here outlives this call
    // except the leases and the matrix.
    ParticleBufferSet& buffers = system->m_preRenderJob->m_buffers;
    const uint32_t maxParticles = buffers.m_capacity;
    if (!buffers.m_positionLife || maxParticles == 0)
        return;
    RenderServices* services = ctx.Services();
    D3D11::RenderTargetCache* cache = services ? services->Cache() : nullptr;
    if (!cache)
        return;

    // 1. The previous evaluation's lists go back first.
    m_cellVolume.Reset();
    m_particleList.Reset();
    m_rotationList.Reset();
    m_gridToWorld = gridTransform;

    // 2. The values both kernels read.
    const uint32_t n = m_gridDimension;
    const float size = m_particleSize.GetCurrentValue();
    SetInt(*shader, "GRIDDIMENSION", int32_t(n));
    shader->SetParam("GRIDSIZE", Core::Vector3(float(n), float(n), float(n)));
    shader->SetParam("INVGRIDSIZE", Core::Vector3(1.0f / float(n), 1.0f / float(n), 1.0f / float(n)));
    // The floor keeps the reciprocal finite: a size of 0 gives 1 / 0.0001 = 10000.
    SetFloat(*shader, "INVPARTICLESIZE", 1.0f / std::max(size, kMinParticleSize));
    SetFloat(*shader, "PARTICLESIZE", ClampedParticleSize(size));
    SetFloat(*shader, "POTENTIALCUTOFF", m_potentialCutoff.GetCurrentValue());
    SetReadable(*shader, "POSITIONLIFEBUFFER", buffers.m_positionLife.Get());
    SetReadable(*shader, "VELOCITYTIMEBUFFER", buffers.m_velocityTime.Get());
    SetReadable(*shader, "PARTICLEMOTIONBUFFER", buffers.m_motion.Get());
    SetReadable(*shader, "COLOURBUFFER", buffers.m_colour.Get());
    SetReadable(*shader, "PROPERTYBUFFER", buffers.m_property.Get());
    SetReadable(*shader, "SHADEDCOLOURBUFFER", buffers.m_shadedColour.Get());
    SetInt(*shader, "OUTPUTPOTENTIALS", outputPotentials);
    SetUint(*shader, "MAXNUMPARTICLES", maxParticles);
    Core::Matrix worldToGrid;
    worldToGrid.Invert(gridTransform, false);
    shader->SetMatrixParam("WORLDTOGRID", worldToGrid);
    shader->SetMatrixParam("GRIDTOWORLD", gridTransform);
    // The root's grid coordinates run -1..1 when centred, else 0..1.
    SetFloat(*shader, "GRIDWORLDSCALE", centredGrid ? 2.0f : 1.0f);
    // Scale 2 with bias -1 maps 0..1 onto -1..1, so 0.25 becomes -0.5; scale 1 with bias 0 leaves
    // the value as it is.
    SetFloat(*shader, "GRIDWORLDBIAS", centredGrid ? -1.0f : 0.0f);
    // Passes a null view when the system has no material buffer, so that one set by an earlier
    // evaluation does not linger.
    if (D3D11::ShaderParam* materials = shader->GetParamByName("ParticleMaterialBuffer"))
        materials->Set(buffers.m_materialBuffer ? buffers.m_materialBuffer->m_shaderResourceView.Get() : nullptr);
    SetUint(*shader, "LISTCAPACITY", kListCapacity);

    // 3. The orientations follow the system's particle budget.
    if (m_rotationBuffer && m_rotationBuffer->m_elementCount != maxParticles)
        m_rotationBuffer.Reset();
    // Reached with no buffer on the first evaluation, after ReleaseGPUData, or after a change of
    // particle capacity. In each case all orientations start over.
    if (!m_rotationBuffer)
    {
        m_rotationBuffer = cache->LeaseStructuredBuffer(maxParticles, kParticleSphereAngleBytes, false, false);
        if (!m_rotationBuffer)
            return;
        // Only a new lease is cleared, which is what lets angles carry over between evaluations.
        // Zero bits also read as 0.0f.
        m_rotationBuffer->ClearUAVUint(0);
    }

    // 4. Each angle turns towards the particle's motion, limited by the
    // frame's step.
    SetFloat(*shader, "MAXROTATIONRATE", kTurnRate * ctx.m_timeStep);
    // With a time step of 1/60 second, the limit set above is 3 / 60 = 0.05 radians.
    SetWritable(*shader, "RWPARTICLEROTATIONBUFFER", m_rotationBuffer.Get());
    const FoldedGroups folded = FoldGroups(maxParticles);
    // The row length is what turns a two-dimensional group position back into a linear one: with
    // 65535 a row, group 5 of row 1 is number 65540.
    SetUint(*shader, "ROTATIONGROUPSPERROW", folded.x);
    if (SelectTechnique(*shader, "UpdateRotations"))
        shader->Dispatch(ctx, folded.x, folded.y, 1);
    // Direct3D 11 does not let a resource be bound for writing and reading at once, so the
    // writable binding is cleared before the same buffer becomes an input.
    SetWritable(*shader, "RWPARTICLEROTATIONBUFFER", nullptr);
    SetReadable(*shader, "PARTICLEROTATIONBUFFER", m_rotationBuffer.Get());

    // 5. One group per cell lists the particles that reach it.
    ComputeProfileLabel label("GenerateCellPoints", this);
    D3D11::StructuredBufferLease counter = cache->LeaseStructuredBuffer(kParticleSphereCounterWords, 4, false, false);
    // Two 32-bit integers per cell hold the list start and the count. The default dimension of 16
    // makes 4096 cells.
    D3D11::VolumeTextureLease cells =
        cache->LeaseVolumeTexture(n, n, n, Platform::Gpu::Format::R32G32_Uint,
                                  Platform::Gpu::Format::R32G32_Uint, 1, true);
    // Each list takes 1048576 * 16 bytes, or 16 MiB. Shared by 4096 cells, that is room for 256
    // entries a cell on average, though one cell may use more than another.
    D3D11::StructuredBufferLease particleList =
        cache->LeaseStructuredBuffer(kListCapacity, kParticleSphereEntryBytes, false, false);
    D3D11::StructuredBufferLease rotationList =
        cache->LeaseStructuredBuffer(kListCapacity, kParticleSphereEntryBytes, false, false);
    if (!counter || !cells || !particleList || !rotationList)
        return;
    // The count must start at zero for each evaluation, as a leased buffer can hold older values.
    counter->ClearUAVUint(0);
    SetWritable(*shader, "RWLISTCOUNTBUFFER", counter.Get());
    SetWritableVolume(*shader, "RWCELLBUFFER", cells.Get());
    SetWritable(*shader, "RWPARTICLELISTBUFFER", particleList.Get());
    SetWritable(*shader, "RWPARTICLEROTATIONLISTBUFFER", rotationList.Get());
    if (SelectTechnique(*shader, "GenerateCellPoints"))
        shader->Dispatch(ctx, n, n, n);
    // The outputs are unbound so that the generated code can read them afterwards, and the
    // orientation input so that the next evaluation can write to it.
    SetWritable(*shader, "RWLISTCOUNTBUFFER", nullptr);
    SetWritableVolume(*shader, "RWCELLBUFFER", nullptr);
    SetWritable(*shader, "RWPARTICLELISTBUFFER", nullptr);
    SetWritable(*shader, "RWPARTICLEROTATIONLISTBUFFER", nullptr);
    SetReadable(*shader, "PARTICLEROTATIONBUFFER", nullptr);

    // 6. The counter goes back; the lists stay until the next evaluation.
    m_cellVolume = std::move(cells);
    m_particleList = std::move(particleList);
    m_rotationList = std::move(rotationList);
}

void MeshingParticleSphereNode::ReleaseGPUData()
{
    m_cellVolume.Reset();
    m_particleList.Reset();
    m_rotationList.Reset();
    m_rotationBuffer.Reset();
}

} // namespace Halvenmark::Fwd
