#pragma once

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <vector>

#include <gtest/gtest.h>

#include "D3D11/D3D11TestDevice.h"
#include "D3D11/RenderTarget.h"
#include "D3D11/RenderTargetCache.h"
#include "D3D11/Texture.h"
#include "Fwd/PostProcess/Core/BasePostProcessNode.h"
#include "Fwd/Render/RenderContext.h"
#include "Fwd/Render/RenderLayer.h"
#include "Fwd/Render/RenderManager.h"
#include "Platform/Gpu/DeviceContext.h"

// What the GPU tests of the glow, streak and radial blur effects share: an
// RGBA float image on the CPU, a layer target made from it and read back,
// and the sampling rules of the effects' linear clamped reads.
namespace Halvenmark::Fwd::GlowTesting {

using Pixel = std::array<float, 4>;

struct Image
{
    uint32_t width = 0;
    uint32_t height = 0;
    std::vector<Pixel> pixels;

    Image() = default;
    Image(uint32_t w, uint32_t h, Pixel fill = {0, 0, 0, 0}) : width(w), height(h), pixels(size_t(w) * h, fill) {}
    Pixel& At(uint32_t x, uint32_t y) { return pixels[size_t(y) * width + x]; }
    const Pixel& At(uint32_t x, uint32_t y) const { return pixels[size_t(y) * width + x]; }
    // Clamped to the edge, as the effects' samplers address.
    const Pixel& Clamped(int32_t x, int32_t y) const
    {
        x = std::clamp(x, 0, int32_t(width) - 1);
        y = std::clamp(y, 0, int32_t(height) - 1);
        return At(uint32_t(x), uint32_t(y));
    }
    // A bilinear read at a texture coordinate, edges clamped.
    Pixel Sample(float u, float v) const
    {
        const float x = u * float(width) - 0.5f;
        const float y = v * float(height) - 0.5f;
        const int32_t x0 = int32_t(std::floor(x));
        const int32_t y0 = int32_t(std::floor(y));
        const float fx = x - float(x0);
        const float fy = y - float(y0);
        Pixel out{};
        for (int c = 0; c < 4; ++c)
        {
            const float top = Clamped(x0, y0)[c] * (1 - fx) + Clamped(x0 + 1, y0)[c] * fx;
            const float bottom = Clamped(x0, y0 + 1)[c] * (1 - fx) + Clamped(x0 + 1, y0 + 1)[c] * fx;
            out[c] = top * (1 - fy) + bottom * fy;
        }
        return out;
    }
};

// A black image, alpha 1, with a white square of `side` pixels at (x, y).
inline Image SquareOnBlack(uint32_t size, uint32_t x, uint32_t y, uint32_t side)
{
    Image image(size, size, {0, 0, 0, 1});
    for (uint32_t j = y; j < y + side; ++j)
        for (uint32_t i = x; i < x + side; ++i)
            image.At(i, j) = {1, 1, 1, 1};
    return image;
}

class GlowEffectGLTest : public D3D11::Test::D3D11GLTest
{
protected:
    void SetUp() override
    {
        D3D11GLTest::SetUp();
        if (IsSkipped() || NoDevice())
            return;
        m_ctx.m_renderManager = &m_manager;
    }
    void TearDown() override
    {
        if (m_renderDevice)
        {
            m_manager.ResetFrame();
            // The context still binds the shared quad's buffers from the
            // last draw; they must go before the geometry does.
            m_context->ClearState();
            ReleaseNodes();
            m_layer.ReleaseTargets();
            m_layer.m_compositionBuffer.Reset();
            m_manager.m_materialBuffer = nullptr;
            m_manager.m_forwardLightBuffer = nullptr;
        }
        D3D11GLTest::TearDown();
    }
    // The test's effect nodes, released before the device goes.
    virtual void ReleaseNodes() = 0;

    D3D11::RenderTargetCache& Cache() { return *m_renderDevice->m_renderTargetCache; }

    // A locked RGBA32F cache target holding the image.
    D3D11::RenderTarget* Upload(const Image& image)
    {
        D3D11::RenderTarget* target = Cache().GetRenderTarget(image.width, image.height,
                                                              Platform::Gpu::Format::R32G32B32A32_Float, 1);
        EXPECT_NE(target, nullptr);
        if (target)
            m_context->UpdateSubresource(target->m_texture->m_texture.Get(), 0, nullptr, image.pixels.data(),
                                         image.width * sizeof(Pixel), 0);
        return target;
    }

    Image Download(D3D11::RenderTarget& target)
    {
        Image image(target.m_desc.width, target.m_desc.height);
        const std::vector<uint8_t> bytes = Read(*target.m_texture);
        EXPECT_EQ(bytes.size(), image.pixels.size() * sizeof(Pixel));
        std::memcpy(image.pixels.data(), bytes.data(), std::min(bytes.size(), image.pixels.size() * sizeof(Pixel)));
        return image;
    }

    int32_t LockedTargets() const
    {
        const D3D11::RenderTargetCache::CacheEntryList& pool = m_renderDevice->m_renderTargetCache->m_renderTargets;
        int32_t locked = 0;
        for (int32_t i = 0; i < pool.GetCount(); ++i)
            locked += pool[i]->IsLocked() ? 1 : 0;
        return locked;
    }

    // Runs the effect's Render on the image and reads the result; the
    // result target goes back to the cache.
    Image RunOn(BasePostProcessNode& effect, const Image& image, bool* replaced = nullptr)
    {
        D3D11::RenderTarget* input = Upload(image);
        D3D11::RenderTarget* slot = input;
        effect.Render(slot, m_ctx);
        if (replaced)
            *replaced = slot != input;
        Image out = slot ? Download(*slot) : Image();
        if (slot)
            Cache().UnlockRenderTarget(slot);
        return out;
    }

    static void ExpectNear(const Image& got, const Image& want, float tolerance)
    {
        ASSERT_EQ(got.width, want.width);
        ASSERT_EQ(got.height, want.height);
        int32_t reported = 0;
        for (uint32_t y = 0; y < got.height; ++y)
            for (uint32_t x = 0; x < got.width; ++x)
                for (int c = 0; c < 4; ++c)
                    if (!(std::fabs(got.At(x, y)[c] - want.At(x, y)[c]) <= tolerance) && reported++ < 8)
                        ADD_FAILURE() << "(" << x << ", " << y << ") channel " << c << ": " << got.At(x, y)[c]
                                      << " against " << want.At(x, y)[c];
    }

    RenderManager m_manager;
    RenderContext m_ctx;
    RenderLayer m_layer;
};

} // namespace Halvenmark::Fwd::GlowTesting
