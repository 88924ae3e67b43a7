/*
 * Writes small clips and image files into a temporary folder, opens them with the movie classes
 * and checks the frame number, the front texture and its texels after SetFrame. The source
 * pictures come from formulas of frame and position, so the expected texels can be recomputed
 * instead of stored. The AVI, DXV and QRV16 tests also follow how the front and previous entries
 * trade places: AVI swaps only for a new frame, the other two on every call. A file has to be
 * finished before Open reads it, which is why writers are closed or scoped first.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "Core/File/FileStream.h"
#include "Core/Image/BMPLoader.h"
#include "Core/Image/PNGFile.h"
#include "Core/Video/DxvFileBuilder.h"
#include "D3D11/Movie/AviVfw.h"
#include "D3D11/Movie/DXVFile.h"
#include "D3D11/Movie/ImageSequence.h"
#include "D3D11/Movie/QRV16File.h"
#include "D3D11/Movie/Quicktime.h"
#include "D3D11/D3D11TestDevice.h"
#include "TestSupport/MovieClipWriter.h"
#include "TestSupport/ReportCapture.h"
#include "TestSupport/TempFolder.h"

namespace Halvenmark::D3D11::Test {
namespace {

using Platform::Gpu::Format;
using TestSupport::MovieClipRecipe;
using TestSupport::ReportCapture;
using TestSupport::TempFolder;

using MovieTexturesGLTest = D3D11GLTest;

// Sets only what the tests vary or measure. The frame rate stays at the recipe's default, which
// the Quicktime test expects to read back as 25.
MovieClipRecipe SmallClip(const char* format, const char* encoder, AVPixelFormat pixels, int frames)
{
    MovieClipRecipe recipe;
    recipe.format = format;
    recipe.encoder = encoder;
    recipe.pixelFormat = pixels;
    recipe.width = 6;
    recipe.height = 4;
    recipe.frames = frames;
    return recipe;
}

// The texture's RGBA texels in the byte order of its format.
void ExpectPicture(const std::vector<uint8_t>& texels, int frame, int width, int height, bool bgra)
{
    // Guards the indexing below: a 6 by 4 picture must be exactly 96 bytes, without row padding. A
    // fatal failure leaves only this helper, and the calling test goes on.
    ASSERT_EQ(texels.size(), size_t(width) * height * 4);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
        {
            uint8_t rgba[4];
            TestSupport::PaintClipPixel(frame, x, y, rgba);
            const uint8_t* texel = &texels[(size_t(y) * width + x) * 4];
            // Red sits in byte 2 of a BGRA texel and in byte 0 of an RGBA one; green and alpha
            // keep their places in both.
            ASSERT_EQ(texel[bgra ? 2 : 0], rgba[0]) << frame << " " << x << "," << y;
            ASSERT_EQ(texel[1], rgba[1]);
            ASSERT_EQ(texel[bgra ? 0 : 2], rgba[2]);
            ASSERT_EQ(texel[3], rgba[3]);
        }
}

TEST_F(MovieTexturesGLTest, AviFramesReachTheTexturesUprightAndOnlyWhenTheFrameChanges)
{
    TempFolder dir;
    ASSERT_TRUE(TestSupport::WriteMovieClip(dir / "clip.avi", SmallClip("avi", "rawvideo", AV_PIX_FMT_BGRA, 10)));
    {
        AviVfw avi;
        ASSERT_TRUE(avi.Open(dir / "clip.avi", false, false));
        const MovieTexturePair& pair = avi.GetTexturePair();
        ASSERT_TRUE(pair.IsCreated());
        EXPECT_EQ(avi.GetTexture()->m_desc.format, Format::B8G8R8A8_Unorm);
        Texture* first = avi.GetTexture();
        // 2.6 rounds to frame 3; truncation would have given 2.
        ASSERT_TRUE(avi.SetFrame(2.6f, 25.0f, 0.04f, false));
        EXPECT_EQ(avi.m_currentFrame, 3);
        // The texture written is the other one; the first was never written.
        EXPECT_EQ(avi.GetPreviousTexture(), first);
        EXPECT_NE(avi.GetTexture(), first);
        ExpectPicture(Read(*avi.GetTexture()), 3, 6, 4, true);

        // 3.2 rounds to 3 again, the frame already shown. An unchanged front texture and an
        // unchanged decode count together show that the call did no work, not merely that it gave
        // the same picture.
        const uint64_t decoded = avi.GetRecord()->decoder.GetDecodedFrameCount();
        Texture* front = avi.GetTexture();
        ASSERT_TRUE(avi.SetFrame(3.2f, 25.0f, 0.04f, false));
        EXPECT_EQ(avi.GetTexture(), front);
        EXPECT_EQ(avi.GetRecord()->decoder.GetDecodedFrameCount(), decoded);

        // 10.9 rounds to 11 and wraps to 1 in a clip of ten frames. Below, 9.6 rounds to 10 and
        // wraps to 0, so rounding takes place before the wrap.
        ASSERT_TRUE(avi.SetFrame(10.9f, 25.0f, 0.04f, true));
        EXPECT_EQ(avi.m_currentFrame, 1);
        EXPECT_EQ(avi.GetPreviousTexture(), front);
        ExpectPicture(Read(*avi.GetTexture()), 1, 6, 4, true);
        ASSERT_TRUE(avi.SetFrame(9.6f, 25.0f, 0.04f, true));
        EXPECT_EQ(avi.m_currentFrame, 0);
        ExpectPicture(Read(*avi.GetTexture()), 0, 6, 4, true);
    }
    // The capture has to exist before the call whose report it looks for. The opened clip is
    // already destroyed here, so its reports cannot mix in.
    ReportCapture reports;
    AviVfw unopened;
    EXPECT_FALSE(unopened.SetFrame(0.0f, 25.0f, 0.04f, false));
    EXPECT_TRUE(reports.Contains("invalid movieResource"));
}

TEST_F(MovieTexturesGLTest, DxvDecodesEveryUpdateIntoTheOtherTexture)
{
    Halvenmark::Test::DxvFileBuilder builder;
    builder.AddPatternFrames(10);
    TempFolder dir;
    const std::string path = dir.Write("clip.dxv", builder.Bytes());
    DXVFile movie;
    ASSERT_TRUE(movie.Open(path, 0, true));
    EXPECT_EQ(movie.m_numFrames, 10);
    EXPECT_FLOAT_EQ(movie.m_frameRate, 25.0f);
    EXPECT_EQ(movie.GetTexture()->m_desc.format, Format::BC1_Unorm);
    // Requests are truncated: 10.9 becomes 10 and wraps to 0, 4.2 becomes 4, and 40 without
    // looping is held at 9. The first request is repeated on purpose, to contrast with AVI, which
    // skips a frame it already shows.
    for (const auto& [frame, loop, expected] : std::vector<std::tuple<float, bool, int32_t>>{
             {10.9f, true, 0}, {10.9f, true, 0}, {4.2f, false, 4}, {40.0f, false, 9}})
    {
        Texture* before = movie.GetTexture();
        ASSERT_TRUE(movie.SetFrame(frame, 25.0f, 0.04f, loop));
        EXPECT_EQ(movie.m_currentFrame, expected);
        // The same frame again is decoded again, into the other texture.
        EXPECT_EQ(movie.GetPreviousTexture(), before);
        // The texture is block compressed, so what is read back are BC1 blocks, compared directly
        // with the blocks the builder stored.
        const std::vector<uint8_t> blocks = Read(*movie.GetTexture());
        EXPECT_EQ(blocks, builder.frames[size_t(expected)]) << frame;
    }
}

TEST_F(MovieTexturesGLTest, Qrv16MovieHasNoTexturesAndOnlyFlipsItsIndex)
{
    TempFolder dir;
    const std::string path = dir / "clip.qrv";
    {
        // The writer lives in its own scope, so it is finished and destroyed before the movie
        // opens the same path. Each frame takes 2 * 1 * 4 = 8 bytes of planeA and 2 * 64 = 128
        // bytes of planeB.
        Core::Qrv16File writer;
        ASSERT_TRUE(writer.Create(path, 16, 8, 2, 1, 2, 64, 30, 0));
        std::vector<uint8_t> planeA(2 * 1 * 4, 7);
        std::vector<uint8_t> planeB(2 * 64, 9);
        for (int f = 0; f < 3; ++f)
            ASSERT_TRUE(writer.AddFrame(planeA.data(), planeB.data()));
        ASSERT_TRUE(writer.Finish());
    }
    QRV16File movie;
    ASSERT_TRUE(movie.Open(path, 0, true));
    EXPECT_EQ(movie.m_width, 16);
    EXPECT_EQ(movie.m_numFrames, 3);
    EXPECT_FLOAT_EQ(movie.m_frameRate, 30.0f);
    EXPECT_EQ(movie.m_currentFrame, 0);
    // 4.5 truncates to 4 and wraps to 1 in three frames; -1 gives 0 although looping is on.
    for (const auto& [frame, expected] : std::vector<std::pair<float, int32_t>>{{4.5f, 1}, {2.0f, 2}, {-1.0f, 0}})
    {
        const int32_t front = movie.GetFrontIndex();
        ASSERT_TRUE(movie.SetFrame(frame, 25.0f, 0.04f, true));
        EXPECT_EQ(movie.m_currentFrame, expected);
        // The index switches between 0 and 1 even though both texture getters return null, so code
        // that keeps two sets of its own data can still follow the front index.
        EXPECT_EQ(movie.GetFrontIndex(), 1 - front);
        EXPECT_EQ(movie.GetTexture(), nullptr);
        EXPECT_EQ(movie.GetPreviousTexture(), nullptr);
    }
}

TEST_F(MovieTexturesGLTest, QuicktimeSeeksToTheFrameAndUploadsItsArgbImageAsRgba)
{
    TempFolder dir;
    ASSERT_TRUE(TestSupport::WriteMovieClip(dir / "clip.mov", SmallClip("mov", "png", AV_PIX_FMT_RGBA, 6)));
    Quicktime movie;
    ASSERT_TRUE(movie.Open(dir / "clip.mov", 0, true));
    EXPECT_EQ(movie.m_width, 6);
    EXPECT_EQ(movie.m_numFrames, 6);
    EXPECT_FLOAT_EQ(movie.m_frameRate, 25.0f);
    EXPECT_EQ(movie.GetTexture()->m_desc.format, Format::R8G8B8A8_Unorm);
    for (const auto& [frame, expected] : std::vector<std::pair<float, int32_t>>{{2.7f, 2}, {5.0f, 5}, {9.0f, 5}})
    {
        // The loop flag is not read: past the end holds the last frame.
        ASSERT_TRUE(movie.SetFrame(frame, 25.0f, 0.04f, true));
        // The current frame keeps the number asked for, not the one shown: a request for 9 stores
        // 9 while the picture is that of frame 5, the last of six.
        EXPECT_EQ(movie.m_currentFrame, int32_t(frame));
        EXPECT_TRUE(movie.GetMovie().IsPaused());
        EXPECT_FLOAT_EQ(movie.GetMovie().GetMovieRate(), 0.0f);
        ExpectPicture(Read(*movie.GetTexture()), expected, 6, 4, false);
    }
    // Twice the movie's rate becomes its stored rate; paused, its clock
    // stays stopped.
    ASSERT_TRUE(movie.SetFrame(1.0f, 50.0f, 0.04f, false));
    EXPECT_FLOAT_EQ(movie.GetMovie().GetRate(), 2.0f);
    EXPECT_FLOAT_EQ(movie.GetMovie().GetMovieRate(), 0.0f);
}

// Encodes a four-channel picture whose byte i is seed + i * 3, modulo 256, so a reader can be
// checked byte by byte. EXPECT is used because gtest's ASSERT macros cannot be used in a function
// that returns a value.
std::string PngBytes(uint32_t width, uint32_t height, uint32_t bitDepth, uint8_t seed)
{
    // 4 bytes per pixel at 8 bits per channel, 8 bytes at 16.
    const uint32_t bytesPerPixel = 4 * bitDepth / 8;
    std::vector<uint8_t> pixels(size_t(width) * height * bytesPerPixel);
    for (size_t i = 0; i < pixels.size(); ++i)
        pixels[i] = uint8_t(seed + i * 3);
    Core::PNGFile png;
    EXPECT_TRUE(png.SetImage(pixels.data(), width, height, bitDepth, 4));
    std::string bytes(pixels.size() * 2 + 1024, '\0');
    // Goes in as the capacity of the buffer and comes back as the encoded length, to which the
    // string is then cut.
    size_t size = bytes.size();
    EXPECT_TRUE(png.Encode(reinterpret_cast<uint8_t*>(bytes.data()), size));
    bytes.resize(size);
    return bytes;
}

TEST_F(MovieTexturesGLTest, ImageSequencesTakeSizeAndFormatFromTheFirstReadableFile)
{
    struct Case
    {
        uint32_t bitDepth;
        bool unreadableFirst;
        Format format;
    };
    const Case cases[] = {
        {8, false, Format::R8G8B8A8_Unorm},
        {16, false, Format::R16G16B16A16_Unorm},
        {8, true, Format::R8G8B8A8_Unorm},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(testing::Message() << c.bitDepth << (c.unreadableFirst ? " unreadable first" : ""));
        TempFolder dir;
        std::vector<std::string> files;
        // The file number doubles as the seed, so frame 2 must start with byte 2. The unreadable
        // file is forty letters, which no PNG reader accepts as a signature.
        for (uint8_t f = 0; f < 4; ++f)
            files.push_back(f == 0 && c.unreadableFirst ? std::string(40, 'x') : PngBytes(4, 3, c.bitDepth, f));
        for (size_t f = 0; f < files.size(); ++f)
            dir.Write("seq_00" + std::to_string(f) + ".png", files[f]);
        ImageSequence sequence;
        ASSERT_TRUE(sequence.Open(dir / "seq_000.png", 0, true));
        // An unreadable first file still counts as a frame; only the size and format are taken
        // from the next file.
        EXPECT_EQ(sequence.m_numFrames, 4);
        EXPECT_EQ(sequence.m_width, 4);
        EXPECT_EQ(sequence.m_height, 3);
        EXPECT_EQ(sequence.GetFormat(), c.format);
        EXPECT_EQ(sequence.GetTexture()->m_desc.format, c.format);
        ASSERT_TRUE(sequence.SetFrame(2.5f, 25.0f, 0.04f, false));
        EXPECT_EQ(sequence.m_currentFrame, 2);
        const std::vector<uint8_t> texels = Read(*sequence.GetTexture());
        // 4 by 3 texels of four channels make 48 bytes at 8 bits and 96 at 16.
        ASSERT_EQ(texels.size(), size_t(4) * 3 * 4 * c.bitDepth / 8);
        // The PNG writer takes 16-bit samples little-endian, as the texture
        // holds them.
        for (size_t i = 0; i < texels.size(); ++i)
            ASSERT_EQ(texels[i], uint8_t(2 + i * 3)) << i;
    }
    // With no readable file there is nothing to take a size or format from, so Open fails.
    TempFolder empty;
    empty.Write("bad_000.png", "not a picture");
    ImageSequence none;
    EXPECT_FALSE(none.Open(empty / "bad_000.png", 0, true));
}

TEST_F(MovieTexturesGLTest, ImageSequenceFileOfAnotherSizeWritesNothingAndIsReportedOnce)
{
    TempFolder dir;
    for (int f = 0; f < 4; ++f)
        dir.Write("seq_00" + std::to_string(f) + ".png", PngBytes(4, 3, 8, uint8_t(f)));
    // Frame 4 differs in size and frame 5 only in bit depth. Both still count towards the six
    // frames, because Open does not drop files that do not match the first.
    dir.Write("seq_004.png", PngBytes(8, 6, 8, 4));
    dir.Write("seq_005.png", PngBytes(4, 3, 16, 5));
    ImageSequence sequence;
    ASSERT_TRUE(sequence.Open(dir / "seq_000.png", 0, true));
    ASSERT_EQ(sequence.m_numFrames, 6);
    const uint32_t pitch = 4 * 4;
    for (int32_t frame : {4, 5})
    {
        SCOPED_TRACE(frame);
        // The fill value 0xCD shows up any write: after two refused decodes all 48 bytes must
        // still hold it.
        std::vector<uint8_t> rows(size_t(pitch) * 3, 0xCD);
        // A new capture for each frame shows that each bad file gets its own single report, even
        // when decoded twice.
        ReportCapture reports;
        EXPECT_FALSE(sequence.DecodeFrame(rows.data(), pitch, frame));
        EXPECT_FALSE(sequence.DecodeFrame(rows.data(), pitch, frame));
        EXPECT_EQ(rows, std::vector<uint8_t>(size_t(pitch) * 3, 0xCD));
        EXPECT_EQ(reports.Count(), 1u);
    }
    // A good frame still decodes after the refusals. Its seed is 3, so its first byte is 3.
    std::vector<uint8_t> rows(size_t(pitch) * 3, 0xCD);
    EXPECT_TRUE(sequence.DecodeFrame(rows.data(), pitch, 3));
    EXPECT_EQ(rows[0], 3);
}

TEST_F(MovieTexturesGLTest, BmpSequenceFramesDecodeThroughTheBmpReader)
{
    TempFolder dir;
    std::vector<std::vector<uint8_t>> pictures;
    for (int f = 0; f < 3; ++f)
    {
        std::vector<uint8_t> rgba(5 * 3 * 4);
        // Alpha is fixed at 255, so the pictures are opaque and can be compared whole after the
        // trip through the file. The colour bytes reach at most 2 * 50 + 58 = 158, so none wraps.
        for (size_t i = 0; i < rgba.size(); ++i)
            rgba[i] = i % 4 == 3 ? 255 : uint8_t(f * 50 + i);
        Core::FileStream file;
        ASSERT_TRUE(file.OpenForWrite(dir / ("shot_0" + std::to_string(f) + ".bmp")));
        ASSERT_TRUE(Core::BMPLoader::Write(rgba.data(), 5, 3, file));
        // Closed before the sequence opens the same files for reading.
        file.Close();
        pictures.push_back(rgba);
    }
    ImageSequence sequence;
    ASSERT_TRUE(sequence.Open(dir / "shot_00.bmp", 0, true));
    EXPECT_EQ(sequence.GetFormat(), Format::R8G8B8A8_Unorm);
    // Going from frame 2 back to 0 shows that frames can be taken in any order.
    for (int32_t frame : {2, 0})
    {
        ASSERT_TRUE(sequence.SetFrame(float(frame), 25.0f, 0.04f, false));
        EXPECT_EQ(Read(*sequence.GetTexture()), pictures[size_t(frame)]) << frame;
    }
}

} // namespace
} // namespace Halvenmark::D3D11::Test
