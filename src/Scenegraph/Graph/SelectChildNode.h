#pragma once

#include <cstdint>

#include "Scenegraph/Graph/BaseNode.h"
#include "Scenegraph/Graph/Envelope.h"

namespace Halvenmark::Scenegraph {

// Renders exactly one child, chosen by "Child Node Index", and searches only
// that child for cameras. A number outside the children selects none; a
// disabled node renders and searches them all.
class SelectChildNode : public BaseNode
{
public:
    static constexpr uint32_t m_nodeTypeId = 2029;

    uint32_t GetNodeTypeId() const override { return BaseNode::GetNodeTypeId() * m_nodeTypeId; }
    void RenderChildren(BaseNode* parent, RenderContext& ctx, BaseRenderManager* rm) override;
    void FindActiveCamera(float time, BaseCameraNode*& best, const void* owner) override;
    int32_t GetEnvelopes(Core::Envelope** out, int32_t capacity) override;

    // The child number of an envelope value: a small bias, then truncation
    // toward zero, so -0.5 and -1 still select child 0. NaN selects none (-1).
    static int32_t ChildIndexOf(float value);
    // The selected child, or null.
    BaseNode* GetSelectedChild() const;

    Envelope m_childIndex{"Child Node Index", 0.0f};
};

} // namespace Halvenmark::Scenegraph
