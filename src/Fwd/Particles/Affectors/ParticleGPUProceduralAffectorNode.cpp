/*
 * Turns a graph of distance nodes into shader code, compiles it together with a template and
 * dispatches the result over the particles. Both passes follow the same path: test the
 * coefficients, take the active effect, prepare the generated shader, bind particle buffers and
 * settings, then select a technique and dispatch. The active effect has to be taken first, because
 * the choice of template depends on m_activeShader. The generated shader lives on between passes,
 * while the graph's node data and parameters are bound anew in each pass that gets that far.
 */
#include "Fwd/Particles/Affectors/ParticleGPUProceduralAffectorNode.h"

#include "D3D11/RenderDevice.h"
#include "Fwd/Meshing/MeshingBaseNode.h"
#include "Fwd/Meshing/MeshingBaseRootNode.h"
#include "Fwd/Particles/Affectors/ParticleAffectorLocalSpace.h"
#include "Fwd/Particles/Core/ParticleBufferSet.h"
#include "Fwd/Render/BaseShader.h"
#include "Fwd/Render/RenderContext.h"
#include "Fwd/Render/RenderServices.h"
#include "Fwd/Render/SharedComputeEffect.h"

namespace Halvenmark::EmbeddedEffectText {
extern const char kParticleProceduralAffectorShaderSource[];
} // namespace Halvenmark::EmbeddedEffectText

