#pragma once

#include "Scenegraph/Modifiers/BaseModifierNode.h"
#include "Scenegraph/Graph/NodeInput.h"

namespace Halvenmark::Scenegraph {

// How fast "Tracked Node" moves (at most "Max Speed", smoothed by
// "Smoothing"), or how fast a tracked modifier's value changes; the output
// is the speed times "Scale" or the distance travelled. Without an active
// tracked node the speed decays at "Decay" per second.
class SpeedTrackingModifierNode : public SteppedModifierNode
{
public:
    // Time steps below this count as this long (seconds).
    static constexpr float kMinStep = 0.002f;

    SpeedTrackingModifierNode();

    int32_t GetInputs(Core::NodeInput** out, int32_t capacity) override;
    int32_t GetEnvelopes(Core::Envelope** out, int32_t capacity) override;
    void ApplyToEnvelope(TransformState& ctx, BaseNode* owner, Core::Envelope* envelope, float ownerLocalTime,
                         int32_t alternateTime) override;

    void ResetTracking()
    {
        m_speed = 0.0f;
        m_distance = 0.0f;
    }

    float m_previousPosition[3] = {};
    float m_speed = 0.0f;
    float m_distance = 0.0f;
    int32_t m_outputSpeed = 0;

    NodeInput m_trackedNode{"Tracked Node", 1};
    Envelope m_scale{"Scale", 1.0f};
    Envelope m_smoothing{"Smoothing", 0.3f};
    Envelope m_decay{"Decay", 1.0f};
    Envelope m_maxSpeed{"Max Speed", 1.0f};

private:
    void Step(TransformState& ctx) override;
};

// How closely the motion of "Tracked Node" follows the forward (z) axis of
// "Direction Controller" (+z without one): 1 along it, falling to 0 at
// "Cone Angle" degrees off it, times "Scale". Without motion the last
// weight stays.
class DirectionWeightedMotionModifierNode : public SteppedModifierNode
{
public:
    DirectionWeightedMotionModifierNode();

    int32_t GetInputs(Core::NodeInput** out, int32_t capacity) override;
    int32_t GetEnvelopes(Core::Envelope** out, int32_t capacity) override;
    void ApplyToEnvelope(TransformState& ctx, BaseNode* owner, Core::Envelope* envelope, float ownerLocalTime,
                         int32_t alternateTime) override;

    // The weight of the last measured motion; the last weight without one.
    float MotionWeight();

    float m_previousPosition[3] = {};
    float m_currentPosition[3] = {};
    float m_direction[3] = {0.0f, 0.0f, 1.0f};
    float m_weight = 0.0f;

    NodeInput m_trackedNode{"Tracked Node", 1};
    NodeInput m_directionController{"Direction Controller", 1};
    Envelope m_scale{"Scale", 1.0f};
    Envelope m_coneAngle{"Cone Angle", 0.3f};
    Envelope m_maxSpeed{"Max Speed", 1.0f};
    Envelope m_decay{"Decay", 1.0f};
    Envelope m_smoothing{"Smoothing", 0.3f};

private:
    void Step(TransformState& ctx) override;
};

// How near the first active "Target Node" is to the node's own position
// ("Position X/Y/Z" in its parent's space), on the chosen axes: 1 within
// "Inner Distance", 0 beyond "Outer Distance" (reversed when inverted),
// times "Scale".
class ProximityModifierNode : public SteppedModifierNode
{
public:
    ProximityModifierNode();

    int32_t GetInputs(Core::NodeInput** out, int32_t capacity) override;
    int32_t GetEnvelopes(Core::Envelope** out, int32_t capacity) override;
    void UpdateWorldTransform(TransformState& ctx, BaseNode* parent) override;
    void ApplyToEnvelope(TransformState& ctx, BaseNode* owner, Core::Envelope* envelope, float ownerLocalTime,
                         int32_t alternateTime) override;

    float Proximity() const;

    int32_t m_invert = 0;
    int32_t m_axes[3] = {1, 1, 1};
    float m_targetPosition[3] = {};

    NodeInput m_targetNode{"Target Node", Core::kManyLinkInput};
    Envelope m_positionX{"Position X", 0.0f};
    Envelope m_positionY{"Position Y", 0.0f};
    Envelope m_positionZ{"Position Z", 0.0f};
    Envelope m_innerDistance{"Inner Distance", 0.0f};
    Envelope m_outerDistance{"Outer Distance", 1.0f};
    Envelope m_scale{"Scale", 1.0f};

private:
    void Step(TransformState& ctx) override;
};

} // namespace Halvenmark::Scenegraph
