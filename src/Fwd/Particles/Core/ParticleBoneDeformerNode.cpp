/*
 * Simulates particles that stand for bones, starting from the bones' rest positions, and moves a
 * vertex buffer by the result. UpdateBones drives it: it feeds the private emitter, matches the
 * particle slots and the rotation buffer to the bone count, then runs a bone pass followed by a
 * vertex pass that reads the rotations from the first. A change in the slot count ends the call
 * once new render jobs are requested, so displacement resumes only with a later call. The other
 * methods attach the emitter, reset state and expose inputs and envelopes to the scene graph.
 */
#include "Fwd/Particles/Core/ParticleBoneDeformerNode.h"

#include "D3D11/RenderDevice.h"
#include "D3D11/RenderTargetCache.h"
#include "D3D11/StructuredBuffer.h"
#include "Fwd/Deformers/BindMappingParams.h"
#include "Fwd/Particles/Core/ParticleBufferSet.h"
#include "Fwd/Particles/Core/ParticleDeformerSupport.h"
#include "Fwd/Particles/Emitters/ParticleGPUMeshDeformerEmitterNode.h"
#include "Fwd/Particles/Core/ParticleMeshDeformerNode.h"
#include "Fwd/Render/BaseShader.h"
#include "Fwd/Render/DeviceCache.h"
#include "Fwd/Render/RenderContext.h"
#include "Fwd/Render/RenderServices.h"
#include "Fwd/Render/SharedComputeEffect.h"

