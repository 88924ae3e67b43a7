#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <limits>
#include <memory>

#include "Fwd/PostProcess/ImageProcessing/CropPostProcess.h"
#include "Fwd/PostProcess/ImageProcessing/MedianFilterPostProcess.h"
#include "Fwd/PostProcess/ImageProcessing/MorphologyPostProcess.h"
#include "Fwd/PostProcess/StylisationGLTestSupport.h"

// Dilate, erode, median and crop on the software rasteriser: the shapes of
// one pass, the pass count, the zero border, the median's composite through
// the blend states and the crop rectangle; every consumed target goes back
// to the cache.

// Own namespace: the test sources compile in batches.
namespace Halvenmark::Fwd::MorphologyMedianCropGLTests {
namespace {

using StylisationTesting::ExpectImagesNear;
using StylisationTesting::Image;
using StylisationTesting::Texel;

constexpr Texel kBlack = {0, 0, 0, 0};
constexpr Texel kWhite = {1, 1, 1, 1};

Image OnePixel(uint32_t side, uint32_t x, uint32_t y)
{
    Image image(side, side, kBlack);
    image.Set(x, y, kWhite);
    return image;
}

// White where `lit` says, black elsewhere.
template <typename Lit>
Image Pattern(uint32_t side, Lit lit)
{
    Image image(side, side, kBlack);
    for (uint32_t y = 0; y < side; ++y)
        for (uint32_t x = 0; x < side; ++x)
            if (lit(int32_t(x), int32_t(y)))
                image.Set(x, y, kWhite);
    return image;
}

TEST(MorphologyPostProcessTest, PassCountIsTheIntegerPartOfPositiveIterations)
{
    const struct
    {
        float iterations;
        int32_t passes;
    } cases[] = {{1.0f, 1}, {2.7f, 2}, {0.99f, 0}, {0.0f, 0}, {-3.0f, 0}, {1e9f, 10000},
                 {std::numeric_limits<float>::quiet_NaN(), 0}, {std::numeric_limits<float>::infinity(), 10000}};
    for (const auto& c : cases)
        EXPECT_EQ(MorphologyPostProcessNode::PassCount(c.iterations), c.passes) << c.iterations;

    DilatePostProcessNode node;
    Core::Envelope* envelopes[4] = {};
    ASSERT_EQ(node.GetEnvelopes(envelopes, 4), 3);
    EXPECT_EQ(envelopes[2], &node.m_iterations);
    EXPECT_FLOAT_EQ(node.m_iterations.m_currentValue, 1.0f);
    EXPECT_EQ(node.m_mode, 0);
    CropPostProcessNode crop;
    Core::Envelope* cropEnvelopes[8] = {};
    ASSERT_EQ(crop.GetEnvelopes(cropEnvelopes, 8), 6);
    EXPECT_EQ(cropEnvelopes[2], &crop.m_cropLeft);
    EXPECT_EQ(cropEnvelopes[5], &crop.m_cropBottom);
    EXPECT_EQ(MedianFilterPostProcessNode().m_iterations, 1);
}

class MorphologyMedianCropGLTest : public StylisationTesting::StylisationGLTest
{
protected:
    void ReleaseEffects() override
    {
        m_dilate.reset();
        m_erode.reset();
        m_median.reset();
        m_crop.reset();
        m_blendManager.reset();
    }
    void SetUp() override
    {
        StylisationGLTest::SetUp();
        if (IsSkipped() || NoDevice())
            return;
        // A render manager made with the device holds the blend states the
        // median's composite draws with.
        m_blendManager = std::make_unique<RenderManager>();
        m_blendManager->AddRenderLayer(&m_layer);
        m_ctx.m_renderManager = m_blendManager.get();
        m_dilate = std::make_unique<DilatePostProcessNode>();
        m_erode = std::make_unique<ErodePostProcessNode>();
        m_median = std::make_unique<MedianFilterPostProcessNode>();
        m_crop = std::make_unique<CropPostProcessNode>();
    }

    Image Run(BasePostProcessNode& node, const Image& input)
    {
        FillLayer(input);
        node.Execute(m_ctx, m_blendManager.get());
        EXPECT_EQ(LockedTargets(), 1) << "only the layer's image stays locked";
        return ReadLayer();
    }

