// The modifiers that measure other nodes' motion: speed, direction and
// proximity.

#include <algorithm>
#include <cmath>

#include "Core/Math/Matrix.h"
#include "Core/Math/Vector.h"
#include "Scenegraph/Modifiers/SpeedTrackingModifierNode.h"
#include "Scenegraph/Graph/TransformState.h"

namespace Halvenmark::Scenegraph {

namespace {

constexpr double kRadiansPerDegree = 0.017453292519943295;
// The narrowest band between the inner and the outer distance: the
// proximity divides by its width.
constexpr float kMinBandWidth = 0.0001f;

// The node of the first connection, when it is active at the frame's base
// time on its own timeline.
BaseNode* ActiveTracked(const Core::NodeInput& input, const TransformState& ctx)
{
    for (int32_t i = 0; i < input.GetNumNodes(); ++i)
    {
        Core::BaseNode* node = input.GetNode(i);
        if (!node)
            continue;
        auto* tracked = dynamic_cast<BaseNode*>(node);
        if (tracked && tracked->HasActiveFlag() && IsInWindowAt(*tracked, ctx.m_baseTime))
            return tracked;
        // The first connection that holds a node decides alone: if that node is inactive or of
        // another type, later connections are not tried.
        return nullptr;
    }
    return nullptr;
}

// A tracked modifier's value, computed now as an envelope would ask for it.
float ModifierValue(BaseModifierNode& modifier, BaseNode* asker, TransformState& ctx)
{
    // The result is read back from the modifier itself, so no target envelope is passed.
    modifier.Apply(ctx, asker, nullptr, ctx.m_time, ctx.m_prevTime != 0.0f ? 1 : 0);
    return modifier.m_value;
}

Core::Vector3 WorldPosition(const Core::BaseNode& node)
{
    return node.m_worldMatrix.GetTranslation();
}

} // namespace

// --- speed tracking

SpeedTrackingModifierNode::SpeedTrackingModifierNode()
{
    m_trackedNode.AddAllowedNodeType(kModifierPrime);
    m_trackedNode.AddAllowedNodeType(kTransformablePrime);
}

int32_t SpeedTrackingModifierNode::GetInputs(Core::NodeInput** out, int32_t capacity)
{
    int32_t count = 0;
    AppendBounded<Core::NodeInput>(out, capacity, count, &m_trackedNode);
    // The base class appends after the entries written here, which is why it gets the advanced
    // pointer and only the remaining capacity.
    return count + BaseNode::GetInputs(out + count, capacity - count);
}

int32_t SpeedTrackingModifierNode::GetEnvelopes(Core::Envelope** out, int32_t capacity)
{
    int32_t count = 0;
    for (Envelope* e : {&m_blendAmount, &m_scale, &m_smoothing, &m_decay, &m_maxSpeed})
        AppendBounded<Core::Envelope>(out, capacity, count, e);
    return count;
}

void SpeedTrackingModifierNode::Step(TransformState& ctx)
{
    const float dt = ctx.m_timeStep;
    // A zero time step takes the branch without a tracked node, where decay and distance both
    // change by 0, so a paused frame keeps speed and distance.
    BaseNode* tracked = dt > 0.0f ? ActiveTracked(m_trackedNode, ctx) : nullptr;
    if (tracked)
    {
        // Weight of the new measurement: "Smoothing" 0 gives 1 and follows at once, 0.9 gives 0.1.
        // The floor of 0.001 keeps the speed from freezing at "Smoothing" 1.
        const float a = std::clamp(1.0f - m_smoothing.m_currentValue, 0.001f, 1.0f);
        // Bounds the divisor, so a tiny time step does not blow up the measured speed.
        const float step = std::max(dt, kMinStep);
        if (BaseModifierNode* modifier = AsModifier(tracked))
        {
            const float v = ModifierValue(*modifier, this, ctx);
            // A modifier has one value instead of a position, so its rate of change is the speed:
            // going from 1 to 1.5 in 0.5 s measures 1. Only the first component of the previous
            // position is used.
            m_speed = (1.0f - a) * m_speed + a * std::fabs(v - m_previousPosition[0]) / step;
            m_previousPosition[0] = v;
        }
        else
        {
            const Core::Vector3 p = WorldPosition(*tracked);
            const Core::Vector3 previous{m_previousPosition[0], m_previousPosition[1], m_previousPosition[2]};
            // Capped before smoothing, so a jump enters the blend at the limit: 100 units in 0.1 s
            // with "Max Speed" 50 counts as 50, not 1000.
            const float s = std::min(m_maxSpeed.m_currentValue, (p - previous).Length() / step);
            m_speed = (1.0f - a) * m_speed + a * s;
            m_previousPosition[0] = p.x;
            m_previousPosition[1] = p.y;
            m_previousPosition[2] = p.z;
        }
    }
    else
    {
        // Without a tracked node the speed falls in a straight line and stops at 0: speed 3 with
        // "Decay" 2 is 2 after 0.5 s.
        m_speed = std::max(m_speed - m_decay.m_currentValue * dt, 0.0f);
    }
    // The scale goes into the sum as distance is covered, so changing "Scale" later affects only
    // further travel.
    m_distance += m_speed * dt * m_scale.m_currentValue;
}

void SpeedTrackingModifierNode::ApplyToEnvelope(TransformState& ctx, BaseNode* owner, Core::Envelope* envelope,
                                                float ownerLocalTime, int32_t alternateTime)
{
    UpdateOwnEnvelopes(ctx, alternateTime);
    // The stored speed is unscaled and takes "Scale" here; the distance already contains it and
    // must not be scaled again.
    StoreValue(m_outputSpeed ? m_speed * m_scale.m_currentValue : m_distance);
    BaseModifierNode::ApplyToEnvelope(ctx, owner, envelope, ownerLocalTime, alternateTime);
}

// --- direction-weighted motion

DirectionWeightedMotionModifierNode::DirectionWeightedMotionModifierNode()
{
    m_trackedNode.AddAllowedNodeType(kModifierPrime);
    m_trackedNode.AddAllowedNodeType(kTransformablePrime);
    m_directionController.AddAllowedNodeType(kTransformablePrime);
}

int32_t DirectionWeightedMotionModifierNode::GetInputs(Core::NodeInput** out, int32_t capacity)
{
    int32_t count = 0;
    AppendBounded<Core::NodeInput>(out, capacity, count, &m_trackedNode);
    AppendBounded<Core::NodeInput>(out, capacity, count, &m_directionController);
    return count + BaseNode::GetInputs(out + count, capacity - count);
}

int32_t DirectionWeightedMotionModifierNode::GetEnvelopes(Core::Envelope** out, int32_t capacity)
{
    int32_t count = 0;
    for (Envelope* e : {&m_blendAmount, &m_scale, &m_coneAngle, &m_maxSpeed, &m_decay, &m_smoothing})
        AppendBounded<Core::Envelope>(out, capacity, count, e);
    return count;
}

void DirectionWeightedMotionModifierNode::Step(TransformState& ctx)
{
    BaseNode* tracked = ctx.m_timeStep > 0.0f ? ActiveTracked(m_trackedNode, ctx) : nullptr;
    if (tracked)
    {
        // Positions shift only while something is tracked. Otherwise both stay, and MotionWeight
        // goes on measuring the last displacement.
        std::copy(std::begin(m_currentPosition), std::end(m_currentPosition), m_previousPosition);
        if (BaseModifierNode* modifier = AsModifier(tracked))
        {
            // The other two components were just copied and stay equal, so a modifier's change
            // counts as motion along x alone.
            m_currentPosition[0] = ModifierValue(*modifier, this, ctx);
        }
        else
        {
            const Core::Vector3 p = WorldPosition(*tracked);
            m_currentPosition[0] = p.x;
            m_currentPosition[1] = p.y;
            m_currentPosition[2] = p.z;
        }
    }
    // World z is the reference direction when no controller is connected.
    Core::Vector3 direction{0.0f, 0.0f, 1.0f};
    for (int32_t i = 0; i < m_directionController.GetNumNodes(); ++i)
    {
        if (const Core::BaseNode* controller = m_directionController.GetNode(i))
        {
            // The controller's own z axis in world space. It is normalised below because a scaled
            // node has a longer or shorter row, which would distort the cosine in MotionWeight.
            direction = controller->m_worldMatrix.GetRow3(2);
            const float length = direction.Length();
            if (length > 0.0f)
                direction = direction * (1.0f / length);
            // The first connected controller decides, whether or not it is active.
            break;
        }
    }
    m_direction[0] = direction.x;
    m_direction[1] = direction.y;
    m_direction[2] = direction.z;
}

float DirectionWeightedMotionModifierNode::MotionWeight()
{
    // Runs from the current position back to the previous one, so a node moving towards -z matches
    // a direction of +z.
    const Core::Vector3 d{m_previousPosition[0] - m_currentPosition[0], m_previousPosition[1] - m_currentPosition[1],
                          m_previousPosition[2] - m_currentPosition[2]};
    const float length = d.Length();
    // A node at rest has no direction, so the last weight is held instead of dividing by 0. The
    // negated test also catches a NaN length.
    if (!(length > 0.0f))
        return m_weight;
    const float cosine = (m_direction[0] * d.x + m_direction[1] * d.y + m_direction[2] * d.z) / length;
    // Rounding can carry the cosine of aligned vectors past 1.
    const double angle = std::acos(std::clamp(static_cast<double>(cosine), -1.0, 1.0));
    // The cone angle is measured from the axis, so it is half the full opening. With 90 degrees,
    // motion 45 degrees off the axis gives o = 0.5 and a weight of 0.5; at 90 degrees or beyond
    // the weight is 0.
    const double cone = static_cast<double>(m_coneAngle.m_currentValue) * kRadiansPerDegree;
    double o = 1.0;
    if (cone > 0.0)
        o = std::clamp(angle / cone, 0.0, 1.0);
    else if (angle == 0.0)
        o = 0.0; // A closed cone passes exact alignment only.
    // Kept in the member because later calls without motion return it.
    m_weight = static_cast<float>(1.0 - o);
    return m_weight;
}

void DirectionWeightedMotionModifierNode::ApplyToEnvelope(TransformState& ctx, BaseNode* owner,
                                                          Core::Envelope* envelope, float ownerLocalTime,
                                                          int32_t alternateTime)
{
    UpdateOwnEnvelopes(ctx, alternateTime);
    StoreValue(m_scale.m_currentValue * MotionWeight());
    BaseModifierNode::ApplyToEnvelope(ctx, owner, envelope, ownerLocalTime, alternateTime);
}

// --- proximity

ProximityModifierNode::ProximityModifierNode() = default;

int32_t ProximityModifierNode::GetInputs(Core::NodeInput** out, int32_t capacity)
{
    int32_t count = 0;
    AppendBounded<Core::NodeInput>(out, capacity, count, &m_targetNode);
    return count + BaseNode::GetInputs(out + count, capacity - count);
}

int32_t ProximityModifierNode::GetEnvelopes(Core::Envelope** out, int32_t capacity)
{
    int32_t count = 0;
    for (Envelope* e : {&m_blendAmount, &m_positionX, &m_positionY, &m_positionZ, &m_innerDistance, &m_outerDistance,
                        &m_scale})
        AppendBounded<Core::Envelope>(out, capacity, count, e);
    return count;
}

void ProximityModifierNode::UpdateWorldTransform(TransformState&, BaseNode* parent)
{
    Core::Matrix translation;
    Core::MatrixTranslation(translation, m_positionX.m_currentValue, m_positionY.m_currentValue,
                            m_positionZ.m_currentValue);
    m_parentTransform = parent ? parent->m_worldMatrix : Core::Matrix();
    // The position envelopes are an offset from the parent; without a parent they are world
    // coordinates. Proximity measures from the translation of this matrix.
    m_worldMatrix = parent ? translation * parent->m_worldMatrix : translation;
}

void ProximityModifierNode::Step(TransformState& ctx)
{
    Core::Vector3 target;
    // Inactive targets are passed over here and the first active one is taken, unlike
    // ActiveTracked, which gives up at the first node.
    for (int32_t i = 0; i < m_targetNode.GetNumNodes(); ++i)
    {
        auto* node = dynamic_cast<BaseNode*>(m_targetNode.GetNode(i));
        if (node && node->HasActiveFlag() && IsInWindowAt(*node, ctx.m_baseTime))
        {
            target = WorldPosition(*node);
            break;
        }
    }
    m_targetPosition[0] = target.x;
    m_targetPosition[1] = target.y;
    m_targetPosition[2] = target.z;
}

float ProximityModifierNode::Proximity() const
{
    const Core::Vector3 own = WorldPosition(*this);
    // An axis that is switched off adds nothing to the length, so with x and z alone the height
    // difference is ignored.
    const Core::Vector3 d{m_axes[0] ? m_targetPosition[0] - own.x : 0.0f,
                          m_axes[1] ? m_targetPosition[1] - own.y : 0.0f,
                          m_axes[2] ? m_targetPosition[2] - own.z : 0.0f};
    const float inner = m_innerDistance.m_currentValue;
    // 0 up to the inner distance, 1 from the outer one. With inner 2 and outer 10, a distance of 4
    // gives 2 / 8 = 0.25, so the proximity is 0.75, or 0.25 when inverted. If outer is not above
    // inner, the minimum width turns the ramp into a near step at the inner distance.
    const float w = std::clamp((d.Length() - inner) / std::max(m_outerDistance.m_currentValue - inner, kMinBandWidth),
                               0.0f, 1.0f);
    return m_invert ? w : 1.0f - w;
}

void ProximityModifierNode::ApplyToEnvelope(TransformState& ctx, BaseNode* owner, Core::Envelope* envelope,
                                            float ownerLocalTime, int32_t alternateTime)
{
    // Refreshes the distances and the scale, which Proximity and the product below read as current
    // values.
    UpdateOwnEnvelopes(ctx, alternateTime);
    StoreValue(m_scale.m_currentValue * Proximity());
    BaseModifierNode::ApplyToEnvelope(ctx, owner, envelope, ownerLocalTime, alternateTime);
}

} // namespace Halvenmark::Scenegraph
