#include "FXBase/Sound/SoundDevice.h"

namespace Halvenmark::FXBase {

SoundDevice* SoundDevice::GetCurrent()
{
    return dynamic_cast<SoundDevice*>(Core::g_soundDevice);
}

} // namespace Halvenmark::FXBase
