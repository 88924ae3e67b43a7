#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

// The second-generation Kinect manager, its device records and the body
// record the handler and the skeleton node read. This build opens no Kinect.
namespace Halvenmark {

struct Kinect2Body
{
    static constexpr int32_t kJointCount = 25;

    Kinect2Body();

    float m_jointPositions[kJointCount][3] = {};
    // Quaternions x, y, z, w.
    float m_jointOrientations[kJointCount][4];
    std::vector<int32_t> m_handStates;
    std::vector<int32_t> m_jointTrackingStates;
    uint64_t m_trackingId = 0;
    // On a device: the camera tracks the body. On the handler: the body is
    // valid (tracked and refreshed within the last 20 frames).
    int32_t m_tracked = 0;
    int32_t m_age = 0;
};

class Kinect2Device
{
public:
    static constexpr int32_t kBodyCount = 6;

    bool HasNewFrame() const { return m_open && m_frameWritten != m_lastRead + 1; }
    // Without a camera there is nothing to copy.
    void CopyFrames(void* /*depth*/, uint32_t /*depthPitch*/, void* /*colour*/, uint32_t /*colourPitch*/,
                    void* /*alignment*/, uint32_t /*alignmentPitch*/)
    {
    }

    int32_t m_open = 0;
    std::wstring m_identifier;
    Kinect2Body m_bodies[kBodyCount];
    uint32_t m_colourWidth = 640;
    uint32_t m_colourHeight = 480;
    uint32_t m_depthWidth = 512;
    uint32_t m_depthHeight = 424;
    int32_t m_frameWritten = 0;
    int32_t m_lastRead = -10;
    int32_t m_colourFlag = 0;
};

class Kinect2Manager
{
public:
    // The process-wide manager registers itself; a later one takes over
    // until it is destroyed.
    Kinect2Manager();
    ~Kinect2Manager();
    Kinect2Manager(const Kinect2Manager&) = delete;
    Kinect2Manager& operator=(const Kinect2Manager&) = delete;

    static Kinect2Manager* GetManager() { return s_instance; }

    // 0 when open already; otherwise keeps the values and answers 1114 with
    // "Kinect disabled in this version.".
    int32_t Open(int32_t skeleton, int32_t colour);
    void Close() { m_open = false; }
    uint32_t GetDeviceCount() const { return uint32_t(m_devices.size()); }
    Kinect2Device* GetDevice(uint32_t index) const;

    bool m_open = false;
    int32_t m_configuration[2] = {0, 0};
    std::vector<std::unique_ptr<Kinect2Device>> m_devices;

private:
    Kinect2Manager* m_previous = nullptr;
    static inline Kinect2Manager* s_instance = nullptr;
};

} // namespace Halvenmark
