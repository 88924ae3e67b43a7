#include "Devices/PerceptionNeuron.h"

#include "Base/LogMessage.h"
#include "Core/System/MocapRecording.h"

namespace Halvenmark::Core {

PerceptionNeuron::PerceptionNeuron(LibraryLoader loader, const PerformanceClock& clock)
    : m_loader(std::move(loader)), m_clock(clock)
{
}

PerceptionNeuron::~PerceptionNeuron()
{
    (void)StopRecording();
    Disconnect();
    m_library.reset();
}

bool PerceptionNeuron::LoadLibrary()
{
    if (m_library)
        return true;
    m_library = m_loader ? m_loader(kLibraryName) : nullptr;
    if (!m_library)
    {
        HM_REPORT(Warning, kReportSource) << "Failed to load " << kLibraryName;
        return false;
    }
    return true;
}

bool PerceptionNeuron::Connect(const std::string& address, int32_t port)
{
    if (!LoadLibrary())
        return false;
    if (GetConnection(address, port))
        return true;
    DestroyConnection();

    auto connection = std::make_unique<PerceptionNeuronConnection>(m_clock);
    auto thread = std::make_unique<PerceptionNeuronThread>(*connection, *m_library, address, port);
    if (!thread->Start())
        return false;
    connection->m_address = address;
    connection->m_port = port;
    connection->m_thread = std::move(thread);
    m_connection = std::move(connection);
    return true;
}

void PerceptionNeuron::Update()
{
    if (!m_library || !m_connection)
        return;
    PerceptionNeuronThread* thread = m_connection->m_thread.get();
    if (thread && !thread->HasFailed())
        m_connection->m_joints.Swap(thread);
    else
        DestroyConnection();
}

PerceptionNeuronConnection* PerceptionNeuron::GetConnection(const std::string& address, int32_t port) const
{
    if (m_connection && m_connection->m_address == address && m_connection->m_port == port)
        return m_connection.get();
    return nullptr;
}

void PerceptionNeuron::Disconnect()
{
    if (!m_library)
        return;
    (void)StopRecording();
    DestroyConnection();
}

void PerceptionNeuron::DestroyConnection()
{
    if (!m_connection)
        return;
    // A recording outlives no connection: what it holds is written first.
    (void)StopRecording();
    MocapReaderThread::Stop(m_connection->m_thread);
    m_connection.reset();
}

bool PerceptionNeuron::StartRecording(const std::string& path)
{
    (void)StopRecording();
    if (!m_connection)
        return true;
    // The file appears under its name only once the recording is written
    // whole; an abandoned or failed one leaves nothing behind.
    auto stream = std::make_unique<AtomicFile>();
    if (!stream->Begin(path))
        return false;
    ThreadLockScope lock(m_connection->m_thread.get());
    m_connection->m_targetStream = stream.get();
    m_connection->m_recordedFrames.Clear();
    m_connection->m_lastRecordedTime = 0.0;
    m_recordingStream = std::move(stream);
    return true;
}

bool PerceptionNeuron::StopRecording()
{
    if (!m_recordingStream)
        return true;
    if (m_connection)
    {
        ThreadLockScope lock(m_connection->m_thread.get());
        WriteRecording(*m_connection);
    }
    if (!m_recordingStream->Commit())
        HM_REPORT(Warning, kReportSource) << "The motion recording could not be written";
    m_recordingStream.reset();
    return true;
}

void PerceptionNeuron::WriteRecording(PerceptionNeuronConnection& connection)
{
    AtomicFile* stream = connection.m_targetStream;
    if (!stream)
        return;
    if (!MocapRecording::Write(*stream, connection.m_recordedFrames.GetData(), connection.m_recordedFrames.GetCount()))
        HM_REPORT(Warning, kReportSource) << "The motion recording was cut short";
    connection.m_recordedFrames.Clear();
    connection.m_targetStream = nullptr;
    connection.m_clock.Reset();
}

} // namespace Halvenmark::Core
