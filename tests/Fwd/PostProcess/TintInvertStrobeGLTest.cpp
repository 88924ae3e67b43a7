/*
 * Runs three full-screen colour effects on small float images and compares what the layer holds
 * afterwards with values worked out on the CPU. A test sets an effect's fields directly, then
 * passes an input image through the shared run helper, which fills the layer, executes the effect
 * and reads the layer back. The strobe tests build on the same fixture and also drive the time,
 * the time step and the frame counter that decide whether a frame is drawn. Tests that render
 * first check for a device and skip without one.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <vector>

#include "Fwd/PostProcess/Colour/TintInvertStrobePostProcess.h"
#include "Fwd/PostProcess/StylisationGLTestSupport.h"

// Tint, invert and strobe on the software rasteriser.

// Own namespace: the test sources compile in batches.
namespace Halvenmark::Fwd::TintInvertStrobeGLTests {
namespace {

using StylisationTesting::ExpectImagesNear;
using StylisationTesting::Image;
using StylisationTesting::Texel;

// Red rises from left to right and green from top to bottom, both reaching top at the far edge,
// while alpha cycles through 0, 0.25, 0.5, 0.75 and 1 so that a disturbed alpha shows up. Both
// sizes must be at least 2, since a size of 1 divides zero by zero. A top above 1 gives values
// outside the 0..1 range.
Image Ramp(uint32_t w, uint32_t h, float top = 1.0f)
{
    Image image(w, h, {0, 0, 0, 0});
    for (uint32_t y = 0; y < h; ++y)
        for (uint32_t x = 0; x < w; ++x)
            image.Set(x, y, {top * float(x) / float(w - 1), top * float(y) / float(h - 1), 0.5f,
                             float((x + y) % 5) / 4.0f});
    return image;
}

class TintInvertStrobeGLTest : public StylisationTesting::StylisationGLTest
{
protected:
    // A test makes only the effects it needs; resetting an empty pointer does nothing, so all
    // three can be dropped without a check.
    void ReleaseEffects() override
    {
        m_tint.reset();
        m_invert.reset();
        m_strobe.reset();
    }

    Image Run(BasePostProcessNode& node, const Image& input)
    {
        FillLayer(input);
        m_renderDevice->SetViewport(0, 0, input.width, input.height);
        node.Execute(m_ctx, &m_manager);
        // Only the layer's own image may still be held after the effect, so a temporary target
        // that was not given back fails here.
        EXPECT_EQ(LockedTargets(), 1);
        return ReadLayer();
    }

    void MakeTint()
    {
        m_tint = std::make_unique<TintPostProcess>();
        // What the wrapper sets: colour "Multiply", alpha "Blend", alpha
        // left out of the mask.
        m_tint->m_blendModeColour = kBlendMultiply;
        m_tint->m_blendModeAlpha = kBlendBlend;
        m_tint->m_channelMask = BasePostProcessNode::kChannelRed | BasePostProcessNode::kChannelGreen |
                                BasePostProcessNode::kChannelBlue;
    }

    std::unique_ptr<TintPostProcess> m_tint;
    std::unique_ptr<InvertPostProcess> m_invert;
    std::unique_ptr<StrobePostProcess> m_strobe;
};

TEST_F(TintInvertStrobeGLTest, TintMultipliesTheColourInAndWhiteLeavesTheImage)
{
    if (NoDevice())
        GTEST_SKIP();
    MakeTint();
    const Image input = Ramp(12, 8);
    // No colour has been set yet, so this run checks that a new tint starts out white and changes
    // nothing.
    ExpectImagesNear(Run(*m_tint, input), input, 1e-6f);
    m_tint->m_colourR.m_currentValue = 0.5f;
    m_tint->m_colourB.m_currentValue = 0.0f;
    Image want = input;
    for (uint32_t y = 0; y < input.height; ++y)
        for (uint32_t x = 0; x < input.width; ++x)
        {
            Texel t = input.At(x, y);
            t[0] *= 0.5f;
            t[2] = 0.0f;
            want.Set(x, y, t);
        }
    ExpectImagesNear(Run(*m_tint, input), want, 1e-6f);
}

TEST_F(TintInvertStrobeGLTest, TintOfAMultisampledLayerIsSingleSampled)
{
    if (NoDevice())
        GTEST_SKIP();
    MakeTint();
    m_tint->m_colourR.m_currentValue = 0.5f;
    // The layer gets a four-sample target directly, so this test clears, executes and reads by
    // itself instead of going through Run, which fills the layer from an image.
    m_layer.m_compositionBuffer = m_renderDevice->m_renderTargetCache->LeaseRenderTarget(
        8, 4, Platform::Gpu::Format::R32G32B32A32_Float, 4);
    ASSERT_TRUE(m_layer.m_compositionBuffer);
    m_layer.m_compositionBuffer->Clear(0.8f, 0.4f, 0.2f, 1.0f);
    m_renderDevice->SetViewport(0, 0, 8, 4);
    m_tint->Execute(m_ctx, &m_manager);
    ASSERT_EQ(m_layer.m_compositionBuffer->m_desc.sampleDesc.count, 1u);
    EXPECT_EQ(LockedTargets(), 1);
    // Only red has a factor other than 1: 0.8 x 0.5 gives 0.4, while green and blue stay as
    // cleared.
    ExpectImagesNear(ReadLayer(), Image(8, 4, {0.4f, 0.4f, 0.2f, 1.0f}), 1e-6f);
}

// One minus the image on every channel: twice gives back values in 0..1,
// and values above 1 are clamped to 0.
TEST_F(TintInvertStrobeGLTest, InvertTwiceRestoresAndAboveOneBecomesZero)
{
    if (NoDevice())
        GTEST_SKIP();
    m_invert = std::make_unique<InvertPostProcess>();
    const Image input = Ramp(10, 6);
    const Image once = Run(*m_invert, input);
    for (uint32_t y = 0; y < input.height; ++y)
        for (uint32_t x = 0; x < input.width; ++x)
            for (int c = 0; c < 4; ++c)
                ASSERT_NEAR(once.At(x, y)[c], 1.0f - input.At(x, y)[c], 1e-6f);
    ExpectImagesNear(Run(*m_invert, once), input, 1e-6f);
    EXPECT_FLOAT_EQ(Run(*m_invert, Image(4, 4, {1.5f, 0.25f, 1.0f, 1.0f})).At(1, 1)[0], 0.0f);
}

class StrobeGLTest : public TintInvertStrobeGLTest
{
protected:
    void SetUp() override
    {
        TintInvertStrobeGLTest::SetUp();
        // Without a device the strobe is never made, so each test has to check NoDevice before it
        // touches m_strobe.
        if (IsSkipped() || NoDevice())
            return;
        m_strobe = std::make_unique<StrobePostProcess>();
        m_strobe->m_strobeColour = Core::Colour(1.0f, 0.0f, 0.0f, 1.0f);
    }
    // Renders one frame at the time and step; true when it drew.
    bool Frame(float time, float step)
    {
        m_ctx.m_time = time;
        m_ctx.m_timeStep = step;
        // The input's red is 0.2, so a red of exactly 1 can only come from the strobe colour. This
        // holds while that colour keeps a red of 1 and is drawn at full amount.
        return Run(*m_strobe, Image(4, 4, {0.2f, 0.3f, 0.4f, 0.5f})).At(2, 2)[0] == 1.0f;
    }
};

TEST_F(StrobeGLTest, FramesPerStrobeDrawsOnOddPeriodsOfTheCounter)
{
    if (NoDevice())
        GTEST_SKIP();
    struct Case
    {
        float rate;
        std::vector<bool> drawn; // at counter values 0, 1, ...
    };
    // The rate counts in whole frames: 2.9 behaves like 2, so counters 2 and 3 fall in period 1
    // and draw, and 4 and 5 fall in period 2 and do not. Rates below 1 never draw.
    const Case cases[] = {
        {2.0f, {false, false, true, true, false, false, true, true}},
        {2.9f, {false, false, true, true, false, false, true, true}},
        {1.0f, {false, true, false, true}},
        {0.5f, {false, false, false, false}},
        {0.0f, {false, false}},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.rate);
        // A new effect starts its counter at 0, which the assertion in the loop relies on; the
        // colour must be set again because the one from SetUp went with the old object.
        m_strobe = std::make_unique<StrobePostProcess>();
        m_strobe->m_strobeColour = Core::Colour(1.0f, 0.0f, 0.0f, 1.0f);
        m_strobe->m_rate.m_currentValue = c.rate;
        for (size_t counter = 0; counter < c.drawn.size(); ++counter)
        {
            // The counter goes up by one per frame with a non-zero step, even at rates that draw
            // nothing.
            ASSERT_EQ(m_strobe->m_frameCounter, counter);
            EXPECT_EQ(Frame(1.0f + float(counter) / 60.0f, 1.0f / 60.0f), c.drawn[counter]) << counter;
        }
    }
    // Paused frames leave the counter, so the strobe holds its state.
    m_strobe->m_rate.m_currentValue = 1.0f;
    m_strobe->m_frameCounter = 1;
    for (int i = 0; i < 3; ++i)
        EXPECT_TRUE(Frame(2.0f, 0.0f));
    EXPECT_EQ(m_strobe->m_frameCounter, 1u);
}

TEST_F(StrobeGLTest, StrobesPerSecondDrawWhileRateTimesTimeHasAnOddWholePart)
{
    if (NoDevice())
        GTEST_SKIP();
    m_strobe->m_timeMode = StrobePostProcess::kStrobesPerSecond;
    m_strobe->m_rate.m_currentValue = 2.0f;
    struct Case
    {
        float time;
        bool drawn;
    };
    // The step stays 0, so only the time matters: 2 x 0.75 = 1.5 has the whole part 1 and draws, 2
    // x 1.25 = 2.5 has 2 and does not.
    for (const Case& c : {Case{0.25f, false}, Case{0.5f, true}, Case{0.75f, true}, Case{1.0f, false},
                          Case{1.25f, false}, Case{1.5f, true}, Case{1.99f, true}, Case{2.0f, false}})
        EXPECT_EQ(Frame(c.time, 0.0f), c.drawn) << c.time;
}

// In "Invert" mode with a white colour at full amount the colour is
// inverted and alpha kept; half the amount goes half way, without clamping.
TEST_F(StrobeGLTest, InvertModeInvertsTheColourAndKeepsAlpha)
{
    if (NoDevice())
        GTEST_SKIP();
    m_strobe->m_rate.m_currentValue = 1.0f;
    // At rate 1 an odd counter draws. Both runs below need it to be odd, and neither sets a time
    // step.
    m_strobe->m_frameCounter = 1;
    m_strobe->m_strobeBlendMode = StrobePostProcess::kInvert;
    m_strobe->m_strobeColour = Core::Colour(1.0f, 1.0f, 1.0f, 1.0f);
    // With a top of 1.5 the brightest texels invert to -0.5, which a clamp would turn into 0.
    const Image input = Ramp(8, 8, 1.5f);
    Image want = input;
    for (uint32_t y = 0; y < input.height; ++y)
        for (uint32_t x = 0; x < input.width; ++x)
        {
            const Texel t = input.At(x, y);
            want.Set(x, y, {1.0f - t[0], 1.0f - t[1], 1.0f - t[2], t[3]});
        }
    ExpectImagesNear(Run(*m_strobe, input), want, 1e-6f);
    m_strobe->m_blendAmount.m_currentValue = 0.5f;
    const Texel half = Run(*m_strobe, Image(2, 2, {0.2f, 0.2f, 0.2f, 0.7f})).At(0, 0);
    EXPECT_NEAR(half[0], 0.2f + 0.5f * (0.8f - 0.2f), 1e-6f);
    EXPECT_FLOAT_EQ(half[3], 0.7f);
}

} // namespace
} // namespace Halvenmark::Fwd::TintInvertStrobeGLTests
