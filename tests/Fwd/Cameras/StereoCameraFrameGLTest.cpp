/*
 * Draws whole frames through the stereo, headset and tracking cameras on the test device and
 * checks the resolved 16 x 16 target texel by texel. For the two-eye cameras a painter job, queued
 * ahead of the transparent pass, overwrites the layer's image with known colours, so the result
 * depends on which eye's texels the resolve reads and not on what the scene drew. A frame runs in
 * a fixed order: get a target from the cache, push it, render the scene, end the frame, read the
 * pixels, pop and unlock. The jobs keep counters that outlast the frame, and the tests check them
 * ahead of the pixels.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "D3D11/D3D11TestDevice.h"
#include "D3D11/DeviceAccess.h"
#include "D3D11/RenderTarget.h"
#include "D3D11/RenderTargetCache.h"
#include "D3D11/Texture.h"
#include "D3D11/DeviceHandlers.h"
#include "Devices/NCAMManager.h"
#include "Fwd/Cameras/HMDCameraNode.h"
#include "Fwd/Cameras/NCAMCameraNode.h"
#include "Fwd/Cameras/StereoCameraNode.h"
#include "Fwd/Render/RenderContext.h"
#include "Fwd/Render/RenderJob.h"
#include "Fwd/Render/RenderLayer.h"
#include "Fwd/Render/RenderManager.h"
#include "Fwd/Render/RenderPass.h"
#include "Fwd/Scene.h"
#include "Platform/Gpu/DeviceContext.h"
#include "Platform/Gpu/GpuDescs.h"
#include "Scenegraph/TestNodes.h"

namespace Halvenmark::Fwd {
namespace {

using Platform::Gpu::Format;
using Scenegraph::Testing::kLongTime;

// Paints the left eye of the layer's two-view image red and the right eye
// green, after the scene was drawn and before the frame's resolve, so that
// the eyes differ whatever the path drew.
class RightEyePainter : public RenderJob
{
public:
    // Uploads one solid half-width block per eye straight into the composition buffer's texture.
    // It overwrites whatever is there, so it has to run after the drawing and before the resolve.
    void Execute(RenderContext& ctx, RenderManager* renderManager) override
    {
        // The context may have no current layer when the job runs; the manager's first layer then
        // takes its place.
        RenderLayer* layer = ctx.m_currentRenderLayer;
        if (!layer && renderManager && renderManager->m_renderLayers.GetCount() > 0)
            layer = renderManager->m_renderLayers[0];
        // Without a layer or an image m_runs stays as it was, so a frame that never painted fails
        // the test's run count instead of going unnoticed.
        D3D11::RenderTarget* image = layer ? layer->m_compositionBuffer.Get() : nullptr;
        if (!image)
            return;
        ++m_runs;
        const uint32_t width = image->m_desc.width, height = image->m_desc.height;
        for (uint32_t eye = 0; eye < 2; ++eye)
        {
            // The vector starts at zero, so only the eye's own channel and the alpha need writing
            // below.
            std::vector<uint8_t> colour(static_cast<size_t>(width / 2) * height * 4);
            for (size_t i = 0; i < colour.size(); i += 4)
            {
                // The eye's index doubles as the channel's: eye 0 sets byte 0, red, and eye 1 sets
                // byte 1, green.
                colour[i + eye] = 255;
                colour[i + 3] = 255;
            }
            // For an image 32 wide, eye 0 fills columns 0 to 15 and eye 1 columns 16 to 31; right
            // and bottom are exclusive.
            Platform::Gpu::Box box;
            box.left = eye * (width / 2);
            box.right = box.left + width / 2;
            box.bottom = height;
            // The row pitch belongs to the uploaded block, not to the atlas: 16 texels x 4 bytes =
            // 64 for an eye 16 wide.
            D3D11::GpuContext()->UpdateSubresource(image->m_texture->m_texture.Get(), 0, &box, colour.data(),
                                                   (width / 2) * 4, 0);
        }
        m_atlasWidth = width;
    }
    int32_t m_runs = 0;
    uint32_t m_atlasWidth = 0;
};

class EyePaintingNode : public Scenegraph::Node
{
public:
    EyePaintingNode() { SetEndTime(kLongTime); }
    void SubmitRenderJobs(Scenegraph::RenderContext&, Scenegraph::BaseRenderManager* rm) override
    {
        // If the pass doesn't exist the job isn't queued, and its run count of 0 shows that.
        if (RenderPass* pass = static_cast<RenderManager*>(rm)->FindRenderPass(RenderPassId::kTransparent))
            pass->AddPreJob(m_job.Get());
    }
    // The node holds its own reference to the job, so the counters can still be read once the
    // frame has ended.
    Core::Ref<RightEyePainter> m_job = Core::MakeRefAdopted(new RightEyePainter());
};

class StereoCameraFrameGLTest : public D3D11::Test::D3D11GLTest
{
protected:
    // Serves as the size of the target and of the context's output alike, so the stereo atlas
    // comes out 2 x 16 = 32 wide.
    static constexpr uint32_t kSize = 16;

    D3D11::RenderTargetCache& Cache() { return *m_renderDevice->m_renderTargetCache; }

    // One frame of a scene seen through a stereo camera in the given mode,
    // drawn onto a bound kSize x kSize target; answers that target's pixels.
    std::vector<uint8_t> Frame(bool deferred, int32_t mode, int32_t& painterRuns, uint32_t& atlasWidth)
    {
        // When the cache gives no target the out parameters keep their old values, possibly an
        // earlier frame's run count of 1. The caller's check on the number of pixels then catches
        // the empty answer.
        D3D11::RenderTarget* frame = Cache().GetRenderTarget(kSize, kSize, Format::R8G8B8A8_Unorm, 1);
        EXPECT_NE(frame, nullptr);
        if (!frame)
            return {};
        frame->Clear(0.0f, 0.0f, 0.0f, 0.0f);
        EXPECT_TRUE(m_renderDevice->m_renderTargetStack.Push(&frame, 1, nullptr, false));
        std::vector<uint8_t> pixels;
        {
            Scene scene;
            StereoCameraNode camera;
            camera.SetEndTime(kLongTime);
            camera.m_outputMode = mode;
            EyePaintingNode painter;
            RenderContext ctx;
            scene.m_root.SetEndTime(kLongTime);
            scene.m_root.AddChild(&camera);
            scene.m_root.AddChild(&painter);
            scene.RebuildTransformPaths();
            scene.m_options.m_deferredRendering = deferred;
            scene.m_options.m_clearEnabled = true;
            // The clear is red, so in "View Right" a target that holds just the clear cannot pass
            // for the right eye's green.
            scene.m_options.m_clearColour = Core::Vector4(1.0f, 0.0f, 0.0f, 1.0f);
            ctx.m_outputWidth = kSize;
            ctx.m_outputHeight = kSize;
            ctx.m_time = 1.0f;
            scene.RenderScene(ctx, false);
            scene.EndFrame(ctx);
            // The counters are copied out here because the painter dies with this scope.
            painterRuns = painter.m_job->m_runs;
            atlasWidth = painter.m_job->m_atlasWidth;
            pixels = Read(*frame->m_texture);
            // The camera and the painter are locals declared after the scene and so are destroyed
            // before it. They have to leave the tree first, or the root would hold pointers to
            // dead nodes.
            scene.m_root.ClearChildren();
        }
        EXPECT_TRUE(m_renderDevice->m_renderTargetStack.Pop());
        Cache().UnlockRenderTarget(frame);
        return pixels;
    }
};

TEST_F(StereoCameraFrameGLTest, TheFramesResolveComposesTheEyesInForwardAndDeferredFrames)
{
    if (NoDevice())
        GTEST_SKIP();
    for (bool deferred : {false, true})
    {
        SCOPED_TRACE(deferred ? "deferred" : "forward");
        int32_t runs = 0;
        uint32_t atlasWidth = 0;
        // "View Right" shows the right eye over the whole frame, "View Left"
        // the left one; only the column at the seam between the eyes blends
        // the two.
        for (int32_t mode : {StereoCameraNode::kViewRight, StereoCameraNode::kViewLeft})
        {
            SCOPED_TRACE(mode);
            const std::vector<uint8_t> pixels = Frame(deferred, mode, runs, atlasWidth);
            // Each call of Frame makes a new painter, so 1 means once in this frame and not a sum
            // over the modes.
            ASSERT_EQ(runs, 1);
            // Both eyes were rendered into one image twice the frame's width.
            EXPECT_EQ(atlasWidth, 2 * kSize);
            ASSERT_EQ(pixels.size(), kSize * kSize * 4u);
            // In the atlas the left eye's last column, 15, touches the right eye's first, 16. On
            // screen that is column 15 in "View Left" and column 0 in "View Right".
            const uint32_t seam = mode == StereoCameraNode::kViewRight ? 0 : kSize - 1;
            const int channel = mode == StereoCameraNode::kViewRight ? 1 : 0;
            int wrong = 0;
            for (uint32_t y = 0; y < kSize; ++y)
                for (uint32_t x = 0; x < kSize; ++x)
                {
                    if (x == seam)
                        continue;
                    const uint8_t* texel = &pixels[(y * kSize + x) * 4];
                    // One step of 255 is allowed for rounding. In "View Right" a texel (0, 255, 0,
                    // 255) adds nothing, while a red one adds 1; the sum is checked once, so a bad
                    // frame gives one failure and not hundreds.
                    wrong += texel[channel] < 254 || texel[1 - channel] > 1 ? 1 : 0;
                }
            EXPECT_EQ(wrong, 0);
        }
    }
}

// Paints the part of each eye's view the headset camera rendered (eye 0
// red, eye 1 green) and the rest of the two-eye image blue, after the scene
// was drawn and before the frame's resolve.
class HeadsetEyePainter : public RenderJob
{
public:
    // Builds the whole atlas on the CPU and uploads it at once. The blue marks texels outside the
    // eyes' viewports: a resolve that ignored the scale would carry blue into the output, which
    // the test rejects.
    void Execute(RenderContext& ctx, RenderManager* renderManager) override
    {
        RenderLayer* layer = ctx.m_currentRenderLayer;
        if (!layer && renderManager && renderManager->m_renderLayers.GetCount() > 0)
            layer = renderManager->m_renderLayers[0];
        D3D11::RenderTarget* image = layer ? layer->m_compositionBuffer.Get() : nullptr;
        if (!image)
            return;
        ++m_runs;
        m_atlasWidth = image->m_desc.width;
        m_atlasHeight = image->m_desc.height;
        std::vector<uint8_t> texels(static_cast<size_t>(m_atlasWidth) * m_atlasHeight * 4);
        for (size_t i = 0; i < texels.size(); i += 4)
        {
            texels[i + 2] = 255;
            texels[i + 3] = 255;
        }
        for (int32_t eye = 0; eye < 2; ++eye)
        {
            // The rectangles come from the layer's own view set, so the painting follows whatever
            // scale the camera applied.
            const ViewRect& rect = layer->m_viewSet.m_viewports[eye];
            // Overwritten on each pass, so the right eye's width is the one that stays.
            m_eyeWidth = static_cast<uint32_t>(rect.m_width);
            for (auto y = static_cast<uint32_t>(rect.m_y); y < static_cast<uint32_t>(rect.m_y + rect.m_height); ++y)
                for (auto x = static_cast<uint32_t>(rect.m_x); x < static_cast<uint32_t>(rect.m_x + rect.m_width); ++x)
                {
                    uint8_t* texel = &texels[(static_cast<size_t>(y) * m_atlasWidth + x) * 4];
                    texel[0] = eye == 0 ? 255 : 0;
                    texel[1] = eye == 1 ? 255 : 0;
                    texel[2] = 0;
                }
        }
        // A null box replaces the whole image, so here the pitch is that of the full atlas width.
        D3D11::GpuContext()->UpdateSubresource(image->m_texture->m_texture.Get(), 0, nullptr, texels.data(),
                                               m_atlasWidth * 4, 0);
    }
    int32_t m_runs = 0;
    uint32_t m_atlasWidth = 0;
    uint32_t m_atlasHeight = 0;
    uint32_t m_eyeWidth = 0;
};

class HeadsetPaintingNode : public Scenegraph::Node
{
public:
    HeadsetPaintingNode() { SetEndTime(kLongTime); }
    void SubmitRenderJobs(Scenegraph::RenderContext&, Scenegraph::BaseRenderManager* rm) override
    {
        if (RenderPass* pass = static_cast<RenderManager*>(rm)->FindRenderPass(RenderPassId::kTransparent))
            pass->AddPreJob(m_job.Get());
    }
    Core::Ref<HeadsetEyePainter> m_job = Core::MakeRefAdopted(new HeadsetEyePainter());
};

// Without a headset the headset camera renders two eyes of the default size
// side by side, here at half scale on the full-size atlas, and the frame's
// resolve stretches each back over its half of the image.
TEST_F(StereoCameraFrameGLTest, TheHeadsetCamerasFramesStretchScaledEyesOverTheirHalves)
{
    if (NoDevice())
        GTEST_SKIP();
    D3D11::RenderTarget* frame = Cache().GetRenderTarget(kSize, kSize, Format::R8G8B8A8_Unorm, 1);
    ASSERT_NE(frame, nullptr);
    frame->Clear(0.0f, 0.0f, 0.0f, 0.0f);
    ASSERT_TRUE(m_renderDevice->m_renderTargetStack.Push(&frame, 1, nullptr, false));
    // Lives outside the scene's scope because its job's counters are checked after the scene is
    // gone.
    HeadsetPaintingNode painter;
    {
        Scene scene;
        HMDCameraNode camera;
        camera.SetEndTime(kLongTime);
        // Half scale turns eyes of 1332 x 1586 into viewports of 666 x 793, while the atlas keeps
        // its full size.
        camera.m_resolutionScaling.SetValue(0.5f);
        RenderContext ctx;
        scene.m_root.SetEndTime(kLongTime);
        scene.m_root.AddChild(&camera);
        scene.m_root.AddChild(&painter);
        scene.RebuildTransformPaths();
        ctx.m_outputWidth = kSize;
        ctx.m_outputHeight = kSize;
        ctx.m_time = 1.0f;
        scene.RenderScene(ctx, false);
        scene.EndFrame(ctx);
        scene.m_root.ClearChildren();
    }
    const std::vector<uint8_t> pixels = Read(*frame->m_texture);
    EXPECT_TRUE(m_renderDevice->m_renderTargetStack.Pop());
    Cache().UnlockRenderTarget(frame);

    ASSERT_EQ(painter.m_job->m_runs, 1);
    // The atlas keeps the two full-size eyes; each was rendered at half of
    // 1332 x 1586.
    EXPECT_EQ(painter.m_job->m_atlasWidth, 2 * HMDCameraNode::kDefaultEyeWidth);
    EXPECT_EQ(painter.m_job->m_atlasHeight, HMDCameraNode::kDefaultEyeHeight);
    EXPECT_EQ(painter.m_job->m_eyeWidth, HMDCameraNode::kDefaultEyeWidth / 2);
    ASSERT_EQ(pixels.size(), kSize * kSize * 4u);
    int wrong = 0;
    for (uint32_t y = 0; y < kSize; ++y)
        for (uint32_t x = 0; x < kSize; ++x)
        {
            // The two columns at the seam between the eyes blend them.
            if (x == kSize / 2 - 1 || x == kSize / 2)
                continue;
            const uint8_t* texel = &pixels[(y * kSize + x) * 4];
            // Columns 0 to 7 show the left eye in red, 8 to 15 the right one in green; 7 and 8 are
            // skipped above.
            const int channel = x < kSize / 2 ? 0 : 1;
            // The extra test on blue catches reads from the part of the atlas that the scaled eyes
            // leave uncovered.
            wrong += texel[channel] < 254 || texel[1 - channel] > 1 || texel[2] > 1 ? 1 : 0;
        }
    EXPECT_EQ(wrong, 0);
}

// Claims to have data at all times, so the tracking camera has a source to follow without any
// tracking packets arriving.
class LiveTrackingInstance : public Core::NCAMManager::BaseNCAMInstance
{
public:
    bool HasData() const override { return true; }
};

TEST_F(StereoCameraFrameGLTest, TheTrackingCamerasFramesCompositeTheLiveImage)
{
    if (NoDevice())
        GTEST_SKIP();
    D3D11::NCAMHandler* handler = D3D11::NCAMHandler::GetInstance();
    ASSERT_NE(handler, nullptr);
    LiveTrackingInstance instance;
    instance.m_delayed1.m_lens[Core::NCAMCameraData::kVerticalFieldOfViewLens] = 50.0;
    Core::NCAMManager::Create(true)->AddInstance(&instance);
    // The live picture arrives blue first.
    std::vector<uint8_t> live(kSize * kSize * 4);
    // The three colour values differ, so a swap of any two channels shows: bytes 200, 20, 10 must
    // come out as 10, 20, 200.
    for (size_t i = 0; i < live.size(); i += 4)
    {
        live[i] = 200;
        live[i + 1] = 20;
        live[i + 2] = 10;
        live[i + 3] = 255;
    }
    Core::Ref<D3D11::Texture> liveTexture = Core::MakeRefAdopted(new D3D11::Texture);
    ASSERT_TRUE(liveTexture->Create(kSize, kSize, 1, Format::R8G8B8A8_Unorm, false, live.data(), kSize * 4));
    // The handler is shared through GetInstance and outlives this test, so the image is taken off
    // it again below, before the texture's last local reference goes.
    handler->m_colourImage = liveTexture.Get();

    D3D11::RenderTarget* frame = Cache().GetRenderTarget(kSize, kSize, Format::R8G8B8A8_Unorm, 1);
    ASSERT_NE(frame, nullptr);
    frame->Clear(0.0f, 0.0f, 0.0f, 0.0f);
    ASSERT_TRUE(m_renderDevice->m_renderTargetStack.Push(&frame, 1, nullptr, false));
    float fieldOfView = 0.0f;
    {
        Scene scene;
        NCAMCameraNode camera;
        camera.SetEndTime(kLongTime);
        RenderContext ctx;
        scene.m_root.SetEndTime(kLongTime);
        scene.m_root.AddChild(&camera);
        scene.RebuildTransformPaths();
        scene.m_options.m_clearEnabled = true;
        ctx.m_outputWidth = kSize;
        ctx.m_outputHeight = kSize;
        ctx.m_time = 1.0f;
        scene.RenderScene(ctx, false);
        scene.EndFrame(ctx);
        // Copied out while the camera still exists; 50 shows that the lens value set on the
        // instance reached the camera.
        fieldOfView = camera.m_lastFieldOfView;
        scene.m_root.ClearChildren();
    }
    const std::vector<uint8_t> pixels = Read(*frame->m_texture);
    EXPECT_TRUE(m_renderDevice->m_renderTargetStack.Pop());
    Cache().UnlockRenderTarget(frame);
    handler->m_colourImage = nullptr;
    liveTexture = nullptr;
    Core::NCAMManager::Destroy();

    EXPECT_FLOAT_EQ(fieldOfView, 50.0f);
    ASSERT_EQ(pixels.size(), kSize * kSize * 4u);
    int wrong = 0;
    // The live image is uniform, so filtering cannot change it and the match is exact, with no
    // seam to skip. Alpha isn't checked.
    for (size_t i = 0; i < pixels.size(); i += 4)
        wrong += pixels[i] != 10 || pixels[i + 1] != 20 || pixels[i + 2] != 200 ? 1 : 0;
    EXPECT_EQ(wrong, 0);
}

} // namespace
} // namespace Halvenmark::Fwd
