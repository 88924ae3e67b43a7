// The desktop window grabber's analysis of one 1920 x 1080 snapshot: window
// records, occlusion, background histograms, foreground, the bridging mask,
// labels, depths, extrusions and the box mesh. The synthetic desktop has a
// dozen overlapping windows with lines of small glyphs and a few icons.
//
// Beside it, a plain C++ loop over raw arrays making the same passes in one
// function, as a program written for this one desktop would.
#include "Fwd/GeometryII/DesktopWindowAnalysis.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace {

using namespace Halvenmark;
using Fwd::DesktopRect;

constexpr uint32_t kBenchWidth = 1920;
constexpr uint32_t kBenchHeight = 1080;

// Pixels are stored bottom row first, while window rectangles count rows from the top; Set does
// the conversion. The position in the list is the stacking order, with index 0 nearest.
struct BenchDesktop
{
    std::vector<uint32_t> pixels;
    std::vector<Fwd::DesktopWindowEntry> list;

    BenchDesktop() : pixels(size_t(kBenchWidth) * kBenchHeight)
    {
        // A wallpaper gradient, then windows from the nearest down, so the
        // list runs nearest first as the enumeration gives it.
        for (uint32_t s = 0; s < kBenchHeight; ++s)
            for (uint32_t x = 0; x < kBenchWidth; ++x)
                Set(x, s, (x * 255 / kBenchWidth) << 16 | (s * 255 / kBenchHeight) << 8 | 0x60);
        // A fixed seed gives the same desktop on every run, so times and box counts can be
        // compared. Adding or moving a call to next changes everything drawn after it.
        uint32_t seed = 12345;
        // The low bits of such a generator repeat after short periods, so the lowest eight are
        // dropped before the callers take remainders.
        const auto next = [&seed] {
            seed = seed * 1664525u + 1013904223u;
            return seed >> 8;
        };
        std::vector<DesktopRect> rects;
        for (int i = 0; i < 12; ++i)
        {
            // Windows are 300 to 1199 wide and 200 to 799 high, with left from -50 to 1769 and top
            // from 0 to 979. They can overhang the left, right and bottom edges but not the top,
            // which exercises the clipping.
            const int32_t w = int32_t(300 + next() % 900), h = int32_t(200 + next() % 600);
            const int32_t x = int32_t(next() % (kBenchWidth - 100)) - 50, y = int32_t(next() % (kBenchHeight - 100));
            rects.push_back({x, y, x + w, y + h});
        }
        // Painted from the farthest to the nearest so that nearer windows cover the others. The
        // test lowers i before the body runs, so the body sees 11 down to 0 and the unsigned index
        // is never used after wrapping.
        for (size_t i = rects.size(); i-- > 0;)
        {
            const DesktopRect& r = rects[i];
            // Each window is a shade darker than the one in front of it, from E0E0E0 for index 0
            // to 888888 for index 11, and no channel borrows from its neighbour.
            const uint32_t colour = 0xE0E0E0u - uint32_t(i) * 0x080808u;
            Fill(r, colour);
            // Lines of glyphs: 4 x 6 marks two apart, a line every 14 rows.
            for (int32_t s = r.top + 30; s + 6 < r.bottom - 10; s += 14)
                for (int32_t x = r.left + 10; x + 4 < r.right - 10; x += 6)
                    if (next() % 5 != 0)
                        Fill({x, s, x + 4, s + 6}, 0x202020);
            // A few icons.
            for (int k = 0; k < 4; ++k)
            {
                const int32_t x = r.left + 20 + int32_t(next() % 200), s = r.top + 5;
                Fill({x, s, x + 16, s + 16}, 0x3070C0);
            }
        }
        for (const DesktopRect& r : rects)
        {
            Fwd::DesktopWindowEntry entry;
            entry.m_visible = true;
            entry.m_rect = r;
            entry.m_text = "Window";
            list.push_back(entry);
        }
    }
    // Row s = 0, the top one, lands in the last stored row, 1079. There is no range check, so
    // callers have to clip first, as Fill does.
    void Set(uint32_t x, uint32_t s, uint32_t colour) { pixels[size_t(kBenchHeight - 1 - s) * kBenchWidth + x] = colour; }
    // Right and bottom are exclusive. Clipping to the desktop lets callers pass rectangles that
    // overhang it or lie wholly outside, which then draw nothing.
    void Fill(const DesktopRect& r, uint32_t colour)
    {
        for (int32_t s = std::max(r.top, 0); s < std::min<int32_t>(r.bottom, kBenchHeight); ++s)
            for (int32_t x = std::max(r.left, 0); x < std::min<int32_t>(r.right, kBenchWidth); ++x)
                Set(uint32_t(x), uint32_t(s), colour);
    }
};

