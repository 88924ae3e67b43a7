/*
 * Registers the tracking manager as the process-wide instance for as long as it lives.
 */
#include "Core/Renderer/DeviceReaders.h"

#include "Base/LogMessage.h"

namespace Halvenmark::Core {

StypeManager* StypeManager::s_instance = nullptr;

StypeManager::StypeManager()
{
    HM_ASSERT(s_instance == 0) << "StypeManager already created";
    s_instance = this;
}

StypeManager::~StypeManager()
{
    // A manager that is not the registered one leaves the pointer alone.
    if (s_instance == this)
        s_instance = nullptr;
}

} // namespace Halvenmark::Core
