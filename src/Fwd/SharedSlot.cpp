/*
 * Hands nodes of one kind a common effect and quad through the caller's slots, made once a GPU
 * device exists, and lets both go again through DropShared.
 */
#include "Fwd/SharedSlot.h"

#include "D3D11/DeviceAccess.h"
#include "Fwd/Render/BaseGeometry.h"
#include "Fwd/Render/BaseShader.h"
#include "Fwd/Render/GeometryFactories.h"
#include "Fwd/Render/SharedComputeEffect.h"

namespace Halvenmark::Fwd {

BaseShader* CurrentSharedShader(SharedEffectSlots& slots, const char* name, const char* text,
                                BaseShader*& shaderOverride, Core::Ref<BaseShader>& shader,
                                Core::Ref<BaseGeometry>& quad)
{
    if (D3D11::GpuDevice())
    {
        if (!shader)
            shader = TakeSharedComputeEffect(slots.shader, name, text, nullptr);
        if (!quad)
            quad = TakeShared(slots.quad, [] { return CreateQuadGeometry(false, false, false); });
    }
    // Written back through the reference, so later calls return this pointer at once; it carries
    // no reference count of its own.
    if (!shaderOverride)
        shaderOverride = shader.Get();
    return shaderOverride;
}

void DropSharedEffect(SharedEffectSlots& slots, Core::Ref<BaseShader>& shader, Core::Ref<BaseGeometry>& quad)
{
    // Whichever release brings the count to zero also empties the slot.
    DropShared(shader, slots.shader);
    DropShared(quad, slots.quad);
}

} // namespace Halvenmark::Fwd
