/*
 * Captures frames through the readback handler, reads them back and compares the bytes with values
 * computed on the CPU. A frame is set, captured into a ring of slots by a copy, compress or encode
 * call, and then taken oldest first by the matching read; separate counters follow captures and
 * reads. A handler that simulates a slow GPU makes the waiting visible, and small codecs replace
 * the real one where the frame's bytes must be known. The last tests run the image-saving worker
 * without a device.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "D3D11/DeviceAccess.h"
#include "D3D11/RenderTargetCache.h"
#include "D3D11/StructuredBuffer.h"
#include "D3D11/Texture.h"
#include "Fwd/FwdDeviceGLTest.h"
#include "Fwd/Device/RenderReadbackHandler.h"
#include "Fwd/PostProcess/BlockEncoderReference.h"
#include "Fwd/Output/ImageSaveWorkerThread.h"
#include "Fwd/PostProcess/ImageCompression/VideoCompressionPostProcess.h"
#include "Fwd/PostProcess/ImageProcessing/ExportVideoPostProcessNode.h"
#include "TestSupport/ReportCapture.h"
#include "TestSupport/TempFolder.h"

// Frames read back from the software rasteriser in every form the video
// exporters take, and written as image files by the workers.

namespace Halvenmark::Fwd {
namespace {

using Bytes = std::vector<uint8_t>;

// Bytes wrap at 256. Seeds shift every byte by 71 per step, and as 71 is odd, frames with
// different small seeds differ in every byte, so a test can tell which frame it got back.
Bytes Fill(uint32_t width, uint32_t height, uint32_t seed)
{
    Bytes rgba(size_t(width) * height * 4);
    for (size_t i = 0; i < rgba.size(); ++i)
        rgba[i] = uint8_t(i * 13 + seed * 71 + i / 7);
    return rgba;
}

// Takes a pixel index, not a byte offset, and leaves alpha out: pixels that differ only in alpha
// compare as equal and can share a run.
uint32_t Colour(const Bytes& rgba, size_t pixel)
{
    return (uint32_t(rgba[pixel * 4]) << 16) | (uint32_t(rgba[pixel * 4 + 1]) << 8) | rgba[pixel * 4 + 2];
}

// Writes red, green, blue, the reverse of how Colour packs them.
void PutColour(Bytes& out, uint32_t colour)
{
    out.insert(out.end(), {uint8_t(colour >> 16), uint8_t(colour >> 8), uint8_t(colour)});
}

// One line coded as the GPU pass codes it, written independently of it:
// runs of 2 to 120, literal packets of at most 64.
Bytes CpuLine(const Bytes& rgba, size_t first, uint32_t width)
{
    // A line opens with the byte 1 and closes with 255; packets stand between them.
    Bytes out{1};
    std::vector<uint32_t> pending;
    // Writes the waiting colours as one literal packet, a count from 1 to 64 and then three bytes
    // per colour. With nothing waiting it writes nothing, so no packet of length 0 can appear.
    auto flush = [&] {
        if (pending.empty())
            return;
        out.push_back(uint8_t(pending.size()));
        for (uint32_t colour : pending)
            PutColour(out, colour);
        pending.clear();
    };
    for (uint32_t x = 0; x < width;)
    {
        const uint32_t colour = Colour(rgba, first + x);
        uint32_t n = 1;
        // The bound on the line is tested before the colour is read, so the scan does not run into
        // the next line.
        while (x + n < width && n < 120 && Colour(rgba, first + x + n) == colour)
            ++n;
        if (n >= 2)
        {
            // Literals that came before the run must be written first, or the pixels would change
            // order.
            flush();
            // The count is stored as 256 - n: 4 equal pixels give 252, 2 give 254 and 120 give
            // 136. Run bytes thus stay within 136 to 254, clear of the literal counts up to 64 and
            // of the closing 255.
            out.push_back(uint8_t(256 - n));
            PutColour(out, colour);
        }
        else
        {
            // A full packet is written before the next colour joins, so 70 distinct pixels become
            // packets of 64 and 6.
            if (pending.size() == 64)
                flush();
            pending.push_back(colour);
        }
        x += n;
    }
    flush();
    out.push_back(255);
    return out;
}

// Each row is coded on its own, so a run ends at the end of its row even if the next row starts
// with the same colour.
Bytes CpuFrameLines(const Bytes& rgba, uint32_t width, uint32_t height)
{
    Bytes out;
    for (uint32_t y = 0; y < height; ++y)
    {
        const Bytes line = CpuLine(rgba, size_t(y) * width, width);
        out.insert(out.end(), line.begin(), line.end());
    }
    return out;
}

// Expands colours to RGBA with alpha 255, the form SetFrame takes.
Bytes Pixels(const std::vector<uint32_t>& colours)
{
    Bytes rgba;
    for (uint32_t colour : colours)
    {
        PutColour(rgba, colour);
        rgba.push_back(0xFF);
    }
    return rgba;
}

// A file that cannot be opened reads as empty, so the emptiness checks in the tests catch a
// missing file as well as an empty one.
Bytes ReadFile(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return Bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// A GPU that lags: maps that do not wait find nothing, and every map is
// recorded with whether it waited.
class LaggingHandler : public RenderReadbackHandler
{
public:
    // One entry per map attempt, in order; a read that finds nothing captured leaves no entry.
    std::vector<bool> m_waits;
    // Fixed at 8 so that the number of save workers does not depend on the machine running the
    // test.
    uint32_t m_processors = 8;

protected:
    // A map without waiting succeeds but hands back a default mapping, which is how a slot that is
    // not ready yet differs from a failed map. Waiting maps go to the real implementation.
    bool MapTexture(D3D11::Texture& texture, D3D11::TextureMapping& mapping, bool wait) override
    {
        m_waits.push_back(wait);
        if (!wait)
        {
            mapping = D3D11::TextureMapping{};
            return true;
        }
        return RenderReadbackHandler::MapTexture(texture, mapping, wait);
    }
    uint32_t GetProcessorCount() const override { return m_processors; }
};

// A codec that hands out a cached buffer the test filled: a frame whose
// word 7 is its byte length.
class TestCodec : public VideoCompressionPostProcess
{
public:
    // The frame's size must be a multiple of 4, because the buffer below is made of size / 4
    // elements of four bytes.
    explicit TestCodec(Bytes frame) : m_frame(std::move(frame)) {}
    D3D11::StructuredBuffer* EncodeFrame(RenderContext&, D3D11::Texture*) override
    {
        D3D11::RenderTargetCache* cache = D3D11::g_renderDevice->m_renderTargetCache.Get();
        D3D11::StructuredBuffer* buffer = cache->GetStructuredBuffer(uint32_t(m_frame.size() / 4), 4, false, false);
        // With no box given, the update covers the whole buffer, so m_frame must hold at least as
        // many bytes as the buffer does.
        D3D11::GpuContext()->UpdateSubresource(buffer->m_buffer.Get(), 0, nullptr, m_frame.data(), 0, 0);
        return buffer;
    }
    Bytes m_frame;
};

// A codec without an effect: it encodes nothing.
class RefusingCodec : public VideoCompressionPostProcess
{
public:
    D3D11::StructuredBuffer* EncodeFrame(RenderContext&, D3D11::Texture*) override { return nullptr; }
};

class RenderReadbackHandlerGLTest : public Test::FwdDeviceGLTest
{
protected:
    void TearDown() override
    {
        // The handler has to go while the device is still open, so it is dropped before the base
        // class closes it.
        m_handler.reset();
        FwdDeviceGLTest::TearDown();
    }

    // Codes the frame on the GPU and reads the packed frame back.
    Bytes RunLengthFrame(const Bytes& rgba, uint32_t width, uint32_t height)
    {
        // Steps in the order the handler needs them: the frame, a fresh handler opened at its
        // size, the coding pass, then a read that waits. The bytes are copied out because the
        // handler owns the buffer.
        SetFrame(width, height, rgba);
        m_handler = std::make_unique<LaggingHandler>();
        EXPECT_TRUE(m_handler->Open(width, height, RenderReadbackHandler::kRunLength));
        EXPECT_TRUE(m_handler->CompressFrameRLE());
        uint32_t size = 0;
        EXPECT_TRUE(m_handler->ReadRLEFrame(size, true));
        const uint8_t* data = m_handler->GetCompressedFrameData();
        return Bytes(data, data + size);
    }

    std::unique_ptr<LaggingHandler> m_handler;
};

TEST_F(RenderReadbackHandlerGLTest, RunLengthLinesFollowTheCodecRules)
{
    if (NoDevice())
        GTEST_SKIP();
    const uint32_t a = 0x102030, b = 0x405060, c = 0x708090;
    // Each entry differs from the one before it, starting 0x000001, 0x030202, so no run can form
    // and only literals are left.
    std::vector<uint32_t> distinct(70);
    for (uint32_t i = 0; i < 70; ++i)
        distinct[i] = i * 0x030201 + 1;
    struct Case
    {
        const char* name;
        std::vector<uint32_t> line;
        Bytes coded;
    };
    // The expected bytes by hand: 1, the count 64 with its colours, the count 6 with the remaining
    // ones, and 255, which makes 214 bytes.
    Bytes literal64{1, 64};
    for (uint32_t i = 0; i < 64; ++i)
        PutColour(literal64, distinct[i]);
    literal64.push_back(6);
    for (uint32_t i = 64; i < 70; ++i)
        PutColour(literal64, distinct[i]);
    literal64.push_back(255);
    // Four equal pixels code as 256 - 4 = 252. The 130 equal ones exceed the limit of 120 and
    // split into 120 (136) and 10 (246).
    const Case cases[] = {
        {"run then two literals", {a, a, a, a, b, c}, {1, 252, 0x10, 0x20, 0x30, 2, 0x40, 0x50, 0x60, 0x70, 0x80, 0x90, 255}},
        {"130 equal", std::vector<uint32_t>(130, a), {1, 136, 0x10, 0x20, 0x30, 246, 0x10, 0x20, 0x30, 255}},
        {"70 distinct", distinct, literal64},
        {"single pixel", {b}, {1, 1, 0x40, 0x50, 0x60, 255}},
    };
    for (const Case& test : cases)
    {
        SCOPED_TRACE(test.name);
        const uint32_t width = uint32_t(test.line.size());
        const Bytes frame = RunLengthFrame(Pixels(test.line), width, 1);
        const uint32_t n = uint32_t(test.coded.size());
        // Seven bytes surround the lines: the total size in four bytes with the highest first, two
        // zeros, and one zero at the end. The first case has 13 coded bytes, so its frame is 20
        // bytes long and starts 0, 0, 0, 20.
        ASSERT_EQ(frame.size(), n + 7);
        EXPECT_EQ(frame[0], uint8_t((n + 7) >> 24));
        EXPECT_EQ(frame[1], uint8_t((n + 7) >> 16));
        EXPECT_EQ(frame[2], uint8_t((n + 7) >> 8));
        EXPECT_EQ(frame[3], uint8_t(n + 7));
        EXPECT_EQ(frame[4], 0);
        EXPECT_EQ(frame[5], 0);
        EXPECT_EQ(Bytes(frame.begin() + 6, frame.end() - 1), test.coded);
        EXPECT_EQ(frame.back(), 0);
        m_handler.reset();
    }
}

TEST_F(RenderReadbackHandlerGLTest, RunLengthFrameMatchesTheCpuOnMixedLines)
{
    if (NoDevice())
        GTEST_SKIP();
    // Lines of odd lengths pack at offsets that share words with their
    // neighbours; every byte value appears in some channel; alpha is not
    // coded.
    const uint32_t width = 67, height = 9;
    // A fixed seed gives the same frame on each run.
    std::mt19937 random(5);
    Bytes rgba(size_t(width) * height * 4);
    for (size_t pixel = 0; pixel < size_t(width) * height; ++pixel)
    {
        // The first pixel of a row does not repeat its predecessor, which for pixel 0 would not
        // exist. Elsewhere about two pixels in three repeat, mixing runs with literals.
        const bool repeat = pixel % width != 0 && random() % 3 != 0;
        for (int channel = 0; channel < 3; ++channel)
            rgba[pixel * 4 + channel] = repeat ? rgba[(pixel - 1) * 4 + channel] : uint8_t(pixel * 3 + channel);
        rgba[pixel * 4 + 3] = uint8_t(random());
    }
    const Bytes frame = RunLengthFrame(rgba, width, height);
    ASSERT_GT(frame.size(), 7u);
    // Drops the six bytes in front and the one behind, leaving just the coded lines.
    EXPECT_EQ(Bytes(frame.begin() + 6, frame.end() - 1), CpuFrameLines(rgba, width, height));
}

TEST_F(RenderReadbackHandlerGLTest, FourthCaptureOfALaggingGpuMakesTheReadWait)
{
    if (NoDevice())
        GTEST_SKIP();
    const uint32_t width = 8, height = 4;
    m_handler = std::make_unique<LaggingHandler>();
    ASSERT_TRUE(m_handler->Open(width, height, RenderReadbackHandler::kUncompressed));
    EXPECT_EQ(m_handler->GetFrameData(), nullptr);
    EXPECT_FALSE(m_handler->ReadFrame(false, false)) << "nothing captured yet";
    // Leaves one slot of the ring free. Each turn captures a frame and fails to read it, since the
    // map does not wait and the oldest frame stays pending.
    for (uint32_t frame = 0; frame + 1 < RenderReadbackHandler::kRingSize; ++frame)
    {
        SetFrame(width, height, Fill(width, height, frame));
        ASSERT_TRUE(m_handler->CopyFrame());
        EXPECT_FALSE(m_handler->ReadFrame(false, false)) << "frame " << frame << " is not ready";
    }
    SetFrame(width, height, Fill(width, height, 3));
    ASSERT_TRUE(m_handler->CopyFrame());
    // The fourth capture has filled the ring, so the read waits although it was asked not to;
    // otherwise the next capture would need a slot that still holds an unread frame.
    ASSERT_TRUE(m_handler->ReadFrame(false, false));
    // Four entries for five reads: the one made before any capture did not try to map.
    EXPECT_EQ(m_handler->m_waits, (std::vector<bool>{false, false, false, true}));
    // The oldest frame, not the newest, is what the blocking read gives.
    const Bytes first = Fill(width, height, 0);
    uint8_t* data = m_handler->GetFrameData();
    ASSERT_NE(data, nullptr);
    EXPECT_EQ(Bytes(data, data + first.size()), first);
    EXPECT_EQ(m_handler->m_readFrame, 1u);
    // Reads frame 1, the next oldest, into the same memory. A pointer obtained from GetFrameData
    // therefore shows new contents after every read.
    ASSERT_TRUE(m_handler->ReadFrame(true, false));
    EXPECT_EQ(m_handler->GetFrameData(), data) << "every read fills the same buffer";
}

TEST_F(RenderReadbackHandlerGLTest, SwapExchangesRedAndBlueOnly)
{
    if (NoDevice())
        GTEST_SKIP();
    SetFrame(1, 1, {10, 20, 30, 40});
    m_handler = std::make_unique<LaggingHandler>();
    ASSERT_TRUE(m_handler->Open(1, 1, RenderReadbackHandler::kUncompressed));
    // A read uses up its frame, so each turn captures again. The swapped pixel is {30, 20, 10,
    // 40}: green and alpha keep their places.
    for (const bool swap : {true, false})
    {
        ASSERT_TRUE(m_handler->CopyFrame());
        ASSERT_TRUE(m_handler->ReadFrame(true, swap));
        const uint8_t* pixel = m_handler->GetFrameData();
        EXPECT_EQ(Bytes(pixel, pixel + 4), swap ? Bytes({30, 20, 10, 40}) : Bytes({10, 20, 30, 40}));
    }
}

TEST_F(RenderReadbackHandlerGLTest, BlockCompressedRowsArePacked)
{
    if (NoDevice())
        GTEST_SKIP();
    SetFrame(1920, 1080, Bytes(size_t(1920) * 1080 * 4, 0));
    m_handler = std::make_unique<LaggingHandler>();
    ASSERT_TRUE(m_handler->Open(1920, 1080, RenderReadbackHandler::kDXT1));
    // The read gives what the slot holds, here a pattern the test writes
    // over the compressed frame.
    EXPECT_TRUE(m_handler->CompressFrame(false));
    // The counter has moved to 1, so the frame just captured lies in slot 0, the one the test
    // overwrites.
    EXPECT_EQ(m_handler->m_compressedFrame, 1u);
    D3D11::Texture& slot = *m_handler->m_compressedStagingTextures[0];
    EXPECT_EQ(slot.m_desc.format, Platform::Gpu::Format::BC1_Unorm);
    D3D11::TextureMapping mapping;
    ASSERT_TRUE(slot.Lock(0, mapping));
    // 1920 pixels are 480 blocks of 8 bytes, or 3840 bytes a row, and 1080 lines are 270 block
    // rows. The mapped pitch may be larger, so rows are addressed by it here.
    ASSERT_GE(mapping.rowPitch, 3840u);
    for (uint32_t row = 0; row < 270; ++row)
    {
        auto* bytes = static_cast<uint8_t*>(mapping.data) + size_t(row) * mapping.rowPitch;
        for (uint32_t i = 0; i < 3840; ++i)
            bytes[i] = uint8_t(row * 7 + i);
    }
    // The slot has to be unmapped before the handler can map it for its own read.
    ASSERT_TRUE(slot.Unlock(0));
    ASSERT_TRUE(m_handler->ReadCompressedFrame(true));
    const uint8_t* data = m_handler->GetCompressedFrameData();
    // Reads at a stride of exactly 3840, which fails if the handler kept the texture's padding. A
    // single flag avoids a million separate expectations.
    bool packed = true;
    for (uint32_t row = 0; row < 270 && packed; ++row)
    {
        for (uint32_t i = 0; i < 3840 && packed; ++i)
            packed = data[size_t(row) * 3840 + i] == uint8_t(row * 7 + i);
    }
    EXPECT_TRUE(packed);
    EXPECT_FALSE(m_handler->ReadCompressedFrame(true)) << "only one frame was captured";
}

TEST_F(RenderReadbackHandlerGLTest, CompressedFramesHoldTheBlocksOfTheirCodec)
{
    if (NoDevice())
        GTEST_SKIP();
    // 8 x 6 pixels: two block rows, the second completed with black.
    const Bytes frame = Fill(8, 6, 5);
    // Both images are 8 pixels wide, so one copy of 192 bytes fills the first six rows and leaves
    // the last two at 0.
    Fwd::Test::ReferenceImage padded{8, 8, Bytes(8 * 8 * 4, 0)};
    std::memcpy(padded.rgba.data(), frame.data(), frame.size());
    struct Case
    {
        RenderReadbackHandler::CompressionType codec;
        uint32_t blockBytes;
    };
    for (const Case& c : {Case{RenderReadbackHandler::kDXT1, 8}, Case{RenderReadbackHandler::kDXT5, 16},
                          Case{RenderReadbackHandler::kHapQ, 16}, Case{RenderReadbackHandler::kBC4, 8}})
    {
        SCOPED_TRACE(int(c.codec));
        SetFrame(8, 6, frame);
        m_handler = std::make_unique<LaggingHandler>();
        ASSERT_TRUE(m_handler->Open(8, 6, c.codec));
        ASSERT_TRUE(m_handler->CompressFrame(true));
        ASSERT_TRUE(m_handler->ReadCompressedFrame(true));
        const uint8_t* data = m_handler->GetCompressedFrameData();
        for (uint32_t block = 0; block < 4; ++block)
        {
            // The padded frame is two blocks wide and two high, numbered row by row: block 3 is
            // (1, 1).
            const uint32_t bx = block % 2, by = block / 2;
            std::vector<Fwd::Test::ReferenceBlock> expected;
            switch (c.codec)
            {
            case RenderReadbackHandler::kDXT1:
                // One 8-byte word per block for the colour codec, as for the single-channel one,
                // which is built from channel 0.
                expected = {Fwd::Test::EncodeColourBlock(padded, bx, by, 0.3f)};
                break;
            case RenderReadbackHandler::kBC4:
                expected = {Fwd::Test::EncodeValueBlock(padded, bx, by, 0)};
                break;
            case RenderReadbackHandler::kDXT5:
                // A 16-byte block holds the alpha word, from channel 3, followed by the colour
                // word.
                expected = {Fwd::Test::EncodeValueBlock(padded, bx, by, 3),
                            Fwd::Test::EncodeColourBlock(padded, bx, by, -1.0f, false)};
                break;
            default:
            {
                // Scaled YCoCg leaves blue 0: neither colour endpoint has any.
                uint64_t colour = 0;
                // The colour half sits 8 bytes into the block and begins with two 5:6:5 endpoints.
                // The mask keeps the low five bits of each, their blue. The expected list stays
                // empty here, so the loop below compares nothing for this codec.
                std::memcpy(&colour, data + block * 16 + 8, 8);
                EXPECT_EQ(colour & 0x001F001Fu, 0u) << "block " << block;
                break;
            }
            }
            for (size_t word = 0; word < expected.size(); ++word)
            {
                if (expected[word].nearTie)
                    continue;
                uint64_t bits = 0;
                // Word 1 of block 3 in a 16-byte codec is read at 3 x 16 + 8 = 56.
                std::memcpy(&bits, data + block * c.blockBytes + word * 8, 8);
                EXPECT_EQ(bits, expected[word].bits) << "block " << block << " word " << word;
            }
        }
    }
}

TEST_F(RenderReadbackHandlerGLTest, EncodedFramesComeFromTheCodecsBuffer)
{
    if (NoDevice())
        GTEST_SKIP();
    SetFrame(4, 4, Fill(4, 4, 1));
    m_handler = std::make_unique<LaggingHandler>();
    ASSERT_TRUE(m_handler->Open(4, 4, RenderReadbackHandler::kRunLength));
    // The handler's own codec: exactly word 7's count of bytes is copied,
    // and that count is the sum of the frame's sections.
    ASSERT_TRUE(m_handler->EncodeFrame());
    // Starts at a value that is not the answer, so the checks show that the read really wrote it.
    uint32_t size = 99;
    ASSERT_TRUE(m_handler->ReadEncodedFrame(size, true));
    EXPECT_EQ(m_handler->m_readCompressedFrame, 1u);
    {
        ASSERT_GE(size, 32u);
        uint32_t header[8];
        std::memcpy(header, m_handler->GetCompressedFrameData(), sizeof(header));
        EXPECT_EQ(header[0], 4u);
        EXPECT_EQ(header[1], 4u);
        EXPECT_EQ(size, header[7]);
        // Header words 4 and 6 count four-byte units while word 5 counts bytes, so only the first
        // two are scaled.
        EXPECT_EQ(header[7], 4 * (header[4] + header[6]) + header[5]);
    }

    // A codec that encodes nothing leaves the slot without a buffer, and
    // its frame is skipped rather than waited for.
    m_handler->m_videoCompressor = std::make_unique<RefusingCodec>();
    EXPECT_FALSE(m_handler->EncodeFrame());
    size = 99;
    EXPECT_FALSE(m_handler->ReadEncodedFrame(size, true));
    // Although the read fails, the size is reset to 0 and the read counter moves on, so the next
    // encoded frame is not stuck behind the empty slot.
    EXPECT_EQ(size, 0u);
    EXPECT_EQ(m_handler->m_readCompressedFrame, 2u);

    Bytes frame(64);
    for (size_t i = 0; i < frame.size(); ++i)
        frame[i] = uint8_t(i + 1);
    // Shorter than the 64-byte buffer and not a multiple of 4: a read that copied the whole
    // buffer, or rounded 45 up to 48, would be noticed.
    const uint32_t length = 45;
    std::memcpy(frame.data() + VideoCompressionPostProcess::kFrameLengthOffset, &length, 4);
    // The codec gets its own copy of the frame, with the length already written in, and the local
    // one remains for the comparison.
    m_handler->m_videoCompressor = std::make_unique<TestCodec>(frame);
    ASSERT_TRUE(m_handler->EncodeFrame());
    ASSERT_TRUE(m_handler->ReadEncodedFrame(size, true));
    ASSERT_EQ(size, length);
    const uint8_t* data = m_handler->GetCompressedFrameData();
    EXPECT_EQ(Bytes(data, data + size), Bytes(frame.begin(), frame.begin() + length));
}

TEST_F(RenderReadbackHandlerGLTest, ExporterNodeTargetIsReadInsteadOfTheFrame)
{
    if (NoDevice())
        GTEST_SKIP();
    SetFrame(2, 1, Fill(2, 1, 0));
    // The target comes from the cache directly, without a lease, so the test must unlock it by
    // hand at the end.
    D3D11::RenderTarget* exported = m_renderDevice->m_renderTargetCache->GetRenderTarget(
        2, 1, Platform::Gpu::Format::R8G8B8A8_Unorm, 1);
    const Bytes image = Fill(2, 1, 9);
    m_context->UpdateSubresource(exported->m_texture->m_texture.Get(), 0, nullptr, image.data(), 8, 0);
    ExportVideoPostProcessNode node;
    m_handler = std::make_unique<LaggingHandler>();
    m_handler->m_sourceNode = &node;
    ASSERT_TRUE(m_handler->Open(2, 1, RenderReadbackHandler::kUncompressed));
    // With no target set on the node, the capture falls back to the frame, seed 0. Once a target
    // is set its image, seed 9, is read instead.
    for (D3D11::RenderTarget* target : {static_cast<D3D11::RenderTarget*>(nullptr), exported})
    {
        node.m_captureTarget = D3D11::RenderTargetLease::Unpooled(target);
        ASSERT_TRUE(m_handler->CopyFrame());
        ASSERT_TRUE(m_handler->ReadFrame(true, false));
        const uint8_t* data = m_handler->GetFrameData();
        EXPECT_EQ(Bytes(data, data + 8), target ? image : Fill(2, 1, 0));
    }
    m_renderDevice->m_renderTargetCache->UnlockRenderTarget(exported);
}

// The one report of a read: "Writing frame" with the frame numbers, under
// the device's name and the line of that read.
void ExpectFrameLog(TestSupport::ReportCapture& reports, const std::string& text, int line)
{
    // Taking the reports also empties the capture, so each check sees only what was reported since
    // the previous one.
    const std::vector<TestSupport::CapturedReport> taken = reports.Take();
    ASSERT_EQ(taken.size(), 1u);
    EXPECT_EQ(taken[0].severity, Core::Info);
    EXPECT_EQ(taken[0].file, "RenderDevice");
    EXPECT_EQ(taken[0].line, line);
    EXPECT_EQ(taken[0].text, text);
}

TEST_F(RenderReadbackHandlerGLTest, ReadsLogTheFrameNumbers)
{
    if (NoDevice())
        GTEST_SKIP();
    SetFrame(4, 4, Fill(4, 4, 0));
    m_handler = std::make_unique<LaggingHandler>();
    ASSERT_TRUE(m_handler->Open(4, 4, RenderReadbackHandler::kUncompressed));
    // Two captures before the first read make the two numbers in the message differ: reading frame
    // 0 while the GPU counter stands at 2.
    ASSERT_TRUE(m_handler->CopyFrame());
    ASSERT_TRUE(m_handler->CopyFrame());
    TestSupport::TempFolder folder;
    TestSupport::ReportCapture reports;
    ASSERT_TRUE(m_handler->ReadFrame(true, false));
    // Each kind of read reports its own line number: 513 for a plain read, 794 for a write to file
    // and 573 for a compressed read.
    ExpectFrameLog(reports, "Writing frame 0, GPU Frame is 2", 513);
    // The texture saver writes this one on the spot, without a worker.
    EXPECT_TRUE(m_handler->WriteFrameToFile(folder.Path() + "/frame.bmp", true, 90));
    ExpectFrameLog(reports, "Writing frame 1, GPU Frame is 2", 794);
    EXPECT_FALSE(m_handler->OpenH264Writer("movie.mp4", 4, 4));
    // Discards whatever the refused writer reported, so that it does not count towards the next
    // check.
    reports.Take();

    m_handler = std::make_unique<LaggingHandler>();
    ASSERT_TRUE(m_handler->Open(4, 4, RenderReadbackHandler::kDXT1));
    (void)m_handler->CompressFrame(false);
    reports.Take();
    ASSERT_TRUE(m_handler->ReadCompressedFrame(true));
    // A new handler starts counting from 0 again.
    ExpectFrameLog(reports, "Writing frame 0, GPU Frame is 1", 573);
}

TEST_F(RenderReadbackHandlerGLTest, WrittenFilesHoldTheFrame)
{
    if (NoDevice())
        GTEST_SKIP();
    // Smooth colours, so that JPEG's error stays small.
    const uint32_t width = 12, height = 6;
    Bytes rgba;
    for (uint32_t y = 0; y < height; ++y)
    {
        // The largest values are 11 x 20 = 220 and 5 x 40 = 200, so no channel wraps and the
        // gradient has no sudden jump.
        for (uint32_t x = 0; x < width; ++x)
            rgba.insert(rgba.end(), {uint8_t(x * 20), uint8_t(y * 40), 128, 0xFF});
    }
    SetFrame(width, height, rgba);
    TestSupport::TempFolder folder;
    struct Case
    {
        const char* name;
        int tolerance;
    };
    // Upper case goes to a worker like lower case; BMP and DDS are saved
    // by the texture saver, as is a name without extension.
    const Case cases[] = {{"frame.PNG", 0}, {"frame.tga", 0}, {"frame.jpg", 40}, {"frame.bmp", 0},
                          {"frame.dds", 0}, {"frame", 0}};
    m_handler = std::make_unique<LaggingHandler>();
    ASSERT_TRUE(m_handler->Open(width, height, RenderReadbackHandler::kUncompressed));
    for (const Case& test : cases)
    {
        // Each write uses up one captured frame, so the frame is captured anew for every file.
        ASSERT_TRUE(m_handler->CopyFrame());
        EXPECT_TRUE(m_handler->WriteFrameToFile(folder.Path() + "/" + test.name, true, 95)) << test.name;
    }
    // The handler reports 8 processors, which gives the upper limit of four workers, although only
    // three of the names go to one.
    EXPECT_EQ(m_handler->m_saveThreads.GetCount(), 4);
    m_handler->Close(); // the workers finish their jobs
    for (const Case& test : cases)
    {
        SCOPED_TRACE(test.name);
        const std::string path = folder.Path() + "/" + test.name;
        const Bytes file = ReadFile(path);
        ASSERT_FALSE(file.empty());
        // A name without extension is written as DDS, recognised by its first four bytes. It is
        // not loaded back.
        if (std::string(test.name) == "frame")
        {
            EXPECT_EQ(Bytes(file.begin(), file.begin() + 4), Bytes({'D', 'D', 'S', ' '}));
            continue;
        }
        auto loaded = Core::MakeRefAdopted(new D3D11::Texture());
        ASSERT_TRUE(loaded->LoadFromFile(path));
        ASSERT_EQ(loaded->m_desc.width, width);
        const Bytes pixels = Read(*loaded);
        ASSERT_EQ(pixels.size(), rgba.size());
        int worst = 0;
        // Takes the largest difference over all channels, alpha included. Every format but JPEG
        // must match exactly.
        for (size_t i = 0; i < pixels.size(); ++i)
            worst = std::max(worst, std::abs(int(pixels[i]) - int(rgba[i])));
        EXPECT_LE(worst, test.tolerance);
    }
}

TEST_F(RenderReadbackHandlerGLTest, FramesThatCannotBeWrittenAreSkippedAndReported)
{
    if (NoDevice())
        GTEST_SKIP();
    SetFrame(2, 2, Fill(2, 2, 0));
    TestSupport::TempFolder folder;
    // A regular file where the destination's folder should be.
    std::ofstream(folder.Path() + "/plain").put('x');
    // The path leads through a regular file, so no folder can be created there and the write has
    // to fail.
    const std::string path = folder.Path() + "/plain/frame.png";
    m_handler = std::make_unique<LaggingHandler>();
    ASSERT_TRUE(m_handler->Open(2, 2, RenderReadbackHandler::kUncompressed));
    // Nothing has been captured, so this call must not move the read counter; the value 1 checked
    // further down comes from the failed write alone.
    EXPECT_FALSE(m_handler->WriteFrameToFile(path, true, 90)) << "nothing to write";
    ASSERT_TRUE(m_handler->CopyFrame());
    TestSupport::ReportCapture reports;
    EXPECT_FALSE(m_handler->WriteFrameToFile(path, true, 90));
    EXPECT_GT(reports.Count(), 0u);
    EXPECT_EQ(m_handler->m_readFrame, 1u) << "the frame is skipped";
    // Without a wait the lagging GPU has nothing to give: try again later.
    ASSERT_TRUE(m_handler->CopyFrame());
    // A frame that is not ready leaves the counter where it was, unlike the failed write above, so
    // the same frame can be tried again.
    EXPECT_FALSE(m_handler->WriteFrameToFile(path, false, 90));
    EXPECT_EQ(m_handler->m_readFrame, 1u);
}

TEST(RenderReadbackHandlerTest, WorkerCountIsOneFewerThanProcessorsWithinOneToFour)
{
    // One processor is left for the rest of the program: 3 give 2 workers and 5 give 4. The count
    // 0 must give 1 rather than wrap around in unsigned arithmetic, and 64 stops at 4.
    const std::pair<uint32_t, uint32_t> cases[] = {{0, 1}, {1, 1}, {2, 1}, {3, 2}, {5, 4}, {8, 4}, {64, 4}};
    for (const auto& [processors, workers] : cases)
        EXPECT_EQ(RenderReadbackHandler::SaveThreadCount(processors), workers) << processors;
}

TEST(ImageSaveWorkerThreadTest, JobsSubmittedBackToBackAreAllWritten)
{
    TestSupport::TempFolder folder;
    // The worker's buffers hold 4 x 4 pixels, and the last argument of Submit is the row pitch, 4
    // x 4 = 16 bytes.
    ImageSaveWorkerThread worker(4, 4, 0, 0, 90);
    ASSERT_TRUE(worker.Start());
    Bytes rgba = Fill(4, 4, 2);
    for (int i = 0; i < 8; ++i)
        EXPECT_TRUE(worker.Submit(rgba.data(), 4, 4, 0, 0, folder.Path() + "/f" + std::to_string(i) + ".png", 16));
    // Stopping ends the worker only after the jobs already submitted are done; the files are
    // looked at once the thread has ended.
    worker.Stop();
    ASSERT_TRUE(worker.WaitForExit());
    for (int i = 0; i < 8; ++i)
        EXPECT_FALSE(ReadFile(folder.Path() + "/f" + std::to_string(i) + ".png").empty()) << i;
}

TEST(ImageSaveWorkerThreadTest, RefusedOrFailedJobsLeaveNoFile)
{
    TestSupport::TempFolder folder;
    ImageSaveWorkerThread worker(4, 4, 0, 0, 90);
    ASSERT_TRUE(worker.Start());
    Bytes rgba = Fill(8, 8, 2);
    TestSupport::ReportCapture reports;
    // Refused on the spot by size, so it does not become a job. The job after it passes the pitch
    // of the 8-pixel image, 32, and so takes its 4 x 4 corner.
    EXPECT_FALSE(worker.Submit(rgba.data(), 8, 8, 0, 0, folder.Path() + "/big.png", 32)) << "larger than the buffers";
    // No encoder for the extension: the job fails and is reported.
    ASSERT_TRUE(worker.Submit(rgba.data(), 4, 4, 0, 0, folder.Path() + "/frame.xyz", 32));
    worker.Stop();
    ASSERT_TRUE(worker.WaitForExit());
    EXPECT_TRUE(reports.Contains("could not encode"));
    // Neither the refused nor the failed job may leave even an empty file behind, and the worker
    // must count the failed one as finished.
    EXPECT_TRUE(std::filesystem::is_empty(folder.Path()));
    EXPECT_TRUE(worker.IsIdle());
}

} // namespace
} // namespace Halvenmark::Fwd
