#pragma once

#include <cstdint>
#include <memory>
#include <string>

// The motion-capture suit's reader library: loaded by name at run time, it
// connects to the suit's server and calls back on a thread of its own for
// every body frame. The shapes below are those its client relies on; a
// socket reference of 0 means none.
namespace Halvenmark::Platform::Mocap {

using NeuronSocketRef = uintptr_t;

// What the client reads of a frame's header.
struct NeuronFrameHeader
{
    // How many floats the frame's value array holds.
    uint16_t m_valueCount = 0;
    // Non-zero when every bone carries a position before its three angles.
    uint8_t m_withPositions = 0;
    // The performer the frame belongs to.
    int32_t m_avatarIndex = 0;
    uint32_t m_frameIndex = 0;
};

// Both callbacks: (user object, socket, frame header, m_valueCount floats).
using NeuronFrameCallback = void (*)(void* user, NeuronSocketRef socket, const NeuronFrameHeader* header,
                                     const float* values);

class NeuronDataReaderLibrary
{
public:
    virtual ~NeuronDataReaderLibrary() = default;

    // The address is a zero-terminated text; 0 when the server cannot be
    // reached.
    virtual NeuronSocketRef BRConnectTo(const char* address, int32_t port) = 0;
    virtual void BRRegisterFrameDataCallback(void* user, NeuronFrameCallback callback) = 0;
    virtual void BRRegisterCalculationDataCallback(void* user, NeuronFrameCallback callback) = 0;
    virtual void BRCloseSocket(NeuronSocketRef socket) = 0;
};

// Loads the library by name; null when it is not there. On this platform no
// such library exists.
std::unique_ptr<NeuronDataReaderLibrary> LoadNeuronDataReader(const std::string& libraryName);

} // namespace Halvenmark::Platform::Mocap
