#include "Fwd/Meshing/MarchingCubesMeshingShader.h"

#include "D3D11/DeviceAccess.h"
#include "Fwd/Render/BaseShader.h"
#include "Fwd/Render/RenderServices.h"

namespace Halvenmark::EmbeddedEffectText {
extern const char kMarchingCubesMeshingShaderSource[];
} // namespace Halvenmark::EmbeddedEffectText

namespace Halvenmark::Fwd::MarchingCubesMeshingShader {

const char* SourceText()
{
    return EmbeddedEffectText::kMarchingCubesMeshingShaderSource;
}

D3D11::SharedRef<BaseShader> TakeShared()
{
    RenderServices* services = D3D11::GpuDevice() ? RenderServices::Current() : nullptr;
    if (!services)
        return {};
    return services->SharedEffect("MarchingCubesMeshingShader/template", kEffectName, SourceText());
}

} // namespace Halvenmark::Fwd::MarchingCubesMeshingShader
