/*
 * Runs a flat colour and a gradient generator on a rendering device and compares the pixels,
 * targets and flags they leave with values worked out by hand. Two ways of driving a node are
 * used: Generate draws at once, request or not, while Frame takes the per-frame path, where a node
 * draws only if something has asked for its output. m_passesDrawn counts the drawing, so a skipped
 * or repeated image shows even when the pixels would be the same. The fixture owns the generators,
 * and nodes linked to them inside a test are unlinked again before that test's locals go.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <vector>

#include "Fwd/Fields/FieldNode.h"
#include "Fwd/Materials/ColourRampNode.h"
#include "Fwd/PostProcess/Core/BasePostProcessNode.h"
#include "Fwd/PostProcess/ImageProcessing/ExportVideoPostProcessNode.h"
#include "Fwd/Render/RenderPass.h"
#include "Fwd/TextureGenerators/ClearGeneratorNode.h"
#include "Fwd/TextureGenerators/GradientGeneratorNode.h"
#include "Fwd/Video/VideoProcessingBaseNode.h"
#include "GeneratorGLTestSupport.h"
#include "Scenegraph/Graph/Node.h"

// The generator base on the software rasteriser, driven through Flat
// Colour and Gradient: the output target, requests, static images, the
// active test, colour ramps, children, the generator transform, field roots
// and the preview.
namespace Halvenmark::Fwd::GeneratorTesting {
namespace {

// Starts each test with an 8 x 8 flat colour generator that nobody has requested. The gradient
// stays null until the one test that needs it creates it.
class BaseGeneratorNodeGLTest : public GeneratorGLTest
{
protected:
    void SetUp() override
    {
        GeneratorGLTest::SetUp();
        // Without a device this returns before m_flat exists, so each test has to check NoDevice()
        // before its first use of the pointer.
        if (IsSkipped() || NoDevice())
            return;
        m_flat = std::make_unique<LiveGenerator<ClearGeneratorNode>>();
        m_flat->m_width = 8;
        m_flat->m_height = 8;
        m_flat->m_baseColour[0] = 0.25f;
        m_flat->m_baseColour[1] = 0.5f;
        m_flat->m_baseColour[2] = 0.75f;
        m_flat->m_baseColour[3] = 1.0f;
        // "Solid": the colour as it is.
        m_flat->m_blendMode = 0;
    }
    // Also runs correctly when SetUp stopped early or no gradient was made, since resetting an
    // empty unique_ptr does nothing.
    void ReleaseNodes() override
    {
        m_flat.reset();
        m_gradient.reset();
    }

    // A missing target is recorded as a failure and a default Pixel is returned. ASSERT_NE cannot
    // be used here, because it returns without a value and this method must return one.
    Pixel OutputPixel(BaseGeneratorNode& node, uint32_t x, uint32_t y)
    {
        D3D11::RenderTarget* target = node.GetOutputTarget();
        EXPECT_NE(target, nullptr);
        return target ? ReadTarget(*target).At(x, y) : Pixel{};
    }

    std::unique_ptr<LiveGenerator<ClearGeneratorNode>> m_flat;
    std::unique_ptr<LiveGenerator<GradientGeneratorNode>> m_gradient;
};

TEST_F(BaseGeneratorNodeGLTest, OutputSidesAreClampedAndASizeChangeReplacesTheTarget)
{
    if (NoDevice())
        GTEST_SKIP();
    struct Case
    {
        int32_t width;
        uint32_t side;
    };
    // Widths 0, 1 and 3 rise to 4 and 10000 falls to 8192. 37 comes through unchanged, which shows
    // that sides are not rounded to a power of two or an even number.
    for (const Case& c : {Case{0, 4}, Case{1, 4}, Case{3, 4}, Case{10000, 8192}, Case{37, 37}})
    {
        SCOPED_TRACE(c.width);
        m_flat->m_width = c.width;
        m_flat->m_height = 4;
        m_flat->Generate(m_ctx);
        ASSERT_NE(m_flat->GetOutputTarget(), nullptr);
        EXPECT_EQ(m_flat->GetOutputTarget()->m_desc.width, c.side);
        EXPECT_EQ(m_flat->GetOutputTarget()->m_desc.format, Platform::Gpu::Format::R16G16B16A16_Float);
    }
    m_flat->m_width = 256;
    m_flat->m_height = 256;
    m_flat->Generate(m_ctx);
    // Writing the field does not touch the target: it is still 256 high after this line and
    // becomes 300 high only in the next Generate.
    m_flat->m_height = 300;
    EXPECT_EQ(m_flat->GetOutputTarget()->m_desc.height, 256u);
    m_flat->Generate(m_ctx);
    EXPECT_EQ(m_flat->GetOutputTarget()->m_desc.height, 300u);
    // The old target went back: only the output is locked.
    EXPECT_EQ(LockedTargets(), 1);
    // Resetting gives the output back to the cache, so the locked count falls from 1 to 0 and the
    // texture getter returns null.
    m_flat->ResetState();
    EXPECT_EQ(m_flat->GetOutputTexture(), nullptr);
    EXPECT_EQ(LockedTargets(), 0);
}

TEST_F(BaseGeneratorNodeGLTest, OnceRequestedAGeneratorDrawsEveryActiveFrame)
{
    if (NoDevice())
        GTEST_SKIP();
    // Nobody links, previews or shows it: no drawing, no texture.
    for (int i = 0; i < 3; ++i)
        Frame(*m_flat);
    EXPECT_EQ(m_flat->m_passesDrawn, 0);
    EXPECT_EQ(m_flat->GetOutputTexture(), nullptr);

    {
        // The inner scope ends the consumer's life before the later frames, so these can only draw
        // because the request is remembered in the generator.
        TestConsumer consumer(*m_flat);
        // Asking comes before the frame, and that same frame already draws and hands its texture
        // to the consumer's input.
        consumer.Ask();
        Frame(*m_flat);
        EXPECT_EQ(m_flat->m_passesDrawn, 1);
        ASSERT_NE(consumer.m_input.GetFirstTexture(), nullptr);
        EXPECT_EQ(consumer.m_input.GetFirstTexture(), m_flat->GetOutputTexture());
    }
    // The consumer is gone; the request stays.
    Frame(*m_flat);
    Frame(*m_flat);
    // One pass with the consumer alive and two after it is gone make 3.
    EXPECT_EQ(m_flat->m_passesDrawn, 3);
    const Pixel p = OutputPixel(*m_flat, 3, 5);
    EXPECT_NEAR(p[0], 0.25f, kByteTolerance);
    EXPECT_NEAR(p[1], 0.5f, kByteTolerance);
    EXPECT_NEAR(p[2], 0.75f, kByteTolerance);
    EXPECT_NEAR(p[3], 1.0f, kByteTolerance);
    // Switched off, it stops; its image stays.
    m_flat->m_enabled = 0;
    Frame(*m_flat);
    EXPECT_EQ(m_flat->m_passesDrawn, 3);
    EXPECT_NE(m_flat->GetOutputTexture(), nullptr);
}

TEST_F(BaseGeneratorNodeGLTest, AStaticImageRedrawsOnlyWhenSomethingChanged)
{
    if (NoDevice())
        GTEST_SKIP();
    m_flat->m_staticImage = 1;
    // Set by hand in place of a consumer. Without a request Frame would not draw at all, and the
    // static rule would not be reached.
    m_flat->m_requested = true;
    m_flat->m_settingsChanged = true;
    Frame(*m_flat);
    EXPECT_TRUE(m_flat->m_generatedThisFrame);
    EXPECT_FALSE(m_flat->m_settingsChanged);
    // The first frame drew and cleared the changed flag, so this one finds nothing new and keeps
    // the image: the count stays at 1.
    Frame(*m_flat);
    EXPECT_FALSE(m_flat->m_generatedThisFrame);
    EXPECT_EQ(m_flat->m_passesDrawn, 1);
    // A property edit binds again: one more image.
    m_flat->m_settingsChanged = true;
    // Two frames follow a single edit, but only the first may draw, which takes the count from 1
    // to 2.
    Frame(*m_flat);
    Frame(*m_flat);
    EXPECT_EQ(m_flat->m_passesDrawn, 2);

    // A post-process child's changed flag asks for one too, and is cleared.
    BasePostProcessNode effect;
    effect.m_endTime = Scenegraph::Testing::kLongTime;
    m_flat->AddChild(&effect);
    effect.m_changed = true;
    Frame(*m_flat);
    EXPECT_TRUE(m_flat->m_generatedThisFrame);
    EXPECT_FALSE(effect.m_changed);
    Frame(*m_flat);
    EXPECT_EQ(m_flat->m_passesDrawn, 3);
    // So does a changed video-processing child, whose flags are cleared.
    VideoProcessingBaseNode video;
    video.m_endTime = Scenegraph::Testing::kLongTime;
    m_flat->AddChild(&video);
    video.m_changed = true;
    Frame(*m_flat);
    EXPECT_FALSE(video.m_changed);
    EXPECT_EQ(m_flat->m_passesDrawn, 4);
    // m_flat outlives these two locals, so they are unlinked while they still exist.
    m_flat->RemoveChild(&video);
    m_flat->RemoveChild(&effect);
}

TEST_F(BaseGeneratorNodeGLTest, BelowTheActiveThresholdTheOutputIsClearButTimeMoves)
{
    if (NoDevice())
        GTEST_SKIP();
    m_flat->m_requested = true;
    m_flat->m_updateTimeMode = BaseGeneratorNode::kRunning;
    Frame(*m_flat);
    EXPECT_NEAR(m_flat->m_generationTime, kFrameStep, 1e-6);
    // A value just under the threshold rather than 0, so the test would notice if only an exact
    // zero switched the node off.
    m_flat->m_active.SetValue(0.0005f);
    Frame(*m_flat);
    EXPECT_NEAR(m_flat->m_generationTime, 2 * kFrameStep, 1e-6);
    // Time has advanced twice but only the first frame drew a pass. The second one cleared the
    // output, alpha included, so no stale image is left for its readers.
    EXPECT_EQ(m_flat->m_passesDrawn, 1);
    const Pixel p = OutputPixel(*m_flat, 4, 4);
    for (float channel : p)
        EXPECT_EQ(channel, 0.0f);
    // In running mode the generator's time is its own accumulated sum. Locked to the timecode, it
    // is the context's time and the sum is ignored. Reset puts the sum back to 0.
    EXPECT_DOUBLE_EQ(m_flat->GetGeneratorTime(m_ctx), m_flat->m_generationTime);
    m_flat->m_updateTimeMode = BaseGeneratorNode::kLockedToTimecode;
    EXPECT_DOUBLE_EQ(m_flat->GetGeneratorTime(m_ctx), double(m_ctx.m_time));
    m_flat->Reset();
    EXPECT_EQ(m_flat->m_generationTime, 0.0);
}

// Flat Colour (0.25, 0.5, 0.75) at alpha 0.5 over the transparent clear.
TEST_F(BaseGeneratorNodeGLTest, BlendModesComposeOverTheClearedOutput)
{
    if (NoDevice())
        GTEST_SKIP();
    m_flat->m_baseColour[3] = 0.5f;
    struct Case
    {
        int32_t mode;
        Pixel want;
    };
    // Modes 0 and 9 write the colour unscaled. Mode 1 scales it by alpha: 0.25 * 0.5 = 0.125, and
    // likewise 0.25 and 0.375. Mode 2 gives the same pixel over an empty target, so this table
    // does not tell those two apart.
    const Case cases[] = {
        {0, {0.25f, 0.5f, 0.75f, 0.5f}},
        {1, {0.125f, 0.25f, 0.375f, 0.5f}},
        {2, {0.125f, 0.25f, 0.375f, 0.5f}},
        // Multiply over black is black, its alpha d.a * (1 - s.a).
        {4, {0.0f, 0.0f, 0.0f, 0.0f}},
        {9, {0.25f, 0.5f, 0.75f, 0.5f}},
        // Past the last state: state 11 keeps the target's alpha.
        {12, {0.125f, 0.25f, 0.375f, 0.0f}},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.mode);
        m_flat->m_blendMode = c.mode;
        // The expected values hold only if each run starts from a cleared target. A remainder of
        // the previous case would show through in the blended modes.
        m_flat->Generate(m_ctx);
        const Pixel p = OutputPixel(*m_flat, 5, 2);
        for (int k = 0; k < 4; ++k)
            EXPECT_NEAR(p[k], c.want[k], kByteTolerance) << k;
    }
}

TEST_F(BaseGeneratorNodeGLTest, ARampOutsideItsTimeRangeLeavesTheGeneratorColour)
{
    if (NoDevice())
        GTEST_SKIP();
    ColourRampNode early, current;
    // At time 5 this ramp is over, while the other one is still running.
    early.m_endTime = 1;
    current.m_endTime = Scenegraph::Testing::kLongTime;
    // The current ramp's first colour is opaque green.
    const float green[4] = {0.0f, 1.0f, 0.0f, 1.0f};
    for (int c = 0; c < 4; ++c)
        current.m_colourEnvelopes[c].m_currentValue = green[c];
    // Mode 1 scales by alpha, but the base alpha is 1, so the generator's own colour still reads
    // back as 0.25 and 0.75.
    m_flat->m_blendMode = 1;
    m_flat->m_colourRampInput.AddNode(&early);
    m_ctx.m_time = m_ctx.m_sceneTime = 5.0f;
    m_flat->Generate(m_ctx);
    Pixel p = OutputPixel(*m_flat, 1, 1);
    EXPECT_NEAR(p[0], 0.25f, kByteTolerance);
    EXPECT_NEAR(p[2], 0.75f, kByteTolerance);
    // The first ramp that qualifies gives its first colour.
    m_flat->m_colourRampInput.AddNode(&current);
    m_flat->Generate(m_ctx);
    p = OutputPixel(*m_flat, 1, 1);
    EXPECT_NEAR(p[0], 0.0f, kByteTolerance);
    EXPECT_NEAR(p[1], 1.0f, kByteTolerance);
    EXPECT_NEAR(p[2], 0.0f, kByteTolerance);
    // The input belongs to m_flat and lists two locals, so it is emptied before they are
    // destroyed.
    m_flat->m_colourRampInput.ClearNodes();
}

TEST_F(BaseGeneratorNodeGLTest, VideoChildrenThatNeedTheOutputAndVideoExportersRequestIt)
{
    if (NoDevice())
        GTEST_SKIP();
    VideoProcessingBaseNode video;
    ExportVideoPostProcessNode exporter;
    video.m_endTime = exporter.m_endTime = Scenegraph::Testing::kLongTime;
    m_flat->AddChild(&video);
    Frame(*m_flat);
    EXPECT_FALSE(m_flat->m_requested);
    // Being a child is not enough, as the frame before showed. This flag is what turns the video
    // node into a request.
    video.m_outputNeeded = 1;
    Frame(*m_flat);
    EXPECT_TRUE(m_flat->m_requested);
    EXPECT_EQ(m_flat->m_passesDrawn, 1);
    m_flat->RemoveChild(&video);

    // A fresh generator is needed, because m_flat has been requested by now and a request
    // persists.
    LiveGenerator<ClearGeneratorNode> other;
    other.AddChild(&exporter);
    // The render traversal does not count exporters; the update does.
    other.SubmitRenderJobs(m_ctx, m_manager.get());
    EXPECT_FALSE(other.m_requested);
    Frame(other);
    EXPECT_TRUE(other.m_requested);
    EXPECT_NE(other.GetOutputTexture(), nullptr);
    other.RemoveChild(&exporter);
}

// A video-processing node over a generator: the generator draws over a copy
// of the frame with its blend mode, and the frame itself stays.
TEST_F(BaseGeneratorNodeGLTest, AVideoNodeRunsItsGeneratorChildOverACopyOfItsFrame)
{
    if (NoDevice())
        GTEST_SKIP();
    VideoProcessingBaseNode video;
    video.m_endTime = Scenegraph::Testing::kLongTime;
    video.AddChild(m_flat.get());
    D3D11::RenderTargetLease frame = ClearedTarget(8, 8);
    frame->Clear(1.0f, 0.0f, 0.0f, 1.0f);
    // Half the generator colour over the frame.
    m_flat->m_blendMode = 1;
    m_flat->m_baseColour[3] = 0.5f;
    // The returned target is placed in a lease on the same cache, so it is released with the
    // scope.
    D3D11::RenderTargetLease copy(Cache(), Cache().m_renderTargets,
                                  video.GenerateChildrenOnFrame(m_ctx, frame->m_texture.Get()));
    ASSERT_TRUE(copy);
    const Pixel p = ReadTarget(*copy).At(2, 6);
    // Red is 0.5 * 0.25 from the generator plus 0.5 * 1 from the frame, 0.625. The frame has no
    // green or blue, so those are 0.5 * 0.5 = 0.25 and 0.5 * 0.75 = 0.375.
    EXPECT_NEAR(p[0], 0.5f * 0.25f + 0.5f, kByteTolerance);
    EXPECT_NEAR(p[1], 0.25f, kByteTolerance);
    EXPECT_NEAR(p[2], 0.375f, kByteTolerance);
    // Green is 0.25 in the copy and must still be 0 here, which proves that the source frame was
    // not drawn on.
    EXPECT_NEAR(ReadTarget(*frame).At(2, 6)[1], 0.0f, kByteTolerance);
    // Its own output is not touched.
    EXPECT_EQ(m_flat->GetOutputTexture(), nullptr);
    m_flat->m_settingsChanged = true;
    // Clearing the video node's flags reaches down to its generator child as well.
    video.ClearChangedFlags();
    EXPECT_FALSE(m_flat->m_settingsChanged);
    video.RemoveChild(m_flat.get());
}

TEST_F(BaseGeneratorNodeGLTest, ThePatternMovesByTheNodesOffsetFromItsParent)
{
    if (NoDevice())
        GTEST_SKIP();
    m_gradient = std::make_unique<LiveGenerator<GradientGeneratorNode>>();
    GradientGeneratorNode& gradient = *m_gradient;
    gradient.m_width = gradient.m_height = 64;
    gradient.m_gradientMode = 1;
    gradient.m_outerRange.SetValue(0.5f);
    gradient.m_outerRange.m_currentValue = 0.5f;
    gradient.m_falloffPower.m_currentValue = 1.0f;
    gradient.m_blendMode = 1;
    Scenegraph::Node parent;
    // The matrices are written by hand. Only the difference 2.5 - 2.0 = 0.5 may move the pattern;
    // a shift by the full 2.5 would push the disc of radius 0.5 outside the image, which spans -1
    // to 1.
    parent.m_worldMatrix.m[3][0] = 2.0f;
    parent.AddChild(&gradient);
    gradient.m_worldMatrix.m[3][0] = 2.5f;
    gradient.Generate(m_ctx);
    const Image image = ReadTarget(*gradient.GetOutputTarget());
    ExpectImage(image,
                [](uint32_t x, uint32_t y, uint32_t, Pixel& want) {
                    // The disc's centre lies at x = 0.5, three quarters of the way across. With a
                    // falloff power of 1 the value drops linearly: at distance 0.25 it is 1 - 0.25
                    // / 0.5 = 0.5, and from 0.5 outwards it is 0.
                    const float px = 2.0f * PixelU(x, 64) - 1.0f - 0.5f, py = 2.0f * PixelV(y, 64) - 1.0f;
                    const float v = 1.0f - std::clamp(std::sqrt(px * px + py * py) / 0.5f, 0.0f, 1.0f);
                    want = {v, v, v, v};
                    return true;
                },
                kByteTolerance);
    // The context's world matrix is back.
    EXPECT_EQ(m_ctx.m_worldMatrix.m[3][0], 0.0f);
    parent.RemoveChild(&gradient);
}

TEST_F(BaseGeneratorNodeGLTest, AGeneratorUnderAFieldRootDrawsIntoTheFieldsVolume)
{
    if (NoDevice())
        GTEST_SKIP();
    FieldNode root;
    root.m_endTime = Scenegraph::Testing::kLongTime;
    root.m_gridWidth = 32;
    root.m_gridHeight = 16;
    root.m_gridDepth = 8;
    // Emitters run while the field is cleared every frame, whatever the
    // time step.
    root.m_clearEveryFrame = 1;
    root.AddChild(m_flat.get());
    // The field drives its child directly, so no request is set. The whole volume of 8 slices
    // counts as one pass, and the child's own 2D output is not created.
    root.UpdateField(m_ctx, nullptr);
    ASSERT_NE(root.GetResultVolume(), nullptr);
    const Image volume = ReadVolume(*root.GetResultVolume());
    ExpectImage(volume,
                [](uint32_t, uint32_t, uint32_t, Pixel& want) {
                    want = {0.25f, 0.5f, 0.75f, 1.0f};
                    return true;
                },
                kByteTolerance);
    EXPECT_EQ(m_flat->GetOutputTexture(), nullptr);
    EXPECT_EQ(m_flat->m_passesDrawn, 1);
    root.RemoveChild(m_flat.get());
    root.ResetState();
}

TEST_F(BaseGeneratorNodeGLTest, ThePreviewJobGoesToPassOneWhileAPreviewIsOnAndAnOutputExists)
{
    if (NoDevice())
        GTEST_SKIP();
    // Fetched before the first frame, so that there is a job list to check while no preview is on.
    RenderPass* pass = m_manager->GetOrCreateRenderPass(BaseGeneratorNode::kPreviewPass);
    ASSERT_NE(pass, nullptr);
    Frame(*m_flat);
    EXPECT_EQ(pass->m_postJobs.GetCount(), 0);
    // The preview also counts as a request: nothing else asked for this generator, yet the same
    // frame draws the output that the job needs.
    m_flat->m_previewAlpha = true;
    Frame(*m_flat);
    ASSERT_EQ(pass->m_postJobs.GetCount(), 1);
    EXPECT_EQ(pass->m_postJobs[0], m_flat->m_previewJob.Get());
    EXPECT_EQ(m_flat->m_previewJob->GetOrder(), 200000);
    m_flat->m_previewAlpha = false;
    // Emptied by hand, so the count of 0 below speaks for the last frame alone.
    pass->m_postJobs.Clear();
    Frame(*m_flat);
    EXPECT_EQ(pass->m_postJobs.GetCount(), 0);

    // The alpha preview shows alpha as grey.
    m_flat->m_baseColour[3] = 0.5f;
    m_flat->m_settingsChanged = true;
    m_flat->Generate(m_ctx);
    m_flat->m_previewAlpha = true;
    D3D11::RenderTargetLease screen = ClearedTarget(8, 8);
    D3D11::RenderTarget* const targets[1] = {screen.Get()};
    // The job draws into whatever target is on top of the stack, so the screen is pushed first and
    // popped again before it is read back.
    ASSERT_TRUE(m_ctx.Services()->TargetStack().Push(targets, 1, nullptr, false));
    m_flat->m_previewJob->Execute(m_ctx, m_manager.get());
    (void)m_ctx.Services()->TargetStack().Pop();
    const Pixel p = ReadTarget(*screen).At(4, 4);
    EXPECT_NEAR(p[0], 0.5f, kByteTolerance);
    EXPECT_NEAR(p[1], 0.5f, kByteTolerance);
    EXPECT_NEAR(p[2], 0.5f, kByteTolerance);
}

} // namespace
} // namespace Halvenmark::Fwd::GeneratorTesting
