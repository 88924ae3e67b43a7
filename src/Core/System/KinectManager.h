#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

// The first-generation Kinect manager and its device records. This build
// opens no Kinect: the records keep their full shape for the handler, the
// source nodes and the skeleton nodes, and the lists stay empty.
namespace Halvenmark {

// Eight body records of the skeleton node's layout, zero until a camera
// fills them.
struct KinectSkeletonFrame
{
    static constexpr size_t kSkeletonDataBytes = 7840;

    uint8_t m_skeletonData[kSkeletonDataBytes] = {};
    uint32_t m_value = 0;
    int32_t m_age = 100000;
    int32_t m_valid = 0;
};

class KinectDevice
{
public:
    static constexpr int32_t kSkeletonRingSize = 4;
    // A skeleton frame older than this many frames is no longer shown.
    static constexpr int32_t kSkeletonMaxAge = 20;

    bool HasNewColour() const { return m_open && m_colourWritten != m_colourLastRead + 1; }
    bool HasNewDepth() const { return m_open && m_depthWritten != m_depthLastRead + 1; }
    bool HasNewFrame() const { return m_open && (HasNewColour() || HasNewDepth()); }
    // Without a camera there is nothing to copy.
    void CopyColour(void* /*destination*/, uint32_t /*pitch*/) {}
    void CopyDepth(void* /*destination*/, uint32_t /*pitch*/) {}
    // The last complete frame of the ring, null when it is stale or not valid.
    const KinectSkeletonFrame* GetLatestSkeletonFrame() const;

    int32_t m_open = 0;
    int32_t m_colourLastRead = -10;
    int32_t m_colourWritten = 0;
    int32_t m_depthLastRead = -10;
    int32_t m_depthWritten = 0;
    int32_t m_skeletonWritePosition = 0;
    KinectSkeletonFrame m_skeletonFrames[kSkeletonRingSize];
    std::wstring m_identifier;
    uint32_t m_colourWidth = 640;
    uint32_t m_colourHeight = 480;
    uint32_t m_depthWidth = 640;
    uint32_t m_depthHeight = 480;
    int32_t m_colourFlag = 0;
};

class KinectManager
{
public:
    static constexpr int32_t kJointCount = 20;

    // The process-wide manager registers itself; a later one takes over
    // until it is destroyed.
    KinectManager();
    ~KinectManager();
    KinectManager(const KinectManager&) = delete;
    KinectManager& operator=(const KinectManager&) = delete;

    static KinectManager* GetManager() { return s_instance; }

    // 0 when open already; otherwise keeps the configuration and answers
    // 1114 with "Kinect disabled in this version.".
    int32_t Open(int32_t a, int32_t b, int32_t c, int32_t d, int32_t e);
    void Close() { m_open = false; }
    uint32_t GetDeviceCount() const { return uint32_t(m_devices.size()); }
    KinectDevice* GetDevice(uint32_t index) const;
    // Descending order of the identifiers.
    void SortDevicesById();
    // The parent of a joint of the 20-joint skeleton; -1 for the root and
    // for indices outside it.
    static int32_t GetJointParent(int32_t joint);

    uint32_t m_colourWidth = 640;
    uint32_t m_colourHeight = 480;
    uint32_t m_depthWidth = 640;
    uint32_t m_depthHeight = 480;
    std::vector<std::unique_ptr<KinectDevice>> m_devices;
    bool m_open = false;
    int32_t m_configuration[5] = {4, 0, 0, 0, 640};

private:
    KinectManager* m_previous = nullptr;
    static inline KinectManager* s_instance = nullptr;
};

// The error number of a device open that cannot succeed.
constexpr int32_t kDeviceOpenUnavailable = 1114;

} // namespace Halvenmark
