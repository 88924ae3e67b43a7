/*
 * Turns one tracked body into local matrices for the rig nodes bound to its joints. Both update
 * paths end in EvaluateSkeleton, which binds the rig, asks the subclass for a body, filters it,
 * may derive new orientations from the bone directions, forms the joint matrices and then drives
 * the nodes. The stages hand over through member arrays indexed by joint, so each relies on the
 * one before it having run in the same evaluation. Without a body no node is driven and the valid
 * envelope reads 0.
 */
#include "Scenegraph/Mocap/DepthSkeletonNode.h"

#include <cmath>

#include "Core/Math/MathUtils.h"
#include "Scenegraph/Objects/Bone.h"
#include "Scenegraph/Render/RenderContext.h"

namespace Halvenmark::Scenegraph {

namespace {

// A bone pointing this steeply up or down looks along z instead, where the
// y axis would leave its roll undefined.
constexpr float kSteepBone = 0.95f;

std::vector<const char*> NamesOf(std::span<const DepthSkeletonJoint> joints)
{
    std::vector<const char*> names;
    names.reserve(joints.size());
    for (const DepthSkeletonJoint& joint : joints)
        names.push_back(joint.m_name);
    return names;
}

} // namespace

// A table longer than kMaxJoints is cut to its first 25 entries, the size of the per-joint arrays.
// The names are taken from the cut span and then handed to the rig, which relies on m_joints,
// m_jointNames and m_rig being declared in that order.
DepthSkeletonNode::DepthSkeletonNode(std::span<const DepthSkeletonJoint> joints)
    : m_joints(joints.first(joints.size() < size_t(kMaxJoints) ? joints.size() : size_t(kMaxJoints))),
      m_jointNames(NamesOf(m_joints)), m_rig(m_jointNames)
{
    // Filled even while m_rotateBindPose is 0, so that the switch can be changed between
    // evaluations.
    for (size_t joint = 0; joint < m_joints.size(); ++joint)
        m_bindQuaternions[joint].SetFromMatrix(SkeletonRig::MakeBindRotation(m_joints[joint].m_bind));
    m_filter.Init(GetJointCount());
}

DepthSkeletonNode::~DepthSkeletonNode() = default;

void DepthSkeletonNode::Update(RenderContext& ctx, BaseRenderManager* rm)
{
    BaseNode::Update(ctx, rm);
    EvaluateSkeleton(ctx);
}

void DepthSkeletonNode::UpdateHierarchy(BaseNode* parent, RenderContext& ctx, BaseRenderManager* rm)
{
    BaseNode::UpdateHierarchy(parent, ctx, rm);
    EvaluateSkeleton(ctx);
}

void DepthSkeletonNode::ResetState()
{
    Node::ResetState();
    m_filter.SetParameters(m_smoothing.m_currentValue, 0.0f, 0.0f, kResetJitterRadius, 0.0f);
}

int32_t DepthSkeletonNode::GetInputs(Core::NodeInput** out, int32_t capacity)
{
    int32_t count = 0;
    AppendBounded<Core::NodeInput>(out, capacity, count, &m_hierarchyRoot);
    m_rig.AppendJointInputs(out, capacity, count);
    // The base class writes behind the entries already placed and is told only the room that is
    // left.
    if (count < capacity)
        count += Node::GetInputs(out + count, capacity - count);
    return count;
}

int32_t DepthSkeletonNode::GetEnvelopes(Core::Envelope** out, int32_t capacity)
{
    int32_t count = Node::GetEnvelopes(out, capacity);
    AppendBounded<Core::Envelope>(out, capacity, count, &m_inputSkeletonScale);
    AppendBounded<Core::Envelope>(out, capacity, count, &m_smoothing);
    AppendBounded<Core::Envelope>(out, capacity, count, &m_skeletonValid);
    return count;
}

void DepthSkeletonNode::EvaluateSkeleton(RenderContext& ctx)
{
    // An inactive node returns before StoreValid, so the valid envelope is not written and the
    // filter does not advance.
    if (!HasActiveFlag() || !IsActiveNow(ctx))
        return;
    m_rig.Bind(m_hierarchyRoot);
    const float scale = m_inputSkeletonScale.m_currentValue;
    if (!ReadBody(m_body))
    {
        StoreValid(0.0f);
        return;
    }
    FilterBody(m_body);
    if (m_deriveRotations)
        DeriveRotations();
    FormJoints(scale);
    DriveBoundNodes(ctx);
    StoreValid(1.0f);
}

void DepthSkeletonNode::StoreValid(float valid)
{
    m_skeletonValid.m_value = valid;
    m_skeletonValid.m_currentValue = valid;
}

void DepthSkeletonNode::FilterBody(const BodyJoints& body)
{
    m_filter.m_smoothing = m_smoothing.m_currentValue;
    m_filter.Update(body.m_positions, body.m_orientations);
    const Core::Array<Core::JointTransform>& output = m_filter.GetOutput();
    // Copied out because DeriveRotations overwrites orientations in place, which must not reach
    // back into the filter's own output.
    for (int32_t joint = 0; joint < GetJointCount(); ++joint)
    {
        m_filteredPositions[joint] = output[joint].m_position;
        m_filteredOrientations[joint] = output[joint].m_orientation;
    }
}

// Replaces the orientation of each joint that has a parent by one looking along the bone from
// parent to joint; a root keeps its tracked orientation. It works from the filtered positions, so
// it has to follow FilterBody. The skeleton scale may come later, since only the direction counts.
void DepthSkeletonNode::DeriveRotations()
{
    Core::Matrix quarterTurnX;
    quarterTurnX.SetRotationX(Core::kPi * 0.5f);
    for (int32_t joint = 0; joint < GetJointCount(); ++joint)
    {
        const int32_t parent = m_joints[joint].m_parent;
        if (parent < 0)
            continue;
        Core::Vector3 direction = m_filteredPositions[joint] - m_filteredPositions[parent];
        // Two joints in one place give the bone no direction to look along;
        // the joint keeps the orientation it was tracked with.
        if (direction.Length() == 0.0f)
            continue;
        direction.Normalise();
        // The limit of 0.95 lies about 18 degrees from the vertical. A direction of (0, 0.96,
        // 0.28) therefore takes z as its up vector, while (0, 0.8, 0.6) keeps y.
        const Core::Vector3 up = std::fabs(direction.y) > kSteepBone ? Core::Vector3(0.0f, 0.0f, 1.0f)
                                                                      : Core::Vector3(0.0f, 1.0f, 0.0f);
        Core::Matrix look;
        look.LookAt(direction, Core::Vector3(), up);
        // The view matrix is a pure rotation: its inverse is its transpose.
        Core::Matrix lookInverse;
        lookInverse.SetTranspose(look);
        m_filteredOrientations[joint].SetFromMatrix(quarterTurnX * lookInverse);
    }
}

void DepthSkeletonNode::FormJoints(float scale)
{
    // The scale acts on positions alone: at 0.01 a coordinate of 150 becomes 1.5 and the rotation
    // stays as it was. World rotations are kept beside the skeleton-space matrices because
    // LocalMatrixOf needs them for bones.
    const Core::Quaternion nodeRotation = SkeletonRig::UnitRotationOf(m_worldMatrix);
    for (int32_t joint = 0; joint < GetJointCount(); ++joint)
    {
        m_jointPositions[joint] = m_filteredPositions[joint] * scale;
        m_jointMatrices[joint] = SkeletonRig::RotationMatrix(m_filteredOrientations[joint], m_jointPositions[joint]);
        m_worldRotations[joint] = nodeRotation * m_filteredOrientations[joint];
    }
}

void DepthSkeletonNode::DriveBoundNodes(RenderContext& ctx)
{
    // Each driven node's subtree is evaluated as it is driven, so nodes
    // below several joints are visited once for each of them.
    const PlainVisitRun run(ctx);
    for (int32_t joint = 0; joint < GetJointCount(); ++joint)
    {
        // Each local matrix is formed just before its node is driven, not for all nodes up front,
        // because it depends on the parent's world matrix, which an earlier drive may have
        // changed.
        for (Node* node : m_rig.GetBoundNodes(joint))
            SkeletonRig::Drive(*node, LocalMatrixOf(*node, joint), ctx);
    }
}

Core::Matrix DepthSkeletonNode::LocalMatrixOf(const Node& node, int32_t joint) const
{
    // The root joint, and any node that is not a bone, stands where the
    // skeleton puts it.
    if (joint == 0 || !node.IsAKindOf(Bone::m_nodeTypeId))
        return m_jointMatrices[joint];
    // Taking the parent's world rotation out leaves the bone's local one: a parent turned 90
    // degrees and a joint turned 120 about the same axis give 30. The position is the bone's own
    // rest position, so tracked distances between joints do not stretch the rig.
    const BaseNode* parent = node.GetParent(0);
    Core::Quaternion parentInverse = parent ? SkeletonRig::UnitRotationOf(parent->m_worldMatrix) : Core::Quaternion();
    parentInverse.Invert();
    const Core::Quaternion bind = m_rotateBindPose ? m_bindQuaternions[joint] : Core::Quaternion();
    return SkeletonRig::RotationMatrix(parentInverse * m_worldRotations[joint] * bind, SkeletonRig::RestPosition(node));
}

} // namespace Halvenmark::Scenegraph
