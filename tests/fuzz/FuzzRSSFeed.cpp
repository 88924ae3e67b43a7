// libFuzzer target: one feed text through the feed reader.
#include <cstddef>
#include <cstdint>

#include "fuzz/QuietFuzzTarget.h"
#include "fuzz/RSSFeedFuzzTarget.h"

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    return Halvenmark::Fuzz::SilenceReports();
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    Halvenmark::Fuzz::FeedRssText(data, size);
    return 0;
}