// Built on first use and shared, so both benchmarks analyse identical pixels and neither builds
// them inside its timed loop.
const BenchDesktop& Desktop()
{
    static const BenchDesktop desktop;
    return desktop;
}

void QuietDebugLines(const char*) {}

void BM_DesktopWindowAnalysis(benchmark::State& state)
{
    const BenchDesktop& desktop = Desktop();
    Core::SetDebugOutput(&QuietDebugLines);
    Fwd::DesktopAnalysis analysis;
    for (auto _ : state)
    {
        Fwd::AnalyseDesktopPixels(desktop.pixels.data(), kBenchWidth, kBenchHeight, desktop.list, analysis);
        benchmark::DoNotOptimize(analysis.m_indices.data());
    }
    Core::SetDebugOutput(nullptr);
    // The plain peer reports a counter of the same name, so the two outputs can be compared as
    // well as the times.
    state.counters["boxes"] = double(analysis.m_boxCount);
    state.counters["windows"] = double(analysis.m_windows.size());
}
BENCHMARK(BM_DesktopWindowAnalysis)->Unit(benchmark::kMillisecond);

// ---- The plain peer --------------------------------------------------------------

// What the plain program keeps from one run to the next: its output and
// its working arrays, allocated once.
struct PlainBoxes
{
    // A box has eight vertices and 36 indices; a vertex has three position floats, two extrusion
    // floats and one colour.
    std::vector<float> positions, extrusion;
    std::vector<uint32_t> colours, indices;
    uint32_t boxes = 0;
    std::vector<float> depth;
    // Index into the records of PlainAnalyse, or -1 where no window covers the pixel.
    std::vector<int32_t> owner;
    // In mask, 0 means empty, a top byte of 255 marks a foreground pixel and 0x80000000 a pixel
    // that only bridges a gap. In labels, 0 means none.
    std::vector<uint32_t> background, histogram, fg, mask, labels;
};

uint32_t PlainHash(uint32_t n)
{
    const uint32_t e = (n ^ 0xBC602Fu) * 0x9E3779B9u;
    const uint32_t f = e ^ (e >> 26) ^ (e << 6);
    const uint32_t g = f * 0x9E3779B9u;
    return g + ((g >> 12) ^ (g << 5));
}

