#pragma once

#include <cstdint>

#include "Resource/MaterialParameters.h"
#include "Scenegraph/Graph/BaseNode.h"

namespace Halvenmark::HalvenmarkResource {

// A node that is nothing but a material block: geometry nodes link it to
// draw with it as a whole material. The render side adds shading code.
class MaterialNode : public Scenegraph::BaseNode
{
public:
    static constexpr uint32_t m_nodeTypeId = 1667;

    uint32_t GetNodeTypeId() const override { return Scenegraph::BaseNode::GetNodeTypeId() * m_nodeTypeId; }
    // The block's envelopes at the context's time, then the shading code.
    void Update(Scenegraph::RenderContext& ctx, Scenegraph::BaseRenderManager* rm) override;
    int32_t GetInputs(Core::NodeInput** out, int32_t capacity) override;
    int32_t GetEnvelopes(Core::Envelope** out, int32_t capacity) override;
    // Nothing here; the render side generates the text.
    virtual void GenerateShadingCode() {}

    MaterialParameters m_parameters{true};
};

} // namespace Halvenmark::HalvenmarkResource
