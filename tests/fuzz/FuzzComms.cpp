// libFuzzer target: a peer's bytes into a comms connection over a small
// document.
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "fuzz/CommsFuzzTarget.h"

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    // Peer files go nowhere: the comms folder cannot be made.
    setenv("XDG_DATA_HOME", "/proc/quilm-comms-fuzz", 1);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    Halvenmark::Fuzz::FeedComms(data, size);
    return 0;
}
