/*
 * Writes small movie clips, opens them from disk, from memory or out of a zip archive, and
 * compares the decoded bytes with the painted pattern or with a second reader's. Frames come out
 * as plain bytes through GetFrameData, so no graphics device is needed. The procedure that serves
 * movies from memory is also called directly on a hand-built record. It depends on a shared
 * current-movie pointer, and the readers further share an installed procedure and a drawing handle
 * that must last while one of them lives.
 */
#include "Core/Video/AviVfw.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "Core/File/BaseFileStream.h"
#include "Core/File/FileStream.h"
#include "Core/Zip/ZipUtils.h"
#include "TestSupport/MovieClipWriter.h"
#include "TestSupport/ReportCapture.h"
#include "TestSupport/TempFolder.h"
#include "TestSupport/ZipFixtures.h"

namespace Halvenmark::HalvenmarkVideo {
namespace {

using TestSupport::MovieClipRecipe;
using TestSupport::ReportCapture;
using TestSupport::TempFolder;

// The reader without textures: opening ends with a CreateTextures that
// only counts.
class CpuAvi : public AviVfw
{
public:
    bool SetFrame(float, float, float, bool) override { return false; }
    D3D11::Texture* GetTexture() override { return nullptr; }
    D3D11::Texture* GetPreviousTexture() override { return nullptr; }
    bool CreateTextures() override
    {
        // The count shows how far Open got: 1 after a successful open, 0 after a failed one.
        ++m_texturesCreated;
        return true;
    }
    int m_texturesCreated = 0;
};

MovieClipRecipe BgraClip(int frames, uint8_t alpha)
{
    MovieClipRecipe recipe;
    recipe.width = 6;
    recipe.height = 4;
    recipe.frames = frames;
    // Captures a copy of the recipe with its size already set, so the painter doesn't depend on
    // this function's local variable. A width or height changed later in the returned recipe would
    // not reach the painter; frames and rate may change freely.
    recipe.paint = [alpha, recipe](int frame, uint8_t* rgba) {
        for (int y = 0; y < recipe.height; ++y)
            for (int x = 0; x < recipe.width; ++x)
            {
                uint8_t* pixel = rgba + (size_t(y) * recipe.width + x) * 4;
                TestSupport::PaintClipPixel(frame, x, y, pixel);
                pixel[3] = alpha;
            }
    };
    return recipe;
}

// Copies a whole frame, 6 * 4 * 4 = 96 bytes for the small clip, so that the result doesn't depend
// on how long the reader keeps its pixels. A null frame gives an empty vector.
std::vector<uint8_t> FrameBytes(AviVfw& avi, int32_t frame)
{
    const auto* pixels = static_cast<const uint8_t*>(avi.GetFrameData(frame));
    if (!pixels)
        return {};
    return std::vector<uint8_t>(pixels, pixels + size_t(avi.m_width) * avi.m_height * 4);
}

TEST(AviVfwTest, DecodedFramesAreBgraBottomRowFirstWithAlphaOnlyWhenKept)
{
    TempFolder dir;
    const std::string path = dir / "alpha.avi";
    ASSERT_TRUE(TestSupport::WriteMovieClip(path, BgraClip(3, 128)));
    for (const bool keepAlpha : {true, false})
    {
        SCOPED_TRACE(keepAlpha);
        CpuAvi avi;
        ASSERT_TRUE(avi.Open(path, keepAlpha, false));
        EXPECT_EQ(avi.m_texturesCreated, 1);
        EXPECT_EQ(avi.m_width, 6);
        EXPECT_EQ(avi.m_height, 4);
        EXPECT_EQ(avi.m_numFrames, 3);
        // Out of order on purpose: frame 0 after frame 2 makes the reader go back.
        for (int32_t frame : {2, 0, 1})
        {
            const std::vector<uint8_t> bytes = FrameBytes(avi, frame);
            ASSERT_EQ(bytes.size(), 6u * 4 * 4);
            for (int r = 0; r < 4; ++r)
                for (int x = 0; x < 6; ++x)
                {
                    // Row r of the image is the picture's row 3 - r.
                    uint8_t rgba[4];
                    TestSupport::PaintClipPixel(frame, x, 3 - r, rgba);
                    const uint8_t* bgra = &bytes[(size_t(r) * 6 + x) * 4];
                    // Red and blue change places, so byte 0 is compared with rgba[2]. For r = 0
                    // the expected colours come from picture row 3.
                    ASSERT_EQ(bgra[0], rgba[2]) << frame << " " << x << "," << r;
                    ASSERT_EQ(bgra[1], rgba[1]);
                    ASSERT_EQ(bgra[2], rgba[0]);
                    // The clip is written with alpha 128; when alpha isn't kept, the reader gives
                    // 255.
                    ASSERT_EQ(bgra[3], keepAlpha ? 128 : 255);
                }
        }
        // Three frames make 0 to 2 valid. An index outside gives null and isn't clamped to the
        // nearest frame.
        EXPECT_EQ(avi.GetFrameData(3), nullptr);
        EXPECT_EQ(avi.GetFrameData(-1), nullptr);
    }
}

TEST(AviVfwTest, MovieInTheArchivePlaysTheFramesOfTheDiskFile)
{
    TempFolder dir;
    MovieClipRecipe recipe;
    recipe.encoder = "mjpeg";
    recipe.pixelFormat = AV_PIX_FMT_YUVJ420P;
    recipe.width = 16;
    recipe.height = 16;
    recipe.frames = 5;
    const std::string path = dir / "clip.avi";
    ASSERT_TRUE(TestSupport::WriteMovieClip(path, recipe));
    {
        Core::FileStream file;
        ASSERT_TRUE(file.Open(path, true));
        std::string bytes(size_t(file.GetSize()), '\0');
        ASSERT_EQ(file.Read(bytes.data(), bytes.size()), bytes.size());
        // The entry is named by the same path that Open is given below.
        ASSERT_TRUE(TestSupport::WriteRawZip(dir / "project.zip", {{"movies/clip.avi", bytes}}));
    }
    std::unique_ptr<Core::ZipUtils::ZipFile> archive;
    ASSERT_TRUE(Core::ZipUtils::OpenZipFile(dir / "project.zip", &archive));

    // This reader supplies the expected frames. MJPEG loses detail, so the painted pattern would
    // not match exactly.
    CpuAvi disk;
    ASSERT_TRUE(disk.Open(path, false, false));
    CpuAvi memory;
    Core::ZipUtils::ZipFile* previous = Core::g_mountedArchive;
    // The mounted archive is a global, so the old value is put back before the ASSERT. A failed
    // ASSERT returns at once and would leave the global pointing at a destroyed archive. The
    // frames below are thus read with this archive no longer mounted.
    Core::g_mountedArchive = archive.get();
    const bool opened = memory.Open("movies/clip.avi", false, true);
    Core::g_mountedArchive = previous;
    ASSERT_TRUE(opened);
    // The memory procedure sets this flag on its first open message, so it shows that the movie
    // went through it.
    EXPECT_TRUE(memory.GetRecord()->opened);
    ASSERT_EQ(memory.m_numFrames, 5);
    // Backwards and forwards, so that both seek and decode on.
    for (int32_t frame : {4, 1, 2, 3, 0})
        EXPECT_EQ(FrameBytes(memory, frame), FrameBytes(disk, frame)) << frame;
    EXPECT_EQ(AviVfw::GetCurrentAvi(), nullptr);
}

TEST(AviVfwTest, FilesThatHoldNoPlayableVideoDoNotOpen)
{
    TempFolder dir;
    ASSERT_TRUE(TestSupport::WriteMovieClip(dir / "empty.avi", BgraClip(0, 255)));
    const std::string noise = dir.Write("noise.avi", std::string(300, 'x'));
    struct Case
    {
        std::string path;
        bool fromMemory;
        const char* message;
    };
    // An empty clip must fail alike from disk and from memory. The noise file exists and can be
    // read, so it fails only when taken for a movie.
    const Case cases[] = {
        {dir / "empty.avi", false, "empty movie clip"},
        {dir / "empty.avi", true, "empty movie clip"},
        {noise, true, "unable to load movie"},
        {dir / "missing.avi", false, "unable to open avi file"},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.path);
        // A new capture for each case, so that a message from an earlier case can't satisfy the
        // check.
        ReportCapture reports;
        CpuAvi avi;
        EXPECT_FALSE(avi.Open(c.path, false, c.fromMemory));
        EXPECT_TRUE(reports.Contains(c.message));
        EXPECT_EQ(avi.m_texturesCreated, 0);
        EXPECT_EQ(avi.GetFrameData(0), nullptr);
    }
}

TEST(AviVfwTest, MemoryProcedureSeeksReadsAndRefusesWithinTheCopy)
{
    CpuAvi avi;
    AviMovieRecord record;
    record.memorySize = 100;
    record.memory.reset(new uint8_t[100]);
    // Byte i holds the value i, so the first byte read tells which position it came from.
    for (int i = 0; i < 100; ++i)
        record.memory[size_t(i)] = uint8_t(i);
    AviVfw::SetCurrentAvi(&record);
    MmioInfo& io = record.io;
    // Any offset other than 0 would do; it makes the rewind visible.
    io.diskOffset = 55;
    EXPECT_EQ(AviVfw::MemoryIOProc(&io, AviVfw::kMmioOpen, 0, 0), 0);
    EXPECT_EQ(io.diskOffset, 0);
    EXPECT_TRUE(record.opened);
    // Only the first open rewinds.
    io.diskOffset = 7;
    EXPECT_EQ(AviVfw::MemoryIOProc(&io, AviVfw::kMmioOpen, 0, 0), 0);
    EXPECT_EQ(io.diskOffset, 7);

    uint8_t buffer[32] = {};
    auto read = [&](intptr_t count) {
        return AviVfw::MemoryIOProc(&io, AviVfw::kMmioRead, reinterpret_cast<intptr_t>(buffer), count);
    };
    // The last argument is the origin: 0 the start, 1 the current position, 2 the end. Here 100 -
    // 8 = 92.
    EXPECT_EQ(AviVfw::MemoryIOProc(&io, AviVfw::kMmioSeek, -8, 2), 92);
    // Only 8 of the 20 bytes wanted are left from 92 on, so the read is cut short, and the next
    // one gives 0.
    EXPECT_EQ(read(20), 8);
    EXPECT_EQ(buffer[0], 92);
    EXPECT_EQ(buffer[7], 99);
    EXPECT_EQ(read(20), 0);
    EXPECT_EQ(AviVfw::MemoryIOProc(&io, AviVfw::kMmioSeek, 10, 0), 10);
    // Relative to the current position: 10 + 5 = 15. The read of 4 moves on to 19, from where -50
    // would lead to -31.
    EXPECT_EQ(AviVfw::MemoryIOProc(&io, AviVfw::kMmioSeek, 5, 1), 15);
    EXPECT_EQ(read(4), 4);
    EXPECT_EQ(buffer[0], 15);
    // Before the start is refused and the position kept.
    EXPECT_EQ(AviVfw::MemoryIOProc(&io, AviVfw::kMmioSeek, -50, 1), -1);
    EXPECT_EQ(io.diskOffset, 19);
    // Past the end reads nothing.
    EXPECT_EQ(AviVfw::MemoryIOProc(&io, AviVfw::kMmioSeek, 500, 0), 500);
    // The seek to 500 was accepted, so the read itself has to cope with an offset beyond the 100
    // bytes.
    EXPECT_EQ(read(4), 0);
    EXPECT_EQ(AviVfw::MemoryIOProc(&io, AviVfw::kMmioWrite, 0, 0), -1);
    EXPECT_EQ(AviVfw::MemoryIOProc(&io, AviVfw::kMmioClose, 0, 0), 0);
    EXPECT_EQ(AviVfw::MemoryIOProc(&io, 99, 0, 0), -1);

    // Cleared while the record still exists, as the shared pointer must not outlast this local
    // variable. It also sets up the refusals below.
    AviVfw::SetCurrentAvi(nullptr);
    ReportCapture reports;
    for (const uint32_t message : {AviVfw::kMmioRead, AviVfw::kMmioSeek, AviVfw::kMmioOpen})
        EXPECT_EQ(AviVfw::MemoryIOProc(&io, message, reinterpret_cast<intptr_t>(buffer), 4), -1);
    EXPECT_EQ(reports.Count(), 3u);
    EXPECT_TRUE(reports.Contains("no current avi"));
}

TEST(AviVfwTest, SecondMovieKeepsTheSharedStateWhenTheFirstGoes)
{
    TempFolder dir;
    ASSERT_TRUE(TestSupport::WriteMovieClip(dir / "a.avi", BgraClip(2, 255)));
    // The count is shared by all readers in the process, so the checks are relative to its value
    // now.
    const int32_t before = AviVfw::GetLiveInstanceCount();
    // Held by pointer so that it can be destroyed while the second reader lives on.
    auto first = std::make_unique<CpuAvi>();
    EXPECT_TRUE(AviVfw::IsIOProcedureInstalled());
    EXPECT_TRUE(AviVfw::IsDrawingHandleOpen());
    ASSERT_TRUE(first->Open(dir / "a.avi", false, true));
    CpuAvi second;
    ASSERT_TRUE(second.Open(dir / "a.avi", false, true));
    EXPECT_EQ(AviVfw::GetLiveInstanceCount(), before + 2);
    first.reset();
    EXPECT_EQ(AviVfw::GetLiveInstanceCount(), before + 1);
    EXPECT_TRUE(AviVfw::IsIOProcedureInstalled());
    EXPECT_TRUE(AviVfw::IsDrawingHandleOpen());
    // Decoding must still work after the first reader has gone.
    EXPECT_FALSE(FrameBytes(second, 1).empty());
}

TEST(AviVfwTest, FrameRateIsFramesPerSecond)
{
    TempFolder dir;
    MovieClipRecipe recipe = BgraClip(50, 255);
    ASSERT_TRUE(TestSupport::WriteMovieClip(dir / "fifty.avi", recipe));
    recipe.frames = 12;
    recipe.rate = AVRational{30000, 1001};
    ASSERT_TRUE(TestSupport::WriteMovieClip(dir / "ntsc.avi", recipe));
    CpuAvi fifty;
    ASSERT_TRUE(fifty.Open(dir / "fifty.avi", false, false));
    EXPECT_EQ(fifty.m_numFrames, 50);
    // The recipe's default rate is expected to be 25, so 50 frames last two seconds and the frame
    // count can't pass for the rate.
    EXPECT_FLOAT_EQ(fifty.m_frameRate, 25.0f);
    EXPECT_FLOAT_EQ(fifty.GetRecord()->frameRate, 25.0f);
    CpuAvi ntsc;
    ASSERT_TRUE(ntsc.Open(dir / "ntsc.avi", false, false));
    // 30000 / 1001 is about 29.97003, well within the tolerance.
    EXPECT_NEAR(ntsc.m_frameRate, 29.97f, 0.001f);
}

} // namespace
} // namespace Halvenmark::HalvenmarkVideo
