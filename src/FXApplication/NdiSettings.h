#pragma once

namespace Halvenmark::Core {
class BaseRenderDevice;
}

namespace Halvenmark::FXBase {
class Settings;
}

namespace Halvenmark::FXApplication {

// Hands the project's "NdiSettings" (whether the output is sent and under
// which name) to the device's network-video handler; nothing while the
// device has none.
void ApplyNdiSettings(const FXBase::Settings& settings, Core::BaseRenderDevice* device);

} // namespace Halvenmark::FXApplication
