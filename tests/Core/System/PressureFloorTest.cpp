#include "Core/System/PressureFloor.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

namespace Halvenmark::Core {
namespace {

// The column of row 0 that is lit.
int32_t LitColumn(const PressureFloor& floor)
{
    for (int32_t x = 0; x < floor.GetWidth(); ++x)
        if (floor.GetCurrent()[x] == 1.0f)
            return x;
    return -1;
}

TEST(PressureFloorTest, TheTestPatternSweepsItsColumnAcrossAndRestarts)
{
    PressureFloor floor;
    std::vector<int32_t> columns;
    for (int i = 0; i < 9; ++i)
    {
        floor.Update(0.0, 1.0);
        columns.push_back(LitColumn(floor));
    }
    EXPECT_EQ(columns, (std::vector<int32_t>{3, 19, 34, 49, 65, 80, 96, 111, 3}));
    // Every eleventh row is lit in the column, nothing else.
    floor.Update(0.0, 0.0);
    const int32_t column = LitColumn(floor);
    for (int32_t y = 0; y < floor.GetHeight(); ++y)
        for (int32_t x = 0; x < floor.GetWidth(); ++x)
            ASSERT_EQ(floor.GetCurrent()[y * 128 + x], (y % 11 == 0 && x == column) ? 1.0f : 0.0f) << x << ", " << y;
    EXPECT_EQ(floor.GetPlayedFrame(), -1);
}

TEST(PressureFloorTest, ARecordingPlaysByTimeAndLoopsByItsLastTime)
{
    PressureFloor floor;
    const int32_t w = 4, h = 2;
    std::vector<float> frames[3];
    const float* pointers[3];
    for (int f = 0; f < 3; ++f)
    {
        frames[f].assign(size_t(w * h), float(f + 1));
        pointers[f] = frames[f].data();
    }
    const double times[3] = {0.0, 1.0 / 60.0, 2.0 / 60.0};
    floor.SetRecording(pointers, times, 3, w, h);
    EXPECT_EQ(floor.GetWidth(), 4);
    EXPECT_EQ(floor.GetHeight(), 2);
    struct Case
    {
        double time;
        int32_t frame;
    };
    for (const Case& c : {Case{0.02, 1}, Case{0.04, 0}, Case{0.0, 0}, Case{-5.0, 0}, Case{2.0 / 60.0, 2},
                          Case{std::nan(""), 0}, Case{1.0e12, -2}})
    {
        floor.Update(c.time, 0.0);
        if (c.frame >= 0)
            EXPECT_EQ(floor.GetPlayedFrame(), c.frame) << c.time;
        else
            EXPECT_GE(floor.GetPlayedFrame(), 0) << "a far time still finds a frame";
        EXPECT_EQ(floor.GetCurrent()[0], float(floor.GetPlayedFrame() + 1));
    }

    // One frame at time 0 plays without looping forever.
    const double single[1] = {0.0};
    floor.SetRecording(pointers, single, 1, w, h);
    floor.Update(10.0, 0.0);
    EXPECT_EQ(floor.GetPlayedFrame(), 0);
}

TEST(PressureFloorTest, SizesOutsideTheGridChangeNothing)
{
    PressureFloor floor;
    std::vector<float> frame(129 * 129, 0.5f);
    const float* pointers[1] = {frame.data()};
    const double times[1] = {0.0};
    floor.SetFrame(frame.data(), 129, 10);
    floor.SetFrame(frame.data(), -1, 10);
    floor.SetRecording(pointers, times, 1, 129, 129);
    floor.SetRecording(pointers, times, 1, 10, -2);
    EXPECT_EQ(floor.GetWidth(), 128);
    EXPECT_EQ(floor.GetHeight(), 128);
    EXPECT_EQ(floor.GetCurrent()[0], 0.0f);
    // A zero size is kept: readers test for it.
    floor.SetFrame(frame.data(), 0, 0);
    EXPECT_EQ(floor.GetWidth(), 0);
    // A recording let go leaves the 96 x 96 pattern playing.
    floor.SetRecording(pointers, times, 1, 8, 8);
    floor.SetRecording(nullptr, nullptr, 0, 0, 0);
    EXPECT_EQ(floor.GetWidth(), 96);
    EXPECT_EQ(floor.GetHeight(), 96);
    floor.Update(0.0, 0.0);
    EXPECT_EQ(floor.GetPlayedFrame(), -1);
    EXPECT_GE(LitColumn(floor), 0);
}

TEST(PressureFloorTest, PeaksDecayAndChangesAreKept)
{
    PressureFloor floor;
    float frame[4] = {1.0f, 0.0f, 0.0f, 0.0f};
    floor.SetFrame(frame, 2, 2);
    EXPECT_EQ(floor.GetPeak()[0], 1.0f);
    EXPECT_EQ(floor.GetDelta()[0], 1.0f);
    frame[0] = 0.0f;
    floor.SetFrame(frame, 2, 2);
    EXPECT_FLOAT_EQ(floor.GetPeak()[0], 0.98f);
    EXPECT_EQ(floor.GetDelta()[0], -1.0f);
    floor.SetFrame(frame, 2, 2);
    EXPECT_FLOAT_EQ(floor.GetPeak()[0], 0.9604f);
    EXPECT_EQ(floor.GetDelta()[0], 0.0f);
}

TEST(PressureFloorTest, TheFieldSpreadsChangesAndAUniformFrameMakesNone)
{
    PressureFloor floor;
    std::vector<float> frame(16 * 16, 0.25f);
    floor.SetFrame(frame.data(), 16, 16);
    // All cells changed alike: no neighbour differs, and the field is 0.
    for (int32_t i = 0; i < 16 * 16 * 2; ++i)
        ASSERT_EQ(floor.GetField()[i], 0.0f) << i;

    // One cell rising: its neighbours' first step points at it, weighted
    // by 1 - r / 9; the second step takes the negative, damped.
    frame.assign(frame.size(), 0.25f);
    frame[8 * 16 + 8] = 1.25f;
    floor.SetFrame(frame.data(), 16, 16);
    // Cell (9, 8): its only differing neighbour is (8, 8) at dx -1, d -1.
    const float* field = floor.GetField();
    EXPECT_NEAR(field[2 * (8 * 16 + 9)], -(1.0f * -1.0f * -1.0f) * 0.995f, 1e-6f);
    EXPECT_NEAR(field[2 * (8 * 16 + 9) + 1], 0.0f, 1e-6f);
    // The centre: 48 neighbours all 1 lower; the directions cancel.
    EXPECT_NEAR(field[2 * (8 * 16 + 8)], 0.0f, 1e-6f);
    // Far away nothing.
    EXPECT_EQ(field[2 * (0 * 16 + 0)], 0.0f);

    // The next frame spreads the last field: a quarter of the neighbours'
    // sum, damped, minus the new gradient (none: nothing changed).
    const std::vector<float> before(field, field + 16 * 16 * 2);
    floor.SetFrame(frame.data(), 16, 16);
    const float* next = floor.GetField();
    for (int32_t y = 0; y < 16; ++y)
        for (int32_t x = 0; x < 16; ++x)
        {
            float sx = 0.0f;
            for (auto [nx, ny] : {std::pair{x - 1, y}, {x + 1, y}, {x, y - 1}, {x, y + 1}})
                if (nx >= 0 && ny >= 0 && nx < 16 && ny < 16)
                    sx += before[size_t(2 * (ny * 16 + nx))];
            ASSERT_NEAR(next[2 * (y * 16 + x)], sx * 0.25f * 0.995f, 1e-6f) << x << ", " << y;
        }
}

TEST(PressureFloorTest, TheFloorIsTheProcessesOnlyOne)
{
    EXPECT_EQ(g_pressureFloor, nullptr) << "no floor set answers absent";
    {
        PressureFloor floor;
        EXPECT_EQ(g_pressureFloor, &floor);
    }
    EXPECT_EQ(g_pressureFloor, nullptr);
}

} // namespace
} // namespace Halvenmark::Core
