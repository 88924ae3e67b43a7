/*
 * Turns a deformer's mesh into particles, one slot per vertex, by means of compute passes.
 * SetMeshSource copies the mesh into leased cache buffers and derives connection lengths and
 * weights in the same call. EmitParticles and GenerateAffectorVelocities then read those copies,
 * and run no pass while there is no vertex copy. The passes use one shader and follow the same
 * course: set parameters, select a technique, bind, dispatch, unbind. EmitParticles also lends the
 * connection copies to the particle buffer set, and m_connectionsHanded remembers that they have
 * to be taken out again.
 */
#include "Fwd/Particles/Emitters/ParticleGPUMeshDeformerEmitterNode.h"

#include "Base/LogMessage.h"
#include "D3D11/DeviceAccess.h"
#include "D3D11/DrawIndirectArgumentBuffer.h"
#include "D3D11/RenderDevice.h"
#include "D3D11/RenderTargetCache.h"
#include "D3D11/ShaderParam.h"
#include "D3D11/StructuredBuffer.h"
#include "Fwd/Particles/Core/ParticleBufferSet.h"
#include "Fwd/Particles/Core/ParticleShaderStructures.h"
#include "Fwd/Particles/Core/WorldMatrixScope.h"
#include "Fwd/Render/ObjectDeformContext.h"
#include "Fwd/Render/BaseShader.h"
#include "Fwd/Render/DeviceCache.h"
#include "Fwd/Render/RenderContext.h"
#include "Fwd/Render/RenderServices.h"
#include "Fwd/Render/SharedComputeEffect.h"
#include "Platform/Gpu/DeviceContext.h"

namespace Halvenmark::EmbeddedEffectText {
extern const char kParticleMeshDeformerEmitterShaderSource[];
} // namespace Halvenmark::EmbeddedEffectText

