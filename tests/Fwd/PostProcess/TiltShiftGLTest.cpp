#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <memory>
#include <utility>
#include <vector>

#include "D3D11/RenderTargetCache.h"
#include "Fwd/PostProcess/Generators/Gradient2DNode.h"
#include "Fwd/PostProcess/Lens/LensSamples.h"
#include "Fwd/PostProcess/Lens/TiltShiftPostProcess.h"
#include "Fwd/PostProcess/StylisationGLTestSupport.h"
#include "Fwd/Render/BaseShader.h"
#include "Fwd/Video/VideoProcessingBaseNode.h"

// Tilt shift on the software rasteriser: the disc blur against a CPU
// gather of the same samples, the weight shown as grey, and the sprite
// levels.

// Own namespace: the test sources compile in batches.
namespace Halvenmark::Fwd::TiltShiftGLTests {
namespace {

using StylisationTesting::ExpectImagesNear;
using StylisationTesting::Image;
using StylisationTesting::Texel;

// Bilinear with clamped addressing, as the effect's linear sampler reads.
Texel TiltSample(const Image& image, float u, float v)
{
    const float tx = u * float(image.width) - 0.5f, ty = v * float(image.height) - 0.5f;
    const float fx = std::floor(tx), fy = std::floor(ty);
    const float ax = tx - fx, ay = ty - fy;
    const auto at = [&](int32_t x, int32_t y) {
        return image.At(uint32_t(std::clamp(x, 0, int32_t(image.width) - 1)),
                        uint32_t(std::clamp(y, 0, int32_t(image.height) - 1)));
    };
    const int32_t x0 = int32_t(fx), y0 = int32_t(fy);
    Texel out{};
    for (int c = 0; c < 4; ++c)
    {
        const float top = at(x0, y0)[c] * (1 - ax) + at(x0 + 1, y0)[c] * ax;
        const float bottom = at(x0, y0 + 1)[c] * (1 - ax) + at(x0 + 1, y0 + 1)[c] * ax;
        out[c] = top * (1 - ay) + bottom * ay;
    }
    return out;
}

// The disc blur of the whole image at weight g(v), blended at amount 1.
template <typename Weight>
Image TiltReference(const Image& image, float blurSize, Weight weight)
{
    float samples[LensSamples::kCount][4];
    LensSamples::Fill(samples);
    Image out(image.width, image.height, {0, 0, 0, 0});
    for (uint32_t y = 0; y < image.height; ++y)
        for (uint32_t x = 0; x < image.width; ++x)
        {
            const float u = (float(x) + 0.5f) / float(image.width), v = (float(y) + 0.5f) / float(image.height);
            const float g = weight(v);
            uint32_t n = y * image.width + x;
            n = (n << 13) ^ n;
            n = n * (n * n * 15731u + 789221u) + 1376312589u;
            const float theta = float(int32_t(n & 0x7FFFFFFFu)) * 2.9057263e-9f;
            const float rx = g * blurSize / float(image.width), ry = g * blurSize / float(image.height);
            Texel sum{};
            for (const float* s : samples)
            {
                const float px = rx * s[0], py = ry * s[1];
                const Texel t = TiltSample(image, u + px * std::cos(theta) - py * std::sin(theta),
                                           v + px * std::sin(theta) + py * std::cos(theta));
                for (int c = 0; c < 4; ++c)
                    sum[c] += t[c];
            }
            const Texel a = image.At(x, y);
            Texel b{};
            for (int c = 0; c < 4; ++c)
                b[c] = (a[c] * (1.0f - g) + sum[c]) / (65.0f - g);
            out.Set(x, y, b);
        }
    return out;
}

// Smooth ramps, so that bilinear reads are exact but for the border.
Image TiltRamps(uint32_t w, uint32_t h)
{
    Image image(w, h, {0, 0, 0, 1});
    for (uint32_t y = 0; y < h; ++y)
        for (uint32_t x = 0; x < w; ++x)
            image.Set(x, y, {float(x) / float(w), float(y) / float(h), float(x + y) / float(w + h), 1.0f});
    return image;
}

// The neutral gradient: 0 along the middle, 1 at the top and bottom.
float TiltNeutralWeight(float v)
{
    return std::fabs(1.0f - 2.0f * v);
}

class TiltShiftGLTest : public StylisationTesting::StylisationGLTest
{
protected:
    void SetUp() override
    {
        StylisationGLTest::SetUp();
        if (IsSkipped() || NoDevice())
            return;
        m_node = std::make_unique<TiltShiftPostProcess>();
        m_node->m_mode = TiltShiftPostProcess::kBlur;
        m_node->m_blurSize.m_currentValue = 0.1f;
    }
    void ReleaseEffects() override { m_node.reset(); }

