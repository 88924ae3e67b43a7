// The motion-capture streaming runtime of this platform: the vendor library
// has no build here, so loading it always fails.
#include "Platform/NatNet/NatNetLibrary.h"

namespace Halvenmark::Platform::NatNet {

std::unique_ptr<Library> LoadNatNetLibrary(const std::string&)
{
    return nullptr;
}

} // namespace Halvenmark::Platform::NatNet
