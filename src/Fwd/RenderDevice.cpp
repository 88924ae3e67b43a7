/*
 * Logs the length of a precompile list and compiles nothing, so an empty list is accepted like a
 * long one.
 */
#include "Fwd/RenderDevice.h"

#include "Base/LogMessage.h"

namespace Halvenmark::Fwd {

void RenderDevice::PrecompileShaderInstances(const std::string& list)
{
    HM_REPORT(Core::Info, "") << "PrecompileShaderInstances: no shader variants to precompile (" << list.size()
                              << " characters of list ignored)";
}

} // namespace Halvenmark::Fwd
