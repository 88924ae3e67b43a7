/*
 * Builds tiny movies with known contents, sets up a prefetcher for them and compares what reaches
 * the GPU with the bytes that went in. An Init call comes first and makes the eight cache frames;
 * FetchFrame then returns the slot that holds a frame, and GetCacheFrame gives that slot's texture
 * or block buffer. Samples that must be refused go straight to DecodeFrame with a separate cache
 * frame, so the ring is left alone. The movie reader is handed over by address and has to outlive
 * the prefetcher.
 */
#include "D3D11/Movie/VideoStreamPrefetcher.h"

#include <gtest/gtest.h>

#include <lzf.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "Core/Image/FloatToHalf.h"
#include "Core/Image/JPEGFile.h"
#include "Core/Video/DxvFileBuilder.h"
#include "Core/Video/HapFrameDecoder.h"
#include "Core/Video/MovFile.h"
#include "Core/Video/MovTestFiles.h"
#include "Core/Video/Qrv16File.h"
#include "Core/Video/VideoCodecGlue.h"
#include "D3D11/Movie/DXVFile.h"
#include "D3D11/Movie/ImageSequence.h"
#include "D3D11/StructuredBuffer.h"
#include "D3D11/D3D11TestDevice.h"
#include "TestSupport/MovieClipWriter.h"
#include "TestSupport/ReportCapture.h"
#include "TestSupport/TempFolder.h"

