#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace Halvenmark::Core {

// The device's side of the camera-tracking and NatNet readers: what the
// render device serves once a frame. The readers' own work (their libraries,
// threads and protocols) lives in their subclasses.

// A process-wide manager that copies what its reader thread received to
// the values the nodes read, once a frame. Each kind has one instance at a
// time, registered by its constructor.
class FrameLatchingManager
{
public:
    virtual ~FrameLatchingManager() = default;
    virtual void Latch() {}
};

// What one camera-tracking receiver latched for the current frame: the
// tracked camera's place, its pan, tilt and roll and its horizontal field of
// view, all in degrees where angles.
struct StypeReceiver
{
    bool m_valid = false;
    float m_x = 0.0f;
    float m_y = 0.0f;
    float m_z = 0.0f;
    float m_pan = 0.0f;
    float m_tilt = 0.0f;
    float m_roll = 0.0f;
    float m_horizontalFieldOfView = 0.0f;
};

// Camera tracking: every camera's values step along each frame.
class StypeManager : public FrameLatchingManager
{
public:
    StypeManager();
    ~StypeManager() override;
    static StypeManager* GetInstance() { return s_instance; }

    int32_t GetReceiverCount() const { return static_cast<int32_t>(m_receivers.size()); }
    // Null past the count.
    const StypeReceiver* GetReceiver(int32_t index) const
    {
        return index >= 0 && index < GetReceiverCount() ? &m_receivers[static_cast<size_t>(index)] : nullptr;
    }

    // Filled by the receivers' latch.
    std::vector<StypeReceiver> m_receivers;

private:
    static StypeManager* s_instance;
};

} // namespace Halvenmark::Core
