/*
 * Checks the parts of the colour effects that are plain arithmetic or default settings, by
 * building nodes directly and calling their static functions. EnvelopeNames turns a node's
 * envelope list into names that can be compared in order, and Apply multiplies a colour by the
 * matrix that ColourMatrix returns. The remaining tests compare returned numbers with hand-worked
 * tables. No state passes between tests, and nothing here executes an effect.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

#include "Core/System/Envelope.h"
#include "Fwd/PostProcess/Colour/ColourCorrectionNode.h"
#include "Fwd/PostProcess/Colour/ColourGradingNode.h"
#include "Fwd/PostProcess/Colour/ColourLUTPostProcess.h"
#include "Fwd/PostProcess/Colour/FilmGradingPostProcess.h"

// The colour effects' settings that need no device: envelope lists, the
// colour matrix, the LUT's working-space power and the film blur's taps.

// Own namespace: the test sources compile in batches.
namespace Halvenmark::Fwd::ColourCorrectionNodesTests {
namespace {

// The capacity of 32 leaves room for the longest list checked here, the 23 envelopes of colour
// correction, so no name is cut off. The node's returned count bounds the loop, as the slots after
// it stay null.
std::vector<std::string> EnvelopeNames(Scenegraph::BaseNode& node)
{
    Core::Envelope* envelopes[32] = {};
    const int32_t count = node.GetEnvelopes(envelopes, 32);
    std::vector<std::string> names;
    for (int32_t i = 0; i < count; ++i)
        names.push_back(envelopes[i]->m_name);
    return names;
}

TEST(ColourEffectNodesTest, EnvelopesAreReportedInTheirOrder)
{
    ColourCorrectionNode correction;
    EXPECT_EQ(EnvelopeNames(correction),
              (std::vector<std::string>{"Active", "Blend Amount", "In Black", "In White", "Out Black", "Out White",
                                        "Gamma", "Red All", "Red Low", "Red Mid", "Red Hi", "Green All", "Green Low",
                                        "Green Mid", "Green Hi", "Blue All", "Blue Low", "Blue Mid", "Blue Hi",
                                        "Saturation", "Brightness", "Contrast", "Hue"}));
    ColourGradingNode grading;
    EXPECT_EQ(EnvelopeNames(grading), (std::vector<std::string>{"Active", "Blend Amount", "Shadow Falloff",
                                                                "Midtone Falloff", "Highlight Falloff"}));
    ColourLUTPostProcess lut;
    EXPECT_EQ(EnvelopeNames(lut), (std::vector<std::string>{"Active", "Blend Amount"}));
    FilmGradingPostProcess film;
    EXPECT_EQ(EnvelopeNames(film),
              (std::vector<std::string>{"Active", "Blend Amount", "Blur Amount", "Blur Scale", "Chromatic Amount",
                                        "Vignette Width", "Tone Map Gamma", "Noise Amount", "Centre X", "Centre Y"}));
    // A too-small list is filled up to its capacity.
    Core::Envelope* few[3] = {};
    // The return value is the number of slots filled, 3, and not the 23 the node has, so a caller
    // can use it as a loop bound.
    EXPECT_EQ(correction.GetEnvelopes(few, 3), 3);
    EXPECT_FALSE(film.IsImageProcessor());
    EXPECT_EQ(film.m_normaliseBlurSteps, 1);
    EXPECT_EQ(film.m_toneMapGamma.m_currentValue, 0.0f);
}

// A row vector through the matrix.
Core::Vector4 Apply(const Core::Matrix& m, float r, float g, float b, float a)
{
    const float v[4] = {r, g, b, a};
    float out[4] = {};
    // Each output channel sums a column of the matrix, so the fourth row acts as an offset
    // multiplied by the input's alpha.
    for (int c = 0; c < 4; ++c)
        for (int k = 0; k < 4; ++k)
            out[c] += v[k] * m.m[k][c];
    return Core::Vector4(out[0], out[1], out[2], out[3]);
}

TEST(ColourEffectNodesTest, ColourMatrixBrightensFirstAndRotatesHueLast)
{
    struct Case
    {
        const char* name;
        float brightness, contrast, saturation, hue;
        float in[4];
        // Alpha has no expected value of its own, because it must come out as it went in.
        float out[3];
    };
    // Contrast 2 computes 2 x value - 0.5 x alpha. Brightness first takes 0.25 to 0.5, which
    // contrast leaves at 0.5; the other order would give 0. At alpha 0 the offset vanishes and
    // 0.25 simply doubles to 0.5.
    const Case cases[] = {
        {"identity", 1, 1, 1, 0, {0.2f, 0.5f, 0.9f, 1}, {0.2f, 0.5f, 0.9f}},
        {"brightness then contrast", 2, 2, 1, 0, {0.25f, 0.25f, 0.25f, 1}, {0.5f, 0.5f, 0.5f}},
        {"contrast offset scales with alpha", 1, 2, 1, 0, {0.25f, 0.25f, 0.25f, 0}, {0.5f, 0.5f, 0.5f}},
        {"grey", 1, 1, 0, 0, {1, 0, 0, 1}, {0.3086f, 0.3086f, 0.3086f}},
        {"full turn", 1, 1, 1, 6.28318530718f, {0.2f, 0.5f, 0.9f, 1}, {0.2f, 0.5f, 0.9f}},
        // A third of a turn about the grey axis carries red to green.
        {"third turn", 1, 1, 1, 2.09439510239f, {1, 0, 0, 1}, {0, 1, 0}},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        const Core::Vector4 v = Apply(ColourCorrectionNode::ColourMatrix(c.brightness, c.contrast, c.saturation, c.hue),
                                      c.in[0], c.in[1], c.in[2], c.in[3]);
        EXPECT_NEAR(v.x, c.out[0], 1e-5f);
        EXPECT_NEAR(v.y, c.out[1], 1e-5f);
        EXPECT_NEAR(v.z, c.out[2], 1e-5f);
        EXPECT_NEAR(v.w, c.in[3], 1e-6f);
    }
}

TEST(ColourEffectNodesTest, LutPowerFollowsTheWorkingSpaceAndWhetherTheImageIsStillLinear)
{
    // The power is 1 when image and working space already agree. A linear image going into space 0
    // is encoded with 1 / 2.2, so 0.5 becomes about 0.73; an image that is no longer linear is
    // decoded with 2.2 for the linear space, so 0.5 becomes about 0.22.
    EXPECT_NEAR(ColourLUTPostProcess::ColourSpacePower(true, 0), 0.4545454f, 1e-6f);
    EXPECT_FLOAT_EQ(ColourLUTPostProcess::ColourSpacePower(true, 1), 1.0f);
    EXPECT_FLOAT_EQ(ColourLUTPostProcess::ColourSpacePower(false, 0), 1.0f);
    EXPECT_FLOAT_EQ(ColourLUTPostProcess::ColourSpacePower(false, 1), 2.2f);
    // Any value but 0 is the linear space.
    EXPECT_FLOAT_EQ(ColourLUTPostProcess::ColourSpacePower(false, 7), 2.2f);
    ColourLUTPostProcess lut;
    EXPECT_EQ(lut.m_workingColourSpace, 0);
    // A new node has no table until one is assigned.
    EXPECT_EQ(lut.m_lookupTable, nullptr);
}

TEST(ColourEffectNodesTest, FilmBlurTapsAreTwentyWhenNormalisedElseFollowTheWidth)
{
    struct Case
    {
        bool normalise;
        float blurScale;
        uint32_t width;
        int32_t taps;
    };
    // Without normalising, the count is 20 x scale x width / 1920, cut to a whole number and held
    // within 1 to 100. Width 640 gives 6.67 and so 6 taps, width 20000 gives 208 and so 100, and a
    // zero or negative scale still leaves one tap. When normalised, neither scale nor width
    // matters.
    for (const Case& c : {Case{true, 1.0f, 640, 20}, Case{true, 7.0f, 20000, 20}, Case{false, 1.0f, 640, 6},
                          Case{false, 1.0f, 1920, 20}, Case{false, 1.0f, 20000, 100}, Case{false, 0.0f, 640, 1},
                          Case{false, -3.0f, 1920, 1}, Case{false, 3.0f, 1920, 60}})
    {
        SCOPED_TRACE(testing::Message() << c.normalise << " " << c.blurScale << " " << c.width);
        EXPECT_EQ(FilmGradingPostProcess::TapCount(c.normalise, c.blurScale, c.width), c.taps);
    }
    // The trail is a fraction of the image width: at 1920 pixels it spans 20 pixels, which matches
    // the 20 taps expected above for that width.
    EXPECT_FLOAT_EQ(FilmGradingPostProcess::TrailLength(1.0f), 20.0f / 1920.0f);
}

} // namespace
} // namespace Halvenmark::Fwd::ColourCorrectionNodesTests
