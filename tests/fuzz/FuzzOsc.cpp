// libFuzzer target: one datagram into the OSC receiver, checked against the
// packet library's own reading of whatever the receiver's validator accepts.
#include <cstddef>
#include <cstdint>

#include "fuzz/OscFuzzTarget.h"
#include "fuzz/QuietFuzzTarget.h"

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    return Halvenmark::Fuzz::SilenceReports();
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static Halvenmark::Fuzz::OscFeed* feed = new Halvenmark::Fuzz::OscFeed();
    feed->Feed(data, size);
    return 0;
}
