/*
 * Checks, without a device, where the node places its blur centre and in which slots it reports
 * its envelopes and inputs.
 */
#include <gtest/gtest.h>

#include "Fwd/PostProcess/Glow/RadialBlurPostProcess.h"
#include "Scenegraph/Graph/Node.h"

// Own namespace: the test sources compile in batches.
namespace Halvenmark::Fwd::RadialBlurPostProcessTests {
namespace {

TEST(RadialBlurPostProcessTest, CentreIsTheControllersWorldPositionYDown)
{
    RadialBlurPostProcess blur;
    EXPECT_FLOAT_EQ(blur.BlurCentre().x, 0.0f);
    EXPECT_FLOAT_EQ(blur.BlurCentre().y, 0.0f);
    Scenegraph::Node controller;
    // Row 3 of the world matrix holds the translation. World y points up and the centre's y points
    // down, so (1, 1) becomes (1, -1).
    controller.m_worldMatrix.m[3][0] = 1.0f;
    controller.m_worldMatrix.m[3][1] = 1.0f;
    blur.m_transformController.AddNode(&controller);
    // The top right corner of the image.
    EXPECT_FLOAT_EQ(blur.BlurCentre().x, 1.0f);
    EXPECT_FLOAT_EQ(blur.BlurCentre().y, -1.0f);

    Core::Envelope* envelopes[8] = {};
    // Asserted before the slots are read, as fewer entries would leave null pointers in the array.
    ASSERT_EQ(blur.GetEnvelopes(envelopes, 8), 5);
    EXPECT_EQ(envelopes[2], &blur.m_intensity);
    EXPECT_EQ(envelopes[4], &blur.m_threshold);
    Core::NodeInput* inputs[8] = {};
    ASSERT_GE(blur.GetInputs(inputs, 8), 3);
    EXPECT_EQ(inputs[0], &blur.m_glowMaskImage);
    EXPECT_EQ(inputs[1], &blur.m_affectedObjects);
    EXPECT_EQ(inputs[2], &blur.m_transformController);
}

} // namespace
} // namespace Halvenmark::Fwd::RadialBlurPostProcessTests
