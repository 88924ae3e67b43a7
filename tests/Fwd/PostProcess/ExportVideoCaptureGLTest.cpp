/*
 * Runs ExportVideoPostProcessNode alone on a hand-filled layer and then inside a whole scene, and
 * compares the captured bytes with colours worked out on the CPU. The fixture's Run fills the
 * layer, executes the node and checks that the layer still holds the same target; ReadCapture then
 * fetches the target the node kept. That target stays locked in the render target cache between
 * frames, so a LockedTargets count of 1 means the layer's image alone and 2 means the image and
 * one capture. Size and m_capturing have to be set before the node runs, and TakeFrameReady clears
 * the mark it reports, so the order of the checks matters.
 */
#include "Fwd/PostProcess/ImageProcessing/ExportVideoPostProcessNode.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <memory>
#include <vector>

#include "Fwd/PostProcess/StylisationGLTestSupport.h"
#include "Fwd/Scene.h"
#include "Fwd/Video/VideoProcessingBaseNode.h"
#include "Scenegraph/TestNodes.h"

// The video exporter's capture on the software rasteriser: the layer image
// stays as it was, and while an export runs it is copied into an RGBA8
// target of the export size, fitted with its aspect kept on dark grey, its
// alpha kept or forced to 1; the capture goes at the next render visit.

// Own namespace: the test sources compile in batches.
namespace Halvenmark::Fwd::ExportVideoCaptureGLTests {
namespace {

using StylisationTesting::Image;
using StylisationTesting::Texel;

using Rgba8 = std::array<uint8_t, 4>;

// The background around a fitted image, 0xff202020 as bytes.
constexpr Rgba8 kBackground = {0x20, 0x20, 0x20, 0xff};

// The byte expected for a float channel: clamped to 0..1, scaled by 255 and rounded to nearest.
// 0.25 gives 63.75 and so 64; 0.5 gives 127.5, which lround takes away from zero to 128. A NaN
// becomes 0, because fmax returns its other argument.
uint8_t ToByte(float value)
{
    return uint8_t(std::lround(std::fmin(std::fmax(value, 0.0f), 1.0f) * 255.0f));
}

// `got` must point at four readable bytes. One step of difference per channel is allowed, since
// the rasteriser may round a value near a half the other way. The bytes are widened to int before
// the subtraction, so 0 against 1 differs by 1 and does not wrap. `where`, x and y serve the
// message alone.
void ExpectTexelNear(const uint8_t* got, const Rgba8& want, const char* where, uint32_t x, uint32_t y)
{
    for (int c = 0; c < 4; ++c)
        EXPECT_LE(std::abs(int(got[c]) - int(want[c])), 1)
            << where << " (" << x << ", " << y << ") channel " << c << ": got " << int(got[c]) << ", want "
            << int(want[c]);
}

TEST(ExportVideoPostProcessNodeTest, KindDefaultsAndFrameMark)
{
    ExportVideoPostProcessNode node;
    // The id has to be a multiple of the base class's id times 2081, so the base id by itself
    // divides it as well.
    EXPECT_EQ(node.GetNodeTypeId() % (BasePostProcessNode::m_nodeTypeId * 2081u), 0u);
    EXPECT_TRUE(node.IsAKindOf(BasePostProcessNode::m_nodeTypeId));
    EXPECT_TRUE(node.WritesFrames());
    EXPECT_EQ(node.m_width, 0);
    EXPECT_EQ(node.m_height, 0);
    EXPECT_TRUE(node.m_writeAlpha);
    EXPECT_FALSE(node.m_capturing);
    EXPECT_EQ(node.GetExportRenderTarget(), nullptr);
    // The frame mark can be taken once: the first call after it is set answers true and clears it,
    // so one captured frame is not reported twice.
    EXPECT_FALSE(node.TakeFrameReady());
    node.m_frameReady = true;
    EXPECT_TRUE(node.TakeFrameReady());
    EXPECT_FALSE(node.TakeFrameReady());
}

// The scale is the smaller of target/image over the two axes, and the space left on the other axis
// is split evenly. For 1920 x 1080 in 1280 x 1024 the ratios are 0.667 and 0.948, so the image
// becomes 1280 x 720 and starts at y = (1024 - 720) / 2 = 152.
TEST(ExportVideoPostProcessNodeTest, ImagesAreFittedCentredWithTheirAspectKept)
{
    // The 3 x 1 image in a single pixel shows that the viewport is not rounded to whole pixels:
    // its height and its offset are both 1/3. An image with a zero side has no aspect to keep and
    // gets the whole target.
    const struct
    {
        uint32_t imageWidth, imageHeight, targetWidth, targetHeight;
        float x, y, width, height;
    } cases[] = {
        {16, 8, 16, 16, 0, 4, 16, 8},      {8, 16, 16, 16, 4, 0, 8, 16},  {4, 4, 16, 16, 0, 0, 16, 16},
        {1920, 1080, 1280, 1024, 0, 152, 1280, 720}, {3, 1, 1, 1, 0, 1.0f / 3.0f, 1, 1.0f / 3.0f},
        {0, 5, 8, 4, 0, 0, 8, 4},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(testing::Message() << c.imageWidth << " x " << c.imageHeight << " in " << c.targetWidth << " x "
                                        << c.targetHeight);
        const Platform::Gpu::Viewport v =
            ExportVideoPostProcessNode::FittedViewport(c.imageWidth, c.imageHeight, c.targetWidth, c.targetHeight);
        EXPECT_FLOAT_EQ(v.topLeftX, c.x);
        EXPECT_FLOAT_EQ(v.topLeftY, c.y);
        EXPECT_FLOAT_EQ(v.width, c.width);
        EXPECT_FLOAT_EQ(v.height, c.height);
    }
}

class ExportVideoCaptureGLTest : public StylisationTesting::StylisationGLTest
{
protected:
    // m_node may be empty here, because SetUp returns without making one when there is no device;
    // resetting an empty pointer does nothing.
    void ReleaseEffects() override { m_node.reset(); }
    void SetUp() override
    {
        StylisationGLTest::SetUp();
        // The base SetUp can skip the test or find no device. The node is not created then, so
        // each test asks NoDevice again before it touches m_node.
        if (IsSkipped() || NoDevice())
            return;
        m_node = std::make_unique<ExportVideoPostProcessNode>();
        m_node->m_endTime = Scenegraph::Testing::kLongTime;
    }

