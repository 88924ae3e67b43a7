#pragma once

#include <cstdint>
#include <vector>

#include "Base/Ref.h"
#include "Base/RefCounter.h"
#include "Core/Renderer/RenderDeviceListener.h"
#include "D3D11/DepthStencil.h"
#include "D3D11/RenderTarget.h"
#include "D3D11/Texture.h"
#include "Platform/Gpu/GpuDescs.h"
#include "Platform/Gpu/GpuObjects.h"

namespace Halvenmark::D3D11 {

// An array of two-dimensional slices, possibly cube maps: a colour array
// with render targets for the whole array, every slice and every level (or
// an unordered-access view), or a depth array with a depth-stencil for the
// whole array and for every slice. Not registered with the device.
class TextureArray : public Core::RenderDeviceListener, public Core::RefCounter
{
public:
    using Format = Platform::Gpu::Format;

    TextureArray() = default;
    ~TextureArray() override;

    bool OnLostDevice() override { return true; }
    bool OnResetDevice() override { return true; }
    uint64_t GetMemoryUsage() override;

    bool CreateRenderTargetArray(uint32_t width, uint32_t height, uint32_t slices, uint32_t mipLevels, Format format,
                                 Format viewFormat, bool cube, bool unorderedAccess, uint32_t miscFlags = 0,
                                 uint32_t bindFlags = 0);
    bool CreateDepthArray(uint32_t width, uint32_t height, uint32_t slices, Format textureFormat,
                          Format depthViewFormat, Format shaderViewFormat, bool cube, uint32_t sampleCount);
    // A 1x1 cube whose six faces all take the first pixel of `pixels`.
    bool CreateDefaultCube(const void* pixels, Format viewFormat);
    // Every slice starts from the same image.
    bool CreateFromDesc(const Platform::Gpu::Texture2DDesc& desc, const void* initialData, uint32_t rowPitch,
                        Format viewFormat);
    bool CreateViews(Format viewFormat);
    bool CreateLevelViews(uint32_t level, Format viewFormat);
    bool ClearUAVUint(uint32_t value);

    bool IsCube() const { return (m_desc.miscFlags & Platform::Gpu::ResourceMisc::TextureCube) != 0; }
    static Format UnorderedAccessFormat(Format format);

    Core::Ref<Platform::Gpu::Texture2D> m_texture;
    Core::Ref<Platform::Gpu::ShaderResourceView> m_textureView;
    Core::Ref<Platform::Gpu::RenderTargetView> m_renderTargetView;
    Core::Ref<Platform::Gpu::DepthStencilView> m_depthStencilView;
    Core::Ref<Platform::Gpu::UnorderedAccessView> m_unorderedAccessView;
    std::vector<Core::Ref<RenderTarget>> m_sliceRenderTargets;
    std::vector<Core::Ref<DepthStencil>> m_sliceDepthStencils;
    Platform::Gpu::Texture2DDesc m_desc = ZeroTexture2DDesc();
    Platform::Gpu::ShaderResourceViewDesc m_shaderViewDesc;
    Platform::Gpu::RenderTargetViewDesc m_renderTargetViewDesc;
    Platform::Gpu::DepthStencilViewDesc m_depthStencilViewDesc;
    Core::Ref<RenderTarget> m_renderTarget;
    Core::Ref<DepthStencil> m_depthStencil;
    std::vector<Core::Ref<Platform::Gpu::ShaderResourceView>> m_levelShaderViews;
    std::vector<Core::Ref<Platform::Gpu::ShaderResourceView>> m_levelArrayViews;
    std::vector<Core::Ref<RenderTarget>> m_levelRenderTargets;

private:
    bool Refuse();
};

} // namespace Halvenmark::D3D11
