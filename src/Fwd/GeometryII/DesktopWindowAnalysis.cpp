/*
 * Turns a desktop snapshot and its window list into ownership, background, mask, label and depth
 * buffers, then into a mesh of coloured boxes. AnalyseDesktopPixels runs the steps over one shared
 * DesktopAnalysis, and their order matters because each step reads what earlier ones wrote.
 * Occlusion needs the window records, backgrounds need the visible counts, the mask needs the
 * backgrounds, and labels need the mask. The depth buffer changes meaning on the way: it holds
 * window depth during occlusion, and the label step then rewrites it for labelled pixels. Window
 * rectangles count rows from the top while buffers start at the bottom row, so the steps convert
 * between them.
 */
#include "Fwd/GeometryII/DesktopWindowAnalysis.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <limits>

#include "Base/LogMessage.h"

namespace Halvenmark::Fwd {

namespace DesktopAnalysisSteps {

// Unsigned arithmetic wraps at 32 bits by definition, so the result depends on n alone: a given
// label number gets the same fraction and step in every run.
uint32_t LabelHash(uint32_t n)
{
    const uint32_t e = (n ^ 0xBC602Fu) * 0x9E3779B9u;
    const uint32_t f = e ^ (e >> 26) ^ (e << 6);
    const uint32_t g = f * 0x9E3779B9u;
    return g + ((g >> 12) ^ (g << 5));
}

namespace {

// The part of a screen rectangle that lies on the snapshot, as columns and
// screen rows; empty when it lies wholly off.
struct SnapshotSpan
{
    uint32_t x0 = 0, x1 = 0, s0 = 0, s1 = 0;
    bool Empty() const { return x0 >= x1 || s0 >= s1; }
};

// Left and top are limited only from below. A rectangle beyond the right edge, say 2000 to 2500 on
// a snapshot 1920 wide, gives x0 = 2000 and x1 = 1920, which Empty() recognises. Callers may
// therefore loop from x0 to x1 without going past a row.
SnapshotSpan SpanOnSnapshot(const DesktopRect& rect, uint32_t width, uint32_t height)
{
    SnapshotSpan span;
    span.x0 = uint32_t(std::max(rect.left, 0));
    span.s0 = uint32_t(std::max(rect.top, 0));
    span.x1 = uint32_t(std::clamp<int64_t>(rect.right, 0, width));
    span.s1 = uint32_t(std::clamp<int64_t>(rect.bottom, 0, height));
    return span;
}

// A window from -8 to 500 becomes 0 to 500. One that lies wholly at negative coordinates collapses
// to zero size and is dropped by the size test in BuildWindowRecords.
DesktopRect ClampToOrigin(const DesktopRect& rect)
{
    return {std::max(rect.left, 0), std::max(rect.top, 0), std::max(rect.right, 0), std::max(rect.bottom, 0)};
}

// Empty rectangles become all zero, as a failed intersection does.
DesktopRect Intersect(const DesktopRect& a, const DesktopRect& b)
{
    const DesktopRect r{std::max(a.left, b.left), std::max(a.top, b.top), std::min(a.right, b.right),
                        std::min(a.bottom, b.bottom)};
    // Rectangles that only share an edge count as empty. The all-zero result stays empty through
    // further intersections, so one ancestor that hides a window is enough, whatever the later
    // ancestors are.
    if (r.left >= r.right || r.top >= r.bottom)
        return {};
    return r;
}

// The accepted windows, their rectangles and z indices.
void BuildWindowRecords(const std::vector<DesktopWindowEntry>& list, DesktopAnalysis& out)
{
    for (size_t i = 0; i < list.size(); ++i)
    {
        const DesktopWindowEntry& entry = list[i];
        if (!entry.m_visible)
            continue;
        DesktopWindowRecord record;
        record.m_window = ClampToOrigin(entry.m_rect);
        // The ancestors are not clamped themselves, but cutting an already clamped rectangle can't
        // bring negative coordinates back.
        record.m_clipped = record.m_window;
        for (const DesktopRect& ancestor : entry.m_ancestorRects)
            record.m_clipped = Intersect(record.m_clipped, ancestor);
        const DesktopRect& c = record.m_clipped;
        // Both sides must exceed two pixels: 10 to 12 is dropped, 10 to 13 is kept.
        if (int64_t(c.right) - c.left <= 2 || int64_t(c.bottom) - c.top <= 2)
            continue;
        // Titles are read into a buffer of fixed size: longer ones are cut.
        char line[kWindowTextCapacity + 64];
        // The precision limits the title to 1023 bytes. The coordinates are non-negative here, at
        // most ten digits each, so the rest takes no more than 47 characters and the terminator,
        // which fits in the 65 bytes left.
        std::snprintf(line, sizeof line, "%.*s : %d %d %d %d\n", int(kWindowTextCapacity - 1), entry.m_text.c_str(),
                      c.left, c.top, c.right, c.bottom);
        Core::OutputDebugString(line);
        // The position in the full list, so skipped windows leave gaps. It isn't the index into
        // m_windows, which is what m_owner stores.
        record.m_zIndex = uint32_t(i);
        out.m_windows.push_back(record);
    }
}

// Occlusion: the nearest window owns each pixel; each window counts
// what it owns.
void RasteriseOcclusion(DesktopAnalysis& out)
{
    const uint32_t w = out.m_width, h = out.m_height;
    for (size_t r = 0; r < out.m_windows.size(); ++r)
    {
        // Smaller is nearer: the window at list position 5 gets 0.05. Pixels start at kEmptyDepth,
        // and the strict comparison below leaves a pixel with its first owner when depths are
        // equal.
        const float d = float(out.m_windows[r].m_zIndex) * 0.01f;
        const SnapshotSpan span = SpanOnSnapshot(out.m_windows[r].m_clipped, w, h);
        if (span.Empty())
            continue;
        for (uint32_t s = span.s0; s < span.s1; ++s)
        {
            // Flips the screen row into the buffer's bottom-up order: with h = 1080, screen row 0
            // is buffer row 1079. The span keeps s below h, so the subtraction can't wrap.
            const size_t row = size_t(h - 1 - s) * w;
            for (uint32_t x = span.x0; x < span.x1; ++x)
                if (d < out.m_depth[row + x])
                {
                    out.m_depth[row + x] = d;
                    out.m_owner[row + x] = int32_t(r);
                }
        }
    }
    // Counting waits until every window has been rasterised, so it sees final ownership. A window
    // that is fully covered or off the snapshot ends with 0.
    for (size_t r = 0; r < out.m_windows.size(); ++r)
    {
        const SnapshotSpan span = SpanOnSnapshot(out.m_windows[r].m_clipped, w, h);
        uint32_t visible = 0;
        for (uint32_t s = span.s0; s < span.s1 && !span.Empty(); ++s)
        {
            const int32_t* owner = out.m_owner.data() + size_t(h - 1 - s) * w;
            for (uint32_t x = span.x0; x < span.x1; ++x)
                visible += owner[x] == int32_t(r) ? 1u : 0u;
        }
        out.m_windows[r].m_visiblePixels = visible;
    }
}

// Keeps the top six bits of red, green and blue and ignores the top byte, which gives 18 bits and
// so a bin below kHistogramBins. For 0xF0F1F3 each channel becomes 60, and the bin is 60 * 4096 +
// 60 * 64 + 60 = 249660.
uint32_t HistogramBin(uint32_t pixel)
{
    return (((pixel >> 18) & 63u) << 12) | (((pixel >> 10) & 63u) << 6) | ((pixel >> 2) & 63u);
}

// Returns the darkest colour of the bin: 249660 gives 0xF0F0F0. A pixel of that bin differs by at
// most 3 in each channel, 9 in all, which is below kForegroundThreshold, so the pixels that chose
// a background never become foreground against it.
uint32_t BinColour(uint32_t bin)
{
    return (((bin >> 12) & 63u) << 2) << 16 | (((bin >> 6) & 63u) << 2) << 8 | ((bin & 63u) << 2);
}

// Backgrounds: the most frequent colour of each window that shows enough of
// itself, painted into the background buffer where the window shows.
void FindBackgrounds(const uint32_t* pixels, DesktopAnalysis& out)
{
    const uint32_t w = out.m_width, h = out.m_height;
    std::vector<uint32_t> histogram;
    for (size_t r = 0; r < out.m_windows.size(); ++r)
    {
        const DesktopWindowRecord& record = out.m_windows[r];
        // A window showing 100 pixels or fewer gets no rectangle, no colour and so no box. Its
        // pixels keep kNoBackground, which ColourDifference compares as white because it ignores
        // the top byte.
        if (record.m_visiblePixels <= kMinimumVisiblePixels)
            continue;
        histogram.assign(kHistogramBins, 0u);
        const SnapshotSpan span = SpanOnSnapshot(record.m_clipped, w, h);
        for (uint32_t s = span.s0; s < span.s1; ++s)
        {
            const size_t row = size_t(h - 1 - s) * w;
            for (uint32_t x = span.x0; x < span.x1; ++x)
                if (out.m_owner[row + x] == int32_t(r))
                    ++histogram[HistogramBin(pixels[row + x])];
        }
        // The first of equal counts wins: the lowest bin.
        uint32_t best = 0;
        for (uint32_t bin = 1; bin < kHistogramBins; ++bin)
            if (histogram[bin] > histogram[best])
                best = bin;
        const uint32_t colour = BinColour(best);
        // The rectangle and the colour are pushed as a pair, because BuildBoxMesh reads both
        // arrays with one index. This index counts analysed windows only and can differ from r.
        out.m_analysedRects.push_back(record.m_clipped);
        out.m_analysedColours.push_back(colour);
        for (uint32_t s = span.s0; s < span.s1; ++s)
        {
            const size_t row = size_t(h - 1 - s) * w;
            for (uint32_t x = span.x0; x < span.x1; ++x)
                if (out.m_owner[row + x] == int32_t(r))
                    out.m_background[row + x] = colour;
        }
    }
}

// The sum of the three channel distances, from 0 to 765. For example, 0x102030 against 0x142830
// gives 4 + 8 + 0 = 12, which still counts as background.
uint32_t ColourDifference(uint32_t a, uint32_t b)
{
    const auto channel = [](uint32_t p, int shift) { return int32_t((p >> shift) & 0xFFu); };
    return uint32_t(std::abs(channel(a, 16) - channel(b, 16)) + std::abs(channel(a, 8) - channel(b, 8)) +
                    std::abs(channel(a, 0) - channel(b, 0)));
}

// Foreground: pixels that differ from their background, then the mask of
// those and of the pixels that bridge gaps of up to four between foreground
// pixels of one owner.
void BuildForegroundMask(const uint32_t* pixels, DesktopAnalysis& out)
{
    const uint32_t w = out.m_width, h = out.m_height;
    const size_t n = size_t(w) * h;
    std::vector<uint32_t>& foreground = out.m_foreground;
    foreground.assign(n, 0u);
    // Setting the top byte to 0xFF keeps a black foreground pixel non-zero, since zero means "not
    // foreground" in the tests below. It also separates foreground from kBridgeMask, which
    // IsForegroundValue relies on.
    for (size_t i = 0; i < n; ++i)
        if (ColourDifference(pixels[i], out.m_background[i]) > kForegroundThreshold)
            foreground[i] = pixels[i] | 0xFF000000u;
    out.m_mask.assign(n, 0u);
    for (uint32_t y = 0; y < h; ++y)
    {
        const uint32_t y0 = y >= 2 ? y - 2 : 0, y1 = std::min(y + 2, h - 1);
        for (uint32_t x = 0; x < w; ++x)
        {
            const size_t i = size_t(y) * w + x;
            if (foreground[i])
            {
                out.m_mask[i] = foreground[i];
                continue;
            }
            const uint32_t x0 = x >= 2 ? x - 2 : 0, x1 = std::min(x + 2, w - 1);
            const int32_t owner = out.m_owner[i];
            bool bridged = false;
            // Looks at the 5 x 5 block around the pixel, cut at the edges. With foreground at
            // columns 10 and 15, columns 11 and 12 are near the first and 13 and 14 near the
            // second, so the gap closes. The search reads foreground and not the mask; otherwise
            // bridged pixels would bridge their neighbours and the mask would spread. Pixels
            // without a window share owner -1 and are bridged among themselves.
            for (uint32_t yy = y0; yy <= y1 && !bridged; ++yy)
            {
                const size_t row = size_t(yy) * w;
                for (uint32_t xx = x0; xx <= x1; ++xx)
                    if (foreground[row + xx] && out.m_owner[row + xx] == owner)
                    {
                        bridged = true;
                        break;
                    }
            }
            if (bridged)
                out.m_mask[i] = kBridgeMask;
        }
    }
}

// One fill of the labelling from a seed, walking down the rows.
void FillFromSeed(DesktopAnalysis& out, std::vector<int64_t>& table, uint32_t seedRow, uint32_t seedColumn,
                  uint32_t label)
{
    const uint32_t w = out.m_width, h = out.m_height;
    const int32_t owner = out.m_owner[size_t(seedRow) * w + seedColumn];
    uint32_t* labels = out.m_labels.data();
    // The end of the widest scan so far; later rows are scanned at least up to it. With a seed at
    // column 5 and mask at 5 to 7, the first row takes 6 and 7, stops after looking at 8, and
    // reach becomes 9. The next row then starts at column 5 again and covers at least 5 to 8. No
    // row is scanned left of the seed column.
    uint32_t reach = seedColumn;
    for (uint32_t row = seedRow; row < h; ++row)
    {
        // The seed itself counts as labelled on its row.
        uint32_t taken = row == seedRow ? 1u : 0u;
        uint32_t column = row == seedRow ? seedColumn + 1 : seedColumn;
        bool previousTook = false;
        bool first = true;
        const size_t base = size_t(row) * w;
        while (column < w && (first || previousTook || column < reach))
        {
            first = false;
            previousTook = false;
            const size_t i = base + column;
            if (out.m_owner[i] == owner && out.m_mask[i] != 0)
            {
                // A pixel that already has a label keeps it, and that older label is pointed at
                // the current one. Labels are handed out in rising order and the scan never
                // returns to its own pixels, so the entry leads to a higher number.
                if (labels[i] != 0)
                    table[labels[i]] = label;
                else if ((column > 0 && labels[i - 1] == label) || (row > 0 && labels[i - w] == label) ||
                         (row > 0 && column > 0 && labels[i - w - 1] == label))
                {
                    // Reached only if the left neighbour, the same column of the previous row or
                    // the column left of that one already has this label. Rows must therefore be
                    // walked in order.
                    labels[i] = label;
                    previousTook = true;
                    ++taken;
                }
            }
            ++column;
        }
        reach = std::max(reach, column);
        // The next row could join only through this one, so the fill ends at the first row that
        // takes nothing.
        if (taken == 0)
            break;
    }
}

// Labels: connected runs of the mask within one owner, merged through the
// equivalence table, then every label resolved to the last one it leads to.
void LabelMask(DesktopAnalysis& out, uint32_t& lastLabel)
{
    const uint32_t w = out.m_width, h = out.m_height;
    out.m_labels.assign(size_t(w) * h, 0u);
    // Entry 0 belongs to unlabelled pixels, so a label indexes the table directly. -1 marks a
    // label that leads nowhere further.
    std::vector<int64_t> table{-1};
    uint32_t next = 0;
    for (uint32_t row = 0; row < h; ++row)
        for (uint32_t column = 0; column < w; ++column)
        {
            const size_t i = size_t(row) * w + column;
            if (out.m_mask[i] == 0 || out.m_labels[i] != 0)
                continue;
            const uint32_t label = ++next;
            table.push_back(-1);
            out.m_labels[i] = label;
            FillFromSeed(out, table, row, column, label);
        }
    // Entries only ever point at a later label, so every chain ends.
    std::vector<uint32_t> resolved(table.size(), 0u);
    for (uint32_t label = 1; label < table.size(); ++label)
    {
        // With table[1] = 2, table[2] = 4 and table[4] = -1, labels 1, 2 and 4 all resolve to 4.
        uint32_t at = label;
        while (table[at] != -1 && table[at] != int64_t(at) && uint64_t(table[at]) > at)
            at = uint32_t(table[at]);
        resolved[label] = at;
    }
    for (uint32_t& label : out.m_labels)
        label = resolved[label];
    // The highest number handed out, not the number of labels still in use: merged labels keep
    // their place in the table but have no pixels.
    lastLabel = next;
}

// Per-label tables, the depth offsets and the extrusions.
void BuildLabelTables(DesktopAnalysis& out, uint32_t lastLabel)
{
    const uint32_t w = out.m_width, h = out.m_height;
    out.m_labelTable.assign(size_t(lastLabel) + 1, DesktopLabel{});
    for (uint32_t k = 0; k <= lastLabel; ++k)
    {
        // Inputs 2k and 2k + 1 give each label two separate hash values. The product is below 1 as
        // a double, though the largest values round up to 1 as a float. The step below runs from 0
        // to 99.
        out.m_labelTable[k].m_fraction = float(double(LabelHash(2 * k)) * (1.0 / 4294967296.0));
        out.m_labelTable[k].m_step = LabelHash(2 * k + 1) % 100u;
    }
    for (uint32_t row = 0; row < h; ++row)
        for (uint32_t column = 0; column < w; ++column)
        {
            const size_t i = size_t(row) * w + column;
            // Label 0 gathers all pixels outside the mask; the extrusion loop below starts at 1
            // and leaves it out.
            DesktopLabel& label = out.m_labelTable[out.m_labels[i]];
            ++label.m_pixelCount;
            label.m_minColumn = std::min(label.m_minColumn, column);
            label.m_maxColumn = std::max(label.m_maxColumn, column);
            label.m_minRow = std::min(label.m_minRow, row);
            label.m_maxRow = std::max(label.m_maxRow, row);
        }
    // All pixels of a label get the same random shift of up to 250 on top of twice their window
    // depth. A pixel at 0.03 whose label has fraction 0.5 ends at 125.06. Occlusion has to be
    // finished by now, as these values no longer order the windows.
    for (size_t i = 0; i < out.m_labels.size(); ++i)
        if (out.m_labels[i] != 0)
            out.m_depth[i] = 2.0f * out.m_depth[i] + 250.0f * out.m_labelTable[out.m_labels[i]].m_fraction;
    for (uint32_t k = 1; k <= lastLabel; ++k)
    {
        DesktopLabel& label = out.m_labelTable[k];
        // Distances between the outermost pixels, one less than the size in pixels. A label of 20
        // by 10 pixels with 90 set has bw = 19 and bh = 9; 171 / 90 is 1 in whole numbers, so it
        // stands out, and step 7 gives 18 + 210 = 228. Testing c first keeps merged labels without
        // pixels from dividing by zero. A label that passes has at least 17 pixels, so its
        // extrusion is never zero and BuildBoxMesh can read zero as flat.
        const int64_t bw = int64_t(label.m_maxColumn) - label.m_minColumn;
        const int64_t bh = int64_t(label.m_maxRow) - label.m_minRow;
        const int64_t c = label.m_pixelCount;
        // Small, dense blobs stand out; thin, sparse or large ones lie flat.
        if (c == 0 || bw < 8 || bh < 8 || (bw * bh) / c > 3 || (bw >= 60 && bh >= 60))
            label.m_extrusion = 0.0f;
        else
            label.m_extrusion = float(std::min<int64_t>(c / 5, 20)) + 30.0f * float(label.m_step);
    }
}

// Twelve triangles over the eight corners that WriteBox numbers by bits: 1 is the front, 2 the
// right side x1, 4 the upper side y1. Corner 5 is thus front, x0, y1. Changing the bits there
// means changing this table.
constexpr uint32_t kBoxCorners[36] = {0, 1, 2, 2, 1, 3, 6, 5, 4, 7, 5, 6, 4, 1, 0, 5, 1, 4,
                                      2, 3, 6, 6, 3, 7, 0, 2, 4, 4, 2, 6, 5, 3, 1, 7, 3, 5};

// Writes into arrays that BuildBoxMesh has already sized, so box must be below m_boxCount. The
// colour's own top byte is replaced: 255 at the front, 0 at the back.
void WriteBox(DesktopAnalysis& out, uint32_t box, float x0, float x1, float y0, float y1, uint32_t colour,
              float depthOffset, float length)
{
    const uint32_t first = box * DesktopAnalysis::kVerticesPerBox;
    for (uint32_t v = 0; v < DesktopAnalysis::kVerticesPerBox; ++v)
    {
        const size_t at = size_t(first) + v;
        const bool front = (v & 1u) != 0;
        out.m_positions[at * 3 + 0] = (v & 2u) ? x1 : x0;
        out.m_positions[at * 3 + 1] = (v & 4u) ? y1 : y0;
        out.m_positions[at * 3 + 2] = front ? 0.0f : 1.0f;
        out.m_colours[at] = (colour & 0x00FFFFFFu) | (front ? 0xFF000000u : 0u);
        out.m_extrusion[at * 2 + 0] = depthOffset;
        out.m_extrusion[at * 2 + 1] = length;
    }
    uint32_t* indices = out.m_indices.data() + size_t(box) * DesktopAnalysis::kIndicesPerBox;
    for (uint32_t i = 0; i < DesktopAnalysis::kIndicesPerBox; ++i)
        indices[i] = first + kBoxCorners[i];
}

// Tells real foreground from bridge pixels, whose top byte is 0x80, and from empty ones.
bool IsForegroundValue(uint32_t mask)
{
    return (mask >> 24) == 0xFFu;
}

// The mesh: a box for each analysed window, then one for each foreground
// pixel.
bool BuildBoxMesh(const uint32_t* pixels, DesktopAnalysis& out)
{
    const uint32_t w = out.m_width, h = out.m_height;
    // The count has to use the same condition as the writing loop further down, or WriteBox would
    // run past the arrays. It is 64 bits wide so that the limit test can't wrap; the most that
    // fits is 119304647 boxes.
    uint64_t boxes = out.m_analysedRects.size();
    for (size_t i = 0; i < out.m_mask.size(); ++i)
        boxes += IsForegroundValue(out.m_mask[i]) && out.m_labels[i] != 0 ? 1u : 0u;
    if (boxes * DesktopAnalysis::kIndicesPerBox > std::numeric_limits<uint32_t>::max())
    {
        HM_REPORT(Core::Warning, "") << "Desktop Window Grabber: " << boxes
                                     << " boxes are more than one mesh holds; no mesh is built.";
        return false;
    }
    out.m_boxCount = uint32_t(boxes);
    const size_t vertices = size_t(boxes) * DesktopAnalysis::kVerticesPerBox;
    out.m_positions.assign(vertices * 3, 0.0f);
    out.m_colours.assign(vertices, 0u);
    out.m_extrusion.assign(vertices * 2, 0.0f);
    out.m_indices.assign(size_t(boxes) * DesktopAnalysis::kIndicesPerBox, 0u);
    uint32_t box = 0;
    for (size_t j = 0; j < out.m_analysedRects.size(); ++j)
    {
        const DesktopRect& r = out.m_analysedRects[j];
        // Turns the top-down rectangle into bottom-up units. The signed 64-bit step lets a
        // rectangle that reaches below the snapshot give a negative y.
        const float y0 = float(int64_t(h) - r.bottom - 1);
        WriteBox(out, box++, float(r.left), float(r.right), y0, y0 + float(r.bottom - r.top),
                 out.m_analysedColours[j], 5000.0f + 100.0f * float(j), 100.0f);
    }
    for (uint32_t row = 0; row < h; ++row)
        for (uint32_t x = 0; x < w; ++x)
        {
            const size_t i = size_t(row) * w + x;
            // Bridge pixels join the labels but get no box of their own.
            if (!IsForegroundValue(out.m_mask[i]) || out.m_labels[i] == 0)
                continue;
            const float extrusion = out.m_labelTable[out.m_labels[i]].m_extrusion;
            // Raised labels take their offset from the shifted depth, so 125.06 becomes about
            // 1876; flat ones use 5000 and a length of 2.
            const float depthOffset = extrusion != 0.0f ? 15.0f * out.m_depth[i] : 5000.0f;
            WriteBox(out, box++, float(x), float(x + 1), float(row), float(row + 1), pixels[i], depthOffset,
                     extrusion != 0.0f ? extrusion : 2.0f);
        }
    return true;
}

// Empties an analysis but keeps its arrays' storage, so that analysing
// again into it touches no fresh memory.
void ClearKeepingStorage(DesktopAnalysis& out)
{
    // A member added to DesktopAnalysis needs a reset here too. The window and analysed lists are
    // filled by appending, so leftovers would mix with the next snapshot.
    out.m_width = out.m_height = 0;
    out.m_boxCount = 0;
    out.m_windows.clear();
    out.m_analysedRects.clear();
    out.m_analysedColours.clear();
    out.m_depth.clear();
    out.m_owner.clear();
    out.m_background.clear();
    out.m_foreground.clear();
    out.m_mask.clear();
    out.m_labels.clear();
    out.m_labelTable.clear();
    out.m_positions.clear();
    out.m_colours.clear();
    out.m_extrusion.clear();
    out.m_indices.clear();
}

} // namespace

} // namespace DesktopAnalysisSteps

// The pixels must hold width x height words. Null pixels or a zero side return false with
// everything empty, including the size.
bool AnalyseDesktopPixels(const uint32_t* pixels, uint32_t width, uint32_t height,
                          const std::vector<DesktopWindowEntry>& list, DesktopAnalysis& out)
{
    using namespace DesktopAnalysisSteps;
    ClearKeepingStorage(out);
    if (!pixels || width == 0 || height == 0)
        return false;
    out.m_width = width;
    out.m_height = height;
    const size_t n = size_t(width) * height;
    BuildWindowRecords(list, out);
    // Occlusion only ever lowers depths and claims pixels, so these buffers need their "nothing
    // here" values before it runs.
    out.m_depth.assign(n, kEmptyDepth);
    out.m_owner.assign(n, -1);
    out.m_background.assign(n, kNoBackground);
    RasteriseOcclusion(out);
    FindBackgrounds(pixels, out);
    BuildForegroundMask(pixels, out);
    uint32_t lastLabel = 0;
    LabelMask(out, lastLabel);
    BuildLabelTables(out, lastLabel);
    if (!BuildBoxMesh(pixels, out))
    {
        // Clearing zeroes the size, so it is saved first: after a mesh that is too large, the
        // caller still finds the snapshot's dimensions beside empty arrays.
        const uint32_t w = out.m_width, h = out.m_height;
        ClearKeepingStorage(out);
        out.m_width = w;
        out.m_height = h;
        return false;
    }
    return true;
}

} // namespace Halvenmark::Fwd
