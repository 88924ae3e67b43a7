#include "Platform/Gpu/SwapChain.h"

namespace Halvenmark::Platform::Gpu {

HResult CreateFactory(Factory** factory)
{
    *factory = nullptr;
    return kErrorNotImplemented;
}

} // namespace Halvenmark::Platform::Gpu