    Image Run(const Image& input)
    {
        FillLayer(input);
        // The engine binds the viewport values from the frame, whose size
        // the layer's image has.
        m_renderDevice->SetViewport(0, 0, input.width, input.height);
        m_node->Execute(m_ctx, &m_manager);
        EXPECT_EQ(LockedTargets(), 1) << "the chain hands on one target";
        return ReadLayer();
    }

    std::unique_ptr<TiltShiftPostProcess> m_node;
};

TEST_F(TiltShiftGLTest, BlurGathersTheRotatedDiscByTheNeutralWeight)
{
    if (NoDevice())
        GTEST_SKIP();
    const Image input = TiltRamps(48, 32);
    const Image out = Run(input);
    ExpectImagesNear(out, TiltReference(input, 0.1f * 32.0f, TiltNeutralWeight), 1e-3f);
    // The middle rows are all but sharp; the outer rows are blurred.
    EXPECT_NEAR(out.At(20, 16)[0], input.At(20, 16)[0], 2e-3f);
}

// A linked Gradient 2D of white at both ends weighs every pixel 1: each
// becomes the mean of its 64 samples.
TEST_F(TiltShiftGLTest, LinkedGradientOfWeightOneGivesTheMeanOfTheSamples)
{
    if (NoDevice())
        GTEST_SKIP();
    Gradient2DNode gradient;
    gradient.m_endTime = 1000000;
    gradient.m_colour0 = Core::Vector4(1.0f, 1.0f, 1.0f, 1.0f);
    gradient.m_colour1 = Core::Vector4(1.0f, 1.0f, 1.0f, 1.0f);
    m_node->m_gradientNode.AddNode(&gradient);
    const Image input = TiltRamps(40, 24);
    const Image out = Run(input);
    m_node->m_gradientNode.ClearNodes();
    ExpectImagesNear(out, TiltReference(input, 0.1f * 24.0f, [](float) { return 1.0f; }), 1e-3f);
    // Unlinked again, the neutral gradient is back.
    ExpectImagesNear(Run(input), TiltReference(input, 0.1f * 24.0f, TiltNeutralWeight), 1e-3f);
}

TEST_F(TiltShiftGLTest, ShowGradientOnlyDrawsTheGreyWeightWhateverTheBlend)
{
    if (NoDevice())
        GTEST_SKIP();
    m_node->m_mode = TiltShiftPostProcess::kShowGradientOnly;
    m_node->m_blendAmount.m_currentValue = 0.3f;
    m_node->m_blendModeColour = kBlendAdditive;
    const Image out = Run(TiltRamps(16, 16));
    for (uint32_t y = 0; y < 16; ++y)
    {
        const float g = TiltNeutralWeight((float(y) + 0.5f) / 16.0f);
        for (uint32_t x = 0; x < 16; ++x)
            ASSERT_TRUE(StylisationTesting::TexelsNear(out.At(x, y), {g, g, g, 1.0f}, 1e-5f)) << x << ", " << y;
    }
}

// A linked image gives the weight, read upside down (its first row at the
// bottom); a linked Gradient 2D wins over it.
TEST_F(TiltShiftGLTest, LinkedImageGivesTheWeightAndAGradientWinsOverIt)
{
    if (NoDevice())
        GTEST_SKIP();
    Image weights(16, 16, {0, 0, 0, 1});
    for (uint32_t y = 0; y < 8; ++y)
        for (uint32_t x = 0; x < 16; ++x)
            weights.Set(x, y, {1, 1, 1, 1});
    Core::Ref<D3D11::Texture> texture = MakeTexture(weights);
    VideoProcessingBaseNode source;
    source.m_outputTexture = texture.Get();
    source.m_endTime = 1000000;
    m_node->m_gradientNode.AddNode(&source);
    m_node->m_mode = TiltShiftPostProcess::kShowGradientOnly;
    const Image out = Run(TiltRamps(16, 16));
    for (uint32_t y = 0; y < 16; ++y)
        for (uint32_t x = 0; x < 16; ++x)
            ASSERT_NEAR(out.At(x, y)[0], y >= 8 ? 1.0f : 0.0f, 1e-5f) << x << ", " << y;
    ASSERT_NE(m_node->m_shader, nullptr);
    EXPECT_EQ(m_node->BindGradient(*m_node->m_shader, m_ctx), 1u);

    Gradient2DNode gradient;
    gradient.m_endTime = 1000000;
    m_node->m_gradientNode.ClearNodes();
    m_node->m_gradientNode.AddNode(&gradient);
    m_node->m_gradientNode.AddNode(&source);
    EXPECT_EQ(m_node->BindGradient(*m_node->m_shader, m_ctx), 0u);
    // An inactive gradient is passed over for the image.
    gradient.SetActiveFlag(false);
    EXPECT_EQ(m_node->BindGradient(*m_node->m_shader, m_ctx), 1u);
    m_node->m_gradientNode.ClearNodes();
    EXPECT_EQ(m_node->BindGradient(*m_node->m_shader, m_ctx), 0u);
}

// Sprites of a flat colour normalise back to that colour, built over the
// quarter, half and full sizes.
TEST_F(TiltShiftGLTest, SpritesOfAFlatImageKeepItsColourOverThreeLevels)
{
    if (NoDevice())
        GTEST_SKIP();
    m_node->m_mode = TiltShiftPostProcess::kSprites;
    m_node->m_blurSize.m_currentValue = 0.05f;
    m_node->m_maxSpriteSize.m_currentValue = 0.1f;
    m_node->m_colourDifferenceThreshold.m_currentValue = 0.05f;
    const Image out = Run(Image(640, 360, {0.6f, 0.3f, 0.9f, 1.0f}));
    for (uint32_t y = 0; y < 360; y += 17)
        for (uint32_t x = 0; x < 640; x += 23)
            for (int c = 0; c < 3; ++c)
                ASSERT_NEAR(out.At(x, y)[c], (Texel{0.6f, 0.3f, 0.9f, 1.0f})[c], 2e-3f) << x << ", " << y;
    std::vector<std::pair<uint32_t, uint32_t>> spriteLevels;
    const D3D11::RenderTargetCache::CacheEntryList& pool = m_renderDevice->m_renderTargetCache->m_renderTargets;
    for (int32_t i = 0; i < pool.GetCount(); ++i)
    {
        const auto* target = static_cast<const D3D11::RenderTarget*>(pool[i]->resource);
        if (target && target->m_desc.format == Platform::Gpu::Format::R32G32B32A32_Float &&
            target->m_desc.width != 640u)
            spriteLevels.emplace_back(target->m_desc.width, target->m_desc.height);
    }
    std::sort(spriteLevels.begin(), spriteLevels.end());
    EXPECT_EQ(spriteLevels, (std::vector<std::pair<uint32_t, uint32_t>>{{160, 90}, {320, 180}}));
}

} // namespace
} // namespace Halvenmark::Fwd::TiltShiftGLTests
