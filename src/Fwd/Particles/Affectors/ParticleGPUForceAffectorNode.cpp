/*
 * Steers particles with a compute shader: ApplyForces binds the node's envelopes, mode and
 * matrices by semantic name, then dispatches over the particle buffers. Two optional links supply
 * the matrices: one replaces the space the kernel works in, the other turns the force. The shader
 * comes from the AffectorEffect base, and without one the force pass does nothing. The gizmo reads
 * the same radius and force transform as the pass, so the two must change together.
 */
#include "Fwd/Particles/Affectors/ParticleGPUForceAffectorNode.h"

#include "D3D11/RenderDevice.h"
#include "Fwd/Particles/Affectors/ParticleAffectorLocalSpace.h"
#include "Fwd/Render/BaseShader.h"
#include "Fwd/Render/EditorObjectRenderer.h"
#include "Fwd/Render/RenderContext.h"
#include "Fwd/Render/SharedComputeEffect.h"

namespace Halvenmark::EmbeddedEffectText {
extern const char kParticleForceAffectorShaderSource[];
} // namespace Halvenmark::EmbeddedEffectText

namespace Halvenmark::Fwd {

namespace {

const Core::Vector4 kArrowColour(1.0f, 0.8f, 0.3f, 0.8f);

// A null link or a node of another type comes back as null from the cast, and both matrix getters
// then take their unlinked value.
Scenegraph::BaseNode* Linked(const Scenegraph::NodeInput& input)
{
    return dynamic_cast<Scenegraph::BaseNode*>(input.GetNode(0));
}

} // namespace

ParticleGPUForceAffectorNode::ParticleGPUForceAffectorNode()
    : AffectorEffect("ParticleGPUForceAffectorNode/forceAffectorShader", kShaderName,
                     EmbeddedEffectText::kParticleForceAffectorShaderSource)
{
    m_transformNodeInput.AddAllowedNodeType(Scenegraph::Node::m_nodeTypeId);
    m_forceTransformerInput.AddAllowedNodeType(Scenegraph::Node::m_nodeTypeId);
}

ParticleGPUForceAffectorNode::~ParticleGPUForceAffectorNode() = default;

void ParticleGPUForceAffectorNode::RenderGizmo(Scenegraph::RenderContext& ctx)
{
    DrawFalloffGizmo(ctx, 0.0f, m_radius.m_currentValue);
    // Only the directional mode has a single direction to show; repel and attract get the sphere
    // alone.
    if (m_forceMode == kDirectional)
        GetEditorRenderer().DrawArrow(ctx, GetForceTransform() * m_worldMatrix, kArrowColour);
}

int32_t ParticleGPUForceAffectorNode::GetInputs(Core::NodeInput** out, int32_t capacity)
{
    int32_t count = 0;
    Scenegraph::AppendBounded<Core::NodeInput>(out, capacity, count, &m_transformNodeInput);
    Scenegraph::AppendBounded<Core::NodeInput>(out, capacity, count, &m_forceTransformerInput);
    // The base writes behind the entries already placed, so it is given the shifted pointer and
    // only the capacity that is left.
    return count + ParticleGPUAffectorNode::GetInputs(out + count, capacity - count);
}

int32_t ParticleGPUForceAffectorNode::GetEnvelopes(Core::Envelope** out, int32_t capacity)
{
    int32_t count = ParticleGPUAffectorNode::GetEnvelopes(out, capacity);
    for (Scenegraph::Envelope* envelope : {&m_amount, &m_radius, &m_randomness})
        Scenegraph::AppendBounded<Core::Envelope>(out, capacity, count, envelope);
    return count;
}

Core::Matrix ParticleGPUForceAffectorNode::GetForceSpace() const
{
    const Scenegraph::BaseNode* linked = Linked(m_transformNodeInput);
    return linked ? linked->m_worldMatrix : m_localTransform;
}

Core::Matrix ParticleGPUForceAffectorNode::GetForceTransform() const
{
    const Scenegraph::BaseNode* linked = Linked(m_forceTransformerInput);
    return linked ? linked->m_worldMatrix : Core::Matrix();
}

void ParticleGPUForceAffectorNode::ApplyForces(RenderContext& ctx, ParticleBufferSet& buffers)
{
    BaseShader* shader = GetCurrentShader();
    if (!shader)
        return;
    // Must stay a named local: the dispatch below has to run while it is alive.
    const ParticleAffectorLocalSpace space(ctx, GetForceSpace());
    SetFloat(*shader, "AFFECTORRADIUS", m_radius.m_currentValue);
    SetFloat(*shader, "AMOUNT", m_amount.m_currentValue);
    SetFloat(*shader, "RANDOMNESS", m_randomness.m_currentValue);
    BindLifeEffectCoeffs(*shader, m_lifeEffectCoeffs);
    SetInt(*shader, "FORCEMODE", m_forceMode);
    shader->SetMatrixBySemantic("FORCETRANSFORM", GetForceTransform());
    // A technique that can't be selected skips the dispatch, leaving the velocities as they are.
    if (SelectTechnique(*shader, kParticleTechnique))
        DispatchOverParticles(buffers, ctx, *shader);
}

} // namespace Halvenmark::Fwd
