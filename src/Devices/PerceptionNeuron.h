#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "Core/File/AtomicFile.h"
#include "Core/System/Array.h"
#include "Core/System/PerformanceClock.h"
#include "Core/System/Timer.h"
#include "Core/System/MocapFrameRecord.h"
#include "Devices/MocapJointTable.h"
#include "Devices/PerceptionNeuronThread.h"
#include "Platform/Mocap/NeuronDataReader.h"

namespace Halvenmark::Core {

// One connection to one suit server. The thread's lock guards the joint
// table's writes and swaps, the target stream, the recorded frames and the
// clock.
struct PerceptionNeuronConnection
{
    static constexpr int32_t kAvatarCount = 8;

    explicit PerceptionNeuronConnection(const PerformanceClock& clock) : m_joints(kAvatarCount), m_clock(false, clock) {}

    std::unique_ptr<PerceptionNeuronThread> m_thread;
    MocapJointTable m_joints;
    std::string m_address;
    int32_t m_port = 0;
    // The running recording's file, else none; owned by the reader.
    AtomicFile* m_targetStream = nullptr;
    // Avatar 0's frames since the recording started.
    Array<MocapFrameRecord> m_recordedFrames;
    // Seconds since the recording's first frame.
    Timer m_clock;
    // The time of the last frame kept, so frames come at most every
    // PerceptionNeuron::kRecordSpacing seconds.
    double m_lastRecordedTime = 0.0;
};

// The suit reader of the render device: one connection to a suit server at a
// time, eight performers' joints handed to the main thread once a frame, and
// a recording of performer 0. The reader library is loaded on the first
// Connect and stays loaded until the reader goes.
class PerceptionNeuron
{
public:
    using Library = Platform::Mocap::NeuronDataReaderLibrary;
    using LibraryLoader = std::function<std::unique_ptr<Library>(const std::string& name)>;

    static constexpr const char* kLibraryName = "NeuronDataReader.dll";
    static constexpr const char* kReportSource = "System/PerceptionNeuron";
    // Recorded frames are kept at least this many seconds apart.
    static constexpr double kRecordSpacing = 0.0125;

    explicit PerceptionNeuron(LibraryLoader loader = Platform::Mocap::LoadNeuronDataReader,
                              const PerformanceClock& clock = PerformanceClock::GetDefault());
    ~PerceptionNeuron();
    PerceptionNeuron(const PerceptionNeuron&) = delete;
    PerceptionNeuron& operator=(const PerceptionNeuron&) = delete;

    // True when that server is the current one or its new connection's
    // thread started; false when the library cannot be loaded (reported) or
    // the thread cannot start.
    bool Connect(const std::string& address, int32_t port);
    // Main thread, once a frame: swaps the joint table, or drops a
    // connection whose connect step failed.
    void Update();
    // The current connection when it serves that address and port, else
    // null: what consumers read the joints of.
    PerceptionNeuronConnection* GetConnection(const std::string& address, int32_t port) const;
    // The current connection, whatever it serves; null when none.
    PerceptionNeuronConnection* GetCurrentConnection() const { return m_connection.get(); }
    void Disconnect();

    // Records performer 0 into a file written whole when the recording
    // stops. Without a connection nothing is recorded and the answer is
    // true; false when the file cannot be begun.
    bool StartRecording(const std::string& path);
    // Writes and places the file of a running recording. True.
    bool StopRecording();
    bool IsRecording() const { return m_recordingStream != nullptr; }

    bool IsLibraryLoaded() const { return m_library != nullptr; }

private:
    bool LoadLibrary();
    void DestroyConnection();
    // Lock held: the header and every recorded frame, then the connection
    // forgets the recording.
    static void WriteRecording(PerceptionNeuronConnection& connection);

    LibraryLoader m_loader;
    const PerformanceClock& m_clock;
    std::unique_ptr<PerceptionNeuronConnection> m_connection;
    std::unique_ptr<AtomicFile> m_recordingStream;
    std::unique_ptr<Library> m_library;
};

} // namespace Halvenmark::Core
