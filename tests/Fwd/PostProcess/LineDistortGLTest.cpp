/*
 * Checks the line distortion in two ways: the records its compute pass appends are matched against
 * the same cell rules worked out on the CPU, and the drawn image is checked for streaks on an
 * empty background. Make builds a node from Settings, Run puts an image through the whole effect,
 * and Records runs the effect once, then repeats the generating step to read its buffer back. Make
 * has to come before the other two. ExpectedRecords repeats the hash seeds and constants, so a
 * change to the cell rules must be made on both sides.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <memory>
#include <tuple>
#include <vector>

#include "D3D11/RenderTargetCache.h"
#include "D3D11/StructuredBuffer.h"
#include "Fwd/PostProcess/Distortion/LineDistortPostProcess.h"
#include "Fwd/PostProcess/StylisationGLTestSupport.h"
#include "Platform/Gpu/GpuTestDevice.h"

// The line distortion on the software rasteriser: the records the compute
// pass appends, compared with the cell rules evaluated on the CPU, and the
// streak image the draw makes of them.

// Own namespace: the test sources compile in batches.
namespace Halvenmark::Fwd::LineDistortGLTests {
namespace {

using Record = LineDistortPostProcess::LineRecord;
using StylisationTesting::Image;
using StylisationTesting::Texel;

// Integer noise in unsigned arithmetic, which wraps by definition. The mask clears the top bit, so
// results lie in 0 to 2^31 - 1; callers scale by 2^-31 for a range of 0 to 1, or by 2^-30 for 0 to
// 2.
uint32_t Hash(uint32_t n)
{
    const uint32_t m = (n << 13) ^ n;
    return (m * (m * m * 15731u + 789221u) + 1376312589u) & 0x7FFFFFFFu;
}

// ExpectedRecords reads neither rotation nor width, and the tests leave rotation at 0.
struct Settings
{
    float amount = 1.0f, rotation = 0.0f, threshold = 0.0f, sparseness = 1.0f, wave = 1.0f, width = 1.0f;
    float time = 0.0f;
};

// What the compute pass must append for the image, in no order.
std::vector<Record> ExpectedRecords(const Image& image, const Settings& s)
{
    std::vector<Record> records;
    // Dividing by 32 first drops partial groups: 72 x 40 gives 16 x 8 cells of 4 x 4 pixels, which
    // cover 64 x 32 pixels.
    const uint32_t cellsX = image.width / 32 * 8, cellsY = image.height / 32 * 8;
    for (uint32_t ty = 0; ty < cellsY; ++ty)
        for (uint32_t tx = 0; tx < cellsX; ++tx)
        {
            const uint32_t px = 4 * tx, py = 4 * ty;
            const Texel c = image.At(px, py);
            const float n0 = float(Hash(py * 2200u + px)) * 4.656612873e-10f;
            const float inverse = 1.0f / std::max(s.sparseness, 1.0f);
            // The share of cells kept falls with the square of the sparseness: 2 gives 0.25, so
            // about one bright cell in four stays.
            const float p = inverse * inverse;
            // The brightness test is strict, so a black cell fails even at threshold 0.
            if (!((c[0] + c[1] + c[2]) * 0.3333f > s.threshold) || !(p >= n0))
                continue;
            // Cells fade over the last quarter of the kept range: with p = 0.25, n0 = 0.125 gives
            // 2, clamped to 1, while n0 = 0.2 gives 0.8.
            const float f = std::clamp(4.0f * (1.0f - n0 / p), 0.0f, 1.0f);
            // Two seeds for one cell, distinct between cells while both indices stay below 2048.
            // Different multipliers and offsets then draw separate values from them.
            const uint32_t a = tx + 2048u * ty, b = ty + 2048u * tx;
            const float angle = float(Hash(7u * a + 1337u)) * 9.313225746e-10f - 1.0f;
            // Turns the colour about the grey axis by -1 to 1 radian. The three weights sum to 1,
            // so a grey pixel stays grey.
            const float sn = std::sin(angle), cs = std::cos(angle), m = (1.0f - cs) / 3.0f;
            const float w[3] = {m - sn * 0.57735027f, m + sn * 0.57735027f, m + cs};
            const float rotated[3] = {c[1] * w[0] + c[2] * w[1] + c[0] * w[2], c[2] * w[0] + c[0] * w[1] + c[1] * w[2],
                                      c[0] * w[0] + c[1] * w[1] + c[2] * w[2]};
            // Coverage stays in hash units until it is packed; the cut below is about a tenth of
            // 2^31.
            const float coverage = f * float(Hash(3u * b + 13u));
            if (!(coverage > 214748368.0f) || !(rotated[0] > 0.1f || rotated[1] > 0.1f || rotated[2] > 0.1f))
                continue;
            // The wave setting goes from full length at 0 to the plain |sin| at 1. With wave 1 and
            // time 0 the top row of cells gets length 0, yet its records are still appended.
            float length = float(Hash(a)) * 9.313225746e-10f * s.amount *
                           (1.0f + s.wave * (std::fabs(std::sin(0.01f * float(py) + s.time)) - 1.0f));
            if (Hash(13u * a + 123121u) > 1073741824u)
                length = -length;
            const float channels[4] = {rotated[0], rotated[1], rotated[2], coverage * 4.656612873e-10f};
            // Red goes into the lowest byte and coverage into the highest. The conversion
            // truncates: 0.5 becomes 127.
            uint32_t colour = 0;
            for (int k = 0; k < 4; ++k)
                colour |= uint32_t(std::clamp(channels[k], 0.0f, 1.0f) * 255.0f) << (8 * k);
            // Starts are in clip space with y pointing up, so pixel row 0 maps to 1; the hash then
            // adds up to about 0.005 to each coordinate.
            records.push_back({2.0f * float(px) / float(image.width) - 1.0f + float(Hash(3u * b + 17u)) * 2.3283064e-12f,
                               -(2.0f * float(py) / float(image.height) - 1.0f) +
                                   float(Hash(7u * b + 23u)) * 2.3283064e-12f,
                               length, colour});
        }
    return records;
}

// The append order is not fixed, so both lists are sorted by this before they are paired by index.
bool ByStart(const Record& l, const Record& r)
{
    return std::tie(l.y, l.x) < std::tie(r.y, r.x);
}

// Bright and dark patches of many hues; the top left corner pixel of each
// cell decides it.
Image Patches(uint32_t w, uint32_t h)
{
    Image image(w, h, {0, 0, 0, 1});
    for (uint32_t y = 0; y < h; ++y)
        for (uint32_t x = 0; x < w; ++x)
        {
            // The pixel block at x = 4, y = 0 gets cell 7, hence red 0.5, green 0.5 and blue 0;
            // the block at the origin is black and yields no record.
            const uint32_t cell = (x / 4) * 7 + (y / 4) * 13;
            image.Set(x, y, {float(cell % 5) / 4.0f, float(cell % 3) / 2.0f, float(cell % 7) / 6.0f, 1.0f});
        }
    return image;
}

class LineDistortGLTest : public StylisationTesting::StylisationGLTest
{
protected:
    void ReleaseEffects() override { m_lines.reset(); }

    // Each call replaces the node, so nothing carries over from earlier settings. The time goes
    // into the shared context instead of the node.
    void Make(const Settings& s)
    {
        m_lines = std::make_unique<LineDistortPostProcess>();
        m_lines->m_amount.m_currentValue = s.amount;
        m_lines->m_rotation.m_currentValue = s.rotation;
        m_lines->m_threshold.m_currentValue = s.threshold;
        m_lines->m_sparseness.m_currentValue = s.sparseness;
        m_lines->m_lineWaveAmount.m_currentValue = s.wave;
        m_lines->m_lineWidth.m_currentValue = s.width;
        m_ctx.m_time = s.time;
    }

    Image Run(const Image& input)
    {
        FillLayer(input);
        m_renderDevice->SetViewport(0, 0, input.width, input.height);
        m_lines->Execute(m_ctx, &m_manager);
        // The line buffer went back to the cache.
        EXPECT_EQ(LockedTargets(), 1);
        return ReadLayer();
    }

    // The records the compute pass appends for the image.
    std::vector<Record> Records(const Image& input)
    {
        (void)Run(input);
        // EXPECT does not leave the function, so the null check that follows is what protects the
        // dereference in GenerateLines.
        EXPECT_NE(m_lines->m_shader, nullptr);
        if (!m_lines->m_shader)
            return {};
        Core::Ref<D3D11::Texture> texture = MakeTexture(input);
        // Generates the lines a second time, outside Execute, to hold on to the buffer that Run
        // has already given back.
        D3D11::StructuredBufferLease lines =
            m_lines->GenerateLines(*m_lines->m_shader, m_ctx, *texture, input.width, input.height);
        EXPECT_TRUE(lines);
        if (!lines)
            return {};
        EXPECT_EQ(lines->m_elementCount, LineDistortPostProcess::RecordCapacity(input.width, input.height));
        D3D11::RenderTargetCache& cache = *m_renderDevice->m_renderTargetCache;
        D3D11::RawBufferLease count = cache.LeaseRawBuffer(16);
        lines->CopyCountTo(count.Get());
        const auto words = Platform::Gpu::Test::ReadBufferAs<uint32_t>(m_device, m_context, count->m_buffer.Get());
        std::vector<Record> all = Platform::Gpu::Test::ReadBufferAs<Record>(m_device, m_context, lines->m_buffer.Get());
        // The read-back spans the full capacity, so it is cut to the appended count. The minimum
        // keeps a counter beyond the capacity from growing the list with blank records.
        all.resize(std::min<size_t>(words.at(0), all.size()));
        return all;
    }

    std::unique_ptr<LineDistortPostProcess> m_lines;
};

TEST_F(LineDistortGLTest, BrightCellsAppendTheirLineRecords)
{
    if (NoDevice())
        GTEST_SKIP();
    // 72 x 40: the cells of the last partial group column and row are not
    // visited.
    const Image input = Patches(72, 40);
    Settings plain;
    Settings sparse = plain;
    sparse.sparseness = 2.0f;
    Settings waving = plain;
    waving.threshold = 0.4f;
    waving.wave = 0.5f;
    waving.time = 0.7f;
    waving.amount = 0.5f;
    for (const Settings& s : {plain, sparse, waving})
    {
        SCOPED_TRACE(testing::Message() << "sparseness " << s.sparseness << " threshold " << s.threshold);
        Make(s);
        std::vector<Record> got = Records(input);
        std::vector<Record> want = ExpectedRecords(input, s);
        ASSERT_FALSE(want.empty());
        // The loop below indexes both lists by the same i, so unequal sizes must stop the test
        // here.
        ASSERT_EQ(got.size(), want.size());
        std::sort(got.begin(), got.end(), ByStart);
        std::sort(want.begin(), want.end(), ByStart);
        for (size_t i = 0; i < got.size(); ++i)
        {
            EXPECT_NEAR(got[i].x, want[i].x, 1e-5f) << i;
            EXPECT_NEAR(got[i].y, want[i].y, 1e-5f) << i;
            EXPECT_NEAR(got[i].length, want[i].length, 1e-4f) << i;
            // Bytes are compared one by one with a tolerance of 1, because truncation can turn a
            // tiny float difference into a whole step.
            for (int k = 0; k < 4; ++k)
                EXPECT_LE(std::abs(int((got[i].colour >> (8 * k)) & 0xFF) - int((want[i].colour >> (8 * k)) & 0xFF)),
                          1)
                    << i << " byte " << k;
        }
    }
}

// At or below 1 the sparseness keeps every bright cell: 0.5 acts as 1.
TEST_F(LineDistortGLTest, SparsenessBelowOneActsAsOne)
{
    if (NoDevice())
        GTEST_SKIP();
    const Image input = Patches(64, 64);
    Settings s;
    s.sparseness = 0.5f;
    Make(s);
    std::vector<Record> half = Records(input);
    s.sparseness = 1.0f;
    Make(s);
    std::vector<Record> one = Records(input);
    ASSERT_FALSE(one.empty());
    ASSERT_EQ(half.size(), one.size());
    std::sort(half.begin(), half.end(), ByStart);
    std::sort(one.begin(), one.end(), ByStart);
    // Exact equality holds here because both lists come from the same pass with the same effective
    // settings.
    for (size_t i = 0; i < one.size(); ++i)
        EXPECT_TRUE(half[i].x == one[i].x && half[i].y == one[i].y && half[i].colour == one[i].colour) << i;
}

// The result holds only streaks over transparent black: a threshold no
// cell passes, or zero-length lines, leave it empty; otherwise only the
// streaks' grey (hue turns keep grey) shows, never the input itself.
TEST_F(LineDistortGLTest, OnlyTheStreaksShowOverTransparentBlack)
{
    if (NoDevice())
        GTEST_SKIP();
    // Its brightness is 2.4 x 0.3333, about 0.79992, so threshold 1 rejects each cell and
    // threshold 0 passes them on brightness.
    const Image grey(64, 48, {0.8f, 0.8f, 0.8f, 1.0f});
    struct Case
    {
        float amount, threshold;
        bool streaks;
    };
    for (const Case& c : {Case{1.0f, 1.0f, false}, Case{0.0f, 0.0f, false}, Case{1.0f, 0.0f, true}})
    {
        SCOPED_TRACE(testing::Message() << "amount " << c.amount << " threshold " << c.threshold);
        Settings s;
        s.amount = c.amount;
        s.threshold = c.threshold;
        s.width = 4.0f;
        Make(s);
        const Image got = Run(grey);
        size_t lit = 0, input = 0;
        for (uint32_t y = 0; y < got.height; ++y)
            for (uint32_t x = 0; x < got.width; ++x)
            {
                const Texel t = got.At(x, y);
                if (t[0] == 0.0f && t[1] == 0.0f && t[2] == 0.0f && t[3] == 0.0f)
                    continue;
                ++lit;
                input += StylisationTesting::TexelsNear(t, grey.At(x, y), 1e-3f) ? 1 : 0;
                ASSERT_NEAR(t[0], t[1], 1e-3f);
                ASSERT_NEAR(t[1], t[2], 1e-3f);
                ASSERT_LE(t[0], 0.8f + 1e-3f);
            }
        EXPECT_EQ(input, 0u);
        if (c.streaks)
        {
            EXPECT_GT(lit, 0u);
            // An upper bound of half the image, 1536 of 3072 pixels, catches a result that fills
            // the frame.
            EXPECT_LT(lit, size_t(got.width) * got.height / 2);
        }
        else
        {
            EXPECT_EQ(lit, 0u);
        }
    }
}

} // namespace
} // namespace Halvenmark::Fwd::LineDistortGLTests
