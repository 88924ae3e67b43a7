/*
 * Runs a compute pass that tests particles against a box or a linked distance graph and kills them
 * or lets them decay. ApplyForces drives it: it takes the plain box effect, or, when SelectGraph
 * finds a graph, one generated through PrepareGeneratedShader, then sets up the space from
 * GetBoxSpace, binds the settings and dispatches. Without an effect the pass ends early and
 * changes nothing. The gizmo and the pass read the same box link, so the drawn box and the tested
 * box stay together.
 */
#include "Fwd/Particles/Affectors/ParticleGPUKillBoxAffectorNode.h"

#include "D3D11/RenderDevice.h"
#include "Fwd/Meshing/MeshingBaseRootNode.h"
#include "Fwd/Particles/Affectors/ParticleAffectorLocalSpace.h"
#include "Fwd/Particles/Core/ParticleBufferSet.h"
#include "Fwd/Render/BaseShader.h"
#include "Fwd/Render/EditorObjectRenderer.h"
#include "Fwd/Render/RenderContext.h"
#include "Fwd/Render/RenderServices.h"
#include "Fwd/Render/SharedComputeEffect.h"

namespace Halvenmark::EmbeddedEffectText {
extern const char kParticleKillBoxShaderSource[];
} // namespace Halvenmark::EmbeddedEffectText

