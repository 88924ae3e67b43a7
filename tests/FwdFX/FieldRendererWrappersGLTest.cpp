#include "FwdFX/Fields/FwdFieldRenderNodes.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

#include "Core/Image/FloatToHalf.h"
#include "D3D11/RenderTarget.h"
#include "D3D11/RenderTargetCache.h"
#include "D3D11/Texture.h"
#include "Fwd/Fields/FieldNode.h"
#include "Fwd/FloatPixelTestSupport.h"
#include "Fwd/FwdDeviceGLTest.h"
#include "Fwd/Render/DeviceCache.h"
#include "Fwd/Render/RenderContext.h"
#include "Fwd/Render/RenderElement.h"
#include "Fwd/Render/RenderManager.h"
#include "TestSupport/ProjectGLTest.h"

// A field renderer wrapper below a field root on the software device: a
// new one queues its draw, and the blend mode it is given decides how the
// field's colour covers a cleared target, read back pixel by pixel.

namespace Halvenmark::FwdFX {
namespace {

using Fwd::Testing::Rgba;
using Testing::Edit;
using Testing::kAttributes;

constexpr uint32_t kSide = 8;
constexpr int32_t kTransparentPass = 1;

class FieldRendererWrapperGLTest : public Testing::ProjectOnDevice<Fwd::Test::FwdDeviceGLTest>
{
protected:
    void SetUp() override
    {
        ProjectOnDevice::SetUp();
        if (IsSkipped() || NoDevice())
            return;
        m_manager = std::make_unique<Fwd::RenderManager>();
        m_ctx.m_renderManager = m_manager.get();
        m_manager->ResetFrame();
        m_root = std::make_unique<Fwd::FieldNode>();
        m_root->SetEndTime(100000);
        m_root->m_gridWidth = int32_t(kSide);
        m_root->m_gridHeight = int32_t(kSide);
        m_ctx.m_timeStep = 0.0f;
    }
    void TearDown() override
    {
        if (m_manager)
        {
            m_context->ClearState();
            m_manager->ResetFrame();
            if (m_root)
                m_root->ClearChildren();
            m_root.reset();
            m_manager.reset();
        }
        ProjectOnDevice::TearDown();
    }

    // What the scene's update does for the engine node each frame: its
    // envelopes evaluated at the frame's time.
    static void EvaluateEnvelopes(Scenegraph::BaseNode& node)
    {
        Core::Envelope* envelopes[32] = {};
        const int32_t count = node.GetEnvelopes(envelopes, 32);
        for (int32_t i = 0; i < count; ++i)
            envelopes[i]->Update(0.0f);
    }

    // The renderer's element of the frame, or null when it queued none.
    Fwd::EffectRenderElement* Submit(Fwd::FieldRenderNode& renderer)
    {
        m_manager->ResetFrame();
        renderer.SubmitRenderJobs(m_ctx, m_manager.get());
        if (m_manager->m_effectElements.GetCount() != 1)
            return nullptr;
        return static_cast<Fwd::EffectRenderElement*>(m_manager->m_effectElements[0]);
    }

    // Steps the root once to make its grid, fills it with one colour and
    // steps again, as a paused frame does.
    void StepWith(const Rgba& colour)
    {
        m_root->UpdateField(m_ctx, m_manager.get());
        ASSERT_TRUE(m_root->m_colourTarget2D);
        std::vector<uint16_t> halves;
        for (uint32_t i = 0; i < kSide * kSide; ++i)
            for (float v : {colour.r, colour.g, colour.b, colour.a})
                halves.push_back(Core::FloatToHalf(v));
        m_context->UpdateSubresource(m_root->m_colourTarget2D->m_texture->m_texture.Get(), 0, nullptr,
                                     halves.data(), kSide * 8, 0);
        m_root->UpdateField(m_ctx, m_manager.get());
    }

    std::vector<Rgba> Draw(Fwd::EffectRenderElement& element, const Rgba& clear)
    {
        D3D11::RenderTargetLease target =
            Fwd::RenderCache()->LeaseRenderTarget(kSide, kSide, Platform::Gpu::Format::R32G32B32A32_Float, 1);
        EXPECT_TRUE(target);
        if (!target)
            return {};
        target->Clear(clear.r, clear.g, clear.b, clear.a);
        D3D11::RenderTarget* const targets[1] = {target.Get()};
        EXPECT_TRUE(m_renderDevice->m_renderTargetStack.Push(targets, 1, nullptr, false));
        element.Draw(m_ctx, m_manager.get(), kTransparentPass);
        EXPECT_TRUE(m_renderDevice->m_renderTargetStack.Pop());
        return Fwd::Testing::ToPixels(Read(*target->m_texture), size_t(kSide) * kSide);
    }

    std::unique_ptr<Fwd::RenderManager> m_manager;
    std::unique_ptr<Fwd::FieldNode> m_root;
    Fwd::RenderContext m_ctx;
};

// The engine node alone is invisible until told otherwise; the wrapper's
// "Visible" of 1 makes a new renderer queue its draw. A colour field of
// (0.5, 0.25, 0.75) at alpha 0.5 over a target cleared to 0.1 then shows
// replaced ("Solid"), added by its alpha ("Additive") and blended by its
// alpha ("Blend", the default); at "Visible" 0 nothing is queued.
TEST_F(FieldRendererWrapperGLTest, TheWrappersVisibilityAndBlendModeDecideThePixels)
{
    if (IsSkipped() || NoDevice())
        GTEST_SKIP();
    FwdFieldRenderNode wrapper;
    Fwd::FieldRenderNode& renderer = wrapper.GetNode();
    EvaluateEnvelopes(renderer);
    EXPECT_EQ(Submit(renderer), nullptr);

    ASSERT_TRUE(wrapper.Initialise());
    renderer.SetStartTime(0);
    renderer.SetEndTime(100000);
    m_root->AddChild(&renderer);
    const Rgba field{0.5f, 0.25f, 0.75f, 0.5f};
    const Rgba clear{0.1f, 0.1f, 0.1f, 1.0f};
    struct Case
    {
        const char* what;
        float blendMode;
        float want[3];
    };
    const Case cases[] = {
        {"blended, the default", 1, {0.3f, 0.175f, 0.425f}},
        {"replaced", 0, {0.5f, 0.25f, 0.75f}},
        {"added", 2, {0.35f, 0.225f, 0.475f}},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        if (float(renderer.m_blendMode) != c.blendMode)
            Edit(wrapper, kAttributes, "Blend Mode", c.blendMode);
        EvaluateEnvelopes(renderer);
        Fwd::EffectRenderElement* element = Submit(renderer);
        ASSERT_NE(element, nullptr);
        StepWith(field);
        const std::vector<Rgba> pixels = Draw(*element, clear);
        ASSERT_EQ(pixels.size(), size_t(kSide) * kSide);
        Fwd::Testing::ExpectPixels(
            pixels, kSide,
            [&](uint32_t, uint32_t) -> std::optional<Rgba> {
                return Rgba{c.want[0], c.want[1], c.want[2], pixels[0].a};
            },
            2e-3f);
    }

    Edit(wrapper, kAttributes, "Visible", 0.0f);
    EvaluateEnvelopes(renderer);
    EXPECT_EQ(Submit(renderer), nullptr);
}

} // namespace
} // namespace Halvenmark::FwdFX
