/*
 * While a connected spline is in range, each hierarchy update samples it and writes the result
 * into the node's own transform values. UpdateHierarchy finds the spline, EvaluateFrame turns
 * spline time into position, direction and up, and then ApplyAngles writes angles or
 * ApplyMatrixRotation fills a transform channel. m_useTransformChannels keeps the two ways apart:
 * it is cleared on each update that finds a spline and set again by the matrix way.
 */
#include "Scenegraph/Control/SplineFollowerNode.h"

#include <algorithm>
#include <cmath>

#include "Core/Math/MathUtils.h"
#include "Core/Math/Matrix.h"
#include "Scenegraph/Render/RenderContext.h"
#include "Scenegraph/Objects/SplineNode.h"
#include "Scenegraph/Graph/TransformChannel.h"

namespace Halvenmark::Scenegraph {

namespace {

// Beyond this the direction counts as straight up or down, where the
// heading is not defined by it.
constexpr float kVerticalLimit = 0.95f;

Core::Vector3 Normalised(Core::Vector3 v)
{
    v.Normalise();
    return v;
}

} // namespace

SplineFollowerNode::SplineFollowerNode() : m_ownedMatrixSource(std::make_unique<TransformChannel>())
{
    m_splineInput.AddAllowedNodeType(SplineNode::m_nodeTypeId);
    // This plain pointer stays usable after ApplyMatrixRotation has released the channel from the
    // unique_ptr to the channel list.
    m_matrixSource = m_ownedMatrixSource.get();
}

// Defined here, where TransformChannel is complete: the header only forward-declares it, and
// unique_ptr needs the full type to delete it.
SplineFollowerNode::~SplineFollowerNode() = default;

int32_t SplineFollowerNode::GetInputs(Core::NodeInput** out, int32_t capacity)
{
    int32_t count = 0;
    AppendBounded<Core::NodeInput>(out, capacity, count, &m_splineInput);
    return count + Node::GetInputs(out + count, capacity - count);
}

int32_t SplineFollowerNode::GetEnvelopes(Core::Envelope** out, int32_t capacity)
{
    int32_t count = Node::GetEnvelopes(out, capacity);
    AppendBounded<Core::Envelope>(out, capacity, count, &m_splineTime);
    AppendBounded<Core::Envelope>(out, capacity, count, &m_lookAheadTime);
    return count;
}

void SplineFollowerNode::EvaluateFrame(Core::Vector3& position, Core::Vector3& direction, Core::Vector3& up,
                                       float time, const SplineNode& spline) const
{
    const float ahead = m_lookAheadTime.m_currentValue;
    spline.Evaluate(position, direction, up, time);
    Core::Vector3 aheadPosition, aheadDirection, aheadUp = up;
    spline.Evaluate(aheadPosition, aheadDirection, aheadUp, time + ahead);
    // The spline's own direction stays when the look-ahead is practically zero or both samples
    // land on one point, since so short a vector gives no usable direction. A negative look-ahead
    // passes the test and points toward the earlier sample.
    if (std::fabs(ahead) > 0.0001f && (aheadPosition - position).Length() > 0.00001f)
        direction = Normalised(aheadPosition - position);
    const Core::Vector3 side = Normalised(Core::Vector3Cross(up, direction));
    up = Normalised(Core::Vector3Cross(side, direction));
}

Core::Vector3 SplineFollowerNode::AnglesOf(const Core::Vector3& direction, const Core::Vector3& up) const
{
    if (direction.LengthSquared() <= 0.00001f)
        return Core::Vector3();
    const Core::Vector3 n = Normalised(direction);
    // Rounding can leave n.y just beyond 1, where asin gives NaN, hence the clamp. A level
    // direction of (1, 0, 0) gives pitch 0 and heading atan2(1, 0), a quarter turn.
    const float pitch = -std::asin(std::clamp(n.y, -1.0f, 1.0f));
    float heading = std::atan2(n.x, n.z);
    if (n.y > kVerticalLimit)
        heading = 0.0f;
    else if (n.y < -kVerticalLimit)
        heading = Core::kPi;
    const float bank = std::atan2(up.z, up.y);
    // The heading found here replaces the one above, vertical cases included; pitch and bank stay
    // as computed.
    if (m_fixHeadingFlips)
    {
        Core::Matrix rotation;
        Core::MatrixRotationZXY(rotation, pitch, 0.0f, bank);
        Core::Matrix look;
        look.LookAt(direction, Core::Vector3(), up);
        const Core::Matrix m = look * rotation;
        heading = -std::atan2(m.m[2][0], m.m[2][2]);
    }
    return Core::Vector3(pitch, heading, bank);
}

SplineNode* SplineFollowerNode::FindSpline(const TransformState& ctx) const
{
    Core::BaseNode* node = m_splineInput.GetNumNodes() > 0 ? m_splineInput.GetNode(0) : nullptr;
    if (!node || !node->IsAKindOf(SplineNode::m_nodeTypeId) || !IsInWindowAt(*node, ctx.m_sceneTime))
        return nullptr;
    return dynamic_cast<SplineNode*>(node);
}

void SplineFollowerNode::SetRotationDefaults(float heading, float pitch, float bank)
{
    m_transform[RotationHeading].m_value = heading;
    m_transform[RotationPitch].m_value = pitch;
    m_transform[RotationBank].m_value = bank;
}

void SplineFollowerNode::ApplyMatrixRotation(const Core::Vector3& position, const Core::Vector3& direction,
                                             const Core::Vector3& up)
{
    m_useTransformChannels = 1;
    Core::Matrix local;
    local.LookAt(position + direction, position, up);
    local.InvertAffine();
    m_matrixSource->m_base = local;
    m_matrixSource->m_current = local;
    // The hand-over happens at most once: after it the unique_ptr is null, and later updates only
    // refresh the matrix through m_matrixSource. If the list already holds a channel, nothing is
    // added and ownership stays here.
    if (m_ownedMatrixSource && m_transformChannels.GetCount() == 0)
        m_transformChannels.Add(m_ownedMatrixSource.release());
    // The matrix already carries the turn, so angles left by an earlier update must not remain
    // beside it.
    SetRotationDefaults(0.0f, 0.0f, 0.0f);
}

void SplineFollowerNode::ApplyAngles(const Core::Vector3& direction, const Core::Vector3& up)
{
    const Core::Vector3 angles = AnglesOf(direction, up);
    // AnglesOf returns pitch, heading and bank in x, y and z, while SetRotationDefaults takes
    // heading first. An axis outside the mask is written as zero, not left alone: the default mask
    // 1 | 2 = 3 gives bank 0.
    SetRotationDefaults((m_rotationAxes & HeadingAxis) ? angles.y : 0.0f, (m_rotationAxes & PitchAxis) ? angles.x : 0.0f,
                        (m_rotationAxes & BankAxis) ? angles.z : 0.0f);
}

void SplineFollowerNode::UpdateHierarchy(BaseNode* parent, RenderContext& ctx, BaseRenderManager* rm)
{
    Node::UpdateHierarchy(parent, ctx, rm);
    const SavedTimes saved(ctx);
    Evaluate(parent, ctx);
    SplineNode* spline = FindSpline(ctx);
    if (spline)
    {
        if (ctx.m_nodeStack.GetCount() > 0)
            EvaluatePathTransforms(ctx, ctx.m_nodeStack[0], spline, ctx.m_time);
        Core::Vector3 position, direction, up(0.0f, 1.0f, 0.0f);
        EvaluateFrame(position, direction, up, m_splineTime.m_currentValue, *spline);
        // Must come before the rotation is chosen, because ApplyMatrixRotation sets it again.
        // Without it, a switch from matrix to angles would leave the channels in use.
        m_useTransformChannels = 0;
        m_transform[PositionX].m_value = position.x;
        m_transform[PositionY].m_value = position.y;
        m_transform[PositionZ].m_value = position.z;
        if (!m_rotationFollowsDirection)
            SetRotationDefaults(0.0f, 0.0f, 0.0f);
        else if (m_useMatrixRotations)
            ApplyMatrixRotation(position, direction, up);
        else
            ApplyAngles(direction, up);
    }
    saved.Restore(ctx);
}

} // namespace Halvenmark::Scenegraph