namespace Halvenmark::D3D11::Test {
namespace {

using Platform::Gpu::Format;
using TestSupport::ReportCapture;
using TestSupport::TempFolder;
namespace Mov = TestSupport::Mov;

using VideoStreamPrefetcherGLTest = D3D11GLTest;

// lzf_compress returns 0 when its output does not fit, which would leave an empty string here. The
// spare room of a sixteenth plus 64 bytes prevents that for data that does not shrink: 128 bytes
// get a buffer of 200.
std::string Lzf(const std::vector<uint8_t>& raw)
{
    std::string packed(raw.size() + raw.size() / 16 + 64, '\0');
    const unsigned size = lzf_compress(raw.data(), unsigned(raw.size()), packed.data(), unsigned(packed.size()));
    packed.resize(size);
    return packed;
}

// Gives bytes that climb slowly in groups of five, with a small ripple. Since 41 is odd, two seeds
// less than 256 apart differ in every byte, so a mixed-up frame cannot pass. With seed 1, byte 0
// is 41 and byte 5 is 7 + 41 + 2 = 50.
std::vector<uint8_t> Pattern(size_t size, int seed)
{
    std::vector<uint8_t> bytes(size);
    for (size_t i = 0; i < size; ++i)
        bytes[i] = uint8_t((i / 5) * 7 + size_t(seed) * 41 + i % 3);
    return bytes;
}

// A one-track movie of the given codec whose samples are given.
std::string WriteMov(TempFolder& dir, const std::string& name, Mov::TrackSpec track,
                     const std::vector<std::string>& samples)
{
    return dir.Write(name, Mov::MovieFile({track}, {samples}));
}

// The order of the members matters: the prefetcher is declared last and so is destroyed first,
// while the file whose address it was given still exists.
struct OpenedMov
{
    Core::MovFile file;
    VideoStreamPrefetcher prefetcher;
};

// Allocated on the heap so that the file keeps its address when the result is returned. Null means
// that either the file or the prefetcher refused the movie, and callers must check for it.
std::unique_ptr<OpenedMov> OpenMov(const std::string& path)
{
    auto opened = std::make_unique<OpenedMov>();
    if (!opened->file.Open(path) || !opened->prefetcher.InitForMovFile(&opened->file))
        return nullptr;
    return opened;
}

TEST(VideoStreamPrefetcherTest, CodecTagsChooseFormatRoundingAndBits)
{
    // The rounding is the multiple to which width and height are raised, and bits is the storage
    // per pixel. The last column is the size of one row of blocks per pixel of width: a BC1 block
    // takes 8 bytes for four pixels, giving 2, and a BC3 block takes 16, giving 4.
    struct Case
    {
        const char* tag;
        Format format;
        uint32_t rounding;
        uint32_t bits;
        MovCodecChoice::Decoder decoder;
        uint32_t blockRowBytes;
    };
    const Case cases[] = {
        {"dxdi", Format::BC1_Unorm, 16, 4, MovCodecChoice::kLzfBlocks, 2},
        {"hap1", Format::BC1_Unorm, 4, 4, MovCodecChoice::kHap, 2},
        {"hap", Format::BC1_Unorm, 4, 4, MovCodecChoice::kHap, 2},
        {"hap alpha", Format::BC3_Unorm, 4, 8, MovCodecChoice::kHap, 4},
        {"hap5", Format::BC3_Unorm, 4, 8, MovCodecChoice::kHap, 4},
        {"hapq", Format::BC3_Unorm, 4, 8, MovCodecChoice::kHap, 4},
        {"hapy", Format::BC3_Unorm, 4, 8, MovCodecChoice::kHap, 4},
        {"hapm", Format::BC3_Unorm, 4, 8, MovCodecChoice::kHap, 4},
        {"vzq4", Format::BC4_Unorm, 4, 4, MovCodecChoice::kLzfBlocks, 2},
        {"vkrt", Format::Unknown, 1, 32, MovCodecChoice::kProgramCodec, 0},
        {"jpeg", Format::R8G8B8A8_Unorm, 1, 32, MovCodecChoice::kJpeg, 2},
        {"jpg", Format::R8G8B8A8_Unorm, 1, 32, MovCodecChoice::kJpeg, 2},
        {"avc1", Format::R8G8B8A8_Unorm, 1, 32, MovCodecChoice::kNone, 2},
        // Compared after lower-casing only.
        {"HAP1", Format::R8G8B8A8_Unorm, 1, 32, MovCodecChoice::kNone, 2},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.tag);
        const MovCodecChoice choice = VideoStreamPrefetcher::ChooseMovCodec(c.tag);
        EXPECT_EQ(choice.format, c.format);
        EXPECT_EQ(choice.rounding, c.rounding);
        EXPECT_EQ(choice.bits, c.bits);
        EXPECT_EQ(choice.decoder, c.decoder);
        EXPECT_EQ(choice.blockRowBytesPerPixel, c.blockRowBytes);
    }
    // ChooseMovCodec matches lower-case tags only, so a tag from a file has to pass through this
    // function first.
    EXPECT_EQ(VideoStreamPrefetcher::LowerCodecTag("HaP1"), "hap1");
}

TEST_F(VideoStreamPrefetcherGLTest, MovTracksGetTexturesAndBuffersOfTheirCodecsSize)
{
    struct Case
    {
        const char* codec;
        uint32_t width;
        uint32_t height;
        Format format;
        uint64_t bufferSize;
        bool hapQ;
    };
    // Every track is 1918 by 1078. Rounding to 16 gives 1920 by 1088, rounding to 4 gives 1920 by
    // 1080, and JPEG keeps the size. The buffer is twice the picture's storage; for JPEG that is 2
    // * 4 * 1918 * 1078 = 16540832 bytes.
    const Case cases[] = {
        {"dxdi", 1920, 1088, Format::BC1_Unorm, 2 * (4ull * 1920 * 1088 / 8), false},
        {"HAP1", 1920, 1080, Format::BC1_Unorm, 2 * (4ull * 1920 * 1080 / 8), false},
        {"jpeg", 1918, 1078, Format::R8G8B8A8_Unorm, 16540832, false},
        {"HapY", 1920, 1080, Format::BC3_Unorm, 2 * (8ull * 1920 * 1080 / 8), true},
        {"hapm", 1920, 1080, Format::BC3_Unorm, 2 * (8ull * 1920 * 1080 / 8), true},
        {"Hap5", 1920, 1080, Format::BC3_Unorm, 2 * (8ull * 1920 * 1080 / 8), false},
    };
    TempFolder dir;
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.codec);
        Mov::TrackSpec track;
        track.codec = c.codec;
        track.width = 1918;
        track.height = 1078;
        // The one-byte sample is enough because setting up depends on the track's description and
        // no frame is decoded here. The mixed-case tags also show that the prefetcher lowers them
        // itself.
        auto opened = OpenMov(WriteMov(dir, std::string(c.codec) + ".mov", track, {"x"}));
        ASSERT_NE(opened, nullptr);
        VideoStreamPrefetcher& prefetcher = opened->prefetcher;
        EXPECT_EQ(prefetcher.GetMovWidth(), c.width);
        EXPECT_EQ(prefetcher.GetMovHeight(), c.height);
        EXPECT_EQ(prefetcher.GetBufferSize(), c.bufferSize);
        EXPECT_EQ(prefetcher.IsHapQCodec(), c.hapQ);
        ASSERT_EQ(prefetcher.m_cacheFrames.GetCount(), VideoStreamPrefetcher::kCacheFrames);
        // Slot 7 is the last of the eight, so the textures are made for the whole ring before the
        // first fetch.
        const Texture* texture = prefetcher.GetCacheFrame(7)->GetTexture();
        ASSERT_NE(texture, nullptr);
        EXPECT_EQ(texture->m_desc.format, c.format);
        EXPECT_EQ(texture->m_desc.width, c.width);
        EXPECT_EQ(texture->m_desc.height, c.height);
    }
    // A track whose buffers would pass 1 GiB is refused before anything is
    // made.
    Mov::TrackSpec huge;
    // Twice 30000 * 30000 * 4 bytes is 7.2 billion, well past the limit of 1073741824.
    huge.codec = "jpeg";
    huge.width = 30000;
    huge.height = 30000;
    Core::MovFile file;
    ASSERT_TRUE(file.Open(WriteMov(dir, "huge.mov", huge, {"x"})));
    VideoStreamPrefetcher prefetcher;
    ReportCapture reports;
    EXPECT_FALSE(prefetcher.InitForMovFile(&file));
    EXPECT_EQ(prefetcher.m_cacheFrames.GetCount(), 0);
    EXPECT_EQ(reports.Count(), 1u);
}

