#pragma once

#include <cstdint>

#include "Scenegraph/Control/TimeControlNode.h"

namespace Halvenmark::Scenegraph {

// Sends the time to a destination when the node becomes active and lets it
// run on from there, also after the node's range has ended. With the
// re-jump flag the time stays at the destination while the node is active.
// Of several jump nodes the one that fired closest to the sample's time
// decides; ties go to the first in traversal order.
class JumpToTimeNode : public TimeControlNode
{
public:
    // The last trigger time before any trigger: the lowest float.
    static constexpr double kNeverTriggered = -3.4028234663852886e+38;

    void ResolveTime(BaseNode* parent, RenderContext& ctx, BaseRenderManager* rm) override;

    void ApplyJump(TransformState& ctx, double& time, double step);
    void ApplyJump(double& time, double step);
    void Reset()
    {
        m_started = false;
        m_elapsed = 0.0;
    }

    // Seconds.
    double m_destination = 0.0;
    double m_elapsed = 0.0;
    double m_lastTriggerTime = kNeverTriggered;
    int32_t m_reJump = 0;
};

} // namespace Halvenmark::Scenegraph
