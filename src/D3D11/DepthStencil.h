/*
 * Couples a depth texture with its writable and read-only views and the descs of both. Create
 * fills all of the members, Attach only the writable view and the two descs, so code that uses the
 * texture or the read-only view has to allow for null.
 */
#pragma once

#include <cstdint>

#include "Base/Ref.h"
#include "Base/RefCounter.h"
#include "Core/Renderer/RenderDeviceListener.h"
#include "D3D11/Texture.h"
#include "Platform/Gpu/GpuObjects.h"

namespace Halvenmark::D3D11 {

// A depth surface: a typeless texture shaders can read, a writable view
// and a view with read-only depth.
class DepthStencil : public Core::RenderDeviceListener, public Core::RefCounter
{
public:
    DepthStencil();
    ~DepthStencil() override;

    bool OnLostDevice() override { return true; }
    bool OnResetDevice() override { return true; }
    uint64_t GetMemoryUsage() override;

    bool Create(uint32_t width, uint32_t height, Platform::Gpu::Format format, uint32_t sampleCount);
    bool Attach(Platform::Gpu::DepthStencilView* view, const Platform::Gpu::Texture2DDesc& desc);
    void Clear(float depth);

    Core::Ref<Texture> m_texture;
    Core::Ref<Platform::Gpu::DepthStencilView> m_depthStencilView;
    Core::Ref<Platform::Gpu::DepthStencilView> m_readOnlyView;
    // Comes from the texture in Create and from the caller in Attach; GetMemoryUsage computes from
    // it.
    Platform::Gpu::Texture2DDesc m_desc = ZeroTexture2DDesc();
    Platform::Gpu::DepthStencilViewDesc m_viewDesc;
};

} // namespace Halvenmark::D3D11
