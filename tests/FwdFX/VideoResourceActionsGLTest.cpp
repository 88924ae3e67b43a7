/*
 * Checks the actions that turn an opened video into an image strip, an image sequence or a QRV
 * file. The first tests need no graphics device: they cover the strip's grid, the choice of
 * encoding and the frame rate arithmetic. The rest write small clips whose pixels encode frame,
 * column and row, run an action with a scripted dialog in place of a user, then load the output
 * and compare pixels. Refusals and cancelled dialogs are proved by what is absent from the test's
 * folder.
 */
#include "FwdFX/Resources/VideoResource.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include "Core/Video/DxvFileBuilder.h"
#include "Core/Video/Qrv16File.h"
#include "D3D11/D3D11TestDevice.h"
#include "D3D11/Files/TextureFileSaver.h"
#include "D3D11/Texture.h"
#include "FXBase/Document/NodeAction.h"
#include "FXBase/Resource/FileDialog.h"
#include "TestSupport/MovieClipWriter.h"
#include "TestSupport/ReportCapture.h"
#include "TestSupport/TempFolder.h"

namespace Halvenmark::FwdFX {
namespace {

using TestSupport::MovieClipRecipe;
using TestSupport::TempFolder;

// The grid starts at one tile and doubles columns and rows in turn. For 10 frames it goes 1 x 1, 2
// x 1, 2 x 2, 4 x 2 and 4 x 4, where 16 tiles are enough.
TEST(VideoResourceActionsTest, StripGridGrowsColumnsFirstUntilEveryFrameHasATile)
{
    struct Case
    {
        // The first line is the input, the others the expected plan. The strip's sides are the
        // tile size times the grid, and used is the number of frames that get a tile.
        int32_t width, height, frames;
        int32_t columns, rows, tileWidth, tileHeight;
        int64_t stripWidth, stripHeight;
        int32_t used;
        bool tooLarge;
    };
    // Tiles are half the frame, rounded down, so 65 x 49 gives 32 x 24. With 1920 x 1080, a 16 x
    // 16 grid is 15360 wide, still within 16384, so the columns may double to 30720. That is past
    // the limit and growth ends at 32 x 16, which holds 512 of 1000 frames. A side of exactly
    // 16384 may still double, as the 8192 tiles show.
    const Case cases[] = {
        {64, 48, 10, 4, 4, 32, 24, 128, 96, 10, false},
        {64, 48, 2, 2, 1, 32, 24, 64, 24, 2, false},
        {64, 48, 1, 1, 1, 32, 24, 32, 24, 1, false},
        {65, 49, 3, 2, 2, 32, 24, 64, 48, 3, false},
        {1920, 1080, 100, 16, 8, 960, 540, 15360, 4320, 100, false},
        {1920, 1080, 200, 16, 16, 960, 540, 15360, 8640, 200, false},
        // The sides are looked at before each doubling: twice 16384 is
        // reachable.
        {1920, 1080, 300, 32, 16, 960, 540, 30720, 8640, 300, false},
        // The grid stops growing at the side limit; later frames get none.
        {1920, 1080, 1000, 32, 16, 960, 540, 30720, 8640, 512, false},
        // The largest strip the sides allow is 2^29 pixels, not above.
        {16384, 16384, 8, 4, 2, 8192, 8192, 32768, 16384, 8, false},
        {16384, 16384, 16, 4, 2, 8192, 8192, 32768, 16384, 8, false},
        {0, 48, 10, 0, 0, 0, 0, 0, 0, 0, false},
        {64, 48, 0, 0, 0, 0, 0, 0, 0, 0, false},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(testing::Message() << c.width << " x " << c.height << " x " << c.frames);
        // A zero width or frame count must give a plan of zeros throughout, with no division by
        // zero or one-tile grid on the way.
        const ImageStripPlan plan = ImageStripPlan::For(c.width, c.height, c.frames);
        EXPECT_EQ(plan.columns, c.columns);
        EXPECT_EQ(plan.rows, c.rows);
        EXPECT_EQ(plan.tileWidth, c.tileWidth);
        EXPECT_EQ(plan.tileHeight, c.tileHeight);
        EXPECT_EQ(plan.Width(), c.stripWidth);
        EXPECT_EQ(plan.Height(), c.stripHeight);
        EXPECT_EQ(plan.framesUsed, c.used);
        EXPECT_EQ(plan.TooLarge(), c.tooLarge);
    }
}

TEST(VideoResourceActionsTest, ExtensionChoosesTheEncodingAndRateTheQrvIndexRoom)
{
    using D3D11::ImageFileFormat;
    // The extension is matched without regard to case, and ".tga" selects TIFF. Anything not known
    // falls back to DDS, which includes ".jpeg" and a path with no extension at all.
    const std::pair<const char*, ImageFileFormat> formats[] = {
        {"a.tga", ImageFileFormat::Tiff}, {"a.TIF", ImageFileFormat::Tiff}, {"a.jpg", ImageFileFormat::Jpeg},
        {"a.png", ImageFileFormat::Png},  {"a.bmp", ImageFileFormat::Bmp},  {"a.dds", ImageFileFormat::Dds},
        {"a.jpeg", ImageFileFormat::Dds}, {"a", ImageFileFormat::Dds},
    };
    for (const auto& [path, format] : formats)
        EXPECT_EQ(VideoResource::ActionFileFormat(path), format) << path;
    // The rate is cut down to a whole number, so 29.97 gives 29. A rate just short of a whole one,
    // such as 29.9995, still counts as that number, and anything well below 1 becomes 0.
    const std::pair<float, uint32_t> rates[] = {{30.0f, 30}, {29.97f, 29}, {29.9995f, 30}, {25.0f, 25}, {0.5f, 0}};
    for (const auto& [rate, whole] : rates)
        EXPECT_EQ(VideoResource::QrvFramesPerSecond(rate), whole) << rate;
    // The room grows with the whole rate: 20480 frames at 30 is 682.67 for each frame per second,
    // rounded down to 682 at a rate of 1. A rate that was cut to 0 leaves no room for any frame.
    EXPECT_EQ(VideoResource::QrvIndexRoom(30), 20480u);
    EXPECT_EQ(VideoResource::QrvIndexRoom(1), 682u);
    EXPECT_EQ(VideoResource::QrvIndexRoom(0), 0u);
}

// Frame f of the clips: red 10 + 20 f, green the column, blue the row.
void PaintNumbered(int frame, int width, int height, uint8_t* rgba)
{
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
        {
            // Rows are packed without padding, so the buffer must hold 4 * width * height bytes.
            // The red value fits a byte up to frame 12, which gives 250; frame 13 would wrap to
            // 14. Columns and rows are distinct up to 255.
            uint8_t* pixel = rgba + 4 * (size_t(y) * width + x);
            pixel[0] = uint8_t(10 + 20 * frame);
            pixel[1] = uint8_t(x);
            pixel[2] = uint8_t(y);
            pixel[3] = 255;
        }
}

class VideoResourceActionsGLTest : public D3D11::Test::D3D11GLTest
{
protected:
    // An imported rawvideo AVI of w x h and n frames at the rate.
    Core::Ref<VideoResource> OpenClip(const std::string& name, int width, int height, int frames,
                                      AVRational rate = {25, 1})
    {
        MovieClipRecipe recipe;
        recipe.width = width;
        recipe.height = height;
        recipe.frames = frames;
        recipe.rate = rate;
        // The size is captured by value, so the painter does not depend on this function's
        // parameters still being there.
        recipe.paint = [width, height](int frame, uint8_t* rgba) { PaintNumbered(frame, width, height, rgba); };
        // EXPECT is used because the ASSERT macros need a function that returns void. After a
        // failure the test goes on with the returned resource.
        EXPECT_TRUE(TestSupport::WriteMovieClip(m_dir / name, recipe));
        Core::Ref<VideoResource> video = Core::MakeRefAdopted(new VideoResource(nullptr));
        EXPECT_TRUE(video->Open(m_dir / name, false, true, nullptr));
        return video;
    }

