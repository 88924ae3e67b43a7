/*
 * Drives mesh vertices with a particle system that has a slot for each vertex. SubmitRenderJobs
 * records the world matrix and queues the particle update, while ApplyDisplacement hands the mesh
 * to the built-in emitter, resizes the system if needed and calls Dispatch to write the movement
 * into the vertices. The two meet in m_preRenderJob, whose buffers the update fills and Dispatch
 * reads, and in m_particleWorld, which ties both to the same matrix.
 */
#include "Fwd/Particles/Core/ParticleMeshDeformerNode.h"

#include <cmath>

#include "D3D11/RenderDevice.h"
#include "D3D11/StructuredBuffer.h"
#include "Fwd/Deformers/BindMappingParams.h"
#include "Fwd/Particles/Core/ParticleBufferSet.h"
#include "Fwd/Particles/Core/ParticleDeformerSupport.h"
#include "Fwd/Particles/Emitters/ParticleGPUMeshDeformerEmitterNode.h"
#include "Fwd/Render/ObjectDeformContext.h"
#include "Fwd/Render/BaseShader.h"
#include "Fwd/Render/RenderContext.h"
#include "Fwd/Render/RenderServices.h"
#include "Fwd/Render/SharedComputeEffect.h"

namespace Halvenmark::Fwd {

namespace {
// The determinant shrinks with the cube of a uniform scale: 0.001 gives 1e-9 and can be inverted,
// while 1e-7 gives 1e-21 and counts as flat.
constexpr float kSingularDeterminant = 1e-20f;

} // namespace

ParticleMeshDeformerNode::ParticleMeshDeformerNode()
    : m_deformerEmitter(std::make_unique<ParticleGPUMeshDeformerEmitterNode>())
{
    m_defaultShader = TakeParticleDeformerEffect("ParticleMeshDeformerNode/meshDeformerEffect");
    // A borrowed pointer: m_defaultShader keeps the effect alive. Both may still be null here, and
    // ChooseEffect then fills them in later.
    m_activeShader = m_defaultShader.Get();
}

ParticleMeshDeformerNode::~ParticleMeshDeformerNode()
{
    m_defaultShader.Reset();
    // The emitter is owned here but also listed in the base class. It must leave the child and
    // emitter lists before it is freed, or the base destructor would find dangling pointers.
    RemoveChild(m_deformerEmitter.get());
    m_emitters.Clear();
    m_activeEmitters.Clear();
    m_deformerEmitter.reset();
}

uint32_t ParticleMeshDeformerNode::GetRequestedSlots() const
{
    return m_preRenderJob ? m_preRenderJob->m_particleCapacity : 0;
}

void ParticleMeshDeformerNode::AttachEmitter()
{
    AttachDeformerEmitter(*this, *m_deformerEmitter);
}

void ParticleMeshDeformerNode::BuildTransformPaths(Scenegraph::BaseNode* parent)
{
    AttachEmitter();
    // The system's gathering then lists the built-in emitter as its emitter.
    ParticleGPUNode::BuildTransformPaths(parent);
}

void ParticleMeshDeformerNode::SubmitRenderJobs(Scenegraph::RenderContext& ctx, Scenegraph::BaseRenderManager* rm)
{
    if (!HasActiveFlag())
        return;
    AttachEmitter();
    m_deformerEmitter->SetCurrentEffect(m_emitterShader);
    // An object drawn more than once a frame (shadows, reflections) moves
    // its particles once, with the matrix of its first draw.
    if (m_instanceIndices.GetCount() != 1)
        return;
    // Dispatch inverts this copy and not m_worldMatrix, so a later draw of the same frame cannot
    // change the space the particles are measured in.
    m_particleWorld = m_worldMatrix;
    ParticleGPUNode::SubmitRenderJobs(ctx, rm);
}

int32_t ParticleMeshDeformerNode::GetInputs(Core::NodeInput** out, int32_t capacity)
{
    int32_t count = 0;
    Scenegraph::AppendBounded<Core::NodeInput>(out, capacity, count, &m_mappingInput);
    Scenegraph::AppendBounded<Core::NodeInput>(out, capacity, count, &m_weightImageInput);
    // The base class fills what is left: with a capacity of 8 and two inputs appended, it gets out
    // + 2 and room for 6.
    return count + Scenegraph::Node::GetInputs(out + count, capacity - count);
}

int32_t ParticleMeshDeformerNode::GetEnvelopes(Core::Envelope** out, int32_t capacity)
{
    // The inherited envelopes come first, so their positions in the list do not depend on the two
    // added here.
    int32_t count = ParticleGPUNode::GetEnvelopes(out, capacity);
    Scenegraph::AppendBounded<Core::Envelope>(out, capacity, count, &m_deformerAmount);
    Scenegraph::AppendBounded<Core::Envelope>(out, capacity, count, &m_deformerVelocityAmount);
    return count;
}

BaseShader* ParticleMeshDeformerNode::ChooseEffect()
{
    // A node made before the device takes the shared effect at its first use.
    if (!m_defaultShader)
        m_defaultShader = TakeParticleDeformerEffect("ParticleMeshDeformerNode/meshDeformerEffect");
    // A user's effect wins; the default only fills an empty pointer. The result is null as long as
    // no effect can be had.
    if (!m_activeShader)
        m_activeShader = m_defaultShader.Get();
    return m_activeShader;
}

void ParticleMeshDeformerNode::ApplyDisplacement(RenderContext& ctx, D3D11::StructuredBuffer* vertices,
                                                 D3D11::StructuredBuffer* normals,
                                                 D3D11::StructuredBuffer* connectionOffsetCounts,
                                                 D3D11::StructuredBuffer* connectionIndices)
{
    BaseShader* effect = ChooseEffect();
    if (!effect || !vertices)
        return;
    m_deformerEmitter->SetCurrentEffect(m_emitterShader);
    AttachEmitter();
    // Set before the slot check, so that a system restarted below already knows its mesh when its
    // first update runs.
    m_deformerEmitter->SetMeshSource(ctx, vertices, connectionOffsetCounts, connectionIndices, m_weightMapIndex,
                                     m_particleWorld);
    // A new vertex count restarts the system with one slot a vertex; the
    // mesh moves again from the next call.
    const uint32_t slots = SlotsFor(vertices->m_elementCount);
    // Compares rounded sizes: 1000 vertices ask for 1024 slots, so growing to 1020 keeps the
    // system running and 1025 restarts it with 1088.
    if (slots != GetRequestedSlots())
    {
        CreateRenderJobs(slots);
        return;
    }
    const ParticleBufferSet& buffers = m_preRenderJob->m_buffers;
    // The buffers are made by the particle job and not by CreateRenderJobs' caller, so they can be
    // absent or of another size for a while; the mesh then stays unmoved.
    if (!buffers.m_positionLife || buffers.m_capacity != slots)
        return;
    Dispatch(ctx, *effect, vertices, normals);
}

void ParticleMeshDeformerNode::BindMapping(RenderContext& ctx, BaseShader& effect)
{
    BindMappingParams(LastActiveMappingNode(m_mappingInput, ctx), ctx, effect);
    BindMappingTextureParams(LastActiveNode(m_weightImageInput, ctx), ctx, effect, nullptr);
}

void ParticleMeshDeformerNode::Dispatch(RenderContext& ctx, BaseShader& effect, D3D11::StructuredBuffer* vertices,
                                        D3D11::StructuredBuffer* normals)
{
    const ParticleBufferSet& buffers = m_preRenderJob->m_buffers;
    const ObjectDeformContext& deform = ctx.m_objectDeformContext;
    // A matrix that flattens space has no inverse: the identity keeps the
    // kernel's arithmetic finite.
    Core::Matrix inverse;
    // The absolute value lets mirrored matrices through, whose determinant is negative but which
    // can be inverted.
    if (std::fabs(m_particleWorld.GetDeterminant()) > kSingularDeterminant)
        inverse.Invert(m_particleWorld, false);
    BindMapping(ctx, effect);
    D3D11::StructuredBuffer* lists = deform.m_extraBuffers[ObjectDeformContext::kWeightMapListSlot];
    D3D11::StructuredBuffer* values = deform.m_extraBuffers[ObjectDeformContext::kWeightMapValueSlot];
    // The lists point into the values, so one without the other is useless; both lengths are then
    // sent as 0.
    const bool maps = lists && values;
    SetReadable(effect, "POSITIONLIFEBUFFER", buffers.m_positionLife);
    SetReadable(effect, "MOTIONBUFFER", buffers.m_motion);
    SetReadable(effect, "NORMALBUFFER", normals);
    SetWritable(effect, "RWVERTEXBUFFER", vertices);
    SetUint(effect, "POINTCOUNT", vertices->m_elementCount);
    SetFloat(effect, "DEFORMERAMOUNT", m_deformerAmount.m_currentValue);
    SetFloat(effect, "DEFORMERVELOCITY", m_deformerVelocityAmount.m_currentValue);
    effect.SetMatrixParam("PARTICLEWORLDINV", inverse);
    SetReadable(effect, "WEIGHTMAPCOUNTOFFSETBUFFER", lists);
    SetReadable(effect, "WEIGHTMAPINDEXVALUEBUFFER", values);
    // The list lengths hold every weight-map read inside its buffer.
    SetUint(effect, "NUMWEIGHTMAPLISTS", maps ? lists->m_elementCount : 0);
    SetUint(effect, "NUMWEIGHTMAPVALUES", maps ? values->m_elementCount : 0);
    SetInt(effect, "WEIGHTMAPINDEX", m_weightMapIndex);
    {
        NodeWorld world(ctx, m_worldMatrix);
        if (SelectTechnique(effect, "ApplyDisplacement"))
            effect.Dispatch(ctx, GroupsOver(vertices->m_elementCount), 1, 1);
    }
    // The mesh pipeline goes on to use these vertices, and D3D11 does not let a buffer be read
    // while it is still bound for writing.
    SetWritable(effect, "RWVERTEXBUFFER", nullptr);
    // Releases the particle buffers too, because the next integration binds them for writing.
    for (const char* semantic : {"POSITIONLIFEBUFFER", "MOTIONBUFFER", "NORMALBUFFER", "WEIGHTMAPCOUNTOFFSETBUFFER",
                                 "WEIGHTMAPINDEXVALUEBUFFER"})
        SetReadable(effect, semantic, nullptr);
}

} // namespace Halvenmark::Fwd
