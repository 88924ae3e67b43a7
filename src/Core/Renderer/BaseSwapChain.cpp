/*
 * Supplies defaults for a chain that ignores resizes and reports presents as done.
 */
#include "Core/Renderer/BaseSwapChain.h"

namespace Halvenmark::Core {

BaseSwapChain::~BaseSwapChain() = default;

void BaseSwapChain::Resize(Platform::Rect)
{
}

bool BaseSwapChain::Present(uint32_t)
{
    return true;
}

} // namespace Halvenmark::Core
