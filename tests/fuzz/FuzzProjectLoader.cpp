// libFuzzer target: one project text into an empty document.
#include "fuzz/ProjectLoaderFuzzTarget.h"

#include "Core/System/LogMessage.h"

namespace {

// Reports of rejected inputs are expected by the thousand; drop them.
bool SwallowReport(int, const std::string&, int, const std::string&, const std::string&)
{
    return true;
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    Halvenmark::Core::SetLogHandler(SwallowReport);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    Halvenmark::Fuzz::FeedProjectText(data, size);
    return 0;
}
