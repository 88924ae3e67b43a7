// libFuzzer target: one datagram into the OSC receiver.
#include <cstddef>
#include <cstdint>

#include "Core/System/OscHandler.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    using namespace Halvenmark;
    static Core::OscHandler* handler = [] {
        auto* h = new Core::OscHandler();
        h->RegisterAddress("/a");
        h->SetRecentTracking(true);
        return h;
    }();
    handler->HandlePacket(reinterpret_cast<const char*>(data), static_cast<int32_t>(size > 65536 ? 65536 : size));
    return 0;
}
