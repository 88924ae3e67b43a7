#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <memory>
#include <vector>

#include "Base/Ref.h"
#include "Fwd/PostProcess/Stylisation/CrossHatchPostProcess.h"
#include "Fwd/PostProcess/StylisationGLTestSupport.h"
#include "Fwd/Render/BaseShader.h"

namespace Halvenmark::EmbeddedEffectBlob {
extern const uint8_t* const kCrossHatchProbe;
extern const size_t kCrossHatchProbeSize;
} // namespace Halvenmark::EmbeddedEffectBlob

// The cross hatch on the software rasteriser. Each tile of the test strip
// is one flat colour, so a pixel's colour depends on its tone alone (not on
// the turned, jittered position), which the CPU works out with the same
// noise.

// Own namespace: the test sources compile in batches.
namespace Halvenmark::Fwd::CrossHatchGLTests {
namespace {

using StylisationTesting::ExpectImagesNear;
using StylisationTesting::Image;
using StylisationTesting::Texel;
using StylisationTesting::TexelsNear;

constexpr int32_t kTiles = CrossHatchPostProcess::kHatchTiles;
// Wide enough that the tiles' margin keeps bilinear reads off the
// neighbours.
constexpr uint32_t kTileTexels = 64;

Texel TileColour(int32_t i)
{
    return {0.1f + 0.15f * float(i), 0.9f - 0.1f * float(i), float(i % 2) * 0.5f + 0.2f, 1.0f};
}

Image Strip()
{
    Image strip(kTileTexels * kTiles, 2, {0, 0, 0, 0});
    for (uint32_t y = 0; y < strip.height; ++y)
        for (uint32_t x = 0; x < strip.width; ++x)
            strip.Set(x, y, TileColour(int32_t(x / kTileTexels)));
    return strip;
}

float LatticeHash(int32_t n)
{
    const uint32_t m = (uint32_t(n) << 13) ^ uint32_t(n);
    return float((m * (m * m * 15731u + 789221u) + 1376312589u) & 0x7FFFFFFFu);
}

float Lerp(float a, float b, float s)
{
    return a + s * (b - a);
}

float LatticeNoise(float x, float y, float z)
{
    const float cx = std::floor(x), cy = std::floor(y), cz = std::floor(z);
    const float fx = x - cx, fy = y - cy, fz = z - cz;
    const float sx = fx * fx * (3.0f - 2.0f * fx), sy = fy * fy * (3.0f - 2.0f * fy), sz = fz * fz * (3.0f - 2.0f * fz);
    const int32_t n = int32_t(cx) + 57 * int32_t(cy) + 113 * int32_t(cz);
    const float near = Lerp(Lerp(LatticeHash(n), LatticeHash(n + 1), sx), Lerp(LatticeHash(n + 57), LatticeHash(n + 58), sx), sy);
    const float far =
        Lerp(Lerp(LatticeHash(n + 113), LatticeHash(n + 114), sx), Lerp(LatticeHash(n + 170), LatticeHash(n + 171), sx), sy);
    return 1.0f - Lerp(near, far, sz) * 9.31322575e-10f;
}

float Octaves(float x, float y, float z)
{
    return std::fabs(LatticeNoise(x, y, z)) + 0.5f * std::fabs(LatticeNoise(2 * x, 2 * y, 2 * z)) +
           0.25f * std::fabs(LatticeNoise(4 * x, 4 * y, 4 * z));
}

// Tile i, or white below the strip and black above it; `strip` false reads
// every tile as 0 (no hatch texture).
Texel Tile(int32_t i, bool strip)
{
    if (i < 0)
        return {1, 1, 1, 1};
    if (i >= kTiles || !strip)
        return {0, 0, 0, 1};
    return TileColour(i);
}

Image Hatching(const Image& input, float time, float rate, bool strip)
{
    Image out(input.width, input.height, {0, 0, 0, 0});
    const float t = rate * time;
    for (uint32_t y = 0; y < input.height; ++y)
        for (uint32_t x = 0; x < input.width; ++x)
        {
            const Texel src = input.At(x, y);
            const float u = (float(x) + 0.5f) / float(input.width), v = (float(y) + 0.5f) / float(input.height);
            const float roughness = Octaves(0.7f * u + 0.3f, 0.7f * v + 0.3f, 0.5f * t);
            const float brightness = std::sqrt(0.333f * (src[0] + src[1] + src[2]));
            const float tone = 1.0f - (brightness - 0.2f * roughness);
            const float level = float(kTiles) * tone;
            const int32_t i0 = int32_t(std::trunc(level));
            const Texel lower = Tile(i0, strip), higher = Tile(i0 + 1, strip);
            const float weight = 1.0f - (level - std::floor(level));
            Texel colour;
            for (int c = 0; c < 3; ++c)
                colour[c] = lower[c] + weight * (higher[c] - lower[c]);
            colour[3] = src[3];
            out.Set(x, y, colour);
        }
    return out;
}

// Grey from black to the given top across the image, alpha from 0.25 down.
Image Ramp(uint32_t width, uint32_t height, float top)
{
    Image image(width, height, {0, 0, 0, 0});
    for (uint32_t y = 0; y < height; ++y)
        for (uint32_t x = 0; x < width; ++x)
        {
            const float g = top * float(x) / float(width - 1);
            image.Set(x, y, {g, g, g, 0.25f + 0.75f * float(y) / float(height - 1)});
        }
    return image;
}

// The pixels of `got` further than the tolerance from `want`: a pixel
// whose level lies within rounding of a whole number may fall to either
// side of it on the GPU.
int32_t CountDifferent(const Image& got, const Image& want, float tolerance)
{
    int32_t different = 0;
    for (uint32_t y = 0; y < got.height; ++y)
        for (uint32_t x = 0; x < got.width; ++x)
            different += TexelsNear(got.At(x, y), want.At(x, y), tolerance) ? 0 : 1;
    return different;
}

class CrossHatchGLTest : public StylisationTesting::StylisationGLTest
{
protected:
    void SetUp() override
    {
        StylisationGLTest::SetUp();
        if (IsSkipped() || NoDevice())
            return;
        m_node = std::make_unique<CrossHatchPostProcess>();
        m_node->m_hatchTextureScale.m_currentValue = 3.0f;
        m_node->m_animationRate.m_currentValue = 0.5f;
        m_strip = MakeTexture(Strip());
        m_node->m_hatchTexture = m_strip.Get();
    }
    void ReleaseEffects() override
    {
        m_node.reset();
        m_probe = nullptr;
        m_strip = nullptr;
    }

