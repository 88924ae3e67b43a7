#pragma once

#include <cstdint>

#include "Scenegraph/Graph/BaseNode.h"
#include "Scenegraph/Graph/Envelope.h"

namespace Halvenmark::Scenegraph {

struct TransformState;

// What the loop and jump nodes share: "Active" and the value above which it
// counts as on, the input time they step from, and their range in seconds.
class TimeControlNode : public BaseNode
{
public:
    // "Active" counts as on above this value.
    static constexpr float kActiveThreshold = 0.001f;

    int32_t GetEnvelopes(Core::Envelope** out, int32_t capacity) override;

    Envelope m_active{"Active", 1.0f};
    double m_previousInputTime = 0.0;
    bool m_started = false;
    bool m_global = false;

protected:
    // The node's start and end in seconds, in double precision so that the
    // times of long shows keep their hundredths.
    double StartSeconds() const;
    double EndSeconds() const;
    // Brings the envelopes to `time` and takes it as the input time: `delta`
    // is the time since the previous input, or `step` when the input went
    // back. False when the node is switched off.
    bool TakeInputTime(TransformState& ctx, double time, double step, double& delta);
};

} // namespace Halvenmark::Scenegraph
