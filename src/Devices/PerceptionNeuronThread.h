#pragma once

#include <cstdint>
#include <string>

#include "Devices/MocapReaderThread.h"
#include "Platform/Mocap/NeuronDataReader.h"

namespace Halvenmark::Core {

struct PerceptionNeuronConnection;

// Serves one suit-server connection: connects through the reader library,
// whose own thread then delivers the frames into the connection's joint
// table under this thread's lock; this thread only waits to be stopped.
class PerceptionNeuronThread final : public MocapReaderThread
{
public:
    using Library = Platform::Mocap::NeuronDataReaderLibrary;
    using SocketRef = Platform::Mocap::NeuronSocketRef;
    using FrameHeader = Platform::Mocap::NeuronFrameHeader;

    // The library's connect call takes the address in a buffer of this size.
    static constexpr size_t kAddressBufferSize = 256;

    PerceptionNeuronThread(PerceptionNeuronConnection& connection, Library& library, std::string address,
                           int32_t port);
    // Closes the library's socket when one was opened.
    ~PerceptionNeuronThread() override;

    // Connects and registers the callbacks; true at once when connected.
    bool ConnectStep();

    // 3 or 6, fixed by the first frame delivered.
    int32_t GetValuesPerBone() const { return m_valuesPerBone; }
    SocketRef GetSocket() const { return m_socket; }

    // The library's frame callback; `user` is the thread.
    static void OnFrameData(void* user, SocketRef socket, const FrameHeader* header, const float* values);
    // Calculated data is not used.
    static void OnCalculationData(void* user, SocketRef socket, const FrameHeader* header, const float* values);

protected:
    void Run() override;

private:
    void TakeFrame(const FrameHeader& header, const float* values);
    // Appends the frame just written for avatar 0 to a running recording.
    void RecordFrame();

    PerceptionNeuronConnection& m_connection;
    Library& m_library;
    std::string m_address;
    int32_t m_port;
    SocketRef m_socket = 0;
    bool m_firstFrameSeen = false;
    int32_t m_valuesPerBone = 3;
};

} // namespace Halvenmark::Core
