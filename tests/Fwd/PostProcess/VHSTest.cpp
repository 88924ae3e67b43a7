/*
 * Calls the blur's static step and gain functions with fixed numbers, then builds both nodes and
 * asks each for its envelopes. No device or shader is involved, so a failure here lies in plain
 * arithmetic or in the order of the settings.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "Fwd/PostProcess/Distortion/VHSPostProcess.h"

// The VHS blur's and scanlines' CPU side: their envelopes and the steps and
// gains the blur hands its effect.

// Own namespace: the test sources compile in batches.
namespace Halvenmark::Fwd::VHSTests {
namespace {

TEST(VHSTest, BlurStepsAndGainsFollowTheChromaticScales)
{
    const uint32_t w = 1920, h = 1080;
    // The wrapper's defaults: blur scale 1, chromatic blur scale 0.4 and
    // biases 1, 0 and 0.5.
    struct Case
    {
        float bias;
        float stepX, stepY;
    };
    // The expected steps are in pixels: 3 across and 1 down, each times 1 + 0.4 x bias. A bias of
    // 0.5 gives 3 x 1.2 = 3.6 and 1.2, which the division by the image size turns into texture
    // coordinates.
    const Case cases[] = {{1.0f, 4.2f, 1.4f}, {0.0f, 3.0f, 1.0f}, {0.5f, 3.6f, 1.2f}};
    for (const Case& c : cases)
    {
        const Core::Vector2 step = VHSBlurPostProcess::BlurStep(w, h, 1.0f, 0.4f, c.bias);
        EXPECT_FLOAT_EQ(step.x, c.stepX / w) << c.bias;
        EXPECT_FLOAT_EQ(step.y, c.stepY / h) << c.bias;
    }
    const Core::Vector2 none = VHSBlurPostProcess::BlurStep(w, h, 0.0f, 0.4f, 1.0f);
    EXPECT_EQ(none.x, 0.0f);
    EXPECT_EQ(none.y, 0.0f);

    // The gains are 1 + scale x (1, 0, 0.5), so green stays at 1.
    const Core::Vector3 gains = VHSBlurPostProcess::ChromaticGains(0.4f);
    EXPECT_FLOAT_EQ(gains.x, 1.4f);
    EXPECT_FLOAT_EQ(gains.y, 1.0f);
    EXPECT_FLOAT_EQ(gains.z, 1.2f);
    const Core::Vector3 flat = VHSBlurPostProcess::ChromaticGains(0.0f);
    EXPECT_EQ(flat.x, 1.0f);
    EXPECT_EQ(flat.y, 1.0f);
    EXPECT_EQ(flat.z, 1.0f);
}

TEST(VHSTest, BlurAndScanlineEnvelopesNameTheirSettingsInOrder)
{
    VHSBlurPostProcess blur;
    VHSScanlinePostProcess scanlines;
    struct Case
    {
        BasePostProcessNode* node;
        std::vector<std::string> names;
    };
    const Case cases[] = {
        {&blur,
         {"Active", "Blend Amount", "Blur Scale", "Chromatic Blur Scale", "Chromatic Intensity Scale",
          "Noise Amount", "Chromatic Bias R", "Chromatic Bias G", "Chromatic Bias B"}},
        {&scanlines, {"Active", "Blend Amount", "Amount", "Scale X", "Scale Y", "Intensity"}},
    };
    for (const Case& c : cases)
    {
        Core::Envelope* envelopes[12] = {};
        // The count is asserted before the loop because unfilled slots stay null and would be
        // dereferenced.
        ASSERT_EQ(c.node->GetEnvelopes(envelopes, 12), int32_t(c.names.size()));
        for (size_t i = 0; i < c.names.size(); ++i)
            EXPECT_EQ(envelopes[i]->m_name, c.names[i]);
    }
    EXPECT_EQ(blur.m_passCount, 2);
}

} // namespace
} // namespace Halvenmark::Fwd::VHSTests
