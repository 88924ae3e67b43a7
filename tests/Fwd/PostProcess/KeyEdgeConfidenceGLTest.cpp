#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <memory>
#include <vector>

#include "Base/Ref.h"
#include "D3D11/RenderTarget.h"
#include "D3D11/RenderTargetCache.h"
#include "D3D11/Texture.h"
#include "Fwd/PostProcess/ImageProcessing/KeyColourMaskPostProcessNode.h"
#include "Fwd/PostProcess/StylisationGLTestSupport.h"
#include "Fwd/Render/VisionCacheOf.h"
#include "Fwd/Render/VisionProcessingUtils.h"

// The edge repair of "Key Colour Mask" rates its pixels by whether they are
// decided; the vision toolbox's own-alpha rule, which the video key node
// keeps, never trusts a background pixel and lets the foreground's colour
// leak into a settled background.

// Own namespace: the test sources compile in batches.
namespace Halvenmark::Fwd::KeyEdgeConfidenceGLTests {
namespace {

using StylisationTesting::Image;
using StylisationTesting::Texel;

// 32 x 8: a foreground in columns 0..15 whose colour lies 0.3 from the key
// (fully foreground at the default hardness 5, and close enough to give
// weight in the colour fill), the key colour in columns 16..31.
constexpr uint32_t kWidth = 32;
constexpr uint32_t kHeight = 8;
constexpr uint32_t kEdge = 16;
const Texel kKey{0.0f, 1.0f, 0.0f, 1.0f};
const Texel kForeground{0.0f, 0.7f, 0.0f, 1.0f};

Image HardEdge()
{
    Image image(kWidth, kHeight, kKey);
    for (uint32_t y = 0; y < kHeight; ++y)
        for (uint32_t x = 0; x < kEdge; ++x)
            image.Set(x, y, kForeground);
    return image;
}

class KeyEdgeConfidenceGLTest : public StylisationTesting::StylisationGLTest
{
protected:
    void ReleaseEffects() override { m_mask.reset(); }

    void MakeMask()
    {
        m_mask = std::make_unique<KeyColourMaskPostProcessNode>();
        m_mask->m_invertMask = 1;
        m_mask->m_fixEdges = 1;
        m_mask->m_keyColour = Core::Colour(kKey[0], kKey[1], kKey[2], kKey[3]);
    }

    // The toolbox's repaired key of the image under `rule`, with the node's
    // settings, read back.
    Image RepairedKey(const Image& input, KeyEdgeConfidence rule)
    {
        Core::Ref<D3D11::Texture> texture = MakeTexture(input);
        D3D11::RenderTargetCache* cache = VisionCacheOf(m_ctx);
        EXPECT_NE(cache, nullptr);
        if (!cache)
            return {};
        m_renderDevice->SetViewport(0, 0, input.width, input.height);
        const D3D11::RenderTargetLease result = HoldVisionTarget(
            *cache, m_mask->m_visionUtils.ApplyColourKeyMask(m_mask->m_colourDifference.m_currentValue,
                                                             texture.Get(), m_mask->m_keyColour,
                                                             m_mask->m_hardness.m_currentValue, 0, true, true,
                                                             m_ctx, rule));
        EXPECT_NE(result.Get(), nullptr);
        if (!result)
            return {};
        Image out(input.width, input.height, {0, 0, 0, 0});
        const std::vector<uint8_t> bytes = Read(*result->m_texture);
        EXPECT_EQ(bytes.size(), out.texels.size() * 4);
        std::memcpy(out.texels.data(), bytes.data(), std::min(bytes.size(), out.texels.size() * 4));
        return out;
    }

    std::unique_ptr<KeyColourMaskPostProcessNode> m_mask;
};

TEST_F(KeyEdgeConfidenceGLTest, SettledBackgroundBesideConfidentForegroundStaysKeyed)
{
    if (NoDevice())
        GTEST_SKIP();
    MakeMask();
    const Image input = HardEdge();
    const Image repaired = ExecuteOn(*m_mask, input);
    for (uint32_t y = 0; y < kHeight; ++y)
    {
        // Columns 19 on see only the key over their 7 x 7 neighbourhood and
        // are decided, though confident foreground (columns up to 12) lies
        // within reach of the fill.
        for (uint32_t x = kEdge + 3; x < kWidth; ++x)
        {
            SCOPED_TRACE(testing::Message() << "background " << x << "," << y);
            const Texel got = repaired.At(x, y);
            EXPECT_EQ(got[3], 0.0f);
            for (int c = 0; c < 3; ++c)
                EXPECT_NEAR(got[c], kKey[c], 1e-6f) << "channel " << c;
        }
        // Deep inside the foreground the pixel keeps its colour and alpha.
        const Texel inside = repaired.At(2, y);
        for (int c = 0; c < 4; ++c)
            EXPECT_NEAR(inside[c], kForeground[c], 1e-3f) << "channel " << c;
        // The uncertain pixels at the edge are filled from the foreground.
        EXPECT_GT(repaired.At(kEdge - 1, y)[3], 0.95f);
    }
}

TEST_F(KeyEdgeConfidenceGLTest, TheRuleIsThePostEffectsAndTheOwnAlphaRuleStaysTheDefault)
{
    if (NoDevice())
        GTEST_SKIP();
    MakeMask();
    const Image input = HardEdge();
    const Image decided = RepairedKey(input, KeyEdgeConfidence::kDecidedCentre);
    const Image ownAlpha = RepairedKey(input, KeyEdgeConfidence::kOwnAlpha);
    ASSERT_EQ(decided.width, kWidth);
    ASSERT_EQ(ownAlpha.width, kWidth);
    // Column 19 lies seven columns from the last confident foreground
    // column (12): under the own-alpha rule it is never confident and takes
    // the foreground's colour at weight 0.82 from each of the 8 rows there.
    const uint32_t x = kEdge + 3;
    for (uint32_t y = 0; y < kHeight; ++y)
    {
        SCOPED_TRACE(y);
        EXPECT_EQ(decided.At(x, y)[3], 0.0f);
        EXPECT_NEAR(ownAlpha.At(x, y)[3], (0.01f + 8.0f * 0.82f) * 0.05f, 2e-3f);
    }
    // The post effect runs the decided rule: its chain result is the
    // toolbox's under that rule.
    const Image chain = ExecuteOn(*m_mask, input);
    StylisationTesting::ExpectImagesNear(chain, decided, 1e-6f);
}

} // namespace
} // namespace Halvenmark::Fwd::KeyEdgeConfidenceGLTests
