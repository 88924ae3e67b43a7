#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <functional>
#include <tuple>
#include <utility>
#include <vector>

#include "D3D11/D3D11TestDevice.h"
#include "D3D11/RenderTarget.h"
#include "D3D11/RenderTargetCache.h"
#include "Fwd/Render/RenderContext.h"
#include "Fwd/Render/RenderJob.h"
#include "Fwd/Render/RenderLayer.h"
#include "Fwd/Render/RenderManager.h"
#include "Fwd/Scene.h"
#include "Platform/Gpu/DeviceContext.h"
#include "Scenegraph/TestNodes.h"
#include "TestSupport/ReportCapture.h"

namespace Halvenmark::Fwd {
namespace {

using Platform::Gpu::Format;
using Scenegraph::Testing::kLongTime;
using Scenegraph::Testing::TestCamera;

// Runs a check while the frame's pre-render jobs run.
class CheckJob : public RenderJob
{
public:
    void Execute(RenderContext& ctx, RenderManager*) override
    {
        if (m_check)
            m_check(ctx);
    }
    std::function<void(RenderContext&)> m_check;
};

class SubmittingNode : public Scenegraph::Node
{
public:
    SubmittingNode() { m_endTime = kLongTime; }
    void SubmitRenderJobs(Scenegraph::RenderContext&, Scenegraph::BaseRenderManager* rm) override
    {
        static_cast<RenderManager*>(rm)->AddPreRenderJob(m_job.Get());
    }
    Core::Ref<CheckJob> m_job = Core::MakeRefAdopted(new CheckJob());
};

class SceneFrameGLTest : public D3D11::Test::D3D11GLTest
{
protected:
    static constexpr uint32_t kSize = 16;

    D3D11::RenderTargetCache& Cache() { return *m_renderDevice->m_renderTargetCache; }

    // A scene seen through a camera, rendering frames of kSize x kSize.
    struct Fixture
    {
        Scene scene;
        TestCamera camera;
        SubmittingNode submitter;
        RenderContext ctx;

        Fixture()
        {
            scene.m_root.SetEndTime(kLongTime);
            scene.m_root.AddChild(&camera);
            scene.m_root.AddChild(&submitter);
            scene.RebuildTransformPaths();
            ctx.m_outputWidth = kSize;
            ctx.m_outputHeight = kSize;
            ctx.m_time = 1.0f;
        }
        ~Fixture() { scene.m_root.ClearChildren(); }
        void Frame()
        {
            scene.RenderScene(ctx, false);
            scene.EndFrame(ctx);
        }
    };

    int LockedEntries()
    {
        int locked = 0;
        for (D3D11::RenderTargetCache::CacheEntryList* pool : {&Cache().m_renderTargets, &Cache().m_depthStencils})
            for (int32_t i = 0; i < pool->GetCount(); ++i)
                locked += (*pool)[i]->IsLocked() ? 1 : 0;
        return locked;
    }

