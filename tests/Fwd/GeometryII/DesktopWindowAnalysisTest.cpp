/*
 * Draws small made-up desktops in memory, runs the analysis on them and compares the results with
 * numbers worked out by hand. Desk is the scaffold: tests paint it in screen coordinates and
 * append windows, and Run hands the block and the list to AnalyseDesktopPixels. Painting order and
 * list order are separate: a later call to Window paints over earlier ones, yet the earlier entry
 * counts as nearer. Where the colour in an overlap matters, the nearer rectangle has to be painted
 * last.
 */
#include "Fwd/GeometryII/DesktopWindowAnalysis.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "Base/LogMessage.h"

// The analysis of a desktop snapshot on synthetic pixel blocks and window
// lists: records and occlusion, background colours, the foreground and its
// bridging mask, labels, depths, extrusions and the box mesh.

namespace Halvenmark::Fwd {
namespace {

constexpr uint32_t kWhite = 0xFFFFFF;
// Each channel a multiple of four, so that the histogram bin gives it back.
constexpr uint32_t kBlue = 0x4080C0;

// A desktop being drawn: pixels in screen coordinates (y down) over a
// bottom-row-first block, and the window list in enumeration order.
struct Desk
{
    uint32_t w, h;
    std::vector<uint32_t> pixels;
    std::vector<DesktopWindowEntry> list;

