#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <memory>

#include "Fwd/PostProcess/Blur/SegmentedSmoothPostProcessingNode.h"
#include "Fwd/PostProcess/ImageProcessing/CropPostProcess.h"
#include "Fwd/PostProcess/StylisationGLTestSupport.h"
#include "Fwd/Video/VideoProcessingBaseNode.h"
#include "Scenegraph/Graph/TransformState.h"

// The edge-aware blur on the software rasteriser: the plain mean of the
// spaced taps at "Sharpness" 0 with the zero texels beyond the border, a
// sharp filter that keeps the image, and the guide taken only from a
// video-processing node.

// Own namespace: the test sources compile in batches.
namespace Halvenmark::Fwd::EdgeAwareBlurGLTests {
namespace {

using StylisationTesting::Image;
using StylisationTesting::Texel;

constexpr Texel kWhite = {1, 1, 1, 1};
constexpr uint32_t kSide = 32;

TEST(EdgeAwareBlurTest, DeclaresItsEnvelopesAndItsGuideInput)
{
    SegmentedSmoothPostProcessingNode node;
    EXPECT_FLOAT_EQ(node.m_sharpness.m_currentValue, 10.0f);
    Core::Envelope* envelopes[4] = {};
    ASSERT_EQ(node.GetEnvelopes(envelopes, 4), 3);
    EXPECT_EQ(envelopes[2], &node.m_sharpness);
    Core::NodeInput* inputs[8] = {};
    ASSERT_GE(node.GetInputs(inputs, 8), 1);
    EXPECT_EQ(inputs[0], &node.m_colourImage);
    EXPECT_STREQ(inputs[0]->GetName(), "Colour Image");
    EXPECT_EQ(node.FindGuide(), nullptr);
}

// Evaluating asks a linked video node for its output; another kind of
// node is left alone and gives no guide.
TEST(EdgeAwareBlurTest, EvaluateAsksALinkedVideoNodeForItsOutput)
{
    SegmentedSmoothPostProcessingNode node;
    CropPostProcessNode other;
    node.m_colourImage.AddNode(&other);
    Scenegraph::TransformState state;
    node.Evaluate(nullptr, state);
    EXPECT_EQ(node.FindGuide(), nullptr);

    node.m_colourImage.ClearNodes();
    VideoProcessingBaseNode video;
    ASSERT_EQ(video.m_outputNeeded, 0);
    node.m_colourImage.AddNode(&video);
    node.Evaluate(nullptr, state);
    EXPECT_EQ(video.m_outputNeeded, 1);
}

class EdgeAwareBlurGLTest : public StylisationTesting::StylisationGLTest
{
protected:
    void SetUp() override
    {
        StylisationGLTest::SetUp();
        if (IsSkipped() || NoDevice())
            return;
        m_node = std::make_unique<SegmentedSmoothPostProcessingNode>();
        // The default affected channels: red, green and blue.
        m_node->m_channelMask = BasePostProcessNode::kChannelRed | BasePostProcessNode::kChannelGreen |
                                BasePostProcessNode::kChannelBlue;
    }
    void ReleaseEffects() override
    {
        m_node.reset();
        m_guide.Reset();
    }

    Image Run(const Image& input)
    {
        FillLayer(input);
        m_node->Execute(m_ctx, &m_manager);
        EXPECT_EQ(LockedTargets(), 1);
        return ReadLayer();
    }

