/*
 * Runs numbered flat frames through the slit scan and reads back from the red of each strip which
 * frame it shows, first from the node's own ring and then from a connected frame delay. A run
 * fills the layer, sets the viewport, executes the delay if it is connected and then the slit
 * scan. Frames build up in the nodes across those calls, so the number of frames run decides what
 * the strips can show. The rounding of the delay range and the node's inputs and envelopes are
 * checked without a device.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <memory>
#include <vector>

#include "Fwd/PostProcess/ImageProcessing/FrameDelayPostProcessNode.h"
#include "Fwd/PostProcess/Stylisation/SlitScanPostProcess.h"
#include "Fwd/PostProcess/StylisationGLTestSupport.h"

// The slit scan on the software rasteriser: frame f of a run is a flat
// image whose red is f / 1000, so each strip tells which frame it shows.
// Strips are two pixels wide, so every strip's pixels lie wholly inside it.

// Own namespace: the test sources compile in batches.
namespace Halvenmark::Fwd::SlitScanGLTests {
namespace {

using StylisationTesting::Image;

constexpr uint32_t kStripPixels = 2;
constexpr uint32_t kHeight = 2;

Image FrameImage(int32_t frame, uint32_t strips)
{
    return Image(strips * kStripPixels, kHeight, {float(frame) / 1000.0f, 0.5f, 0.25f, 1.0f});
}

TEST(SlitScanTest, DelayRangeRoundsUpUnlessItsFractionIsTiny)
{
    // 2.01 needs a third slice, while 0.005 gives none instead of rounding up to one. Negative and
    // NaN ranges also give 0, and 1e12 stops at 4096, so no input yields an unbounded count.
    const struct
    {
        float range;
        uint32_t slices;
    } cases[] = {{2.0f, 2},         {2.01f, 3}, {0.005f, 0}, {0.0f, 0}, {-4.0f, 0}, {30.0f, 30},
                 {1e12f, 4096}, {std::nanf(""), 0}};
    for (const auto& c : cases)
        EXPECT_EQ(SlitScanPostProcess::SliceCount(c.range), c.slices) << c.range;
    EXPECT_STREQ(SlitScanPostProcess::TechniqueOf(3), "SlitScanNY");
    EXPECT_EQ(SlitScanPostProcess::TechniqueOf(4), nullptr);
    SlitScanPostProcess node;
    Core::NodeInput* inputs[4] = {};
    // The assertion guards the read of inputs[0] below, which would otherwise be null if nothing
    // had been filled in.
    ASSERT_GE(node.GetInputs(inputs, 4), 1);
    EXPECT_EQ(inputs[0], &node.m_frameDelayInput);
    EXPECT_TRUE(node.m_frameDelayInput.AllowsNodeType(FrameDelayPostProcessNode().GetNodeTypeId()));
    EXPECT_FALSE(node.m_frameDelayInput.AllowsNodeType(node.GetNodeTypeId()));
    Core::Envelope* envelopes[6] = {};
    ASSERT_EQ(node.GetEnvelopes(envelopes, 6), 5);
    EXPECT_EQ(envelopes[3], &node.m_delayRange);
}

class SlitScanGLTest : public StylisationTesting::StylisationGLTest
{
protected:
    void ReleaseEffects() override
    {
        // The slit scan goes first because its input may still point at the delay: a failed ASSERT
        // returns from a test before it reaches RemoveNode.
        m_slit.reset();
        m_delay.reset();
    }
    void SetUp() override
    {
        StylisationGLTest::SetUp();
        // Both pointers stay null here, so each device test checks NoDevice() before it touches
        // them.
        if (IsSkipped() || NoDevice())
            return;
        m_slit = std::make_unique<SlitScanPostProcess>();
        m_delay = std::make_unique<FrameDelayPostProcessNode>();
    }

    // Frames 0 .. count - 1 through the slit scan (after the frame delay
    // when it is connected); the last frame's image.
    Image RunFrames(int32_t count, uint32_t strips)
    {
        Image last;
        for (int32_t f = 0; f < count; ++f)
        {
            FillLayer(FrameImage(f, strips));
            m_renderDevice->SetViewport(0, 0, strips * kStripPixels, kHeight);
            // The delay has to take in the current frame before the slit scan reads it; the other
            // way round, each strip would lag by a frame.
            if (m_slit->GetFrameDelay())
                m_delay->Execute(m_ctx, &m_manager);
            m_slit->Execute(m_ctx, &m_manager);
        }
        return ReadLayer();
    }

    // The frame strip k shows, from its first pixel's red.
    static int32_t FrameOfStrip(const Image& image, uint32_t k)
    {
        // Rounding absorbs an error in red of just under 0.0005. Strip 5 is read at x = 10, where
        // a red of 0.035 means frame 35.
        return int32_t(std::lround(image.At(k * kStripPixels, 0)[0] * 1000.0f));
    }

    std::unique_ptr<SlitScanPostProcess> m_slit;
    std::unique_ptr<FrameDelayPostProcessNode> m_delay;
};

TEST_F(SlitScanGLTest, ThirtyStripsShowTheFramesOfTheirOwnRing)
{
    if (NoDevice())
        GTEST_SKIP();
    m_slit->m_delayRange.m_currentValue = 30.0f;
    const Image shown = RunFrames(40, 30);
    // Forty frames overfill the ring of 30, so the oldest have been dropped. The first two strips
    // both show frame 39, then each strip is one frame older: strip 2 shows 38 and strip 29 shows
    // 11.
    const int32_t now = 39;
    EXPECT_EQ(FrameOfStrip(shown, 0), now);
    EXPECT_EQ(FrameOfStrip(shown, 1), now);
    for (uint32_t k = 2; k < 30; ++k)
        EXPECT_EQ(FrameOfStrip(shown, k), now - int32_t(k) + 1) << k;
    EXPECT_EQ(m_slit->OwnFrameCount(), 30u);
    // Thirty targets belong to the ring and one is the image handed on by the chain.
    EXPECT_EQ(LockedTargets(), 31);
    // Under 0.01 the frame passes and the ring goes.
    m_slit->m_delayRange.m_currentValue = 0.005f;
    // The single new frame is number 0, so strip 17 reads 0 only if the current image came
    // through; the ring held frames from 10 upwards.
    const Image passed = RunFrames(1, 30);
    EXPECT_EQ(FrameOfStrip(passed, 17), 0);
    EXPECT_EQ(LockedTargets(), 1);
}

TEST_F(SlitScanGLTest, StripsBeyondTheRingRepeatTheOldestFrame)
{
    if (NoDevice())
        GTEST_SKIP();
    m_slit->m_delayRange.m_currentValue = 100.0f;
    const Image shown = RunFrames(40, 100);
    // A range of 100 makes 100 strips but the ring still holds 30 frames, so strip 29 reaches the
    // oldest, frame 11, and the remaining 70 strips repeat it.
    EXPECT_EQ(FrameOfStrip(shown, 29), 39 - 28);
    for (uint32_t k = 30; k < 100; ++k)
        EXPECT_EQ(FrameOfStrip(shown, k), 39 - 28) << k;
}

TEST_F(SlitScanGLTest, AFrameDelaySourceGivesItsFramesAndRepeatsItsOldest)
{
    if (NoDevice())
        GTEST_SKIP();
    m_delay->m_numDelayFrames.m_currentValue = 10.0f;
    m_slit->m_frameDelayInput.AddNode(m_delay.get());
    m_slit->m_delayRange.m_currentValue = 30.0f;
    const Image shown = RunFrames(20, 30);
    // With a connected source there is no doubled first frame: strip k shows 19 - k. Ten frames
    // are held, so strip 9 shows frame 10 and the strips after it repeat that one.
    for (uint32_t k = 0; k < 10; ++k)
        EXPECT_EQ(FrameOfStrip(shown, k), 19 - int32_t(k)) << k;
    for (uint32_t k = 10; k < 30; ++k)
        EXPECT_EQ(FrameOfStrip(shown, k), 19 - 9) << k;
    EXPECT_EQ(m_slit->OwnFrameCount(), 0u) << "the source's frames are only read";

    // Grey frames are drawn grey and opaque.
    m_delay->m_bufferFormat = FrameDelayPostProcessNode::kStoreGreyscale;
    m_delay->ResetState();
    // The image keeps the 60 by 2 size of the viewport that RunFrames set last. Its alpha of 0.5
    // would read back as about 128, so the 255 below shows that the strips were drawn opaque.
    FillLayer(Image(60, kHeight, {0.4f, 0.4f, 0.4f, 0.5f}));
    m_delay->Execute(m_ctx, &m_manager);
    m_slit->Execute(m_ctx, &m_manager);
    // The grey delay hands the chain an 8-bit image.
    D3D11::RenderTarget* image = m_layer.m_compositionBuffer.Get();
    ASSERT_EQ(image->m_desc.format, Platform::Gpu::Format::R8G8B8A8_Unorm);
    const std::vector<uint8_t> grey = Read(*image->m_texture);
    ASSERT_GE(grey.size(), 4u);
    // 0.4 x 255 = 102; byte 2 is the blue of the first pixel.
    EXPECT_NEAR(grey[2], 102, 2);
    EXPECT_EQ(grey[3], 255);
    m_slit->m_frameDelayInput.RemoveNode(m_delay.get());
    m_delay->ResetState();
}

TEST_F(SlitScanGLTest, GapsLeaveTheEndOfEachStripClearAndFractionsAddAStrip)
{
    if (NoDevice())
        GTEST_SKIP();
    m_slit->m_delayRange.m_currentValue = 30.0f;
    m_slit->m_gapWidth.m_currentValue = 0.5f;
    const Image gapped = RunFrames(3, 30);
    for (uint32_t k = 0; k < 30; ++k)
    {
        // The gap takes the second half of a two-pixel strip. The first pixel's centre lies at
        // 0.25 of the strip and is drawn, the second's at 0.75 falls in the gap and must be clear
        // in colour as well as alpha.
        EXPECT_GT(gapped.At(k * 2, 1)[3], 0.5f) << k;
        EXPECT_EQ(gapped.At(k * 2 + 1, 1)[3], 0.0f) << k;
        EXPECT_EQ(gapped.At(k * 2 + 1, 1)[0], 0.0f) << k;
    }
    m_slit->ResetState();
    m_slit->m_gapWidth.m_currentValue = 0.0f;
    m_slit->m_delayRange.m_currentValue = 2.01f;
    // 3 strips over 30 pixels: 10 each.
    Image three;
    for (int32_t f = 0; f < 5; ++f)
    {
        FillLayer(Image(30, kHeight, {float(f) / 1000.0f, 0, 0, 1}));
        m_slit->Execute(m_ctx, &m_manager);
        three = ReadLayer();
    }
    // Pixels 4, 14 and 24 lie well inside the three strips. After frames 0 to 4 the first two
    // strips show frame 4 and the third shows frame 3, the same doubled start as with 30 strips.
    EXPECT_EQ(std::lround(three.At(4, 0)[0] * 1000.0f), 4);
    EXPECT_EQ(std::lround(three.At(14, 0)[0] * 1000.0f), 4);
    EXPECT_EQ(std::lround(three.At(24, 0)[0] * 1000.0f), 3);
    EXPECT_EQ(m_slit->OwnFrameCount(), 3u);
}

} // namespace
} // namespace Halvenmark::Fwd::SlitScanGLTests
