/*
 * Turns the joints between two linked nodes so that the lower one approaches a goal. Building the
 * transform paths also records the chain, and each active update runs Solve over it, one joint a
 * step. StepJoint tries angles by writing them into the node's envelopes, and UpdateChain carries
 * them into the world matrices that DistanceToGoal measures. The chain holds plain node pointers
 * and is not looked up again while solving.
 */
#include "Scenegraph/Mocap/IKChainNode.h"

#include <algorithm>

#include "Scenegraph/Graph/Node.h"
#include "Scenegraph/Objects/Bone.h"
#include "Scenegraph/Render/RenderContext.h"

namespace Halvenmark::Scenegraph {

namespace {

// The axes each step turns, in this order.
constexpr Node::TransformEnvelope kJointAxes[3] = {Node::RotationHeading, Node::RotationPitch, Node::RotationBank};

// A bone's minimum and maximum for one of the axes above.
const float* BoneLimits(const Bone& bone, Node::TransformEnvelope axis)
{
    switch (axis)
    {
    case Node::RotationHeading:
        return bone.m_headingLimits;
    case Node::RotationPitch:
        return bone.m_pitchLimits;
    default:
        return bone.m_bankLimits;
    }
}

} // namespace

IKChainNode::IKChainNode()
{
    m_chainStart.AddAllowedNodeType(kTransformablePrime);
    m_chainEnd.AddAllowedNodeType(kTransformablePrime);
    m_endGoal.AddAllowedNodeType(kTransformablePrime);
}

IKChainNode::~IKChainNode() = default;

int32_t IKChainNode::GetInputs(Core::NodeInput** out, int32_t capacity)
{
    int32_t count = 0;
    AppendBounded<Core::NodeInput>(out, capacity, count, &m_chainStart);
    AppendBounded<Core::NodeInput>(out, capacity, count, &m_chainEnd);
    AppendBounded<Core::NodeInput>(out, capacity, count, &m_endGoal);
    return count + BaseNode::GetInputs(out + count, capacity - count);
}

void IKChainNode::BuildTransformPaths(BaseNode* parent)
{
    BaseNode::BuildTransformPaths(parent);
    BuildChain();
}

void IKChainNode::Update(RenderContext& ctx, BaseRenderManager* /*rm*/)
{
    if (HasActiveFlag() && IsActiveNow(ctx))
        Solve(ctx);
}

void IKChainNode::UpdateHierarchy(BaseNode* parent, RenderContext& ctx, BaseRenderManager* rm)
{
    BaseNode::UpdateHierarchy(parent, ctx, rm);
    if (HasActiveFlag() && IsActiveNow(ctx))
        Solve(ctx);
}

void IKChainNode::BuildChain()
{
    m_chain.Clear();
    Node* start = Node::AsTransformable(m_chainStart.GetNode(0));
    Node* end = Node::AsTransformable(m_chainEnd.GetNode(0));
    if (!start || !end)
        return;
    // The start goes in last: with A above B above C, a chain from A to C is stored as C, B, A.
    // One node linked as both start and end gives an empty chain, since the search looks only
    // below the start.
    if (SearchBelow(start, end))
        m_chain.Add(start);
}

bool IKChainNode::SearchBelow(BaseNode* from, const Node* end)
{
    for (int32_t i = 0; i < from->GetNumChildren(); ++i)
    {
        Node* child = Node::AsTransformable(from->GetChild(i));
        if (!child)
            continue;
        if (child == end || SearchBelow(child, end))
        {
            // Added while the recursion unwinds, which puts the deepest node first.
            m_chain.Add(child);
            return true;
        }
    }
    return false;
}

void IKChainNode::UpdateChain(TransformState& ctx, int32_t k)
{
    const int32_t length = m_chain.GetCount();
    // With k = 1 in a chain of four, n is 2: chain[1] is updated below chain[2] as it stands, then
    // chain[0]. Joints above k are unaffected by a change at k and are skipped.
    const int32_t n = (k == kWholeChain || k >= length) ? length : k + 1;
    for (int32_t i = n - 1; i >= 0; --i)
    {
        Node* joint = m_chain[i];
        // Taken from the chain rather than from the node, whose first parent need not be the one
        // the chain runs through.
        BaseNode* parent = i + 1 < length ? m_chain[i + 1] : joint->GetParent(0);
        joint->UpdateEnvelopes(ctx, ctx.m_time, 0);
        joint->UpdateWorldTransform(ctx, parent);
    }
}

float IKChainNode::DistanceToGoal(const Core::Vector3& goal) const
{
    return (m_chain[0]->m_worldMatrix.GetTranslation() - goal).Length();
}

void IKChainNode::Solve(TransformState& ctx)
{
    const int32_t length = m_chain.GetCount();
    Core::BaseNode* goalNode = m_endGoal.GetNode(0);
    if (length == 0 || !goalNode)
        return;
    // The first distance is measured from world matrices, so these must match the current time and
    // angles before any step.
    UpdateChain(ctx, kWholeChain);
    for (int32_t n = 0; n < kIterations; ++n)
    {
        const Core::Vector3 goal = goalNode->m_worldMatrix.GetTranslation();
        if (DistanceToGoal(goal) <= kGoalTolerance)
            continue;
        // A chain of three gives the end joint 34 of the 100 steps and the other two 33 each.
        StepJoint(ctx, n % length, goal);
    }
}

void IKChainNode::StepJoint(TransformState& ctx, int32_t joint, const Core::Vector3& goal)
{
    Node* node = m_chain[joint];
    const Bone* bone = Bone::AsBone(node);
    for (const Node::TransformEnvelope axis : kJointAxes)
    {
        Envelope& angle = node->m_transform[axis];
        const float a0 = angle.GetValue();
        angle.SetValue(a0 - kProbeAngle);
        UpdateChain(ctx, joint);
        const float below = DistanceToGoal(goal);
        angle.SetValue(a0 + kProbeAngle);
        UpdateChain(ctx, joint);
        const float above = DistanceToGoal(goal);
        // The step is the change of distance over the probe span itself.
        const float delta = above - below;
        float a = a0;
        // Equal distances put the joint back at a0 as it was; the limits apply only to an angle
        // that moves.
        if (delta != 0.0f)
        {
            // Moves against the slope: from a0 = 0.5, distances of 2.004 below and 1.996 above
            // give a delta of -0.008 and a new angle of 0.508.
            a = a0 - delta;
            if (bone)
            {
                const float* limits = BoneLimits(*bone, axis);
                // Maximum last, so limits given the wrong way round still
                // give one of them rather than an undefined clamp.
                a = std::min(std::max(a, limits[0]), limits[1]);
            }
        }
        angle.SetValue(a);
        // The second probe left the matrices at a0 + kProbeAngle, so the chosen angle must be
        // carried through before the next axis is measured.
        UpdateChain(ctx, joint);
    }
}

} // namespace Halvenmark::Scenegraph
