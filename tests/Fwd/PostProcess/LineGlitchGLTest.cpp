#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <cstring>
#include <memory>
#include <utility>
#include <vector>

#include "D3D11/D3D11TestDevice.h"
#include "D3D11/RenderTarget.h"
#include "D3D11/RenderTargetCache.h"
#include "D3D11/Texture.h"
#include "Fwd/PostProcess/Glitch/BadDigitalPostProcess.h"
#include "Fwd/PostProcess/Glitch/DataMoshPostProcess.h"
#include "Fwd/Render/RenderContext.h"

// The line glitches on the software rasteriser: pixel sorting against the
// run rules, and the broken digital line against a CPU walk that names the
// source pixel each output pixel shows.

// Own namespace: the test sources compile in batches.
namespace Halvenmark::Fwd::LineGlitchGLTests {
namespace {

using Platform::Gpu::Format;

constexpr uint32_t kChannels = 4;

struct Image
{
    uint32_t width = 0;
    uint32_t height = 0;
    std::vector<float> texels;

    Image(uint32_t w, uint32_t h) : width(w), height(h), texels(size_t(w) * h * kChannels, 0.0f) {}
    float* At(uint32_t x, uint32_t y) { return &texels[(size_t(y) * width + x) * kChannels]; }
    const float* At(uint32_t x, uint32_t y) const { return &texels[(size_t(y) * width + x) * kChannels]; }
};

// Grey pixels of opaque alpha along one row.
Image GreyRow(const std::vector<float>& greys)
{
    Image image(uint32_t(greys.size()), 1);
    for (uint32_t x = 0; x < image.width; ++x)
    {
        float* p = image.At(x, 0);
        p[0] = p[1] = p[2] = greys[x];
        p[3] = 1.0f;
    }
    return image;
}

// Every pixel says where it came from: red its column / 64, green its row
// / 64, alpha 1.
Image Coordinates(uint32_t w, uint32_t h)
{
    Image image(w, h);
    for (uint32_t y = 0; y < h; ++y)
        for (uint32_t x = 0; x < w; ++x)
        {
            float* p = image.At(x, y);
            p[0] = float(x) / 64.0f;
            p[1] = float(y) / 64.0f;
            p[3] = 1.0f;
        }
    return image;
}

uint32_t Hash(uint32_t n)
{
    n = (n << 13) ^ n;
    return (n * (n * n * 15731u + 789221u) + 1376312589u) & 0x7FFFFFFFu;
}

// The broken line on the CPU: the source column of every output pixel.
std::vector<int> BrokenLine(int line, int count, float threshold, int minPixel, int maxPixel, int maxRepeat)
{
    std::vector<int> sources(size_t(count), 0);
    uint32_t n = uint32_t(line) * uint32_t(count);
    int source = 0, hold = 0, shown = 0;
    for (int x = 0; x < count; ++x)
    {
        if (hold <= 0)
        {
            shown = source % count;
            if (x >= minPixel && x < maxPixel)
            {
                if (float(Hash(n)) / 2147483648.0f > threshold)
                {
                    const int r = maxRepeat > 0 ? int(Hash(n + 3) % uint32_t(maxRepeat)) : 0;
                    if (Hash(n + 7) < 0x40000000u)
                        source += r;
                    else
                        hold = r;
                }
                n += 9;
            }
            ++source;
        }
        sources[size_t(x)] = shown;
        --hold;
    }
    return sources;
}

class LineGlitchGLTest : public D3D11::Test::D3D11GLTest
{
protected:
    void TearDown() override
    {
        // The context still binds the shared quad's buffers from the last
        // draw; they must go with the nodes.
        if (m_context)
            m_context->ClearState();
        m_sort.reset();
        m_digital.reset();
        D3D11GLTest::TearDown();
    }

    // Runs the node on the image and reads its result back.
    Image Run(BasePostProcessNode& node, const Image& image)
    {
        D3D11::RenderTargetCache& cache = *m_renderDevice->m_renderTargetCache;
        D3D11::RenderTarget* input = cache.GetRenderTarget(image.width, image.height, Format::R32G32B32A32_Float, 1);
        Image out(image.width, image.height);
        if (!input)
        {
            ADD_FAILURE() << "no input target";
            return out;
        }
        m_context->UpdateSubresource(input->m_texture->m_texture.Get(), 0, nullptr, image.texels.data(),
                                     image.width * kChannels * sizeof(float), 0);
        D3D11::RenderTarget* slot = input;
        node.Render(slot, m_ctx);
        EXPECT_NE(slot, input) << "the effect drew nothing";
        const std::vector<uint8_t> bytes = Read(*slot->m_texture);
        EXPECT_EQ(bytes.size(), out.texels.size() * sizeof(float));
        if (bytes.size() == out.texels.size() * sizeof(float))
            std::memcpy(out.texels.data(), bytes.data(), bytes.size());
        cache.UnlockRenderTarget(slot);
        return out;
    }

