/*
 * Gives particle shading and displacement nodes their shared steps: working out which emitters
 * they affect, binding the particle buffers to an effect, dispatching over the slots and releasing
 * the write views. A shading node that works on pass 1 calls BeginPassOneShading, sets its own
 * parameters on the effect it gets back, then calls RunShadingPass. Displacement nodes derive from
 * the scene node directly and borrow the static helpers for the mask and the views. Views set for
 * writing must be cleared after the dispatch, or the renderers cannot read those buffers.
 */
#include "Fwd/Particles/Shading/ParticleGPUShadingNode.h"

#include <cmath>

#include "Core/Math/Matrix.h"

#include "D3D11/ShaderParam.h"
#include "D3D11/StructuredBuffer.h"
#include "Fwd/Particles/Core/ParticleBufferSet.h"
#include "Fwd/Particles/Emitters/ParticleGPUEmitterNode.h"
#include "Fwd/Particles/Core/ParticleShaderStructures.h"
#include "Fwd/Render/BaseShader.h"
#include "Fwd/Render/RenderContext.h"
#include "Fwd/Render/SharedComputeEffect.h"

namespace Halvenmark::Fwd {

namespace {

// The bit of the scene build: set on every node below the scene root, so
// only an emitter that takes part in the scene counts.
constexpr uint32_t kInSceneFlag = 1u;

// Sets the bit for one emitter and ignores null or other kinds of node. The material index wraps
// at 32, so indices 3 and 35 both set bit 3, and a node that affects one of these emitters affects
// the other too.
void AddEmitterBit(uint32_t& mask, const Scenegraph::BaseNode* node, bool needsInScene)
{
    if (!node || !node->IsAKindOf(ParticleGPUEmitterNode::m_nodeTypeId))
        return;
    if (needsInScene && !(node->m_flags & kInSceneFlag))
        return;
    if (const auto* emitter = dynamic_cast<const ParticleGPUEmitterNode*>(node))
        mask |= 1u << (emitter->m_materialIndex % ParticleGPUShadingNode::kEmitterMaskBits);
}

// These must match the write views BindStandardViews sets, because UnbindStandardViews walks this
// list; a view added there but not here would stay bound after the pass.
constexpr const char* kWritableViews[] = {"RWPOSITIONLIFEBUFFER", "RWVELOCITYTIMEBUFFER", "RWPROPERTYBUFFER",
                                          "RWCOLOURBUFFER", "RWSHADEDCOLOURBUFFER"};

} // namespace

bool HasUsableInverse(const Core::Matrix& m)
{
    // The finite test is needed because an infinite determinant would pass the size test. The
    // absolute value lets mirroring transforms through, whose determinant is negative. A uniform
    // scale of 0.001 gives about 1e-9 and passes, while a scale of 0 on one axis gives 0 and
    // fails.
    const float determinant = m.GetDeterminant();
    return std::isfinite(determinant) && std::fabs(determinant) > 1e-24f;
}

ParticleGPUShadingNode::ParticleGPUShadingNode()
{
    m_affectedEmitters.AddAllowedNodeType(ParticleGPUEmitterNode::m_nodeTypeId);
}

ParticleGPUShadingNode::~ParticleGPUShadingNode() = default;

int32_t ParticleGPUShadingNode::GetInputs(Core::NodeInput** out, int32_t capacity)
{
    int32_t count = 0;
    Scenegraph::AppendBounded<Core::NodeInput>(out, capacity, count, &m_affectedEmitters);
    // The base writes behind the entries already placed and gets only the room that is left.
    return count + Scenegraph::Node::GetInputs(out + count, capacity - count);
}

uint32_t ParticleGPUShadingNode::GetAffectedEmitterMask() const
{
    return EmitterMaskOf(m_affectedEmitters, m_parentEmitter);
}

uint32_t ParticleGPUShadingNode::EmitterMaskOf(const Scenegraph::NodeInput& affected,
                                               const ParticleGPUEmitterNode* parent)
{
    uint32_t mask = 0;
    // A listed node of another class becomes null in the cast and adds no bit.
    for (int32_t i = 0; i < affected.GetNumNodes(); ++i)
        AddEmitterBit(mask, dynamic_cast<const Scenegraph::BaseNode*>(affected.GetNode(i)), true);
    // The emitter above is this node's by its place in the hierarchy.
    AddEmitterBit(mask, parent, false);
    // An empty result widens to every emitter. This covers an empty list without a parent, and
    // also a list whose emitters are all out of the scene.
    return mask ? mask : ~0u;
}

void ParticleGPUShadingNode::BindParticleBuffers(ParticleBufferSet& buffers, RenderContext&, BaseShader& shader)
{
    BindReadViews(buffers, shader, GetAffectedEmitterMask());
}

void ParticleGPUShadingNode::BindReadViews(ParticleBufferSet& buffers, BaseShader& shader, uint32_t emitterMask)
{
    SetUint(shader, "AFFECTOREMITTERMASK", emitterMask);
    SetReadable(shader, "POSITIONLIFEBUFFER", buffers.m_positionLife);
    SetReadable(shader, "POSITIONLIFEPREVBUFFER", buffers.m_previousPositionLife);
    SetReadable(shader, "VELOCITYTIMEBUFFER", buffers.m_velocityTime);
    SetReadable(shader, "COLOURBUFFER", buffers.m_colour);
    SetReadable(shader, "MOTIONBUFFER", buffers.m_motion);
    SetReadable(shader, "PROPERTYBUFFER", buffers.m_property);
    // The system's frame step: 0 while the timeline stands.
    SetFloat(shader, "TIMEDELTA", buffers.m_timeStep);
    // Looked up by variable name, unlike the views above, which go by semantic; an effect without
    // the table yields null and is skipped.
    if (D3D11::ShaderParam* materials = shader.GetParamByName("ParticleMaterialBuffer"))
        materials->Set(buffers.m_materialBuffer.Get());
}

void ParticleGPUShadingNode::BindStandardViews(ParticleBufferSet& buffers, BaseShader& shader)
{
    SetWritable(shader, "RWPOSITIONLIFEBUFFER", buffers.m_positionLife);
    SetWritable(shader, "RWVELOCITYTIMEBUFFER", buffers.m_velocityTime);
    SetWritable(shader, "RWPROPERTYBUFFER", buffers.m_property);
    SetWritable(shader, "RWCOLOURBUFFER", buffers.m_colour);
    SetWritable(shader, "RWSHADEDCOLOURBUFFER", buffers.m_shadedColour);
    SetReadable(shader, "POSITIONLIFEBUFFER", buffers.m_positionLife);
    SetReadable(shader, "VELOCITYTIMEBUFFER", buffers.m_velocityTime);
    SetReadable(shader, "PROPERTYBUFFER", buffers.m_property);
    SetReadable(shader, "COLOURBUFFER", buffers.m_colour);
    if (D3D11::ShaderParam* materials = shader.GetParamByName("ParticleMaterialBuffer"))
        materials->Set(buffers.m_materialBuffer.Get());
    // Counts every slot of the buffers, in step with the grid DispatchShading builds from the same
    // capacity.
    SetUint(shader, "NUMPARTICLES", buffers.m_capacity);
}

bool ParticleGPUShadingNode::DispatchShading(ParticleBufferSet& buffers, RenderContext& ctx, BaseShader& shader)
{
    // Must succeed before the dispatch, which would otherwise run without this technique selected.
    if (!SelectTechnique(shader, kShadingTechnique))
        return false;
    // The system's own grid, so that every kernel maps a thread to the same
    // slot and counts above 64 x 65535 still reach the last slot.
    const ShaderStructures::ParticleDispatch grid = ShaderStructures::ParticleDispatchFor(buffers.m_capacity);
    if (grid.x == 0)
        return false;
    // Past one row, a thread's slot depends on the row width as well as its group, so the effect
    // is told the width. A full row of 65535 groups, the D3D11 limit per dimension, covers 65535 x
    // 64 = 4194240 slots.
    SetUint(shader, "DISPATCHGROUPCOUNT", grid.x);
    shader.Dispatch(ctx, grid.x, grid.y, 1);
    return true;
}

void ParticleGPUShadingNode::UnbindStandardViews(BaseShader& shader)
{
    for (const char* semantic : kWritableViews)
        SetWritable(shader, semantic, nullptr);
}

BaseShader* ParticleGPUShadingNode::ChooseShader(BaseShader* defaultShader)
{
    // The first default passed in sticks: later calls return the stored effect whatever they pass.
    // The pointer is not owned, so a node that releases its default must clear it first, as the
    // lighting node's destructor does.
    if (!m_activeShader)
        m_activeShader = defaultShader;
    return m_activeShader;
}

BaseShader* ParticleGPUShadingNode::BeginPassOneShading(ParticleBufferSet& buffers, int32_t pass,
                                                        BaseShader* defaultShader)
{
    if (pass != 1)
        return nullptr;
    BaseShader* shader = ChooseShader(defaultShader);
    // Views are bound only once an effect is certain, so a caller that gets null can return with
    // nothing to release.
    if (shader)
        BindStandardViews(buffers, *shader);
    return shader;
}

bool ParticleGPUShadingNode::RunShadingPass(ParticleBufferSet& buffers, RenderContext& ctx, BaseShader& shader)
{
    BindParticleBuffers(buffers, ctx, shader);
    const bool dispatched = DispatchShading(buffers, ctx, shader);
    // Runs even when nothing was dispatched, since the views were bound before the outcome was
    // known.
    UnbindStandardViews(shader);
    return dispatched;
}

// ---- Displacement nodes -------------------------------------------------------

ParticleGPUDisplacementNode::ParticleGPUDisplacementNode()
{
    m_affectedEmittersInput.AddAllowedNodeType(ParticleGPUEmitterNode::m_nodeTypeId);
}

ParticleGPUDisplacementNode::~ParticleGPUDisplacementNode() = default;

int32_t ParticleGPUDisplacementNode::GetInputs(Core::NodeInput** out, int32_t capacity)
{
    int32_t count = 0;
    Scenegraph::AppendBounded<Core::NodeInput>(out, capacity, count, &m_affectedEmittersInput);
    return count + Scenegraph::Node::GetInputs(out + count, capacity - count);
}

uint32_t ParticleGPUDisplacementNode::GetAffectedEmitterMask() const
{
    // Uses the shading nodes' rule, so the wrap at 32 and the widening of an empty mask apply here
    // as well.
    return ParticleGPUShadingNode::EmitterMaskOf(m_affectedEmittersInput, m_parentEmitter);
}

void ParticleGPUDisplacementNode::BindParticleBuffers(ParticleBufferSet& buffers, RenderContext&, BaseShader& shader)
{
    ParticleGPUShadingNode::BindReadViews(buffers, shader, GetAffectedEmitterMask());
}

void ParticleGPUDisplacementNode::BindDisplacementViews(ParticleBufferSet& buffers, BaseShader& shader)
{
    // Added on top of the standard views because kWritableViews does not name it;
    // UnbindDisplacementViews therefore clears it by hand. A node calls the two as a pair around
    // its dispatch.
    SetWritable(shader, "RWDISPLACEMENTBUFFER", buffers.m_displacement);
    ParticleGPUShadingNode::BindStandardViews(buffers, shader);
}

void ParticleGPUDisplacementNode::UnbindDisplacementViews(BaseShader& shader)
{
    SetWritable(shader, "RWDISPLACEMENTBUFFER", nullptr);
    ParticleGPUShadingNode::UnbindStandardViews(shader);
}

} // namespace Halvenmark::Fwd
