#pragma once

#include "Scenegraph/Node.h"

namespace Halvenmark::Scenegraph {

// A transformable node that turns pointer movement into a smoothed value that
// connected envelopes read.
class MousePickerNode : public Node
{
public:
    // Falls by the frame's time step, not below 0.
    void Update(RenderContext& ctx, BaseRenderManager* rm) override;
    // While the node follows the pointer: 0.3 x the frame's movement
    // (clamped to 0 .. 0.1) + 0.7 x the value.
    void FollowPointer(float movement);

    float m_outputValue = 0.0f;
};

} // namespace Halvenmark::Scenegraph
