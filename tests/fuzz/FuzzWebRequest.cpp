// libFuzzer target: one request to the web control page (see
// WebRequestFuzzTarget.h for how the bytes are read).
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "Base/LogMessage.h"
#include "fuzz/WebRequestFuzzTarget.h"

namespace {

bool DropReport(int, const std::string&, int, const std::string&, const std::string&)
{
    return true;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static const bool quiet = Halvenmark::Core::AddLogHandler(&DropReport);
    static_cast<void>(quiet);
    Halvenmark::Fuzz::FeedWebRequest(Halvenmark::Fuzz::FuzzPage(), std::string_view(reinterpret_cast<const char*>(data), size));
    return 0;
}
