#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "Core/Math/Quaternion.h"
#include "Core/System/Thread.h"

namespace Halvenmark::Core {

class FileStream;

// The worker of a sensor source. It carries one value given at its
// construction and does nothing but wait to be told to stop: the source
// needs a started thread for its lock and for recording.
class MocapSensorThread : public Thread
{
public:
    explicit MocapSensorThread(int32_t value) : m_value(value) {}
    ~MocapSensorThread() override;

    int32_t GetValue() const { return m_value; }

protected:
    void Run() override;

private:
    int32_t m_value;
};

// The orientations of a body-worn set of sensors, one source per process at
// most. Two buffers of orientations (the front one is current), an initial
// pose, a worker thread and a recording stream. Nothing in the player
// creates one, so every sensor node keeps the identity rotation; a source
// made by its owner is reachable through GetInstance until it is destroyed.
class MocapSensorSource
{
public:
    static constexpr int32_t kNumSensors = 16;
    static constexpr int32_t kNumBuffers = 2;
    // The recording header: version, sensor count and two unused words.
    static constexpr int32_t kRecordingVersion = 1;

    // Becomes the process's source.
    MocapSensorSource();
    // Stops the recording and the thread; the process has no source after.
    ~MocapSensorSource();

    MocapSensorSource(const MocapSensorSource&) = delete;
    MocapSensorSource& operator=(const MocapSensorSource&) = delete;

    // The process's source, or null.
    static MocapSensorSource* GetInstance() { return InstanceSlot(); }

    // Starts a worker thread carrying the value and marks the source
    // active, which recording requires. False, with nothing changed, when
    // the thread cannot be created or one exists already.
    bool Activate(int32_t threadValue);
    bool IsActive() const { return m_active != 0; }

    // No orientation reaches a sensor on this system: the identity, and
    // false, for every sensor id.
    bool GetSensorOrientation(int32_t sensorId, Quaternion& out) const;
    // The current orientations become the initial pose.
    void SetInitialPose();
    const Quaternion& GetInitialPose(int32_t sensor) const { return m_initialPose[sensor]; }

    // Starts recording to the file at the path, replacing it: the header
    // and the initial pose. A running recording is stopped first. True
    // without recording when the source is inactive or has no thread; false
    // when the file cannot be created.
    bool StartRecording(const std::string& path);
    // Appends the buffer that is not current, when recording.
    void WriteFrame();
    // Ends the recording (closing its file); true.
    bool StopRecording();
    bool IsRecording() const { return m_recording != nullptr; }

private:
    static MocapSensorSource*& InstanceSlot();

    // False when a quaternion was cut short.
    bool WriteQuaternions(const Quaternion* quaternions);
    void CloseRecording();

    int32_t m_active = 0;
    std::unique_ptr<MocapSensorThread> m_thread;
    // Buffer b holds sensor i at b x kNumSensors + i.
    Quaternion m_orientations[kNumBuffers * kNumSensors];
    Quaternion m_initialPose[kNumSensors];
    int32_t m_front = 0;
    std::unique_ptr<FileStream> m_recording;
};

} // namespace Halvenmark::Core
