#include "Scenegraph/Mocap/Kinect2SkeletonNode.h"

#include <cstring>

#include "Core/Renderer/BaseRenderDevice.h"
#include "Core/System/Kinect2Manager.h"

namespace Halvenmark::Scenegraph {

// The first 20 joints are the first generation's, under another hierarchy:
// the head and shoulders hang from the neck.
const DepthSkeletonJoint Kinect2SkeletonNode::kJoints[kJointCount] = {
    {"Hips", -1, kBindIdentity},
    {"Spine", 0, kBindIdentity},
    {"Head", 20, kBindIdentity},
    {"<head_end>", 2, kBindIdentity},
    {"LeftShoulder", 20, kBindLeftArm},
    {"LeftArm", 4, kBindLeftArm},
    {"LeftForeArm", 5, kBindLeftArm},
    {"LeftHand", 6, kBindLeftArm},
    {"RightShoulder", 20, kBindRightArm},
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
    {"Neck", 1, kBindIdentity},
    {"<hand_tip_left>", 7, kBindIdentity},
    {"<thumb_left>", 7, kBindIdentity},
    {"<hand_tip_right>", 11, kBindIdentity},
    {"<thumb_right>", 11, kBindIdentity},
};

static_assert(Kinect2SkeletonNode::kJointCount == Kinect2Body::kJointCount);

Kinect2SkeletonNode::Kinect2SkeletonNode() : DepthSkeletonNode(kJoints) {}

Kinect2SkeletonNode::~Kinect2SkeletonNode() = default;

bool Kinect2SkeletonNode::HasBodySource()
{
    const Kinect2Manager* manager = Kinect2Manager::GetManager();
    return Core::BaseRenderDevice::GetInstance() && manager && manager->GetDevice(0);
}

bool Kinect2SkeletonNode::ReadBody(BodyJoints& body)
{
    if (!HasBodySource())
        return false;
    const Kinect2Body* source = GetBody();
    if (!source || !source->m_tracked)
        return false;
    std::memcpy(body.m_positions, source->m_jointPositions, sizeof(source->m_jointPositions));
    std::memcpy(body.m_orientations, source->m_jointOrientations, sizeof(source->m_jointOrientations));
    return true;
}

} // namespace Halvenmark::Scenegraph
