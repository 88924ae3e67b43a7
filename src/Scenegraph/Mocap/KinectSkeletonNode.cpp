/*
 * Feeds the depth skeleton from the latest skeleton frame of one Kinect device. ReadBody finds the
 * frame, picks one of its body records and copies the joints out by byte offset. If the render
 * device, manager, Kinect device or frame is absent, it reports no body.
 */
#include "Scenegraph/Mocap/KinectSkeletonNode.h"

#include <cstring>

#include "Core/Renderer/BaseRenderDevice.h"
#include "Core/System/KinectManager.h"

namespace Halvenmark::Scenegraph {

// The frame is a plain byte block addressed through these constants, so the records must fill it
// exactly and the tracked flag must be the last four bytes of each.
static_assert(KinectSkeletonNode::kBodyCount * KinectSkeletonNode::kBodyRecordBytes ==
              KinectSkeletonFrame::kSkeletonDataBytes);
static_assert(KinectSkeletonNode::kTrackedOffset + 4 == KinectSkeletonNode::kBodyRecordBytes);

KinectSkeletonNode::KinectSkeletonNode() : DepthSkeletonNode(kJoints) {}

KinectSkeletonNode::~KinectSkeletonNode() = default;

const KinectSkeletonFrame* KinectSkeletonNode::FindSkeletonFrame() const
{
    const KinectManager* manager = KinectManager::GetManager();
    if (!Core::BaseRenderDevice::GetInstance() || !manager || m_deviceIndex < 0 ||
        uint32_t(m_deviceIndex) >= manager->GetDeviceCount())
        return nullptr;
    const KinectDevice* device = manager->GetDevice(uint32_t(m_deviceIndex));
    return device ? device->GetLatestSkeletonFrame() : nullptr;
}

int32_t KinectSkeletonNode::ChooseBody(const KinectSkeletonFrame& frame) const
{
    if (!m_useActiveSkeleton)
    {
        // Compared unsigned, so a negative index takes the last body too.
        const uint32_t avatar = uint32_t(m_avatarIndex);
        return avatar < uint32_t(kBodyCount) ? int32_t(avatar) : kBodyCount - 1;
    }
    for (int32_t body = 0; body < kBodyCount; ++body)
    {
        int32_t tracked = 0;
        std::memcpy(&tracked, frame.m_skeletonData + body * kBodyRecordBytes + kTrackedOffset, sizeof(tracked));
        if (tracked)
            return body;
    }
    // With nobody tracked the first record is used, so ReadBody still succeeds.
    return 0;
}

bool KinectSkeletonNode::ReadBody(BodyJoints& body)
{
    const KinectSkeletonFrame* frame = FindSkeletonFrame();
    if (!frame)
        return false;
    // The body is taken whether or not the camera tracks it.
    const uint8_t* record = frame->m_skeletonData + ChooseBody(*frame) * kBodyRecordBytes;
    // Fills the first 20 of the 25 rows: 240 bytes of positions at three floats a row, then 320 of
    // orientations at four.
    std::memcpy(body.m_positions, record + kPositionsOffset, kJointCount * sizeof(body.m_positions[0]));
    std::memcpy(body.m_orientations, record + kOrientationsOffset, kJointCount * sizeof(body.m_orientations[0]));
    return true;
}

} // namespace Halvenmark::Scenegraph