TEST_F(VideoStreamPrefetcherGLTest, BlockCodecsUploadTheBlocksTheFramesHold)
{
    TempFolder dir;
    struct Case
    {
        const char* codec;
        uint32_t width;
        uint32_t height;
        size_t rowBytes;
    };
    // dxdi and vzq4: 4 bytes, then the LZF-compressed block rows.
    const Case cases[] = {{"dxdi", 16, 16, 32}, {"vzq4", 8, 12, 16}};
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.codec);
        std::vector<std::vector<uint8_t>> blocks;
        std::vector<std::string> samples;
        for (int f = 0; f < 3; ++f)
        {
            blocks.push_back(Pattern(c.rowBytes * (c.height / 4), f));
            samples.push_back("HDR!" + Lzf(blocks.back()));
        }
        samples.push_back("ab");   // under 4 bytes: fails
        // Larger than the track's read buffer: refused by the reader.
        samples.push_back("HDR!" + std::string(2 * c.width * c.height, 'z'));
        Mov::TrackSpec track;
        track.codec = c.codec;
        track.width = c.width;
        track.height = c.height;
        auto opened = OpenMov(WriteMov(dir, std::string(c.codec) + ".mov", track, samples));
        ASSERT_NE(opened, nullptr);
        VideoStreamPrefetcher& prefetcher = opened->prefetcher;
        // Fetched out of order, so a result cannot depend on the frame before it.
        for (int32_t frame : {2, 0, 1})
        {
            const int32_t slot = prefetcher.FetchFrame(frame, true);
            ASSERT_GE(slot, 0);
            EXPECT_EQ(Read(*prefetcher.GetCacheFrame(slot)->GetTexture()), blocks[size_t(frame)]) << frame;
        }
        // No buffers are created or locked for this frame, so both samples must be turned down
        // without writing any output.
        VideoStreamCacheFrame frame;
        EXPECT_FALSE(prefetcher.DecodeFrame(frame, 3));
        // Makes sure that frame 4 really is too large; otherwise its refusal below could have
        // another cause.
        ASSERT_GT(opened->file.GetSampleSize(4), prefetcher.GetBufferSize());
        EXPECT_FALSE(prefetcher.DecodeFrame(frame, 4));
    }
}

