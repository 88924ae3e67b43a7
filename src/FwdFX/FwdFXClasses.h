#pragma once

#include <cstdint>

namespace Halvenmark::Core {
class BaseRenderDevice;
}

namespace Halvenmark::FXBase {
class Factory;
}

namespace Halvenmark::FwdFX {

// The plug-in publishes nothing as a property modifier: null for every
// field and index.
intptr_t GetPropertyModifierClassInfo(int32_t field, int32_t index);

// A new engine render device, constructed but not opened; the caller owns
// it.
Core::BaseRenderDevice* CreateRenderDevice();

// Hands the plug-in's three queries and its render-device creator to a
// factory, in this order: node types, resource types, property modifiers,
// render device. The host lists the queries at once.
template <typename Host>
void RegisterFwdFXClassesWith(Host& host);

// The plug-in's one entry point: fills a new, empty factory.
void RegisterFwdFXClasses(FXBase::Factory* factory);

} // namespace Halvenmark::FwdFX

#include "FwdFX/NodeTypeRegistry.h"
#include "FwdFX/ResourceTypeRegistry.h"

namespace Halvenmark::FwdFX {

template <typename Host>
void RegisterFwdFXClassesWith(Host& host)
{
    host.SetEffectQuery(&GetEffectClassInfo);
    host.SetImporterQuery(&GetResourceImporterClassInfo);
    host.SetModifierQuery(&GetPropertyModifierClassInfo);
    host.SetRenderDeviceCreator(&CreateRenderDevice);
}

} // namespace Halvenmark::FwdFX
