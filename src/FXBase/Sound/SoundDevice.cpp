#include "FXBase/Sound/SoundDevice.h"

namespace Halvenmark::Core {

BaseSoundDevice* g_soundDevice = nullptr;

} // namespace Halvenmark::Core

namespace Halvenmark::FXBase {

SoundDevice* SoundDevice::GetCurrent()
{
    return dynamic_cast<SoundDevice*>(Core::g_soundDevice);
}

} // namespace Halvenmark::FXBase
