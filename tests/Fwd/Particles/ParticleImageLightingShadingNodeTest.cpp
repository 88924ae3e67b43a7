/*
 * Checks the two nodes on the CPU alone, so it runs on machines where the rasteriser tests skip.
 * The first test drives both nodes through their shared base pointer from one table of expected
 * names and values, then looks at the members each has for itself. The other two call static
 * functions, so they need no node and no order of calls.
 */
#include <gtest/gtest.h>

#include <vector>

#include "Core/Math/Matrix.h"
#include "Fwd/Particles/Shading/ParticleGPUImageShadingNode.h"
#include "Fwd/Particles/Shading/ParticleGPULightingShadingNode.h"

// The image and lighting shading nodes without a device: their inputs,
// envelopes and defaults, the image's projection and the facing angle in
// radians.

namespace Halvenmark::Fwd {
namespace {

void ExpectMatrix(const Core::Matrix& actual, const Core::Matrix& expected)
{
    // EXPECT rather than ASSERT lets all sixteen elements report, each with its row and column.
    // The small tolerance allows for rounding in the inverses.
    for (int r = 0; r < 4; ++r)
        for (int c = 0; c < 4; ++c)
            EXPECT_NEAR(actual.m[r][c], expected.m[r][c], 1e-6f) << r << ", " << c;
}

TEST(ParticleImageLightingShadingNodeTest, InputsEnvelopesAndDefaults)
{
    ParticleGPUImageShadingNode image;
    ParticleGPULightingShadingNode lighting;
    struct Case
    {
        ParticleGPUShadingNode* node;
        const char* firstInput;
        std::vector<const char*> envelopes;
        std::vector<float> values;
    };
    const Case cases[] = {
        {&image, "Image Node", {"Blend Amount"}, {1.0f}},
        {&lighting,
         "Affecting Lights",
         {"Blend Amount", "Facing Direction Amount", "Facing Angle Range"},
         {1.0f, 0.0f, 90.0f}},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.firstInput);
        EXPECT_EQ(c.node->GetNodeTypeId(), 3u * 653u);
        Core::NodeInput* inputs[16] = {};
        ASSERT_GE(c.node->GetInputs(inputs, 16), 2);
        EXPECT_STREQ(inputs[0]->GetName(), c.firstInput);
        EXPECT_EQ(inputs[0]->m_connectionLimit, Core::kManyLinkInput);
        EXPECT_STREQ(inputs[1]->GetName(), "Affected Emitters");
        Core::Envelope* envelopes[64] = {};
        // A node's own envelopes come last, after those of its base, so they are indexed back from
        // the count. The assertion on the count keeps count - own from going negative.
        const int32_t count = c.node->GetEnvelopes(envelopes, 64);
        const int32_t own = static_cast<int32_t>(c.envelopes.size());
        ASSERT_GE(count, own);
        for (int32_t i = 0; i < own; ++i)
        {
            EXPECT_STREQ(envelopes[count - own + i]->m_name, c.envelopes[size_t(i)]);
            EXPECT_EQ(envelopes[count - own + i]->GetCurrentValue(), c.values[size_t(i)]);
        }
        // Without a device there is no effect and shading does nothing.
        EXPECT_EQ(c.node->m_activeShader, nullptr);
    }
    EXPECT_TRUE(lighting.m_affectingLights.AllowsNodeType(3 * 29));
    EXPECT_FALSE(lighting.m_affectingLights.AllowsNodeType(3 * 419));
    EXPECT_EQ(image.m_colourBlendMode, 0u);
    EXPECT_EQ(image.m_wrapModeX, 0u);
    EXPECT_EQ(image.m_wrapModeY, 0u);
    EXPECT_EQ(image.m_imageResourceTexture, nullptr);
    EXPECT_EQ(lighting.m_colourBlendMode, 0u);
}

TEST(ParticleImageLightingShadingNodeTest, TheImageTransformUndoesTheUvAndLocalTransforms)
{
    Core::Matrix identity;
    Core::Matrix scale2, scaleHalf, moved, back, raised;
    scale2.SetScaling(2.0f, 2.0f, 2.0f);
    scaleHalf.SetScaling(0.5f, 0.5f, 0.5f);
    moved.SetTranslation(1.0f, 0.0f, 0.0f);
    back.SetTranslation(-1.0f, 0.0f, 0.0f);
    raised.SetTranslation(0.0f, 2.0f, 0.0f);
    // With one matrix set at a time each inverse shows by itself. The combined case below fixes
    // the order: moving back by 1 and then halving sends x to 0.5x - 0.5, while halving first
    // would give 0.5x - 1.
    ExpectMatrix(ParticleGPUImageShadingNode::ImageTransform(identity, scale2, identity), scaleHalf);
    ExpectMatrix(ParticleGPUImageShadingNode::ImageTransform(identity, identity, moved), back);
    // The system's matrix applies after both inverses.
    ExpectMatrix(ParticleGPUImageShadingNode::ImageTransform(raised, scale2, moved), back * scaleHalf * raised);
}

TEST(ParticleImageLightingShadingNodeTest, TheFacingAngleReachesTheEffectInRadians)
{
    // The comparison is exact, so the conversion has to round to these very floats, not just come
    // near them.
    EXPECT_EQ(ParticleGPULightingShadingNode::FacingAngleRadians(90.0f), 1.5707964f);
    EXPECT_EQ(ParticleGPULightingShadingNode::FacingAngleRadians(1.0f), 0.017453292f);
    EXPECT_EQ(ParticleGPULightingShadingNode::FacingAngleRadians(0.0f), 0.0f);
}

} // namespace
} // namespace Halvenmark::Fwd
