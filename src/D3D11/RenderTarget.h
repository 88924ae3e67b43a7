/*
 * Declares a reference-counted colour target whose view, texture and descriptions are public, so
 * drawing code reads them directly. One Create overload fills the object, after which Clear and
 * ClearARGB have a view to work on. Losing or resetting the device asks no work of it, so both
 * listener calls simply answer true.
 */
#pragma once

#include <cstdint>

#include "Base/Ref.h"
#include "Base/RefCounter.h"
#include "Core/Renderer/RenderDeviceListener.h"
#include "D3D11/Texture.h"
#include "Platform/Gpu/GpuObjects.h"

namespace Halvenmark::D3D11 {

inline Platform::Gpu::Texture3DDesc ZeroTexture3DDesc()
{
    Platform::Gpu::Texture3DDesc desc;
    desc.mipLevels = 0;
    return desc;
}

// A colour surface the pipeline draws into: a render-target view and the
// texture behind it when there is one.
class RenderTarget : public Core::RenderDeviceListener, public Core::RefCounter
{
public:
    RenderTarget();
    ~RenderTarget() override;

    bool OnLostDevice() override { return true; }
    bool OnResetDevice() override { return true; }
    // The answer is 0 whatever the size of the texture.
    uint64_t GetMemoryUsage() override { return 0; }

    bool Create(uint32_t width, uint32_t height, Platform::Gpu::Format format, uint32_t sampleCount);
    // Adopts the caller's reference.
    bool Create(Platform::Gpu::Texture2D* texture);
    bool Create(Platform::Gpu::RenderTargetView* view, const Platform::Gpu::Texture2DDesc& desc);
    bool Create(Platform::Gpu::RenderTargetView* view, const Platform::Gpu::Texture3DDesc& desc);

    void Clear(float r, float g, float b, float a);
    void ClearARGB(uint32_t argb);

    Core::Ref<Texture> m_texture;
    // Clear does nothing while this is null.
    Core::Ref<Platform::Gpu::RenderTargetView> m_renderTargetView;
    Platform::Gpu::Texture2DDesc m_desc = ZeroTexture2DDesc();
    // Filled only by the Texture3DDesc overload; for other targets it keeps a mip count of 0.
    Platform::Gpu::Texture3DDesc m_volumeDesc = ZeroTexture3DDesc();
    Platform::Gpu::RenderTargetViewDesc m_viewDesc;

private:
    bool IsCreated();
};

} // namespace Halvenmark::D3D11
