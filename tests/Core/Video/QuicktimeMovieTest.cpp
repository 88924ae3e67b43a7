/*
 * Generates short clips in a temporary folder, opens them with QuicktimeMovie and checks its
 * shared reference count, error reports, seeking, rate changes and drawn pixels. A seek acts
 * differently on a playing and a paused movie, so the tests set that state before they seek. The
 * frame-changed flag is cleared by hand between steps, so that a later check sees the effect of
 * one seek.
 */
#include "Core/Video/QuicktimeMovie.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "TestSupport/MovieClipWriter.h"
#include "TestSupport/ReportCapture.h"
#include "TestSupport/TempFolder.h"

namespace Halvenmark::HalvenmarkVideo {
namespace {

using TestSupport::MovieClipRecipe;
using TestSupport::ReportCapture;
using TestSupport::TempFolder;

// Lossless frames, so that the image can be compared byte for byte.
MovieClipRecipe PngMovie(int frames)
{
    MovieClipRecipe recipe;
    recipe.format = "mov";
    recipe.encoder = "png";
    recipe.pixelFormat = AV_PIX_FMT_RGBA;
    // Unequal, odd sides let the pixel comparison notice swapped dimensions or padded rows.
    recipe.width = 5;
    recipe.height = 3;
    recipe.frames = frames;
    return recipe;
}

TEST(QuicktimeMovieTest, ThreeMoviesTakeThreeReferencesAndGiveThemBack)
{
    TempFolder dir;
    ASSERT_TRUE(TestSupport::WriteMovieClip(dir / "clip.mov", PngMovie(2)));
    // The count is shared by all movies of the process, so the test compares with the value found
    // here and not with zero.
    const int32_t before = QuicktimeMovie::GetReferenceCount();
    ReportCapture reports;
    {
        // The movies are destroyed at the end of this block, and the capture outside it also sees
        // anything reported while they close.
        QuicktimeMovie movies[3];
        for (QuicktimeMovie& movie : movies)
            EXPECT_TRUE(movie.Open(dir / "clip.mov"));
        EXPECT_EQ(QuicktimeMovie::GetReferenceCount(), before + 3);
        EXPECT_TRUE(QuicktimeMovie::IsQuicktimeInitialised());
        // A second Initialise takes no second reference.
        EXPECT_TRUE(movies[0].Initialise());
        EXPECT_EQ(QuicktimeMovie::GetReferenceCount(), before + 3);
    }
    EXPECT_EQ(QuicktimeMovie::GetReferenceCount(), before);
    EXPECT_EQ(reports.Count(), 0u);
}

TEST(QuicktimeMovieTest, MovieWithoutVideoHasNoFramesAndKeepsItsTimeOnSeek)
{
    TempFolder dir;
    ASSERT_TRUE(TestSupport::WriteSoundOnlyClip(dir / "sound.mov", "mov"));
    QuicktimeMovie movie;
    ASSERT_TRUE(movie.Open(dir / "sound.mov"));
    EXPECT_EQ(movie.GetFrameCount(), 0);
    EXPECT_EQ(movie.GetStaticFrameRate(), 0.0);
    EXPECT_EQ(QuicktimeMovie::MediaGetStaticFrameRate(movie), 0.0);
    const int64_t time = movie.GetMovieTime();
    // Pausing keeps playback from advancing the time between the two readings, so a difference
    // could come only from the seek.
    movie.SetPaused(true);
    movie.SeekToFrame(5);
    EXPECT_EQ(movie.GetMovieTime(), time);
}

TEST(QuicktimeMovieTest, FailedOpensReportTheStepThatFailed)
{
    TempFolder dir;
    const std::string noise = dir.Write("noise.mov", std::string(64, 'z'));
    struct Case
    {
        std::string path;
        const char* message;
    };
    // Each case gets one step further than the one before: a path one character too long, a path
    // with no file, then a file that exists but holds no movie.
    const Case cases[] = {
        {std::string(QuicktimeMovie::kMaxPathLength + 1, 'a'), "NativePathNameToFSSpec failed"},
        {dir / "missing.mov", "OpenMovieFile failed"},
        {noise, "NewMovieFromFile failed"},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.message);
        ReportCapture reports;
        QuicktimeMovie movie;
        EXPECT_FALSE(movie.Open(c.path));
        EXPECT_TRUE(reports.Contains(c.message));
        EXPECT_FALSE(movie.HasMovie());
    }
    ReportCapture reports;
    QuicktimeMovie empty;
    // A movie that was never opened answers null and reports it.
    EXPECT_EQ(empty.GetImageData(), nullptr);
    EXPECT_TRUE(reports.Contains("Error: image data buffer uninitialised"));
}

TEST(QuicktimeMovieTest, SeekWhilePausedLeavesTheRateAndOtherwiseRestoresIt)
{
    TempFolder dir;
    ASSERT_TRUE(TestSupport::WriteMovieClip(dir / "clip.mov", PngMovie(6)));
    QuicktimeMovie movie;
    ASSERT_TRUE(movie.Open(dir / "clip.mov"));
    // A rate other than 1 tells a restored rate from one reset to normal speed.
    movie.SetRate(2.0f);
    movie.Play();
    EXPECT_TRUE(movie.IsStarted());
    EXPECT_FLOAT_EQ(movie.GetMovieRate(), 2.0f);

    // Playing: stopped for the seek, the stored rate afterwards.
    uint32_t changes = movie.GetMovieRateChanges();
    movie.SeekToFrame(3);
    // Two changes: down to 0 for the seek, then back to 2.
    EXPECT_EQ(movie.GetMovieRateChanges(), changes + 2);
    EXPECT_FLOAT_EQ(movie.GetMovieRate(), 2.0f);

    movie.SetPaused(true);
    EXPECT_FLOAT_EQ(movie.GetMovieRate(), 0.0f);
    changes = movie.GetMovieRateChanges();
    // Goes forward, back and forward again, ending on the last of the six frames. While paused no
    // seek may touch the rate, hence the unchanged counter below.
    for (int32_t frame : {4, 1, 5})
    {
        movie.SeekToFrame(frame);
        EXPECT_EQ(movie.GetDrawnFrame(), frame);
    }
    EXPECT_EQ(movie.GetMovieRateChanges(), changes);
    EXPECT_FLOAT_EQ(movie.GetMovieRate(), 0.0f);
}

TEST(QuicktimeMovieTest, ImageHoldsTheSeekedFrameInArgbBytes)
{
    TempFolder dir;
    ASSERT_TRUE(TestSupport::WriteMovieClip(dir / "clip.mov", PngMovie(4)));
    QuicktimeMovie movie;
    ASSERT_TRUE(movie.Open(dir / "clip.mov"));
    // Open has already drawn a frame and set the flag. Without the clear below, the check after
    // the seek would pass even if nothing was drawn.
    EXPECT_TRUE(movie.IsFrameChanged());
    EXPECT_EQ(movie.GetWidth(), 5);
    EXPECT_EQ(movie.GetHeight(), 3);
    EXPECT_EQ(movie.GetFrameCount(), 4);
    EXPECT_DOUBLE_EQ(movie.GetStaticFrameRate(), 25.0);
    movie.ClearFrameChanged();
    movie.SetPaused(true);
    movie.SeekToFrame(2);
    EXPECT_TRUE(movie.IsFrameChanged());
    const uint8_t* image = movie.GetImageData();
    ASSERT_NE(image, nullptr);
    for (int y = 0; y < 3; ++y)
        for (int x = 0; x < 5; ++x)
        {
            uint8_t rgba[4];
            TestSupport::PaintClipPixel(2, x, y, rgba);
            // Rows are packed without padding, 5 x 4 = 20 bytes each, so pixel x = 1, y = 2 starts
            // at (2 x 5 + 1) x 4 = 44.
            const uint8_t* argb = image + (size_t(y) * 5 + x) * 4;
            // Alpha moves from the last byte to the first and the colours shift up by one.
            EXPECT_EQ(argb[0], rgba[3]);
            EXPECT_EQ(argb[1], rgba[0]);
            EXPECT_EQ(argb[2], rgba[1]);
            EXPECT_EQ(argb[3], rgba[2]);
        }
    // The frame already drawn draws nothing again.
    movie.ClearFrameChanged();
    movie.SeekToFrame(2);
    EXPECT_FALSE(movie.IsFrameChanged());
}

} // namespace
} // namespace Halvenmark::HalvenmarkVideo
