// libFuzzer target: one project text into an empty document.
#include "fuzz/ProjectLoaderFuzzTarget.h"

#include "fuzz/QuietFuzzTarget.h"

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    return Halvenmark::Fuzz::SilenceReports();
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    Halvenmark::Fuzz::FeedProjectText(data, size);
    return 0;
}
