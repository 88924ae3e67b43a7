/*
 * Calls the static grid and count rules directly, then drives two glitch nodes through a fixture
 * that uploads a small float image, lets a node draw on it and reads the pixels back. Frame runs a
 * node's whole render, while Marked bypasses its random generation and draws hand-written records,
 * so the expected blocks are known exactly. Setting m_breakupFrameAmount to zero is how the tests
 * keep a node from making records of its own.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <memory>
#include <vector>

#include "Base/Ref.h"
#include "D3D11/D3D11TestDevice.h"
#include "D3D11/RenderTarget.h"
#include "D3D11/RenderTargetCache.h"
#include "D3D11/StructuredBuffer.h"
#include "D3D11/Texture.h"
#include "Fwd/PostProcess/Glitch/DigitalChromaGlitchPostProcess.h"
#include "Fwd/PostProcess/Glitch/DigitalColourBlocksPostProcess.h"
#include "Fwd/Render/RenderContext.h"
#include "Platform/Gpu/GpuTestDevice.h"

// The block glitches: their grid and generation rules on the CPU, and on
// the software rasteriser the marking of blocks by records, the held frame
// of each generation and the record buffer's bound.

// Own namespace: the test sources compile in batches.
namespace Halvenmark::Fwd::BlockGlitchGLTests {
namespace {

using Platform::Gpu::Format;
using Record = BlockGlitchPostProcess::GlitchRecord;

// At block size 8 this is 4 x 2 blocks. Both sides are powers of two, so the gradient's x / 32 and
// y / 16 are exact in float.
constexpr uint32_t kWidth = 32;
constexpr uint32_t kHeight = 16;

// Must stay four packed floats: rows are uploaded to an R32G32B32A32_Float target and copied back
// as raw bytes.
struct Texel
{
    float r, g, b, a;
};

std::vector<Texel> Filled(Texel texel)
{
    return std::vector<Texel>(size_t(kWidth) * kHeight, texel);
}

// Red and green say where a pixel sits.
std::vector<Texel> Gradient()
{
    std::vector<Texel> texels(size_t(kWidth) * kHeight);
    for (uint32_t y = 0; y < kHeight; ++y)
        for (uint32_t x = 0; x < kWidth; ++x)
            texels[size_t(y) * kWidth + x] = {float(x) / kWidth, float(y) / kHeight, 0.5f, 1.0f};
    return texels;
}

TEST(BlockGlitchTest, BlockSizeIsTruncatedInsideOneTo128AndEveryGridSideIsAtLeastOne)
{
    struct Case
    {
        float size;
        uint32_t width, height;
        uint32_t block, across, down;
    };
    // A partial block counts as a whole one: 360 rows at block size 128 give 3 down, and 20 x 10
    // at 16 gives 2 x 1.
    const Case cases[] = {{0.5f, 10, 4, 1, 10, 4},    {300.0f, 640, 360, 128, 5, 3}, {16.0f, 20, 10, 16, 2, 1},
                          {16.9f, 32, 32, 16, 2, 2}, {64.0f, 8, 8, 64, 1, 1},     {-3.0f, 2, 2, 1, 2, 2}};
    for (const Case& c : cases)
    {
        const BlockGlitchPostProcess::BlockGrid grid = BlockGlitchPostProcess::GridFor(c.size, c.width, c.height);
        EXPECT_EQ(grid.blockSize, c.block) << c.size;
        EXPECT_EQ(grid.width, c.across) << c.size;
        EXPECT_EQ(grid.height, c.down) << c.size;
    }
}

TEST(BlockGlitchTest, AGenerationMakesRecordsOnlyWhenItsFrameDrawAllows)
{
    // A frame amount of zero gives no records whatever the amount. The seed at 0.5 is 50 steps of
    // a hundredth, each worth 1337.
    EXPECT_EQ(BlockGlitchPostProcess::NewRecordCount(1.0f, 0.0f, 1337), 0u);
    EXPECT_EQ(BlockGlitchPostProcess::SeedOffsetAt(0.5f), 50u * 1337u);
    uint32_t made = 0;
    for (uint32_t t = 0; t < 20; ++t)
    {
        const uint32_t seed = BlockGlitchPostProcess::SeedOffsetAt(float(t) * 0.01f);
        const uint32_t count = BlockGlitchPostProcess::NewRecordCount(1.0f, 2.0f, seed);
        EXPECT_LE(count, 1024u);
        // The amount counts squared.
        const float quarter = float(BlockGlitchPostProcess::NewRecordCount(0.5f, 2.0f, seed));
        // Half the amount squared is a quarter of the count; the tolerance of one leaves room for
        // whole-number counts.
        EXPECT_NEAR(quarter, 0.25f * float(count), 1.0f);
        made += count;
    }
    // Without this the loop could pass on twenty zero counts, which satisfy both checks above.
    EXPECT_GT(made, 0u);
}

class BlockGlitchGLTest : public D3D11::Test::D3D11GLTest
{
protected:
    void SetUp() override
    {
        D3D11GLTest::SetUp();
        // The nodes stay null when there is no device, so each device test must check NoDevice()
        // before using them.
        if (IsSkipped() || NoDevice())
            return;
        m_ctx.m_timeStep = 1.0f / 60.0f;
        m_ctx.m_time = 1.0f;
        // Made with the device open, so that they take the shared geometry.
        m_blocks = std::make_unique<DigitalColourBlocksPostProcess>();
        m_chroma = std::make_unique<DigitalChromaGlitchPostProcess>();
    }
    void TearDown() override
    {
        // Unbinds everything first, so the context no longer holds what the nodes and buffers are
        // about to release; the base then tears down last.
        if (m_context)
            m_context->ClearState();
        m_blocks.reset();
        m_chroma.reset();
        m_buffers.clear();
        D3D11GLTest::TearDown();
    }

    D3D11::RenderTargetCache& Cache() { return *m_renderDevice->m_renderTargetCache; }

    // Returns a target taken from the cache, or null; the caller hands it back with
    // UnlockRenderTarget.
    D3D11::RenderTarget* Input(const std::vector<Texel>& texels)
    {
        D3D11::RenderTarget* input = Cache().GetRenderTarget(kWidth, kHeight, Format::R32G32B32A32_Float, 1);
        if (input)
            m_context->UpdateSubresource(input->m_texture->m_texture.Get(), 0, nullptr, texels.data(),
                                         kWidth * sizeof(Texel), 0);
        return input;
    }

    // A size mismatch records a failure but still returns a full image of zeros, so callers can
    // index the result.
    std::vector<Texel> ReadBack(D3D11::RenderTarget& target)
    {
        std::vector<Texel> out(size_t(kWidth) * kHeight);
        const std::vector<uint8_t> bytes = Read(*target.m_texture);
        if (bytes.size() == out.size() * sizeof(Texel))
            std::memcpy(out.data(), bytes.data(), bytes.size());
        else
            ADD_FAILURE() << "read " << bytes.size() << " bytes";
        return out;
    }

    // One frame of the node on the texels, read back.
    std::vector<Texel> Frame(BasePostProcessNode& node, const std::vector<Texel>& texels)
    {
        D3D11::RenderTarget* slot = Input(texels);
        if (!slot)
        {
            // The empty result would compare as unchanged in ChangedPixels, so the failure
            // recorded here is what fails the test.
            ADD_FAILURE() << "no input";
            return {};
        }
        node.Render(slot, m_ctx);
        std::vector<Texel> out = ReadBack(*slot);
        Cache().UnlockRenderTarget(slot);
        return out;
    }

    // m_buffers keeps a reference, so the returned buffer stays valid until TearDown, even after
    // further calls.
    D3D11::StructuredBuffer& Records(const std::vector<Record>& records)
    {
        auto buffer = Core::MakeRefAdopted(new D3D11::StructuredBuffer);
        EXPECT_TRUE(buffer->Create(uint32_t(records.size()), sizeof(Record), false, false, records.data()));
        m_buffers.push_back(buffer);
        return *buffer;
    }

    // The blocks of these records drawn over the gradient, read back. The
    // node has rendered once (with no new glitches) so its effect and
    // variables are set.
    std::vector<Texel> Marked(BlockGlitchPostProcess& node, const std::vector<Record>& records)
    {
        // These settings remain on the node after the call. The preparatory frame draws into its
        // own target, so the records go over a freshly uploaded gradient.
        node.m_breakupFrameAmount.m_currentValue = 0.0f;
        node.m_blockSize.m_currentValue = 8.0f;
        (void)Frame(node, Gradient());
        D3D11::RenderTarget* slot = Input(Gradient());
        const uint32_t groups = uint32_t(records.size());
        node.DrawBlocks(m_ctx, slot, Records(records), &groups);
        std::vector<Texel> out = ReadBack(*slot);
        Cache().UnlockRenderTarget(slot);
        return out;
    }

    std::unique_ptr<DigitalColourBlocksPostProcess> m_blocks;
    std::unique_ptr<DigitalChromaGlitchPostProcess> m_chroma;
    std::vector<Core::Ref<D3D11::StructuredBuffer>> m_buffers;
    RenderContext m_ctx;
};

// Stops at the shorter image, ignores alpha, and adds one for each pixel whose summed red, green
// and blue difference passes the threshold.
size_t ChangedPixels(const std::vector<Texel>& a, const std::vector<Texel>& b)
{
    size_t changed = 0;
    for (size_t i = 0; i < a.size() && i < b.size(); ++i)
        changed += (std::fabs(a[i].r - b[i].r) + std::fabs(a[i].g - b[i].g) + std::fabs(a[i].b - b[i].b)) > 1e-4f;
    return changed;
}

TEST_F(BlockGlitchGLTest, NoGlitchesShowTheInput)
{
    if (NoDevice())
        GTEST_SKIP();
    m_blocks->m_breakupFrameAmount.m_currentValue = 0.0f;
    EXPECT_EQ(ChangedPixels(Frame(*m_blocks, Gradient()), Gradient()), 0u);
}

// Flags 0x0E show the posterised held colour in all three channels.
TEST_F(BlockGlitchGLTest, ARecordMarksItsRunOfBlocksAndTwoEqualRecordsCancel)
{
    if (NoDevice())
        GTEST_SKIP();
    // Column 1, row 0, a run of 2 blocks: x 8..23 and y 0..7. Only more than half of those 128
    // pixels must change, since a posterised colour may equal the input in places.
    const Record one{1, 0, 2, 0x0Eu, 1.0f};
    const std::vector<Texel> marked = Marked(*m_blocks, {one});
    // Blocks 1 and 2 of row 0: 16 x 8 pixels.
    EXPECT_GT(ChangedPixels(marked, Gradient()), 64u);
    for (uint32_t y = 0; y < kHeight; ++y)
        for (uint32_t x = 0; x < kWidth; ++x)
        {
            const bool inside = y < 8 && x >= 8 && x < 24;
            if (!inside)
            {
                ASSERT_NEAR(marked[y * kWidth + x].r, Gradient()[y * kWidth + x].r, 1e-6f) << x << ", " << y;
            }
        }
    // Drawing the same record twice must restore the input, so overlapping records toggle a block
    // rather than mark it again.
    EXPECT_EQ(ChangedPixels(Marked(*m_blocks, {one, one}), Gradient()), 0u);
}

TEST_F(BlockGlitchGLTest, AChromaRecordShiftsTheChannelsOfItsBlocks)
{
    if (NoDevice())
        GTEST_SKIP();
    // The field that holds flags for the colour blocks carries the bits of a float here, so the
    // value is copied bit for bit, not converted.
    float shift = 0.5f;
    uint32_t bits = 0;
    std::memcpy(&bits, &shift, sizeof(bits));
    // Blocks 3 of row 1 (x 24..31, y 8..15), moved by (50, 10) and (-12, -2).
    const std::vector<Texel> marked = Marked(*m_chroma, {Record{3, 1, 1, bits, 1.0f}});
    const std::vector<Texel> in = Gradient();
    size_t changed = 0;
    for (uint32_t y = 0; y < kHeight; ++y)
        for (uint32_t x = 0; x < kWidth; ++x)
        {
            const Texel& got = marked[y * kWidth + x];
            if (x < 24 || y < 8)
            {
                ASSERT_NEAR(got.r, in[y * kWidth + x].r, 1e-6f) << x << ", " << y;
                continue;
            }
            // Offsets wrap round the image: x = 24 reads red from 74 % 32 = 10 and green's column
            // from 44 % 32 = 12. Adding the side before subtracting keeps the unsigned sum from
            // going below zero. In the gradient red varies only with x and green only with y.
            const uint32_t ax = (x + 50) % kWidth, ay = (y + 10) % kHeight;
            const uint32_t bx = (x + kWidth - 12) % kWidth, by = (y + kHeight - 2) % kHeight;
            EXPECT_NEAR(got.r, in[ay * kWidth + ax].r, 1e-6f) << x << ", " << y;
            EXPECT_NEAR(got.g, in[by * kWidth + bx].g, 1e-6f) << x << ", " << y;
            ++changed;
        }
    // Counts the pixels compared, one 8 x 8 block, not those that differ from the input.
    EXPECT_EQ(changed, 64u);
}

// Rate 0 makes every frame a generation, which holds the frame it saw;
// at 15 a second the second frame keeps the first one's.
TEST_F(BlockGlitchGLTest, GlitchRateZeroGeneratesEveryFrame)
{
    if (NoDevice())
        GTEST_SKIP();
    for (const float rate : {0.0f, 15.0f})
    {
        SCOPED_TRACE(rate);
        // A new node for each rate, so no held frame or timer carries over from the previous pass.
        auto node = std::make_unique<DigitalColourBlocksPostProcess>();
        node->m_glitchRate.m_currentValue = rate;
        node->m_breakupFrameAmount.m_currentValue = 0.0f;
        (void)Frame(*node, Filled({0.25f, 0.25f, 0.25f, 1.0f}));
        (void)Frame(*node, Filled({0.75f, 0.75f, 0.75f, 1.0f}));
        ASSERT_NE(node->GetHoldTarget(), nullptr);
        EXPECT_NEAR(ReadBack(*node->GetHoldTarget())[0].r, rate == 0.0f ? 0.75f : 0.25f, 1e-6f);
        // At 15 a second the first frame starts a wait of 1/15 and the second takes one 1/60 step
        // off it, leaving 0.05 seconds.
        EXPECT_FLOAT_EQ(node->m_timeToNextGeneration, rate == 0.0f ? 0.0f : 1.0f / 15.0f - 1.0f / 60.0f);
        // The node dies at the end of this pass, before TearDown, so the context is cleared here
        // as well.
        if (m_context)
            m_context->ClearState();
    }
}

// A breakup far past the buffer: the records beyond 1024 are lost, and the
// buffer holds exactly 1024.
TEST_F(BlockGlitchGLTest, RecordsBeyond1024AreLost)
{
    if (NoDevice())
        GTEST_SKIP();
    m_blocks->m_breakupAmount.m_currentValue = 100.0f;
    m_blocks->m_breakupFrameAmount.m_currentValue = 2.0f;
    // Proves that this frame's draw asks for more than the buffer holds, using the time the render
    // will see; otherwise the final count would say nothing about the limit.
    ASSERT_GT(BlockGlitchPostProcess::NewRecordCount(100.0f, 2.0f, BlockGlitchPostProcess::SeedOffsetAt(m_ctx.m_time)),
              1024u);
    (void)Frame(*m_blocks, Gradient());
    D3D11::StructuredBuffer* records = m_blocks->GetGlitchBuffer();
    ASSERT_NE(records, nullptr);
    // The number of appended records is a counter kept apart from the buffer's contents, so it is
    // copied into a one-element buffer to be read.
    D3D11::StructuredBufferLease count = Cache().LeaseStructuredBuffer(1, 4, false, false);
    records->CopyCountToBuffer(count.Get());
    EXPECT_EQ(Platform::Gpu::Test::ReadBufferAs<uint32_t>(m_device, m_context, count->m_buffer.Get())[0], 1024u);
}

} // namespace
} // namespace Halvenmark::Fwd::BlockGlitchGLTests
