/*
 * Limits colours on a 4 x 4 layer and compares one texel with values worked out by hand.
 * MakeLimiter builds a fresh node, the test then changes limits, the channel mask or the blend
 * amount, and Run fills the layer, executes the node and decodes the texel. MakeLimiter has to
 * come before those changes, since it replaces the node and everything set on it.
 */
#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <cstring>
#include <memory>
#include <vector>

#include "Fwd/PostProcess/Colour/ColourClampPostProcess.h"
#include "Fwd/PostProcess/StylisationGLTestSupport.h"
#include "Resource/HalfToFloat.h"

// The colour limiter on the software rasteriser, on a half-float layer so
// that values above 1 reach it.

// Own namespace: the test sources compile in batches.
namespace Halvenmark::Fwd::ColourLimiterGLTests {
namespace {

using StylisationTesting::Texel;

class ColourLimiterGLTest : public StylisationTesting::StylisationGLTest
{
protected:
    void ReleaseEffects() override { m_limiter.reset(); }

    // What the wrapper's defaults give the engine node: limits (0, 0, 0, 0)
    // and (1, 1, 1, 1), colour and alpha "Blend", alpha left out of the
    // affected channels.
    void MakeLimiter()
    {
        // The upper limits, the blend amount and the active value stay as the constructor leaves
        // them, so tests that do not set them also rely on the node's own defaults.
        m_limiter = std::make_unique<ColourClampPostProcess>();
        Scenegraph::Envelope* const minimum[4] = {&m_limiter->m_minColourR, &m_limiter->m_minColourG,
                                                  &m_limiter->m_minColourB, &m_limiter->m_minColourA};
        for (Scenegraph::Envelope* e : minimum)
            e->m_currentValue = 0.0f;
        m_limiter->m_blendModeColour = kBlendBlend;
        m_limiter->m_blendModeAlpha = kBlendBlend;
        m_limiter->m_channelMask = BasePostProcessNode::kChannelRed | BasePostProcessNode::kChannelGreen |
                                   BasePostProcessNode::kChannelBlue;
    }

    // One frame over a 4 x 4 RGBA16F layer of one colour; the texel at
    // (1, 2) afterwards.
    Texel Run(Texel fill)
    {
        m_layer.m_compositionBuffer = m_renderDevice->m_renderTargetCache->LeaseRenderTarget(
            4, 4, Platform::Gpu::Format::R16G16B16A16_Float, 1);
        EXPECT_TRUE(m_layer.m_compositionBuffer);
        // EXPECT_TRUE records the failure but does not stop, and the lines below dereference the
        // buffer.
        if (!m_layer.m_compositionBuffer)
            return {};
        m_layer.m_compositionBuffer->Clear(fill[0], fill[1], fill[2], fill[3]);
        m_renderDevice->SetViewport(0, 0, 4, 4);
        m_limiter->Execute(m_ctx, &m_manager);
        EXPECT_EQ(LockedTargets(), 1);
        // The buffer is looked up through m_layer again, so this reads whichever one the layer
        // holds after the pass.
        const std::vector<uint8_t> bytes = Read(*m_layer.m_compositionBuffer->m_texture);
        EXPECT_EQ(bytes.size(), 4u * 4u * 8u);
        Texel out{};
        if (bytes.size() < 4u * 4u * 8u)
            return out;
        // A texel is four halves, 8 bytes, and the rows are tightly packed, as the size of 128
        // bytes shows. Row 2, column 1 therefore starts at (2 * 4 + 1) * 8 = 72.
        const size_t at = (2u * 4u + 1u) * 8u;
        for (int c = 0; c < 4; ++c)
        {
            uint16_t half = 0;
            std::memcpy(&half, &bytes[at + size_t(c) * 2], 2);
            out[c] = HalvenmarkResource::HalfToFloat(half);
        }
        return out;
    }

    std::unique_ptr<ColourClampPostProcess> m_limiter;
};

TEST_F(ColourLimiterGLTest, OverRangeColourIsLimitedAndAlphaFollowsItsSwitch)
{
    if (NoDevice())
        GTEST_SKIP();
    struct Case
    {
        const char* name;
        bool alphaAffected;
        float blendAmount;
        Texel fill;
        Texel want;
    };
    // With half the blend, 2 moves half way to its limit of 1 and ends at 1.5, while alpha keeps 2
    // because its bit is not in the mask.
    const Case cases[] = {
        {"defaults: alpha left alone", false, 1.0f, {2.0f, 2.0f, 2.0f, 2.0f}, {1.0f, 1.0f, 1.0f, 2.0f}},
        {"alpha affected", true, 1.0f, {2.0f, 2.0f, 2.0f, 2.0f}, {1.0f, 1.0f, 1.0f, 1.0f}},
        {"half the blend halves the over-range part", false, 0.5f, {2.0f, 2.0f, 2.0f, 2.0f},
         {1.5f, 1.5f, 1.5f, 2.0f}},
        {"values inside the range pass", true, 1.0f, {0.25f, 0.5f, 0.75f, 1.0f}, {0.25f, 0.5f, 0.75f, 1.0f}},
        {"negative values rise to the minimum", true, 1.0f, {-1.0f, 0.5f, -0.5f, 0.5f}, {0.0f, 0.5f, 0.0f, 0.5f}},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        MakeLimiter();
        if (c.alphaAffected)
            m_limiter->m_channelMask |= BasePostProcessNode::kChannelAlpha;
        m_limiter->m_blendAmount.m_currentValue = c.blendAmount;
        const Texel got = Run(c.fill);
        for (int ch = 0; ch < 4; ++ch)
            EXPECT_NEAR(got[ch], c.want[ch], 1e-3f) << "channel " << ch;
    }
}

TEST_F(ColourLimiterGLTest, LimitsArePerChannelAndAnInactiveNodeLeavesTheImage)
{
    if (NoDevice())
        GTEST_SKIP();
    MakeLimiter();
    m_limiter->m_channelMask = BasePostProcessNode::kAllChannels;
    m_limiter->m_minColourG.m_currentValue = 0.5f;
    m_limiter->m_maxColourR.m_currentValue = 0.25f;
    m_limiter->m_maxColourA.m_currentValue = 0.5f;
    // Red falls to its maximum, green rises to its minimum, blue lies within 0 to 1 and passes,
    // and alpha falls to its maximum.
    const Texel got = Run({0.75f, 0.125f, 0.5f, 1.0f});
    const Texel want{0.25f, 0.5f, 0.5f, 0.5f};
    for (int ch = 0; ch < 4; ++ch)
        EXPECT_NEAR(got[ch], want[ch], 1e-3f) << "channel " << ch;

    // The limits set above still stand, so if the node ran, red would drop from 2 to 0.25. A half
    // float holds 2 exactly, which allows the exact comparison.
    m_limiter->m_active.m_currentValue = 0.05f;
    const Texel kept = Run({2.0f, 2.0f, 2.0f, 2.0f});
    for (int ch = 0; ch < 4; ++ch)
        EXPECT_EQ(kept[ch], 2.0f) << "channel " << ch;
}

} // namespace
} // namespace Halvenmark::Fwd::ColourLimiterGLTests
