#pragma once

#include <cstdint>

#include "Scenegraph/Control/TimeControlNode.h"

namespace Halvenmark::Scenegraph {

// Repeats the node's own stretch of the timeline: once the playhead has
// entered the range, the time runs round it for as long as "Active" is on.
// In local mode the loop acts in the engine's time resolution; in global
// mode the document node applies it to the update context instead.
class LoopTimeNode : public TimeControlNode
{
public:
    void ResolveTime(BaseNode* parent, RenderContext& ctx, BaseRenderManager* rm) override;

    // Rewrites time (seconds) by the loop; step is the frame's time step,
    // used when the input time went back. The context carries what the
    // inputs of "Active" need.
    void ApplyLoop(TransformState& ctx, double& time, double step);
    void ApplyLoop(double& time, double step);
    // The next entry into the range starts the loop again; the loop time and
    // the previous input time survive.
    void Reset() { m_started = false; }

    // Seconds since the node's start.
    double m_loopTime = 0.0;
};

} // namespace Halvenmark::Scenegraph
