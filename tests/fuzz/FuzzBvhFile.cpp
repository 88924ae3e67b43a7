/*
 * libFuzzer target: reports are silenced once, then each input is fed as a BVH file.
 */
#include "fuzz/BvhFileFuzzTarget.h"

#include "fuzz/QuietFuzzTarget.h"

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    return Halvenmark::Fuzz::SilenceReports();
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    Halvenmark::Fuzz::FeedBvhFile(data, size);
    // Zero lets libFuzzer add the input to its corpus.
    return 0;
}
