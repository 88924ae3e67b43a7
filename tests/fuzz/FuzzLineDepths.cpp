// libFuzzer target: one "Line Depths" text through the Lumarca parser.
#include <cstddef>
#include <cstdint>

#include "fuzz/LineDepthsFuzzTarget.h"
#include "fuzz/QuietFuzzTarget.h"

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    return Halvenmark::Fuzz::SilenceReports();
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    Halvenmark::Fuzz::FeedLineDepthsText(data, size);
    return 0;
}