    // Runs the action with the dialog answering the path (or cancelling).
    static void Run(VideoResource& video, const char* action, std::optional<std::string> answer)
    {
        // The dialog lives only for this call. Tests that want to look at the requests it received
        // build their own instead.
        FXBase::ScriptedFileDialog dialog;
        dialog.AddAnswer(std::move(answer));
        video.RunAction(action, &dialog);
    }

    std::vector<uint8_t> LoadPixels(const std::string& path, uint32_t& width, uint32_t& height)
    {
        auto texture = Core::MakeRefAdopted(new D3D11::Texture);
        // On failure the result is empty and width and height stay as the caller set them. Callers
        // start them at 0, so their size checks fail as well.
        if (!texture->LoadFromFile(path))
        {
            ADD_FAILURE() << path << " does not load";
            return {};
        }
        width = texture->m_desc.width;
        height = texture->m_desc.height;
        return Read(*texture);
    }

    std::vector<std::string> FilesInFolder() const
    {
        std::vector<std::string> names;
        for (const auto& entry : std::filesystem::directory_iterator(m_dir.Path()))
            names.push_back(entry.path().filename().string());
        // A directory iterator has no defined order, so the names are sorted to compare with a
        // fixed list.
        std::sort(names.begin(), names.end());
        return names;
    }

