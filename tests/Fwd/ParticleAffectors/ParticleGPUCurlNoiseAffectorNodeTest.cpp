/*
 * Checks the parts of the curl noise affector that work on the CPU, so no test here needs a
 * device. They cover the declared inputs and defaults, the gate that decides whether a pass is
 * worth running, the conversion of noise size and amount into the values handed to the kernel, and
 * the gradient table. Nodes are used bare: a test writes the current values of the envelopes
 * directly and asks the node for the result.
 */
#include "Fwd/Particles/Affectors/ParticleGPUCurlNoiseAffectorNode.h"

#include <gtest/gtest.h>

#include <limits>

#include "Core/System/Envelope.h"

namespace Halvenmark::Fwd {
namespace {

using Node = ParticleGPUCurlNoiseAffectorNode;

TEST(ParticleGPUCurlNoiseAffectorNodeTest, InputsEnvelopesAndDefaults)
{
    Node node;
    EXPECT_TRUE(node.IsAKindOf(421));
    Core::NodeInput* inputs[16] = {};
    const int32_t inputCount = node.GetInputs(inputs, 16);
    ASSERT_GE(inputCount, 6);
    const char* names[] = {"Velocity Transform", "Mask Node", "Curl Noise Amount Modulator", "Noise Size Modulator",
                           "Affected Emitters", "Procedural Falloff"};
    // The node's own inputs come first, so extra ones behind these six do no harm; the envelopes
    // below are counted from the end instead.
    for (int i = 0; i < 6; ++i)
        EXPECT_STREQ(inputs[i]->GetName(), names[i]);
    EXPECT_EQ(node.m_velocityTransformInput.m_connectionLimit, Core::kSingleLinkInput);
    EXPECT_EQ(node.m_curlNoiseAmountModulatorInput.m_connectionLimit, Core::kManyLinkInput);
    EXPECT_TRUE(node.m_velocityTransformInput.AllowsNodeType(3));
    for (uint32_t prime : {1483u, 509u, 1747u})
        EXPECT_TRUE(node.m_maskNodeInput.AllowsNodeType(3 * prime)) << prime;
    EXPECT_TRUE(node.m_noiseSizeModulatorInput.AllowsNodeType(3 * 2243));
    // 3 x 2243 is accepted and 3 alone refused, so the factor 2243 is what this input asks for.
    // The velocity transform above takes a plain 3.
    EXPECT_FALSE(node.m_noiseSizeModulatorInput.AllowsNodeType(3));

    Core::Envelope* envelopes[64] = {};
    const int32_t count = node.GetEnvelopes(envelopes, 64);
    ASSERT_GE(count, 5);
    const char* order[] = {"Fluid Simulation Speed", "Curl Noise Amount", "Noise Size", "Radius", "Randomness"};
    const float values[] = {1.0f, 10.0f, 1.0f, 0.0f, 0.0f};
    for (int i = 0; i < 5; ++i)
    {
        EXPECT_STREQ(envelopes[count - 5 + i]->m_name, order[i]);
        EXPECT_EQ(envelopes[count - 5 + i]->GetCurrentValue(), values[i]);
    }
    EXPECT_EQ(node.m_normaliseNoiseParameters, 0);
    EXPECT_EQ(node.GetApplyOrder(), 1000.0f);
    EXPECT_TRUE(node.RunsInPass(1));
    // Constructing a node must not create an effect, as there is no device here to make one on.
    EXPECT_EQ(node.GetCurrentShader(), nullptr);
}

TEST(ParticleGPUCurlNoiseAffectorNodeTest, TheGateNeedsALifeCoefficientAndAnAmount)
{
    struct Case
    {
        float coefficients[4];
        float amount;
        bool effective;
    };
    const float nan = std::numeric_limits<float>::quiet_NaN();
    // Both limits are inclusive: 0.001 and 0.00001 pass, 0.0009 and 0.000009 do not. One
    // coefficient is enough, and the sign counts, so -1 and -5 fail. NaN has to fail too:
    // comparisons with it are false, so the gate must ask whether the amount reaches the limit,
    // not whether it is below it.
    const Case cases[] = {
        {{1, 1, 1, 1}, 10.0f, true},
        {{0.0009f, 0.0009f, 0.0009f, 0.0009f}, 10.0f, false},
        {{0, 0, 0, 0.001f}, 10.0f, true},
        {{-1, -1, -1, -1}, 10.0f, false},
        {{1, 1, 1, 1}, 0.000009f, false},
        {{1, 1, 1, 1}, 0.00001f, true},
        {{1, 1, 1, 1}, -5.0f, false},
        {{1, 1, 1, 1}, nan, false},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(testing::Message() << c.coefficients[0] << ", " << c.coefficients[3] << " / " << c.amount);
        Node node;
        std::copy(std::begin(c.coefficients), std::end(c.coefficients), node.m_lifeEffectCoeffs);
        node.m_curlNoiseAmount.m_currentValue = c.amount;
        EXPECT_EQ(node.IsEffective(), c.effective);
    }
}

TEST(ParticleGPUCurlNoiseAffectorNodeTest, NoiseScaleAndAmountAsBound)
{
    struct Case
    {
        float size, amount;
        int32_t normalise;
        float expectedScale, expectedAmount;
    };
    // Normalising divides the amount by the scale: 0.078125 / 7.142857 is about 0.0109. The
    // divisor never drops below 0.001, so sizes 0 and -1 both give 0.078125 / 0.001 = 78.125,
    // while the scale itself is still returned as 0 or negative.
    const Case cases[] = {
        {1.0f, 10.0f, 0, 7.142857f, 0.078125f},
        {2.0f, 10.0f, 0, 14.285714f, 0.078125f},
        {0.0f, 10.0f, 1, 0.0f, 78.125f},
        {1.0f, 10.0f, 1, 7.142857f, 0.078125f / 7.142857f},
        {-1.0f, 10.0f, 1, -7.142857f, 78.125f},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(testing::Message() << c.size << " / " << c.amount << " / " << c.normalise);
        Node node;
        node.m_noiseSize.m_currentValue = c.size;
        node.m_curlNoiseAmount.m_currentValue = c.amount;
        node.m_normaliseNoiseParameters = c.normalise;
        EXPECT_FLOAT_EQ(node.GetNoiseScale(), c.expectedScale);
        EXPECT_FLOAT_EQ(node.GetBoundAmount(), c.expectedAmount);
    }
}

// At time 0 the table holds the base gradients: texel 0 of row k is
// gradient k, texels 1 and 2 the copies offset by 37 and 69 rows with
// their components turned, texel 3 nothing.
TEST(ParticleGPUCurlNoiseAffectorNodeTest, TheTableLaysOutThreeTurnedCopiesOfTheGradients)
{
    Node node;
    // The same arguments yield the same gradients as in the node, which makes this an independent
    // source for the expected rows.
    const Core::FlowNoise reference(171717, 0.2f);
    // Held by reference, so the updates at the end of the test are seen through it.
    const Node::FlowNoiseTable& table = node.GetFlowNoiseTable();
    for (int k = 0; k < 256; ++k)
    {
        SCOPED_TRACE(k);
        const Core::Vector3& g = reference.m_baseGradients[k];
        EXPECT_EQ(table[k][0][0], g.x);
        EXPECT_EQ(table[k][0][1], g.y);
        EXPECT_EQ(table[k][0][2], g.z);
        EXPECT_EQ(table[k][0][3], 0.0f);
        for (int c = 0; c < 4; ++c)
            EXPECT_EQ(table[k][3][c], 0.0f);
    }
    // The offsets wrap at 256 rows: 219 + 37 and 187 + 69 are both 256, so both rows hold gradient
    // 0, turned to (y, z, x) and (z, x, y).
    const Core::Vector3& g0 = reference.m_baseGradients[0];
    EXPECT_EQ(table[219][1][0], g0.y);
    EXPECT_EQ(table[219][1][1], g0.z);
    EXPECT_EQ(table[219][1][2], g0.x);
    EXPECT_EQ(table[187][2][0], g0.z);
    EXPECT_EQ(table[187][2][1], g0.x);
    EXPECT_EQ(table[187][2][2], g0.y);
    EXPECT_EQ(table[187][2][3], 0.0f);

    // Later times turn the gradients; going back to 0 restores them.
    node.UpdateFlowNoiseTable(0.6f);
    EXPECT_NE(table[5][0][0], reference.m_baseGradients[5].x);
    node.UpdateFlowNoiseTable(0.0f);
    // An exact match, so each update has to start from the base gradients; turning the current
    // ones back could leave rounding errors.
    EXPECT_EQ(table[5][0][0], reference.m_baseGradients[5].x);
}

} // namespace
} // namespace Halvenmark::Fwd