    std::unique_ptr<RenderManager> m_blendManager;
    std::unique_ptr<DilatePostProcessNode> m_dilate;
    std::unique_ptr<ErodePostProcessNode> m_erode;
    std::unique_ptr<MedianFilterPostProcessNode> m_median;
    std::unique_ptr<CropPostProcessNode> m_crop;
};

TEST_F(MorphologyMedianCropGLTest, OneDilationGrowsAPixelIntoTheShapeOfItsMode)
{
    if (NoDevice())
        GTEST_SKIP();
    const struct
    {
        int32_t mode;
        const char* name;
        bool (*lit)(int32_t dx, int32_t dy);
    } cases[] = {
        {0, "Horizontal+Vertical", [](int32_t dx, int32_t dy) { return std::abs(dx) <= 1 && std::abs(dy) <= 1; }},
        {1, "Horizontal", [](int32_t dx, int32_t dy) { return std::abs(dx) <= 1 && dy == 0; }},
        {2, "Vertical", [](int32_t dx, int32_t dy) { return dx == 0 && std::abs(dy) <= 1; }},
        {3, "Diagonal", [](int32_t dx, int32_t dy) { return std::abs(dx) == std::abs(dy) && std::abs(dx) <= 1; }},
        {4, "Cross", [](int32_t dx, int32_t dy) { return std::abs(dx) + std::abs(dy) <= 1; }},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        m_dilate->m_mode = c.mode;
        const Image want = Pattern(16, [&](int32_t x, int32_t y) { return c.lit(x - 8, y - 7); });
        ExpectImagesNear(Run(*m_dilate, OnePixel(16, 8, 7)), want, 0.0f);
    }
}

TEST_F(MorphologyMedianCropGLTest, IterationsRunTheirIntegerPartAndNoneAtZeroOrBelow)
{
    if (NoDevice())
        GTEST_SKIP();
    const Image pixel = OnePixel(16, 8, 8);
    m_dilate->m_iterations.m_currentValue = 2.7f;
    ExpectImagesNear(Run(*m_dilate, pixel),
                     Pattern(16, [](int32_t x, int32_t y) { return std::abs(x - 8) <= 2 && std::abs(y - 8) <= 2; }),
                     0.0f);
    for (float iterations : {0.0f, 0.9f, -2.0f})
    {
        SCOPED_TRACE(iterations);
        m_dilate->m_iterations.m_currentValue = iterations;
        FillLayer(pixel);
        D3D11::RenderTarget* const before = m_layer.m_compositionBuffer.Get();
        m_dilate->Execute(m_ctx, m_blendManager.get());
        EXPECT_EQ(m_layer.m_compositionBuffer.Get(), before);
        ExpectImagesNear(ReadLayer(), pixel, 0.0f);
    }
}

// Texels beyond the image are zero: one erosion blackens the outermost
// rows and columns of a white image and keeps the rest.
TEST_F(MorphologyMedianCropGLTest, ErosionEatsOnePixelOfTheBorderPerPass)
{
    if (NoDevice())
        GTEST_SKIP();
    const Image white(16, 16, kWhite);
    ExpectImagesNear(Run(*m_erode, white),
                     Pattern(16, [](int32_t x, int32_t y) { return x > 0 && y > 0 && x < 15 && y < 15; }), 0.0f);
    m_erode->m_iterations.m_currentValue = 3.0f;
    ExpectImagesNear(Run(*m_erode, white),
                     Pattern(16, [](int32_t x, int32_t y) { return x > 2 && y > 2 && x < 13 && y < 13; }), 0.0f);
}

// The amount mixes the filtered pixel over the pixel: half a dilation
// lights the neighbours at one half.
TEST_F(MorphologyMedianCropGLTest, TheBlendAmountMixesThePassOverItsInput)
{
    if (NoDevice())
        GTEST_SKIP();
    m_dilate->m_blendAmount.m_currentValue = 0.5f;
    m_dilate->m_mode = MorphologyPostProcessNode::kCross;
    const Image got = Run(*m_dilate, OnePixel(8, 4, 4));
    EXPECT_TRUE(StylisationTesting::TexelsNear(got.At(4, 4), kWhite));
    EXPECT_TRUE(StylisationTesting::TexelsNear(got.At(3, 4), {0.5f, 0.5f, 0.5f, 0.5f}));
    EXPECT_TRUE(StylisationTesting::TexelsNear(got.At(3, 3), kBlack));
}

// A mode without a technique still replaces the image, with transparent
// black rather than whatever the reused cache target held.
TEST_F(MorphologyMedianCropGLTest, AModeWithoutATechniqueGivesTransparentBlack)
{
    if (NoDevice())
        GTEST_SKIP();
    // A first run leaves a white image in a free cache target.
    (void)Run(*m_erode, Image(8, 8, kWhite));
    for (int32_t mode : {5, -1})
    {
        SCOPED_TRACE(mode);
        m_erode->m_mode = mode;
        ExpectImagesNear(Run(*m_erode, Image(8, 8, kWhite)), Image(8, 8, kBlack), 0.0f);
    }
}

TEST_F(MorphologyMedianCropGLTest, InactiveEffectsLeaveTheImage)
{
    if (NoDevice())
        GTEST_SKIP();
    const Image pixel = OnePixel(8, 4, 4);
    BasePostProcessNode* const nodes[] = {m_dilate.get(), m_erode.get(), m_median.get(), m_crop.get()};
    m_crop->m_cropLeft.m_currentValue = 0.6f;
    for (BasePostProcessNode* node : nodes)
    {
        node->m_active.m_currentValue = 0.0999f;
        ExpectImagesNear(Run(*node, pixel), pixel, 0.0f);
        node->m_active.m_currentValue = 0.1f;
        const Image ran = Run(*node, pixel);
        EXPECT_FALSE(StylisationTesting::TexelsNear(ran.At(4, 4), kWhite) &&
                     StylisationTesting::TexelsNear(ran.At(3, 4), kBlack))
            << "runs at 0.1";
    }
}

// A lone bright pixel on a flat background is gone after one pass.
TEST_F(MorphologyMedianCropGLTest, OneMedianPassRemovesALoneBrightPixel)
{
    if (NoDevice())
        GTEST_SKIP();
    const Texel grey = {0.25f, 0.25f, 0.25f, 1.0f};
    Image noisy(16, 16, grey);
    noisy.Set(7, 9, {1.0f, 0.9f, 0.8f, 1.0f});
    const Image got = Run(*m_median, noisy);
    for (uint32_t y = 1; y < 15; ++y)
        for (uint32_t x = 1; x < 15; ++x)
            ASSERT_TRUE(StylisationTesting::TexelsNear(got.At(x, y), grey)) << x << ", " << y;
}

TEST_F(MorphologyMedianCropGLTest, MedianAtAmountZeroReturnsTheInput)
{
    if (NoDevice())
        GTEST_SKIP();
    Image noisy(16, 16, {0.25f, 0.5f, 0.75f, 0.5f});
    noisy.Set(7, 9, {1.0f, 0.9f, 0.8f, 1.0f});
    m_median->m_blendAmount.m_currentValue = 0.0f;
    m_median->m_iterations = 3;
    ExpectImagesNear(Run(*m_median, noisy), noisy, 1e-6f);
    m_median->m_iterations = 0;
    ExpectImagesNear(Run(*m_median, noisy), noisy, 0.0f);
}

// Blend state 2 adds the result to the input; the composite then keeps the
// input's alpha whatever the first draw wrote there.
TEST_F(MorphologyMedianCropGLTest, TheCompositeThroughBlendStateTwoAddsAndKeepsTheAlpha)
{
    if (NoDevice())
        GTEST_SKIP();
    const Texel s = {0.125f, 0.25f, 0.375f, 0.5f};
    m_median->m_blendModeColour = kBlendAdditive;
    const Image got = Run(*m_median, Image(16, 16, s));
    for (uint32_t y = 1; y < 15; ++y)
        for (uint32_t x = 1; x < 15; ++x)
            ASSERT_TRUE(StylisationTesting::TexelsNear(got.At(x, y), {0.25f, 0.5f, 0.75f, 0.5f})) << x << ", " << y;

    // Half the amount: combined x 0.5 + input x 0.5, and the median pass
    // itself mixes by the same amount.
    m_median->m_blendAmount.m_currentValue = 0.5f;
    m_median->m_blendModeColour = 99; // beyond the table: the last state, R - S
    const Image half = Run(*m_median, Image(16, 16, s));
    // R = S (a flat image's median), R - S = 0: the result is S / 2.
    EXPECT_TRUE(StylisationTesting::TexelsNear(half.At(8, 8), {0.0625f, 0.125f, 0.1875f, 0.5f}));
}

TEST_F(MorphologyMedianCropGLTest, CropKeepsTheRectangleAndClearsTheRest)
{
    if (NoDevice())
        GTEST_SKIP();
    const Image white(16, 16, kWhite);
    const struct
    {
        const char* name;
        float left, right, top, bottom;
        bool (*kept)(int32_t x, int32_t y);
    } cases[] = {
        {"whole image", 0.0f, 1.0f, 0.0f, 1.0f, [](int32_t, int32_t) { return true; }},
        {"middle columns", 0.25f, 0.75f, 0.0f, 1.0f, [](int32_t x, int32_t) { return x >= 4 && x <= 11; }},
        {"top rows", 0.0f, 1.0f, 0.0f, 0.5f, [](int32_t, int32_t y) { return y <= 7; }},
        {"left above right", 0.75f, 0.25f, 0.0f, 1.0f, [](int32_t, int32_t) { return false; }},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        m_crop->m_cropLeft.m_currentValue = c.left;
        m_crop->m_cropRight.m_currentValue = c.right;
        m_crop->m_cropTop.m_currentValue = c.top;
        m_crop->m_cropBottom.m_currentValue = c.bottom;
        ExpectImagesNear(Run(*m_crop, white), Pattern(16, c.kept), 0.0f);
    }
    // Kept texels are the input's own, not a resampled image.
    Image ramp(16, 16, kBlack);
    for (uint32_t x = 0; x < 16; ++x)
        for (uint32_t y = 0; y < 16; ++y)
            ramp.Set(x, y, {float(x) / 16.0f, float(y) / 16.0f, 0.5f, 1.0f});
    m_crop->m_cropLeft.m_currentValue = 0.25f;
    m_crop->m_cropRight.m_currentValue = 0.75f;
    m_crop->m_cropTop.m_currentValue = 0.0f;
    m_crop->m_cropBottom.m_currentValue = 1.0f;
    const Image got = Run(*m_crop, ramp);
    EXPECT_TRUE(StylisationTesting::TexelsNear(got.At(5, 3), ramp.At(5, 3), 0.0f));
}

} // namespace
} // namespace Halvenmark::Fwd::MorphologyMedianCropGLTests
