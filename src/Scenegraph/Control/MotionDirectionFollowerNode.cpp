/*
 * Places the node at a followed node's position and turns it along the movement since the last
 * recorded position. Both update paths run the base class first and then Follow, which converts
 * the position into the parent's space when there is one and writes it to the transform.
 * m_lastPosition carries the reference point from call to call.
 */
#include "Scenegraph/Control/MotionDirectionFollowerNode.h"

#include <algorithm>
#include <cmath>

#include "Scenegraph/Graph/InverseOrIdentity.h"
#include "Scenegraph/Render/RenderContext.h"

namespace Halvenmark::Scenegraph {

MotionDirectionFollowerNode::MotionDirectionFollowerNode() = default;

int32_t MotionDirectionFollowerNode::GetInputs(Core::NodeInput** out, int32_t capacity)
{
    int32_t count = 0;
    AppendBounded<Core::NodeInput>(out, capacity, count, &m_followingNode);
    return count + Node::GetInputs(out + count, capacity - count);
}

int32_t MotionDirectionFollowerNode::GetEnvelopes(Core::Envelope** out, int32_t capacity)
{
    int32_t count = Node::GetEnvelopes(out, capacity);
    AppendBounded<Core::Envelope>(out, capacity, count, &m_smoothing);
    return count;
}

void MotionDirectionFollowerNode::UpdateHierarchy(BaseNode* parent, RenderContext& ctx, BaseRenderManager* rm)
{
    Node::UpdateHierarchy(parent, ctx, rm);
    Follow(parent, ctx);
}

void MotionDirectionFollowerNode::Update(RenderContext& ctx, BaseRenderManager* rm)
{
    Node::Update(ctx, rm);
    Follow(nullptr, ctx);
}

void MotionDirectionFollowerNode::Follow(BaseNode* parent, RenderContext& ctx)
{
    Core::Vector3 p;
    // Only the first linked node is followed, although the input accepts many.
    Core::BaseNode* followed = m_followingNode.GetNumNodes() > 0 ? m_followingNode.GetNode(0) : nullptr;
    if (followed)
    {
        if (ctx.m_nodeStack.GetCount() > 0)
            EvaluatePathTransforms(ctx, ctx.m_nodeStack[0], dynamic_cast<BaseNode*>(followed), ctx.m_time);
        p = followed->m_worldMatrix.GetTranslation();
    }
    if (parent)
    {
        // A parent that cannot be inverted (scaled to 0) gives no position:
        // the node stays where it was rather than taking NaN.
        Core::Matrix inverse;
        if (InverseOrIdentity(inverse, parent->m_worldMatrix))
            Core::Vector3TransformPoint(p, p, inverse);
        else
            p = m_lastPosition;
    }
    const Core::Vector3 delta = p - m_lastPosition;
    // The limit is on the squared length, so steps up to about 0.003 change neither the rotation
    // nor m_lastPosition. Slow movement therefore adds up: at 0.002 per call the node turns on the
    // second call.
    if (delta.LengthSquared() > 0.00001f)
    {
        m_lastPosition = p;
        Core::Vector3 n = delta;
        n.Normalise();
        m_transform[RotationHeading].m_value = std::atan2(n.x, n.z);
        // Upward motion gives a negative pitch. The clamp keeps rounding in the normalised vector
        // from pushing asin outside its domain.
        m_transform[RotationPitch].m_value = std::asin(std::clamp(-n.y, -1.0f, 1.0f));
    }
    m_transform[PositionX].m_value = p.x;
    m_transform[PositionY].m_value = p.y;
    m_transform[PositionZ].m_value = p.z;
    // The base class update ran before these values were written, so the envelopes and the world
    // transform are brought up to date again.
    UpdateEnvelopes(ctx, ctx.m_time, 0);
    UpdateWorldTransform(ctx, parent);
}

} // namespace Halvenmark::Scenegraph
