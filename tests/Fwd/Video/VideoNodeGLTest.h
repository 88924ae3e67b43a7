#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <memory>

#include "D3D11/D3D11TestDevice.h"
#include "D3D11/RenderTargetCache.h"
#include "Fwd/Render/RenderContext.h"
#include "Fwd/Render/RenderManager.h"
#include "Platform/Gpu/DeviceContext.h"

namespace Halvenmark::Fwd {

// The fixture the video nodes' GL tests build on: a render context whose
// render manager lives for the test. On the way out the device's state is
// cleared first, then a fixture lets go of what it kept (ReleaseKept), then
// the render manager goes, all before the device closes.
class VideoNodeGLTest : public D3D11::Test::D3D11GLTest
{
protected:
    void SetUp() override
    {
        D3D11GLTest::SetUp();
        if (IsSkipped() || NoDevice())
            return;
        m_manager = std::make_unique<RenderManager>();
        m_ctx.m_renderManager = m_manager.get();
    }
    void TearDown() override
    {
        if (m_renderDevice)
        {
            m_context->ClearState();
            ReleaseKept();
            m_manager.reset();
        }
        D3D11GLTest::TearDown();
    }
    // Lets go of the nodes, images and buffers a fixture holds.
    virtual void ReleaseKept() {}
    // Whether the set-up above went through, for a fixture's own set-up to
    // go on from.
    bool VideoNodeReady() const { return m_manager != nullptr; }
    D3D11::RenderTargetCache& Cache() { return *m_renderDevice->m_renderTargetCache; }
    // The render targets of the cache lent out now.
    int32_t LockedTargets()
    {
        int32_t locked = 0;
        for (int32_t i = 0; i < Cache().m_renderTargets.GetCount(); ++i)
            locked += Cache().m_renderTargets[i]->IsLocked();
        return locked;
    }

    RenderContext m_ctx;
    std::unique_ptr<RenderManager> m_manager;
};

} // namespace Halvenmark::Fwd
