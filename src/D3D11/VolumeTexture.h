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
    // One level that compute passes write through its unordered-access
    // view and draws render into through its render target, such as a
    // velocity volume that some sources add by dispatch and others by
    // drawing.
    bool CreateWritableRenderTargetVolume(uint32_t width, uint32_t height, uint32_t depth, Format format,
                                          Format viewFormat);
    bool CreateFromDesc(const Platform::Gpu::Texture3DDesc& desc, const void* initialData, uint32_t rowPitch,
                        Format viewFormat);
    bool CreateViews(Format viewFormat);
    bool CreateLevelShaderView(uint32_t level, Format format);
    void ClearUAVUint(uint32_t value);
    void ClearUAVFloat(float value);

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
