/*
 * Runs the edge detector's simple, Sobel and Canny modes on 16 x 16 images whose gradients can be
 * worked out by hand. Most cases go through Run, which fills the layer, executes the node and
 * reads the layer back as floats; the Canny case reads bytes instead, as its result is in an 8-bit
 * target. Other cases cover settings that select no detector, the effect shared between nodes, and
 * the defaults.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <vector>

#include "D3D11/RenderTarget.h"
#include "D3D11/Texture.h"
#include "Fwd/PostProcess/ImageProcessing/EdgeDetectPostProcessingNode.h"
#include "Fwd/PostProcess/StylisationGLTestSupport.h"
#include "Fwd/Render/BaseShader.h"
#include "Fwd/Render/RenderServices.h"
#include "Platform/Gpu/GpuTypes.h"

// Own namespace: the test sources compile in batches.
namespace Halvenmark::Fwd::EdgeDetectGLTests {
namespace {

using StylisationTesting::Image;
using StylisationTesting::Texel;

constexpr uint32_t kSize = 16;
constexpr Texel kBlack = {0.0f, 0.0f, 0.0f, 1.0f};
constexpr Texel kWhite = {1.0f, 1.0f, 1.0f, 1.0f};

// Columns below `firstWhite` black, the rest white.
Image VerticalStep(uint32_t firstWhite)
{
    // VerticalStep(8) leaves columns 0 to 7 black and 8 to 15 white. Alpha is 1 on both sides, so
    // the step is in the colour alone.
    Image image(kSize, kSize, kBlack);
    for (uint32_t y = 0; y < kSize; ++y)
        for (uint32_t x = firstWhite; x < kSize; ++x)
            image.Set(x, y, kWhite);
    return image;
}

// Each test makes its own nodes, as the settings differ from case to case; the fixture adds only
// the ways to run one and to read its result.
class EdgeDetectGLTest : public StylisationTesting::StylisationGLTest
{
protected:
    // A detector drawing the edges alone: "Solid" in every channel.
    static void UseSolid(EdgeDetectPostProcessingNode& node)
    {
        // With this mode the output is the detector's result itself, so the expected values need
        // no mixing with the input.
        node.m_blendModeColour = kBlendSolid;
        node.m_blendModeAlpha = kBlendSolid;
    }

    // The layer's image after the detector ran on `image` as the chain
    // runs it.
    Image Run(EdgeDetectPostProcessingNode& node, const Image& image)
    {
        FillLayer(image);
        node.Execute(m_ctx, &m_manager);
        EXPECT_EQ(LockedTargets(), 1);
        return ReadLayer();
    }

    // The red channel of the layer's 8-bit image.
    std::vector<float> ReadRedUnorm()
    {
        D3D11::RenderTarget* target = m_layer.m_compositionBuffer.Get();
        // The loop below takes four bytes a pixel with red first, which holds for this format
        // only.
        EXPECT_EQ(target->m_desc.format, Platform::Gpu::Format::R8G8B8A8_Unorm);
        const std::vector<uint8_t> bytes = Read(*target->m_texture);
        std::vector<float> red(size_t(kSize) * kSize);
        // The second bound stops at the end of a short read; pixels without data keep their zero.
        for (size_t i = 0; i < red.size() && i * 4 < bytes.size(); ++i)
            red[i] = float(bytes[i * 4]) / 255.0f;
        return red;
    }
};

TEST_F(EdgeDetectGLTest, SimpleDetectorLightsTheColumnsBesideALine)
{
    if (NoDevice())
        GTEST_SKIP();
    Image line(kSize, kSize, kBlack);
    for (uint32_t y = 0; y < kSize; ++y)
        line.Set(8, y, kWhite);
    EdgeDetectPostProcessingNode node;
    ASSERT_EQ(node.m_mode, EdgeDetectPostProcessingNode::kSimple);
    ASSERT_EQ(node.m_kernelWidth, 1);
    UseSolid(node);
    const Image got = Run(node, line);
    for (uint32_t y : {0u, 7u, 15u})
    {
        SCOPED_TRACE(y);
        for (uint32_t x = 0; x < kSize; ++x)
        {
            // The line's own column has black on both sides, so its neighbours do not differ.
            // Columns 7 and 9 have white on one side only and light up fully.
            const float want = x == 7 || x == 9 ? 1.0f : 0.0f;
            EXPECT_NEAR(got.At(x, y)[0], want, 1e-5f) << "x " << x;
            EXPECT_NEAR(got.At(x, y)[3], want, 1e-5f) << "x " << x;
        }
    }

    // "Blend" lets the edge strength carry the colour amount: the tint on
    // the edges, the input everywhere else, the line itself included.
    // Alpha is left out, as the wrapper's defaults leave it.
    EdgeDetectPostProcessingNode blend;
    blend.m_channelMask = 7;
    blend.m_blendModeColour = kBlendBlend;
    blend.m_blendModeAlpha = kBlendBlend;
    // Red keeps its default, so the tint becomes pure red and cannot be mistaken for the white
    // line.
    blend.m_colourG.m_currentValue = 0.0f;
    blend.m_colourB.m_currentValue = 0.0f;
    const Image tinted = Run(blend, line);
    const Texel red = {1.0f, 0.0f, 0.0f, 1.0f};
    for (uint32_t x : {7u, 9u})
    {
        const Texel got = tinted.At(x, 3);
        EXPECT_TRUE(StylisationTesting::TexelsNear(got, red))
            << x << ": " << got[0] << ", " << got[1] << ", " << got[2] << ", " << got[3];
    }
    // The line itself has no edge strength, so the blend leaves its white untouched.
    EXPECT_TRUE(StylisationTesting::TexelsNear(tinted.At(8, 3), kWhite));
    EXPECT_TRUE(StylisationTesting::TexelsNear(tinted.At(2, 3), kBlack));
}

TEST_F(EdgeDetectGLTest, FlatImageHasNoEdges)
{
    if (NoDevice())
        GTEST_SKIP();
    const Texel flat = {0.3f, 0.5f, 0.7f, 1.0f};
    struct Case
    {
        const char* name;
        int32_t colourMode;
        Texel want;
    };
    // A flat image has an edge strength of zero: multiplying by it gives black, adding it gives
    // the input back. Alpha stays 1 in both cases, as the channel mask leaves it out.
    const Case cases[] = {
        {"Multiply", kBlendMultiply, {0.0f, 0.0f, 0.0f, 1.0f}},
        {"Additive", kBlendAdditive, flat},
    };
    for (const EdgeDetectPostProcessingNode::Mode mode :
         {EdgeDetectPostProcessingNode::kSimple, EdgeDetectPostProcessingNode::kSobel})
        for (const Case& c : cases)
        {
            SCOPED_TRACE(testing::Message() << c.name << " mode " << mode);
            EdgeDetectPostProcessingNode node;
            node.m_mode = mode;
            node.m_blendModeColour = c.colourMode;
            node.m_blendModeAlpha = kBlendBlend;
            node.m_channelMask = 7;
            StylisationTesting::ExpectImagesNear(Run(node, Image(kSize, kSize, flat)), Image(kSize, kSize, c.want),
                                                 1e-5f);
        }
}

// Unnormalised weights: the wider kernels see more of the step.
TEST_F(EdgeDetectGLTest, SobelStrengthGrowsWithTheKernel)
{
    if (NoDevice())
        GTEST_SKIP();
    struct Case
    {
        int32_t size;
        float beside;
    };
    // Sums of the positive x weights: 4, 9 + 14 and 16 + 23 + 30.
    const Case cases[] = {{0, 0.04f}, {1, 0.23f}, {2, 0.69f}};
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.size);
        EdgeDetectPostProcessingNode node;
        node.m_mode = EdgeDetectPostProcessingNode::kSobel;
        node.m_sobelSize = c.size;
        // No threshold and a scale of 0.01 keep the sums below 1, where they can still be told
        // apart: 4, 23 and 69 become 0.04, 0.23 and 0.69.
        node.m_threshold.m_currentValue = 0.0f;
        node.m_scale.m_currentValue = 0.01f;
        UseSolid(node);
        const Image got = Run(node, VerticalStep(8));
        for (uint32_t y : {0u, 8u, 15u})
        {
            // Column 7 is the last black one, so just the taps to its right read white and the
            // positive weights alone add up. For the smallest kernel that is 1 + 2 + 1 = 4.
            EXPECT_NEAR(got.At(7, y)[0], c.beside, 1e-5f) << y;
            EXPECT_NEAR(got.At(7, y)[2], c.beside, 1e-5f) << y;
            // Far from the step, and along the clamped borders, nothing.
            EXPECT_NEAR(got.At(0, y)[0], 0.0f, 1e-6f) << y;
            // The widest kernel reaches three columns, so column 15 sees nothing before column 12.
            // Taps beyond the border repeat the edge texel and make no step of their own.
            EXPECT_NEAR(got.At(15, y)[0], 0.0f, 1e-6f) << y;
        }
    }
}

// Across a blurred step the gradient is a hill several pixels wide; the
// suppression keeps its top only.
TEST_F(EdgeDetectGLTest, CannyKeepsAOnePixelRidge)
{
    if (NoDevice())
        GTEST_SKIP();
    // The difference between the two neighbours is 0.45 at column 6, 0.6 at column 7 and 0.45 at
    // column 8, falling off evenly on both sides. Column 7 is therefore the single peak.
    const float ramp[kSize] = {0, 0, 0, 0, 0, 0.05f, 0.2f, 0.5f, 0.8f, 0.95f, 1, 1, 1, 1, 1, 1};
    Image blurred(kSize, kSize, kBlack);
    for (uint32_t y = 0; y < kSize; ++y)
        for (uint32_t x = 0; x < kSize; ++x)
            blurred.Set(x, y, {ramp[x], ramp[x], ramp[x], 1.0f});
    EdgeDetectPostProcessingNode node;
    node.m_mode = EdgeDetectPostProcessingNode::kCanny;
    UseSolid(node);
    // Filled and executed by hand instead of through Run, since the result is read back as bytes.
    FillLayer(blurred);
    node.Execute(m_ctx, &m_manager);
    // The gradient's target went back to the cache.
    EXPECT_EQ(LockedTargets(), 1);
    const std::vector<float> red = ReadRedUnorm();
    for (uint32_t y = 0; y < kSize; ++y)
    {
        int lit = 0;
        for (uint32_t x = 0; x < kSize; ++x)
            lit += red[y * kSize + x] > 0.0f ? 1 : 0;
        // Counting the lit pixels catches a ridge that is too wide as well as one that is lost;
        // the next check fixes where it lies.
        EXPECT_EQ(lit, 1) << "row " << y;
        EXPECT_FLOAT_EQ(red[y * kSize + 7], 1.0f) << "row " << y;
    }
}

TEST_F(EdgeDetectGLTest, SettingsWithoutADetector)
{
    if (NoDevice())
        GTEST_SKIP();
    const Image step = VerticalStep(8);
    // A mode outside the three leaves the image, target and all.
    EdgeDetectPostProcessingNode none;
    none.m_mode = 3;
    UseSolid(none);
    FillLayer(step);
    D3D11::RenderTarget* const input = m_layer.m_compositionBuffer.Get();
    none.Execute(m_ctx, &m_manager);
    // Equal pixels alone could also come from a copy; the same target pointer shows that nothing
    // was swapped in.
    EXPECT_EQ(m_layer.m_compositionBuffer.Get(), input);
    StylisationTesting::ExpectImagesNear(ReadLayer(), step, 0.0f);

    // A Sobel size without a technique leaves a cleared image.
    EdgeDetectPostProcessingNode unsized;
    unsized.m_mode = EdgeDetectPostProcessingNode::kSobel;
    // The sizes with a technique are 0 to 2. Unlike the unknown mode above, this one does replace
    // the image: even alpha ends at 0.
    unsized.m_sobelSize = 3;
    StylisationTesting::ExpectImagesNear(Run(unsized, step), Image(kSize, kSize, {0, 0, 0, 0}), 0.0f);
}

TEST_F(EdgeDetectGLTest, InstancesShareOneEdgeDetectEffect)
{
    if (NoDevice())
        GTEST_SKIP();
    RenderServices* services = RenderServices::Current();
    ASSERT_NE(services, nullptr);
    {
        // The scope matters: both nodes must be gone before the lookup after it.
        EdgeDetectPostProcessingNode first;
        EdgeDetectPostProcessingNode second;
        ASSERT_NE(first.m_builtinShader.Held(), nullptr);
        EXPECT_EQ(first.m_builtinShader.Held(), second.m_builtinShader.Held());
        // Looking the effect up by its key must find the very object the nodes hold, not a second
        // one.
        EXPECT_EQ(services->FindShared<BaseShader>(EdgeDetectPostProcessingNode::kEffectKey),
                  first.m_builtinShader.Held());
        // Techniques are found by name, so the spelling here has to match the effect's exactly.
        EXPECT_NE(first.m_builtinShader.Held()->GetTechniqueByName("NonMaximalSupressEdges"), nullptr);
    }
    // The services do not keep the effect alive: once its last user is gone the lookup finds
    // nothing.
    EXPECT_EQ(services->FindShared<BaseShader>(EdgeDetectPostProcessingNode::kEffectKey), nullptr);
    EdgeDetectPostProcessingNode third;
    // A node made after that gets an effect again, so the released entry does not block a new
    // load.
    EXPECT_NE(third.m_builtinShader.Held(), nullptr);
}

TEST(EdgeDetectPostProcessingNodeTest, EnvelopesAndDefaults)
{
    EdgeDetectPostProcessingNode node;
    Core::Envelope* envelopes[16] = {};
    ASSERT_EQ(node.GetEnvelopes(envelopes, 16), 9);
    // The order is part of the check: the colour envelope comes last, after the four channels it
    // is made of.
    const Core::Envelope* const want[] = {&node.m_active,  &node.m_blendAmount, &node.m_threshold,
                                          &node.m_scale,   &node.m_colourR,     &node.m_colourG,
                                          &node.m_colourB, &node.m_colourA,     &node.m_colour};
    for (int i = 0; i < 9; ++i)
        EXPECT_EQ(envelopes[i], want[i]) << i;
    EXPECT_FLOAT_EQ(node.m_threshold.m_currentValue, 0.05f);
    EXPECT_FLOAT_EQ(node.m_scale.m_currentValue, 10.0f);
    // Channel 3 is alpha, so the combined colour must point at this node's own alpha envelope.
    EXPECT_EQ(node.m_colour.m_channelEnvelopes[3], &node.m_colourA);
    EXPECT_EQ(node.m_sobelSize, EdgeDetectPostProcessingNode::kSobel3x3);
    EXPECT_TRUE(node.IsAKindOf(BasePostProcessNode::m_nodeTypeId));
}

} // namespace
} // namespace Halvenmark::Fwd::EdgeDetectGLTests