// Expects kBenchWidth x kBenchHeight pixels, bottom row first. The passes depend on their order:
// ownership decides which pixels make a window's background, the background decides the
// foreground, and the mask grown from that is what gets labelled. Depth starts as the stacking
// depth and is overwritten once the labels are resolved.
void PlainAnalyse(const uint32_t* px, const std::vector<Fwd::DesktopWindowEntry>& list, PlainBoxes& out)
{
    const int32_t W = kBenchWidth, H = kBenchHeight;
    const size_t n = size_t(W) * H;
    struct Rec
    {
        int32_t l, t, r, b;
        uint32_t z, visible;
    };
    std::vector<Rec> recs;
    for (size_t i = 0; i < list.size(); ++i)
    {
        if (!list[i].m_visible)
            continue;
        const DesktopRect& q = list[i].m_rect;
        // Only negative edges are clamped here; right and bottom may still pass the desktop, so
        // each pixel loop clips them again. A window wholly to the left ends up with zero width
        // and is dropped below. z keeps the list index even when earlier entries were skipped.
        Rec r{std::max(q.left, 0), std::max(q.top, 0), std::max(q.right, 0), std::max(q.bottom, 0), uint32_t(i), 0};
        if (r.r - r.l > 2 && r.b - r.t > 2)
            recs.push_back(r);
    }
    std::vector<float>& depth = out.depth;
    std::vector<int32_t>& owner = out.owner;
    std::vector<uint32_t>& background = out.background;
    // The start depth lies behind every window, as even index 11 gives only 0.11, so any window
    // wins over the bare desktop.
    depth.assign(n, 1000000.0f);
    owner.assign(n, -1);
    // Pixels outside the analysed windows keep white as their background. The wallpaper's blue of
    // 0x60 already differs from it by 159, so visible wallpaper counts as foreground.
    background.assign(n, 0xFFFFFFFFu);
    for (size_t k = 0; k < recs.size(); ++k)
    {
        const Rec& r = recs[k];
        const float d = float(r.z) * 0.01f;
        for (int32_t s = r.t; s < std::min(r.b, H); ++s)
            for (int32_t x = r.l; x < std::min(r.r, W); ++x)
            {
                const size_t i = size_t(H - 1 - s) * W + x;
                if (d < depth[i])
                {
                    depth[i] = d;
                    owner[i] = int32_t(k);
                }
            }
    }
    for (size_t k = 0; k < recs.size(); ++k)
        for (int32_t s = recs[k].t; s < std::min(recs[k].b, H); ++s)
            for (int32_t x = recs[k].l; x < std::min(recs[k].r, W); ++x)
                recs[k].visible += owner[size_t(H - 1 - s) * W + x] == int32_t(k);
    std::vector<uint32_t>& histogram = out.histogram;
    // Six bits per channel make 64 * 64 * 64 = 262144 bins. E0E0E0 gives 56 in each channel and
    // falls into bin 233016.
    histogram.resize(262144);
    std::vector<size_t> analysed;
    std::vector<uint32_t> colours;
    for (size_t k = 0; k < recs.size(); ++k)
    {
        const Rec& r = recs[k];
        // A window with 100 visible pixels or fewer gets neither a background colour nor a window
        // box.
        if (r.visible <= 100)
            continue;
        std::fill(histogram.begin(), histogram.end(), 0u);
        for (int32_t s = r.t; s < std::min(r.b, H); ++s)
            for (int32_t x = r.l; x < std::min(r.r, W); ++x)
            {
                const size_t i = size_t(H - 1 - s) * W + x;
                if (owner[i] == int32_t(k))
                    ++histogram[((px[i] >> 18) & 63) << 12 | ((px[i] >> 10) & 63) << 6 | ((px[i] >> 2) & 63)];
            }
        // The comparison is strict, so of equally full bins the lowest wins.
        uint32_t best = 0;
        for (uint32_t b = 1; b < 262144; ++b)
            if (histogram[b] > histogram[best])
                best = b;
        // Turns the bin back into a colour with the two low bits of each channel at zero. Colours
        // in that bin differ from it by at most 3 per channel, 9 in all, which stays under the
        // foreground threshold of 16.
        const uint32_t c = ((best >> 12) & 63) << 18 | ((best >> 6) & 63) << 10 | (best & 63) << 2;
        analysed.push_back(k);
        colours.push_back(c);
        for (int32_t s = r.t; s < std::min(r.b, H); ++s)
            for (int32_t x = r.l; x < std::min(r.r, W); ++x)
            {
                const size_t i = size_t(H - 1 - s) * W + x;
                if (owner[i] == int32_t(k))
                    background[i] = c;
            }
    }
    std::vector<uint32_t>& fg = out.fg;
    fg.assign(n, 0);
    for (size_t i = 0; i < n; ++i)
    {
        const int dr = int((px[i] >> 16) & 255) - int((background[i] >> 16) & 255);
        const int dg = int((px[i] >> 8) & 255) - int((background[i] >> 8) & 255);
        const int db = int(px[i] & 255) - int(background[i] & 255);
        // A glyph of 202020 on E0E0E0 differs by 3 * 192 = 576. Setting the top byte keeps even a
        // black foreground pixel nonzero, which the mask pass relies on.
        if (std::abs(dr) + std::abs(dg) + std::abs(db) > 16)
            fg[i] = px[i] | 0xFF000000u;
    }
    std::vector<uint32_t>& mask = out.mask;
    mask.assign(n, 0);
    for (int32_t y = 0; y < H; ++y)
        for (int32_t x = 0; x < W; ++x)
        {
            const size_t i = size_t(y) * W + x;
            if (fg[i])
            {
                mask[i] = fg[i];
                continue;
            }
            // Looks for foreground within two pixels in either direction, in the same window only.
            // This closes the two-pixel gaps between glyphs, while the eight rows between text
            // lines keep four empty ones, so lines stay apart.
            bool near = false;
            for (int32_t yy = std::max(y - 2, 0); yy <= std::min(y + 2, H - 1) && !near; ++yy)
                for (int32_t xx = std::max(x - 2, 0); xx <= std::min(x + 2, W - 1) && !near; ++xx)
                    near = fg[size_t(yy) * W + xx] && owner[size_t(yy) * W + xx] == owner[i];
            if (near)
                mask[i] = 0x80000000u;
        }
    std::vector<uint32_t>& labels = out.labels;
    labels.assign(n, 0);
    // Entry l links label l to a later one, with -1 for no link. Entry 0 stands for the unlabelled
    // pixels, so that labels can index the table directly.
    std::vector<int64_t> table{-1};
    uint32_t next = 0;
    for (int32_t row = 0; row < H; ++row)
        for (int32_t col = 0; col < W; ++col)
        {
            const size_t seed = size_t(row) * W + col;
            if (!mask[seed] || labels[seed])
                continue;
            const uint32_t L = ++next;
            table.push_back(-1);
            labels[seed] = L;
            const int32_t o = owner[seed];
            // One past the furthest column scanned so far. Every row starts at the seed's column
            // and runs at least to here, and further only while pixels keep being taken. Masked
            // pixels left of the seed column are not visited and get a label of their own.
            int32_t reach = col;
            for (int32_t r = row; r < H; ++r)
            {
                // The seed counts as taken; otherwise a seed with no right neighbour would end the
                // scan before the next row was tried.
                uint32_t taken = r == row ? 1 : 0;
                int32_t c = r == row ? col + 1 : col;
                bool prev = false, first = true;
                while (c < W && (first || prev || c < reach))
                {
                    first = prev = false;
                    const size_t i = size_t(r) * W + c;
                    if (owner[i] == o && mask[i])
                    {
                        // An already labelled pixel keeps its label and is linked instead. That
                        // label comes from an earlier seed, so links always lead from a lower
                        // number to a higher one.
                        if (labels[i])
                            table[labels[i]] = L;
                        else if ((c > 0 && labels[i - 1] == L) || (r > 0 && labels[i - W] == L) ||
                                 (r > 0 && c > 0 && labels[i - W - 1] == L))
                        {
                            labels[i] = L;
                            prev = true;
                            ++taken;
                        }
                    }
                    ++c;
                }
                reach = std::max(reach, c);
                if (!taken)
                    break;
            }
        }
    std::vector<uint32_t> resolved(table.size());
    for (uint32_t l = 1; l < table.size(); ++l)
    {
        uint32_t at = l;
        // Follows links only upwards, so it must end. With table[1] = 3 and table[3] = -1, label 1
        // resolves to 3. The -1 is tested first because as an unsigned number it would be huge.
        while (table[at] != -1 && uint64_t(table[at]) > at)
            at = uint32_t(table[at]);
        resolved[l] = at;
    }
    struct Lab
    {
        float fraction, extrusion;
        uint32_t step, count, x0, y0, x1, y1;
    };
    std::vector<Lab> labs(next + 1);
    // The bounds start inverted, 10000 being beyond any coordinate here, so the first pixel sets
    // them. Hashing 2k and 2k + 1 gives a label separate repeatable values for its depth fraction
    // and its step from 0 to 99.
    for (uint32_t k = 0; k <= next; ++k)
        labs[k] = {float(double(PlainHash(2 * k)) / 4294967296.0), 0.0f, PlainHash(2 * k + 1) % 100, 0, 10000, 10000, 0, 0};
    for (int32_t y = 0; y < H; ++y)
        for (int32_t x = 0; x < W; ++x)
        {
            const size_t i = size_t(y) * W + x;
            // Resolved before anything is counted, so that merged labels share one count and one
            // bounding box.
            labels[i] = resolved[labels[i]];
            Lab& b = labs[labels[i]];
            ++b.count;
            b.x0 = std::min(b.x0, uint32_t(x));
            b.x1 = std::max(b.x1, uint32_t(x));
            b.y0 = std::min(b.y0, uint32_t(y));
            b.y1 = std::max(b.y1, uint32_t(y));
            // All pixels of a label move by the same amount: in the window at index 3 with
            // fraction 0.5, 0.03 becomes 0.06 + 125 = 125.06.
            if (labels[i])
                depth[i] = 2.0f * depth[i] + 250.0f * b.fraction;
        }
    for (uint32_t k = 1; k <= next; ++k)
    {
        Lab& b = labs[k];
        const int64_t w = int64_t(b.x1) - b.x0, h = int64_t(b.y1) - b.y0, c = b.count;
        // The zero count is tested before the division; labels merged into others have it. An
        // extent of 20 x 10 with 50 pixels gives 4 and is rejected as too sparse, with 51 it gives
        // 3 and passes. A label that passes has at least 17 pixels, so its extrusion is never
        // zero, and zero can mean rejected further down.
        if (!(c == 0 || w < 8 || h < 8 || (w * h) / c > 3 || (w >= 60 && h >= 60)))
            b.extrusion = float(std::min<int64_t>(c / 5, 20)) + 30.0f * float(b.step);
    }
    // Counted first so the arrays can be sized once. The condition must match the one in the last
    // loop, or put would write past their ends.
    uint32_t boxes = uint32_t(analysed.size());
    for (size_t i = 0; i < n; ++i)
        boxes += (mask[i] >> 24) == 255 && labels[i];
    out.boxes = boxes;
    out.positions.assign(size_t(boxes) * 24, 0.0f);
    out.extrusion.assign(size_t(boxes) * 16, 0.0f);
    out.colours.assign(size_t(boxes) * 8, 0);
    out.indices.assign(size_t(boxes) * 36, 0);
    // Twelve triangles that rely on the corner numbering in put: bit 0 selects z, bit 1 x and bit
    // 2 y.
    static const uint32_t corners[36] = {0, 1, 2, 2, 1, 3, 6, 5, 4, 7, 5, 6, 4, 1, 0, 5, 1, 4,
                                         2, 3, 6, 6, 3, 7, 0, 2, 4, 4, 2, 6, 5, 3, 1, 7, 3, 5};
    uint32_t box = 0;
    // Corner 5, for example, has bits 0 and 2 set and so takes x0, y1, z = 0 and a top colour byte
    // of 255; even corners get z = 1 and a top byte of 0.
    const auto put = [&](float x0, float x1, float y0, float y1, uint32_t colour, float e0, float e1) {
        for (uint32_t v = 0; v < 8; ++v)
        {
            const size_t a = size_t(box) * 8 + v;
            out.positions[a * 3] = (v & 2) ? x1 : x0;
            out.positions[a * 3 + 1] = (v & 4) ? y1 : y0;
            out.positions[a * 3 + 2] = (v & 1) ? 0.0f : 1.0f;
            out.colours[a] = (colour & 0xFFFFFFu) | ((v & 1) ? 0xFF000000u : 0u);
            out.extrusion[a * 2] = e0;
            out.extrusion[a * 2 + 1] = e1;
        }
        for (uint32_t k = 0; k < 36; ++k)
            out.indices[size_t(box) * 36 + k] = box * 8 + corners[k];
        ++box;
    };
    for (size_t j = 0; j < analysed.size(); ++j)
    {
        const Rec& r = recs[analysed[j]];
        // Turns the row count from the top into a height from the bottom: a window bottom of 500
        // gives 1080 - 500 - 1 = 579.
        const float y0 = float(H - r.b - 1);
        put(float(r.l), float(r.r), y0, y0 + float(r.b - r.t), colours[j], 5000.0f + 100.0f * float(j), 100.0f);
    }
    for (int32_t y = 0; y < H; ++y)
        for (int32_t x = 0; x < W; ++x)
        {
            const size_t i = size_t(y) * W + x;
            if ((mask[i] >> 24) != 255 || !labels[i])
                continue;
            const float e = labs[labels[i]].extrusion;
            // Pixels of accepted labels take their depth and extrusion from the label; those of
            // rejected ones get the fixed pair 5000 and 2.
            put(float(x), float(x + 1), float(y), float(y + 1), px[i], e != 0.0f ? 15.0f * depth[i] : 5000.0f,
                e != 0.0f ? e : 2.0f);
        }
}

void BM_PlainDesktopPasses(benchmark::State& state)
{
    const BenchDesktop& desktop = Desktop();
    // Lives outside the loop, so after the first run the large arrays are refilled in place; the
    // short lists local to PlainAnalyse are still allocated on each run.
    PlainBoxes boxes;
    for (auto _ : state)
    {
        PlainAnalyse(desktop.pixels.data(), desktop.list, boxes);
        benchmark::DoNotOptimize(boxes.indices.data());
    }
    state.counters["boxes"] = double(boxes.boxes);
}
BENCHMARK(BM_PlainDesktopPasses)->Unit(benchmark::kMillisecond);

} // namespace
