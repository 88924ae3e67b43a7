#pragma once

#include <cstdint>
#include <vector>

#include "Base/Ref.h"
#include "Core/Renderer/BaseTexture.h"
#include "D3D11/RenderTarget.h"
#include "Platform/Gpu/GpuDescs.h"
#include "Platform/Gpu/GpuObjects.h"

namespace Halvenmark::D3D11 {

// A three-dimensional texture that compute shaders write through its
// unordered-access views or the pipeline renders into through its render
// targets. Not registered with the device: its owner (mostly the
// render-target cache) accounts for it.
class VolumeTexture : public Core::BaseTexture
{
public:
    using Format = Platform::Gpu::Format;

    VolumeTexture() = default;
    ~VolumeTexture() override;

    int32_t GetTextureType() const override { return kVolumeTexture; }
    bool OnLostDevice() override { return true; }
    bool OnResetDevice() override { return true; }
    uint64_t GetMemoryUsage() override;

    bool Create(uint32_t width, uint32_t height, uint32_t depth, uint32_t mipLevels, Format format,
                const void* initialData, uint32_t rowPitch, Format viewFormat, bool unorderedAccess);
    bool CreateRenderTargetVolume(uint32_t width, uint32_t height, uint32_t depth, uint32_t mipLevels, Format format,
                                  Format viewFormat);
    // A volume that compute passes write through its unordered-access
    // views and draws render into through its render targets, such as a
    // velocity volume that some sources add by dispatch and others by
    // drawing, or a pyramid of counts whose levels are drawn one from the
    // other and then read by dispatches. Every level has its own view,
    // target and unordered-access view.
    bool CreateWritableRenderTargetVolume(uint32_t width, uint32_t height, uint32_t depth, Format format,
                                          Format viewFormat, uint32_t mipLevels = 1);
    bool CreateFromDesc(const Platform::Gpu::Texture3DDesc& desc, const void* initialData, uint32_t rowPitch,
                        Format viewFormat);
    bool CreateViews(Format viewFormat);
    bool CreateLevelShaderView(uint32_t level, Format format);
    void ClearUAVUint(uint32_t value);
    void ClearUAVFloat(float value);

    // The shader view or the render target of one mip level (the whole
    // volume's for level 0 of a one-level volume); null past the last
    // level or when the volume has no such view.
    Platform::Gpu::ShaderResourceView* GetMipShaderView(uint32_t level) const;
    RenderTarget* GetMipRenderTarget(uint32_t level) const;
    // The width, height and depth of a level: each halved per level, at
    // least 1.
    uint32_t GetMipWidth(uint32_t level) const;
    uint32_t GetMipHeight(uint32_t level) const;
    uint32_t GetMipDepth(uint32_t level) const;

    // The typed format unordered-access views of a typeless volume take.
    static Format UnorderedAccessFormat(Format format);

    Core::Ref<Platform::Gpu::Texture3D> m_texture;
    Core::Ref<Platform::Gpu::ShaderResourceView> m_textureView;
    Core::Ref<Platform::Gpu::RenderTargetView> m_renderTargetView;
    Core::Ref<Platform::Gpu::UnorderedAccessView> m_unorderedAccessView;
    Platform::Gpu::Texture3DDesc m_desc = ZeroTexture3DDesc();
    Platform::Gpu::RenderTargetViewDesc m_viewDesc;
    Core::Ref<RenderTarget> m_renderTarget;
    std::vector<Core::Ref<Platform::Gpu::ShaderResourceView>> m_levelShaderViews;
    std::vector<Core::Ref<Platform::Gpu::UnorderedAccessView>> m_levelUnorderedAccessViews;
    std::vector<Core::Ref<RenderTarget>> m_levelRenderTargets;

private:
    bool Refuse();
    bool CreateUnorderedAccessViews();
    bool CreateRenderTargetViews();
};

} // namespace Halvenmark::D3D11
