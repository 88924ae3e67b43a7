#pragma once

#include "D3D11/ForwardDeclarations.h"
#include "Fwd/ForwardDeclarations.h"
#include "Scenegraph/Graph/Node.h"

namespace Halvenmark::Fwd {

// Stand-in of the bake-lighting node: it has the deferred renderer write
// its render layer's lighting into its target. The family's own node
// replaces it.
class BakeLightingNode : public Scenegraph::Node
{
public:
    static constexpr uint32_t m_nodeTypeId = 1483;
    uint32_t GetNodeTypeId() const override { return Scenegraph::Node::m_nodeTypeId * m_nodeTypeId; }

    // Nothing without a target, a layer or a deferred renderer.
    void OutputLighting(RenderContext& ctx, RenderManager* renderManager);

    RenderLayer* m_renderLayer = nullptr;
    D3D11::RenderTarget* m_target = nullptr;
};

} // namespace Halvenmark::Fwd