namespace Halvenmark::Fwd {

ParticleGPUProceduralAffectorNode::ParticleGPUProceduralAffectorNode()
{
    m_proceduralNodeInput.AddAllowedNodeType(MeshingBaseRootNode::m_nodeTypeId);
    // Compiled once to check the template; what the affector uses of it is
    // its text.
    if (RenderServices* services = RenderServices::Current())
        m_templateShader =
            services->SharedEffect("ParticleGPUProceduralAffectorNode/proceduralAffectorTemplate", kTemplateName,
                                   EmbeddedEffectText::kParticleProceduralAffectorShaderSource);
    m_graphTemplate =
        GeneratedProceduralShader::SharedTemplate("ParticleGPUProceduralAffectorNode/graphTemplate", kTemplateName,
                                                  EmbeddedEffectText::kParticleProceduralAffectorShaderSource);
}

ParticleGPUProceduralAffectorNode::~ParticleGPUProceduralAffectorNode()
{
    m_templateShader.Reset();
    m_graphTemplate.Reset();
}

int32_t ParticleGPUProceduralAffectorNode::GetInputs(Core::NodeInput** out, int32_t capacity)
{
    int32_t count = 0;
    Scenegraph::AppendBounded<Core::NodeInput>(out, capacity, count, &m_proceduralNodeInput);
    return count + ParticleGPUAffectorNode::GetInputs(out + count, capacity - count);
}

// Does not return null: without an active linked root it falls back to the affector, and
// BindGeneratedGraph relies on this when it walks the children unchecked. The const_cast is there
// because callers need a mutable node, though this method changes nothing.
Scenegraph::BaseNode* ParticleGPUProceduralAffectorNode::ChooseGraphRoot() const
{
    Core::BaseNode* linked = m_proceduralNodeInput.GetNumNodes() > 0 ? m_proceduralNodeInput.GetNode(0) : nullptr;
    if (linked && linked->IsAKindOf(MeshingBaseRootNode::m_nodeTypeId))
    {
        auto* root = dynamic_cast<Scenegraph::BaseNode*>(linked);
        if (root && root->HasActiveFlag())
            return root;
    }
    // The distance nodes may sit right under the affector.
    return const_cast<ParticleGPUProceduralAffectorNode*>(this);
}

Core::Matrix ParticleGPUProceduralAffectorNode::GetGridToWorldTransform() const
{
    Core::Matrix grid;
    grid.SetScaling(2.0f, 2.0f, 2.0f);
    grid.m[3][0] = grid.m[3][1] = grid.m[3][2] = -1.0f;
    return grid * m_worldMatrix;
}

void ParticleGPUProceduralAffectorNode::BindAffectorParams(BaseShader& shader) const
{
    m_settings.BindShared(shader, m_lifeEffectCoeffs, m_settings.m_weight.m_currentValue, true);
    // The generated distance takes world positions as they are.
    shader.SetMatrixParam("SDFTOWORLDTRANSFORM", Core::Matrix());
}

BaseShader* ParticleGPUProceduralAffectorNode::GraphTemplate() const
{
    if (!m_activeShader)
        return nullptr;
    // The class's own effect is represented by m_graphTemplate, which was made from the same
    // source text. A different active effect serves as its own template, but only if it still has
    // text to compile.
    if (m_activeShader == m_templateShader.Get())
        return m_graphTemplate.Get();
    return m_activeShader->GetSourceText().empty() ? nullptr : m_activeShader;
}

BaseShader* ParticleGPUProceduralAffectorNode::PrepareGeneratedShader(RenderContext& ctx)
{
    Scenegraph::BaseNode* root = ChooseGraphRoot();
    BaseShader* graphTemplate = GraphTemplate();
    if (graphTemplate && m_generatedShader.NeedsRebuild(graphTemplate, root))
    {
        // Another graph of the same structure regenerates the same text and
        // keeps the shader: only a compile counts as a build.
        const int32_t compiled = m_generatedShader.GetCompileCount();
        m_generatedShader.CompileForInput(graphTemplate, root, false, true);
        m_buildCount += m_generatedShader.GetCompileCount() - compiled;
    }
    // After a rebuild this may be a different shader object than before, so callers take the
    // returned pointer anew in each pass and bind their buffers to that one.
    BaseShader* generated = m_generatedShader.GetCompiledShader();
    if (!generated)
        return nullptr;
    BindGeneratedGraph(ctx);
    return generated;
}

void ParticleGPUProceduralAffectorNode::BindGeneratedGraph(RenderContext& ctx)
{
    (void)TakeActiveEffect();
    BaseShader* generated = m_generatedShader.GetCompiledShader();
    if (!m_activeShader || !generated)
        return;
    Scenegraph::BaseNode* root = ChooseGraphRoot();
    ctx.m_worldMatrix = m_worldMatrix;
    ctx.UpdateWorldMatrices();
    const Core::Matrix grid = GetGridToWorldTransform();
    // When the affector is its own root, its children can be of other kinds too; those are
    // skipped. Only direct children are prepared here.
    for (int32_t i = 0; i < root->GetNumChildren(); ++i)
    {
        auto* node = dynamic_cast<MeshingBaseNode*>(root->GetChild(i));
        if (!node || !node->IsAKindOf(MeshingBaseNode::m_nodeTypeId))
            continue;
        // Each node runs on its own clock, in hundredths of a second.
        const float time = ctx.m_time;
        // With a context time of 5 s, an affector start of 200 and a node start of 300, the node
        // sees 5 + 2 - 3 = 4 s. The context's time is put back after each node, otherwise the
        // offsets would add up from child to child.
        ctx.m_time = time + float(m_startTime) * 0.01f - float(node->m_startTime) * 0.01f;
        node->PrepareGPUData(ctx, grid, kGraphGridSize, kGraphGridSize, kGraphGridSize, 0, 1);
        ctx.m_time = time;
    }
    m_noiseTextures.Bind(*generated);
    // The graph's parameters are bound with the grid as the world matrix, then the affector's own
    // matrix returns. Each change needs UpdateWorldMatrices, since assigning m_worldMatrix alone
    // leaves the matrices derived from it behind.
    ctx.m_worldMatrix = grid;
    ctx.UpdateWorldMatrices();
    m_generatedShader.BindParams(ctx, generated, false);
    ctx.m_worldMatrix = m_worldMatrix;
    ctx.UpdateWorldMatrices();
    generated->SetMatrixParam("GRIDTOWORLD", grid);
    Core::Matrix worldToGrid;
    worldToGrid.Invert(grid, false);
    generated->SetMatrixParam("WORLDTOGRID", worldToGrid);
}

void ParticleGPUProceduralAffectorNode::ApplyForces(RenderContext& ctx, ParticleBufferSet& buffers)
{
    if (m_settings.ForcePassIsOff(m_lifeEffectCoeffs))
        return;
    if (!TakeActiveEffect())
        return;
    const ParticleAffectorLocalSpace space(ctx, ctx.m_worldMatrix);
    BaseShader* shader = PrepareGeneratedShader(ctx);
    if (!shader)
        return;
    // Particle buffers and settings go to the generated shader, not to m_activeShader, because the
    // generated one is dispatched. This has to follow PrepareGeneratedShader, which may have just
    // replaced it.
    BindParticleBuffers(buffers, *shader);
    BindAffectorParams(*shader);
    if (SelectTechnique(*shader, m_settings.ForceTechnique()))
        DispatchOverParticles(buffers, ctx, *shader);
}

void ParticleGPUProceduralAffectorNode::ApplyCollisions(RenderContext& ctx, ParticleBufferSet& buffers)
{
    if (DistanceFieldAffectorSettings::CoeffsAreOff(m_lifeEffectCoeffs))
        return;
    if (!TakeActiveEffect())
        return;
    // Unlike the force pass, which works in the matrix found in the context, collisions work in
    // m_localTransform.
    const ParticleAffectorLocalSpace space(ctx, m_localTransform);
    BaseShader* shader = PrepareGeneratedShader(ctx);
    if (!shader)
        return;
    BindParticleBuffers(buffers, *shader);
    BindAffectorParams(*shader);
    if (SelectTechnique(*shader, DistanceFieldAffectorSettings::kCollisionTechnique))
        DistanceFieldAffectorSettings::DispatchCollisions(ctx, *shader, buffers.m_capacity);
}

} // namespace Halvenmark::Fwd
