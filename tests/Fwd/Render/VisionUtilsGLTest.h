#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "Base/Ref.h"
#include "D3D11/D3D11TestDevice.h"
#include "D3D11/RenderDevice.h"
#include "D3D11/RenderTargetCache.h"
#include "D3D11/Texture.h"
#include "Fwd/Render/BaseShader.h"
#include "Fwd/Render/RenderContext.h"
#include "Fwd/Render/RenderManager.h"
#include "Fwd/Render/VisionProcessingUtils.h"
#include "Platform/Gpu/DeviceContext.h"

namespace Halvenmark::Fwd {

// The fixture the vision utilities' GL tests build on: the utilities made for
// each test (their shader must build), a render context, optionally a render
// manager in it for the passes that draw through one, and the textures a test
// made, all let go before the device closes.
class VisionUtilsGLTest : public D3D11::Test::D3D11GLTest
{
protected:
    explicit VisionUtilsGLTest(bool withRenderManager = false) : m_withRenderManager(withRenderManager) {}

    void SetUp() override
    {
        D3D11GLTest::SetUp();
        if (IsSkipped() || NoDevice())
            return;
        if (m_withRenderManager)
        {
            m_manager = std::make_unique<RenderManager>();
            m_ctx.m_renderManager = m_manager.get();
        }
        m_utils = std::make_unique<VisionProcessingUtils>();
        ASSERT_NE(m_utils->GetShader(), nullptr);
    }
    void TearDown() override
    {
        m_textures.clear();
        if (m_renderDevice)
        {
            m_context->ClearState();
            m_utils.reset();
            m_manager.reset();
        }
        D3D11GLTest::TearDown();
    }
    // Whether the set-up above went through, for a fixture's own set-up to
    // go on from.
    bool VisionReady() const { return m_utils && m_utils->GetShader() && !HasFatalFailure(); }

    D3D11::RenderTargetCache& Cache() { return *m_renderDevice->m_renderTargetCache; }
    BaseShader& Shader() { return *m_utils->GetShader(); }

    RenderContext m_ctx;
    std::unique_ptr<RenderManager> m_manager;
    std::unique_ptr<VisionProcessingUtils> m_utils;
    std::vector<Core::Ref<D3D11::Texture>> m_textures;

private:
    bool m_withRenderManager;
};

} // namespace Halvenmark::Fwd