namespace Halvenmark::Fwd {

namespace {

const Core::Vector4 kBoxColour(1.0f, 1.0f, 1.0f, 1.0f);

} // namespace

ParticleGPUKillBoxAffectorNode::ParticleGPUKillBoxAffectorNode()
{
    m_boxNodeInput.AddAllowedNodeType(Scenegraph::Node::m_nodeTypeId);
    m_proceduralNodeInput.AddAllowedNodeType(MeshingBaseRootNode::m_nodeTypeId);
    if (RenderServices* services = RenderServices::Current())
        m_defaultShader = services->SharedEffect("ParticleGPUKillBoxAffectorNode/killBoxShader", kShaderName,
                                                  EmbeddedEffectText::kParticleKillBoxShaderSource);
    // Built from the same text as the default effect, so the box and graph variants share one
    // kernel source.
    m_graphTemplate = GeneratedProceduralShader::SharedTemplate("ParticleGPUKillBoxAffectorNode/graphTemplate",
                                                                kShaderName,
                                                                EmbeddedEffectText::kParticleKillBoxShaderSource);
}

ParticleGPUKillBoxAffectorNode::~ParticleGPUKillBoxAffectorNode()
{
    m_defaultShader.Reset();
    m_graphTemplate.Reset();
}

void ParticleGPUKillBoxAffectorNode::RenderGizmo(Scenegraph::RenderContext& ctx)
{
    // The box is drawn in world space, so no particle system's transform enters here, unlike in
    // GetBoxSpace.
    auto* linked = dynamic_cast<Scenegraph::BaseNode*>(m_boxNodeInput.GetNode(0));
    GetEditorRenderer().DrawBoxLines(ctx, linked ? linked->m_worldMatrix : m_worldMatrix, kBoxColour);
}

int32_t ParticleGPUKillBoxAffectorNode::GetInputs(Core::NodeInput** out, int32_t capacity)
{
    int32_t count = 0;
    Scenegraph::AppendBounded<Core::NodeInput>(out, capacity, count, &m_boxNodeInput);
    Scenegraph::AppendBounded<Core::NodeInput>(out, capacity, count, &m_proceduralNodeInput);
    // The base writes behind the entries already placed and gets just the room that is left: with
    // a capacity of 8 and two entries written, it starts at out + 2 with 6.
    return count + ParticleGPUAffectorNode::GetInputs(out + count, capacity - count);
}

int32_t ParticleGPUKillBoxAffectorNode::GetEnvelopes(Core::Envelope** out, int32_t capacity)
{
    int32_t count = ParticleGPUAffectorNode::GetEnvelopes(out, capacity);
    Scenegraph::AppendBounded<Core::Envelope>(out, capacity, count, &m_particleKillAmount);
    Scenegraph::AppendBounded<Core::Envelope>(out, capacity, count, &m_decayRate);
    return count;
}

Scenegraph::BaseNode* ParticleGPUKillBoxAffectorNode::SelectGraph(const RenderContext& ctx) const
{
    Scenegraph::BaseNode* chosen = nullptr;
    // The loop does not stop at the first match, so a later link replaces an earlier one: if links
    // 0 and 2 both qualify, link 2 is returned.
    for (int32_t i = 0; i < m_proceduralNodeInput.GetNumNodes(); ++i)
    {
        auto* node = dynamic_cast<Scenegraph::BaseNode*>(m_proceduralNodeInput.GetNode(i));
        if (node && node->HasActiveFlag() && node->IsInTimeWindow(ctx.m_sceneTime) &&
            node->IsAKindOf(MeshingBaseRootNode::m_nodeTypeId))
            chosen = node;
    }
    return chosen;
}

Core::Matrix ParticleGPUKillBoxAffectorNode::GetBoxSpace(Scenegraph::BaseNode* system) const
{
    // A linked node's world matrix is taken as it is, so the box sits where
    // that node is drawn whatever hierarchy the affector is in.
    auto* linked = dynamic_cast<Scenegraph::BaseNode*>(m_boxNodeInput.GetNode(0));
    const Core::Matrix& world = linked ? linked->m_worldMatrix : m_worldMatrix;
    if (!system)
        return world;
    // The particles live in the system's space.
    Core::Matrix inverseSystem;
    inverseSystem.Invert(system->m_worldMatrix, false);
    // The product goes from the box to the world and then into the system, so the order matters.
    // With the box at x = 5 and an unrotated, unscaled system at x = 2, the result puts the box at
    // x = 3.
    return world * inverseSystem;
}

BaseShader* ParticleGPUKillBoxAffectorNode::PrepareGeneratedShader(RenderContext& ctx, Scenegraph::BaseNode* graph)
{
    // The template is the program's own kill box text: a document's effect
    // is held compiled, without a text the graph code could go in front of.
    BaseShader* graphTemplate = m_graphTemplate.Get();
    // The compiled shader is kept between passes and compiled again when the template or the graph
    // calls for it.
    if (m_generatedShader.NeedsRebuild(graphTemplate, graph))
        m_generatedShader.CompileForInput(graphTemplate, graph, false, true);
    BaseShader* generated = m_generatedShader.GetCompiledShader();
    // Binding happens on every successful call, not just after a rebuild, so a kept shader still
    // receives the graph's parameters.
    if (generated)
        m_generatedShader.BindParams(ctx, generated, false);
    return generated;
}

void ParticleGPUKillBoxAffectorNode::ApplyForces(RenderContext& ctx, ParticleBufferSet& buffers)
{
    // The shared effect is stored here once and reused by later passes; m_defaultShader's
    // reference keeps it alive.
    if (!m_activeShader)
        m_activeShader = m_defaultShader.Get();
    BaseShader* shader = m_activeShader;
    if (!shader)
        return;
    // The swap touches the local pointer alone, so the plain box returns once the graph is
    // unlinked or leaves its time window. A graph that does not compile drops the pass; falling
    // back to the box would act on a different region.
    if (Scenegraph::BaseNode* graph = SelectGraph(ctx))
    {
        shader = PrepareGeneratedShader(ctx, graph);
        if (!shader)
            return;
    }
    // This has to be a named local: it then lives until the function ends and spans the dispatch,
    // where a temporary would be gone before the first parameter is set.
    const ParticleAffectorLocalSpace space(ctx, GetBoxSpace(buffers.m_system));
    SetUint(*shader, "KILLMODE", m_killMode);
    SetUint(*shader, "KILLOPERATION", m_killOperation);
    SetFloat(*shader, "DECAYRATE", m_decayRate.m_currentValue);
    SetFloat(*shader, "TIMEDELTA", ctx.m_timeStep);
    SetFloat(*shader, "PARTICLEUSEAMOUNT", m_particleKillAmount.m_currentValue);
    if (SelectTechnique(*shader, kTechnique))
        DispatchOverParticles(buffers, ctx, *shader);
}

} // namespace Halvenmark::Fwd
