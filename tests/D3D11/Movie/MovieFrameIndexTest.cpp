/*
 * Checks how a requested float frame becomes a whole frame index, one table row per input, with
 * the row's avi flag choosing between AviMovieFrameIndex and StreamMovieFrameIndex.
 */
#include "D3D11/Movie/MovieTexturePair.h"

#include <gtest/gtest.h>

namespace Halvenmark::D3D11 {
namespace {

TEST(MovieFrameIndexTest, FloatFramesMapToFramesByTheMovieKind)
{
    struct Case
    {
        bool avi;
        float frame;
        int32_t frames;
        bool loop;
        int32_t expected;
    };
    // Negative requests give 0 even when looping, so they do not wrap back from the end, and a
    // movie of no frames gives -1. For example, 9.6 of 10 looping rounds to 10 and wraps to 0 for
    // AVI, while 9.9 truncates to 9 for the other kind.
    const Case cases[] = {
        // AVI: rounded; looping wraps every frameCount frames.
        {true, 9.6f, 10, true, 0},
        {true, 10.9f, 10, true, 1},
        {true, 9.4f, 10, true, 9},
        {true, 25.0f, 10, false, 9},
        {true, -3.0f, 10, false, 0},
        {true, -3.0f, 10, true, 0},
        {true, 0.49f, 10, false, 0},
        {true, 0.5f, 10, false, 1},
        {true, 7.0f, 1, true, 0},
        {true, 7.0f, 1, false, 0},
        {true, 3.0f, 0, true, -1},
        // Block and image movies: truncated.
        {false, 10.9f, 10, true, 0},
        {false, 9.9f, 10, true, 9},
        {false, 23.0f, 10, true, 3},
        {false, 25.0f, 10, false, 9},
        {false, -3.0f, 10, false, 0},
        {false, -3.0f, 10, true, 0},
        {false, 4.0f, 1, true, 0},
        {false, 4.0f, 0, true, -1},
        {false, 4.0f, 0, false, -1},
    };
    for (const Case& c : cases)
    {
        // Several rows expect the same index, so a failure needs the trace to tell which row it
        // came from.
        SCOPED_TRACE(testing::Message() << (c.avi ? "avi " : "stream ") << c.frame << " of " << c.frames
                                        << (c.loop ? " looping" : ""));
        const int32_t index = c.avi ? AviMovieFrameIndex(c.frame, c.frames, c.loop)
                                    : StreamMovieFrameIndex(c.frame, c.frames, c.loop);
        EXPECT_EQ(index, c.expected);
    }
}

} // namespace
} // namespace Halvenmark::D3D11
