#pragma once

#include <cstdint>

#include "Core/Math/Vector.h"
#include "Scenegraph/Graph/BaseNode.h"
#include "Scenegraph/Graph/Envelope.h"
#include "Scenegraph/Graph/NodeInput.h"

namespace Halvenmark::Scenegraph {

// Spins four wheel nodes by the distance the controller travels and steers
// the two front wheels into the direction of travel.
class WheelControllerNode : public BaseNode
{
public:
    // The sideways part of the travel counts this much more than the
    // forward part before the steering angle is taken.
    static constexpr float kSidewaysWeight = 5.0f;

    int32_t GetInputs(Core::NodeInput** out, int32_t capacity) override;
    int32_t GetEnvelopes(Core::Envelope** out, int32_t capacity) override;
    void SubmitRenderJobs(RenderContext& ctx, BaseRenderManager* rm) override;

    void UpdateWheels();

    NodeInput m_frontLeft{"Front Left", 1};
    NodeInput m_frontRight{"Front Right", 1};
    NodeInput m_backLeft{"Back Left", 1};
    NodeInput m_backRight{"Back Right", 1};
    Envelope m_spinRate{"Spin Rate", 1.0f};
    Core::Vector3 m_previousPosition;
    Core::Vector3 m_currentPosition;
};

} // namespace Halvenmark::Scenegraph