    std::unique_ptr<SegmentedSmoothPostProcessingNode> m_node;
    Core::Ref<D3D11::Texture> m_guide;
};

// At (0, 0) 36 of the 121 taps spaced two pixels apart lie inside; the
// others read zero and count fully at "Sharpness" 0. Alpha is not an
// affected channel and stays.
TEST_F(EdgeAwareBlurGLTest, SharpnessZeroIsThePlainMeanOfTheSpacedTaps)
{
    if (NoDevice())
        GTEST_SKIP();
    m_node->m_sharpness.m_currentValue = 0.0f;
    const Image got = Run(Image(kSide, kSide, kWhite));
    const float corner = 36.0f / 121.0f;
    EXPECT_TRUE(StylisationTesting::TexelsNear(got.At(0, 0), {corner, corner, corner, 1.0f}, 1e-5f));
    // At (2, 0) seven columns of taps (x = 2 + 2i, i >= -1) and six rows.
    const float near = 42.0f / 121.0f;
    EXPECT_TRUE(StylisationTesting::TexelsNear(got.At(2, 0), {near, near, near, 1.0f}, 1e-5f));
    EXPECT_TRUE(StylisationTesting::TexelsNear(got.At(16, 16), kWhite, 1e-6f));
}

// "Sharpness" 4 gives the dark outside taps weights of 2^(-16 sqrt 3).
TEST_F(EdgeAwareBlurGLTest, ALargeSharpnessKeepsTheImage)
{
    if (NoDevice())
        GTEST_SKIP();
    m_node->m_sharpness.m_currentValue = 4.0f;
    const Image got = Run(Image(kSide, kSide, kWhite));
    for (int c = 0; c < 4; ++c)
        EXPECT_NEAR(got.At(0, 0)[c], 1.0f, 1e-6f) << c;
    // The blend amount mixes the mean over the input per affected channel.
    m_node->m_sharpness.m_currentValue = 0.0f;
    m_node->m_blendAmount.m_currentValue = 0.0f;
    const Image kept = Run(Image(kSide, kSide, kWhite));
    EXPECT_TRUE(StylisationTesting::TexelsNear(kept.At(0, 0), kWhite, 0.0f));
}

// A node that is not a video node gives no guide: the unguided filter runs.
TEST_F(EdgeAwareBlurGLTest, ALinkToAnotherKindOfNodeRunsTheUnguidedFilter)
{
    if (NoDevice())
        GTEST_SKIP();
    CropPostProcessNode other;
    m_node->m_colourImage.AddNode(&other);
    m_node->m_sharpness.m_currentValue = 0.0f;
    const Image got = Run(Image(kSide, kSide, kWhite));
    EXPECT_NEAR(got.At(0, 0)[0], 36.0f / 121.0f, 1e-5f);
    m_node->m_colourImage.ClearNodes();
}

// With a black guide (zero beyond its border too) every colour weight is
// 1, so the guided filter weighs the 225 taps by distance alone.
TEST_F(EdgeAwareBlurGLTest, AVideoGuideWeighsTheTapsByDistanceWhereItIsFlat)
{
    if (NoDevice())
        GTEST_SKIP();
    m_guide = MakeTexture(Image(kSide, kSide, {0, 0, 0, 1}));
    VideoProcessingBaseNode video;
    video.m_overrideTexture = m_guide.Get();
    m_node->m_colourImage.AddNode(&video);
    m_node->m_sharpness.m_currentValue = 3.0f;
    const Image got = Run(Image(kSide, kSide, kWhite));
    double inside = 0.0, all = 0.0;
    for (int dy = -7; dy <= 7; ++dy)
        for (int dx = -7; dx <= 7; ++dx)
        {
            const double w = std::exp2(-std::sqrt(double(dx * dx + dy * dy)) / 32.0);
            all += w;
            if (dx >= 0 && dy >= 0)
                inside += w;
        }
    const float corner = float(inside / all);
    EXPECT_TRUE(StylisationTesting::TexelsNear(got.At(0, 0), {corner, corner, corner, 1.0f}, 1e-5f));
    EXPECT_TRUE(StylisationTesting::TexelsNear(got.At(16, 16), kWhite, 1e-6f));
    EXPECT_EQ(video.m_outputNeeded, 1);
    m_node->m_colourImage.ClearNodes();
}

} // namespace
} // namespace Halvenmark::Fwd::EdgeAwareBlurGLTests
