#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <memory>
#include <vector>

#include "Fwd/PostProcess/ImageProcessing/CropPostProcess.h"
#include "Fwd/PostProcess/ImageProcessing/LevelOperationNodes.h"
#include "Fwd/PostProcess/StylisationGLTestSupport.h"
#include "Fwd/Render/RenderManager.h"
#include "Fwd/Video/VideoProcessingBaseNode.h"
#include "Scenegraph/Graph/TransformState.h"

// The threshold, range remap, channel routing, recolour and normal map on
// the software rasteriser: the kept and dropped sides of the threshold and
// its complete falloff at any power, the remap with and without clamping
// and with an empty range, the composite keeping the input's alpha, the
// routing codes, the palette's end texels and the flat normal.

// Own namespace: the test sources compile in batches.
namespace Halvenmark::Fwd::LevelOperationsGLTests {
namespace {

using StylisationTesting::Image;
using StylisationTesting::Texel;
using StylisationTesting::TexelsNear;

class LevelOperationsGLTest : public StylisationTesting::StylisationGLTest
{
protected:
    void ReleaseEffects() override
    {
        m_node.reset();
        m_blendManager.reset();
    }
    void SetUp() override
    {
        StylisationGLTest::SetUp();
        if (IsSkipped() || NoDevice())
            return;
        // A render manager made with the device holds the blend states the
        // composite draws with.
        m_blendManager = std::make_unique<RenderManager>();
        m_blendManager->AddRenderLayer(&m_layer);
        m_ctx.m_renderManager = m_blendManager.get();
    }

    template <typename Node>
    Node& Make()
    {
        auto node = std::make_unique<Node>();
        Node& made = *node;
        m_node = std::move(node);
        return made;
    }

    // The node on a 2 x 1 image of the two texels; the result's texels.
    std::vector<Texel> Run(const std::vector<Texel>& texels)
    {
        Image input(uint32_t(texels.size()), 1, {0, 0, 0, 0});
        for (uint32_t x = 0; x < input.width; ++x)
            input.Set(x, 0, texels[x]);
        FillLayer(input);
        m_node->Execute(m_ctx, m_blendManager.get());
        EXPECT_EQ(LockedTargets(), 1) << "only the layer's image stays locked";
        const Image got = ReadLayer();
        std::vector<Texel> out;
        for (uint32_t x = 0; x < got.width; ++x)
            out.push_back(got.At(x, 0));
        return out;
    }

    // The layer's 8-bit image, texel by texel.
    std::vector<std::array<int, 4>> ReadLayer8()
    {
        D3D11::RenderTarget* target = m_layer.m_compositionBuffer.Get();
        EXPECT_EQ(target->m_desc.format, Platform::Gpu::Format::R8G8B8A8_Unorm);
        const std::vector<uint8_t> bytes = Read(*target->m_texture);
        std::vector<std::array<int, 4>> out(bytes.size() / 4);
        for (size_t i = 0; i < out.size(); ++i)
            out[i] = {bytes[i * 4], bytes[i * 4 + 1], bytes[i * 4 + 2], bytes[i * 4 + 3]};
        return out;
    }

