#pragma once

#include <memory>

#include "D3D11/RenderDevice.h"
#include "D3D11/Texture.h"
#include "Platform/Gpu/GpuTestDevice.h"

namespace Halvenmark::D3D11::Test {

// A render device adopting the test process's headless GPU device, so that
// textures and targets have a device to be made on.
class D3D11GLTest : public Platform::Gpu::Test::GpuGLTest
{
protected:
    void SetUp() override
    {
        GpuGLTest::SetUp();
        if (IsSkipped() || NoDevice())
            return;
        m_renderDevice = CreateRenderDevice();
        ASSERT_TRUE(m_renderDevice->OpenWithDevice(m_device, m_context));
        // What the opened device registers itself (its cache, drawing aids,
        // textured quad, handlers and timestamp queries), so tests count
        // only what they add.
        m_deviceListeners = m_renderDevice->m_listeners.size();
        m_deviceMemoryKilobytes = m_renderDevice->GetListenerMemoryUsage() >> 10;
    }
    void TearDown() override
    {
        if (m_renderDevice)
        {
            // The device's own support objects, frame targets and cache go
            // first; anything else still registered was left alive by the
            // test.
            m_renderDevice->ReleaseResources();
            EXPECT_TRUE(m_renderDevice->m_listeners.empty()) << "a test left a texture or target alive";
            m_renderDevice->m_listeners.clear();
            m_renderDevice.reset();
        }
        GpuGLTest::TearDown();
    }

    // The device a fixture opens; suites of a device that extends this one
    // make theirs.
    virtual std::unique_ptr<RenderDevice> CreateRenderDevice() { return std::make_unique<RenderDevice>(); }

    std::vector<uint8_t> Read(Texture& texture, uint32_t subresource = 0)
    {
        return Platform::Gpu::Test::ReadSubresource(m_device, m_context, texture.m_texture.Get(), subresource);
    }

    std::unique_ptr<RenderDevice> m_renderDevice;
    size_t m_deviceListeners = 0;
    uint64_t m_deviceMemoryKilobytes = 0;
};

} // namespace Halvenmark::D3D11::Test
