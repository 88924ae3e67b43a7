#include "Core/System/KinectManager.h"

#include <algorithm>

#include "Base/LogMessage.h"

namespace Halvenmark {

namespace {
constexpr int32_t kJointParents[KinectManager::kJointCount] = {-1, 0, 1, 2, 2, 4, 5, 6, 2, 8,
                                                              9,  10, 0, 12, 13, 14, 0, 16, 17, 18};
} // namespace

const KinectSkeletonFrame* KinectDevice::GetLatestSkeletonFrame() const
{
    const int32_t position = (m_skeletonWritePosition + kSkeletonRingSize - 1) % kSkeletonRingSize;
    const KinectSkeletonFrame& frame = m_skeletonFrames[position < 0 ? 0 : position];
    return frame.m_valid && frame.m_age < kSkeletonMaxAge ? &frame : nullptr;
}

KinectManager::KinectManager() : m_previous(s_instance)
{
    s_instance = this;
}

KinectManager::~KinectManager()
{
    if (s_instance == this)
        s_instance = m_previous;
}

int32_t KinectManager::Open(int32_t a, int32_t b, int32_t c, int32_t d, int32_t e)
{
    if (m_open)
        return 0;
    const int32_t values[5] = {a, b, c, d, e};
    std::copy(std::begin(values), std::end(values), m_configuration);
    HM_WARNING() << "Kinect disabled in this version.";
    return kDeviceOpenUnavailable;
}

KinectDevice* KinectManager::GetDevice(uint32_t index) const
{
    return index < m_devices.size() ? m_devices[index].get() : nullptr;
}

void KinectManager::SortDevicesById()
{
    std::stable_sort(m_devices.begin(), m_devices.end(),
                     [](const auto& a, const auto& b) { return a->m_identifier > b->m_identifier; });
}

int32_t KinectManager::GetJointParent(int32_t joint)
{
    return joint >= 0 && joint < kJointCount ? kJointParents[joint] : -1;
}

} // namespace Halvenmark
