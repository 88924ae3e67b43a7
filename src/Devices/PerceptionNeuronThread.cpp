/*
 * Connects to a motion-capture server through the reader library and turns the frames it delivers
 * into joint samples. Run connects once and then sleeps until a stop; the frames come in on the
 * library's thread, through OnFrameData into TakeFrame, which holds this thread's lock while it
 * writes the joint table. Frames of avatar 0 go on to RecordFrame when a recording runs. The
 * destructor must clear the callbacks before it closes the socket.
 */
#include "Devices/PerceptionNeuronThread.h"

#include <cstring>

#include "Devices/PerceptionNeuron.h"

namespace Halvenmark::Core {

PerceptionNeuronThread::PerceptionNeuronThread(PerceptionNeuronConnection& connection, Library& library,
                                               std::string address, int32_t port)
    : m_connection(connection), m_library(library), m_address(std::move(address)), m_port(port)
{
}

PerceptionNeuronThread::~PerceptionNeuronThread()
{
    // ConnectStep registers callbacks only after it has stored a socket, so with no socket there
    // is nothing to undo.
    if (m_socket == 0)
        return;
    // The library keeps one pair of callbacks for all its sockets: they must
    // not reach this thread once it is gone.
    m_library.BRRegisterFrameDataCallback(nullptr, &OnFrameData);
    m_library.BRRegisterCalculationDataCallback(nullptr, &OnCalculationData);
    m_library.BRCloseSocket(m_socket);
}

void PerceptionNeuronThread::Run()
{
    FinishConnectStep(ConnectStep());
    while (!IsStopRequested())
        (void)GetStopEvent().Wait(true);
}

bool PerceptionNeuronThread::ConnectStep()
{
    if (m_socket != 0)
        return true;
    char address[kAddressBufferSize] = {};
    // The copy stops one byte short of the zeroed buffer, so the text keeps its ending NUL; a
    // longer address is cut to 255 characters.
    std::strncpy(address, m_address.c_str(), kAddressBufferSize - 1);
    const SocketRef socket = m_library.BRConnectTo(address, m_port);
    if (socket == 0)
        return false;
    m_socket = socket;
    m_library.BRRegisterFrameDataCallback(this, &OnFrameData);
    m_library.BRRegisterCalculationDataCallback(this, &OnCalculationData);
    return true;
}

void PerceptionNeuronThread::OnFrameData(void* user, SocketRef, const FrameHeader* header, const float* values)
{
    if (user && header && values)
        static_cast<PerceptionNeuronThread*>(user)->TakeFrame(*header, values);
}

void PerceptionNeuronThread::OnCalculationData(void*, SocketRef, const FrameHeader*, const float*) {}

void PerceptionNeuronThread::TakeFrame(const FrameHeader& header, const float* values)
{
    ThreadLockScope lock(this);
    if (!m_firstFrameSeen)
    {
        // Decided once: later frames are read with this stride whatever their own flag says.
        m_firstFrameSeen = true;
        m_valuesPerBone = header.m_withPositions != 0 ? 6 : 3;
    }
    const int32_t avatar = header.m_avatarIndex;
    if (avatar < 0 || avatar >= PerceptionNeuronConnection::kAvatarCount)
        return;
    // A frame shorter than every bone's values would be read past its end.
    if (int32_t(header.m_valueCount) < kMocapBoneCount * m_valuesPerBone)
        return;
    for (int32_t bone = 0; bone < kMocapBoneCount; ++bone)
    {
        MocapJointSample sample;
        // With six values per bone, bone 2 starts at value 12, its position in 12 to 14 and its
        // rotation in 15 to 17; with three it starts at 6 and has a rotation only.
        const float* v = values + size_t(bone) * size_t(m_valuesPerBone);
        if (m_valuesPerBone == 6)
        {
            sample.x = v[0];
            sample.y = v[1];
            sample.z = v[2];
            v += 3;
        }
        // Rotations arrive in the order Y, X, Z.
        sample.rotY = v[0];
        sample.rotX = v[1];
        sample.rotZ = v[2];
        m_connection.m_joints.WriteSample(avatar, bone, sample);
    }
    if (avatar == 0)
        RecordFrame();
}

void PerceptionNeuronThread::RecordFrame()
{
    PerceptionNeuronConnection& connection = m_connection;
    if (!connection.m_targetStream)
        return;
    // An empty recording starts the clock, and its first frame is kept whatever the spacing.
    const bool first = connection.m_recordedFrames.GetCount() == 0;
    if (first)
        connection.m_clock.Start();
    connection.m_clock.Update();
    const double time = connection.m_clock.GetElapsedTime();
    if (!first && time - connection.m_lastRecordedTime < PerceptionNeuron::kRecordSpacing)
        return;
    MocapFrameRecord record;
    for (int32_t bone = 0; bone < kMocapBoneCount; ++bone)
        record.m_joints[bone] = connection.m_joints.ReadPendingSample(0, bone);
    record.m_time = time;
    // Only a kept frame moves this time, so the spacing is measured from the last frame kept, not
    // the last one received.
    connection.m_lastRecordedTime = time;
    connection.m_recordedFrames.Add(record);
}

} // namespace Halvenmark::Core
