#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "D3D11/D3D11TestDevice.h"
#include "D3D11/RenderTarget.h"
#include "Fwd/Device/RenderDevice.h"

namespace Halvenmark::Fwd::Test {

// The engine's render device adopting the test process's headless GPU
// device, as the player makes it, with frame targets a test fills.
class FwdDeviceGLTest : public D3D11::Test::D3D11GLTest
{
protected:
    std::unique_ptr<D3D11::RenderDevice> CreateRenderDevice() override { return std::make_unique<RenderDevice>(); }

    RenderDevice& Engine() { return static_cast<RenderDevice&>(*m_renderDevice); }

    // Frame targets of the given size holding the given RGBA8 rows.
    void SetFrame(uint32_t width, uint32_t height, const std::vector<uint8_t>& rgba)
    {
        m_renderDevice->ReleaseFrameTargets();
        m_renderDevice->AcquireFrameTargets(width, height);
        D3D11::RenderTarget* target = m_renderDevice->m_frameColourTarget;
        ASSERT_NE(target, nullptr);
        ASSERT_EQ(target->m_desc.width, width);
        m_context->UpdateSubresource(target->m_texture->m_texture.Get(), 0, nullptr, rgba.data(), width * 4, 0);
    }
};

} // namespace Halvenmark::Fwd::Test
