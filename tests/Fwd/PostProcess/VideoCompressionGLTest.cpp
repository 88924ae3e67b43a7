/*
 * Builds images in memory, codes them into word frames on the CPU or through the GPU node, and
 * compares the frames and the pictures decoded from them. The first tests need no device: they pin
 * the layout arithmetic and the frame check that the later ones rely on. The fixture then uploads
 * a source, leases the coded buffer, reads it back as words and can feed any words to the GPU
 * decoder. Chroma groups may land in a different order on each encode, so frames are compared
 * section by section and group by group, not as one block.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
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
#include "Fwd/PostProcess/ImageCompression/VideoCompressionPostProcess.h"
#include "Fwd/PostProcess/ImageCompression/VkrtFrame.h"
#include "Fwd/PostProcess/VkrtReference.h"
#include "Fwd/Render/BaseShader.h"
#include "Fwd/Render/RenderContext.h"
#include "TestSupport/ReportCapture.h"
#include "fuzz/VkrtFrameFuzzTarget.h"

// The GPU video codec on the software rasteriser: frames against a CPU
// encoder and decoder written from the frame format, its sizes for tiny and
// thin images, its refusal of damaged frames, and the node's round trip.

namespace Halvenmark::Fwd {
namespace {

using Platform::Gpu::Format;
using Words = std::vector<uint32_t>;
using Bytes = std::vector<uint8_t>;
namespace Reference = ::Halvenmark::Fwd::Test;

// Drops alpha and scales bytes to 0..1, the form the CPU encoder takes. The input must hold four
// bytes for each pixel.
Reference::RgbImage ImageOf(uint32_t width, uint32_t height, const Bytes& rgba)
{
    Reference::RgbImage image;
    image.width = width;
    image.height = height;
    for (size_t p = 0; p < size_t(width) * height; ++p)
        image.pixels.push_back({rgba[4 * p] / 255.0f, rgba[4 * p + 1] / 255.0f, rgba[4 * p + 2] / 255.0f});
    return image;
}

Bytes Flat(uint32_t width, uint32_t height, uint8_t r, uint8_t g, uint8_t b)
{
    Bytes rgba;
    for (size_t p = 0; p < size_t(width) * height; ++p)
        rgba.insert(rgba.end(), {r, g, b, 255});
    return rgba;
}

// The generator's sequence is fixed by the C++ standard, so a seed gives the same picture on every
// run and platform. Alpha is random as well.
Bytes Noise(uint32_t width, uint32_t height, uint32_t seed)
{
    std::mt19937 random(seed);
    Bytes rgba(size_t(width) * height * 4);
    for (uint8_t& byte : rgba)
        byte = uint8_t(random());
    return rgba;
}

// Buffers of different sizes score 256, one more than two bytes can differ by, so an empty picture
// from a refused decode fails every tolerance. Alpha is left out unless asked for.
int MaxDifference(const Bytes& a, const Bytes& b, bool withAlpha = false)
{
    int worst = a.size() == b.size() ? 0 : 256;
    for (size_t i = 0; i < std::min(a.size(), b.size()); ++i)
        if (withAlpha || i % 4 != 3)
            worst = std::max(worst, std::abs(int(a[i]) - int(b[i])));
    return worst;
}

// The record group of chroma block `block` in a frame.
Words GroupOf(const Words& frame, uint32_t block)
{
    const VkrtFrameLayout layout = VkrtFrameLayout::Of(frame[0], frame[1]);
    // The stored offset counts words from the start of the chroma data. An offset past the frame
    // gives an empty group and a long group is cut at the end, so a bad frame shows up as a
    // mismatch instead of a read out of bounds.
    const size_t at = layout.chromaDataOffset + frame[layout.chromaOffsetDataOffset + block];
    if (at >= frame.size())
        return {};
    const size_t end = std::min(frame.size(), at + VkrtGroupWords(frame[at]));
    return Words(frame.begin() + long(at), frame.begin() + long(end));
}

// The size is the larger of the worst coded frame and one word per pixel. For 8 x 8 the tables
// take 27 words, one fully split chroma group 33 and four luma blocks at four bits a pixel 8,
// together 68, more than the 64 pixels. For 32 x 16 the worst frame is 176 words, so the 512
// pixels decide.
TEST(VkrtFrameTest, FrameBuffersHoldTheWorstFrameOfTinyAndThinImages)
{
    struct Case
    {
        uint32_t width, height, words;
    };
    for (const Case c : {Case{4, 4, 61}, Case{8, 8, 68}, Case{4, 68, 309}, Case{1, 1, 61}, Case{32, 16, 512},
                         Case{1920, 1080, 1920 * 1080}})
        EXPECT_EQ(VideoCompressionPostProcess::GetMaxFrameWords(c.width, c.height), c.words)
            << c.width << " x " << c.height;
}

TEST(VkrtFrameTest, LayoutOffsetsFollowTheBlockGrid)
{
    struct Case
    {
        uint32_t width, height, chromaOffsets, lumaControl, chromaData;
    };
    // The tables follow each other: 8 header words, one offset per row of 4 x 4 blocks, one per 16
    // x 16 chroma block, then 16 control words per chroma block. For 6 x 5 that is 8 + 2 = 10, + 1
    // = 11, + 16 = 27. Partial blocks count as whole ones, which is why 1 x 1 still has 16 control
    // words.
    for (const Case c : {Case{6, 5, 10, 11, 27}, Case{32, 16, 12, 14, 46}, Case{1, 1, 9, 10, 26}})
    {
        const VkrtFrameLayout layout = VkrtFrameLayout::Of(c.width, c.height);
        EXPECT_EQ(layout.chromaOffsetDataOffset, c.chromaOffsets) << c.width << " x " << c.height;
        EXPECT_EQ(layout.lumaControlDataOffset, c.lumaControl) << c.width << " x " << c.height;
        EXPECT_EQ(layout.chromaDataOffset, c.chromaData) << c.width << " x " << c.height;
    }
}

TEST(VkrtFrameTest, TheCheckRefusesFramesThatPointPastTheirBuffer)
{
    const Words good = Reference::EncodeFrame(ImageOf(32, 16, Noise(32, 16, 7)), 0.15f, 0.4f);
    std::string problem;
    // The untouched frame has to pass first; only then does a refusal below come from the one word
    // that was changed.
    ASSERT_TRUE(CheckVkrtFrame(good.data(), good.size(), good.size(), 16384, problem)) << problem;
    const VkrtFrameLayout layout = VkrtFrameLayout::Of(32, 16);
    struct Case
    {
        const char* what;
        size_t word;
        uint32_t value;
    };
    // Row offsets count bytes, so 6 falls between two words. Word 6 is the length of the chroma
    // data in words; used as an offset it is the first value past that data, which tests the exact
    // limit.
    for (const Case c : {Case{"width 20000", 0, 20000}, Case{"height 0", 1, 0},
                         Case{"row offset past the luma data", VkrtFrameLayout::kHeaderWords + 2, 1u << 20},
                         Case{"row offset not on a word", VkrtFrameLayout::kHeaderWords + 1, 6},
                         Case{"chroma offset past the chroma data", layout.chromaOffsetDataOffset + 1, good[6]},
                         Case{"byte count past the buffer", 7, 0x7FFFFFF0u},
                         Case{"chroma size past the buffer", 6, 1u << 24}})
    {
        Words bad = good;
        bad[c.word] = c.value;
        EXPECT_FALSE(CheckVkrtFrame(bad.data(), bad.size(), bad.size(), 16384, problem)) << c.what;
        EXPECT_FALSE(problem.empty()) << c.what;
    }
    // A frame that fits only a larger buffer, and a cut header.
    EXPECT_FALSE(CheckVkrtFrame(good.data(), good.size(), good.size() - 1, 16384, problem));
    EXPECT_FALSE(CheckVkrtFrame(good.data(), 7, 7, 16384, problem));
}

TEST(VkrtFrameTest, EveryCorruptedWordIsCheckedWithoutReadingPastTheFrame)
{
    // Exact-sized copies, so that the sanitizer sees a read one past the
    // end; each word of a good frame takes values that break its meaning.
    const Words good = Reference::EncodeFrame(ImageOf(20, 12, Noise(20, 12, 3)), 0.0f, 0.0f);
    for (size_t word = 0; word < good.size(); ++word)
    {
        // The values cover the extremes, a near miss by one and a flipped top bit. The largest
        // ones would wrap a bounds check that adds in 32 bits.
        for (uint32_t value : {0u, 1u, 3u, good[word] + 1, good[word] ^ 0x80000000u, 0xFFFFFFFFu})
        {
            Words bad = good;
            bad[word] = value;
            Fuzz::FeedVkrtFrame(reinterpret_cast<const uint8_t*>(bad.data()), bad.size() * 4);
            // The cuts keep the bare eight-word header, half the frame, and all but its last word,
            // so the tables or the data end too early.
            for (size_t cut : {size_t(8), bad.size() / 2, bad.size() - 1})
                Fuzz::FeedVkrtFrame(reinterpret_cast<const uint8_t*>(bad.data()), cut * 4);
            std::string problem;
            // A changed word need not be refused, since different luma bits or colours can still
            // form a valid frame. The expected size comes from the frame's own words 0 and 1, as
            // these may be the ones that changed.
            if (CheckVkrtFrame(bad.data(), bad.size(), bad.size(), 16384, problem))
            {
                // What passes decodes from inside the frame.
                EXPECT_EQ(Reference::DecodeFrame(bad).size(), size_t(bad[0]) * bad[1] * 4);
            }
        }
    }
}

// Holds the codec node and a render context for one test, with helpers that move pictures and
// frames between CPU vectors and GPU resources. Encode and Decode report failure by an empty
// vector, so callers must check the size before they index.
class VideoCompressionGLTest : public D3D11::Test::D3D11GLTest
{
protected:
    void SetUp() override
    {
        D3D11GLTest::SetUp();
        // Without a device this only returns, and the test body still runs with a null node; that
        // is why each test asks NoDevice() again.
        if (IsSkipped() || NoDevice())
            return;
        m_node = std::make_unique<VideoCompressionPostProcess>();
        BaseShader* effect = m_node->GetEffect();
        ASSERT_NE(effect, nullptr);
        // Looking up every technique here reports a shader that did not build by its name and
        // error text, and the fatal assertion keeps the test body from running on it.
        for (const char* technique :
             {"EncodeBlocks", "EncodeChromaBlocksHierarchy", "GenerateChromaOffsets", "CountBitsPerRow",
              "GenerateRowOffsets", "WriteRowData", "WriteChromaData", "ReadChromaData", "ReadBitfieldRowData",
              "DecodeBlocks", "CopyToOutput"})
            ASSERT_NE(effect->GetTechniqueByName(technique), nullptr) << technique << ": " << effect->GetLastError();
    }
    void TearDown() override
    {
        // Unbinds what the last passes left on the context, so that it holds no references to the
        // node's resources when the node goes. The base class tears down last because the node was
        // built on its device. The context can be null if setup stopped early.
        if (m_context)
            m_context->ClearState();
        m_node.reset();
        D3D11GLTest::TearDown();
    }

    D3D11::RenderTargetCache& Cache() { return *m_renderDevice->m_renderTargetCache; }

    Core::Ref<D3D11::Texture> MakeSource(uint32_t width, uint32_t height, const Bytes& rgba)
    {
        auto texture = Core::MakeRefAdopted(new D3D11::Texture);
        EXPECT_TRUE(texture->Create(width, height, 1, Format::R8G8B8A8_Unorm, false, rgba.data(), width * 4));
        return texture;
    }

    // The CPU can't map the GPU's buffer directly, so it is copied to a staging buffer of the same
    // shape first. Elements must be four bytes wide. If the lock fails, the words come back as
    // zeros in full number.
    Words ReadWords(D3D11::StructuredBuffer& buffer)
    {
        auto staging = Core::MakeRefAdopted(new D3D11::StructuredBuffer);
        EXPECT_TRUE(staging->CreateStaging(buffer.m_elementCount, buffer.m_elementSize));
        m_context->CopyResource(staging->m_buffer.Get(), buffer.m_buffer.Get());
        Words words(buffer.m_elementCount);
        if (const void* data = staging->LockRead(true))
        {
            std::memcpy(words.data(), data, words.size() * 4);
            staging->Unlock();
        }
        return words;
    }

    // The frame the GPU codes, the whole buffer.
    Words Encode(uint32_t width, uint32_t height, const Bytes& rgba)
    {
        Core::Ref<D3D11::Texture> source = MakeSource(width, height, rgba);
        D3D11::StructuredBufferLease frame(Cache(), Cache().m_structuredBuffers,
                                           m_node->EncodeFrame(m_ctx, source.Get()));
        if (!frame)
        {
            ADD_FAILURE() << "no frame for " << width << " x " << height;
            return {};
        }
        // The buffer is sized for the worst frame, not the coded one. The words returned therefore
        // run past the frame's end, and word 7 tells in bytes where it stops.
        EXPECT_EQ(frame->m_elementCount, VideoCompressionPostProcess::GetMaxFrameWords(width, height));
        return ReadWords(*frame);
    }

    // The GPU's picture of the frame's words put in a buffer of `capacity`
    // words (at least the frame's); empty when it refuses.
    Bytes Decode(const Words& frame, uint32_t width, uint32_t height, size_t capacity = 0)
    {
        Words padded = frame;
        // Taking the larger size keeps a small capacity from cutting the frame; the added words
        // are zero.
        padded.resize(std::max(capacity, frame.size()), 0u);
        D3D11::StructuredBufferLease buffer =
            Cache().LeaseStructuredBuffer(uint32_t(padded.size()), 4, false, false);
        m_context->UpdateSubresource(buffer->m_buffer.Get(), 0, nullptr, padded.data(), 0, 0);
        D3D11::RenderTargetLease picture(Cache(), Cache().m_renderTargets,
                                         m_node->DecodeFrame(m_ctx, buffer.Get(), width, height));
        // A null target is how the node refuses a frame, and it becomes the empty vector that
        // callers look for.
        if (!picture)
            return {};
        EXPECT_EQ(picture->m_desc.width, width);
        EXPECT_EQ(picture->m_desc.height, height);
        EXPECT_EQ(picture->m_desc.format, Format::R8G8B8A8_Unorm);
        return Read(*picture->m_texture);
    }

    std::unique_ptr<VideoCompressionPostProcess> m_node;
    RenderContext m_ctx;
};

TEST_F(VideoCompressionGLTest, ABlackImageCodesOneBitRowsAndWholeChromaBlocks)
{
    if (NoDevice())
        GTEST_SKIP();
    const Words frame = Encode(32, 16, Flat(32, 16, 0, 0, 0));
    ASSERT_GE(frame.size(), 272u / 4);
    // The tables end at word 46. At one bit a pixel the luma takes 32 x 16 / 8 = 64 bytes and the
    // two chroma groups take 6 words, so word 7 is 4 x (46 + 6) + 64 = 272 bytes. Each row of
    // eight blocks fills 16 bytes, hence the offsets 0, 16, 32 and 48.
    EXPECT_EQ(Words(frame.begin(), frame.begin() + 12), (Words{32, 16, 12, 14, 46, 64, 6, 272, 0, 16, 32, 48}));
    for (uint32_t block = 0; block < 32; ++block)
        EXPECT_EQ(frame[14 + block], 0u) << "control word " << block;
    const Words group{0u, 0x7F7F7F7Fu, 0xFFFFFFFFu};
    // Either chroma block may be written first, so the offsets are 0 and 3 or 3 and 0. Both groups
    // hold the same three words, so their contents can be compared without knowing the order.
    const bool inOrder = frame[12] == 0;
    EXPECT_EQ(frame[12], inOrder ? 0u : 3u);
    EXPECT_EQ(frame[13], inOrder ? 3u : 0u);
    EXPECT_EQ(Words(frame.begin() + 46, frame.begin() + 49), group);
    EXPECT_EQ(Words(frame.begin() + 49, frame.begin() + 52), group);
    // Nothing is written past word 7's count.
    EXPECT_TRUE(std::all_of(frame.begin() + 68, frame.end(), [](uint32_t w) { return w == 0; }));
    EXPECT_LE(MaxDifference(Decode(frame, 32, 16), Flat(32, 16, 0, 0, 0)), 1);
}

TEST_F(VideoCompressionGLTest, ThresholdsOfZeroTakeFourBitsAndSplitEveryChromaBlock)
{
    if (NoDevice())
        GTEST_SKIP();
    m_node->m_lumaErrorThreshold.m_currentValue = 0.0f;
    m_node->m_chromaErrorThreshold.m_currentValue = 0.0f;
    const Words frame = Encode(32, 16, Flat(32, 16, 0, 0, 0));
    ASSERT_GE(frame.size(), 704u / 4);
    // Even flat black takes the largest coding once the thresholds are zero. Luma needs 512 pixels
    // x 4 bits = 256 bytes and chroma two groups of 33 words, so the frame is 4 x (46 + 66) + 256
    // = 704 bytes.
    EXPECT_EQ(frame[7], 704u);
    EXPECT_EQ(frame[6], 66u);
    EXPECT_EQ(frame[5], 256u);
    for (uint32_t block = 0; block < 32; ++block)
        EXPECT_EQ(frame[14 + block], 0xFF000000u) << "control word " << block;
    for (uint32_t block = 0; block < 2; ++block)
    {
        const Words group = GroupOf(frame, block);
        ASSERT_EQ(group.size(), 33u);
        EXPECT_EQ(group[0], 0xFFFF0000u);
    }
}

TEST_F(VideoCompressionGLTest, OddSizesKeepTheirSizeAndStayInsideTheBuffer)
{
    if (NoDevice())
        GTEST_SKIP();
    struct Case
    {
        uint32_t width, height;
    };
    // These sizes leave partial luma or chroma blocks, or just one block across; 4 x 68 has 17
    // block rows but only five chroma blocks.
    for (const Case c : {Case{6, 5}, Case{1, 1}, Case{4, 68}, Case{4, 4}, Case{8, 8}, Case{17, 3}})
    {
        SCOPED_TRACE(std::to_string(c.width) + " x " + std::to_string(c.height));
        const Bytes rgba = Noise(c.width, c.height, c.width * 31 + c.height);
        const Words frame = Encode(c.width, c.height, rgba);
        ASSERT_GE(frame.size(), 8u);
        const VkrtFrameLayout layout = VkrtFrameLayout::Of(c.width, c.height);
        EXPECT_EQ(frame[2], layout.chromaOffsetDataOffset);
        EXPECT_EQ(frame[3], layout.lumaControlDataOffset);
        EXPECT_EQ(frame[4], layout.chromaDataOffset);
        EXPECT_LE(frame[7], 4 * frame.size());
        std::string problem;
        EXPECT_TRUE(CheckVkrtFrame(frame.data(), frame.size(), frame.size(), 16384, problem)) << problem;
        // The coded frame is what the CPU codes, and decodes as it does.
        const Words reference = Reference::EncodeFrame(ImageOf(c.width, c.height, rgba), 0.15f, 0.4f);
        EXPECT_EQ(frame[7], reference[7]);
        const Bytes picture = Decode(frame, c.width, c.height);
        // Both decoders read the GPU's frame, so a difference points to decoding and not to the
        // encoder. One step of 255 is allowed for rounding.
        EXPECT_LE(MaxDifference(picture, Reference::DecodeFrame(frame)), 1);
    }
    // The offsets from the layout test, this time read from a frame the GPU wrote.
    const Words sixByFive = Encode(6, 5, Flat(6, 5, 90, 120, 200));
    ASSERT_GE(sixByFive.size(), 5u);
    EXPECT_EQ(Words(sixByFive.begin() + 2, sixByFive.begin() + 5), (Words{10, 11, 27}));
}

TEST_F(VideoCompressionGLTest, ARandomImageCodesAsTheCpuEncoderAndDecodesAsTheCpuDecoder)
{
    if (NoDevice())
        GTEST_SKIP();
    // 64 x 48 is 4 x 3 whole chroma blocks and 12 block rows, which puts the chroma offsets at
    // word 20, the control words at 32 and the chroma data at 224.
    const uint32_t width = 64, height = 48;
    const Bytes rgba = Noise(width, height, 12345);
    const Reference::RgbImage image = ImageOf(width, height, rgba);
    const Words frame = Encode(width, height, rgba);
    const Words reference = Reference::EncodeFrame(image, 0.15f, 0.4f);
    const VkrtFrameLayout layout = VkrtFrameLayout::Of(width, height);
    ASSERT_GE(frame.size(), reference.size());

    // Header, row offsets and luma control words and bits match exactly;
    // the luma bits follow the chroma groups, which match per block.
    EXPECT_EQ(Words(frame.begin(), frame.begin() + 8), Words(reference.begin(), reference.begin() + 8));
    // The comparison stops at the chroma offsets and resumes after them, because their values
    // depend on the order in which the groups were placed.
    EXPECT_EQ(Words(frame.begin() + 8, frame.begin() + layout.chromaOffsetDataOffset),
              Words(reference.begin() + 8, reference.begin() + layout.chromaOffsetDataOffset));
    EXPECT_EQ(Words(frame.begin() + layout.lumaControlDataOffset, frame.begin() + layout.chromaDataOffset),
              Words(reference.begin() + layout.lumaControlDataOffset, reference.begin() + layout.chromaDataOffset));
    // The luma bits have no offset in the header. They start where the chroma data ends, so word 6
    // locates them, and the header comparison above has already required it to be equal in both
    // frames.
    const size_t lumaStart = layout.chromaDataOffset + reference[6];
    EXPECT_EQ(Words(frame.begin() + long(lumaStart), frame.begin() + long(reference[7] / 4)),
              Words(reference.begin() + long(lumaStart), reference.end()));
    for (uint32_t block = 0; block < layout.chromaBlocks; ++block)
        EXPECT_EQ(GroupOf(frame, block), GroupOf(reference, block)) << "chroma block " << block;

    // Word 7 counts every section, and nothing lies past it.
    EXPECT_EQ(frame[7], 4 * (frame[4] + frame[6]) + frame[5]);
    EXPECT_TRUE(std::all_of(frame.begin() + frame[7] / 4, frame.end(), [](uint32_t w) { return w == 0; }));

    const Bytes picture = Decode(frame, width, height);
    EXPECT_LE(MaxDifference(picture, Reference::DecodeFrame(frame)), 1);
    // A second encode may order the groups otherwise; the picture is the
    // same, as is the decode of the CPU's frame.
    const Words again = Encode(width, height, rgba);
    // These pictures must be identical, with no tolerance, since the same decoder reads the same
    // groups and only their positions may differ.
    EXPECT_EQ(Decode(again, width, height), picture);
    EXPECT_EQ(Decode(reference, width, height), picture);
}

TEST_F(VideoCompressionGLTest, DamagedFramesAreRefusedWithAReport)
{
    if (NoDevice())
        GTEST_SKIP();
    const Words good = Encode(32, 16, Noise(32, 16, 99));
    ASSERT_FALSE(Decode(good, 32, 16).empty());
    const VkrtFrameLayout layout = VkrtFrameLayout::Of(32, 16);
    struct Case
    {
        const char* what;
        size_t word;
        uint32_t value;
        uint32_t width;
        size_t capacity;
    };
    // The first case also asks for a picture 20000 wide, so the frame's width agrees with the
    // request and the size itself has to be refused. The last case leaves word 0 at its old value
    // and cuts the frame to 20 words, fewer than the 46 its tables need.
    for (const Case c : {Case{"width 20000", 0, 20000, 20000, 0},
                         Case{"row offset past the end", VkrtFrameLayout::kHeaderWords + 3, 1u << 22, 32, 0},
                         Case{"chroma offset past the end", layout.chromaOffsetDataOffset, 1u << 22, 32, 0},
                         Case{"word 7 beyond the buffer", 7, 1u << 30, 32, 0},
                         Case{"a buffer too small for the tables", 0, 32, 32, 20}})
    {
        SCOPED_TRACE(c.what);
        Words bad = good;
        bad[c.word] = c.value;
        if (c.capacity)
            bad.resize(c.capacity);
        // A new capture for each case, so that a report from an earlier one can't satisfy the
        // check.
        TestSupport::ReportCapture reports;
        EXPECT_TRUE(Decode(bad, c.width, 16).empty());
        EXPECT_FALSE(reports.Take().empty());
    }
}

TEST_F(VideoCompressionGLTest, FloatInputsOutsideTheUnitRangeCodeAsTheirClampedValues)
{
    if (NoDevice())
        GTEST_SKIP();
    const uint32_t width = 20, height = 12;
    std::vector<float> texels;
    Reference::RgbImage clamped;
    clamped.width = width;
    clamped.height = height;
    std::mt19937 random(5);
    // Each pixel is stored twice: as drawn for the GPU, and clamped to 0..1 for the CPU encoder.
    // About a quarter of the channels lie above the range and a quarter below it.
    for (uint32_t p = 0; p < width * height; ++p)
    {
        std::array<float, 3> rgb{};
        for (float& channel : rgb)
        {
            // Bytes' values, some pushed past either end.
            const uint32_t pick = random() % 4;
            const float byte = float(random() % 256) / 255.0f;
            channel = pick == 0 ? 3.5f : pick == 1 ? -2.0f : byte;
        }
        texels.insert(texels.end(), {rgb[0], rgb[1], rgb[2], 1.0f});
        clamped.pixels.push_back({std::clamp(rgb[0], 0.0f, 1.0f), std::clamp(rgb[1], 0.0f, 1.0f),
                                  std::clamp(rgb[2], 0.0f, 1.0f)});
    }
    auto source = Core::MakeRefAdopted(new D3D11::Texture);
    ASSERT_TRUE(source->Create(width, height, 1, Format::R32G32B32A32_Float, false, texels.data(), width * 16));
    // Calls the node directly because the Encode helper uploads bytes, which can't hold values
    // outside 0..1.
    D3D11::StructuredBufferLease encoded(Cache(), Cache().m_structuredBuffers, m_node->EncodeFrame(m_ctx, source.Get()));
    ASSERT_TRUE(encoded);
    const Words frame = ReadWords(*encoded);
    const Words reference = Reference::EncodeFrame(clamped, 0.15f, 0.4f);
    const VkrtFrameLayout layout = VkrtFrameLayout::Of(width, height);
    ASSERT_GE(frame.size(), reference.size());
    // The header is part of this range, so the section sizes must agree too. The chroma offsets
    // are passed over again because the group order may vary.
    EXPECT_EQ(Words(frame.begin(), frame.begin() + layout.chromaOffsetDataOffset),
              Words(reference.begin(), reference.begin() + layout.chromaOffsetDataOffset));
    EXPECT_EQ(Words(frame.begin() + layout.lumaControlDataOffset, frame.begin() + layout.chromaDataOffset),
              Words(reference.begin() + layout.lumaControlDataOffset, reference.begin() + layout.chromaDataOffset));
    for (uint32_t block = 0; block < layout.chromaBlocks; ++block)
        EXPECT_EQ(GroupOf(frame, block), GroupOf(reference, block)) << "chroma block " << block;
}

// A codec whose effect is missing: it encodes nothing.
class EffectlessCodec : public VideoCompressionPostProcess
{
protected:
    BaseShader* GetBuiltInShader() override { return nullptr; }
};

TEST_F(VideoCompressionGLTest, WithoutAnEffectTheNodeLeavesTheLayerAsItIs)
{
    if (NoDevice())
        GTEST_SKIP();
    EffectlessCodec codec;
    const Bytes flat = Flat(8, 8, 10, 20, 30);
    D3D11::RenderTarget* slot = Cache().GetRenderTarget(8, 8, Format::R8G8B8A8_Unorm, 1);
    m_context->UpdateSubresource(slot->m_texture->m_texture.Get(), 0, nullptr, flat.data(), 8 * 4, 0);
    // Render takes the pointer by reference and may replace it, so the original is kept to tell
    // whether it did.
    D3D11::RenderTarget* input = slot;
    codec.Render(slot, m_ctx);
    EXPECT_EQ(slot, input);
    EXPECT_EQ(codec.EncodeFrame(m_ctx, slot->m_texture.Get()), nullptr);
    // With no effect the call has to return before it uses the buffer, which is null here.
    EXPECT_EQ(codec.DecodeFrame(m_ctx, nullptr, 8, 8), nullptr);
    EXPECT_EQ(Read(*slot->m_texture), flat);
    Cache().UnlockRenderTarget(slot);
}

TEST_F(VideoCompressionGLTest, TheNodeShowsAFlatLayerThroughTheCodec)
{
    if (NoDevice())
        GTEST_SKIP();
    const Bytes flat = Flat(24, 20, 200, 60, 30);
    for (bool active : {true, false})
    {
        SCOPED_TRACE(active);
        m_node->SetActiveFlag(active);
        D3D11::RenderTarget* slot = Cache().GetRenderTarget(24, 20, Format::R8G8B8A8_Unorm, 1);
        m_context->UpdateSubresource(slot->m_texture->m_texture.Get(), 0, nullptr, flat.data(), 24 * 4, 0);
        D3D11::RenderTarget* input = slot;
        m_node->Render(slot, m_ctx);
        ASSERT_NE(slot, nullptr);
        // When active, the node puts its decoded picture in another target and points the slot at
        // it; when inactive, the slot must keep the input.
        EXPECT_EQ(slot != input, active);
        const Bytes shown = Read(*slot->m_texture);
        // Coding may shift a flat colour by up to two steps of 255, but an inactive node must
        // leave the bytes exactly as they were.
        EXPECT_LE(MaxDifference(shown, flat), active ? 2 : 0);
        // Unlocks the target the slot points at now, which after an active pass is the node's
        // output and not the one requested above.
        Cache().UnlockRenderTarget(slot);
    }
}

} // namespace
} // namespace Halvenmark::Fwd
