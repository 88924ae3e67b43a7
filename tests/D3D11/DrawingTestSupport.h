#pragma once

#include <cstdint>
#include <vector>

#include "D3D11/RenderTarget.h"
#include "D3D11TestDevice.h"

namespace Halvenmark::D3D11::Test {

// A GPU test that draws with the device layer's drawing helpers into a
// small cleared target bound as the device's viewport, then reads it back.
class DrawingGLTest : public D3D11GLTest
{
protected:
    void TearDown() override
    {
        if (m_context)
            m_context->OMSetRenderTargets(0, nullptr, nullptr);
        m_target = nullptr;
        D3D11GLTest::TearDown();
    }

    // Binds a cleared w x h RGBA8 target, its viewport and a full scissor.
    void BindTarget(uint32_t width, uint32_t height, const float clear[4] = nullptr)
    {
        using namespace Platform::Gpu;
        m_target = Core::MakeRefAdopted(new RenderTarget);
        ASSERT_TRUE(m_target->Create(width, height, Format::R8G8B8A8_Unorm, 1));
        const float black[4] = {0, 0, 0, 0};
        m_context->ClearRenderTargetView(m_target->m_renderTargetView.Get(), clear ? clear : black);
        RenderTargetView* views[] = {m_target->m_renderTargetView.Get()};
        m_context->OMSetRenderTargets(1, views, nullptr);
        m_width = width;
        m_height = height;
        Viewport viewport{0, 0, float(width), float(height), 0, 1};
        m_context->RSSetViewports(1, &viewport);
        m_renderDevice->m_viewport = viewport;
        ScissorRect scissor{0, 0, int32_t(width), int32_t(height)};
        m_context->RSSetScissorRects(1, &scissor);
    }

    void ReadTarget() { m_pixels = Read(*m_target->m_texture); }

    // The RGBA8 texel (x right, y down from the top row).
    uint32_t Texel(uint32_t x, uint32_t y) const
    {
        return Platform::Gpu::Test::TexelRGBA8(m_pixels, m_width, x, y);
    }
    uint8_t Channel(uint32_t x, uint32_t y, uint32_t channel) const
    {
        return m_pixels[(size_t(y) * m_width + x) * 4 + channel];
    }
    // Pixels in a row, or in the whole target, whose red is above 127.
    uint32_t LitInRow(uint32_t y) const
    {
        uint32_t lit = 0;
        for (uint32_t x = 0; x < m_width; ++x)
            lit += Channel(x, y, 0) > 127 ? 1 : 0;
        return lit;
    }
    uint32_t LitCount() const
    {
        uint32_t lit = 0;
        for (uint32_t y = 0; y < m_height; ++y)
            lit += LitInRow(y);
        return lit;
    }

    Core::Ref<RenderTarget> m_target;
    std::vector<uint8_t> m_pixels;
    uint32_t m_width = 0;
    uint32_t m_height = 0;
};

} // namespace Halvenmark::D3D11::Test
