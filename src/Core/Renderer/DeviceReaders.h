#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace Halvenmark::Core {

// The device's side of the motion-capture and camera-tracking readers of the
// device and sensor subsystem: what the render device creates, serves once a
// frame and deletes. The readers' own work (their libraries, threads and
// protocols) lives in their subclasses.

// The Perception Neuron reader; made by the device on first request.
class PerceptionNeuron
{
public:
    virtual ~PerceptionNeuron() = default;
    // Once a frame: looks after the reader thread when its library is loaded.
    virtual void Service() {}
};

// The Enliven reader; made by the device on first request.
class Enliven
{
public:
    virtual ~Enliven() = default;
    virtual void Service() {}
};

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
