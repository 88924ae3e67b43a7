#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <memory>

#include "Fwd/PostProcess/ImageProcessing/ColourKeyPostProcessNode.h"
#include "Fwd/PostProcess/ImageProcessing/KeyColourMaskPostProcessNode.h"
#include "Fwd/PostProcess/StylisationGLTestSupport.h"

// Replace Colour and Key Colour Mask on the software rasteriser, in the
// post chain, against the pixel rules worked out by hand.

// Own namespace: the test sources compile in batches.
namespace Halvenmark::Fwd::ColourKeyGLTests {
namespace {

using StylisationTesting::Image;
using StylisationTesting::Texel;

class ColourKeyGLTest : public StylisationTesting::StylisationGLTest
{
protected:
    void ReleaseEffects() override
    {
        m_replace.reset();
        m_mask.reset();
    }

    Image Run(BasePostProcessNode& node, const Image& input) { return ExecuteOn(node, input); }

    // A row of pixels, one per colour.
    static Image Row(std::initializer_list<Texel> colours)
    {
        Image image(uint32_t(colours.size()), 1, {0, 0, 0, 0});
        uint32_t x = 0;
        for (const Texel& c : colours)
            image.Set(x++, 0, c);
        return image;
    }

    static void ExpectTexelNear(const Texel& got, const Texel& want, float tolerance, const char* what)
    {
        for (int c = 0; c < 4; ++c)
            EXPECT_NEAR(got[c], want[c], tolerance) << what << " channel " << c;
    }

