/*
 * Supplies the render-device creator and the empty property-modifier query that registration hands
 * to a factory, and reports a null factory through an assertion message instead of dereferencing
 * it.
 */
#include "FwdFX/FwdFXClasses.h"

#include "Base/LogMessage.h"
#include "FXBase/Document/Factory.h"
#include "Fwd/Device/RenderDevice.h"

namespace Halvenmark::FwdFX {

intptr_t GetPropertyModifierClassInfo(int32_t /*field*/, int32_t /*index*/)
{
    return 0;
}

Core::BaseRenderDevice* CreateRenderDevice()
{
    return new Fwd::RenderDevice();
}

void RegisterFwdFXClasses(FXBase::Factory* factory)
{
    if (!factory)
    {
        HM_REPORT(Core::Assert, "factory != 0") << "invalid factory";
        return;
    }
    RegisterFwdFXClassesWith(*factory);
}

} // namespace Halvenmark::FwdFX
