/*
 * Resolves a node's effect on demand, with the override winning before the shared reference is
 * looked at.
 */
#include "Fwd/Geometry/GeneratorEffect.h"

#include "D3D11/DeviceAccess.h"
#include "Fwd/Render/BaseShader.h"

namespace Halvenmark::Fwd {

BaseShader* OverrideOrSharedEffect(BaseShader* shaderOverride, SharedRef<BaseShader>& shared, const char* key,
                                   const char* name, const char* text)
{
    if (shaderOverride)
        return shaderOverride;
    // An empty result is not remembered as a failure: the next call asks again.
    if (!shared && D3D11::GpuDevice())
        shared = RenderServices::Current()->SharedEffect(key, name, text);
    return shared.Get();
}

} // namespace Halvenmark::Fwd