TEST_F(VideoStreamPrefetcherGLTest, HapMoviesFromTheEncoderUploadItsBlocks)
{
    TempFolder dir;
    struct Case
    {
        const char* name;
        const char* format;
        const char* compressor;
        const char* chunks;
        Format texture;
    };
    // The order of the first two rows matters: the raw movie fills rawBlocks[0], which the Snappy
    // one is compared with.
    const Case cases[] = {
        {"hap raw", "hap", "none", "1", Format::BC1_Unorm},
        {"hap snappy chunks", "hap", "snappy", "2", Format::BC1_Unorm},
        {"hap alpha raw", "hap_alpha", "none", "1", Format::BC3_Unorm},
        {"hap q snappy", "hap_q", "snappy", "1", Format::BC3_Unorm},
    };
    std::vector<uint8_t> rawBlocks[2];
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        TestSupport::MovieClipRecipe recipe;
        recipe.format = "mov";
        recipe.encoder = "hap";
        recipe.pixelFormat = AV_PIX_FMT_RGBA;
        recipe.width = 16;
        recipe.height = 8;
        recipe.frames = 3;
        recipe.options = {{"format", c.format}, {"compressor", c.compressor}, {"chunks", c.chunks}};
        const std::string path = dir / (std::string(c.name) + ".mov");
        ASSERT_TRUE(TestSupport::WriteMovieClip(path, recipe));
        auto opened = OpenMov(path);
        ASSERT_NE(opened, nullptr);
        VideoStreamPrefetcher& prefetcher = opened->prefetcher;
        EXPECT_EQ(prefetcher.GetCacheFrame(0)->GetTexture()->m_desc.format, c.texture);
        EXPECT_EQ(prefetcher.IsHapQCodec(), std::string(c.format) == "hap_q");
        const int32_t slot = prefetcher.FetchFrame(1, true);
        ASSERT_GE(slot, 0);
        const std::vector<uint8_t> uploaded = Read(*prefetcher.GetCacheFrame(slot)->GetTexture());
        // Bytes in one row of blocks for a width of 16: 32 for BC1 and 64 for BC3. A height of 8
        // makes two such rows, so the upload is 64 or 128 bytes.
        const size_t rowBytes = c.texture == Format::BC1_Unorm ? 2 * 16 : 4 * 16;
        ASSERT_EQ(uploaded.size(), rowBytes * 2);
        // Without compression the sample itself holds the blocks, so the expected bytes can be cut
        // straight out of the file. The Hap Q movie has no raw counterpart here and is checked by
        // format, flag and size only.
        if (std::string(c.compressor) == "none")
        {
            std::vector<uint8_t> sample(opened->file.GetSampleSize(1));
            ASSERT_NE(opened->file.ReadFrame(1, sample.data(), sample.size()), 0u);
            // An uncompressed frame is its section header (four bytes, or
            // eight when the short size is 0) and the blocks.
            const size_t header = sample[0] == 0 && sample[1] == 0 && sample[2] == 0 ? 8 : 4;
            const std::vector<uint8_t> blocks(sample.begin() + long(header), sample.end());
            EXPECT_EQ(uploaded, blocks);
            if (std::string(c.format) == "hap")
                rawBlocks[0] = blocks;
        }
        else if (std::string(c.format) == "hap")
        {
            // The same picture compresses to the same blocks.
            EXPECT_EQ(uploaded, rawBlocks[0]);
        }
    }
}

