#pragma once

#include <array>
#include <cstdint>

#include "Scenegraph/Mocap/DepthSkeletonNode.h"
#include "Scenegraph/Mocap/KinectSkeletonNode.h"

namespace Halvenmark {
struct Kinect2Body;
}

namespace Halvenmark::Scenegraph {

// The second generation's joints: the first generation's 20, with the head
// and shoulders hanging from a neck, then the neck, the hand tips and the
// thumbs.
constexpr std::array<DepthSkeletonJoint, 25> MakeKinect2Joints()
{
    std::array<DepthSkeletonJoint, 25> joints{};
    for (int32_t joint = 0; joint < KinectSkeletonNode::kJointCount; ++joint)
        joints[size_t(joint)] = KinectSkeletonNode::kJoints[joint];
    constexpr int32_t kNeck = 20;
    joints[2].m_parent = kNeck;
    joints[4].m_parent = kNeck;
    joints[8].m_parent = kNeck;
    joints[20] = {"Neck", 1, kBindIdentity};
    joints[21] = {"<hand_tip_left>", 7, kBindIdentity};
    joints[22] = {"<thumb_left>", 7, kBindIdentity};
    joints[23] = {"<hand_tip_right>", 11, kBindIdentity};
    joints[24] = {"<thumb_right>", 11, kBindIdentity};
    return joints;
}

// A rig driven by a body of the second-generation Kinect (25 joints). Where
// the bodies are kept is the device layer's business: the engine side
// answers them through GetBody.
class Kinect2SkeletonNode : public DepthSkeletonNode
{
public:
    static constexpr int32_t kJointCount = 25;
    static constexpr std::array<DepthSkeletonJoint, kJointCount> kJoints = MakeKinect2Joints();

    Kinect2SkeletonNode();
    ~Kinect2SkeletonNode() override;

    Core::BaseNode* CreateClone() override { return new Kinect2SkeletonNode(); }

    // The body record the node follows; null here, where no bodies are
    // reachable.
    virtual const Kinect2Body* GetBody() const { return nullptr; }

    // True when the render device and the Kinect2 manager's first device
    // exist, the source of every body.
    static bool HasBodySource();

protected:
    bool ReadBody(BodyJoints& body) override;
};

} // namespace Halvenmark::Scenegraph
