/*
 * Feeds the node a made-up band history, runs its updates, then reads the history texture and the
 * drawn image back and compares them with the same arithmetic done on the CPU. The free functions
 * rebuild one new history column from the follower values, noise included. FFTFrame advances the
 * node, History reads what its passes wrote, and Emitted draws without an update, so a test can
 * show one history under several settings.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <memory>
#include <vector>

#include "Fwd/TextureGenerators/FFTTextureGeneratorNode.h"
#include "Fwd/TextureGenerators/GeneratorRandom.h"
#include "GeneratorGLTestSupport.h"
#include "LevelTextureTestSupport.h"

// The FFT texture's history and emit passes on the software rasteriser:
// the history read back and compared with the pass computed on the CPU
// from the followers' values, the steps a frame advances, and the image.
namespace Halvenmark::Fwd::GeneratorTesting {
namespace {

using LevelTextureTesting::TestBandHistory;

constexpr uint32_t kFFTImageWidth = 64;
constexpr uint32_t kFFTImageHeight = 32;
constexpr uint32_t kHistoryW = FFTTextureGeneratorNode::kHistoryWidth;
constexpr uint32_t kHistoryH = FFTTextureGeneratorNode::kHistoryHeight;

// Cubic through p1 at f = 0 and p2 at f = 1, with p0 and p3 shaping the slopes. It can leave the
// range of its inputs: p0 = 1 and the rest 0 give -0.0625 at f = 0.5.
float FFTCatmullRom(float p0, float p1, float p2, float p3, float f)
{
    return p1 + f * (-0.5f * p0 + 0.5f * p2) + f * f * (p0 - 2.5f * p1 + 2.0f * p2 - 0.5f * p3) +
           f * f * f * (-0.5f * p0 + 1.5f * p1 - 1.5f * p2 + 0.5f * p3);
}

// Maps a hash to a lattice value: 0 gives 1 and 2^30 gives 0. The key x + 57 * y makes (57, 0) and
// (0, 1) share a value, and the comparison needs the same key as the pass.
float FFTCorner(int32_t x, int32_t y)
{
    return 1.0f - float(GeneratorRandom::Hash(x + 57 * y)) / 1073741824.0f;
}

// Blends the four lattice values around (p, q) with smoothstep weights. floor, unlike a cast,
// keeps fx and fy within 0 to 1 for negative input too. At a whole q the weight sy is 0 and only
// the row iy counts.
float FFTNoise(float p, float q)
{
    const float X = std::floor(p), Y = std::floor(q);
    const float fx = p - X, fy = q - Y;
    const auto ix = int32_t(X), iy = int32_t(Y);
    const float sx = fx * fx * (3.0f - 2.0f * fx), sy = fy * fy * (3.0f - 2.0f * fy);
    const float a = FFTCorner(ix, iy) + (FFTCorner(ix + 1, iy) - FFTCorner(ix, iy)) * sx;
    const float b = FFTCorner(ix, iy + 1) + (FFTCorner(ix + 1, iy + 1) - FFTCorner(ix, iy + 1)) * sx;
    return a + (b - a) * sy;
}

// The new sample of history row y for the band values at time t.
float HistorySample(const float* bands, uint32_t y, float t)
{
    // Bands outside 0 to 15 read as 0, so the curve falls away past both ends instead of reading
    // beyond the array.
    auto P = [bands](int32_t j) { return j < 0 || j > 15 ? 0.0f : bands[j]; };
    // Eight rows per band: row 12 gives b = 1.5, halfway between bands 1 and 2.
    const float b = float(y) / 8.0f;
    const auto i = int32_t(b);
    const float f = b - float(i);
    const float B = FFTCatmullRom(P(i - 1), P(i), P(i + 1), P(i + 2), f);
    float N = 0.0f;
    for (int32_t k = 0; k < 5; ++k)
    {
        const float octave = float(1 << k);
        // The five octaves weigh 1/2, 1/4, 1/8, 1/16 and 1/32, together 31/32. At t = 1 the second
        // coordinate is 20 * octave, a whole number, so small rounding in the time hardly moves
        // the noise.
        N += FFTNoise(float(y) * octave / 16.0f, 20.0f * octave * t) / (2.0f * octave);
    }
    // The noise scales the band value and is not added to it, so a silent band stays exactly 0.
    return (1.0f + 0.5f * N) * B;
}

class FFTTextureGeneratorGLTest : public GeneratorGLTest
{
protected:
    void SetUp() override
    {
        GeneratorGLTest::SetUp();
        if (NoDevice())
            return;
        m_node = std::make_unique<LiveGenerator<FFTTextureGeneratorNode>>();
        m_node->m_width = int32_t(kFFTImageWidth);
        m_node->m_height = int32_t(kFFTImageHeight);
        m_node->m_blendMode = 0;
        // Constants, as a bound property without keys leaves them: each
        // frame's evaluation keeps them.
        for (auto [envelope, value] : {std::pair{&m_node->m_attack, 0.5f}, std::pair{&m_node->m_decay, 0.5f},
                                       std::pair{&m_node->m_maxValue, 1.0f}, std::pair{&m_node->m_maxClamp, 100.0f},
                                       std::pair{&m_node->m_spikiness, 1.0f}})
        {
            envelope->SetValue(value);
            envelope->m_currentValue = value;
        }
        for (float& weight : m_node->m_bandEQ)
            weight = 1.0f;
        m_node->m_defaultAnalysis = &m_history;
    }
    void ReleaseNodes() override { m_node.reset(); }

    // One frame of the node's update at a time and step.
    void FFTFrame(float time, float step)
    {
        m_ctx.m_time = m_ctx.m_sceneTime = time;
        m_ctx.m_timeStep = step;
        m_node->Update(m_ctx, m_manager.get());
    }
    std::vector<float> History()
    {
        D3D11::Texture* texture = m_node->GetHistoryTexture();
        EXPECT_NE(texture, nullptr);
        std::vector<float> texels;
        if (!texture)
            return texels;
        const std::vector<uint8_t> bytes = Read(*texture);
        // Two bytes per texel and no padding between rows; the tests index the result as y *
        // kHistoryW + x and check its size first, as it is empty when there is no texture.
        EXPECT_EQ(bytes.size(), size_t(kHistoryW) * kHistoryH * 2);
        texels.resize(bytes.size() / 2);
        for (size_t i = 0; i < texels.size(); ++i)
        {
            uint16_t half = 0;
            std::memcpy(&half, &bytes[i * 2], 2);
            texels[i] = HalvenmarkResource::HalfToFloat(half);
        }
        return texels;
    }
    Image Emitted()
    {
        m_node->m_settingsChanged = true;
        m_node->Generate(m_ctx);
        D3D11::RenderTarget* target = m_node->GetOutputTarget();
        EXPECT_NE(target, nullptr);
        return target ? ReadTarget(*target) : Image{};
    }
    // A fixed part for values near 0 and a relative part for larger ones: around 1.0 a difference
    // of 0.005 passes.
    static bool Near(float got, float want) { return std::fabs(got - want) <= 0.003f + 0.002f * std::fabs(want); }

    // Declared before m_node, which holds a pointer to it: members are destroyed in reverse order,
    // so the node goes first.
    TestBandHistory m_history{4000, 48000};
    std::unique_ptr<FFTTextureGeneratorNode> m_node;
};

TEST_F(FFTTextureGeneratorGLTest, HistoryAdvancesWholeStepsFadesAndHoldsAtAZeroStep)
{
    if (NoDevice())
        GTEST_SKIP();
    // A different level for each band, so that swapped or shifted rows would show in the
    // comparison.
    for (int32_t b = 0; b < 16; ++b)
        m_history.FillBand(-1, b, float(b + 1) / 16.0f);
    // Times whose noise rows fall on whole lattice numbers.
    FFTFrame(1.0f, 0.5f);
    EXPECT_EQ(m_node->m_lastHistorySteps, 10);
    EXPECT_EQ(m_node->m_historyTime, 0.0);
    float first[16];
    std::memcpy(first, m_node->m_bands.final, sizeof(first));
    std::vector<float> history = History();
    ASSERT_EQ(history.size(), size_t(kHistoryW) * kHistoryH);
    // Shared by both comparisons: the first eight mismatches are reported and later ones only
    // counted, which keeps a wholly wrong texture from flooding the log.
    int32_t bad = 0;
    for (uint32_t y = 0; y < kHistoryH; ++y)
        for (uint32_t x = 0; x < kHistoryW; ++x)
        {
            // Ten steps fill columns 0 to 10, one more than the step count, all with the same
            // sample. Columns further right are still empty.
            const float want = x <= 10 ? HistorySample(first, y, 1.0f) : 0.0f;
            if (!Near(history[y * kHistoryW + x], want) && bad++ < 8)
                ADD_FAILURE() << "(" << x << ", " << y << ") " << history[y * kHistoryW + x] << " against " << want;
        }

    // One 1/60 s step: two new columns, the rest one column on, faded.
    FFTFrame(1.05f, 1.0f / 60.0f);
    EXPECT_EQ(m_node->m_lastHistorySteps, 1);
    const std::vector<float> next = History();
    ASSERT_EQ(next.size(), history.size());
    // exp(-6 / 240) is about 0.975, so each shifted column loses about 2.5 percent.
    const float fade = std::exp(-(120.0f * 0.05f) / 240.0f);
    for (uint32_t y = 0; y < kHistoryH; ++y)
        for (uint32_t x = 0; x < kHistoryW; ++x)
        {
            // Columns 0 and 1 are settled first, so x - 1 never wraps below zero or reaches into
            // the row above.
            const float want = x <= 1 ? HistorySample(m_node->m_bands.final, y, 1.05f)
                                      : history[y * kHistoryW + x - 1] * fade;
            if (!Near(next[y * kHistoryW + x], want) && bad++ < 8)
                ADD_FAILURE() << "(" << x << ", " << y << ") " << next[y * kHistoryW + x] << " against " << want;
        }

    // A zero step: no history pass, the same history and image.
    const Image before = Emitted();
    D3D11::Texture* held = m_node->GetHistoryTexture();
    const int32_t passes = m_node->m_historyPasses;
    FFTFrame(1.05f, 0.0f);
    EXPECT_EQ(m_node->m_historyPasses, passes);
    EXPECT_EQ(m_node->GetHistoryTexture(), held);
    // Compared without a tolerance: a held history must be the same texels, not a close
    // recomputation.
    EXPECT_EQ(History(), next);
    const Image after = Emitted();
    EXPECT_EQ(after.pixels, before.pixels);
}

TEST_F(FFTTextureGeneratorGLTest, ImageShowsNewestColumnLeftBandZeroAtTopAndFalloffRange)
{
    if (NoDevice())
        GTEST_SKIP();
    m_history.FillBand(-1, 0, 1.0f);
    // Only the first columns and the rows near band 0 now hold anything; the edge checks below
    // rely on that.
    FFTFrame(1.0f, 0.5f);
    const std::vector<float> history = History();
    ASSERT_FALSE(history.empty());
    auto texel = [&](int32_t x, int32_t y) {
        return x < 0 || y < 0 || x >= int32_t(kHistoryW) || y >= int32_t(kHistoryH) ? 0.0f
                                                                                    : history[size_t(y) * kHistoryW + x];
    };
    // The emit pass on the CPU over the read-back history.
    auto emitted = [&](uint32_t px, uint32_t py, float falloff) {
        // Turns the pixel into a texel position, with texel centres at whole numbers. A falloff of
        // 0 gives -0.5, raised to 0, so the full width reads column 0.
        const float sx = std::max(PixelU(px, kFFTImageWidth) * falloff * 256.0f - 0.5f, 0.0f);
        const float sy = std::max(PixelV(py, kFFTImageHeight) * 128.0f - 0.5f, 0.0f);
        const auto x0 = int32_t(sx), y0 = int32_t(sy);
        const float fx = sx - float(x0), fy = sy - float(y0);
        auto column = [&](int32_t x) {
            return FFTCatmullRom(texel(x, y0 - 1), texel(x, y0), texel(x, y0 + 1), texel(x, y0 + 2), fy);
        };
        // Cubic down the column, linear across two columns. The clamp is needed because the cubic
        // dips below 0 beside the lit band.
        return std::clamp(column(x0) + (column(x0 + 1) - column(x0)) * fx, 0.0f, 1.0f);
    };
    struct Case
    {
        const char* name;
        float falloff;
        float shown;
    };
    for (const Case& c : {Case{"a third of the history", 0.3f, 0.3f}, Case{"column 0 across the width", 0.0f, 0.0f},
                          Case{"above 1 acts as 1", 2.0f, 1.0f}})
    {
        SCOPED_TRACE(c.name);
        m_node->m_falloffRange.m_currentValue = c.falloff;
        const Image image = Emitted();
        ExpectImage(image,
                    [&](uint32_t x, uint32_t y, uint32_t, Pixel& want) {
                        const float v = emitted(x, y, c.shown);
                        want = {v, v, v, 1.0f};
                        return true;
                    },
                    0.004f);
        // Band 0 lights the top rows only, and the newest columns most.
        EXPECT_GT(image.At(0, 0)[0], 0.2f);
        EXPECT_EQ(image.At(0, kFFTImageHeight - 1)[0], 0.0f);
        // With falloff 0 both corners read column 0 and match exactly. With 0.3 the right edge
        // reads near column 0.3 * 256 = 77, well past the filled ones, and shows 0.
        if (c.falloff == 0.0f)
            EXPECT_EQ(image.At(kFFTImageWidth - 1, 0)[0], image.At(0, 0)[0]);
        else
            EXPECT_EQ(image.At(kFFTImageWidth - 1, 0)[0], 0.0f);
    }
}

} // namespace
} // namespace Halvenmark::Fwd::GeneratorTesting