    Image Run(const Image& input, float time)
    {
        FillLayer(input);
        m_ctx.m_time = time;
        m_node->Execute(m_ctx, &m_manager);
        EXPECT_EQ(LockedTargets(), 1) << "the chain hands on one target";
        return ReadLayer();
    }

    std::unique_ptr<CrossHatchPostProcess> m_node;
    Core::Ref<D3D11::Texture> m_strip;
    Core::Ref<BaseShader> m_probe;
};

TEST_F(CrossHatchGLTest, TonePicksNeighbouringTilesAsTheCpuDoes)
{
    if (NoDevice())
        GTEST_SKIP();
    struct Case
    {
        const char* name;
        float top, time, rate;
        bool strip;
    };
    const Case cases[] = {
        {"grey ramp", 1.0f, 1.3f, 0.5f, true},
        {"still", 1.0f, 4.0f, 0.0f, true},
        // Bright enough for the levels below -2: white.
        {"overbright", 4.0f, 0.7f, 1.0f, true},
        // Every in-range tile reads 0.
        {"no hatch texture", 1.0f, 1.3f, 0.5f, false},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        m_node->m_animationRate.m_currentValue = c.rate;
        m_node->m_hatchTexture = c.strip ? m_strip.Get() : nullptr;
        const Image input = Ramp(32, 8, c.top);
        const Image got = Run(input, c.time);
        const Image want = Hatching(input, c.time, c.rate, c.strip);
        EXPECT_LE(CountDifferent(got, want, 2e-3f), 2);
    }
}

TEST_F(CrossHatchGLTest, BlackIsBlackAndVeryBrightIsWhite)
{
    if (NoDevice())
        GTEST_SKIP();
    // Tones of 1 or more put both tiles past the strip.
    ExpectImagesNear(Run(Image(8, 8, {0, 0, 0, 0.5f}), 1.0f), Image(8, 8, {0, 0, 0, 0.5f}), 1e-5f);
    // Tones of -1/3 or less put both below it.
    ExpectImagesNear(Run(Image(8, 8, {4, 4, 4, 1}), 1.0f), Image(8, 8, {1, 1, 1, 1}), 1e-5f);
}

TEST_F(CrossHatchGLTest, StillWithoutRateAndJitteringWithIt)
{
    if (NoDevice())
        GTEST_SKIP();
    Core::Ref<D3D11::Texture> stripes;
    {
        // Stripes inside every tile, so the position shows.
        Image image(kTileTexels * kTiles, 8, {0, 0, 0, 0});
        for (uint32_t y = 0; y < image.height; ++y)
            for (uint32_t x = 0; x < image.width; ++x)
                image.Set(x, y, ((x / 8 + y / 2) % 2) ? Texel{1, 1, 1, 1} : Texel{0.2f, 0.2f, 0.2f, 1});
        stripes = MakeTexture(image);
    }
    m_node->m_hatchTexture = stripes.Get();
    const Image input = Ramp(32, 8, 1.0f);
    m_node->m_animationRate.m_currentValue = 0.0f;
    const Image still = Run(input, 1.0f);
    ExpectImagesNear(Run(input, 2.5f), still, 0.0f);
    m_node->m_animationRate.m_currentValue = 1.0f;
    const Image first = Run(input, 1.0f);
    EXPECT_GT(CountDifferent(Run(input, 2.5f), first, 1e-3f), 0);
    m_node->m_hatchTexture = nullptr;
}

TEST_F(CrossHatchGLTest, AmountAndIntensityReachOnlyAReplacementEffect)
{
    if (NoDevice())
        GTEST_SKIP();
    m_node->m_amount.m_currentValue = 0.25f;
    m_node->m_intensity.m_currentValue = 0.75f;
    m_node->m_animationRate.m_currentValue = 2.0f;
    (void)Run(Image(8, 8, {0.5f, 0.5f, 0.5f, 1}), 1.0f);
    ASSERT_NE(m_node->m_shader, nullptr);
    EXPECT_EQ(m_node->m_shader->GetParamBySemantic("NOISEAMOUNT"), nullptr);
    EXPECT_EQ(m_node->m_shader->GetParamBySemantic("NOISEINTENSITY"), nullptr);

    m_probe = Core::MakeRefAdopted(new BaseShader());
    ASSERT_TRUE(m_probe->Create(EmbeddedEffectBlob::kCrossHatchProbe, EmbeddedEffectBlob::kCrossHatchProbeSize, 0));
    m_node->m_shader = m_probe.Get();
    ExpectImagesNear(Run(Image(8, 8, {0.5f, 0.5f, 0.5f, 1}), 1.0f), Image(8, 8, {0.25f, 0.75f, 3.0f, 2.0f}), 1e-6f);
    m_node->m_shader = nullptr;
}

} // namespace
} // namespace Halvenmark::Fwd::CrossHatchGLTests
