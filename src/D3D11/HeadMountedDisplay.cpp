#include "D3D11/HeadMountedDisplay.h"

#include "Base/LogMessage.h"

namespace Halvenmark::D3D11 {

void OculusRift::GetEyeTransform(Core::Matrix& out, int32_t)
{
    out = Core::Matrix();
}

void OculusRift::GetProjection(Core::Matrix& out, int32_t, float, float)
{
    out = Core::Matrix();
}

bool OculusRift::Initialise()
{
    HM_REPORT(Core::Warning, "") << "Failed to initialize libOVR.";
    return false;
}

void OpenVR::GetEyeTransform(Core::Matrix& out, int32_t)
{
    out = Core::Matrix();
}

void OpenVR::GetProjection(Core::Matrix& out, int32_t, float, float)
{
    out = Core::Matrix();
}

} // namespace Halvenmark::D3D11
