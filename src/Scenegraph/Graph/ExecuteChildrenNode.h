#pragma once

#include <cstdint>

#include "Scenegraph/Graph/BaseNode.h"
#include "Scenegraph/Graph/Envelope.h"

namespace Halvenmark::Scenegraph {

// Renders its children only while "Execute Child Nodes" is above one half.
// Evaluation, updates and the camera search still visit the children; a
// disabled node renders them all.
class ExecuteChildrenNode : public BaseNode
{
public:
    static constexpr uint32_t m_nodeTypeId = 2039;

    uint32_t GetNodeTypeId() const override { return BaseNode::GetNodeTypeId() * m_nodeTypeId; }
    void RenderChildren(BaseNode* parent, RenderContext& ctx, BaseRenderManager* rm) override;
    int32_t GetEnvelopes(Core::Envelope** out, int32_t capacity) override;

    Envelope m_execute{"Execute Child Nodes", 0.0f};
};

} // namespace Halvenmark::Scenegraph