namespace Halvenmark::Fwd {

namespace {

// Runs a pass over `count` threads, more groups than one axis holds folded
// into y.
void DispatchOver(RenderContext& ctx, BaseShader& shader, uint32_t count)
{
    const ShaderStructures::ParticleDispatch groups = ShaderStructures::ParticleDispatchFor(count);
    // A zero x extent means there is nothing to run, and the shader is left untouched.
    if (groups.x == 0)
        return;
    // The x extent is what turns a folded group position back into a running number: with x = 100,
    // group (2, 1) is number 102.
    SetUint(shader, "DISPATCHGROUPCOUNT", groups.x);
    shader.SetMatrixParam("WORLD", ctx.m_worldMatrix);
    shader.Dispatch(ctx, groups.x, groups.y, groups.z);
}

} // namespace

ParticleGPUMeshDeformerEmitterNode::ParticleGPUMeshDeformerEmitterNode()
{
    // Without render services the default effect stays null. GetEffect then returns null until
    // SetCurrentEffect supplies an effect, and the methods that need a shader return early.
    if (RenderServices* services = RenderServices::Current())
        m_defaultEffect =
            services->SharedEffect("ParticleGPUMeshDeformerEmitterNode/meshDeformerEmitterEffect", kEffectName,
                                    EmbeddedEffectText::kParticleMeshDeformerEmitterShaderSource);
}

ParticleGPUMeshDeformerEmitterNode::~ParticleGPUMeshDeformerEmitterNode()
{
    ReturnBuffers();
    m_defaultEffect.Reset();
}

void ParticleGPUMeshDeformerEmitterNode::ResetState()
{
    ParticleGPUEmitterNode::ResetState();
    // m_connectionsHanded is left as it is, so that the next EmitParticles, finding no vertices,
    // still knows it has slots to clear.
    ReturnBuffers();
}

// All five leases go together: lengths and weights are computed from the other three and would be
// wrong beside another mesh.
void ParticleGPUMeshDeformerEmitterNode::ReturnBuffers()
{
    m_vertices.Reset();
    m_connectionOffsetCounts.Reset();
    m_connectionIndices.Reset();
    m_connectionLengths.Reset();
    m_affectorWeights.Reset();
}

D3D11::StructuredBufferLease ParticleGPUMeshDeformerEmitterNode::CopyOf(D3D11::StructuredBuffer* source,
                                                                         uint32_t elementBytes, const char* what)
{
    // An absent or empty source is an ordinary case and gives an empty lease without a warning;
    // only a wrong element size is reported.
    if (!source || !source->m_buffer || source->m_elementCount == 0)
        return {};
    if (source->m_elementSize != elementBytes)
    {
        HM_WARNING() << "Mesh deformer emitter: the " << what << " buffer has " << source->m_elementSize
                     << "-byte elements, not " << elementBytes << "; it is not used";
        return {};
    }
    D3D11::RenderTargetCache* cache = RenderCache();
    Platform::Gpu::DeviceContext* context = D3D11::GpuContext();
    if (!cache || !context)
        return {};
    // CopyResource copies whole resources and needs source and target of equal size, so the lease
    // asks for the source's own count and stride: 500 vertices of 16 bytes make 8000 bytes.
    D3D11::StructuredBufferLease copy =
        cache->LeaseStructuredBuffer(source->m_elementCount, elementBytes, false, false);
    if (copy)
        context->CopyResource(copy->m_buffer.Get(), source->m_buffer.Get());
    return copy;
}

void ParticleGPUMeshDeformerEmitterNode::SetMeshSource(RenderContext& ctx, D3D11::StructuredBuffer* vertices,
                                                       D3D11::StructuredBuffer* connectionOffsetCounts,
                                                       D3D11::StructuredBuffer* connectionIndices,
                                                       int32_t weightmapIndex, const Core::Matrix& transform)
{
    BaseShader* shader = GetEffect();
    if (!shader)
        return;
    // Nothing changes until a shader is known to exist; without one the earlier mesh and transform
    // stay in force.
    m_emitterTransform = transform;
    ReturnBuffers();
    m_vertices = CopyOf(vertices, kVertexBytes, "vertex");
    // Vertices alone are enough to emit. Connections are optional, and count only when both of
    // their buffers are given.
    if (!m_vertices || !connectionOffsetCounts || !connectionIndices)
        return;
    m_connectionOffsetCounts = CopyOf(connectionOffsetCounts, kOffsetCountBytes, "connection offset-count");
    m_connectionIndices = CopyOf(connectionIndices, kIndexBytes, "connection index");
    D3D11::RenderTargetCache* cache = RenderCache();
    // Offsets without indices, or indices without offsets, describe nothing, so one failed copy
    // drops the other.
    if (!m_connectionOffsetCounts || !m_connectionIndices || !cache)
    {
        m_connectionOffsetCounts.Reset();
        m_connectionIndices.Reset();
        return;
    }
    // One length per connection entry and one weight per vertex: 100 vertices with 600 neighbour
    // entries lease 600 and 100 elements.
    m_connectionLengths = cache->LeaseStructuredBuffer(m_connectionIndices->m_elementCount, kLengthBytes, false, false);
    m_affectorWeights = cache->LeaseStructuredBuffer(m_vertices->m_elementCount, kWeightBytes, false, false);
    // One pass writes both buffers, so they are kept or dropped together. Without weights
    // SetMeshParameters passes USEWEIGHTMAPS as 0.
    if (!m_connectionLengths || !m_affectorWeights)
    {
        m_connectionLengths.Reset();
        m_affectorWeights.Reset();
        return;
    }
    // A cache entry can hold an earlier user's data. The clear makes entries that no vertex's
    // offset and count reach read as zero.
    m_connectionLengths->ClearUAVUint(0);
    GenerateConnectionLengths(ctx, *shader, weightmapIndex);
}

// Runs one thread per vertex, which fills the lengths of that vertex's connections and its weight.
// All the leases must be held on entry, since the vertex and index copies are dereferenced
// unchecked.
void ParticleGPUMeshDeformerEmitterNode::GenerateConnectionLengths(RenderContext& ctx, BaseShader& shader,
                                                                   int32_t weightmapIndex)
{
    if (!SelectTechnique(shader, "GenerateConnectionLengths"))
        return;
    const ObjectDeformContext& deform = ctx.m_objectDeformContext;
    SetReadable(shader, "MESHVERTEXBUFFER", m_vertices);
    SetUint(shader, "NUMMESHVERTICES", m_vertices->m_elementCount);
    SetUint(shader, "NUMCONNECTIONS", m_connectionIndices->m_elementCount);
    SetReadable(shader, "CONNECTIONOFFSETCOUNTBUFFER", m_connectionOffsetCounts);
    SetReadable(shader, "CONNECTIONINDEXBUFFER", m_connectionIndices);
    SetWritable(shader, "RWCONNECTIONLENGTHBUFFER", m_connectionLengths);
    SetWritable(shader, "RWAFFECTORWEIGHTBUFFER", m_affectorWeights);
    D3D11::StructuredBuffer* lists = deform.m_extraBuffers[ObjectDeformContext::kWeightMapListSlot];
    D3D11::StructuredBuffer* values = deform.m_extraBuffers[ObjectDeformContext::kWeightMapValueSlot];
    // Without the context's weight maps no map has an entry for any vertex.
    const bool maps = lists && values;
    SetReadable(shader, "WEIGHTMAPCOUNTOFFSETBUFFER", lists);
    SetReadable(shader, "WEIGHTMAPINDEXVALUEBUFFER", values);
    // The lists and values are of use only as a pair: if one is missing, both counts are 0, even
    // though the other is still bound.
    SetUint(shader, "NUMWEIGHTMAPLISTS", maps ? lists->m_elementCount : 0);
    SetUint(shader, "NUMWEIGHTMAPVALUES", maps ? values->m_elementCount : 0);
    SetInt(shader, "WEIGHTMAPINDEX", weightmapIndex);
    DispatchOver(ctx, shader, m_vertices->m_elementCount);
    Unbind(shader);
}

// Needs a vertex copy, which it dereferences; both callers test m_vertices first.
void ParticleGPUMeshDeformerEmitterNode::SetMeshParameters(BaseShader& shader)
{
    SetUint(shader, "PARTICLEMATERIALINDEX", m_materialIndex);
    SetReadable(shader, "MESHVERTEXBUFFER", m_vertices);
    SetUint(shader, "NUMMESHVERTICES", m_vertices->m_elementCount);
    SetReadable(shader, "AFFECTORWEIGHTBUFFER", m_affectorWeights);
    SetUint(shader, "USEWEIGHTMAPS", m_affectorWeights ? 1u : 0u);
}

// Clears the slots of all three techniques, so that one routine can end each of them. In D3D11 a
// buffer still bound for writing cannot also be bound for reading: the read slot would be left
// empty and the next pass would read zeros.
void ParticleGPUMeshDeformerEmitterNode::Unbind(BaseShader& shader)
{
    for (const char* semantic :
         {"RWPOSITIONLIFEBUFFER", "RWEMISSIONPOSITIONBUFFER", "RWVELOCITYTIMEBUFFER", "RWPROPERTYBUFFER",
          "RWCOLOURBUFFER", "RWPARTICLENORMALBUFFER", "RWAFFECTORVELOCITYBUFFER", "RWCONNECTIONLENGTHBUFFER",
          "RWAFFECTORWEIGHTBUFFER"})
        SetWritable(shader, semantic, nullptr);
    for (const char* semantic :
         {"RESPAWNLISTBUFFER", "POSITIONLIFEBUFFER", "EMISSIONPOSITIONBUFFER", "MESHVERTEXBUFFER",
          "AFFECTORWEIGHTBUFFER", "CONNECTIONOFFSETCOUNTBUFFER", "CONNECTIONINDEXBUFFER",
          "WEIGHTMAPCOUNTOFFSETBUFFER", "WEIGHTMAPINDEXVALUEBUFFER"})
        SetReadable(shader, semantic, nullptr);
    SetRaw(shader, "RESPAWNCOUNTBUFFER", nullptr);
}

void ParticleGPUMeshDeformerEmitterNode::EmitParticles(RenderContext& ctx, ParticleBufferSet& buffers)
{
    BaseShader* shader = GetEffect();
    if (!shader || !m_vertices)
    {
        // Copies given back to the cache must not stay in the system's
        // slots, where another user of the cache entries would change them.
        if (m_connectionsHanded)
        {
            buffers.m_constraintOffsetCounts = nullptr;
            buffers.m_constraints = nullptr;
            buffers.m_constraintLengths = nullptr;
            m_connectionsHanded = false;
        }
        return;
    }
    // The system's cloth constraints run along this mesh's connections.
    buffers.m_constraintOffsetCounts = m_connectionOffsetCounts;
    // Written anew on every emission, which is how a later SetMeshSource reaches the set. A mesh
    // without connections puts nulls here.
    buffers.m_constraints = m_connectionIndices;
    buffers.m_constraintLengths = m_connectionLengths;
    m_connectionsHanded = true;
    {
        // The scope object lives until the closing brace, so it spans the dispatch and has ended
        // before AdvanceEmissionMatrices runs.
        const WorldMatrixScope local(ctx, m_localTransform);
        m_budgetHighWaterMark = buffers.m_capacity;
        SetMeshParameters(*shader);
        SetFloat(*shader, "LIFE", kParticleLife);
        if (SelectTechnique(*shader, "GenerateMeshEmitterParticles"))
        {
            BindEmissionStreams(buffers, *shader);
            SetReadable(*shader, "POSITIONLIFEBUFFER", buffers.m_positionLife);
            SetUint(*shader, "NUMPARTICLES", buffers.m_capacity);
            D3D11::DrawIndirectArgumentBuffer* respawn =
                buffers.m_respawnList ? buffers.GetRespawnArguments() : nullptr;
            // The list path needs the list, its arguments and their count buffer. If one is
            // missing, the pass runs over the full capacity instead.
            if (respawn && respawn->GetCountBuffer())
            {
                // Thread t takes entry t of the respawn list.
                SetUint(*shader, "USERESPAWNLIST", 1);
                SetRaw(*shader, "RESPAWNCOUNTBUFFER", respawn->GetCountBuffer());
                // DispatchOver sets WORLD for the other path; the indirect path has to do it here.
                shader->SetMatrixParam("WORLD", ctx.m_worldMatrix);
                shader->DispatchIndirect(ctx, *respawn);
            }
            else
            {
                // Thread t takes slot t.
                SetUint(*shader, "USERESPAWNLIST", 0);
                DispatchOver(ctx, *shader, buffers.m_capacity);
            }
        }
        Unbind(*shader);
    }
    AdvanceEmissionMatrices(ctx);
}

void ParticleGPUMeshDeformerEmitterNode::GenerateAffectorVelocities(RenderContext& ctx, ParticleBufferSet& buffers)
{
    // Only following is gated by the active value. EmitParticles has no such test, so an inactive
    // emitter still places its vertices.
    if (m_emitterActive.m_currentValue < kFollowActiveThreshold || !m_vertices)
        return;
    BaseShader* shader = GetEffect();
    if (!shader)
        return;
    {
        const WorldMatrixScope local(ctx, m_localTransform);
        SetMeshParameters(*shader);
        if (SelectTechnique(*shader, "GenerateAffectorVelocities"))
        {
            BindEmissionStreams(buffers, *shader);
            SetReadable(*shader, "POSITIONLIFEBUFFER", buffers.m_positionLife);
            SetReadable(*shader, "EMISSIONPOSITIONBUFFER", buffers.m_emissionPosition);
            SetWritable(*shader, "RWAFFECTORVELOCITYBUFFER", buffers.m_affectorVelocity);
            SetFloat(*shader, "TIMEDELTA", buffers.m_timeStep);
            SetUint(*shader, "NUMPARTICLES", buffers.m_capacity);
            // Every slot up to the capacity is visited; no respawn list narrows this pass.
            DispatchOver(ctx, *shader, buffers.m_capacity);
        }
        Unbind(*shader);
    }
    // The early returns above skip this step, so the matrices advance here only when both mesh and
    // shader are present.
    AdvanceEmissionMatrices(ctx);
}

} // namespace Halvenmark::Fwd