TEST_F(VideoStreamPrefetcherGLTest, TwoTextureHapDecodesItsColourAndSmallFramesCopyNothing)
{
    TempFolder dir;
    // For 8 by 8 pixels the colour takes 64 bytes as BC3 and the alpha 32 bytes as BC4.
    const std::vector<uint8_t> colour = Pattern(4 * 8 * 2, 1);
    const std::vector<uint8_t> alpha = Pattern(2 * 8 * 2, 2);
    // Puts the four-byte Hap section header before a payload: the length in three bytes, lowest
    // first, then the type. The third byte is fixed at 0, so payloads must stay below 65536 bytes,
    // and they must not be empty, because a zero length announces the longer header.
    auto section = [](uint8_t type, const std::vector<uint8_t>& payload) {
        std::string bytes = {char(payload.size() & 0xFF), char((payload.size() >> 8) & 0xFF), 0, char(type)};
        return bytes + std::string(payload.begin(), payload.end());
    };
    const std::string inner = section(Core::HapSection::kCompressorNone | Core::HapSection::kFormatYCoCgDxt5, colour) +
                              section(Core::HapSection::kCompressorNone | Core::HapSection::kFormatAlphaRgtc1, alpha);
    // The outer section wraps both images: 4 + 64 + 4 + 32 = 104 bytes of payload. Only the colour
    // is expected in the texture.
    const std::string frame = section(Core::HapSection::kMultipleImages, std::vector<uint8_t>(inner.begin(), inner.end()));
    Mov::TrackSpec track;
    track.codec = "HapM";
    track.width = 8;
    track.height = 8;
    auto opened = OpenMov(WriteMov(dir, "hapm.mov", track, {frame, "broken"}));
    ASSERT_NE(opened, nullptr);
    const int32_t slot = opened->prefetcher.FetchFrame(0, true);
    ASSERT_GE(slot, 0);
    EXPECT_EQ(Read(*opened->prefetcher.GetCacheFrame(slot)->GetTexture()), colour);
    // The second sample is the text "broken". Read as a section header, its first three letters
    // claim a length of 7303778 bytes in a sample of six, so decoding has to fail before it needs
    // a mapped frame.
    VideoStreamCacheFrame unmapped;
    EXPECT_FALSE(opened->prefetcher.DecodeFrame(unmapped, 1));
}