    DataMoshPostProcess& Sort(float threshold, int32_t direction)
    {
        m_sort = std::make_unique<DataMoshPostProcess>();
        m_sort->m_brightnessThreshold.m_currentValue = threshold;
        m_sort->m_direction = direction;
        return *m_sort;
    }

    BadDigitalPostProcess& Digital(float threshold, float posMin, float posMax, float repeat)
    {
        m_digital = std::make_unique<BadDigitalPostProcess>();
        m_digital->m_breakThreshold.m_currentValue = threshold;
        m_digital->m_breakPosMin.m_currentValue = posMin;
        m_digital->m_breakPosMax.m_currentValue = posMax;
        m_digital->m_maxRepeatLength.m_currentValue = repeat;
        return *m_digital;
    }

    std::unique_ptr<DataMoshPostProcess> m_sort;
    std::unique_ptr<BadDigitalPostProcess> m_digital;
    RenderContext m_ctx;
};

// The column each pixel of a coordinate image came from.
std::vector<int> SourceColumns(const Image& image, uint32_t row)
{
    std::vector<int> columns;
    for (uint32_t x = 0; x < image.width; ++x)
        columns.push_back(int(image.At(x, row)[0] * 64.0f + 0.5f));
    return columns;
}

TEST_F(LineGlitchGLTest, BrightRunsSortButForTheirLastPixelAlongRowsAndColumns)
{
    if (NoDevice())
        GTEST_SKIP();
    const std::vector<float> row = {0.0f, 0.9f, 0.6f, 0.8f, 0.7f, 0.0f, 0.0f, 0.0f};
    const std::vector<float> expected = {0.0f, 0.6f, 0.8f, 0.9f, 0.7f, 0.0f, 0.0f, 0.0f};
    for (const int32_t direction : {LineGlitchPostProcess::kRows, LineGlitchPostProcess::kColumns})
    {
        SCOPED_TRACE(direction);
        Image input = GreyRow(row);
        if (direction == LineGlitchPostProcess::kColumns)
        {
            // The same pixels down one column.
            Image column(1, input.width);
            for (uint32_t i = 0; i < input.width; ++i)
                std::memcpy(column.At(0, i), input.At(i, 0), sizeof(float) * kChannels);
            input = column;
        }
        const Image out = Run(Sort(0.5f, direction), input);
        for (uint32_t i = 0; i < row.size(); ++i)
        {
            const float* p = direction == LineGlitchPostProcess::kRows ? out.At(i, 0) : out.At(0, i);
            EXPECT_NEAR(p[0], expected[i], 1e-6f) << i;
            EXPECT_NEAR(p[3], 1.0f, 1e-6f) << i;
        }
    }
}

TEST_F(LineGlitchGLTest, ThresholdAboveEveryPixelLeavesTheImage)
{
    if (NoDevice())
        GTEST_SKIP();
    const Image input = GreyRow({0.3f, 0.9f, 0.1f, 0.8f, 0.2f, 0.95f, 0.4f, 0.6f});
    const Image out = Run(Sort(0.99f, LineGlitchPostProcess::kRows), input);
    EXPECT_EQ(out.texels, input.texels);
}

// Threshold 0 makes the whole row one run of 64: 32 samples of it are
// sorted (the last kept in place) and stretched back over the row.
TEST_F(LineGlitchGLTest, ThresholdZeroStretchesThirtyTwoSortedSamplesOverEachRow)
{
    if (NoDevice())
        GTEST_SKIP();
    constexpr uint32_t kWidth = 64;
    std::vector<float> greys(kWidth);
    for (uint32_t x = 0; x < kWidth; ++x)
        greys[x] = float((x * 37) % kWidth) / float(kWidth);
    const Image out = Run(Sort(0.0f, LineGlitchPostProcess::kRows), GreyRow(greys));

    // The samples: key (3 g + 1) / 3 orders as g does.
    std::array<float, 32> samples{};
    samples[0] = greys[0];
    for (uint32_t k = 1; k < 32; ++k)
        samples[k] = greys[k * kWidth / 32];
    for (int i = 1; i < 31; ++i)
        for (int j = i; j > 0 && samples[size_t(j - 1)] > samples[size_t(j)]; --j)
            std::swap(samples[size_t(j - 1)], samples[size_t(j)]);
    for (uint32_t k = 0; k < kWidth; ++k)
    {
        const float f = float(k) * 31.0f / float(kWidth);
        const uint32_t lower = uint32_t(f);
        const float want = samples[lower] + (samples[lower + 1] - samples[lower]) * (f - float(lower));
        EXPECT_NEAR(out.At(k, 0)[0], want, 1e-5f) << k;
    }
}

TEST_F(LineGlitchGLTest, BrokenLinesShowTheHashedSourcePixelsEveryFrameAlike)
{
    if (NoDevice())
        GTEST_SKIP();
    BadDigitalPostProcess& node = Digital(0.5f, 0.0f, 1.0f, 0.5f);
    const std::vector<int> row0 = {0, 6, 8, 9, 13, 13, 13, 13, 13, 14, 15, 15, 15, 15, 15, 0};
    const std::vector<int> row1 = {0, 1, 3, 4, 4, 4, 5, 6, 6, 6, 6, 6, 7, 7, 7, 7};
    // The CPU walk agrees with the fixed lists it is checked against.
    ASSERT_EQ(BrokenLine(0, 16, 0.5f, 0, 16, 8), row0);
    ASSERT_EQ(BrokenLine(1, 16, 0.5f, 0, 16, 8), row1);
    for (int frame = 0; frame < 2; ++frame)
    {
        SCOPED_TRACE(frame);
        const Image out = Run(node, Coordinates(16, 4));
        EXPECT_EQ(SourceColumns(out, 0), row0);
        EXPECT_EQ(SourceColumns(out, 1), row1);
        for (uint32_t y = 2; y < 4; ++y)
            EXPECT_EQ(SourceColumns(out, y), BrokenLine(int(y), 16, 0.5f, 0, 16, 8)) << y;
        for (uint32_t y = 0; y < 4; ++y)
            EXPECT_NEAR(out.At(5, y)[1], float(y) / 64.0f, 1e-6f) << "rows stay their own";
    }
    EXPECT_EQ(node.m_frameCounter, 2);
}

TEST_F(LineGlitchGLTest, BrokenColumnsFollowTheSameWalkDownEachColumn)
{
    if (NoDevice())
        GTEST_SKIP();
    BadDigitalPostProcess& node = Digital(0.3f, 0.25f, 0.75f, 0.25f);
    node.m_direction = LineGlitchPostProcess::kColumns;
    const Image out = Run(node, Coordinates(4, 32));
    for (uint32_t x = 0; x < 4; ++x)
    {
        // Positions 8..23 of each 32-pixel column break, repeats up to 8.
        const std::vector<int> rows = BrokenLine(int(x), 32, 0.3f, 8, 24, 8);
        for (uint32_t y = 0; y < 32; ++y)
        {
            EXPECT_EQ(int(out.At(x, y)[1] * 64.0f + 0.5f), rows[y]) << x << ", " << y;
            EXPECT_NEAR(out.At(x, y)[0], float(x) / 64.0f, 1e-6f) << x << ", " << y;
        }
    }
}

// Settings under which no line breaks: the image comes through whole.
TEST_F(LineGlitchGLTest, UnbrokenSettingsLeaveTheImage)
{
    if (NoDevice())
        GTEST_SKIP();
    struct Case
    {
        const char* what;
        float threshold, posMin, posMax, repeat;
    };
    const Case cases[] = {
        {"threshold 1", 1.0f, 0.0f, 1.0f, 0.5f},
        {"an empty stretch", 0.0f, 0.5f, 0.5f, 0.5f},
        // A remainder by 0 would be undefined; no length breaks nothing.
        {"no repeat length", 0.0f, 0.0f, 1.0f, 0.0f},
    };
    const Image input = Coordinates(16, 4);
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        const Image out = Run(Digital(c.threshold, c.posMin, c.posMax, c.repeat), input);
        EXPECT_EQ(out.texels, input.texels);
    }
}

// The longest lines the passes are built for: every loop of the line's
// thread reaches the line's end.
TEST_F(LineGlitchGLTest, LinesOf4096PixelsRunToTheirEnd)
{
    if (NoDevice())
        GTEST_SKIP();
    constexpr uint32_t kLength = 4096;
    std::vector<float> greys(kLength);
    for (uint32_t x = 0; x < kLength; ++x)
        greys[x] = float(x % 97) / 97.0f;
    const Image input = GreyRow(greys);
    EXPECT_EQ(Run(Digital(1.0f, 0.0f, 1.0f, 0.5f), input).texels, input.texels);

    // One run of the whole row, stretched from 32 sorted samples: the last
    // pixels mix the two largest sorted entries.
    const Image sorted = Run(Sort(0.0f, LineGlitchPostProcess::kRows), input);
    std::array<float, 32> samples{};
    samples[0] = greys[0];
    for (uint32_t k = 1; k < 32; ++k)
        samples[k] = greys[k * kLength / 32];
    for (int i = 1; i < 31; ++i)
        for (int j = i; j > 0 && samples[size_t(j - 1)] > samples[size_t(j)]; --j)
            std::swap(samples[size_t(j - 1)], samples[size_t(j)]);
    for (const uint32_t k : {0u, 2048u, kLength - 1})
    {
        const float f = float(k) * 31.0f / float(kLength);
        const uint32_t lower = uint32_t(f);
        EXPECT_NEAR(sorted.At(k, 0)[0], samples[lower] + (samples[lower + 1] - samples[lower]) * (f - float(lower)),
                    1e-5f)
            << k;
    }
}

} // namespace
} // namespace Halvenmark::Fwd::LineGlitchGLTests
