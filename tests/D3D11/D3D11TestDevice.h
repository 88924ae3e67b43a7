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
        if (IsSkipped())
            return;
        m_renderDevice = std::make_unique<RenderDevice>();
        ASSERT_TRUE(m_renderDevice->OpenWithDevice(m_device, m_context));
        // Besides its cache, an open device holds its textured quad with
        // its effect and the queries of its timestamp ring.
        m_frameSupportListeners = m_renderDevice->m_listeners.size() - 1;
    }
    void TearDown() override
    {
        if (m_renderDevice)
        {
            // The device's own cache, textured quad, timer queries are
            // listeners until the device lets them go.
            m_renderDevice->ReleaseResources();
            EXPECT_TRUE(m_renderDevice->m_listeners.empty()) << "a test left a texture or target alive";
            m_renderDevice->m_listeners.clear();
            m_renderDevice.reset();
        }
        GpuGLTest::TearDown();
    }

    std::vector<uint8_t> Read(Texture& texture, uint32_t subresource = 0)
    {
        return Platform::Gpu::Test::ReadSubresource(m_device, m_context, texture.m_texture.Get(), subresource);
    }

    std::unique_ptr<RenderDevice> m_renderDevice;
    size_t m_frameSupportListeners = 0;
};

} // namespace Halvenmark::D3D11::Test
