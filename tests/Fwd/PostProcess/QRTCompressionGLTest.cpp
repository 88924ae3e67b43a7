/*
 * Compresses images on the test device and compares the two planes that come back with a model of
 * the encoding on the CPU. One plane holds a red and green corner value per 8 by 8 block, the
 * other a byte per pixel with the red index in the low four bits and the green one in the high
 * four. Predict interpolates the stored corners, CpuIndex turns a source value into the expected
 * index, and Decode goes from index back to value. Tests that need a device skip themselves when
 * there is none.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "Base/Ref.h"
#include "D3D11/D3D11TestDevice.h"
#include "D3D11/RenderTarget.h"
#include "D3D11/RenderTargetCache.h"
#include "D3D11/StructuredBuffer.h"
#include "D3D11/Texture.h"
#include "Fwd/PostProcess/ImageCompression/QRTCompressionPostProcess.h"
#include "Fwd/Render/BaseShader.h"
#include "Fwd/Render/RenderContext.h"
#include "Fwd/Render/RenderManager.h"
#include "TestSupport/ReportCapture.h"

// The two-channel block compressor on the software rasteriser: its planes
// against a CPU encoder written from the block format, and its round trip.

namespace Halvenmark::Fwd {
namespace {

using Platform::Gpu::Format;

constexpr uint32_t kChannels = 4;

// An RGBA float image; pixels beyond its edge read as 0.
struct Image
{
    uint32_t width = 0;
    uint32_t height = 0;
    std::vector<float> texels;

    Image(uint32_t w, uint32_t h, std::array<float, 4> fill) : width(w), height(h), texels(size_t(w) * h * kChannels)
    {
        for (size_t i = 0; i < texels.size(); ++i)
            texels[i] = fill[i % kChannels];
    }
    float* At(uint32_t x, uint32_t y) { return &texels[(size_t(y) * width + x) * kChannels]; }
    // Coordinates are signed because the corner search asks for pixels left of and above the
    // image.
    std::array<float, 2> Rg(int32_t x, int32_t y) const
    {
        if (x < 0 || y < 0 || x >= int32_t(width) || y >= int32_t(height))
            return {0.0f, 0.0f};
        const float* t = &texels[(size_t(y) * width + x) * kChannels];
        return {t[0], t[1]};
    }
};

// The exponent field picks one of three cases. For 0x3C00 it is 15 with mantissa 0, so the result
// is 1024 * 2^-10 = 1. The sign is put in as a bit at the end, which keeps a negative zero
// negative.
float HalfToFloat(uint16_t half)
{
    const uint32_t sign = uint32_t(half >> 15) << 31;
    const int32_t exponent = (half >> 10) & 0x1F;
    const uint32_t mantissa = half & 0x3FF;
    float magnitude;
    // Zero and subnormals have no implied leading bit, so the mantissa counts steps of 2^-24.
    if (exponent == 0)
        magnitude = std::ldexp(float(mantissa), -24);
    else if (exponent == 31)
        magnitude = mantissa ? NAN : INFINITY;
    else
        magnitude = std::ldexp(float(mantissa | 0x400), exponent - 25);
    uint32_t bits;
    std::memcpy(&bits, &magnitude, 4);
    bits |= sign;
    std::memcpy(&magnitude, &bits, 4);
    return magnitude;
}

// The planes as the CPU sees them after a staging copy.
struct Planes
{
    uint32_t across = 0;
    uint32_t down = 0;
    std::vector<std::array<float, 2>> corners;
    std::vector<QRT2Block> blocks;

    // Blocks in the last row and column ask for a corner past the plane; reading 0 there makes
    // them interpolate towards 0, as the encoder does.
    std::array<float, 2> Corner(int32_t x, int32_t y) const
    {
        if (x < 0 || y < 0 || x >= int32_t(across) || y >= int32_t(down))
            return {0.0f, 0.0f};
        return corners[size_t(y) * across + x];
    }
    uint8_t Byte(uint32_t x, uint32_t y) const
    {
        // A block stores 64 bytes row by row, four to a 32-bit entry with the lowest byte first.
        // Pixel (5, 1) gives p = 13, so its byte is in entry 3, shifted down by 8.
        const QRT2Block& block = blocks[size_t(y / 8) * across + x / 8];
        const uint32_t p = (y % 8) * 8 + x % 8;
        return uint8_t(block.m_entries[p / 4] >> (8 * (p % 4)));
    }
};

// Prediction and range of channel c at pixel (x, y) from the planes'
// corners.
void Predict(const Planes& planes, uint32_t x, uint32_t y, int c, float& prediction, float& range)
{
    const int32_t bx = int32_t(x / 8), by = int32_t(y / 8);
    const float c00 = planes.Corner(bx, by)[c], c10 = planes.Corner(bx + 1, by)[c];
    const float c01 = planes.Corner(bx, by + 1)[c], c11 = planes.Corner(bx + 1, by + 1)[c];
    // Runs from 0 to 0.875: the first pixel of a block gets its corner exactly, and 1 would belong
    // to the next block.
    const float fx = float(x % 8) * 0.125f, fy = float(y % 8) * 0.125f;
    const float top = c00 + (c10 - c00) * fx, bottom = c01 + (c11 - c01) * fx;
    prediction = top + (bottom - top) * fy;
    range = std::max({c00, c10, c01, c11}) - std::min({c00, c10, c01, c11});
}

// The index stands for (index / 8 - 1) times the range, added to the prediction: 0 is a full range
// below, 8 is no difference and 15 is 0.875 of the range above. With range 0 the prediction comes
// back whatever the index.
float Decode(const Planes& planes, uint32_t x, uint32_t y, int c)
{
    float prediction, range;
    Predict(planes, x, y, c, prediction, range);
    const uint8_t byte = planes.Byte(x, y);
    const uint32_t index = c == 0 ? byte & 0xF : byte >> 4;
    return (float(index) * 0.125f - 1.0f) * range + prediction;
}

// The corner of block (bx, by): the block's top-left sample, or the nearest
// non-empty one within 7 pixels, rows before columns among equals.
std::array<float, 2> CpuCorner(const Image& image, int32_t bx, int32_t by)
{
    const int32_t cx = bx * 8, cy = by * 8;
    const std::array<float, 2> s = image.Rg(cx, cy);
    // Either channel reaching 0.001 is enough to keep the block's own sample. In the search below,
    // a neighbour has to exceed 0.001.
    if (s[0] >= 0.001f || s[1] >= 0.001f)
        return s;
    float best = 1e7f;
    std::array<float, 2> found{0.0f, 0.0f};
    for (int32_t dy = -7; dy <= 7; ++dy)
        for (int32_t dx = -7; dx <= 7; ++dx)
        {
            const std::array<float, 2> t = image.Rg(cx + dx, cy + dy);
            const float distance = std::sqrt(float(dx * dx + dy * dy));
            // The strict distance comparison keeps the first of equally distant samples, which is
            // what gives rows precedence over columns.
            if ((t[0] > 0.001f || t[1] > 0.001f) && distance < best)
            {
                best = distance;
                found = t;
            }
        }
    return found;
}

// The residual index of the value; false when it sits so near a step that
// float rounding may decide it either way.
bool CpuIndex(float value, float prediction, float range, uint32_t& index)
{
    // Equal corners give range 0; with inv at 0 the difference vanishes, q is 0.5 and the index is
    // 8.
    const float inv = range > 0.0f ? 1.0f / range : 0.0f;
    // Maps differences from -range to +range onto 0 to 1. The upper limit keeps steps at 15.984 or
    // less, so the index fits in four bits.
    const float q = std::clamp((value - prediction) * inv * 0.5f + 0.5f, 0.0f, 0.999f);
    const float steps = q * 16.0f;
    index = uint32_t(std::floor(steps));
    // A value held at either limit is accepted, since small errors around it fall in the same
    // step. Elsewhere steps must be more than 0.001 from a whole number; a range of 0 gives
    // exactly 8 and is left out.
    return q <= 0.0f || q >= 0.999f || std::fabs(steps - std::round(steps)) > 1e-3f;
}

class QRTCompressionGLTest : public D3D11::Test::D3D11GLTest
{
protected:
    void SetUp() override
    {
        D3D11GLTest::SetUp();
        // Without a device m_node stays null, so a test must check NoDevice() before it uses the
        // node.
        if (IsSkipped() || NoDevice())
            return;
        m_node = std::make_unique<QRTCompressionPostProcess>();
        BaseShader* effect = m_node->GetEffect();
        ASSERT_NE(effect, nullptr);
        // Looked up here so that a technique that cannot be found shows its name and the effect's
        // error, not wrong planes in some later check.
        for (const char* technique : {"CopyToOutput", "CompressBlocks", "CopySources", "DownsampleSource"})
            ASSERT_NE(effect->GetTechniqueByName(technique), nullptr) << technique << ": " << effect->GetLastError();
    }
    void TearDown() override
    {
        // The context still binds the shared quad's buffers from the last
        // draw; they must go with the node.
        if (m_context)
            m_context->ClearState();
        m_node.reset();
        D3D11GLTest::TearDown();
    }

    Core::Ref<D3D11::Texture> MakeSource(const Image& image)
    {
        auto texture = Core::MakeRefAdopted(new D3D11::Texture);
        // Non-fatal, since a fatal gtest assertion cannot be used in a function that returns a
        // value. The row pitch is in bytes: 16 pixels take 16 * 4 * 4 = 256.
        EXPECT_TRUE(texture->Create(image.width, image.height, 1, Format::R32G32B32A32_Float, false,
                                    image.texels.data(), image.width * kChannels * sizeof(float)));
        return texture;
    }

    // Compresses through the staging path and reads both planes back.
    Planes Compress(const Image& image)
    {
        Core::Ref<D3D11::Texture> source = MakeSource(image);
        Core::Ref<D3D11::Texture> stagingTexture;
        Core::Ref<D3D11::StructuredBuffer> stagingBuffer;
        // Both references go in empty, so the node makes a staging pair that fits this image.
        EXPECT_TRUE(m_node->CompressQRTBlocksToStaging(stagingTexture, stagingBuffer, source.Get(), m_ctx));
        return ReadStaging(stagingTexture.Get(), stagingBuffer.Get());
    }

    // A step that fails is recorded as a test failure, and the planes return as far as they were
    // read.
    Planes ReadStaging(D3D11::Texture* texture, D3D11::StructuredBuffer* buffer)
    {
        Planes planes;
        if (!texture || !buffer)
        {
            ADD_FAILURE() << "no staging planes";
            return planes;
        }
        planes.across = texture->m_desc.width;
        planes.down = texture->m_desc.height;
        D3D11::TextureMapping mapping;
        if (!texture->LockRead(0, mapping, true))
        {
            ADD_FAILURE() << "the staging corners cannot be read";
            return planes;
        }
        for (uint32_t y = 0; y < planes.down; ++y)
        {
            // Rows are rowPitch bytes apart, which can be more than across times the 4 bytes of a
            // corner.
            const auto* row = reinterpret_cast<const uint16_t*>(static_cast<const uint8_t*>(mapping.data) +
                                                                size_t(y) * mapping.rowPitch);
            for (uint32_t x = 0; x < planes.across; ++x)
                planes.corners.push_back({HalfToFloat(row[2 * x]), HalfToFloat(row[2 * x + 1])});
        }
        texture->Unlock(0);
        const void* words = buffer->LockRead(true);
        if (!words)
        {
            ADD_FAILURE() << "the staging blocks cannot be read";
            return planes;
        }
        planes.blocks.resize(buffer->m_elementCount);
        std::memcpy(planes.blocks.data(), words, planes.blocks.size() * sizeof(QRT2Block));
        buffer->Unlock();
        return planes;
    }

    std::unique_ptr<QRTCompressionPostProcess> m_node;
    RenderContext m_ctx;
};

// The reports about staging planes that did not fit, taken.
int StagingReports(TestSupport::ReportCapture& reports)
{
    // Take empties the capture, so a call counts what came in since the last one; reports on other
    // matters are taken along and not counted.
    int count = 0;
    for (const TestSupport::CapturedReport& report : reports.Take())
        count += report.text.find("staging planes") != std::string::npos;
    return count;
}

TEST(QRTCompressionTest, PlanesPadTheSourceToSixteenPixels)
{
    struct Case
    {
        uint32_t width, height, across, down;
    };
    // Sizes round up to 16 pixels before the division by 8, so both counts are even: 1080 becomes
    // 1088 and gives 136 rows, and a height of 1 gives 2.
    for (const Case c : {Case{1920, 1080, 240, 136}, Case{16, 16, 2, 2}, Case{17, 1, 4, 2}, Case{8, 32, 2, 4}})
    {
        const QRTCompressionPostProcess::PlaneSize planes = QRTCompressionPostProcess::PlanesOf(c.width, c.height);
        EXPECT_EQ(planes.blocksAcross, c.across) << c.width;
        EXPECT_EQ(planes.blocksDown, c.down) << c.height;
    }
    EXPECT_EQ(QRTCompressionPostProcess::PlanesOf(1920, 1080).BlockCount(), 32640u);
    EXPECT_EQ(QRTCompressionPostProcess::PlanesOf(1920, 1080).BlockCount() * sizeof(QRT2Block), 2088960u);
}

TEST(QRTCompressionTest, SubmitsWhileActiveAndAtLeastOneTenth)
{
    struct Case
    {
        bool activeFlag;
        float active;
        int entries;
    };
    for (const Case c : {Case{true, 0.1f, 1}, Case{true, 0.0999f, 0}, Case{false, 1.0f, 0}})
    {
        QRTCompressionPostProcess node;
        RenderManager rm;
        RenderContext ctx;
        node.SetActiveFlag(c.activeFlag);
        // SubmitRenderJobs goes by the current value, and no visit runs here to evaluate the
        // envelope, so the test sets that value itself.
        node.m_active.m_currentValue = c.active;
        node.SubmitRenderJobs(ctx, &rm);
        EXPECT_EQ(rm.m_postProcesses.GetCount(), c.entries) << c.activeFlag << " " << c.active;
        std::unique_ptr<Core::BaseNode> clone(node.CreateClone());
        EXPECT_NE(dynamic_cast<QRTCompressionPostProcess*>(clone.get()), nullptr);
    }
}

TEST_F(QRTCompressionGLTest, AFullHdFrameGivesPlanesOfThePaddedSize)
{
    if (NoDevice())
        GTEST_SKIP();
    Core::Ref<D3D11::Texture> source = MakeSource(Image(1920, 1080, {0.25f, 0.5f, 0.0f, 1.0f}));
    D3D11::RenderTarget* corners = nullptr;
    D3D11::StructuredBuffer* blocks = nullptr;
    ASSERT_TRUE(m_node->CompressQRTBlocks(corners, blocks, source.Get(), m_ctx));
    ASSERT_NE(corners, nullptr);
    ASSERT_NE(blocks, nullptr);
    EXPECT_EQ(corners->m_desc.width, 240u);
    EXPECT_EQ(corners->m_desc.height, 136u);
    EXPECT_EQ(corners->m_desc.format, Format::R16G16_Float);
    EXPECT_EQ(blocks->m_elementCount, 32640u);
    EXPECT_EQ(uint64_t(blocks->m_elementCount) * blocks->m_elementSize, 2088960u);
    D3D11::RenderTargetCache& cache = *m_renderDevice->m_renderTargetCache;
    // The planes come out of the cache still locked, and the caller has to give both back, the
    // block buffer through the pool of structured buffers.
    cache.UnlockRenderTarget(corners);
    cache.UnlockEntry(cache.m_structuredBuffers, blocks);
}

TEST_F(QRTCompressionGLTest, ResidualsStepInEighthsOfTheCornerRange)
{
    if (NoDevice())
        GTEST_SKIP();
    // Red corners 0, 1 above 0, 1 in block (0, 0); green 0.5 everywhere, so
    // no corner is empty and green's range is 0 there.
    Image image(16, 16, {0.3f, 0.5f, 0.7f, 0.2f});
    image.At(0, 0)[0] = 0.0f;
    image.At(8, 0)[0] = 1.0f;
    image.At(0, 8)[0] = 0.0f;
    image.At(8, 8)[0] = 1.0f;
    image.At(4, 0)[0] = 0.75f;
    image.At(4, 1)[0] = 0.6f;
    const Planes planes = Compress(image);
    ASSERT_EQ(planes.blocks.size(), 4u);

    struct Case
    {
        uint32_t x, y;
        uint32_t redIndex;
        float decoded;
    };
    // At (4, 0) the corners predict 0.5 with range 1: q = 0.25 * 0.5 + 0.5 = 0.625 is step 10,
    // which decodes to 0.75 again. At (4, 1) the prediction is also 0.5; 0.6 gives 8.8 steps, cut
    // to 8, and decodes to 0.5.
    for (const Case c : {Case{4, 0, 10, 0.75f}, Case{4, 1, 8, 0.5f}})
    {
        EXPECT_EQ(planes.Byte(c.x, c.y) & 0xF, c.redIndex) << c.x << ", " << c.y;
        EXPECT_FLOAT_EQ(Decode(planes, c.x, c.y, 0), c.decoded) << c.x << ", " << c.y;
    }
    // Just block (0, 0) is flat in green: the other blocks interpolate with corners outside the
    // plane, which read 0.
    for (uint32_t y = 0; y < 8; ++y)
        for (uint32_t x = 0; x < 8; ++x)
        {
            EXPECT_EQ(planes.Byte(x, y) >> 4, 8u) << x << ", " << y;
            EXPECT_FLOAT_EQ(Decode(planes, x, y, 1), 0.5f) << x << ", " << y;
        }
}

TEST_F(QRTCompressionGLTest, PlanesMatchTheCpuEncoderOnRandomImages)
{
    if (NoDevice())
        GTEST_SKIP();
    std::mt19937 random(17);
    std::uniform_real_distribution<float> value(0.0f, 1.0f);
    // 27 x 21 pads to 32 x 32: pixels beyond the source encode as 0 and the
    // last block row and column interpolate towards 0. Empty patches make
    // corners search their neighbourhood.
    Image image(27, 21, {0.0f, 0.0f, 0.0f, 1.0f});
    for (uint32_t y = 0; y < image.height; ++y)
        for (uint32_t x = 0; x < image.width; ++x)
        {
            // Patches of 5 by 3 pixels, a third of them empty. Corner (2, 0) at pixel (16, 0)
            // falls in one, as 16 / 5 + 0 = 3, and has to search; pixel (8, 0) gives 1 and keeps
            // its own sample.
            const bool empty = (x / 5 + y / 3) % 3 == 0;
            image.At(x, y)[0] = empty ? 0.0f : value(random);
            image.At(x, y)[1] = empty ? 0.0f : value(random);
        }
    const Planes planes = Compress(image);
    ASSERT_EQ(planes.across, 4u);
    ASSERT_EQ(planes.down, 4u);
    int filled = 0;
    for (int32_t by = 0; by < 4; ++by)
        for (int32_t bx = 0; bx < 4; ++bx)
        {
            const std::array<float, 2> want = CpuCorner(image, bx, by);
            filled += image.Rg(bx * 8, by * 8) != want;
            // The tolerance covers the rounding of corners to half floats.
            for (int c = 0; c < 2; ++c)
                EXPECT_NEAR(planes.Corner(bx, by)[c], want[c], 1e-3f) << bx << ", " << by << " channel " << c;
        }
    EXPECT_GT(filled, 0) << "no corner was filled from its neighbourhood";

    int compared = 0;
    for (uint32_t y = 0; y < 32; ++y)
        for (uint32_t x = 0; x < 32; ++x)
            for (int c = 0; c < 2; ++c)
            {
                float prediction, range;
                // Uses the corners read back, not CpuCorner, so their rounding enters the expected
                // index as it enters the decoding.
                Predict(planes, x, y, c, prediction, range);
                uint32_t want;
                if (!CpuIndex(image.Rg(int32_t(x), int32_t(y))[c], prediction, range, want))
                    continue;
                const uint8_t byte = planes.Byte(x, y);
                EXPECT_EQ(c == 0 ? byte & 0xFu : uint32_t(byte >> 4), want) << x << ", " << y << " channel " << c;
                ++compared;
            }
    // Of 32 * 32 * 2 = 2048 values, those too near a step are skipped; this lower bound makes sure
    // that the skips do not hollow out the test.
    EXPECT_GT(compared, 1800);
}

TEST_F(QRTCompressionGLTest, AnEmptyCornerTakesTheNearestSampleRowsFirst)
{
    if (NoDevice())
        GTEST_SKIP();
    // Around corner (1, 1) at pixel (8, 8), which is empty: a farther sample
    // found first, then three at distance √5. Of those the scan meets
    // (-1, -2) first (row -2 before row -1, column -1 before column 1).
    Image image(32, 16, {0.0f, 0.0f, 0.0f, 1.0f});
    struct Sample
    {
        int32_t dx, dy;
        float red;
    };
    // The scan takes 0.9 at distance 3, then 0.3 in row -2; the later samples at √5 are no nearer
    // and do not replace it.
    for (const Sample s : {Sample{0, -3, 0.9f}, Sample{1, -2, 0.2f}, Sample{-1, -2, 0.3f}, Sample{2, -1, 0.4f},
                           Sample{1, 2, 0.6f}})
        image.At(uint32_t(8 + s.dx), uint32_t(8 + s.dy))[0] = s.red;
    const Planes planes = Compress(image);
    ASSERT_EQ(planes.across, 4u);
    EXPECT_NEAR(planes.Corner(1, 1)[0], 0.3f, 1e-3f);
    EXPECT_EQ(planes.Corner(1, 1)[1], 0.0f);
    // Corner (3, 0) has nothing within 7 pixels.
    EXPECT_EQ(planes.Corner(3, 0)[0], 0.0f);
    for (int32_t by = 0; by < 2; ++by)
        for (int32_t bx = 0; bx < 4; ++bx)
            EXPECT_NEAR(planes.Corner(bx, by)[0], CpuCorner(image, bx, by)[0], 1e-3f) << bx << ", " << by;
}

TEST_F(QRTCompressionGLTest, RenderShowsTheRoundTripWithBlueZeroAndAlphaOne)
{
    if (NoDevice())
        GTEST_SKIP();
    // Blue and alpha start at 0.8 and 0.25, so the 0 and 1 expected below cannot come from the
    // source.
    Image image(24, 16, {0.0f, 0.0f, 0.8f, 0.25f});
    for (uint32_t y = 0; y < image.height; ++y)
        for (uint32_t x = 0; x < image.width; ++x)
        {
            image.At(x, y)[0] = float(x) / 24.0f;
            image.At(x, y)[1] = float((x * 7 + y * 3) % 11) / 10.0f;
        }
    // The same image goes through the staging path first; decoding these planes on the CPU gives
    // the pixels that Render should show.
    const Planes planes = Compress(image);

    D3D11::RenderTargetCache& cache = *m_renderDevice->m_renderTargetCache;
    D3D11::RenderTarget* input = cache.GetRenderTarget(24, 16, Format::R32G32B32A32_Float, 1);
    ASSERT_NE(input, nullptr);
    m_context->UpdateSubresource(input->m_texture->m_texture.Get(), 0, nullptr, image.texels.data(),
                                 24 * kChannels * sizeof(float), 0);
    // Render takes its input through slot, puts its output there and hands the input back to the
    // cache, so the test does not release the lock it took above.
    D3D11::RenderTarget* slot = input;
    m_node->Render(slot, m_ctx);
    ASSERT_NE(slot, input);
    EXPECT_EQ(slot->m_desc.width, 24u);
    EXPECT_EQ(slot->m_desc.format, Format::R32G32B32A32_Float);
    std::vector<float> out(24 * 16 * kChannels);
    const std::vector<uint8_t> bytes = Read(*slot->m_texture);
    ASSERT_EQ(bytes.size(), out.size() * sizeof(float));
    std::memcpy(out.data(), bytes.data(), bytes.size());
    for (uint32_t y = 0; y < 16; ++y)
        for (uint32_t x = 0; x < 24; ++x)
        {
            const float* p = &out[(size_t(y) * 24 + x) * kChannels];
            ASSERT_NEAR(p[0], Decode(planes, x, y, 0), 1e-5f) << x << ", " << y;
            ASSERT_NEAR(p[1], Decode(planes, x, y, 1), 1e-5f) << x << ", " << y;
            ASSERT_EQ(p[2], 0.0f) << x << ", " << y;
            ASSERT_EQ(p[3], 1.0f) << x << ", " << y;
        }
    // The input went back to the cache: the next request of its shape gets
    // it again.
    D3D11::RenderTarget* again = cache.GetRenderTarget(24, 16, Format::R32G32B32A32_Float, 1);
    EXPECT_EQ(again, input);
    cache.UnlockRenderTarget(again);
    cache.UnlockRenderTarget(slot);
}

TEST_F(QRTCompressionGLTest, ReusedStagingOfAnotherShapeIsMadeAgainAndReportedOnce)
{
    if (NoDevice())
        GTEST_SKIP();
    Core::Ref<D3D11::Texture> small = MakeSource(Image(16, 16, {0.5f, 0.5f, 0.0f, 1.0f}));
    Core::Ref<D3D11::Texture> large = MakeSource(Image(32, 24, {0.25f, 0.75f, 0.0f, 1.0f}));
    Core::Ref<D3D11::Texture> stagingTexture;
    Core::Ref<D3D11::StructuredBuffer> stagingBuffer;
    TestSupport::ReportCapture reports;
    // Empty references count as a first use, not a misfit: the pair is made without a report.
    ASSERT_TRUE(m_node->CompressQRTBlocksToStaging(stagingTexture, stagingBuffer, small.Get(), m_ctx));
    ASSERT_NE(stagingTexture, nullptr);
    EXPECT_EQ(stagingTexture->m_desc.width, 2u);
    EXPECT_EQ(stagingBuffer->m_elementCount, 4u);
    EXPECT_EQ(StagingReports(reports), 0);

    // A fitting pair is kept as it is.
    D3D11::Texture* const keptTexture = stagingTexture.Get();
    ASSERT_TRUE(m_node->CompressQRTBlocksToStaging(stagingTexture, stagingBuffer, small.Get(), m_ctx));
    EXPECT_EQ(stagingTexture.Get(), keptTexture);

    // The larger frame's planes do not fit the old pair: both are made
    // again and carry this frame.
    ASSERT_TRUE(m_node->CompressQRTBlocksToStaging(stagingTexture, stagingBuffer, large.Get(), m_ctx));
    EXPECT_EQ(stagingTexture->m_desc.width, 4u);
    EXPECT_EQ(stagingTexture->m_desc.height, 4u);
    EXPECT_EQ(stagingBuffer->m_elementCount, 16u);
    const Planes planes = ReadStaging(stagingTexture.Get(), stagingBuffer.Get());
    // 0.25 and 0.75 are exact as half floats, so plain equality holds.
    EXPECT_EQ(planes.Corner(0, 0)[0], 0.25f);
    EXPECT_EQ(planes.Corner(0, 0)[1], 0.75f);
    // Texture and buffer were both replaced, yet the node reports it once.
    EXPECT_EQ(StagingReports(reports), 1);

    // A texture of the right size in another format is not the plane's
    // either; this node has reported already.
    auto wrongFormat = Core::MakeRefAdopted(new D3D11::Texture);
    ASSERT_TRUE(wrongFormat->CreateStaging(4, 4, Format::R8G8B8A8_Unorm));
    stagingTexture = wrongFormat;
    ASSERT_TRUE(m_node->CompressQRTBlocksToStaging(stagingTexture, stagingBuffer, large.Get(), m_ctx));
    // wrongFormat still holds the old texture, so a new one cannot turn up at the same address and
    // spoil the comparison.
    EXPECT_NE(stagingTexture.Get(), wrongFormat.Get());
    EXPECT_EQ(stagingTexture->m_desc.format, Format::R16G16_Float);
    EXPECT_EQ(StagingReports(reports), 0);
}

TEST_F(QRTCompressionGLTest, NothingIsProducedWithoutASource)
{
    if (NoDevice())
        GTEST_SKIP();
    // A non-null start shows that the call itself writes null when it fails; the value is just a
    // marker.
    D3D11::RenderTarget* corners = reinterpret_cast<D3D11::RenderTarget*>(uintptr_t(0x10));
    D3D11::StructuredBuffer* blocks = reinterpret_cast<D3D11::StructuredBuffer*>(uintptr_t(0x10));
    EXPECT_FALSE(m_node->CompressQRTBlocks(corners, blocks, nullptr, m_ctx));
    EXPECT_EQ(corners, nullptr);
    EXPECT_EQ(blocks, nullptr);
    Core::Ref<D3D11::Texture> stagingTexture;
    Core::Ref<D3D11::StructuredBuffer> stagingBuffer;
    EXPECT_FALSE(m_node->CompressQRTBlocksToStaging(stagingTexture, stagingBuffer, nullptr, m_ctx));
    EXPECT_EQ(stagingTexture, nullptr);
    EXPECT_EQ(stagingBuffer, nullptr);
}

} // namespace
} // namespace Halvenmark::Fwd