namespace Halvenmark::Fwd {

namespace {

// The bone deformers' own copy of the effect.

} // namespace

ParticleBoneDeformerNode::ParticleBoneDeformerNode()
    : m_deformerEmitter(std::make_unique<ParticleGPUMeshDeformerEmitterNode>())
{
    m_defaultShader = TakeParticleDeformerEffect("ParticleBoneDeformerNode/boneDeformerEffect");
    m_activeShader = m_defaultShader.Get();
}

ParticleBoneDeformerNode::~ParticleBoneDeformerNode()
{
    ReturnRotations();
    m_defaultShader.Reset();
    // The child link and the emitter lists are cleared before the emitter is destroyed, since they
    // could still point to it.
    RemoveChild(m_deformerEmitter.get());
    m_emitters.Clear();
    m_activeEmitters.Clear();
    m_deformerEmitter.reset();
}

uint32_t ParticleBoneDeformerNode::GetRequestedSlots() const
{
    return m_preRenderJob ? m_preRenderJob->m_particleCapacity : 0;
}

void ParticleBoneDeformerNode::AttachEmitter()
{
    AttachDeformerEmitter(*this, *m_deformerEmitter);
}

void ParticleBoneDeformerNode::BuildTransformPaths(Scenegraph::BaseNode* parent)
{
    AttachEmitter();
    ParticleGPUNode::BuildTransformPaths(parent);
}

void ParticleBoneDeformerNode::SubmitRenderJobs(Scenegraph::RenderContext& ctx, Scenegraph::BaseRenderManager* rm)
{
    if (!HasActiveFlag())
        return;
    // The emitter has to be in place before the base class submits the jobs.
    AttachEmitter();
    ParticleGPUNode::SubmitRenderJobs(ctx, rm);
}

void ParticleBoneDeformerNode::ResetState()
{
    if (m_preRenderJob)
        ReleaseParticleBuffers();
    // The rotations go as well, so the next update starts from zeroed ones.
    ReturnRotations();
}

int32_t ParticleBoneDeformerNode::GetInputs(Core::NodeInput** out, int32_t capacity)
{
    int32_t count = 0;
    // The two inputs come first, and the rest of the array goes to Scenegraph::Node directly, not
    // through ParticleGPUNode as in GetEnvelopes.
    Scenegraph::AppendBounded<Core::NodeInput>(out, capacity, count, &m_mappingInput);
    Scenegraph::AppendBounded<Core::NodeInput>(out, capacity, count, &m_weightImageInput);
    return count + Scenegraph::Node::GetInputs(out + count, capacity - count);
}

int32_t ParticleBoneDeformerNode::GetEnvelopes(Core::Envelope** out, int32_t capacity)
{
    int32_t count = ParticleGPUNode::GetEnvelopes(out, capacity);
    for (Core::Envelope* envelope :
         {&m_deformerAmount, &m_deformerVelocityAmount, &m_rotationVelocityAmount, &m_rotationRandomness,
          &m_subBoneSeparationStart, &m_subBoneSeparationRandomness})
        Scenegraph::AppendBounded<Core::Envelope>(out, capacity, count, envelope);
    return count;
}

BaseShader* ParticleBoneDeformerNode::ChooseEffect()
{
    // Tries again when the effect could not be had at construction. m_activeShader then stays null
    // and the default is returned, while a set m_activeShader wins.
    if (!m_defaultShader)
        m_defaultShader = TakeParticleDeformerEffect("ParticleBoneDeformerNode/boneDeformerEffect");
    return m_activeShader ? m_activeShader : m_defaultShader.Get();
}

void ParticleBoneDeformerNode::ReturnRotations()
{
    m_rotationBuffer.Reset();
}

bool ParticleBoneDeformerNode::EnsureRotations(uint32_t bones)
{
    // The slots come in steps of 64, the bones do not: a buffer of another
    // bone count would be read and written past its end.
    if (m_rotationBuffer && m_rotationBuffer->m_elementCount == bones)
        return true;
    ReturnRotations();
    D3D11::RenderTargetCache* cache = RenderCache();
    m_rotationBuffer =
        cache ? cache->LeaseStructuredBuffer(bones, kRotationBytes, false, false) : D3D11::StructuredBufferLease();
    if (!m_rotationBuffer)
        return false;
    // Only a newly leased buffer is zeroed; one that is kept carries its rotations over to the
    // next update.
    m_rotationBuffer->ClearUAVUint(0);
    return true;
}

void ParticleBoneDeformerNode::UpdateBones(RenderContext& ctx, D3D11::StructuredBuffer* restPositions,
                                           D3D11::StructuredBuffer* vertices, D3D11::StructuredBuffer* indices,
                                           D3D11::StructuredBuffer* normals)
{
    BaseShader* effect = ChooseEffect();
    if (!effect || !restPositions)
        return;
    // Bones start where they rest at once: no preroll moves them first.
    m_prerollTime.m_value = kPrerollTime;
    m_prerollTime.m_currentValue = kPrerollTime;
    AttachEmitter();
    m_deformerEmitter->SetCurrentEffect(nullptr);
    // Only the rest positions go in as the mesh source, and their element count is the number of
    // bones below.
    m_deformerEmitter->SetMeshSource(ctx, restPositions, nullptr, nullptr, 0, m_worldMatrix);
    const uint32_t bones = restPositions->m_elementCount;
    const uint32_t slots = ParticleMeshDeformerNode::SlotsFor(bones);
    if (slots != GetRequestedSlots())
    {
        // The new jobs need their own buffers first, so no vertices are displaced in this call,
        // and the rotations that went with the old slots are dropped.
        CreateRenderJobs(slots);
        ReturnRotations();
        return;
    }
    const ParticleBufferSet& buffers = m_preRenderJob->m_buffers;
    // The vertices are tested only here, so the emitter and the jobs are set up even on a call
    // without them.
    if (!buffers.m_positionLife || buffers.m_capacity != slots || !vertices)
        return;
    BindMappingParams(LastActiveMappingNode(m_mappingInput, ctx), ctx, *effect);
    BindMappingTextureParams(LastActiveNode(m_weightImageInput, ctx), ctx, *effect, nullptr);
    if (!EnsureRotations(bones))
        return;
    BindBuffers(ctx, *effect, restPositions, vertices, indices, normals);
    {
        // This scope spans both passes with the node's world matrix and ends before the unbinding.
        NodeWorld world(ctx, m_worldMatrix);
        if (SelectTechnique(*effect, "UpdateBones"))
            effect->Dispatch(ctx, GroupsOver(bones), 1, 1);
        // The first pass writes the rotations and the second reads them; the write binding is
        // removed first because D3D11 does not allow a buffer to be bound both ways at once.
        SetWritable(*effect, "RWROTATIONBUFFER", nullptr);
        SetReadable(*effect, "ROTATIONBUFFER", m_rotationBuffer);
        if (SelectTechnique(*effect, "ApplyBoneDisplacement"))
            effect->Dispatch(ctx, GroupsOver(vertices->m_elementCount), 1, 1);
    }
    Unbind(*effect);
}

void ParticleBoneDeformerNode::BindBuffers(RenderContext& ctx, BaseShader& effect,
                                           D3D11::StructuredBuffer* restPositions, D3D11::StructuredBuffer* vertices,
                                           D3D11::StructuredBuffer* indices, D3D11::StructuredBuffer* normals)
{
    // Needs the render job and the rotation buffer, so UpdateBones calls this after its early
    // returns.
    const ParticleBufferSet& buffers = m_preRenderJob->m_buffers;
    SetReadable(effect, "POSITIONLIFEBUFFER", buffers.m_positionLife);
    SetWritable(effect, "RWPOSITIONLIFEBUFFER", buffers.m_positionLife);
    SetWritable(effect, "RWPROPERTYBUFFER", buffers.m_property);
    SetReadable(effect, "MOTIONBUFFER", buffers.m_motion);
    SetReadable(effect, "BONERESTPOSITIONBUFFER", restPositions);
    SetReadable(effect, "NORMALBUFFER", normals);
    // Four-byte elements are chunk indices whatever the source mode says;
    // without an index buffer the three keep what they were.
    if (indices)
    {
        // One of the two index slots is filled and the other cleared, so that a switch between the
        // kinds leaves no buffer of the earlier kind bound.
        const bool chunks = indices->m_elementSize == kChunkIndexBytes;
        SetReadable(effect, "BONEINDEXBUFFER", chunks ? nullptr : indices);
        SetReadable(effect, "CHUNKINDEXBUFFER", chunks ? indices : nullptr);
        SetUint(effect, "USECHUNKS", chunks ? 1u : 0u);
    }
    SetWritable(effect, "RWVERTEXBUFFER", vertices);
    SetUint(effect, "POINTCOUNT", vertices->m_elementCount);
    // The bone count holds every bone index read inside the bone buffers.
    SetUint(effect, "BONECOUNT", restPositions->m_elementCount);
    SetFloat(effect, "DEFORMERAMOUNT", m_deformerAmount.m_currentValue);
    SetFloat(effect, "DEFORMERVELOCITY", m_deformerVelocityAmount.m_currentValue);
    SetFloat(effect, "ROTATIONVELOCITYAMOUNT", m_rotationVelocityAmount.m_currentValue);
    SetFloat(effect, "ROTATIONRANDOMNESS", m_rotationRandomness.m_currentValue);
    SetWritable(effect, "RWROTATIONBUFFER", m_rotationBuffer);
    SetFloat(effect, "TIMEDELTA", ctx.m_timeStep);
    SetFloat(effect, "SUBBONESEPARATIONSTART", m_subBoneSeparationStart.m_currentValue);
    SetFloat(effect, "SUBBONESEPARATIONRANDOMNESS", m_subBoneSeparationRandomness.m_currentValue);
}

void ParticleBoneDeformerNode::Unbind(BaseShader& effect)
{
    // Left bound for writing, these buffers could not be read by later passes that need the
    // vertices or particles.
    for (const char* semantic : {"RWPOSITIONLIFEBUFFER", "RWPROPERTYBUFFER", "RWVERTEXBUFFER", "RWROTATIONBUFFER"})
        SetWritable(effect, semantic, nullptr);
    // The index buffers stay: a call without one keeps the last.
    for (const char* semantic :
         {"POSITIONLIFEBUFFER", "MOTIONBUFFER", "BONERESTPOSITIONBUFFER", "NORMALBUFFER", "ROTATIONBUFFER"})
        SetReadable(effect, semantic, nullptr);
}

} // namespace Halvenmark::Fwd
