#pragma once

#include <cstdint>

#include "Core/Math/Vector.h"
#include "Scenegraph/Graph/Node.h"

namespace Halvenmark::Scenegraph {

// Copies a followed node's position and turns toward the direction in which
// that node moves.
class MotionDirectionFollowerNode : public Node
{
public:
    MotionDirectionFollowerNode();

    void UpdateHierarchy(BaseNode* parent, RenderContext& ctx, BaseRenderManager* rm) override;
    void Update(RenderContext& ctx, BaseRenderManager* rm) override;
    int32_t GetInputs(Core::NodeInput** out, int32_t capacity) override;
    int32_t GetEnvelopes(Core::Envelope** out, int32_t capacity) override;

    // One step; parent is null when it runs without the parent's transform.
    void Follow(BaseNode* parent, RenderContext& ctx);

    NodeInput m_followingNode{"Following Node", Core::kManyLinkInput};
    // Declared for the document side; the following does not read it.
    Envelope m_smoothing{"Smoothing", 0.0f};
    Core::Vector3 m_lastPosition;
};

} // namespace Halvenmark::Scenegraph
