/*
 * Maintains the global sound device pointer; when swapping devices, destroy the old one before
 * constructing the new, or the pointer ends null.
 */
#include "Core/System/BaseSoundDevice.h"

#include "Base/LogMessage.h"

namespace Halvenmark::Core {

BaseSoundDevice* g_soundDevice = nullptr;

BaseSoundDevice::BaseSoundDevice()
{
    if (g_soundDevice != nullptr)
        HM_REPORT(Core::Assert, "g_soundDevice == 0") << "soundDevice singleton allready initialised";
    g_soundDevice = this;
}

BaseSoundDevice::~BaseSoundDevice()
{
    g_soundDevice = nullptr;
}

} // namespace Halvenmark::Core