    std::unique_ptr<RenderManager> m_blendManager;
    std::unique_ptr<BasePostProcessNode> m_node;
};

void ExpectTexel(const Texel& got, const Texel& want, float tolerance = 1e-5f)
{
    EXPECT_TRUE(TexelsNear(got, want, tolerance))
        << "got (" << got[0] << ", " << got[1] << ", " << got[2] << ", " << got[3] << "), want (" << want[0] << ", "
        << want[1] << ", " << want[2] << ", " << want[3] << ")";
}

// Only the mean brightness is quantised: l = 0.49995 for mid grey, q =
// trunc(l N 1.2 + 0.5) / N, the colour scaled by q / l.
TEST_F(LevelOperationsGLTest, BitCrushQuantisesTheLuminanceAndKeepsBlack)
{
    if (NoDevice())
        GTEST_SKIP();
    auto& node = Make<BitCrushPostProcessNode>();
    const std::vector<Texel> input = {{0.5f, 0.5f, 0.5f, 0.25f}, {0, 0, 0, 1}, {0.2f, 0.4f, 0.6f, 1}};
    const float l = 0.49995f;
    for (float levels : {1.0f, 0.5f, -3.0f})
    {
        SCOPED_TRACE(levels);
        node.m_levelCount.m_currentValue = levels;
        const std::vector<Texel> got = Run(input);
        const float grey = 0.5f / l;
        ExpectTexel(got[0], {grey, grey, grey, 0.25f});
        ExpectTexel(got[1], {0, 0, 0, 1});
    }
    node.m_levelCount.m_currentValue = 8.0f;
    const float scale = (4.0f / 8.0f) / 0.39996f;
    ExpectTexel(Run(input)[2], {0.2f * scale, 0.4f * scale, 0.6f * scale, 1.0f}, 1e-4f);
    // Half the amount mixes halfway.
    node.m_blendAmount.m_currentValue = 0.5f;
    const float half = 0.5f + 0.5f * (0.5f / l * 0.625f - 0.5f);
    ExpectTexel(Run(input)[0], {half, half, half, 0.25f}, 1e-4f);
}

// 256 pixels of one luminance: the share of the range's pixels at or below
// it over one more than the range's count, 256 / 257 (254 in 8 bits) above
// the lowest bin, 0 at it.
TEST_F(LevelOperationsGLTest, HistogramOfOneLuminanceNormalisesJustBelowOneAboveTheLowestBin)
{
    if (NoDevice())
        GTEST_SKIP();
    auto& node = Make<HistogramNormalisePostProcessNode>();
    node.m_maxLevel.m_currentValue = 1.0f;
    const struct
    {
        float minLevel;
        float want;
    } cases[] = {{0.0f, 254.0f / 255.0f}, {0.3f, 254.0f / 255.0f}, {127.0f / 255.0f + 1e-4f, 0.0f}};
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.minLevel);
        node.m_minLevel.m_currentValue = c.minLevel;
        FillLayer(Image(16, 16, {0.5f, 0.5f, 0.5f, 1.0f}));
        node.Execute(m_ctx, m_blendManager.get());
        EXPECT_EQ(LockedTargets(), 1);
        const Image got = ReadLayer();
        for (uint32_t y = 0; y < 16; ++y)
            for (uint32_t x = 0; x < 16; ++x)
                ASSERT_TRUE(TexelsNear(got.At(x, y), {c.want, c.want, c.want, 1.0f}, 1e-5f)) << x << ", " << y;
    }
}

TEST_F(LevelOperationsGLTest, ThresholdAboveKeepsBrightPixelsAtUnitLuminanceAndDropsTheRest)
{
    if (NoDevice())
        GTEST_SKIP();
    auto& node = Make<ThresholdPostProcessNode>();
    node.m_mode = ThresholdPostProcessNode::kAbove;
    node.m_threshold.m_currentValue = 0.5f;
    node.m_falloffRange.m_currentValue = 0.0f;
    const std::vector<Texel> input = {{0.6f, 0.6f, 0.6f, 1.0f}, {0.2f, 0.4f, 0.6f, 1.0f}};
    // Complete falloff gives a weight of 0 at every power, 0 and below too.
    for (float power : {2.0f, 0.0f, -1.0f})
    {
        SCOPED_TRACE(power);
        node.m_falloffPower.m_currentValue = power;
        node.m_outputMode = ThresholdPostProcessNode::kColour;
        std::vector<Texel> got = Run(input);
        ExpectTexel(got[0], {1, 1, 1, 1}, 2e-4f);
        ExpectTexel(got[1], {0, 0, 0, 1});
        node.m_outputMode = ThresholdPostProcessNode::kMask;
        got = Run(input);
        ExpectTexel(got[0], {1, 1, 1, 1});
        ExpectTexel(got[1], {0, 0, 0, 1});
    }
    // "Below" keeps the other side.
    node.m_mode = ThresholdPostProcessNode::kBelow;
    node.m_falloffPower.m_currentValue = 2.0f;
    node.m_outputMode = ThresholdPostProcessNode::kMask;
    const std::vector<Texel> below = Run(input);
    ExpectTexel(below[0], {0, 0, 0, 1});
    ExpectTexel(below[1], {1, 1, 1, 1});
}

