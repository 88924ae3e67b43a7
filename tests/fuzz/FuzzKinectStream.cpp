// libFuzzer target: one input through the ".kinect" reader's header, index
// and frame checks.
#include <cstddef>
#include <cstdint>

#include "fuzz/KinectStreamFuzzTarget.h"
#include "fuzz/QuietFuzzTarget.h"

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    return Halvenmark::Fuzz::SilenceReports();
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    (void)Halvenmark::Fuzz::FeedKinectStreamInput(data, size);
    return 0;
}
