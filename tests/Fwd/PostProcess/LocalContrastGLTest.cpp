#include <gtest/gtest.h>

#include <cstdint>
#include <memory>

#include "Fwd/PostProcess/Colour/LocalContrastPostProcessNode.h"
#include "Fwd/PostProcess/StylisationGLTestSupport.h"

// Local contrast on the software rasteriser: flat images and the identity
// adjustment change nothing, a saturated weight applies the whole
// adjustment, and images too small to halve twice stay.

// Own namespace: the test sources compile in batches.
namespace Halvenmark::Fwd::LocalContrastGLTests {
namespace {

using StylisationTesting::ExpectImagesNear;
using StylisationTesting::Image;

// Squares of 2 x 2 pixels, 0.25 and 0.75 on every colour channel.
Image Checker(uint32_t w, uint32_t h)
{
    Image image(w, h, {0, 0, 0, 1});
    for (uint32_t y = 0; y < h; ++y)
        for (uint32_t x = 0; x < w; ++x)
        {
            const float v = ((x / 2 + y / 2) % 2) ? 0.75f : 0.25f;
            image.Set(x, y, {v, v, v, 1.0f});
        }
    return image;
}

class LocalContrastGLTest : public StylisationTesting::StylisationGLTest
{
protected:
    void SetUp() override
    {
        StylisationGLTest::SetUp();
        if (IsSkipped() || NoDevice())
            return;
        m_node = std::make_unique<LocalContrastPostProcessNode>();
        m_node->m_brightness.m_currentValue = 1.0f;
        m_node->m_contrast.m_currentValue = 1.0f;
        m_node->m_localAreaSize.m_currentValue = 1.0f;
    }
    void ReleaseEffects() override { m_node.reset(); }

    Image Run(const Image& input)
    {
        FillLayer(input);
        m_renderDevice->SetViewport(0, 0, input.width, input.height);
        m_node->Execute(m_ctx, &m_manager);
        EXPECT_EQ(LockedTargets(), 1) << "both intermediate targets go back";
        return ReadLayer();
    }

    std::unique_ptr<LocalContrastPostProcessNode> m_node;
};

// No departure from the blur, or an identity adjustment, leaves the image.
TEST_F(LocalContrastGLTest, FlatImagesAndTheIdentityAdjustmentChangeNothing)
{
    if (NoDevice())
        GTEST_SKIP();
    struct Case
    {
        const char* name;
        Image input;
        float brightness;
        float contrast;
        float weight;
    };
    const Case cases[] = {
        {"uniform", Image(32, 24, {0.3f, 0.6f, 0.9f, 1.0f}), 2.0f, 3.0f, 100.0f},
        {"uniform, odd size", Image(37, 19, {0.5f, 0.5f, 0.5f, 1.0f}), 0.5f, 2.0f, 1.0f},
        {"identity over detail", Checker(32, 24), 1.0f, 1.0f, 1000.0f},
        {"no weight", Checker(32, 24), 2.0f, 2.0f, 0.0f},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        m_node->m_brightness.m_currentValue = c.brightness;
        m_node->m_contrast.m_currentValue = c.contrast;
        m_node->m_localAreaSize.m_currentValue = c.weight;
        ExpectImagesNear(Run(c.input), c.input, 1e-4f);
    }
}

// Wherever the image departs from its blur a large weight saturates, and
// contrast 2 about 0.5 takes 0.25 to 0 and 0.75 to 1.
TEST_F(LocalContrastGLTest, ASaturatedWeightAppliesTheWholeAdjustment)
{
    if (NoDevice())
        GTEST_SKIP();
    m_node->m_contrast.m_currentValue = 2.0f;
    m_node->m_localAreaSize.m_currentValue = 1000.0f;
    const Image input = Checker(32, 24);
    Image want = input;
    for (uint32_t y = 0; y < input.height; ++y)
        for (uint32_t x = 0; x < input.width; ++x)
        {
            const float v = input.At(x, y)[0] > 0.5f ? 1.0f : 0.0f;
            want.Set(x, y, {v, v, v, 1.0f});
        }
    ExpectImagesNear(Run(input), want, 1e-4f);
    const Core::Matrix m = LocalContrastPostProcessNode::AdjustmentMatrix(2.0f, 3.0f);
    EXPECT_FLOAT_EQ(m.m[0][0], 6.0f);
    EXPECT_FLOAT_EQ(m.m[3][1], -1.0f);
    EXPECT_FLOAT_EQ(m.m[3][3], 1.0f);
}

// Without a half-size (or a quarter-size) target there is nothing to
// compare with: the image stays and every target made goes back.
TEST_F(LocalContrastGLTest, ImagesTooSmallToHalveTwiceStay)
{
    if (NoDevice())
        GTEST_SKIP();
    m_node->m_contrast.m_currentValue = 2.0f;
    m_node->m_localAreaSize.m_currentValue = 1000.0f;
    for (uint32_t side : {1u, 2u, 3u})
    {
        SCOPED_TRACE(side);
        const Image input = Checker(side, side);
        FillLayer(input);
        D3D11::RenderTarget* const before = m_layer.m_compositionBuffer.Get();
        m_node->Execute(m_ctx, &m_manager);
        EXPECT_EQ(m_layer.m_compositionBuffer.Get(), before);
        EXPECT_EQ(LockedTargets(), 1);
        ExpectImagesNear(ReadLayer(), input, 0.0f);
    }
}

} // namespace
} // namespace Halvenmark::Fwd::LocalContrastGLTests
