/*
 * Feeds DeepPixelBuffer a texture of per-pixel sample counts and a flat sample list, and compares
 * the results with a CPU calculation. BuildOffsets turns the counts into whole numbers and gives
 * each pixel the start of its own stretch in the list; SortSamples then orders each stretch, so it
 * depends on the offsets built before it. The offsets follow the pyramid's order of pixels rather
 * than rows, which PyramidOrder reproduces here. A separate test covers the effect and triangle
 * shared between buffers.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <memory>
#include <vector>

#include "D3D11/D3D11TestDevice.h"
#include "D3D11/StructuredBuffer.h"
#include "D3D11/Texture.h"
#include "Fwd/Particles/Core/DeepPixelBuffer.h"
#include "Fwd/Render/BaseShader.h"
#include "Fwd/Render/RenderContext.h"

// The deep pixel buffer on the software rasteriser, fed a sample list by the
// test: per-pixel counts, their prefix offsets through the pyramid against
// a CPU reference, and the per-pixel sort.

namespace Halvenmark::Fwd {
namespace {

using Platform::Gpu::Format;

// Neither square nor a power of two, so the pyramid has to pad the image to a side of 8 and a
// mix-up of width and height would show.
constexpr uint32_t kWidth = 5;
constexpr uint32_t kHeight = 3;

// Mirrors one 8 byte element of the sample buffer. The key holds the bits of a float, and the
// payload travels with it unread by the comparison.
struct Sample
{
    uint32_t key;
    uint32_t payload;
};

// The sort value: the key's bits read as a float, sign dropped, so -2 and 2 rank alike.
float KeyOf(const Sample& s)
{
    float f;
    std::memcpy(&f, &s.key, 4);
    return std::fabs(f);
}

uint32_t Bits(float f)
{
    uint32_t u;
    std::memcpy(&u, &f, 4);
    return u;
}

// The pyramid's order of the pixels of a power-of-two square: x the low bit
// of each pair, y the high one, coarsest pair first.
uint64_t PyramidOrder(uint32_t x, uint32_t y)
{
    // Interleaves the bits of x and y. For (3, 1), x gives 1 + 4 and y gives 2, so the pixel is
    // number 7; (1, 0) is 1, (0, 1) is 2 and (2, 0) is 4. Whole 2 by 2 blocks are therefore
    // finished before the next begins.
    uint64_t order = 0;
    for (uint32_t bit = 0; bit < 16; ++bit)
        order |= uint64_t((x >> bit) & 1) << (2 * bit) | uint64_t((y >> bit) & 1) << (2 * bit + 1);
    return order;
}

class DeepPixelBufferGLTest : public D3D11::Test::D3D11GLTest
{
protected:
    void SetUp() override
    {
        D3D11::Test::D3D11GLTest::SetUp();
        if (NoDevice())
            return;
        m_buffer = std::make_unique<DeepPixelBuffer>();
    }

    void TearDown() override
    {
        // All device objects are dropped before the base class takes the device down.
        m_buffer.reset();
        m_counts = nullptr;
        m_samples = nullptr;
        D3D11::Test::D3D11GLTest::TearDown();
    }

    // Expects kWidth * kHeight values, row by row; the last argument is the row pitch in bytes.
    void MakeCounts(const std::vector<float>& counts)
    {
        m_counts = Core::MakeRefAdopted(new D3D11::Texture);
        ASSERT_TRUE(m_counts->Create(kWidth, kHeight, 1, Format::R32_Float, false, counts.data(), kWidth * 4));
    }

    // Texel (x, y) of an R32 uint texture.
    std::vector<uint32_t> ReadTexels(D3D11::Texture& texture)
    {
        const std::vector<uint8_t> bytes = Read(texture);
        std::vector<uint32_t> texels(bytes.size() / 4);
        std::memcpy(texels.data(), bytes.data(), texels.size() * 4);
        return texels;
    }

    std::unique_ptr<DeepPixelBuffer> m_buffer;
    Core::Ref<D3D11::Texture> m_counts;
    Core::Ref<D3D11::StructuredBuffer> m_samples;
    RenderContext m_ctx;
};

TEST_F(DeepPixelBufferGLTest, BuffersShareOneEffectAndTriangleWithEveryTechnique)
{
    if (NoDevice())
        GTEST_SKIP();
    BaseShader* effect = m_buffer->GetEffect();
    ASSERT_NE(effect, nullptr);
    EXPECT_EQ(effect->GetLastError(), "");
    for (const char* technique : {"GenerateCellCounts", "HistopyramidCountDown", "HistopyramidCountUp",
                                  "HistopyramidCountUp0", "SortFragments8"})
        EXPECT_NE(effect->GetTechniqueByName(technique), nullptr) << technique;
    ASSERT_NE(m_buffer->GetFullScreenTriangle(), nullptr);
    {
        DeepPixelBuffer second;
        // The second buffer gets the very same objects, and its end at the close of this block
        // must not take them from the first.
        EXPECT_EQ(second.GetEffect(), effect);
        EXPECT_EQ(second.GetFullScreenTriangle(), m_buffer->GetFullScreenTriangle());
    }
    EXPECT_EQ(m_buffer->GetEffect(), effect);
    m_buffer->ReleaseShared();
    // After ReleaseShared the getters give null; they do not build the objects anew.
    EXPECT_EQ(m_buffer->GetEffect(), nullptr);
    EXPECT_EQ(m_buffer->GetFullScreenTriangle(), nullptr);
    // Nothing is held at construction.
    EXPECT_EQ(m_buffer->m_cellCountTexture, nullptr);
    EXPECT_EQ(m_buffer->m_renderTarget, nullptr);
    EXPECT_EQ(m_buffer->m_pixelBuffer, nullptr);
}

TEST_F(DeepPixelBufferGLTest, CountsAreHeldToTheMaximumAndOffsetsArePrefixSumsInPyramidOrder)
{
    if (NoDevice())
        GTEST_SKIP();
    constexpr uint32_t kMax = 6;
    // Chosen for the rounding and the limit: 2.9995 counts as 3, 0.5 as 0, and 7.4 and 100 are
    // both held to 6.
    const std::vector<float> counts = {0.0f, 1.0f, 2.9995f, 7.4f, 3.0f,  //
                                       5.0f, 0.5f, 100.0f,  4.0f, 1.0f,  //
                                       2.0f, 6.0f, 0.0f,    1.0f, 3.999f};
    MakeCounts(counts);
    ASSERT_TRUE(m_buffer->BuildOffsets(m_ctx, m_counts.Get(), kWidth, kHeight, kMax));
    ASSERT_NE(m_buffer->m_cellCountTexture, nullptr);
    ASSERT_NE(m_buffer->m_cellOffsetTexture, nullptr);
    const uint32_t side = DeepPixelBuffer::PyramidSide(kWidth, kHeight);
    ASSERT_EQ(side, 8u);
    // The texture is wider than the image because it holds the pyramid's levels as well, so texels
    // are indexed with its width and not with kWidth.
    const uint32_t columns = m_buffer->m_cellCountTexture->m_desc.width;
    const std::vector<uint32_t> cellCounts = ReadTexels(*m_buffer->m_cellCountTexture);
    const std::vector<uint32_t> cellOffsets = ReadTexels(*m_buffer->m_cellOffsetTexture);

    std::vector<uint32_t> expected(kWidth * kHeight);
    std::vector<uint32_t> pixels(kWidth * kHeight);
    uint32_t total = 0;
    for (uint32_t i = 0; i < counts.size(); ++i)
    {
        // The small addition before truncating catches counts that fell just short of a whole
        // number: 2.9995 becomes 3.0005 and so 3, where plain truncation would give 2.
        expected[i] = std::min(uint32_t(std::trunc(counts[i] + 0.001f)), kMax);
        pixels[i] = i;
        total += expected[i];
    }
    // Only real pixels are listed. The padding of the 8 by 8 square counts as empty and so shifts
    // no offset.
    std::sort(pixels.begin(), pixels.end(), [](uint32_t a, uint32_t b) {
        return PyramidOrder(a % kWidth, a / kWidth) < PyramidOrder(b % kWidth, b / kWidth);
    });
    uint32_t running = 0;
    for (uint32_t p : pixels)
    {
        const uint32_t x = p % kWidth, y = p / kWidth;
        SCOPED_TRACE(p);
        EXPECT_EQ(cellCounts[y * columns + x], expected[p]);
        // The offset is the sum of the counts before this pixel. The first ones in pyramid order
        // have counts 0, 1, 5, 0, 3 and so start at 0, 0, 1, 6, 6; an empty pixel shares its
        // offset with the next.
        EXPECT_EQ(cellOffsets[y * columns + x], running);
        running += expected[p];
    }
    // The top texel holds the total, at offset 0.
    const uint32_t top = DeepPixelBuffer::LevelColumn(side, DeepPixelBuffer::LevelCount(side) - 1);
    EXPECT_EQ(cellCounts[top], total);
    EXPECT_EQ(cellOffsets[top], 0u);

    m_buffer->ReleaseResources();
    EXPECT_EQ(m_buffer->m_cellCountTexture, nullptr);
    EXPECT_EQ(m_buffer->m_cellOffsetTexture, nullptr);
}

TEST_F(DeepPixelBufferGLTest, EachPixelsListIsSortedByKeyMagnitudeUpToSixtyFourSamples)
{
    if (NoDevice())
        GTEST_SKIP();
    // Above the largest list of 70, so no count is cut and the offsets cover the whole sample
    // list.
    constexpr uint32_t kMax = 80;
    std::vector<float> counts(kWidth * kHeight, 0.0f);
    // Includes empty and single-sample lists, lengths that are not powers of two, the sort limit
    // of 64 exactly, and 70 beyond it.
    const uint32_t perPixel[kWidth * kHeight] = {0, 1, 2, 3, 5, 8, 13, 64, 70, 4, 1, 0, 9, 17, 33};
    for (uint32_t i = 0; i < kWidth * kHeight; ++i)
        counts[i] = float(perPixel[i]);
    MakeCounts(counts);
    ASSERT_TRUE(m_buffer->BuildOffsets(m_ctx, m_counts.Get(), kWidth, kHeight, kMax));
    const uint32_t columns = m_buffer->m_cellCountTexture->m_desc.width;
    const std::vector<uint32_t> cellOffsets = ReadTexels(*m_buffer->m_cellOffsetTexture);

    uint32_t total = 0;
    for (uint32_t c : perPixel)
        total += c;
    // The list is filled without regard to pixels; which samples belong to which pixel follows
    // from the offsets alone.
    std::vector<Sample> samples(total);
    for (uint32_t i = 0; i < total; ++i)
    {
        // Keys of both signs in a scrambled order; the payload remembers
        // where each sample was.
        const float key = float((i * 7919u) % 1000u) * 0.01f * ((i % 3) == 0 ? -1.0f : 1.0f);
        // The magnitudes repeat only after 1000 samples, and there are 230, so no two are equal
        // and the expected order is unique. For example, sample 1 gets 9.19 and sample 3 gets
        // -7.57.
        samples[i] = {Bits(key), i};
    }
    m_samples = Core::MakeRefAdopted(new D3D11::StructuredBuffer);
    ASSERT_TRUE(m_samples->Create(total, 8, false, true, samples.data()));
    ASSERT_TRUE(m_buffer->SortSamples(m_ctx, m_samples.Get()));
    const std::vector<Sample> sorted =
        Platform::Gpu::Test::ReadBufferAs<Sample>(m_device, m_context, m_samples->m_buffer.Get());
    ASSERT_EQ(sorted.size(), total);

    for (uint32_t p = 0; p < kWidth * kHeight; ++p)
    {
        SCOPED_TRACE(p);
        const uint32_t offset = cellOffsets[(p / kWidth) * columns + p % kWidth];
        // For the pixel with 70 samples this is 64. The expected order comes from the first 64 of
        // its stretch, not from the 64 smallest of all 70.
        const uint32_t n = std::min(perPixel[p], DeepPixelBuffer::kMaxSortedSamples);
        std::vector<Sample> expected(samples.begin() + offset, samples.begin() + offset + n);
        std::stable_sort(expected.begin(), expected.end(),
                         [](const Sample& a, const Sample& b) { return KeyOf(a) < KeyOf(b); });
        for (uint32_t i = 0; i < n; ++i)
            EXPECT_EQ(KeyOf(sorted[offset + i]), KeyOf(expected[i])) << i;
        // Samples past the sorted count stay where they were.
        for (uint32_t i = n; i < perPixel[p]; ++i)
            EXPECT_EQ(sorted[offset + i].payload, offset + i);
        // The list keeps its samples.
        std::vector<uint32_t> before, after;
        // Payloads were the original indices, so once sorted they must be the run from offset to
        // offset + n - 1. A lost, doubled or foreign sample breaks that run, even where the keys
        // happen to look right.
        for (uint32_t i = 0; i < n; ++i)
        {
            before.push_back(offset + i);
            after.push_back(sorted[offset + i].payload);
        }
        std::sort(after.begin(), after.end());
        EXPECT_EQ(after, before);
    }
}

} // namespace
} // namespace Halvenmark::Fwd
