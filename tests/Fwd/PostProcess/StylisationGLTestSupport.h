#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <vector>

#include "Base/Ref.h"
#include "D3D11/D3D11TestDevice.h"
#include "D3D11/RenderTarget.h"
#include "D3D11/RenderTargetCache.h"
#include "D3D11/Texture.h"
#include "Fwd/PostProcess/Core/BasePostProcessNode.h"
#include "Fwd/Render/RenderContext.h"
#include "Fwd/Render/RenderLayer.h"
#include "Fwd/Render/RenderManager.h"
#include "Platform/Gpu/DeviceContext.h"

// What the GPU tests of the stylisation effects share: a layer whose image
// is an RGBA32F target from the cache, filled from a CPU image, the effect
// run through its Execute as the chain runs it, and the result read back.
namespace Halvenmark::Fwd::StylisationTesting {

using Texel = std::array<float, 4>;

// An RGBA float image, row 0 at the top.
struct Image
{
    uint32_t width = 0;
    uint32_t height = 0;
    std::vector<float> texels;

    Image() = default;
    Image(uint32_t w, uint32_t h, Texel fill) : width(w), height(h), texels(size_t(w) * h * 4)
    {
        for (size_t i = 0; i < texels.size(); ++i)
            texels[i] = fill[i % 4];
    }
    Texel At(uint32_t x, uint32_t y) const
    {
        const float* t = &texels[(size_t(y) * width + x) * 4];
        return {t[0], t[1], t[2], t[3]};
    }
    void Set(uint32_t x, uint32_t y, Texel value) { std::memcpy(&texels[(size_t(y) * width + x) * 4], value.data(), 16); }
};

class StylisationGLTest : public D3D11::Test::D3D11GLTest
{
protected:
    void SetUp() override
    {
        D3D11GLTest::SetUp();
        if (IsSkipped() || NoDevice())
            return;
        m_ctx.m_renderManager = &m_manager;
        m_manager.AddRenderLayer(&m_layer);
        m_ctx.m_currentRenderLayer = &m_layer;
    }
    void TearDown() override
    {
        if (m_renderDevice)
        {
            m_manager.ResetFrame();
            m_context->ClearState();
            ReleaseEffects();
            m_layer.ReleaseTargets();
            m_layer.m_compositionBuffer.Reset();
        }
        D3D11GLTest::TearDown();
    }
    // Lets go of the effects (and with them the shared geometry) while the
    // device is still there.
    virtual void ReleaseEffects() {}

    // The layer's image becomes a copy of `image`.
    void FillLayer(const Image& image)
    {
        m_layer.m_compositionBuffer = m_renderDevice->m_renderTargetCache->LeaseRenderTarget(
            image.width, image.height, Platform::Gpu::Format::R32G32B32A32_Float, 1);
        ASSERT_NE(m_layer.m_compositionBuffer.Get(), nullptr);
        Core::Ref<D3D11::Texture> source = MakeTexture(image);
        m_context->CopyResource(m_layer.m_compositionBuffer->m_texture->m_texture.Get(), source->m_texture.Get());
    }

    Core::Ref<D3D11::Texture> MakeTexture(const Image& image, bool mips = false)
    {
        auto texture = Core::MakeRefAdopted(new D3D11::Texture);
        EXPECT_TRUE(texture->Create(image.width, image.height, mips ? 0 : 1, Platform::Gpu::Format::R32G32B32A32_Float,
                                    false, image.texels.data(), image.width * 16));
        return texture;
    }

    Image ReadLayer()
    {
        D3D11::RenderTarget* target = m_layer.m_compositionBuffer.Get();
        Image out(target->m_desc.width, target->m_desc.height, {0, 0, 0, 0});
        const std::vector<uint8_t> bytes = Read(*target->m_texture);
        EXPECT_EQ(bytes.size(), out.texels.size() * 4);
        std::memcpy(out.texels.data(), bytes.data(), std::min(bytes.size(), out.texels.size() * 4));
        return out;
    }

    // One frame of the effect over the image as the chain runs it; the
    // layer's image afterwards, which is then the only locked target.
    Image ExecuteOn(BasePostProcessNode& node, const Image& input)
    {
        FillLayer(input);
        m_renderDevice->SetViewport(0, 0, input.width, input.height);
        node.Execute(m_ctx, &m_manager);
        EXPECT_EQ(LockedTargets(), 1);
        return ReadLayer();
    }

    int32_t LockedTargets() const
    {
        const D3D11::RenderTargetCache::CacheEntryList& pool = m_renderDevice->m_renderTargetCache->m_renderTargets;
        int32_t locked = 0;
        for (int32_t i = 0; i < pool.GetCount(); ++i)
            locked += pool[i]->IsLocked() ? 1 : 0;
        return locked;
    }

    RenderManager m_manager;
    RenderContext m_ctx;
    RenderLayer m_layer;
};

inline bool TexelsNear(const Texel& a, const Texel& b, float tolerance = 1e-4f)
{
    for (int c = 0; c < 4; ++c)
    {
        if (!(std::fabs(a[c] - b[c]) <= tolerance))
            return false;
    }
    return true;
}

// Every texel of `got` within `tolerance` of `want`, reporting the first
// few that are not.
inline void ExpectImagesNear(const Image& got, const Image& want, float tolerance)
{
    ASSERT_EQ(got.width, want.width);
    ASSERT_EQ(got.height, want.height);
    int reported = 0;
    for (uint32_t y = 0; y < got.height; ++y)
        for (uint32_t x = 0; x < got.width; ++x)
            for (int c = 0; c < 4; ++c)
            {
                const float g = got.At(x, y)[c], w = want.At(x, y)[c];
                if (std::fabs(g - w) > tolerance && reported++ < 8)
                    ADD_FAILURE() << "texel (" << x << ", " << y << ") channel " << c << ": got " << g << ", want "
                                  << w;
            }
}

} // namespace Halvenmark::Fwd::StylisationTesting
