/*
 * Checks three distortion effects through plain CPU calls, comparing results with fixed numbers,
 * names and counts. Static helpers are called directly for the random tables, hash, filter length
 * and technique names, while the sequence index comes from fields set by hand on a node. The last
 * tests build nodes on the stack, read the envelopes and inputs they report, and count what they
 * add to a render manager. Each test makes its own objects, so no order between them is needed.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <limits>
#include <string>
#include <vector>

#include "Fwd/PostProcess/Distortion/DistortPostProcess.h"
#include "Fwd/PostProcess/Distortion/NoisePostProcess.h"
#include "Fwd/PostProcess/Distortion/RandomTables.h"
#include "Fwd/Render/RenderContext.h"
#include "Fwd/Render/RenderLayer.h"
#include "Fwd/Render/RenderManager.h"

// The noise effect's hash and technique choice, the random tables, and what
// the three effects list and submit, without a device.

// Own namespace: the test sources compile in batches.
namespace Halvenmark::Fwd::NoiseDistortionTests {
namespace {

std::vector<std::string> EnvelopeNames(Scenegraph::BaseNode& node)
{
    // The array has 32 slots and the longest list expected here has 16 names. The order the node
    // reports is kept, so callers check the order as well as the names.
    Core::Envelope* envelopes[32] = {};
    const int32_t count = node.GetEnvelopes(envelopes, 32);
    std::vector<std::string> names;
    for (int32_t i = 0; i < count; ++i)
        names.push_back(envelopes[i]->m_name);
    return names;
}

TEST(NoiseDistortionTest, RandomTablesHashEntryPlusSeedIntoMinusOneToOne)
{
    EXPECT_FLOAT_EQ(RandomTables::Entry(0, RandomTables::kFirstSeed), -0.9275945f);
    EXPECT_FLOAT_EQ(RandomTables::Entry(13, RandomTables::kFirstSeed), 0.7668345f);
    const RandomTables::Table first = RandomTables::Make(RandomTables::kFirstSeed);
    const RandomTables::Table second = RandomTables::Make(RandomTables::kSecondSeed);
    // Seed and entry are added before hashing, so the second table is the first one read 13
    // entries further on: its entry 0 is 0.7668345, the first table's entry 13.
    EXPECT_EQ(second[0], first[13]);
    EXPECT_NE(second[0], first[0]);
    // The bound keeps i + 13 inside the first table; the second table's last 13 entries have no
    // partner there.
    for (uint32_t i = 0; i + 13 < RandomTables::kEntryCount; ++i)
        ASSERT_EQ(second[i], first[i + 13]) << i;
    double sum = 0.0;
    for (const RandomTables::Table* table : {&first, &second})
        for (float value : *table)
        {
            ASSERT_GE(value, -1.0f);
            ASSERT_LT(value, 1.0f);
            sum += value;
        }
    // Spread over the whole range, not bunched on one side.
    EXPECT_LT(std::fabs(sum / 2048.0), 0.1);
}

TEST(NoiseDistortionTest, LatticeHashFilterLengthAndTechniqueChoice)
{
    EXPECT_EQ(NoisePostProcess::LatticeHash(0), 1376312589u);
    // Dividing by 2^31 turns the hash into a fraction: 1376312589 / 2147483648 is about 0.640895.
    EXPECT_NEAR(NoisePostProcess::LatticeHash(0) / 2147483648.0, 0.640895, 1e-6);
    EXPECT_EQ(NoisePostProcess::LatticeHash(1), 1316808037u);
    // The top bit must stay clear even for the largest input, or that fraction would reach 1 or
    // more.
    for (uint32_t n : {2u, 77u, 0xFFFFFFFFu})
        EXPECT_LT(NoisePostProcess::LatticeHash(n), 0x80000000u);

    struct Length
    {
        float given;
        float bound;
    };
    // Anything at or below 0.00001 is raised to it, and NaN must end there too although every
    // ordered comparison with NaN is false. 0.1 passes through unchanged.
    for (const Length& c : {Length{0.0f, 0.00001f}, Length{-1.0f, 0.00001f}, Length{0.000001f, 0.00001f},
                            Length{0.00001f, 0.00001f}, Length{std::numeric_limits<float>::quiet_NaN(), 0.00001f},
                            Length{0.1f, 0.1f}})
        EXPECT_EQ(NoisePostProcess::FilterLength(c.given), c.bound) << c.given;

    struct Choice
    {
        int32_t mode, rgb, interpolation;
        const char* technique;
    };
    // Mode 2 wins over both other settings. In modes 0 and 1 rgb wins over interpolation, so {1,
    // 1, 1} gives the plain RGB technique.
    for (const Choice& c : {Choice{0, 0, 0, "ApplyNoise"}, Choice{1, 0, 0, "ApplyNoise"},
                            Choice{0, 0, 1, "ApplyNoiseInterpolated"}, Choice{1, 1, 1, "ApplyRGBNoise"},
                            Choice{0, 1, 0, "ApplyRGBNoise"}, Choice{2, 0, 0, "ApplyTimeFilteredNoise"},
                            Choice{2, 1, 1, "ApplyTimeFilteredNoise"}})
        EXPECT_STREQ(NoisePostProcess::TechniqueFor(c.mode, c.rgb, c.interpolation), c.technique)
            << c.mode << c.rgb << c.interpolation;
}

TEST(NoiseDistortionTest, NoiseSequenceIndexIsTheWholePartOfRateTimesAccumulatedTime)
{
    NoisePostProcess noise;
    struct Case
    {
        float rate;
        double time;
        uint32_t index;
    };
    // The fraction is cut off, not rounded: 1000 * 0.0125 = 12.5 gives 12 and 3 * 2.5 = 7.5 gives
    // 7. A negative product gives 0, and 1e11, too large for 32 bits, stops at 4294967295.
    for (const Case& c : {Case{1000.0f, 0.0, 0u}, Case{1000.0f, 0.0125, 12u}, Case{3.0f, 2.5, 7u},
                          Case{-2.0f, 1.0, 0u}, Case{1.0e9f, 100.0, 4294967295u}})
    {
        noise.m_animationRate.m_currentValue = c.rate;
        noise.m_accumulatedTime = c.time;
        EXPECT_EQ(noise.SequenceIndex(), c.index) << c.rate << " " << c.time;
    }
}

TEST(NoiseDistortionTest, EffectsListTheirEnvelopesInputsAndKinds)
{
    NoisePostProcess noise;
    // Whole vectors are compared, so a renamed, added, missing or moved envelope fails the test.
    EXPECT_EQ(EnvelopeNames(noise), (std::vector<std::string>{"Active", "Blend Amount", "Amount", "Scale",
                                                              "Intensity", "Animation Rate", "Attack", "Decay"}));
    EXPECT_TRUE(noise.IsAKindOf(NoisePostProcess::m_nodeTypeId));
    EXPECT_TRUE(noise.IsAKindOf(BasePostProcessNode::m_nodeTypeId));

    RGBDistortPostProcess rgb;
    EXPECT_EQ(EnvelopeNames(rgb),
              (std::vector<std::string>{"Active", "Blend Amount", "Amount", "Red Distortion", "Green Distortion",
                                        "Blue Distortion", "Disort Y Scale", "Sine Scale", "Noise Scale", "Speed"}));
    DistortPostProcess distort;
    EXPECT_EQ(EnvelopeNames(distort),
              (std::vector<std::string>{"Active", "Blend Amount", "Amount", "Disort Y Scale", "Sine Scale",
                                        "Noise Scale", "Speed", "Pixel Noise X", "Pixel Noise Y",
                                        "Pixel Noise Scale X", "Pixel Noise Scale Y", "Blockiness",
                                        "Frame Time Difference", "Distortion", "Frame Glitch Amount",
                                        "Time Glitch Amount"}));
    EXPECT_FALSE(rgb.IsAKindOf(NoisePostProcess::m_nodeTypeId));
    for (Scenegraph::BaseNode* node : std::initializer_list<Scenegraph::BaseNode*>{&rgb, &distort})
    {
        Core::NodeInput* inputs[4] = {};
        // The count is asserted first because the next line dereferences inputs[0], which stays
        // null when nothing is listed.
        ASSERT_GE(node->GetInputs(inputs, 4), 1);
        EXPECT_EQ(std::string(inputs[0]->m_name), "Mask Image");
        // Made by the first Render, not before.
    }
    EXPECT_EQ(rgb.StripPlane(), nullptr);
    EXPECT_EQ(distort.RandomTable(), nullptr);
}

// The RGB distortion stays out of the frame while the context's display
// value is 1; the distortion does not look at it.
TEST(NoiseDistortionTest, RgbDistortionSkipsSubmissionWhileTheDisplayValueIsOne)
{
    RenderContext ctx;
    RenderManager manager;
    RenderLayer layer;
    ctx.m_currentRenderLayer = &layer;
    RGBDistortPostProcess rgb;
    DistortPostProcess distort;
    struct Case
    {
        int32_t value;
        int32_t listed;
    };
    // Value 2 lists both effects again, so only exactly 1 holds the RGB effect back, not every
    // non-zero value.
    for (const Case& c : {Case{0, 2}, Case{1, 1}, Case{2, 2}})
    {
        ctx.m_requestValue = c.value;
        rgb.SubmitRenderJobs(ctx, &manager);
        distort.SubmitRenderJobs(ctx, &manager);
        EXPECT_EQ(manager.m_postProcesses.GetCount(), c.listed) << c.value;
        // Empties the list for the next case; otherwise the counts would add up to 2, 3 and 5.
        manager.ResetFrame();
    }
}

} // namespace
} // namespace Halvenmark::Fwd::NoiseDistortionTests
