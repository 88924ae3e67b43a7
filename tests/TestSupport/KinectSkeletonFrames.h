#pragma once

#include <cstdint>
#include <cstring>
#include <memory>

#include "Core/Math/Quaternion.h"
#include "Core/Math/Vector.h"
#include "Core/System/KinectManager.h"
#include "Scenegraph/Mocap/KinectSkeletonNode.h"

// Skeleton frames written into the first-generation Kinect's device records
// as a camera would: the managers open no device here, so tests put the
// device and its frames in place themselves.
namespace Halvenmark::Test {

// Writes one joint of one body record of a frame.
inline void WriteKinectJoint(KinectSkeletonFrame& frame, int32_t body, int32_t joint, const Core::Vector3& position,
                             const Core::Quaternion& orientation = Core::Quaternion())
{
    using Skeleton = Scenegraph::KinectSkeletonNode;
    uint8_t* record = frame.m_skeletonData + body * Skeleton::kBodyRecordBytes;
    const float p[3] = {position.x, position.y, position.z};
    const float q[4] = {orientation.x, orientation.y, orientation.z, orientation.w};
    std::memcpy(record + Skeleton::kPositionsOffset + joint * sizeof(p), p, sizeof(p));
    std::memcpy(record + Skeleton::kOrientationsOffset + joint * sizeof(q), q, sizeof(q));
}

inline void WriteKinectTracked(KinectSkeletonFrame& frame, int32_t body, int32_t tracked)
{
    using Skeleton = Scenegraph::KinectSkeletonNode;
    std::memcpy(frame.m_skeletonData + body * Skeleton::kBodyRecordBytes + Skeleton::kTrackedOffset, &tracked,
                sizeof(tracked));
}

// A manager with one device whose latest skeleton frame is fresh and valid.
struct KinectWithDevice
{
    KinectWithDevice()
    {
        m_manager.m_devices.push_back(std::make_unique<KinectDevice>());
        m_device = m_manager.m_devices.back().get();
        // The latest frame is the one before the write position.
        m_device->m_skeletonWritePosition = 1;
        Latest().m_valid = 1;
        Latest().m_age = 0;
    }

    KinectSkeletonFrame& Latest() { return m_device->m_skeletonFrames[0]; }

    KinectManager m_manager;
    KinectDevice* m_device = nullptr;
};

} // namespace Halvenmark::Test
