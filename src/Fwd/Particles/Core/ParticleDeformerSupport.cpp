/*
 * Helpers for deformers: fetching the shared effect, tying the built-in emitter to its deformer,
 * choosing the active input node and setting the world matrix for a scope. They keep no state of
 * their own between calls.
 */
#include "Fwd/Particles/Core/ParticleDeformerSupport.h"

#include "Core/System/NodeInput.h"
#include "Fwd/Particles/Emitters/ParticleGPUMeshDeformerEmitterNode.h"
#include "Fwd/Render/BaseShader.h"
#include "Fwd/Render/RenderContext.h"
#include "Fwd/Render/RenderServices.h"
#include "Fwd/Render/SharedComputeEffect.h"
#include "Scenegraph/Graph/BaseNode.h"
#include "Scenegraph/Objects/MappingNode.h"

namespace Halvenmark::EmbeddedEffectText {
extern const char kParticleMeshDeformerShaderSource[];
} // namespace Halvenmark::EmbeddedEffectText

namespace Halvenmark::Fwd {

// The key, not the effect's name, separates the copies, so callers with different keys do not
// share one. The reference is empty while there are no render services.
SharedRef<BaseShader> TakeParticleDeformerEffect(const char* key)
{
    RenderServices* services = RenderServices::Current();
    if (!services)
        return {};
    return services->SharedEffect(key, "ParticleMeshDeformerShader",
                                  EmbeddedEffectText::kParticleMeshDeformerShaderSource);
}

// The child is added once, but the times are copied on each call, so a later change to the
// deformer's times reaches the emitter only through another call.
void AttachDeformerEmitter(Scenegraph::BaseNode& deformer, ParticleGPUMeshDeformerEmitterNode& emitter)
{
    if (!deformer.IsChild(&emitter))
        deformer.AddChild(&emitter);
    emitter.SetStartTime(deformer.m_startTime);
    emitter.SetEndTime(deformer.m_endTime);
}

// The scan runs to the end and each match replaces the one before, so with nodes 0 and 2 active
// node 2 wins.
Scenegraph::BaseNode* LastActiveNode(const Core::NodeInput& input, const RenderContext& ctx)
{
    Scenegraph::BaseNode* last = nullptr;
    for (int32_t i = 0; i < input.GetNumNodes(); ++i)
    {
        auto* node = dynamic_cast<Scenegraph::BaseNode*>(input.GetNode(i));
        if (node && Scenegraph::IsInWindowAt(*node, ctx.m_sceneTime))
            last = node;
    }
    return last;
}

Scenegraph::MappingNode* LastActiveMappingNode(const Core::NodeInput& input, const RenderContext& ctx)
{
    Scenegraph::MappingNode* last = nullptr;
    for (int32_t i = 0; i < input.GetNumNodes(); ++i)
    {
        Core::BaseNode* node = input.GetNode(i);
        // Null entries and other kinds are dropped here, before the cast.
        if (!node || !node->IsAKindOf(Scenegraph::MappingNode::m_nodeTypeId))
            continue;
        auto* mapping = dynamic_cast<Scenegraph::MappingNode*>(node);
        if (mapping && Scenegraph::IsInWindowAt(*mapping, ctx.m_sceneTime))
            last = mapping;
    }
    return last;
}

// The caller's matrix is saved before it is overwritten. Nested objects undo their changes in
// reverse order, which brings the outermost matrix back.
NodeWorld::NodeWorld(RenderContext& ctx, const Core::Matrix& world) : m_ctx(ctx), m_saved(ctx.m_worldMatrix)
{
    m_ctx.m_worldMatrix = world;
    m_ctx.UpdateWorldMatrices();
}

NodeWorld::~NodeWorld()
{
    m_ctx.m_worldMatrix = m_saved;
    // Restoring the world matrix alone would leave the derived matrices on the node's values.
    m_ctx.UpdateWorldMatrices();
}

} // namespace Halvenmark::Fwd
