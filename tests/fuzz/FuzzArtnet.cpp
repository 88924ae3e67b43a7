// libFuzzer target: one datagram into the Art-Net receiver.
#include <cstddef>
#include <cstdint>

#include "Core/Net/ArtnetManager.h"
#include "Core/Net/ArtnetThread.h"
#include "Platform/Net/UdpSocket.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    using namespace Halvenmark;
    // Both objects persist between inputs, so state left by one datagram meets the next.
    static Core::ArtnetManager manager;
    static Core::ArtnetThread thread(manager, 0);
    // Longer inputs are cut to 65536 bytes, which keeps the cast in range.
    thread.HandlePacket(data, static_cast<int32_t>(size > 65536 ? 65536 : size), Platform::NetEndpoint());
    return 0;
}
