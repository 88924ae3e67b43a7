// Movies, sound and image-based lighting seen from outside: the built player
// plays the media-lighting project (tests/fixtures/media-lighting, packed at
// build time with a DXV clip, a picture and a sound written by the media
// fixture tool) at 0.5 s and 1.5 s. An orthographic camera at z -10 sees 3.6
// units over the 360 rows: 100 pixels a unit, the origin at pixel (320,
// 180). Behind everything a skybox shows the constant blue picture. An image
// plane of 2 x 2 units at the origin plays the clip at 1 frame a second
// (solid red, then solid green); a 2 x 2 plane object at x -2.2 has
// environment mapping on, and an environment map made from the skybox's cube
// lays itself over that plane ("Direct Mapping") at brightness 0.5. A sound
// plays meanwhile (on the dummy audio device).
#include <algorithm>
#include <array>
#include <cctype>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "CapturedRuns.h"
#include "TestPaths.h"
#include "TestSupport/TempFolder.h"

// Own namespace: the test sources compile in batches.
namespace Halvenmark::FXApplication::MediaLightingEndToEndTests {
namespace {

using Rgb = std::array<int, 3>;

constexpr uint32_t kWidth = 640;
constexpr uint32_t kHeight = 360;
constexpr int kTolerance = 8;
// Pixels this close to a rectangle's edge may blend with what lies beside.
constexpr int kInset = 2;

struct Rect
{
    int left, top, right, bottom; // right and bottom exclusive

    bool Inside(int x, int y, int inset) const
    {
        return x >= left + inset && x < right - inset && y >= top + inset && y < bottom - inset;
    }
};

// The image plane at the origin and the plane object at x -2.2, each 2
// units (200 pixels) square.
constexpr Rect kMovie = {220, 80, 420, 280};
constexpr Rect kMirror = {0, 80, 200, 280};

struct Played
{
    int frame;
    Rgb movie;
};
const Played kPlayed[] = {{15, {255, 0, 0}}, {45, {0, 255, 0}}};

Rgb At(const Testing::CapturedFrame& frame, int x, int y)
{
    const uint8_t* p = frame.At(uint32_t(x), uint32_t(y));
    return {p[0], p[1], p[2]};
}

bool Near(const Rgb& a, const Rgb& b, int tolerance)
{
    for (int c = 0; c < 3; ++c)
        if (std::abs(a[c] - b[c]) > tolerance)
            return false;
    return true;
}

std::string Text(const Rgb& c)
{
    return "(" + std::to_string(c[0]) + ", " + std::to_string(c[1]) + ", " + std::to_string(c[2]) + ")";
}

// Counts the pixels of the region that are not near `want`, reporting the
// first few.
size_t CountWrong(const Testing::CapturedFrame& frame, const char* region, const Rgb& want, int tolerance,
                  bool (*inRegion)(int, int))
{
    size_t wrong = 0;
    for (int y = 0; y < int(kHeight); ++y)
        for (int x = 0; x < int(kWidth); ++x)
        {
            if (!inRegion(x, y) || Near(At(frame, x, y), want, tolerance))
                continue;
            if (++wrong <= 5)
                ADD_FAILURE() << region << ": frame " << frame.frame << " pixel (" << x << ", " << y << ") is "
                              << Text(At(frame, x, y)) << ", want " << Text(want);
        }
    return wrong;
}

bool InMovie(int x, int y)
{
    return kMovie.Inside(x, y, kInset);
}
bool InMirror(int x, int y)
{
    return kMirror.Inside(x, y, kInset);
}
bool InBackground(int x, int y)
{
    return !kMovie.Inside(x, y, -kInset) && !kMirror.Inside(x, y, -kInset);
}

std::string Lowered(std::string text)
{
    std::transform(text.begin(), text.end(), text.begin(), [](unsigned char c) { return char(std::tolower(c)); });
    return text;
}

TEST(MediaLightingEndToEndGLTest, TheClipPlaysOverTheSkyboxBesideAPlaneLitByItsEnvironment)
{
    TestSupport::TempFolder folder;
    ASSERT_TRUE(folder.IsValid());
    std::vector<int> frames;
    for (const Played& played : kPlayed)
        frames.push_back(played.frame);
    const std::vector<Testing::CapturedRun> runs =
        Testing::CaptureFramesWithOptions(HM_MEDIA_LIGHTING_ARCHIVE, frames, folder.Path(), true, {"+nosetup", "1"});
    ASSERT_EQ(runs.size(), frames.size());

    std::vector<Rgb> backgrounds;
    for (size_t i = 0; i < runs.size(); ++i)
    {
        const Testing::CapturedRun& run = runs[i];
        SCOPED_TRACE(run.frame);
        EXPECT_EQ(run.exitCode, 0);
        const std::string log = Lowered(TestSupport::TempFolder::Read(run.log));
        EXPECT_NE(log.find("captured frame"), std::string::npos) << log;
        EXPECT_EQ(log.find("decode"), std::string::npos) << log;
        EXPECT_EQ(log.find("dxv file"), std::string::npos) << log;
        EXPECT_EQ(log.find("unable to load"), std::string::npos) << log;
        Testing::CapturedFrame frame{
            run.frame, Testing::ReadRgbaCapture(run.folder + "/media-lighting.png", kWidth, kHeight), kWidth};
        if (frame.rgba.empty())
            continue;

        // The sky: one blue-dominant colour everywhere around the planes.
        const Rgb sky = At(frame, 600, 20);
        EXPECT_GT(sky[2], 3 * sky[0]) << Text(sky);
        EXPECT_GT(sky[2], 3 * sky[1]) << Text(sky);
        backgrounds.push_back(sky);
        const size_t wrongSky = CountWrong(frame, "sky", sky, 2, InBackground);
        const size_t wrongMovie = CountWrong(frame, "movie", kPlayed[i].movie, kTolerance, InMovie);
        const Rgb half = {(sky[0] + 1) / 2, (sky[1] + 1) / 2, (sky[2] + 1) / 2};
        const size_t wrongMirror = CountWrong(frame, "environment-mapped plane", half, kTolerance, InMirror);
        EXPECT_EQ(wrongSky + wrongMovie + wrongMirror, 0u);
        if (wrongSky + wrongMovie + wrongMirror != 0)
        {
            const std::vector<uint8_t> expected =
                Testing::ExpectedPicture(kWidth, kHeight, [&](uint32_t x, uint32_t y, uint8_t* want) {
                    const Rgb rgb = InMovie(int(x), int(y))    ? kPlayed[i].movie
                                    : InMirror(int(x), int(y)) ? half
                                                               : sky;
                    for (int c = 0; c < 3; ++c)
                        want[c] = uint8_t(rgb[c]);
                });
            Testing::KeepFailurePictures(HM_MEDIA_LIGHTING_FAILURES, "frame-" + std::to_string(run.frame), expected,
                                         frame.rgba, kWidth, kHeight);
        }
    }
    // The sky does not change while the clip plays.
    ASSERT_EQ(backgrounds.size(), 2u);
    EXPECT_TRUE(Near(backgrounds[0], backgrounds[1], 2)) << Text(backgrounds[0]) << " " << Text(backgrounds[1]);
}

} // namespace
} // namespace Halvenmark::FXApplication::MediaLightingEndToEndTests
