#pragma once

#include <cstdint>
#include <span>
#include <vector>

#include "Core/Math/Matrix.h"
#include "Core/Math/Quaternion.h"
#include "Core/Math/Vector.h"
#include "Devices/JointFilter.h"
#include "Scenegraph/Graph/Node.h"
#include "Scenegraph/Mocap/SkeletonRig.h"

namespace Halvenmark::Scenegraph {

// One joint of a depth camera's skeleton: the name rig nodes are matched
// by (and its input is called), the joint its derived rotation points away
// from (-1 for the root), and the rotation that turns a rig bone from its
// modelled pose.
struct DepthSkeletonJoint
{
    const char* m_name;
    int32_t m_parent;
    BindRotation m_bind;
};

// Drives a rig with a body tracked by a depth camera. Each evaluation it
// takes the body's joints, smooths them, optionally rebuilds their
// orientations from the bone directions, and writes a local matrix into
// every rig node bound to a joint: a bone (other than the root's) takes the
// joint's rotation under its parent at its own rest position, any other
// node the joint's whole matrix in the skeleton node's space. The two Kinect
// generations differ in their joint tables and where bodies come from.
class DepthSkeletonNode : public Node
{
public:
    static constexpr int32_t kMaxJoints = 25;
    static constexpr float kResetJitterRadius = 0.025f;

    // The joints of one body as the source delivers them.
    struct BodyJoints
    {
        float m_positions[kMaxJoints][3] = {};
        float m_orientations[kMaxJoints][4] = {};
    };

    ~DepthSkeletonNode() override;

    void Update(RenderContext& ctx, BaseRenderManager* rm) override;
    void UpdateHierarchy(BaseNode* parent, RenderContext& ctx, BaseRenderManager* rm) override;
    // Restarts the smoothing of every joint.
    void ResetState() override;
    int32_t GetInputs(Core::NodeInput** out, int32_t capacity) override;
    int32_t GetEnvelopes(Core::Envelope** out, int32_t capacity) override;

    // One evaluation: bindings, body, filter, rotations, drive.
    void EvaluateSkeleton(RenderContext& ctx);

    int32_t GetJointCount() const { return int32_t(m_joints.size()); }
    const DepthSkeletonJoint& GetJoint(int32_t joint) const { return m_joints[joint]; }
    NodeInput& GetJointInput(int32_t joint) { return m_rig.GetJointInput(joint); }
    const std::vector<Node*>& GetBoundNodes(int32_t joint) const { return m_rig.GetBoundNodes(joint); }
    // In skeleton space: the scaled position and the joint's rotation.
    const Core::Matrix& GetJointMatrix(int32_t joint) const { return m_jointMatrices[joint]; }
    const Core::Vector3& GetJointPosition(int32_t joint) const { return m_jointPositions[joint]; }
    const Core::Quaternion& GetBindQuaternion(int32_t joint) const { return m_bindQuaternions[joint]; }
    const Core::JointFilter& GetFilter() const { return m_filter; }

    NodeInput m_hierarchyRoot{"Hierarchy Root", Core::kManyLinkInput};
    Envelope m_inputSkeletonScale{"Input Skeleton Scale", 0.01f};
    Envelope m_smoothing{"Smoothing", 0.0f};
    // 1 when the last evaluation applied a body, else 0.
    Envelope m_skeletonValid{"Skeleton Valid", 0.0f};
    int32_t m_avatarIndex = 0;
    int32_t m_useActiveSkeleton = 1;
    int32_t m_deriveRotations = 1;
    int32_t m_rotateBindPose = 0;

protected:
    explicit DepthSkeletonNode(std::span<const DepthSkeletonJoint> joints);

    // The body of this evaluation; false when there is no source to take
    // one from, which leaves the rig as it is.
    virtual bool ReadBody(BodyJoints& body) = 0;

private:
    void StoreValid(float valid);
    void FilterBody(const BodyJoints& body);
    void DeriveRotations();
    void FormJoints(float scale);
    void DriveBoundNodes(RenderContext& ctx);
    Core::Matrix LocalMatrixOf(const Node& node, int32_t joint) const;

    std::span<const DepthSkeletonJoint> m_joints;
    std::vector<const char*> m_jointNames;
    SkeletonRig m_rig;
    Core::JointFilter m_filter;
    BodyJoints m_body;
    // This evaluation's filtered (and possibly derived) joints.
    Core::Vector3 m_filteredPositions[kMaxJoints];
    Core::Quaternion m_filteredOrientations[kMaxJoints];
    Core::Quaternion m_worldRotations[kMaxJoints];
    Core::Matrix m_jointMatrices[kMaxJoints];
    Core::Vector3 m_jointPositions[kMaxJoints];
    Core::Quaternion m_bindQuaternions[kMaxJoints];
};

} // namespace Halvenmark::Scenegraph
