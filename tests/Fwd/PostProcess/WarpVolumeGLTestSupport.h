// The volume helpers of the warp suites, whose volume passes warp a 3D
// field's colour slice by slice.
#pragma once

#include <cstdint>
#include <cstring>
#include <vector>

#include "Base/Ref.h"
#include "D3D11/RenderTargetCache.h"
#include "D3D11/VolumeTexture.h"
#include "Fwd/PostProcess/StylisationGLTestSupport.h"
#include "Platform/Gpu/GpuTestDevice.h"

namespace Halvenmark::Fwd::ImageWarpTesting {

class WarpVolumeGLTest : public StylisationTesting::StylisationGLTest
{
protected:
    // A cache volume holding `values` (RGBA float texels, x fastest), held
    // by the lease: the grids a test's field root keeps.
    D3D11::VolumeTextureLease LeaseVolume(uint32_t w, uint32_t h, uint32_t d, const std::vector<float>& values)
    {
        constexpr Platform::Gpu::Format kFormat = Platform::Gpu::Format::R32G32B32A32_Float;
        D3D11::VolumeTextureLease volume =
            m_renderDevice->m_renderTargetCache->LeaseVolumeTexture(w, h, d, kFormat, kFormat, 1, false);
        EXPECT_NE(volume.Get(), nullptr);
        if (!volume)
            return volume;
        const Core::Ref<D3D11::VolumeTexture> source = Core::MakeRefAdopted(new D3D11::VolumeTexture);
        EXPECT_TRUE(source->Create(w, h, d, 1, kFormat, values.data(), w * 16, kFormat, false));
        m_context->CopyResource(volume->m_texture.Get(), source->m_texture.Get());
        return volume;
    }

    // The same volume locked as the volume passes take it: they hand back
    // another in its place, which the test gives back with UnlockVolume.
    D3D11::VolumeTexture* MakeVolume(uint32_t w, uint32_t h, uint32_t d, const std::vector<float>& values)
    {
        return LeaseVolume(w, h, d, values).Detach();
    }

    void UnlockVolume(D3D11::VolumeTexture* volume)
    {
        D3D11::RenderTargetCache& cache = *m_renderDevice->m_renderTargetCache;
        cache.UnlockEntry(cache.m_volumeTextures, volume);
    }

    std::vector<float> ReadVolume(D3D11::VolumeTexture& volume)
    {
        const std::vector<uint8_t> bytes =
            Platform::Gpu::Test::ReadSubresource(m_device, m_context, volume.m_texture.Get(), 0);
        std::vector<float> values(bytes.size() / 4);
        std::memcpy(values.data(), bytes.data(), values.size() * 4);
        return values;
    }
};

} // namespace Halvenmark::Fwd::ImageWarpTesting