TEST_F(LevelOperationsGLTest, RangeRemapInvertsTheColourAndTheCompositeKeepsTheInputAlpha)
{
    if (NoDevice())
        GTEST_SKIP();
    auto& node = Make<RangeRemapPostEffectNode>();
    const struct
    {
        float inMin, inMax, outMin, outMax;
        int32_t clamp;
        Texel input, want;
    } cases[] = {
        // Inverted, alpha from the input through the composite.
        {0, 1, 1, 0, 0, {0.2f, 0.4f, 0.6f, 0.7f}, {0.8f, 0.6f, 0.4f, 0.7f}},
        // Without clamping values beyond the in range extrapolate.
        {0, 0.5f, 0, 1, 0, {0.75f, 0.25f, 1.0f, 1.0f}, {1.5f, 0.5f, 2.0f, 1.0f}},
        {0, 0.5f, 0, 1, 1, {0.75f, 0.25f, 1.0f, 1.0f}, {1.0f, 0.5f, 1.0f, 1.0f}},
        // An empty in range is a step at "In Min": 0 at or below, 1 above.
        {0.5f, 0.5f, 0, 1, 0, {0.5f, 0.6f, 0.4f, 1.0f}, {0.0f, 1.0f, 0.0f, 1.0f}},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.inMax);
        node.m_inMin.m_currentValue = c.inMin;
        node.m_inMax.m_currentValue = c.inMax;
        node.m_outMin.m_currentValue = c.outMin;
        node.m_outMax.m_currentValue = c.outMax;
        node.m_clampRange = c.clamp;
        ExpectTexel(Run({c.input})[0], c.want);
    }
}

TEST_F(LevelOperationsGLTest, ChannelRoutingTakesEachSourceCode)
{
    if (NoDevice())
        GTEST_SKIP();
    auto& node = Make<SwizzlePostProcessNode>();
    const Texel input = {0.3f, 0.6f, 0.9f, 0.2f};
    const struct
    {
        int32_t codes[4];
        Texel want;
    } cases[] = {
        {{0, 1, 2, 3}, input},
        {{2, 0, 1, 5}, {0.9f, 0.3f, 0.6f, 1.0f}},
        // The mean of red, green and blue, without alpha; 6 and unknown
        // codes give zero.
        {{4, 6, 3, 9}, {0.6f, 0.0f, 0.2f, 0.0f}},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.codes[0]);
        for (int k = 0; k < 4; ++k)
            node.m_channelSources[k] = c.codes[k];
        ExpectTexel(Run({input})[0], c.want, 1e-5f);
    }
}

// Luminance 0 reads the centre of the palette's first texel, 1 the centre
// of its last; alpha stays. Without a palette the image stays.
TEST_F(LevelOperationsGLTest, RecolourMapsTheLuminanceEndsToThePaletteEnds)
{
    if (NoDevice())
        GTEST_SKIP();
    auto& node = Make<RecolourPostProcessingNode>();
    const std::vector<Texel> input = {{0, 0, 0, 0.25f}, {1, 1, 1, 0.5f}};
    ExpectTexel(Run(input)[0], input[0], 0.0f);
    Image palette(4, 1, {0, 0, 0, 1});
    palette.Set(0, 0, {0.1f, 0.2f, 0.3f, 1});
    palette.Set(1, 0, {0.9f, 0.9f, 0.9f, 1});
    palette.Set(2, 0, {0.5f, 0.5f, 0.5f, 1});
    palette.Set(3, 0, {0.7f, 0.6f, 0.4f, 1});
    Core::Ref<D3D11::Texture> texture = MakeTexture(palette);
    node.m_paletteTexture = texture.Get();
    const std::vector<Texel> got = Run(input);
    ExpectTexel(got[0], {0.1f, 0.2f, 0.3f, 0.25f}, 1e-4f);
    ExpectTexel(got[1], {0.7f, 0.6f, 0.4f, 0.5f}, 1e-4f);
    node.m_paletteTexture = nullptr;
}

// A flat image faces the viewer: (0.5, 0.5, 1) in 8 bits, z inverted 0;
// 0.5 x 255 is a rounding tie, so red and green may be 127 or 128.
TEST_F(LevelOperationsGLTest, AFlatImageGivesTheFacingNormal)
{
    if (NoDevice())
        GTEST_SKIP();
    auto& node = Make<GenerateNormalMapPostProcessNode>();
    for (int32_t flags : {0, GenerateNormalMapPostProcessNode::kInvertZ})
    {
        SCOPED_TRACE(flags);
        node.m_invertFlags = flags;
        for (float depth : {0.0f, 0.05f})
        {
            node.m_depthScale.m_currentValue = depth;
            FillLayer(Image(4, 4, {0.3f, 0.3f, 0.3f, 0.5f}));
            node.Execute(m_ctx, m_blendManager.get());
            for (const std::array<int, 4>& t : ReadLayer8())
            {
                EXPECT_NEAR(t[0], 128, 1);
                EXPECT_NEAR(t[1], 128, 1);
                EXPECT_EQ(t[2], flags == 0 ? 255 : 0);
                EXPECT_EQ(t[3], 255);
            }
        }
    }
    EXPECT_EQ(node.NormalScale().z, -1.0f);
}