TEST_F(VideoStreamPrefetcherGLTest, JpegFramesFillOpaqueRowsAndOversizedFramesFail)
{
    TempFolder dir;
    // Encodes a synthetic picture at quality 95 with one or three components. As in other helpers
    // that return a value, checks use EXPECT, and size carries the capacity in and the encoded
    // length out.
    auto jpeg = [](int width, int height, int components) {
        std::vector<uint8_t> pixels(size_t(width) * height * components);
        for (size_t i = 0; i < pixels.size(); ++i)
            pixels[i] = uint8_t(i * 5);
        Core::JPEGFile file;
        EXPECT_TRUE(file.SetImage(pixels.data(), width, height, 8, components));
        std::string bytes(pixels.size() * 2 + 2048, '\0');
        size_t size = bytes.size();
        EXPECT_TRUE(file.Encode(reinterpret_cast<uint8_t*>(bytes.data()), size, 95, 0, false));
        bytes.resize(size);
        return bytes;
    };
    // Large enough that a frame's headers fit the track's read buffer.
    const std::string colour = jpeg(64, 32, 3);
    const std::string grey = jpeg(64, 32, 1);
    Mov::TrackSpec track;
    track.codec = "jpeg";
    track.width = 64;
    track.height = 32;
    // Frames 2 and 3 are each four pixels too large in one direction, so width and height are
    // tested apart.
    auto opened = OpenMov(WriteMov(dir, "jpeg.mov", track, {colour, grey, jpeg(68, 32, 3), jpeg(64, 36, 3)}));
    ASSERT_NE(opened, nullptr);
    VideoStreamPrefetcher& prefetcher = opened->prefetcher;
    for (int32_t frame : {0, 1})
    {
        SCOPED_TRACE(frame);
        const int32_t slot = prefetcher.FetchFrame(frame, true);
        ASSERT_GE(slot, 0);
        const std::vector<uint8_t> texels = Read(*prefetcher.GetCacheFrame(slot)->GetTexture());
        std::vector<uint8_t> expected(64 * 32 * 4);
        Core::JPEGImageInfo info;
        const std::string& bytes = frame == 0 ? colour : grey;
        // JPEG loses detail, so the source pixels cannot serve as the expected result. The same
        // bytes are decoded directly instead, with a row pitch of 64 * 4 = 256, which tests the
        // path to the texture and not the decoder's accuracy.
        ASSERT_TRUE(Core::DecodeJPEGToBuffer(info, expected.data(), reinterpret_cast<const uint8_t*>(bytes.data()),
                                             bytes.size(), 256, nullptr, expected.size()));
        EXPECT_EQ(texels, expected);
        for (size_t i = 3; i < texels.size(); i += 4)
            ASSERT_EQ(texels[i], 255);
        // The one-component frame has to be spread over red, green and blue alike.
        if (frame == 1)
        {
            for (size_t i = 0; i < texels.size(); i += 4)
                ASSERT_TRUE(texels[i] == texels[i + 1] && texels[i] == texels[i + 2]);
        }
    }
    // Wider or taller than the track: refused before decoding.
    VideoStreamCacheFrame frame;
    EXPECT_FALSE(prefetcher.DecodeFrame(frame, 2));
    EXPECT_FALSE(prefetcher.DecodeFrame(frame, 3));
}

TEST_F(VideoStreamPrefetcherGLTest, ProgramCodecPayloadsFillTheBlockBufferUpToItsSize)
{
    TempFolder dir;
    const uint32_t width = 4;
    const uint32_t height = 2;
    std::vector<uint8_t> payload(4 * width * height);
    // The first eight bytes of the payload are two 32-bit words that become the frame's width and
    // height. They differ from the track's 4 by 2 so that the test can tell which source was used.
    const uint32_t words[2] = {64, 32};
    std::memcpy(payload.data(), words, 8);
    for (size_t i = 8; i < payload.size(); ++i)
        payload[i] = uint8_t(i * 11);
    // 36 bytes once unpacked, one word more than the 32 bytes a 4 by 2 track has room for.
    std::vector<uint8_t> tooLarge(payload.size() + 4, 3);
    Mov::TrackSpec track;
    track.codec = "vkrt";
    track.width = width;
    track.height = height;
    auto opened = OpenMov(WriteMov(dir, "vkrt.mov", track, {Lzf(payload), Lzf(tooLarge)}));
    ASSERT_NE(opened, nullptr);
    VideoStreamPrefetcher& prefetcher = opened->prefetcher;
    // This codec's format is Unknown, so there is no texture and the result has to be read from
    // the block buffer.
    EXPECT_EQ(prefetcher.GetCacheFrame(0)->GetTexture(), nullptr);
    const int32_t slot = prefetcher.FetchFrame(0, true);
    ASSERT_GE(slot, 0);
    VideoStreamCacheFrame* cacheFrame = prefetcher.GetCacheFrame(slot);
    EXPECT_EQ(cacheFrame->m_frameWidth, 64);
    EXPECT_EQ(cacheFrame->m_frameHeight, 32);
    // The buffer is compared whole, so its size must be the payload's 32 bytes and the two leading
    // words must be kept in it.
    EXPECT_EQ(Platform::Gpu::Test::ReadBuffer(m_device, m_context, cacheFrame->m_gpuBlockBuffer->m_buffer.Get()),
              payload);
    VideoStreamCacheFrame other;
    other.CreateStreamBuffers(width * height);
    // Created and locked first, so that the refusal comes from the payload's size and not from
    // missing memory. The unlock after the check pairs with this call even though decoding failed.
    other.Lock();
    EXPECT_FALSE(prefetcher.DecodeFrame(other, 1));
    other.Unlock();
}

