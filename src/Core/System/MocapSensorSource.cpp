/*
 * Keeps the process's sensor source, its waiting worker thread and the file that sensor
 * orientations are recorded to. Activate has to succeed before StartRecording opens a file;
 * WriteFrame then appends one buffer per call until StopRecording or a failed write ends it.
 * Starting, writing and stopping hold the worker thread's lock while they use the stream.
 */
#include "Core/System/MocapSensorSource.h"

#include "Base/LogMessage.h"
#include "Core/File/FileStream.h"

namespace Halvenmark::Core {

namespace {

// Each quaternion is stored as x, y, z, w in 32-bit floats.
constexpr uint64_t kQuaternionBytes = 4 * sizeof(float);

} // namespace

MocapSensorThread::~MocapSensorThread() = default;

void MocapSensorThread::Run()
{
    // The stop request alone ends the loop; a wait that returns without one just begins again.
    while (!IsStopRequested())
        (void)GetStopEvent().Wait(true);
}

MocapSensorSource*& MocapSensorSource::InstanceSlot()
{
    static MocapSensorSource* instance = nullptr;
    return instance;
}

MocapSensorSource::MocapSensorSource()
{
    InstanceSlot() = this;
}

MocapSensorSource::~MocapSensorSource()
{
    // Comes before the thread is ended, because StopRecording takes its lock through m_thread.
    StopRecording();
    if (m_thread)
    {
        // The request has to precede the wait, since Run returns only once it sees it.
        m_thread->RequestStop();
        m_thread->WaitForExit();
        m_thread.reset();
    }
    // A later source may have taken the slot; it keeps it.
    if (InstanceSlot() == this)
        InstanceSlot() = nullptr;
}

bool MocapSensorSource::Activate(int32_t threadValue)
{
    if (m_thread)
        return false;
    // Held locally until it runs, so a failed start leaves m_thread empty and Activate can be
    // tried again.
    auto thread = std::make_unique<MocapSensorThread>(threadValue);
    if (!thread->Start())
        return false;
    m_thread = std::move(thread);
    m_active = 1;
    return true;
}

bool MocapSensorSource::GetSensorOrientation(int32_t /*sensorId*/, Quaternion& out) const
{
    out = Quaternion();
    return false;
}

void MocapSensorSource::SetInitialPose()
{
    // Front buffer 0 supplies elements 0 to 15, front buffer 1 elements 16 to 31.
    for (int32_t i = 0; i < kNumSensors; ++i)
        m_initialPose[i] = m_orientations[m_front * kNumSensors + i];
}

bool MocapSensorSource::StartRecording(const std::string& path)
{
    // Runs ahead of the activity test, so even a call that records nothing ends the previous
    // recording.
    StopRecording();
    if (!m_active || !m_thread)
        return true;
    ThreadLockScope lock(m_thread.get());
    auto stream = std::make_unique<FileStream>();
    if (!stream->OpenForWrite(path, true))
    {
        stream->Close();
        return false;
    }
    m_recording = std::move(stream);
    const int32_t header[4] = {kRecordingVersion, kNumSensors, 0, 0};
    bool written = true;
    // After the first short write the && skips the remaining words and the pose.
    for (const int32_t& word : header)
        written = written && m_recording->WriteInt32(&word) == sizeof(int32_t);
    written = written && WriteQuaternions(m_initialPose);
    if (!written)
    {
        HM_WARNING() << "Could not write the sensor recording " << path;
        CloseRecording();
        return false;
    }
    return true;
}

void MocapSensorSource::WriteFrame()
{
    ThreadLockScope lock(m_thread.get());
    if (!m_recording)
        return;
    // With m_front at 0 this is 1, so the 16 quaternions from element 16 on are written, 256 bytes
    // a frame.
    const int32_t back = 1 - m_front;
    if (!WriteQuaternions(&m_orientations[back * kNumSensors]))
    {
        HM_WARNING() << "Could not write a sensor recording frame; the recording stops";
        CloseRecording();
    }
}

bool MocapSensorSource::StopRecording()
{
    ThreadLockScope lock(m_thread.get());
    CloseRecording();
    return true;
}

bool MocapSensorSource::WriteQuaternions(const Quaternion* quaternions)
{
    for (int32_t i = 0; i < kNumSensors; ++i)
    {
        // Copied out by name, so the file order does not depend on how Quaternion lays out its
        // members.
        const float values[4] = {quaternions[i].x, quaternions[i].y, quaternions[i].z, quaternions[i].w};
        if (m_recording->Write(values, kQuaternionBytes) != kQuaternionBytes)
            return false;
    }
    return true;
}

void MocapSensorSource::CloseRecording()
{
    // Takes no lock itself: its callers already hold it.
    if (!m_recording)
        return;
    m_recording->Close();
    m_recording.reset();
}

} // namespace Halvenmark::Core