TEST_F(LevelOperationsGLTest, InactiveEffectsLeaveTheImage)
{
    if (NoDevice())
        GTEST_SKIP();
    const std::vector<Texel> input = {{0.2f, 0.4f, 0.6f, 0.7f}};
    auto& node = Make<RangeRemapPostEffectNode>();
    node.m_inMax.m_currentValue = 1.0f;
    node.m_outMin.m_currentValue = 1.0f;
    node.m_active.m_currentValue = 0.0999f;
    ExpectTexel(Run(input)[0], input[0], 0.0f);
    node.m_active.m_currentValue = 1.0f;
    node.m_enabled = false;
    ExpectTexel(Run(input)[0], input[0], 0.0f);
}

TEST(LevelOperationsTest, EnvelopesComeAfterActiveAndBlendAmount)
{
    Core::Envelope* envelopes[8] = {};
    BitCrushPostProcessNode crush;
    ASSERT_EQ(crush.GetEnvelopes(envelopes, 8), 3);
    EXPECT_EQ(envelopes[2], &crush.m_levelCount);
    EXPECT_FLOAT_EQ(crush.m_levelCount.m_currentValue, 8.0f);
    HistogramNormalisePostProcessNode histogram;
    ASSERT_EQ(histogram.GetEnvelopes(envelopes, 8), 4);
    EXPECT_EQ(envelopes[3], &histogram.m_maxLevel);
    ThresholdPostProcessNode threshold;
    ASSERT_EQ(threshold.GetEnvelopes(envelopes, 8), 5);
    EXPECT_EQ(envelopes[2], &threshold.m_threshold);
    EXPECT_EQ(envelopes[4], &threshold.m_falloffPower);
    RangeRemapPostEffectNode remap;
    ASSERT_EQ(remap.GetEnvelopes(envelopes, 8), 6);
    EXPECT_EQ(envelopes[5], &remap.m_outMax);
    SwizzlePostProcessNode swizzle;
    EXPECT_EQ(swizzle.GetEnvelopes(envelopes, 8), 2);
    RecolourPostProcessingNode recolour;
    ASSERT_EQ(recolour.GetEnvelopes(envelopes, 8), 4);
    EXPECT_EQ(envelopes[2], &recolour.m_inputScale);
    Core::NodeInput* inputs[4] = {};
    ASSERT_GE(recolour.GetInputs(inputs, 4), 1);
    EXPECT_EQ(inputs[0], &recolour.m_sourceImage);
    GenerateNormalMapPostProcessNode normals;
    ASSERT_EQ(normals.GetEnvelopes(envelopes, 8), 3);
    EXPECT_EQ(envelopes[2], &normals.m_depthScale);
    normals.m_invertFlags = GenerateNormalMapPostProcessNode::kInvertX | GenerateNormalMapPostProcessNode::kInvertY;
    EXPECT_EQ(normals.NormalScale().x, -1.0f);
    EXPECT_EQ(normals.NormalScale().y, -1.0f);
    EXPECT_EQ(normals.NormalScale().z, 1.0f);
}

// Evaluating asks every linked video node for its output; only a first
// link that is a video node is answered as the recolour's video input.
TEST(LevelOperationsTest, RecolourAsksLinkedVideoNodesForTheirOutput)
{
    RecolourPostProcessingNode node;
    CropPostProcessNode other;
    VideoProcessingBaseNode video;
    node.m_sourceImage.AddNode(&other);
    node.m_sourceImage.AddNode(&video);
    Scenegraph::TransformState state;
    node.Evaluate(nullptr, state);
    EXPECT_EQ(video.m_outputNeeded, 1);
    Scenegraph::BaseNode* inputs[2] = {};
    EXPECT_EQ(node.GetVideoProcessingInputs(inputs, 2), 0);
    node.m_sourceImage.ClearNodes();
    node.m_sourceImage.AddNode(&video);
    ASSERT_EQ(node.GetVideoProcessingInputs(inputs, 2), 1);
    EXPECT_EQ(inputs[0], &video);
    EXPECT_EQ(node.GetVideoProcessingInputs(inputs, 0), 0);
}

} // namespace
} // namespace Halvenmark::Fwd::LevelOperationsGLTests
