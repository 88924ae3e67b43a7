// libFuzzer target: a peer's bytes into a comms connection over a small
// document.
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "fuzz/CommsFuzzTarget.h"

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    // Peer files land in a scratch folder of this run, so that resource
    // pushes that follow them reach the importers.
    static char folder[] = "/tmp/quilm-comms-fuzz-XXXXXX";
    if (mkdtemp(folder))
        setenv("XDG_DATA_HOME", folder, 1);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    Halvenmark::Fuzz::FeedComms(data, size);
    return 0;
}
