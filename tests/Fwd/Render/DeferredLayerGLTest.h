#pragma once

// A GL test over one deferred render layer whose G-buffer the test
// describes: one render device, render manager (with the deferred
// renderer's effects made) and G-buffer fill effect for the whole suite, a
// context with the test camera (at the origin, looking down +z), and the
// layer as the manager's only layer, current in the context.

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <vector>

#include "Core/Image/FloatToHalf.h"
#include "D3D11/RenderDevice.h"
#include "D3D11/StructuredBuffer.h"
#include "Fwd/Render/BaseShader.h"
#include "Fwd/Render/DeferredLightingGBuffer.h"
#include "Fwd/Render/DeferredRenderer.h"
#include "Fwd/Render/RenderContext.h"
#include "Fwd/Render/RenderLayer.h"
#include "Fwd/Render/RenderManager.h"
#include "Platform/Gpu/DeviceContext.h"
#include "Platform/Gpu/GpuTestDevice.h"

namespace Halvenmark::Fwd::Test {

class DeferredLayerGLTest : public Platform::Gpu::Test::GpuGLTest
{
protected:
    static void SetUpTestSuite()
    {
        Platform::Gpu::Test::GpuTestDevice* gpu = Platform::Gpu::Test::GpuTestDevice::Get();
        if (!gpu)
            return;
        s_renderDevice = new D3D11::RenderDevice();
        if (!s_renderDevice->OpenWithDevice(gpu->GetDevice(), gpu->GetContext()))
            return;
        s_manager = new RenderManager();
        s_manager->GetDeferredRenderer()->EnsureResources();
        s_fill = new BaseShader();
        s_fillCreated = s_fill->CreateFromMemory("DeferredLayerTestFill.fx", kGBufferFillEffect,
                                                 std::strlen(kGBufferFillEffect), nullptr, nullptr, 0);
    }

    static void TearDownTestSuite()
    {
        if (s_fill)
            s_fill->Release();
        s_fill = nullptr;
        delete s_manager;
        s_manager = nullptr;
        if (s_renderDevice)
            s_renderDevice->ReleaseResources();
        delete s_renderDevice;
        s_renderDevice = nullptr;
    }

    void SetUp() override
    {
        GpuGLTest::SetUp();
        if (NoDevice())
            return;
        ASSERT_NE(s_manager, nullptr);
        ASSERT_TRUE(s_fillCreated) << s_fill->GetLastError();
        m_ctx.m_renderManager = s_manager;
        m_ctx.m_view = Core::Matrix();
        m_ctx.m_projection = Projection();
        m_ctx.m_nearClip = kNear;
        m_ctx.m_farClip = kFar;
        m_ctx.UpdateViewProjection();
        m_layer.m_deferred = true;
        s_manager->m_renderLayers.Add(&m_layer);
        m_ctx.m_currentRenderLayer = &m_layer;
    }

    // Lets go of the layer's targets and the frame's elements; a test's
    // nodes go first (ReleaseNodes), while the device still binds nothing of
    // theirs.
    void TearDown() override
    {
        if (s_manager)
        {
            s_manager->m_renderLayers.Clear();
            s_manager->m_elements.Clear();
            ReleaseNodes();
            m_layer.ReleaseTargets();
            m_layer.ReleaseFrameResources();
        }
        GpuGLTest::TearDown();
    }

    virtual void ReleaseNodes() {}

    // The layer's G-buffer filled from `g`, its tile lists, and every
    // lighting entry set to `start`.
    void BuildLayer(const GBuffer& g, const float (&start)[4])
    {
        m_layer.ReleaseTargets();
        m_layer.ReleaseFrameResources();
        ASSERT_TRUE(FillGBuffer(g, m_layer, *s_fill, *s_renderDevice));
        s_manager->GetDeferredRenderer()->GenerateTileMSAAList(m_ctx, &m_layer);
        ASSERT_NE(m_layer.m_lightingMsaaBuffer, nullptr);
        ASSERT_NE(m_layer.m_tileCountBuffer, nullptr);
        const uint32_t entries = m_layer.m_lightingMsaaBuffer->m_elementCount;
        uint32_t packed[2] = {};
        for (int c = 0; c < 4; ++c)
            packed[c / 2] |= uint32_t(Core::FloatToHalf(start[c])) << (16 * (c % 2));
        std::vector<uint32_t> words(size_t(entries) * 2);
        for (uint32_t i = 0; i < entries; ++i)
            std::memcpy(&words[size_t(i) * 2], packed, sizeof(packed));
        m_context->UpdateSubresource(m_layer.m_lightingMsaaBuffer->m_buffer.Get(), 0, nullptr, words.data(), 0, 0);
    }

    std::vector<uint8_t> ReadBuffer(Platform::Gpu::Buffer* buffer)
    {
        return Platform::Gpu::Test::ReadBuffer(m_device, m_context, buffer);
    }

    // Calls `visit(x, y, lighting)` for every shading sample of the layer's
    // tile lists, in list order, with its lighting entry unpacked.
    template <typename Visit>
    void ForEachLitSample(Visit&& visit)
    {
        const std::vector<uint8_t> count = ReadBuffer(m_layer.m_tileCountBuffer->m_buffer.Get());
        const std::vector<uint8_t> tiles = ReadBuffer(m_layer.m_tileInfoBuffer->m_buffer.Get());
        const std::vector<uint8_t> samples = ReadBuffer(m_layer.m_tileMsaaCounts->m_buffer.Get());
        const std::vector<uint8_t> lighting = ReadBuffer(m_layer.m_lightingMsaaBuffer->m_buffer.Get());
        uint32_t listed = 0;
        std::memcpy(&listed, count.data(), 4);
        for (uint32_t t = 0; t < listed; ++t)
        {
            DeferredRenderer::DeferredTileInfo tile;
            std::memcpy(&tile, tiles.data() + size_t(t) * sizeof(tile), sizeof(tile));
            for (uint32_t j = 0; j < tile.m_samplesCount; ++j)
            {
                const uint32_t index = tile.m_samplesOffset + j;
                uint32_t packed = 0;
                uint16_t halves[4] = {};
                std::memcpy(&packed, samples.data() + size_t(index) * 4, 4);
                std::memcpy(halves, lighting.data() + size_t(index) * 8, 8);
                const float light[4] = {HalfToFloat(halves[0]), HalfToFloat(halves[1]), HalfToFloat(halves[2]),
                                        HalfToFloat(halves[3])};
                visit(tile.m_tilePixelPosition[0] + (packed & 63u) % 8, tile.m_tilePixelPosition[1] + (packed & 63u) / 8,
                      light);
            }
        }
    }

    static inline D3D11::RenderDevice* s_renderDevice = nullptr;
    static inline RenderManager* s_manager = nullptr;
    static inline BaseShader* s_fill = nullptr;
    static inline bool s_fillCreated = false;

    RenderContext m_ctx;
    RenderLayer m_layer;
};

} // namespace Halvenmark::Fwd::Test
