#include "Core/System/BaseSoundDevice.h"

namespace Halvenmark::Core {

BaseSoundDevice* g_soundDevice = nullptr;

} // namespace Halvenmark::Core