    std::unique_ptr<ColourKeyPostProcessNode> m_replace;
    std::unique_ptr<KeyColourMaskPostProcessNode> m_mask;
};

// Defaults "Threshold" 0.05 and "Falloff" 10: a distance up to 0.05 is
// replaced fully, from 0.15 on the pixel stays, and half way between the
// replacement moves half way to the pixel.
TEST_F(ColourKeyGLTest, ReplaceColourFallsOffLinearlyBetweenThresholdAndItsFalloff)
{
    if (NoDevice())
        GTEST_SKIP();
    m_replace = std::make_unique<ColourKeyPostProcessNode>();
    m_replace->m_keyColour = Core::Colour(0.5f, 0.5f, 0.5f, 1.0f);
    m_replace->m_replaceColour = Core::Colour(1.0f, 0.0f, 0.0f, 1.0f);
    const Texel near{0.5f, 0.5f, 0.54f, 1.0f};
    const Texel half{0.6f, 0.5f, 0.5f, 0.5f};
    const Texel far{0.5f, 0.35f, 0.5f, 1.0f};
    const Texel beyond{0.0f, 0.0f, 1.0f, 0.25f};
    const Image out = Run(*m_replace, Row({near, half, far, beyond}));
    ExpectTexelNear(out.At(0, 0), {1.0f, 0.0f, 0.0f, 1.0f}, 1e-4f, "within the threshold");
    ExpectTexelNear(out.At(1, 0), {0.8f, 0.25f, 0.25f, 0.75f}, 1e-3f, "at 0.1");
    ExpectTexelNear(out.At(2, 0), far, 1e-4f, "at 0.15");
    ExpectTexelNear(out.At(3, 0), beyond, 1e-4f, "far away");

    // The mask instead: 0 where keyed, 1 where left, opaque; half the blend
    // goes half way from the pixel.
    m_replace->m_outputMaskOnly = 1;
    const Image mask = Run(*m_replace, Row({near, half, far}));
    ExpectTexelNear(mask.At(0, 0), {0.0f, 0.0f, 0.0f, 1.0f}, 1e-4f, "mask keyed");
    ExpectTexelNear(mask.At(1, 0), {0.5f, 0.5f, 0.5f, 1.0f}, 1e-3f, "mask half");
    ExpectTexelNear(mask.At(2, 0), {1.0f, 1.0f, 1.0f, 1.0f}, 1e-4f, "mask left");
    m_replace->m_blendAmount.m_currentValue = 0.5f;
    ExpectTexelNear(Run(*m_replace, Row({near})).At(0, 0), {0.25f, 0.25f, 0.27f, 1.0f}, 1e-4f, "half blend");
}

// In HSV a red key and a red of hue 0.98 lie 0.98 apart, not 0.02: the
// hue does not wrap. "Threshold" plays no part there.
TEST_F(ColourKeyGLTest, ReplaceColourInHsvIgnoresTheThresholdAndDoesNotWrapTheHue)
{
    if (NoDevice())
        GTEST_SKIP();
    m_replace = std::make_unique<ColourKeyPostProcessNode>();
    m_replace->m_processHSV = 1;
    m_replace->m_keyColour = Core::Colour(1.0f, 0.0f, 0.0f, 1.0f);
    m_replace->m_replaceColour = Core::Colour(0.0f, 0.0f, 1.0f, 1.0f);
    // R largest: h = (G - B) / C = -0.12, hue = frac(-0.02 + 1) = 0.98.
    const Texel seamRed{1.0f, 0.0f, 0.12f, 1.0f};
    const Texel green{0.0f, 1.0f, 0.0f, 1.0f};
    struct Case
    {
        const char* name;
        float hueDifference;
        float threshold;
        Texel want;
    };
    const Case cases[] = {
        {"default hue tolerance covers the plain difference", 1.0f, 0.05f, {0.0f, 0.0f, 1.0f, 1.0f}},
        {"a huge threshold changes nothing", 1.0f, 100.0f, {0.0f, 0.0f, 1.0f, 1.0f}},
        {"hue tolerance 0.05 does not match across the seam", 0.05f, 0.05f, seamRed},
        {"nor with a huge threshold", 0.05f, 100.0f, seamRed},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        m_replace->m_hueDifference.m_currentValue = c.hueDifference;
        m_replace->m_threshold.m_currentValue = c.threshold;
        const Image out = Run(*m_replace, Row({seamRed, green}));
        ExpectTexelNear(out.At(0, 0), c.want, 1e-4f, "seam red");
        // Saturation and value match but the hue is a third of the circle
        // away, beyond a tolerance of 0.05.
        ExpectTexelNear(out.At(1, 0), c.hueDifference < 1.0f ? green : Texel{0.0f, 0.0f, 1.0f, 1.0f}, 1e-4f,
                        "green");
    }
}

// Defaults "Invert Mask" 1, "Colour Difference" 0, "Hardness" 5: alpha is
// saturate(5 x distance) and the colour stays; "Output Mask Only" writes
// the mask into the colour too, and without the inversion the mask flips.
TEST_F(ColourKeyGLTest, KeyColourMaskAlphaIsFiveTimesTheDistanceByDefault)
{
    if (NoDevice())
        GTEST_SKIP();
    m_mask = std::make_unique<KeyColourMaskPostProcessNode>();
    m_mask->m_invertMask = 1;
    m_mask->m_keyColour = Core::Colour(0.0f, 1.0f, 0.0f, 1.0f);
    const Texel onKey{0.0f, 1.0f, 0.0f, 1.0f};
    const Texel tenth{0.0f, 0.9f, 0.0f, 1.0f};
    const Texel fifth{0.2f, 1.0f, 0.0f, 0.5f};
    const Texel far{0.5f, 0.2f, 0.7f, 1.0f};
    const Image input = Row({onKey, tenth, fifth, far});
    const float want[4] = {0.0f, 0.5f, 1.0f, 1.0f};
    const Image out = Run(*m_mask, input);
    for (uint32_t x = 0; x < 4; ++x)
    {
        Texel expected = input.At(x, 0);
        expected[3] = want[x];
        ExpectTexelNear(out.At(x, 0), expected, 1e-3f, "kept colour");
    }
    m_mask->m_outputMaskOnly = 1;
    const Image grey = Run(*m_mask, input);
    for (uint32_t x = 0; x < 4; ++x)
        ExpectTexelNear(grey.At(x, 0), {want[x], want[x], want[x], want[x]}, 1e-3f, "mask only");
    m_mask->m_invertMask = 0;
    const Image flipped = Run(*m_mask, input);
    for (uint32_t x = 0; x < 4; ++x)
        ExpectTexelNear(flipped.At(x, 0), {1 - want[x], 1 - want[x], 1 - want[x], 1 - want[x]}, 1e-3f, "flipped");
}

// A foreground of one colour, a two-pixel seam between it and the key
// whose colour is half keyed, then the key: edge repair gives the seam the
// foreground's colour and full alpha from the confident pixels beside it.
TEST_F(ColourKeyGLTest, EdgeRepairFillsAnUncertainSeamFromConfidentNeighbours)
{
    if (NoDevice())
        GTEST_SKIP();
    const Texel foreground{0.0f, 0.6f, 0.0f, 1.0f};
    const Texel seam{0.0f, 0.9f, 0.0f, 1.0f};
    const Texel key{0.0f, 1.0f, 0.0f, 1.0f};
    Image input(32, 8, key);
    for (uint32_t y = 0; y < 8; ++y)
    {
        for (uint32_t x = 0; x < 14; ++x)
            input.Set(x, y, foreground);
        input.Set(14, y, seam);
        input.Set(15, y, seam);
    }
    m_mask = std::make_unique<KeyColourMaskPostProcessNode>();
    m_mask->m_invertMask = 1;
    m_mask->m_keyColour = Core::Colour(key[0], key[1], key[2], key[3]);

    const Image plain = Run(*m_mask, input);
    EXPECT_NEAR(plain.At(14, 3)[3], 0.5f, 1e-3f);

    m_mask->m_fixEdges = 1;
    const Image repaired = Run(*m_mask, input);
    for (uint32_t y : {0u, 3u, 7u})
    {
        for (uint32_t x : {14u, 15u})
        {
            SCOPED_TRACE(testing::Message() << "seam " << x << "," << y);
            const Texel got = repaired.At(x, y);
            for (int c = 0; c < 3; ++c)
                EXPECT_NEAR(got[c], foreground[c], 0.01f) << "channel " << c;
            EXPECT_GT(got[3], 0.95f);
        }
        // Deep inside the foreground the pixel keeps its colour and alpha.
        ExpectTexelNear(repaired.At(2, y), foreground, 1e-3f, "confident foreground");
    }
}

} // namespace
} // namespace Halvenmark::Fwd::ColourKeyGLTests
