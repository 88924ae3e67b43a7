// libFuzzer target: one input through the booth source's datagram,
// recording and page-query readers.
#include <cstddef>
#include <cstdint>

#include "fuzz/BoothFuzzTarget.h"
#include "fuzz/QuietFuzzTarget.h"

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    return Halvenmark::Fuzz::SilenceReports();
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    Halvenmark::Fuzz::FeedBoothInput(data, size);
    return 0;
}
