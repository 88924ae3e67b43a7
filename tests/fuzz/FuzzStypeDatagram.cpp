// libFuzzer target: one datagram into the camera-tracking receiver, as its
// receive step hands it over (cut to the receive buffer, with its true size).
#include <cstddef>
#include <cstdint>

#include "Devices/StypeReceiver.h"
#include "Platform/Net/UdpSocket.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    using namespace Halvenmark;
    using Receiver = Core::StypeReceiver;
    static Receiver receiver;
    static const Platform::NetEndpoint loopback = [] {
        Platform::NetEndpoint endpoint;
        (void)Platform::NetEndpoint::Resolve("127.0.0.1", 6301, endpoint);
        return endpoint;
    }();
    Core::StypeSample sample;
    (void)Receiver::ParseDatagram(data, size, sample);
    const int32_t fullSize = static_cast<int32_t>(size > 65536 ? 65536 : size);
    const int32_t kept = fullSize < Receiver::kReceiveCapacity ? fullSize : Receiver::kReceiveCapacity;
    (void)receiver.HandleDatagram(data, kept, fullSize, loopback);
    return 0;
}
