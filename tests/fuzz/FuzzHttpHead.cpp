// libFuzzer target: one request head for the control page's server (see
// HttpHeadFuzzTarget.h for how the bytes are read).
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "fuzz/HttpHeadFuzzTarget.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    Halvenmark::Fuzz::FeedHttpHead(std::string_view(reinterpret_cast<const char*>(data), size));
    return 0;
}
