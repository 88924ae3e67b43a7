/*
 * Creates the handlers whose classes the header only forward-declares, since `new` needs the
 * complete types included here. The caller receives a raw pointer from each Make method.
 */
#include "D3D11/DeviceHandlers.h"

#include "Core/Renderer/BaseRenderDevice.h"
#include "D3D11/HeadMountedDisplay.h"
#include "Devices/Enliven.h"
#include "Devices/PerceptionNeuron.h"

namespace Halvenmark::D3D11 {

Core::PerceptionNeuron* DeviceHandlerFactory::MakePerceptionNeuron()
{
    return new Core::PerceptionNeuron;
}

Core::Enliven* DeviceHandlerFactory::MakeEnliven()
{
    return new Core::Enliven;
}

BaseHMD* DeviceHandlerFactory::MakeHMD(int32_t kind)
{
    if (kind == 0)
        return new OculusRift;
    if (kind == 1)
        return new OpenVR;
    return nullptr;
}

DeviceHandlerFactory& DeviceHandlerFactory::GetDefault()
{
    // Constructed on the first call and shared by later ones.
    static DeviceHandlerFactory factory;
    return factory;
}

} // namespace Halvenmark::D3D11
