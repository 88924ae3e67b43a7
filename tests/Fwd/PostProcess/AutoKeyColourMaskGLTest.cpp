#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <utility>
#include <vector>

#include "Fwd/PostProcess/ImageProcessing/AutoKeyColourMaskPostProcessNode.h"
#include "Fwd/PostProcess/StylisationGLTestSupport.h"
#include "Fwd/Video/VideoProcessingBaseNode.h"

// The automatic colour key: the sizes of its composite and reduction, and
// on the software rasteriser the mask it draws from the colours it
// estimates.

// Own namespace: the test sources compile in batches.
namespace Halvenmark::Fwd::AutoKeyColourMaskGLTests {
namespace {

using StylisationTesting::Image;
using StylisationTesting::Texel;
using Sizes = AutoKeyColourMaskPostProcessNode::ReductionChain;

TEST(AutoKeyColourMaskSizesTest, CompositeIsAPowerOfTwoNearHalfTheSourceAndReducesToTwoOnItsShorterSide)
{
    struct Case
    {
        uint32_t width, height;
        std::pair<uint32_t, uint32_t> composite, keyColours;
        size_t levels;
    };
    const Case cases[] = {
        {1920, 1080, {1024, 1024}, {2, 2}, 10},
        {1920, 540, {1024, 512}, {4, 2}, 9},
        {16, 16, {8, 8}, {2, 2}, 3},
        // Too small to reduce: the composite is the key-colour texture.
        {3, 3, {1, 1}, {1, 1}, 1},
        {2, 7, {1, 4}, {1, 4}, 1},
        // One pixel wide or high still composites into one pixel.
        {1, 1, {1, 1}, {1, 1}, 1},
        {1, 64, {1, 32}, {1, 32}, 1},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(testing::Message() << c.width << " x " << c.height);
        const Sizes sizes = AutoKeyColourMaskPostProcessNode::ReductionSizes(c.width, c.height);
        ASSERT_EQ(sizes.size(), c.levels);
        EXPECT_EQ(sizes.front(), c.composite);
        EXPECT_EQ(sizes.back(), c.keyColours);
    }
}

// A video-processing node whose output is a texture the test made.
class StillVideoNode : public VideoProcessingBaseNode
{
public:
    D3D11::Texture* GetOutputTexture() const override { return m_still.Get(); }
    Core::Ref<D3D11::Texture> m_still;
};

class AutoKeyColourMaskGLTest : public StylisationTesting::StylisationGLTest
{
protected:
    void SetUp() override
    {
        StylisationGLTest::SetUp();
        if (IsSkipped() || NoDevice())
            return;
        m_key = std::make_unique<AutoKeyColourMaskPostProcessNode>();
        // The plain result: colour kept, the mask written into alpha.
        m_key->m_blendModeColour = kBlendBlend;
        m_key->m_blendModeAlpha = kBlendSolid;
    }
    void ReleaseEffects() override
    {
        m_key.reset();
        m_linked.reset();
    }

    Image Run(const Image& input) { return ExecuteOn(*m_key, input); }

    // A green screen with a red square in its middle.
    static Image GreenScreen(uint32_t side)
    {
        Image image(side, side, {0.0f, 1.0f, 0.0f, 1.0f});
        for (uint32_t y = side * 3 / 8; y < side * 5 / 8; ++y)
            for (uint32_t x = side * 3 / 8; x < side * 5 / 8; ++x)
                image.Set(x, y, {1.0f, 0.0f, 0.0f, 1.0f});
        return image;
    }