    static std::string Head(const std::string& path, size_t count)
    {
        std::ifstream file(path, std::ios::binary);
        std::string bytes(count, '\0');
        file.read(bytes.data(), std::streamsize(count));
        // A short file gives fewer bytes than asked for, and one that cannot be opened gives none,
        // so the comparison fails instead of matching leftover zeros.
        bytes.resize(size_t(file.gcount()));
        return bytes;
    }

    // GoogleTest builds a new fixture object for each test, so each has its own folder and
    // FilesInFolder can name the complete contents expected.
    TempFolder m_dir;
};

TEST_F(VideoResourceActionsGLTest, OnlyTheStripIsListed)
{
    Core::Ref<VideoResource> video = Core::MakeRefAdopted(new VideoResource(nullptr));
    std::vector<FXBase::NodeAction> actions;
    video->GetActions(actions);
    // The two conversions can still be run by name, as the tests below do, but must not appear in
    // the list.
    ASSERT_EQ(actions.size(), 1u);
    EXPECT_EQ(actions[0].name, "Generate Image Strip");
    EXPECT_EQ(actions[0].flags, (std::array<uint8_t, 4>{1, 0, 0, 0}));
}

TEST_F(VideoResourceActionsGLTest, StripTilesEveryFrameAtHalfSizeInReadingOrder)
{
    // Ten frames of 64 x 48 make a 4 x 4 grid of 32 x 24 tiles, which is where the 128 x 96 below
    // comes from. Six tiles stay unused.
    Core::Ref<VideoResource> video = OpenClip("clip.avi", 64, 48, 10);
    FXBase::ScriptedFileDialog dialog;
    dialog.AddAnswer(m_dir / "strip.png");
    video->RunAction("Generate Image Strip", &dialog);
    ASSERT_EQ(dialog.GetRequests().size(), 1u);
    const FXBase::FileDialogRequest& request = dialog.GetRequests()[0];
    EXPECT_EQ(request.title, "Generate Image Strip");
    EXPECT_EQ(request.filters[0].description, "Image Files (*.png,*.dds)");
    EXPECT_EQ(request.defaultExtension, ".png");

    uint32_t width = 0, height = 0;
    const std::vector<uint8_t> pixels = LoadPixels(m_dir / "strip.png", width, height);
    ASSERT_EQ(width, 128u);
    ASSERT_EQ(height, 96u);
    ASSERT_EQ(pixels.size(), size_t(128) * 96 * 4);
    // The checks in the loop are ASSERTs, so a wrong strip stops at its first bad pixel instead of
    // reporting up to 12288 of them.
    for (uint32_t y = 0; y < height; ++y)
        for (uint32_t x = 0; x < width; ++x)
        {
            // Pixel (40, 30) lies in tile row 1 and column 1, so it belongs to frame 5. It must be
            // red 110, green 2 * 8 = 16 and blue 2 * 6 = 12.
            const uint32_t frame = (y / 24) * 4 + x / 32;
            const uint8_t* pixel = &pixels[(size_t(y) * width + x) * 4];
            SCOPED_TRACE(testing::Message() << "pixel " << x << ", " << y << " frame " << frame);
            if (frame >= 10)
            {
                // Tiles past the last frame stay empty.
                ASSERT_EQ(pixel[0], 0);
                ASSERT_EQ(pixel[3], 0);
                continue;
            }
            // Every second pixel of every second row of the frame.
            ASSERT_EQ(pixel[0], 10 + 20 * frame);
            ASSERT_EQ(pixel[1], 2 * (x % 32));
            ASSERT_EQ(pixel[2], 2 * (y % 24));
            ASSERT_EQ(pixel[3], 255);
        }
}

TEST_F(VideoResourceActionsGLTest, TwoFramesGiveATwoByOneStripWrittenInTheChosenEncoding)
{
    Core::Ref<VideoResource> video = OpenClip("pair.avi", 8, 6, 2);
    Run(*video, "Generate Image Strip", m_dir / "strip.tga");
    // ".tga" is written as TIFF under its own name.
    const std::string head = Head(m_dir / "strip.tga", 4);
    // The two heads are those of little-endian and big-endian TIFF; either will do. The length of
    // 4 has to be given because both contain a zero byte, where a plain C string would end.
    EXPECT_TRUE(head == std::string("II*\0", 4) || head == std::string("MM\0*", 4));
    Run(*video, "Generate Image Strip", m_dir / "strip.png");
    uint32_t width = 0, height = 0;
    const std::vector<uint8_t> pixels = LoadPixels(m_dir / "strip.png", width, height);
    EXPECT_EQ(width, 8u);
    EXPECT_EQ(height, 3u);
    ASSERT_EQ(pixels.size(), 8u * 3 * 4);
    EXPECT_EQ(pixels[0], 10);
    // The tiles are 4 x 3, so the fifth pixel of the first row is the first one of frame 1, with
    // red 10 + 20.
    EXPECT_EQ(pixels[4 * 4], 30);
}

TEST_F(VideoResourceActionsGLTest, SequenceNumbersEveryFrameAfterTheChosenName)
{
    Core::Ref<VideoResource> video = OpenClip("clip.avi", 8, 8, 3);
    // The images go to a folder of their own, so the listing below is not mixed with the source
    // clip.
    std::filesystem::create_directories(m_dir / "out");
    FXBase::ScriptedFileDialog dialog;
    dialog.AddAnswer(m_dir / "out/clip.png");
    video->RunAction("Convert to Image Sequence", &dialog);
    ASSERT_EQ(dialog.GetRequests().size(), 1u);
    EXPECT_EQ(dialog.GetRequests()[0].title, "Convert to Image Sequence");
    std::vector<std::string> written;
    for (const auto& entry : std::filesystem::directory_iterator(m_dir / "out"))
        written.push_back(entry.path().filename().string());
    std::sort(written.begin(), written.end());
    // The chosen name is only a pattern: a four-digit number goes in before the extension, counted
    // from 0, and no plain clip.png is written.
    EXPECT_EQ(written, (std::vector<std::string>{"clip0000.png", "clip0001.png", "clip0002.png"}));
    for (uint32_t frame = 0; frame < 3; ++frame)
    {
        uint32_t width = 0, height = 0;
        const std::vector<uint8_t> pixels =
            LoadPixels(m_dir / ("out/clip000" + std::to_string(frame) + ".png"), width, height);
        ASSERT_EQ(pixels.size(), 8u * 8 * 4);
        EXPECT_EQ(pixels[0], 10 + 20 * frame);
        // This is column 5 of row 7. Green 5 and blue 7 show that the sequence keeps the full
        // size; halved as in the strip, the values would be even.
        EXPECT_EQ(pixels[(8 * 7 + 5) * 4 + 1], 5);
        EXPECT_EQ(pixels[(8 * 7 + 5) * 4 + 2], 7);
    }
}

TEST_F(VideoResourceActionsGLTest, QrvConversionStoresTheWholeFrameRateAndEveryFrame)
{
    Core::Ref<VideoResource> video = OpenClip("ntsc.avi", 16, 16, 3, {30000, 1001});
    FXBase::ScriptedFileDialog dialog;
    dialog.AddAnswer(m_dir / "ntsc.qrv");
    video->RunAction("Convert to 2 Channel .QRV", &dialog);
    ASSERT_EQ(dialog.GetRequests().size(), 1u);
    EXPECT_EQ(dialog.GetRequests()[0].title, "Convert to .QRV");
    EXPECT_EQ(dialog.GetRequests()[0].defaultExtension, ".qrv");
    Core::Qrv16File reader;
    ASSERT_TRUE(reader.OpenFromDisk(m_dir / "ntsc.qrv"));
    // 30000/1001 is about 29.97, and the file holds the whole part only.
    EXPECT_EQ(reader.GetFramesPerSecond(), 29u);
    EXPECT_EQ(reader.GetFrameCount(), 3);
    EXPECT_EQ(reader.GetWidth(), 16u);
    EXPECT_EQ(reader.GetHeight(), 16u);
    EXPECT_GT(reader.GetPlaneAWidth(), 0u);
    EXPECT_GT(reader.GetPlaneBHeight(), 0u);
    // The converted file plays as a QRV16 movie.
    Core::Ref<VideoResource> converted = Core::MakeRefAdopted(new VideoResource(nullptr));
    ASSERT_TRUE(converted->Open(m_dir / "ntsc.qrv", false, true, nullptr));
    EXPECT_EQ(converted->GetCodecText(), "QRV16");
    // Frame 2 is the last of the three, so this shows that the index reaches the end of the file.
    EXPECT_NE(converted->PreviewFrame(2), nullptr);
}

TEST_F(VideoResourceActionsGLTest, QrvConversionBeyondTheIndexRoomIsRefusedBeforeWriting)
{
    // One frame per second leaves room for 682 frames.
    Core::Ref<VideoResource> video = OpenClip("long.avi", 2, 2, 683, {1, 1});
    // The capture has to exist before the conversion starts, or the report would be missed.
    TestSupport::ReportCapture reports;
    // The conversion is called directly for its result. With 683 frames the clip is exactly one
    // over the limit, and at 2 x 2 pixels it stays tiny.
    EXPECT_FALSE(video->ConvertToQrv(m_dir / "long.qrv"));
    EXPECT_TRUE(reports.Contains("Video too long for a QRV16 file: 683 frames"));
    // Not even an empty file may be left, so the length must be checked before the output is
    // created.
    EXPECT_FALSE(std::filesystem::exists(m_dir / "long.qrv"));
}

TEST_F(VideoResourceActionsGLTest, CancelledDialogsAndReadersWithoutFramesWriteNothing)
{
    Core::Ref<VideoResource> video = OpenClip("clip.avi", 8, 8, 2);
    // An empty answer stands for a cancelled dialog.
    for (const char* action : {"Generate Image Strip", "Convert to Image Sequence", "Convert to 2 Channel .QRV"})
        Run(*video, action, std::nullopt);
    // An unknown action asks nothing.
    FXBase::ScriptedFileDialog dialog;
    dialog.AddAnswer(m_dir / "other.png");
    video->RunAction("Compress to DXT1 (RGB)", &dialog);
    EXPECT_TRUE(dialog.GetRequests().empty());

    // The DXV reader gives the actions nothing to read.
    Halvenmark::Test::DxvFileBuilder dxv;
    dxv.AddPatternFrames(2);
    m_dir.Write("clip.dxv", dxv.Bytes());
    Core::Ref<VideoResource> blocks = Core::MakeRefAdopted(new VideoResource(nullptr));
    ASSERT_TRUE(blocks->Open(m_dir / "clip.dxv", false, true, nullptr));
    // The DXV clip opens without trouble and the dialog does answer with a path, so it is the
    // actions themselves that must stop for want of frames.
    Run(*blocks, "Generate Image Strip", m_dir / "dxv.png");
    Run(*blocks, "Convert to Image Sequence", m_dir / "dxv.png");
    Run(*blocks, "Convert to 2 Channel .QRV", m_dir / "dxv.qrv");
    // This one listing covers every step above: a file from a cancelled dialog, the unknown action
    // or the DXV clip would show up as an extra name.
    EXPECT_EQ(FilesInFolder(), (std::vector<std::string>{"clip.avi", "clip.dxv"}));
}

TEST_F(VideoResourceActionsGLTest, StripOfAQuicktimeMovieKeepsItsChannels)
{
    // Photo-JPEG plays through the general reader, whose pixels are A, R,
    // G, B bytes.
    MovieClipRecipe recipe;
    recipe.format = "mov";
    recipe.encoder = "mjpeg";
    recipe.pixelFormat = AV_PIX_FMT_YUVJ420P;
    recipe.width = 16;
    recipe.height = 16;
    recipe.frames = 3;
    recipe.paint = [](int frame, uint8_t* rgba) {
        for (int i = 0; i < 16 * 16; ++i)
        {
            // Each frame is one flat colour, because JPEG is lossy and this format stores colour
            // at half resolution. The three channels differ, so a swapped order is noticed, and
            // blue tells the frames apart: 30, 90 and 150.
            rgba[4 * i] = 200;
            rgba[4 * i + 1] = 100;
            rgba[4 * i + 2] = uint8_t(30 + 60 * frame);
            rgba[4 * i + 3] = 255;
        }
    };
    ASSERT_TRUE(TestSupport::WriteMovieClip(m_dir / "photo.mov", recipe));
    Core::Ref<VideoResource> video = Core::MakeRefAdopted(new VideoResource(nullptr));
    ASSERT_TRUE(video->Open(m_dir / "photo.mov", false, true, nullptr));
    // Without this check the test could pass through another reader and say nothing about the byte
    // order it is meant to cover.
    ASSERT_NE(video->GetQuicktime(), nullptr);
    Run(*video, "Generate Image Strip", m_dir / "strip.png");
    uint32_t width = 0, height = 0;
    const std::vector<uint8_t> pixels = LoadPixels(m_dir / "strip.png", width, height);
    ASSERT_EQ(width, 16u);
    ASSERT_EQ(height, 16u);
    ASSERT_EQ(pixels.size(), 16u * 16 * 4);
    // Tiles of 8 x 8: frames 0 and 1 on the top row, frame 2 below.
    const struct
    {
        // Each sample sits inside its tile, away from the borders to its neighbours.
        uint32_t x, y;
        int frame;
    } tiles[] = {{3, 3, 0}, {11, 3, 1}, {3, 11, 2}};
    for (const auto& tile : tiles)
    {
        SCOPED_TRACE(testing::Message() << "frame " << tile.frame);
        const uint8_t* pixel = &pixels[(size_t(tile.y) * 16 + tile.x) * 4];
        // The tolerance of 8 absorbs the compression loss yet stays far below the step of 60
        // between frames. Alpha is compared exactly.
        EXPECT_NEAR(pixel[0], 200, 8);
        EXPECT_NEAR(pixel[1], 100, 8);
        EXPECT_NEAR(pixel[2], 30 + 60 * tile.frame, 8);
        EXPECT_EQ(pixel[3], 255);
    }
    EXPECT_EQ(pixels[(size_t(11) * 16 + 11) * 4 + 3], 0) << "the fourth tile has no frame";
}

TEST_F(VideoResourceActionsGLTest, AnImageSequenceGivesAStripButNoSequence)
{
    // One 4 x 4 buffer serves both frames. Each is saved before the next round paints over it, and
    // the 16 passed to Create is the length of a row in bytes.
    std::vector<uint8_t> rgba(4 * 4 * 4);
    for (int f = 0; f < 2; ++f)
    {
        PaintNumbered(f, 4, 4, rgba.data());
        auto frame = Core::MakeRefAdopted(new D3D11::Texture);
        ASSERT_TRUE(frame->Create(4, 4, 1, Platform::Gpu::Format::R8G8B8A8_Unorm, false, rgba.data(), 16));
        ASSERT_TRUE(D3D11::SaveTextureToFile(frame.Get(), D3D11::ImageFileFormat::Png,
                                             m_dir / ("shot_00" + std::to_string(f) + ".png")));
    }
    Core::Ref<VideoResource> video = Core::MakeRefAdopted(new VideoResource(nullptr));
    ASSERT_TRUE(video->Open(m_dir / "shot_000.png", false, true, nullptr));
    // Opening the first numbered image must take up the whole sequence; the strip below needs both
    // frames.
    ASSERT_NE(video->GetImageSequence(), nullptr);
    Run(*video, "Convert to Image Sequence", m_dir / "copy.png");
    // This listing has to come before the strip is made, since strip.png would otherwise be in it.
    EXPECT_EQ(FilesInFolder(), (std::vector<std::string>{"shot_000.png", "shot_001.png"}));
    Run(*video, "Generate Image Strip", m_dir / "strip.png");
    uint32_t width = 0, height = 0;
    const std::vector<uint8_t> pixels = LoadPixels(m_dir / "strip.png", width, height);
    // Two frames give a 2 x 1 grid of 2 x 2 tiles, hence 4 x 2.
    ASSERT_EQ(width, 4u);
    ASSERT_EQ(height, 2u);
    ASSERT_EQ(pixels.size(), 4u * 2 * 4);
    // Pixel (1, 1) of the strip is pixel (2, 2) of frame 0; pixel (3, 1) that of frame 1.
    EXPECT_EQ(pixels[(4 + 1) * 4 + 0], 10);
    EXPECT_EQ(pixels[(4 + 1) * 4 + 1], 2);
    EXPECT_EQ(pixels[(4 + 1) * 4 + 2], 2);
    EXPECT_EQ(pixels[(4 + 3) * 4 + 0], 30);
}

} // namespace
} // namespace Halvenmark::FwdFX