TEST_F(VideoStreamPrefetcherGLTest, NinthFrameReusesTheOldestSlotWithItsResources)
{
    TempFolder dir;
    std::vector<std::vector<uint8_t>> blocks;
    std::vector<std::string> samples;
    for (int f = 0; f < 10; ++f)
    {
        blocks.push_back(Pattern(32 * 4, f));
        samples.push_back("HDR!" + Lzf(blocks.back()));
    }
    Mov::TrackSpec track;
    track.codec = "dxdi";
    track.width = 16;
    track.height = 16;
    // From frame 9 on the samples are described as another codec.
    track.runs = {{1, 1, 1}, {10, 1, 2}};
    track.secondCodec = "avc1";
    auto opened = OpenMov(WriteMov(dir, "ring.mov", track, samples));
    ASSERT_NE(opened, nullptr);
    VideoStreamPrefetcher& prefetcher = opened->prefetcher;
    std::vector<int32_t> slots;
    // Fills all eight slots in order, which makes the slot of frame 0 the oldest.
    for (int32_t frame = 0; frame < 8; ++frame)
    {
        slots.push_back(prefetcher.FetchFrame(frame, true));
        ASSERT_GE(slots.back(), 0);
    }
    VideoStreamCacheFrame* first = prefetcher.GetCacheFrame(slots[0]);
    // The raw pointers are kept to show that reusing the slot replaces its contents but not its
    // resources.
    Texture* staging = first->m_stagingTexture.Get();
    Texture* texture = first->GetTexture();
    // Asks for one frame starting at 8. The later FetchFrame must find it in the slot already
    // filled, which is why it has to return the slot of frame 0.
    prefetcher.Prefetch(8, 1);
    EXPECT_EQ(first->m_frameIndex, 8);
    EXPECT_EQ(prefetcher.FetchFrame(8, true), slots[0]);
    EXPECT_EQ(first->m_stagingTexture.Get(), staging);
    EXPECT_EQ(first->GetTexture(), texture);
    EXPECT_EQ(Read(*texture), blocks[8]);

    ReportCapture reports;
    // The data of frame 9 is valid dxdi like the rest; only its sample description names another
    // codec, and that alone must be enough to refuse it.
    VideoStreamCacheFrame frame;
    EXPECT_FALSE(prefetcher.DecodeFrame(frame, 9));
    EXPECT_TRUE(reports.Contains("is not coded as dxdi"));
}

TEST_F(VideoStreamPrefetcherGLTest, DxvAndSequencePrefetchersAreNotHapQ)
{
    Halvenmark::Test::DxvFileBuilder builder;
    builder.AddPatternFrames(3);
    TempFolder dir;
    DXVFile movie;
    ASSERT_TRUE(movie.Open(dir.Write("clip.dxv", builder.Bytes()), 0, true));
    // Borrows the reader owned by the movie, so the movie is declared earlier and destroyed later.
    // The prefetcher keeps a ring of its own, apart from the movie's two textures.
    VideoStreamPrefetcher prefetcher;
    ASSERT_TRUE(prefetcher.InitForDXV(&movie.GetReader()));
    EXPECT_FALSE(prefetcher.IsHapQCodec());
    ASSERT_EQ(prefetcher.m_cacheFrames.GetCount(), 8);
    const int32_t slot = prefetcher.FetchFrame(2, true);
    ASSERT_GE(slot, 0);
    EXPECT_EQ(Read(*prefetcher.GetCacheFrame(slot)->GetTexture()), builder.frames[2]);
}