    Desk(uint32_t width, uint32_t height, uint32_t colour = kWhite)
        : w(width), h(height), pixels(size_t(width) * height, colour)
    {
    }
    // Screen row s becomes block row h - 1 - s: on a 40 x 30 desk, (5, 10) is 19 * 40 + 5 = 765.
    // Nothing is bounds-checked, so Set needs x < w and s < h; Fill clamps before calling it.
    size_t At(uint32_t x, uint32_t s) const { return size_t(h - 1 - s) * w + x; }
    void Set(uint32_t x, uint32_t s, uint32_t colour) { pixels[At(x, s)] = colour; }
    void Fill(const DesktopRect& r, uint32_t colour)
    {
        for (int32_t s = std::max(r.top, 0); s < std::min<int32_t>(r.bottom, int32_t(h)); ++s)
            for (int32_t x = std::max(r.left, 0); x < std::min<int32_t>(r.right, int32_t(w)); ++x)
                Set(uint32_t(x), uint32_t(s), colour);
    }
    // The reference points into list, and the next push_back may move the elements. Finish
    // changing an entry, such as its m_ancestorRects or m_text, before adding another window.
    DesktopWindowEntry& Window(const DesktopRect& r, uint32_t colour)
    {
        Fill(r, colour);
        DesktopWindowEntry entry;
        entry.m_visible = true;
        entry.m_rect = r;
        list.push_back(entry);
        return list.back();
    }
    DesktopAnalysis Run() const
    {
        DesktopAnalysis out;
        // EXPECT rather than ASSERT, because a fatal assertion returns without a value and this
        // function must return one. After a failure the test goes on with whatever out holds.
        EXPECT_TRUE(AnalyseDesktopPixels(pixels.data(), w, h, list, out));
        return out;
    }
};

uint32_t ForegroundPixels(const DesktopAnalysis& a)
{
    uint32_t n = 0;
    // Foreground pixels carry 255 in the top byte; bridging and empty ones do not, so they stay
    // out of the count.
    for (uint32_t m : a.m_mask)
        n += (m >> 24) == 0xFFu ? 1u : 0u;
    return n;
}

bool SameRect(const DesktopRect& a, const DesktopRect& b)
{
    return a.left == b.left && a.top == b.top && a.right == b.right && a.bottom == b.bottom;
}

TEST(DesktopWindowAnalysisTest, RecordsClampClipAndSkipAsTheQueriesAnswer)
{
    Desk desk(40, 30);
    // Unlike the entries made by Desk::Window, this one is not marked visible. It gets no record
    // but still uses up z index 0, so the child has 1.
    DesktopWindowEntry hidden;
    hidden.m_rect = {0, 0, 20, 20};
    desk.list.push_back(hidden);
    // A child hanging out of its parent is cut by it.
    DesktopWindowEntry& child = desk.Window({4, 4, 30, 12}, kWhite);
    child.m_ancestorRects = {{2, 2, 20, 20}};
    desk.Window({-10, -5, 6, 8}, kWhite);     // clamped at the origin
    desk.Window({10, 10, 12, 20}, kWhite);    // two columns: too thin
    desk.Window({-30, -30, -10, -10}, kWhite); // wholly off the screen
    DesktopWindowEntry& cutAway = desk.Window({25, 0, 35, 10}, kWhite);
    cutAway.m_ancestorRects = {{0, 0, 10, 10}};
    const DesktopAnalysis a = desk.Run();
    ASSERT_EQ(a.m_windows.size(), 2u);
    EXPECT_TRUE(SameRect(a.m_windows[0].m_clipped, {4, 4, 20, 12}));
    EXPECT_TRUE(SameRect(a.m_windows[0].m_window, {4, 4, 30, 12}));
    EXPECT_EQ(a.m_windows[0].m_zIndex, 1u) << "the z index counts the windows that got no record";
    EXPECT_TRUE(SameRect(a.m_windows[1].m_clipped, {0, 0, 6, 8}));
    EXPECT_EQ(a.m_windows[1].m_zIndex, 2u);
    // The child covers the second window where they overlap.
    EXPECT_EQ(a.m_windows[0].m_visiblePixels, 16u * 8u);
    // The overlap is columns 4 and 5 of rows 4 to 7, which leaves 48 - 8 = 40.
    EXPECT_EQ(a.m_windows[1].m_visiblePixels, 6u * 8u - 2u * 4u);
    // A pixel takes 0.01 per z index of the nearest window over it.
    EXPECT_FLOAT_EQ(a.m_depth[desk.At(5, 5)], 0.01f);
    EXPECT_FLOAT_EQ(a.m_depth[desk.At(1, 1)], 0.02f);
    EXPECT_FLOAT_EQ(a.m_depth[desk.At(39, 29)], DesktopAnalysisSteps::kEmptyDepth);
}

TEST(DesktopWindowAnalysisTest, MoreThanAHundredVisiblePixelsGetABackgroundAndABox)
{
    // The overlaps are 2 x 5 = 10 and 3 x 3 = 9 pixels, leaving 100 and 101 of 110, one on either
    // side of the limit. Both nearer windows are three columns wide, just enough for a record.
    struct Case
    {
        const char* name;
        DesktopRect nearer;
        uint32_t visible;
        bool analysed;
    };
    // The far window is 11 x 10; a nearer one takes pixels from it.
    const Case cases[] = {
        {"ten pixels covered", {14, 5, 17, 10}, 100, false},
        {"nine pixels covered", {5, 5, 8, 8}, 101, true},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        Desk desk(40, 30);
        desk.Window(c.nearer, kWhite);
        desk.Window({5, 5, 16, 15}, kBlue);
        // The far window has just been painted over the nearer one, so the nearer one's pixels are
        // put back.
        desk.Fill(c.nearer, kWhite);
        const DesktopAnalysis a = desk.Run();
        ASSERT_EQ(a.m_windows.size(), 2u);
        EXPECT_EQ(a.m_windows[1].m_visiblePixels, c.visible);
        ASSERT_EQ(a.m_analysedRects.size(), c.analysed ? 1u : 0u);
        // One box for each window with a background, and one for each foreground pixel.
        EXPECT_EQ(a.m_boxCount, a.m_analysedRects.size() + ForegroundPixels(a));
        if (c.analysed)
        {
            EXPECT_EQ(a.m_analysedColours[0], kBlue);
            EXPECT_EQ(ForegroundPixels(a), 0u) << "the window matches its background, the rest is white";
            EXPECT_EQ(a.m_background[desk.At(10, 10)], kBlue);
            // The window's box, bottom-up: y0 = H - bottom - 1.
            EXPECT_FLOAT_EQ(a.m_positions[0], 5.0f);
            EXPECT_FLOAT_EQ(a.m_positions[1], 30.0f - 15.0f - 1.0f);
            EXPECT_FLOAT_EQ(a.m_extrusion[0], 5000.0f);
            EXPECT_FLOAT_EQ(a.m_extrusion[1], 100.0f);
        }
        else
        {
            EXPECT_EQ(ForegroundPixels(a), 100u) << "compared with white, the window's pixels all differ";
            EXPECT_EQ(a.m_background[desk.At(10, 10)], DesktopAnalysisSteps::kNoBackground);
        }
    }
}

TEST(DesktopWindowAnalysisTest, TiedHistogramBinsGiveTheLowerBin)
{
    // The blues differ by four and fall in neighbouring bins, and each colour fills 100 of the
    // window's 200 pixels. Running both orders shows that the position in the window does not
    // decide the tie.
    const uint32_t lower = 0x204060, upper = 0x204064;
    for (bool lowerFirst : {true, false})
    {
        SCOPED_TRACE(lowerFirst);
        Desk desk(30, 20);
        desk.Window({0, 0, 20, 10}, lowerFirst ? lower : upper);
        desk.Fill({0, 5, 20, 10}, lowerFirst ? upper : lower);
        const DesktopAnalysis a = desk.Run();
        ASSERT_EQ(a.m_analysedColours.size(), 1u);
        EXPECT_EQ(a.m_analysedColours[0], lower);
    }
}

TEST(DesktopWindowAnalysisTest, ADifferenceSumAboveSixteenIsForeground)
{
    struct Case
    {
        uint32_t pixel;
        bool foreground;
    };
    // The sum takes absolute channel differences. The offsets neither carry nor borrow between
    // channels: 0x4080C0 - 0x060506 is 0x3A7BBA, so the last case gives 17.
    const Case cases[] = {
        {kBlue + 0x100000, false}, // red +16
        {kBlue + 0x110000, true},  // red +17
        {kBlue + 0x060505, false}, // 6 + 5 + 5
        {kBlue - 0x060506, true},  // 6 + 5 + 6, downwards
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.pixel);
        Desk desk(40, 30);
        desk.Window({0, 0, 30, 20}, kBlue);
        desk.Set(10, 10, c.pixel);
        const DesktopAnalysis a = desk.Run();
        EXPECT_EQ(a.m_mask[desk.At(10, 10)], c.foreground ? (c.pixel | 0xFF000000u) : 0u);
        EXPECT_EQ(ForegroundPixels(a), c.foreground ? 1u : 0u);
    }
}

TEST(DesktopWindowAnalysisTest, WithoutWindowsEveryPixelIsComparedWithWhite)
{
    Desk desk(20, 12);
    desk.Set(3, 3, 0xFBFBFB);  // 12 from white
    desk.Set(10, 6, 0xF0F0F0); // 45 from white
    const DesktopAnalysis a = desk.Run();
    EXPECT_TRUE(a.m_windows.empty());
    EXPECT_EQ(ForegroundPixels(a), 1u);
    EXPECT_EQ(a.m_mask[desk.At(10, 6)], 0xFFF0F0F0u);
    EXPECT_EQ(a.m_owner[desk.At(10, 6)], -1);
    // The 5 x 5 square around the pixel bridges; nothing further.
    EXPECT_EQ(a.m_mask[desk.At(12, 8)], DesktopAnalysisSteps::kBridgeMask);
    EXPECT_EQ(a.m_mask[desk.At(13, 8)], 0u);
    ASSERT_EQ(a.m_boxCount, 1u);
    EXPECT_EQ(a.m_colours[1], 0xFFF0F0F0u) << "front vertices carry the pixel with alpha 255";
    EXPECT_EQ(a.m_colours[0], 0x00F0F0F0u) << "back vertices with alpha 0";
}

TEST(DesktopWindowAnalysisTest, GapsOfUpToFourPixelsJoinOneLabel)
{
    struct Case
    {
        uint32_t gap;
        bool joined;
    };
    // Each pixel bridges two columns to either side. Gap 4 puts them at 10 and 15, and 8 to 12
    // meets 13 to 17. Gap 5 moves the second to 16, and column 13 stays empty.
    for (const Case& c : {Case{4, true}, Case{5, false}})
    {
        SCOPED_TRACE(c.gap);
        Desk desk(40, 30);
        desk.Window({0, 0, 40, 30}, kBlue);
        desk.Set(10, 15, 0);
        desk.Set(11 + c.gap, 15, 0);
        const DesktopAnalysis a = desk.Run();
        const uint32_t left = a.m_labels[desk.At(10, 15)], right = a.m_labels[desk.At(11 + c.gap, 15)];
        EXPECT_NE(left, 0u);
        EXPECT_NE(right, 0u);
        EXPECT_EQ(left == right, c.joined);
    }
}

TEST(DesktopWindowAnalysisTest, LaterSeedsLeftOfAnEarlierOneMergeThroughTheTable)
{
    // A V: the right arm is reached first (lower rows come first), the left
    // arm's seed lies left of it on a later row and walks into its label.
    Desk desk(40, 30);
    // Bridging widens the arms by two, so the lowest mask row begins at column 18, the next at 17,
    // then 16: each new row starts left of the pixels labelled before it.
    for (uint32_t i = 0; i < 8; ++i)
    {
        desk.Set(20 - i, 25 - i, 0);
        desk.Set(20 + i, 25 - i, 0);
    }
    const DesktopAnalysis a = desk.Run();
    const uint32_t label = a.m_labels[desk.At(20, 25)];
    EXPECT_NE(label, 0u);
    for (uint32_t i = 0; i < 8; ++i)
    {
        EXPECT_EQ(a.m_labels[desk.At(20 - i, 25 - i)], label) << i;
        EXPECT_EQ(a.m_labels[desk.At(20 + i, 25 - i)], label) << i;
    }
}

TEST(DesktopWindowAnalysisTest, LabelHashGivesTheFirstLabelsFractionStepAndDepth)
{
    // Divided by 2^32 the hash becomes a fraction below 1. Label 1 is expected to match
    // LabelHash(2) for its fraction and LabelHash(3) modulo 100 for its step.
    EXPECT_NEAR(float(double(DesktopAnalysisSteps::LabelHash(2)) / 4294967296.0), 0.4444998f, 1e-7f);
    EXPECT_EQ(DesktopAnalysisSteps::LabelHash(3) % 100u, 72u);
    Desk desk(40, 30);
    desk.Window({0, 0, 40, 30}, kBlue);
    desk.Set(10, 10, 0);
    const DesktopAnalysis a = desk.Run();
    ASSERT_EQ(a.m_labels[desk.At(10, 10)], 1u);
    EXPECT_NEAR(a.m_labelTable[1].m_fraction, 0.4444998f, 1e-7f);
    EXPECT_EQ(a.m_labelTable[1].m_step, 72u);
    // z index 0: depth 0, doubled, plus 250 x the fraction.
    EXPECT_NEAR(a.m_depth[desk.At(10, 10)], 111.12495f, 1e-4f);
    EXPECT_FLOAT_EQ(a.m_depth[desk.At(30, 20)], 0.0f) << "unlabelled pixels keep the window's depth";
}

TEST(DesktopWindowAnalysisTest, SmallDenseBlobsAreExtrudedAndOthersLieFlat)
{
    struct Case
    {
        const char* name;
        uint32_t columns, rows; // of the foreground block; the label spans 4 more each way
        bool extruded;
    };
    // The names give max - min of the label's inclusive bounds, which is the block's size plus 3:
    // 5 columns give 8, 57 give 60. The last case is still extruded at width 60 because its height
    // is 59.
    const Case cases[] = {
        {"w 7", 4, 5, false},
        {"w = h = 8, 81 pixels", 5, 5, true},
        {"w = h = 60", 57, 57, false},
        {"w 60, h 59", 57, 56, true},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        Desk desk(70, 70);
        // The largest block ends at column 61, so its widened label stays inside the desk; cut at
        // an edge, the counts below would not hold.
        desk.Fill({5, 5, int32_t(5 + c.columns), int32_t(5 + c.rows)}, 0);
        const DesktopAnalysis a = desk.Run();
        const uint32_t k = a.m_labels[desk.At(5, 5)];
        ASSERT_NE(k, 0u);
        const DesktopLabel& label = a.m_labelTable[k];
        EXPECT_EQ(label.m_maxColumn - label.m_minColumn, c.columns + 3);
        EXPECT_EQ(label.m_maxRow - label.m_minRow, c.rows + 3);
        EXPECT_EQ(label.m_pixelCount, (c.columns + 4) * (c.rows + 4));
        // Integer division, capped at 20: 81 pixels give 16, while 61 x 60 = 3660 give 20.
        const float expected =
            c.extruded ? float(std::min<uint32_t>(label.m_pixelCount / 5, 20)) + 30.0f * float(label.m_step) : 0.0f;
        EXPECT_FLOAT_EQ(label.m_extrusion, expected);
        // Every foreground pixel's box carries the blob's record.
        ASSERT_EQ(a.m_boxCount, c.columns * c.rows);
        // Screen row 4 + rows is the block's lowest and so comes first in the snapshot; its left
        // pixel owns the first box.
        const float depth = a.m_depth[desk.At(5, 4 + c.rows)];
        EXPECT_FLOAT_EQ(a.m_extrusion[0], c.extruded ? 15.0f * depth : 5000.0f);
        EXPECT_FLOAT_EQ(a.m_extrusion[1], c.extruded ? expected : 2.0f);
    }
    Desk dense(30, 30);
    dense.Fill({10, 10, 15, 15}, 0);
    const DesktopAnalysis a = dense.Run();
    const DesktopLabel& label = a.m_labelTable[a.m_labels[dense.At(10, 10)]];
    EXPECT_FLOAT_EQ(label.m_extrusion, 16.0f + 30.0f * float(label.m_step));
}

TEST(DesktopWindowAnalysisTest, BoxesFollowTheVertexAndIndexLayout)
{
    Desk desk(8, 6);
    desk.Set(2, 1, 0x102030);
    const DesktopAnalysis a = desk.Run();
    ASSERT_EQ(a.m_boxCount, 1u);
    ASSERT_EQ(a.m_positions.size(), 24u);
    ASSERT_EQ(a.m_indices.size(), 36u);
    // Screen row 1 of 6 is snapshot row 4.
    const float x0 = 2, x1 = 3, y0 = 4, y1 = 5;
    // Read the vertex number as bits: bit 0 selects z (clear is 1, the back; set is 0, the front),
    // bit 1 selects x1 and bit 2 y1. Vertex 5 is therefore x0, y1, 0.
    const float corners[8][3] = {{x0, y0, 1}, {x0, y0, 0}, {x1, y0, 1}, {x1, y0, 0},
                                 {x0, y1, 1}, {x0, y1, 0}, {x1, y1, 1}, {x1, y1, 0}};
    for (int v = 0; v < 8; ++v)
        for (int k = 0; k < 3; ++k)
            EXPECT_FLOAT_EQ(a.m_positions[v * 3 + k], corners[v][k]) << v << " " << k;
    // Two triangles per face. The order within a triple sets its winding, so the whole list is
    // compared exactly.
    const std::vector<uint32_t> indices = {0, 1, 2, 2, 1, 3, 6, 5, 4, 7, 5, 6, 4, 1, 0, 5, 1, 4,
                                           2, 3, 6, 6, 3, 7, 0, 2, 4, 4, 2, 6, 5, 3, 1, 7, 3, 5};
    EXPECT_EQ(a.m_indices, indices);
}

TEST(DesktopWindowAnalysisTest, WindowsPastTheEdgeReadOnlyTheSnapshot)
{
    // 11 x 10 of the window lie on a 40 x 30 snapshot; the rest is off it.
    Desk desk(40, 30);
    // Only columns 29 to 39 and rows 20 to 29 exist in the block; walking the full 51 x 50
    // rectangle would read outside it. The second window keeps 5 x 5 = 25 pixels, too few for a
    // background, so one colour results.
    desk.Window({29, 20, 80, 70}, kBlue);
    desk.Window({-50, -40, 5, 5}, 0x102030);
    const DesktopAnalysis a = desk.Run();
    ASSERT_EQ(a.m_windows.size(), 2u);
    EXPECT_EQ(a.m_windows[0].m_visiblePixels, 110u);
    EXPECT_EQ(a.m_windows[1].m_visiblePixels, 25u);
    ASSERT_EQ(a.m_analysedColours.size(), 1u);
    EXPECT_EQ(a.m_analysedColours[0], kBlue);
    EXPECT_TRUE(SameRect(a.m_analysedRects[0], {29, 20, 80, 70})) << "the box keeps the clipped rectangle";
}

// Global because the debug hook is a plain function with no object to write to. Lines are
// appended, so the test clears it first.
std::string g_analysisDebugLines;

void CaptureAnalysisLine(const char* line)
{
    g_analysisDebugLines += line;
}

TEST(DesktopWindowAnalysisTest, EachAcceptedWindowWritesOneLineWithItsTextCut)
{
    Desk desk(40, 30);
    desk.Window({1, 2, 11, 12}, kWhite).m_text = "Editor";
    desk.Window({0, 0, 40, 30}, kWhite).m_text = std::string(3000, 'x');
    desk.Window({0, 0, 2, 30}, kWhite).m_text = "too thin";
    g_analysisDebugLines.clear();
    Core::SetDebugOutput(&CaptureAnalysisLine);
    const DesktopAnalysis a = desk.Run();
    // Takes the hook out again, so that later tests do not write into the string.
    Core::SetDebugOutput(nullptr);
    EXPECT_EQ(g_analysisDebugLines,
              "Editor : 1 2 11 12\n" + std::string(DesktopAnalysisSteps::kWindowTextCapacity - 1, 'x') +
                  " : 0 0 40 30\n");
}

} // namespace
} // namespace Halvenmark::Fwd
