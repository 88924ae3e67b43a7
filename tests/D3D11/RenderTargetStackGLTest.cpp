/*
 * Pushes and pops lists of render targets on the render device's stack and checks what the context
 * has bound afterwards. The pushes and pops go through m_renderDevice, while the bound views,
 * viewport and scissor are read back from m_context, so a test sees the real binding and not just
 * the stack's own record of it. Stack() reaches the stack itself for the calls the device doesn't
 * forward here. Each test pops as many entries as it pushes, and reports are gathered by a
 * ReportCapture made just before the calls that should cause them.
 */
#include <cstring>
#include <vector>

#include "D3D11/DepthStencil.h"
#include "D3D11/RenderTarget.h"
#include "D3D11TestDevice.h"
#include "TestSupport/ReportCapture.h"

namespace Halvenmark::D3D11::Test {
namespace {

using namespace Platform::Gpu;
using Halvenmark::TestSupport::ReportCapture;

class RenderTargetStackGLTest : public D3D11GLTest
{
protected:
    // A failed Create is recorded but doesn't stop the test, so the target comes back either way.
    Core::Ref<RenderTarget> Target(uint32_t width, uint32_t height)
    {
        Core::Ref<RenderTarget> target = Core::MakeRefAdopted(new RenderTarget);
        EXPECT_TRUE(target->Create(width, height, Format::R8G8B8A8_Unorm, 1));
        return target;
    }
    // OMGetRenderTargets adds a reference to each view it hands out, so both are released here,
    // the unwanted depth view included. The pointer returned owns nothing: it is good for
    // comparing, not for keeping.
    RenderTargetView* BoundView()
    {
        RenderTargetView* view = nullptr;
        DepthStencilView* depth = nullptr;
        m_context->OMGetRenderTargets(1, &view, &depth);
        if (view)
            view->Release();
        if (depth)
            depth->Release();
        return view;
    }
    DepthStencilView* BoundDepth()
    {
        RenderTargetView* view = nullptr;
        DepthStencilView* depth = nullptr;
        m_context->OMGetRenderTargets(1, &view, &depth);
        if (view)
            view->Release();
        if (depth)
            depth->Release();
        return depth;
    }
    ScissorRect BoundScissor()
    {
        // The count goes in as the room available and comes out as the number bound, so one asks
        // for the first rectangle alone.
        uint32_t count = 1;
        ScissorRect rect;
        m_context->RSGetScissorRects(&count, &rect);
        return rect;
    }
    Viewport BoundViewport()
    {
        uint32_t count = 1;
        Viewport viewport;
        m_context->RSGetViewports(&count, &viewport);
        return viewport;
    }
    RenderTargetStack& Stack() { return m_renderDevice->m_renderTargetStack; }
};

TEST_F(RenderTargetStackGLTest, PopRebindsTheEntryBelowAndUnderflowReports)
{
    // The two sizes differ, so the viewport width alone tells which entry is in force: 16 for
    // outer, 4 for inner.
    Core::Ref<RenderTarget> outer = Target(16, 8);
    Core::Ref<RenderTarget> inner = Target(4, 4);
    RenderTarget* outerList[] = {outer.Get()};
    RenderTarget* innerList[] = {inner.Get()};
    ASSERT_TRUE(m_renderDevice->PushRenderTargets(outerList, 1, nullptr, false));
    ASSERT_TRUE(m_renderDevice->PushRenderTargets(innerList, 1, nullptr, false));
    EXPECT_EQ(BoundView(), inner->m_renderTargetView.Get());
    EXPECT_EQ(BoundViewport().width, 4.0f);
    ASSERT_TRUE(m_renderDevice->PopRenderTargets());
    EXPECT_EQ(BoundView(), outer->m_renderTargetView.Get());
    EXPECT_EQ(BoundViewport().width, 16.0f);
    EXPECT_EQ(BoundScissor().bottom, 8);
    ASSERT_TRUE(m_renderDevice->PopRenderTargets());
    EXPECT_EQ(BoundView(), nullptr);

    ReportCapture reports;
    EXPECT_FALSE(m_renderDevice->PopRenderTargets());
    EXPECT_EQ(reports.Count(), 1u);
    EXPECT_TRUE(reports.Contains("Error: render target stack underflow."));
    const float colour[4] = {};
    // The count goes from 1 to 4 over the next four calls on the empty stack, so they do not add
    // one report each.
    EXPECT_FALSE(Stack().Clear(1.0f, colour));
    EXPECT_EQ(Stack().GetRenderTarget(0), nullptr);
    EXPECT_FALSE(Stack().SetViewport(Viewport{}));
    m_renderDevice->ClearRenderTarget(Core::Colour());
    EXPECT_EQ(reports.Count(), 4u);
}

TEST_F(RenderTargetStackGLTest, NineTargetsKeepEightAndTheDepthIsUnlimited)
{
    // The vector owns the targets; list only borrows their pointers, so the vector has to outlive
    // every push that uses it.
    std::vector<Core::Ref<RenderTarget>> targets;
    RenderTarget* list[9];
    for (int i = 0; i < 9; ++i)
    {
        targets.push_back(Target(4, 4));
        list[i] = targets.back().Get();
    }
    ReportCapture reports;
    ASSERT_TRUE(m_renderDevice->PushRenderTargets(list, 9, nullptr, false));
    // The push succeeds with the first eight, indices 0 to 7, and drops the ninth without a
    // report.
    EXPECT_EQ(Stack().GetTop()->count, 8u);
    EXPECT_EQ(Stack().GetRenderTarget(7), list[7]);
    EXPECT_EQ(Stack().GetRenderTarget(8), nullptr);
    EXPECT_FALSE(reports.Contains("exceeds"));
    // Binding more than eight directly is refused.
    EXPECT_FALSE(RenderDevice::BindRenderTargets(list, 9, nullptr, false));
    EXPECT_TRUE(reports.Contains("Error: number of render targets exceeds max simultaneous render target count."));

    for (int i = 0; i < 40; ++i)
        ASSERT_TRUE(m_renderDevice->PushRenderTargets(list, 1, nullptr, false));
    // One entry from the nine-target push and 40 more make 41, which is also the number of pops
    // needed.
    EXPECT_EQ(Stack().GetDepth(), 41u);
    for (int i = 0; i < 41; ++i)
        ASSERT_TRUE(m_renderDevice->PopRenderTargets());
}

TEST_F(RenderTargetStackGLTest, SizeMismatchKeepsTheEarlierBinding)
{
    Core::Ref<RenderTarget> a = Target(8, 8);
    Core::Ref<RenderTarget> b = Target(4, 4);
    Core::Ref<DepthStencil> depth = Core::MakeRefAdopted(new DepthStencil);
    ASSERT_TRUE(depth->Create(4, 4, Format::D32_Float, 1));
    RenderTarget* first[] = {a.Get()};
    ASSERT_TRUE(m_renderDevice->PushRenderTargets(first, 1, nullptr, false));

    ReportCapture reports;
    RenderTarget* mismatched[] = {a.Get(), b.Get()};
    // The push returns true although the sizes clash: the entry goes on the stack, only its
    // binding is refused. A pop is therefore still due.
    ASSERT_TRUE(m_renderDevice->PushRenderTargets(mismatched, 2, nullptr, false));
    EXPECT_TRUE(reports.Contains("Error: render targets have mismatched sizes."));
    EXPECT_EQ(BoundView(), a->m_renderTargetView.Get());
    ASSERT_TRUE(m_renderDevice->PopRenderTargets());

    ASSERT_TRUE(m_renderDevice->PushRenderTargets(first, 1, depth.Get(), false));
    EXPECT_TRUE(reports.Contains("Error: depth stencil has mismatched size with render targets."));
    // The 4 x 4 depth-stencil is left out beside the 8 x 8 target.
    EXPECT_EQ(BoundDepth(), nullptr);
    ASSERT_TRUE(m_renderDevice->PopRenderTargets());

    // A depth-stencil alone: its size sets the viewport; read-only view on request.
    ASSERT_TRUE(m_renderDevice->PushRenderTargets(nullptr, 0, depth.Get(), true));
    EXPECT_EQ(BoundDepth(), depth->m_readOnlyView.Get());
    EXPECT_EQ(BoundView(), nullptr);
    EXPECT_EQ(BoundViewport().width, 4.0f);
    ASSERT_TRUE(m_renderDevice->PopRenderTargets());
    // Nothing at all: everything unbound, a 0 x 0 viewport and scissor.
    ASSERT_TRUE(m_renderDevice->PushRenderTargets(nullptr, 0, nullptr, false));
    EXPECT_EQ(BoundViewport().width, 0.0f);
    EXPECT_EQ(BoundScissor().right, 0);
    ASSERT_TRUE(m_renderDevice->PopRenderTargets());
    // This last pop is for the 8 x 8 target pushed at the start.
    ASSERT_TRUE(m_renderDevice->PopRenderTargets());
}

TEST_F(RenderTargetStackGLTest, ScissorTruncatesAFractionalViewportAndSetViewportKeepsIt)
{
    Core::Ref<RenderTarget> target = Target(16, 16);
    RenderTarget* list[] = {target.Get()};
    ASSERT_TRUE(m_renderDevice->PushRenderTargets(list, 1, nullptr, false));
    Viewport fractional{0, 0, 1279.6f, 719.9f, 0, 1};
    ASSERT_TRUE(Stack().SetViewport(fractional));
    EXPECT_EQ(BoundScissor().right, 16); // SetViewport leaves the scissor
    // Apply works the scissor out again from the stored viewport and cuts the fraction off: 1279.6
    // gives 1279 and 719.9 gives 719, where rounding would give 1280 and 720.
    ASSERT_TRUE(Stack().Apply());
    EXPECT_EQ(BoundScissor().right, 1279);
    EXPECT_EQ(BoundScissor().bottom, 719);

    // The device's clear packs the colour to 8 bits a channel.
    m_renderDevice->ClearRenderTarget(Core::Colour(1.0f, 0.0f, 0.0f, 1.0f));
    // Red is the lowest byte and alpha the highest, so opaque red reads as 0xFF0000FF and opaque
    // green as 0xFF00FF00.
    EXPECT_EQ(Platform::Gpu::Test::TexelRGBA8(Read(*target->m_texture), 16, 5, 5), 0xFF0000FFu);
    const float green[4] = {0, 1, 0, 1};
    ASSERT_TRUE(Stack().Clear(1.0f, green));
    EXPECT_EQ(Platform::Gpu::Test::TexelRGBA8(Read(*target->m_texture), 16, 5, 5), 0xFF00FF00u);
    ASSERT_TRUE(m_renderDevice->PopRenderTargets());
}

} // namespace
} // namespace Halvenmark::D3D11::Test