// Widens a finite half float from its bits: one sign bit, five exponent bits with a bias of 15,
// and ten mantissa bits. For 0x3400 the exponent is 13 and the mantissa 0, which gives 2 to the
// power -2, or 0.25.
float HalfBitsToFloat(uint16_t half)
{
    const uint32_t sign = uint32_t(half >> 15) << 31;
    const int32_t exponent = (half >> 10) & 0x1F;
    const uint32_t mantissa = half & 0x3FF;
    float value = 0.0f;
    // A zero exponent marks zero and the subnormals, which have no implied leading 1 and a fixed
    // scale of 2 to the power -14.
    if (exponent != 0)
        value = std::ldexp(1.0f + float(mantissa) / 1024.0f, exponent - 15);
    else
        value = std::ldexp(float(mantissa) / 1024.0f, -14);
    return sign ? -value : value;
}

TEST_F(VideoStreamPrefetcherGLTest, QrvFramesAreRebuiltFromTheirPlanesOnTheGpu)
{
    TempFolder dir;
    const std::string path = dir / "clip.qrv";
    struct Case
    {
        uint32_t pixel;
        uint8_t byte;
        float r;
        float g;
    };
    // The expected values follow eighths of a nibble. Byte 0x88 scales both channels by 8/8 and
    // leaves 0.5 and 0.25 as they are. For 0xF0 the low nibble makes red 0, and the high one makes
    // green 0.25 * 15/8 = 0.46875. Pixel 4, halfway along the row of eight, is expected at half of
    // planeA's values.
    const Case cases[] = {
        {0, 0x88, 0.5f, 0.25f},
        {0, 0xF0, 0.0f, 0.46875f},
        {4, 0x88, 0.25f, 0.125f},
    };
    {
        Core::Qrv16File writer;
        ASSERT_TRUE(writer.Create(path, 8, 8, 1, 1, 1, 64, 30, 0));
        const uint16_t planeA[2] = {Core::FloatToHalf(0.5f), Core::FloatToHalf(0.25f)};
        for (const Case& c : cases)
        {
            // One byte for each of the 64 pixels. The rest stay at 0x88, so a frame differs from
            // the others in the tested pixel at most.
            std::vector<uint8_t> planeB(64, 0x88);
            planeB[c.pixel] = c.byte;
            ASSERT_TRUE(writer.AddFrame(planeA, planeB.data()));
        }
        ASSERT_TRUE(writer.Finish());
    }
    Core::Qrv16File reader;
    ASSERT_TRUE(reader.OpenFromDisk(path));
    VideoStreamPrefetcher prefetcher;
    // The planes are combined on the GPU, so the effect is checked before anything is set up, and
    // a missing one shows as its own failure.
    ASSERT_NE(prefetcher.GetEffect(), nullptr);
    ASSERT_TRUE(prefetcher.InitForQRV16(&reader));
    for (size_t i = 0; i < std::size(cases); ++i)
    {
        SCOPED_TRACE(i);
        const int32_t slot = prefetcher.FetchFrame(int32_t(i), true);
        ASSERT_GE(slot, 0);
        Texture* output = prefetcher.GetCacheFrame(slot)->GetTexture();
        ASSERT_EQ(output->m_desc.width, 8u);
        const std::vector<uint8_t> texels = Read(*output);
        ASSERT_EQ(texels.size(), 8u * 8 * 4);
        uint16_t halves[2];
        // Each texel is two halves, red then green, in 4 bytes, so pixel 4 starts at byte 16.
        // Copying avoids reading 16-bit values through a byte pointer.
        std::memcpy(halves, &texels[size_t(cases[i].pixel) * 4], 4);
        EXPECT_NEAR(HalfBitsToFloat(halves[0]), cases[i].r, 1e-3);
        EXPECT_NEAR(HalfBitsToFloat(halves[1]), cases[i].g, 1e-3);
    }
}

} // namespace
} // namespace Halvenmark::D3D11::Test
