#pragma once

#include <cstddef>
#include <cstdint>

#include "Scenegraph/Mocap/DepthSkeletonNode.h"

namespace Halvenmark {
struct KinectSkeletonFrame;
}

namespace Halvenmark::Scenegraph {

// A rig driven by a body of the first-generation Kinect's latest skeleton
// frame (20 joints). Nodes reacting to a tracked body (the flock affector's
// fade) know a linked skeleton by its prime.
class KinectSkeletonNode : public DepthSkeletonNode
{
public:
    static constexpr uint32_t m_nodeTypeId = 23;
    static constexpr int32_t kJointCount = 20;
    // Names in angle brackets or with leading underscores appear in no
    // ordinary rig's bone names: those joints drive only nodes linked to
    // their input.
    static constexpr DepthSkeletonJoint kJoints[kJointCount] = {
        {"Hips", -1, kBindIdentity},
        {"Spine", 0, kBindIdentity},
        {"Head", 1, kBindIdentity},
        {"<head_end>", 2, kBindIdentity},
        {"LeftShoulder", 2, kBindLeftArm},
        {"LeftArm", 4, kBindLeftArm},
        {"LeftForeArm", 5, kBindLeftArm},
        {"LeftHand", 6, kBindLeftArm},
        {"RightShoulder", 2, kBindRightArm},
        {"RightArm", 8, kBindRightArm},
        {"RightForeArm", 9, kBindRightArm},
        {"RightHand", 10, kBindRightArm},
        {"<hip_left>", 0, kBindHalfTurnZ},
        {"LeftUpLeg", 12, kBindHalfTurnZ},
        {"LeftLeg", 13, kBindHalfTurnZ},
        {"___LeftFoot", 14, kBindQuarterTurnX},
        {"<hip_right>", 0, kBindHalfTurnZ},
        {"RightUpLeg", 16, kBindHalfTurnZ},
        {"RightLeg", 17, kBindHalfTurnZ},
        {"___RightFoot", 18, kBindQuarterTurnX},
    };

    // A skeleton frame holds eight body records of 245 words: a head of 4,
    // the 20 positions, 80 words the node skips, the 20 orientations, 20
    // per-joint words, and the tracked flag.
    static constexpr int32_t kBodyCount = 8;
    static constexpr size_t kBodyRecordBytes = 980;
    static constexpr size_t kPositionsOffset = 16;
    static constexpr size_t kOrientationsOffset = kPositionsOffset + kJointCount * 3 * 4 + 80 * 4;
    static constexpr size_t kTrackedOffset = kOrientationsOffset + kJointCount * 4 * 4 + kJointCount * 4;

    KinectSkeletonNode();
    ~KinectSkeletonNode() override;

    uint32_t GetNodeTypeId() const override { return Node::m_nodeTypeId * m_nodeTypeId; }
    Core::BaseNode* CreateClone() override { return new KinectSkeletonNode(); }

    // The latest skeleton frame of the device the node follows; null
    // without a render device, a manager, the device or a fresh frame.
    const KinectSkeletonFrame* FindSkeletonFrame() const;
    // The body record the node takes from a frame.
    int32_t ChooseBody(const KinectSkeletonFrame& frame) const;

    // Not exposed: always the first device.
    int32_t m_deviceIndex = 0;

protected:
    bool ReadBody(BodyJoints& body) override;
};

} // namespace Halvenmark::Scenegraph