    // The layer holds `image`, the node runs as the chain runs it; the
    // layer's image must come out as the very target that went in.
    void Run(const Image& image)
    {
        FillLayer(image);
        // Taken after FillLayer, so that a swap made by Execute is the one thing the comparison
        // can catch.
        D3D11::RenderTarget* before = m_layer.m_compositionBuffer.Get();
        m_node->Execute(m_ctx, &m_manager);
        EXPECT_EQ(m_layer.m_compositionBuffer.Get(), before);
    }

    // The rows come back tightly packed, four bytes a texel, so texel (x, y) of a capture w wide
    // starts at (y * w + x) * 4. With no capture the result is empty, which is why callers assert
    // the size before they index it.
    std::vector<uint8_t> ReadCapture()
    {
        D3D11::RenderTarget* capture = m_node->GetExportRenderTarget();
        return capture ? Read(*capture->m_texture) : std::vector<uint8_t>();
    }

    std::unique_ptr<ExportVideoPostProcessNode> m_node;
};

TEST_F(ExportVideoCaptureGLTest, NothingIsCapturedOutsideAnExportAndTheImageStays)
{
    if (NoDevice())
        GTEST_SKIP();
    const Image image(4, 4, {0.25f, 0.5f, 0.75f, 1.0f});
    // The size is valid, so the cleared m_capturing is what holds the capture back.
    m_node->m_width = 4;
    m_node->m_height = 4;
    Run(image);
    EXPECT_EQ(m_node->GetExportRenderTarget(), nullptr);
    EXPECT_FALSE(m_node->TakeFrameReady());
    StylisationTesting::ExpectImagesNear(ReadLayer(), image, 0.0f);
    EXPECT_EQ(LockedTargets(), 1);

    // Capturing, but switched off: nothing either.
    m_node->m_capturing = true;
    // The reverse case: m_capturing is set now and the active flag alone stops the node.
    m_node->SetActiveFlag(false);
    Run(image);
    EXPECT_EQ(m_node->GetExportRenderTarget(), nullptr);
    EXPECT_FALSE(m_node->TakeFrameReady());
}

TEST_F(ExportVideoCaptureGLTest, CaptureSidesAreClampedToOneAndTheLargestTarget)
{
    if (NoDevice())
        GTEST_SKIP();
    // Zero and negative sides become 1, and 20000 becomes 16384, the largest side of a 2D texture
    // in Direct3D 11. Each side is clamped by itself: 3 x 20000 keeps its width of 3. The last
    // case lies within the limits and passes unchanged.
    const struct
    {
        int32_t width, height;
        uint32_t capturedWidth, capturedHeight;
    } cases[] = {{0, 0, 1, 1}, {1, -5, 1, 1}, {20000, 1, 16384, 1}, {3, 20000, 3, 16384}, {7, 5, 7, 5}};
    m_node->m_capturing = true;
    for (const auto& c : cases)
    {
        SCOPED_TRACE(testing::Message() << c.width << " x " << c.height);
        m_node->m_width = c.width;
        m_node->m_height = c.height;
        Run(Image(2, 2, {1, 1, 1, 1}));
        // The clamped size is written back into the node's own fields, so code that reads them
        // after a frame sees the size really captured.
        EXPECT_EQ(m_node->m_width, int32_t(c.capturedWidth));
        EXPECT_EQ(m_node->m_height, int32_t(c.capturedHeight));
        D3D11::RenderTarget* capture = m_node->GetExportRenderTarget();
        ASSERT_NE(capture, nullptr);
        EXPECT_EQ(capture->m_desc.width, c.capturedWidth);
        EXPECT_EQ(capture->m_desc.height, c.capturedHeight);
        EXPECT_EQ(capture->m_desc.format, Platform::Gpu::Format::R8G8B8A8_Unorm);
        // Taking the mark here also clears it, so the next case has to set it again.
        EXPECT_TRUE(m_node->TakeFrameReady());
        // The layer's image and the capture; the previous capture went back.
        EXPECT_EQ(LockedTargets(), 2);
    }
}

TEST_F(ExportVideoCaptureGLTest, AlphaIsCopiedOrForcedToOne)
{
    if (NoDevice())
        GTEST_SKIP();
    // Every texel has its own alpha, from 0 at (0, 0) to 15/15 = 1 at (3, 3). The first texel has
    // blue 0.5 with alpha 0 and must still come out as 128, so a copy that blended or multiplied
    // by alpha would fail.
    Image image(4, 4, {0, 0, 0, 0});
    for (uint32_t y = 0; y < 4; ++y)
        for (uint32_t x = 0; x < 4; ++x)
            image.Set(x, y, {x / 3.0f, y / 3.0f, 0.5f, (x + 4 * y) / 15.0f});
    m_node->m_width = 4;
    m_node->m_height = 4;
    m_node->m_capturing = true;
    for (bool alpha : {true, false})
    {
        SCOPED_TRACE(alpha ? "alpha kept" : "alpha forced");
        m_node->m_writeAlpha = alpha;
        Run(image);
        const std::vector<uint8_t> bytes = ReadCapture();
        ASSERT_EQ(bytes.size(), 64u);
        for (uint32_t y = 0; y < 4; ++y)
            for (uint32_t x = 0; x < 4; ++x)
            {
                const Texel t = image.At(x, y);
                // For texel (1, 0) red is 1/3 and gives 85, green is 0, blue is 128, and alpha is
                // 1/15 and gives 17, or 255 when forced.
                const Rgba8 want = {ToByte(t[0]), ToByte(t[1]), ToByte(t[2]), alpha ? ToByte(t[3]) : uint8_t(255)};
                ExpectTexelNear(&bytes[(y * 4 + x) * 4], want, "capture", x, y);
            }
        // Zero tolerance: forcing alpha to 1 must happen on a copy and never in the layer's own
        // image.
        StylisationTesting::ExpectImagesNear(ReadLayer(), image, 0.0f);
        // The opaque copy went back to the cache.
        EXPECT_EQ(LockedTargets(), 2);
    }
}

TEST_F(ExportVideoCaptureGLTest, OtherAspectsAreFittedOnTheDarkGreyBackground)
{
    if (NoDevice())
        GTEST_SKIP();
    const Rgba8 red = {255, 0, 0, 255};
    // The upper bounds are exclusive. A 16 x 8 image keeps its size and leaves (16 - 8) / 2 = 4
    // rows above and below, so it covers rows 4 to 11. All the edges fall on whole pixels and each
    // image has one colour, so no covered pixel mixes with the background.
    const struct
    {
        const char* name;
        uint32_t imageWidth, imageHeight;
        // The covered rectangle of the 16 x 16 capture: [x0, x1) x [y0, y1).
        uint32_t x0, x1, y0, y1;
    } cases[] = {
        {"2:1 letterboxed", 16, 8, 0, 16, 4, 12},
        {"1:2 pillarboxed", 8, 16, 4, 12, 0, 16},
        {"same aspect", 4, 4, 0, 16, 0, 16},
    };
    m_node->m_width = 16;
    m_node->m_height = 16;
    m_node->m_capturing = true;
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        Run(Image(c.imageWidth, c.imageHeight, {1, 0, 0, 1}));
        const std::vector<uint8_t> bytes = ReadCapture();
        ASSERT_EQ(bytes.size(), 16u * 16u * 4u);
        for (uint32_t y = 0; y < 16; ++y)
            for (uint32_t x = 0; x < 16; ++x)
            {
                const bool covered = x >= c.x0 && x < c.x1 && y >= c.y0 && y < c.y1;
                ExpectTexelNear(&bytes[(y * 16 + x) * 4], covered ? red : kBackground, "capture", x, y);
            }
    }
}

TEST_F(ExportVideoCaptureGLTest, TheNextVisitDropsTheCaptureAndAsksTheVideoParentForItsOutput)
{
    if (NoDevice())
        GTEST_SKIP();
    m_node->m_width = 2;
    m_node->m_height = 2;
    m_node->m_capturing = true;
    Run(Image(2, 2, {1, 1, 1, 1}));
    ASSERT_NE(m_node->GetExportRenderTarget(), nullptr);
    EXPECT_EQ(LockedTargets(), 2);

    // The node stays owned by the fixture while this parent is a local, so the two are unlinked at
    // the end of the test, before the parent is destroyed.
    VideoProcessingBaseNode video;
    video.m_endTime = Scenegraph::Testing::kLongTime;
    video.AddChild(m_node.get());
    // A switched-off exporter asks for nothing.
    m_node->SetActiveFlag(false);
    m_node->RenderSelf(&video, m_ctx, &m_manager);
    EXPECT_EQ(video.m_outputNeeded, 0);
    m_node->SetActiveFlag(true);
    m_node->RenderSelf(&video, m_ctx, &m_manager);
    // One active visit does both things: it gives the capture back, taking the locked count from 2
    // to 1, and raises the parent's m_outputNeeded.
    EXPECT_EQ(m_node->GetExportRenderTarget(), nullptr);
    EXPECT_EQ(LockedTargets(), 1);
    EXPECT_EQ(video.m_outputNeeded, 1);

    // A plain parent is asked for nothing; a reset drops the capture too.
    Run(Image(2, 2, {1, 1, 1, 1}));
    ASSERT_NE(m_node->GetExportRenderTarget(), nullptr);
    m_node->ResetState();
    EXPECT_EQ(m_node->GetExportRenderTarget(), nullptr);
    EXPECT_EQ(LockedTargets(), 1);
    video.RemoveChild(m_node.get());
}


// The player's path: a scene frame whose post chain reaches the exporter
// on the layer's image, here the deferred layer's clear colour.
using ExportVideoSceneGLTest = D3D11::Test::D3D11GLTest;

TEST_F(ExportVideoSceneGLTest, ASceneFrameCapturesItsLayerThroughThePostChain)
{
    if (NoDevice())
        GTEST_SKIP();
    constexpr uint32_t kSize = 16;
    D3D11::RenderTargetCache& cache = *m_renderDevice->m_renderTargetCache;
    D3D11::RenderTarget* frame = cache.GetRenderTarget(kSize, kSize, Platform::Gpu::Format::R8G8B8A8_Unorm, 1);
    ASSERT_NE(frame, nullptr);
    // Gives the scene a bound 16 x 16 target to render to. The push is matched by the Pop after
    // the block, and the target is unlocked once it is off the stack.
    ASSERT_TRUE(m_renderDevice->m_renderTargetStack.Push(&frame, 1, nullptr, false));
    {
        // The inner block ends the scene and its nodes before the frame target is popped and
        // unlocked.
        Scene scene;
        Scenegraph::Testing::TestCamera camera;
        ExportVideoPostProcessNode exporter;
        exporter.m_endTime = Scenegraph::Testing::kLongTime;
        exporter.m_width = 8;
        exporter.m_height = 4;
        exporter.m_capturing = true;
        scene.m_root.SetEndTime(Scenegraph::Testing::kLongTime);
        scene.m_root.AddChild(&camera);
        scene.m_root.AddChild(&exporter);
        // Called after the children are added, so that the paths include the camera and the
        // exporter.
        scene.RebuildTransformPaths();
        scene.m_options.m_deferredRendering = true;
        scene.m_options.m_clearEnabled = true;
        scene.m_options.m_clearColour = Core::Vector4(0.25f, 0.5f, 0.75f, 1.0f);
        RenderContext ctx;
        ctx.m_outputWidth = kSize;
        ctx.m_outputHeight = kSize;
        ctx.m_time = 1.0f;
        // The second round shows that a capture left from the frame before is replaced and the
        // frame mark set anew.
        for (int i = 0; i < 2; ++i)
        {
            SCOPED_TRACE(i);
            scene.RenderScene(ctx, false);
            scene.EndFrame(ctx);
            EXPECT_TRUE(exporter.TakeFrameReady());
            D3D11::RenderTarget* capture = exporter.GetExportRenderTarget();
            ASSERT_NE(capture, nullptr);
            const std::vector<uint8_t> bytes = Read(*capture->m_texture);
            ASSERT_EQ(bytes.size(), 8u * 4u * 4u);
            // The square frame is pillarboxed into the 2:1 capture.
            for (uint32_t y = 0; y < 4; ++y)
                for (uint32_t x = 0; x < 8; ++x)
                {
                    // 16 x 16 into 8 x 4 scales by min(0.5, 0.25) = 0.25 to 4 x 4, leaving two
                    // columns on each side. The clear colour 0.25, 0.5, 0.75 becomes the bytes 64,
                    // 128, 191.
                    const bool covered = x >= 2 && x < 6;
                    ExpectTexelNear(&bytes[(y * 8 + x) * 4], covered ? Rgba8{64, 128, 191, 255} : kBackground,
                                    "capture", x, y);
                }
        }
        // Without an export the next frame captures nothing, and the last
        // capture has gone back.
        exporter.m_capturing = false;
        scene.RenderScene(ctx, false);
        scene.EndFrame(ctx);
        EXPECT_EQ(exporter.GetExportRenderTarget(), nullptr);
        EXPECT_FALSE(exporter.TakeFrameReady());
        // The camera and the exporter were declared after the scene and are destroyed before it,
        // so the root must let go of them first.
        scene.m_root.ClearChildren();
    }
    EXPECT_TRUE(m_renderDevice->m_renderTargetStack.Pop());
    cache.UnlockRenderTarget(frame);
}

} // namespace
} // namespace Halvenmark::Fwd::ExportVideoCaptureGLTests