    // Every pixel of an 8-bit RGBA texture equals the colour, within one step.
    void ExpectColour(D3D11::Texture& texture, const uint8_t (&rgba)[4])
    {
        const std::vector<uint8_t> pixels = Read(texture);
        ASSERT_EQ(pixels.size(), kSize * kSize * 4u);
        for (size_t i = 0; i < pixels.size(); ++i)
            ASSERT_NEAR(pixels[i], rgba[i % 4], 1) << "byte " << i;
    }
};

TEST_F(SceneFrameGLTest, CompositionModeCopiesWhatLiesUnderTheLayer)
{
    if (NoDevice())
        GTEST_SKIP();
    D3D11::RenderTarget* under = Cache().GetRenderTarget(kSize, kSize, Format::R8G8B8A8_Unorm, 1);
    ASSERT_NE(under, nullptr);
    under->Clear(0.25f, 0.5f, 0.75f, 1.0f);
    ASSERT_TRUE(m_renderDevice->m_renderTargetStack.Push(&under, 1, nullptr, false));
    {
        Fixture f;
        f.scene.m_options.m_compositeBlendMode = Scene::kCompositeComposition;
        int checks = 0;
        f.submitter.m_job->m_check = [&](RenderContext&) {
            ++checks;
            // The layer holds a copy of what was under it when the frame began.
            D3D11::RenderTarget* source = f.scene.m_mainRenderLayer.m_compositionSource;
            ASSERT_NE(source, nullptr);
            EXPECT_NE(source, under);
            EXPECT_EQ(source->m_desc.width, kSize);
            EXPECT_EQ(source->m_desc.height, kSize);
            EXPECT_EQ(source->m_desc.format, Format::R8G8B8A8_Unorm);
            EXPECT_EQ(source->m_desc.sampleDesc.count, 1u);
            ExpectColour(*source->m_texture, {64, 128, 191, 255});
        };
        f.Frame();
        EXPECT_EQ(checks, 1);
        // The layer gives the copy back with its other targets.
        EXPECT_EQ(f.scene.m_mainRenderLayer.m_compositionSource, nullptr);
        EXPECT_EQ(LockedEntries(), 1); // the target under the layer

        // Another mode takes none.
        f.scene.m_options.m_compositeBlendMode = 0;
        f.submitter.m_job->m_check = [&](RenderContext&) {
            EXPECT_EQ(f.scene.m_mainRenderLayer.m_compositionSource, nullptr);
        };
        f.Frame();
    }
    EXPECT_TRUE(m_renderDevice->m_renderTargetStack.Pop());
    Cache().UnlockRenderTarget(under);
    EXPECT_EQ(LockedEntries(), 0);
}

TEST_F(SceneFrameGLTest, OffscreenTargetIsClearedRenderedAndDrawnOverTheFrame)
{
    if (NoDevice())
        GTEST_SKIP();
    Core::Ref<D3D11::RenderTarget> offscreen = Core::MakeRefAdopted(new D3D11::RenderTarget());
    ASSERT_TRUE(offscreen->Create(kSize, kSize, Format::R8G8B8A8_Unorm, 1));
    D3D11::RenderTarget* frame = Cache().GetRenderTarget(kSize, kSize, Format::R8G8B8A8_Unorm, 1);
    ASSERT_NE(frame, nullptr);
    frame->Clear(0.0f, 0.0f, 0.0f, 0.0f);
    ASSERT_TRUE(m_renderDevice->m_renderTargetStack.Push(&frame, 1, nullptr, false));
    {
        Fixture f;
        f.scene.m_options.m_clearColour = Core::Vector4(0.25f, 0.5f, 0.75f, 1.0f);
        f.scene.m_offscreenRenderTarget = offscreen.Get();
        f.Frame();
        ExpectColour(*offscreen->m_texture, {64, 128, 191, 255});
        ExpectColour(*frame->m_texture, {64, 128, 191, 255});
        // The frame's own target is bound again afterwards.
        EXPECT_EQ(m_renderDevice->m_renderTargetStack.GetDepth(), 1u);
    }
    EXPECT_TRUE(m_renderDevice->m_renderTargetStack.Pop());
    Cache().UnlockRenderTarget(frame);
    EXPECT_EQ(LockedEntries(), 0);
    offscreen = nullptr;
}

TEST_F(SceneFrameGLTest, AForwardFrameReachesTheBoundTargetThroughTheOutputCopy)
{
    if (NoDevice())
        GTEST_SKIP();
    D3D11::RenderTarget* frame = Cache().GetRenderTarget(kSize, kSize, Format::R8G8B8A8_Unorm, 1);
    ASSERT_NE(frame, nullptr);
    frame->Clear(0.0f, 0.0f, 0.0f, 0.0f);
    ASSERT_TRUE(m_renderDevice->m_renderTargetStack.Push(&frame, 1, nullptr, false));
    {
        Fixture f;
        f.scene.m_options.m_clearEnabled = true;
        f.scene.m_options.m_clearColour = Core::Vector4(0.25f, 0.5f, 0.75f, 1.0f);
        f.Frame();
        // The forward pass drew into the layer's composite; the copy brought
        // it to the bound target, at half opacity the second time.
        ExpectColour(*frame->m_texture, {64, 128, 191, 255});
        f.scene.m_options.m_compositeBlendMode = 1;
        f.scene.m_layerAlpha.SetValue(0.5f);
        frame->Clear(0.0f, 0.0f, 0.0f, 0.0f);
        f.Frame();
        ExpectColour(*frame->m_texture, {32, 64, 96, 128});
    }
    EXPECT_TRUE(m_renderDevice->m_renderTargetStack.Pop());
    Cache().UnlockRenderTarget(frame);
    EXPECT_EQ(LockedEntries(), 0);
}

// With nothing drawn a deferred layer has no tile lists, and its background
// still reaches the frame as a forward frame's does: the scene's clear
// colour with its alpha, also where the output is premultiplied.
TEST_F(SceneFrameGLTest, ADeferredFrameWithNothingDrawnShowsTheClearColour)
{
    if (NoDevice())
        GTEST_SKIP();
    D3D11::RenderTarget* frame = Cache().GetRenderTarget(kSize, kSize, Format::R8G8B8A8_Unorm, 1);
    ASSERT_NE(frame, nullptr);
    frame->Clear(0.0f, 0.0f, 0.0f, 0.0f);
    ASSERT_TRUE(m_renderDevice->m_renderTargetStack.Push(&frame, 1, nullptr, false));
    {
        Fixture f;
        f.scene.m_options.m_deferredRendering = true;
        f.scene.m_options.m_clearEnabled = true;
        f.scene.m_options.m_clearColour = Core::Vector4(0.25f, 0.5f, 0.75f, 1.0f);
        f.Frame();
        ExpectColour(*frame->m_texture, {64, 128, 191, 255});
        // A second frame takes the cache's targets again, holding the first
        // frame's pictures: the background is composed anew.
        f.scene.m_options.m_clearColour = Core::Vector4(0.75f, 0.5f, 0.25f, 1.0f);
        f.scene.m_options.m_outputPremultipliedAlpha = true;
        f.Frame();
        ExpectColour(*frame->m_texture, {191, 128, 64, 255});
    }
    EXPECT_TRUE(m_renderDevice->m_renderTargetStack.Pop());
    Cache().UnlockRenderTarget(frame);
    EXPECT_EQ(LockedEntries(), 0);
}

TEST_F(SceneFrameGLTest, AccumulatedFramesGiveEveryTargetBack)
{
    if (NoDevice())
        GTEST_SKIP();
    {
        Fixture f;
        f.scene.m_options.m_deferredRendering = true;
        f.ctx.m_accumulate = true;
        f.ctx.m_motionBlurSamples = 2;
        f.ctx.m_accumulationPasses = 2;
        f.ctx.m_timeStep = 0.04f;
        f.ctx.m_shutter = 0.02f;
        f.Frame();
        EXPECT_EQ(f.ctx.m_accumulatedFrames, 4);
        EXPECT_EQ(m_renderDevice->m_renderTargetStack.GetDepth(), 0u);
        EXPECT_EQ(LockedEntries(), 0);
    }
}

// Eight sub-frames of known pictures (each its own flat colour) average into
// the target bound when the frame began: the first clears the sum the cache
// hands out, the others add, and the composite divides by eight.
TEST_F(SceneFrameGLTest, EightAccumulatedSubFramesAverageIntoTheBoundTarget)
{
    if (NoDevice())
        GTEST_SKIP();
    constexpr int kSubFrames = 8;
    D3D11::RenderTarget* frame = Cache().GetRenderTarget(kSize, kSize, Format::R8G8B8A8_Unorm, 1);
    ASSERT_NE(frame, nullptr);
    ASSERT_TRUE(m_renderDevice->m_renderTargetStack.Push(&frame, 1, nullptr, false));
    {
        Fixture f;
        f.scene.m_options.m_deferredRendering = true;
        f.scene.m_options.m_clearEnabled = true;
        f.ctx.m_accumulate = true;
        f.ctx.m_motionBlurSamples = 1;
        f.ctx.m_accumulationPasses = kSubFrames;
        std::vector<Core::Vector4> colours;
        // The pre-render job runs after the layer took the scene's clear
        // colour and before the layer is cleared.
        f.submitter.m_job->m_check = [&](RenderContext& ctx) {
            const Core::Vector4& c = colours[size_t(ctx.m_accumulatedFrames) % colours.size()];
            f.scene.m_mainRenderLayer.SetClearColour(c.x, c.y, c.z, c.w);
        };
        struct Case
        {
            const char* name;
            std::vector<Core::Vector4> colours;
        };
        const Case cases[] = {
            {"eight colours", {{0.0f, 0.5f, 1.0f, 1.0f}, {0.1f, 0.4f, 0.9f, 1.0f}, {0.2f, 0.3f, 0.8f, 1.0f},
                               {0.3f, 0.2f, 0.7f, 1.0f}, {0.4f, 0.1f, 0.6f, 1.0f}, {0.5f, 0.0f, 0.5f, 1.0f},
                               {0.6f, 0.9f, 0.4f, 1.0f}, {0.9f, 1.0f, 0.1f, 1.0f}}},
            // A second frame over the first one's sum: only its own count.
            {"one colour", {{0.25f, 0.5f, 0.75f, 1.0f}}},
        };
        for (const Case& c : cases)
        {
            SCOPED_TRACE(c.name);
            colours = c.colours;
            frame->Clear(0.0f, 0.0f, 0.0f, 0.0f);
            f.Frame();
            EXPECT_EQ(f.ctx.m_accumulatedFrames, kSubFrames);
            double mean[4] = {};
            for (int k = 0; k < kSubFrames; ++k)
            {
                const Core::Vector4& v = colours[size_t(k) % colours.size()];
                const float channels[4] = {v.x, v.y, v.z, v.w};
                for (int i = 0; i < 4; ++i)
                    mean[i] += std::lround(channels[i] * 255.0f) / double(kSubFrames);
            }
            const std::vector<uint8_t> pixels = Read(*frame->m_texture);
            ASSERT_EQ(pixels.size(), kSize * kSize * 4u);
            for (size_t i = 0; i < pixels.size(); ++i)
                ASSERT_NEAR(pixels[i], mean[i % 4], 1.0) << "byte " << i;
        }
    }
    EXPECT_TRUE(m_renderDevice->m_renderTargetStack.Pop());
    Cache().UnlockRenderTarget(frame);
    EXPECT_EQ(LockedEntries(), 0);
}

// The last scene takes the shared manager and the deferred renderer's quad
// and effects with it while the context still binds them from its frame.
TEST_F(SceneFrameGLTest, TheLastSceneGoesWithoutLeavingItsGeometryBound)
{
    if (NoDevice())
        GTEST_SKIP();
    TestSupport::ReportCapture reports;
    {
        Fixture f;
        f.scene.m_options.m_deferredRendering = true;
        f.Frame();
    }
    EXPECT_FALSE(reports.Contains("MemLeak"));
}

// The picking pass leaves each pixel's node address in the target's two
// channels, low word first; the scene answers only its own nodes.
// Counts the grid lines an editor renderer is asked to draw.
class GridRecorder : public Scenegraph::EditorObjectRenderer
{
public:
    void DrawLines(Scenegraph::RenderContext&, const Core::Matrix&, const Core::Vector3*, const Core::Vector4*,
                   uint32_t count) override
    {
        ++m_calls;
        m_segments += count;
    }
    int m_calls = 0;
    uint32_t m_segments = 0;
};

TEST_F(SceneFrameGLTest, TheViewportGridIsDrawnOnlyWhileAnEditorAsksForIt)
{
    if (NoDevice())
        GTEST_SKIP();
    for (const bool deferred : {false, true})
    {
        SCOPED_TRACE(deferred ? "deferred" : "forward");
        Fixture f;
        f.scene.m_options.m_deferredRendering = deferred;
        GridRecorder recorder;
        f.scene.SetEditorObjectRenderer(&recorder);
        f.Frame();
        EXPECT_EQ(recorder.m_calls, 0);

        f.scene.m_drawGrid = 1;
        f.Frame();
        EXPECT_GT(recorder.m_calls, 0);
        EXPECT_GT(recorder.m_segments, 0u);
        f.scene.SetEditorObjectRenderer(nullptr);
    }
}

TEST_F(SceneFrameGLTest, PickAtAnswersTheSceneNodeWhoseAddressLiesUnderThePosition)
{
    if (NoDevice())
        GTEST_SKIP();
    Fixture f;
    Scenegraph::Node stranger;
    f.scene.AddNode(&f.camera);
    f.scene.AddNode(&f.submitter);
    D3D11::RenderTargetLease picking = Cache().LeaseRenderTarget(kSize, kSize, Format::R32G32_Float, 1);
    ASSERT_NE(picking, nullptr);
    const auto words = [](const void* node) {
        const uint64_t address = reinterpret_cast<uintptr_t>(node);
        return std::pair<uint32_t, uint32_t>(uint32_t(address), uint32_t(address >> 32));
    };
    // Pixel (0, 0) holds the submitting node, the centre a node of no scene,
    // the rest nothing.
    std::vector<uint32_t> texels(kSize * kSize * 2, 0u);
    std::tie(texels[0], texels[1]) = words(&f.submitter);
    const size_t centre = (size_t(kSize / 2) * kSize + kSize / 2) * 2;
    std::tie(texels[centre], texels[centre + 1]) = words(&stranger);
    m_context->UpdateSubresource(picking->m_texture->m_texture.Get(), 0, nullptr, texels.data(),
                                 kSize * 2 * sizeof(uint32_t), 0);
    f.scene.m_pickingTarget = std::move(picking);

    // Off: nothing is read.
    EXPECT_EQ(f.scene.PickAt({-1.0f, 1.0f}), nullptr);
    EXPECT_EQ(f.scene.m_pickResult, 0);

    f.scene.m_options.m_pickingEnabled = true;
    EXPECT_EQ(f.scene.PickAt({-1.0f, 1.0f}), &f.submitter);
    EXPECT_EQ(uint32_t(f.scene.m_pickResult), words(&f.submitter).first);
    EXPECT_EQ(f.scene.PickAt({0.0f, 0.0f}), nullptr) << "an address of no node of the scene";
    EXPECT_EQ(uint32_t(f.scene.m_pickResult), words(&stranger).first);
    EXPECT_EQ(f.scene.PickAt({0.5f, -0.5f}), nullptr);
    EXPECT_EQ(f.scene.m_pickResult, 0);
    f.scene.ClearNodes();
}

} // namespace
} // namespace Halvenmark::Fwd
