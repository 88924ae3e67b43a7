/*
 * Feeds the depth skeleton from the record GetBody returns, and reports no body unless the device
 * source exists and that record is marked as tracked.
 */
#include "Scenegraph/Mocap/Kinect2SkeletonNode.h"

#include <cstring>

#include "Core/Renderer/BaseRenderDevice.h"
#include "Core/System/Kinect2Manager.h"

namespace Halvenmark::Scenegraph {

// ReadBody copies the record's joint arrays whole, so its joint count has to agree with the table
// by which the copied rows are read.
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