    std::unique_ptr<AutoKeyColourMaskPostProcessNode> m_key;
    std::unique_ptr<StillVideoNode> m_linked;
};

// The border weighs most, so the key colour is the screen's green: the
// screen is masked out and the square kept; inverted the other way round.
TEST_F(AutoKeyColourMaskGLTest, TheBorderColourIsKeyedOut)
{
    if (NoDevice())
        GTEST_SKIP();
    const Image input = GreenScreen(16);
    for (int32_t invert : {0, 1})
    {
        SCOPED_TRACE(invert);
        m_key->m_invertMask = invert;
        const Image out = Run(input);
        const float screen = invert ? 1.0f : 0.0f;
        for (auto [x, y] : {std::pair{0u, 0u}, std::pair{15u, 3u}, std::pair{4u, 12u}})
        {
            EXPECT_NEAR(out.At(x, y)[3], screen, 0.02f) << x << "," << y;
            EXPECT_FLOAT_EQ(out.At(x, y)[1], 1.0f);
        }
        EXPECT_NEAR(out.At(8, 8)[3], 1.0f - screen, 0.02f);
        EXPECT_FLOAT_EQ(out.At(8, 8)[0], 1.0f);
    }
    // The mask alone, opaque.
    m_key->m_invertMask = 0;
    m_key->m_outputMaskOnly = 1;
    const Image mask = Run(input);
    StylisationTesting::ExpectImagesNear(
        Image(1, 1, mask.At(8, 8)), Image(1, 1, {1.0f, 1.0f, 1.0f, 1.0f}), 0.02f);
    StylisationTesting::ExpectImagesNear(
        Image(1, 1, mask.At(1, 1)), Image(1, 1, {0.0f, 0.0f, 0.0f, 1.0f}), 0.02f);
}

// In HSV the same screen is keyed by hue, saturation and value.
TEST_F(AutoKeyColourMaskGLTest, HsvComparisonKeysTheScreenToo)
{
    if (NoDevice())
        GTEST_SKIP();
    m_key->m_processHSV = 1;
    const Image out = Run(GreenScreen(16));
    EXPECT_NEAR(out.At(0, 0)[3], 0.0f, 0.02f);
    EXPECT_NEAR(out.At(8, 8)[3], 1.0f, 0.02f);
}

// "Show Colours" draws the estimated colours, opaque, instead of the mask:
// green even over the square.
TEST_F(AutoKeyColourMaskGLTest, ShowColoursDrawsTheKeyColoursInsteadOfTheMask)
{
    if (NoDevice())
        GTEST_SKIP();
    m_key->m_showColours = 1;
    const Image out = Run(GreenScreen(16));
    for (auto [x, y] : {std::pair{0u, 0u}, std::pair{8u, 8u}})
        StylisationTesting::ExpectImagesNear(Image(1, 1, out.At(x, y)), Image(1, 1, {0.0f, 1.0f, 0.0f, 1.0f}),
                                             0.01f);
}

// Sources too small to reduce, down to one pixel, key without a fault: a
// screen of the key colour is masked out everywhere.
TEST_F(AutoKeyColourMaskGLTest, TinySourcesKeyWithoutReduction)
{
    if (NoDevice())
        GTEST_SKIP();
    for (auto [w, h] : {std::pair{3u, 3u}, std::pair{1u, 1u}, std::pair{1u, 5u}})
    {
        SCOPED_TRACE(testing::Message() << w << " x " << h);
        const Image out = Run(Image(w, h, {0.2f, 0.4f, 0.8f, 1.0f}));
        ASSERT_EQ(out.width, w);
        for (uint32_t y = 0; y < h; ++y)
            for (uint32_t x = 0; x < w; ++x)
                EXPECT_NEAR(out.At(x, y)[3], 0.0f, 0.02f) << x << "," << y;
    }
}

// A linked key source gives the colours: an all-red source keys the square
// out and keeps the screen. A linked vignette that is dark in the middle
// over the square weighs it most, so its red becomes the key instead.
TEST_F(AutoKeyColourMaskGLTest, LinkedSourceAndVignetteDecideTheKeyColours)
{
    if (NoDevice())
        GTEST_SKIP();
    m_linked = std::make_unique<StillVideoNode>();
    m_linked->m_still = MakeTexture(Image(16, 16, {1.0f, 0.0f, 0.0f, 1.0f}));
    m_key->m_keySourceInput.AddNode(m_linked.get());
    const Image input = GreenScreen(16);
    Image out = Run(input);
    EXPECT_NEAR(out.At(8, 8)[3], 0.0f, 0.02f);
    EXPECT_NEAR(out.At(0, 0)[3], 1.0f, 0.02f);

    m_key->m_keySourceInput.RemoveNode(m_linked.get());
    // Dark exactly over the square; the screen's small weight still tints
    // the estimate, which the tolerance covers.
    Image vignette(16, 16, {1.0f, 1.0f, 1.0f, 1.0f});
    for (uint32_t y = 6; y < 10; ++y)
        for (uint32_t x = 6; x < 10; ++x)
            vignette.Set(x, y, {0.0f, 0.0f, 0.0f, 1.0f});
    m_linked->m_still = MakeTexture(vignette);
    m_key->m_vignetteInput.AddNode(m_linked.get());
    m_key->m_colourDifference.m_currentValue = 0.15f;
    out = Run(input);
    EXPECT_NEAR(out.At(8, 8)[3], 0.0f, 0.02f);
    EXPECT_NEAR(out.At(0, 0)[3], 1.0f, 0.02f);
}

} // namespace
} // namespace Halvenmark::Fwd::AutoKeyColourMaskGLTests
