/*
 * Times three parts of the font code: loading a whole TrueType font, building its optical kerning
 * and tessellating a region of many outlines. The first two read the same font file into memory
 * beforehand and load it through a MemStream, which keeps disk access out of the timed loops. The
 * third makes its own circles and needs no file. A missing font makes the first two report an
 * error instead of a time.
 */
#include "Core/Math/Vector.h"
#include "Core/Font/Font.h"
#include "Core/Font/FontCache.h"
#include "Core/Font/Glyph.h"
#include "Core/Font/RegionTessellator.h"
#include "Core/File/MemStream.h"

#include <benchmark/benchmark.h>

#include <cmath>
#include <fstream>
#include <iterator>
#include <vector>

namespace {

using namespace Halvenmark::Core;

std::vector<uint8_t> ReadFont()
{
    std::ifstream in("/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf", std::ios::binary);
    // A file that cannot be opened gives no characters, so the result is then empty.
    return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// A whole font load: preset glyphs flattened, tessellated, meshed and
// rendered, then both kerning tables.
void BM_FontLoad(benchmark::State& state)
{
    std::vector<uint8_t> bytes = ReadFont();
    if (bytes.empty())
    {
        state.SkipWithError("test font missing");
        return;
    }
    FontCache holder; // keeps the FreeType library alive between loads
    MemStream stream;
    stream.Open(bytes.data(), bytes.size(), 0);
    for (auto _ : state)
    {
        Font font;
        benchmark::DoNotOptimize(font.Load(&stream, static_cast<int32_t>(state.range(0)), 0, 1.0f));
    }
}
BENCHMARK(BM_FontLoad)->Arg(32)->Arg(128)->Unit(benchmark::kMillisecond);

// The optical kerning pass alone, over the 99 preset glyphs.
void BM_OpticalKerning(benchmark::State& state)
{
    std::vector<uint8_t> bytes = ReadFont();
    FontCache holder;
    MemStream stream;
    stream.Open(bytes.data(), bytes.size(), 0);
    Font font;
    if (!font.Load(&stream, 32, 0, 1.0f))
    {
        state.SkipWithError("test font missing");
        return;
    }
    for (auto _ : state)
        font.BuildOpticalKerning();
}
BENCHMARK(BM_OpticalKerning)->Unit(benchmark::kMillisecond);

// A freehand-mask-sized region: many small closed strokes.
void BM_RegionTessellate(benchmark::State& state)
{
    const int contourCount = static_cast<int>(state.range(0));
    const int pointsPerContour = 64;
    std::vector<std::vector<Vector2>> outlines(contourCount);
    std::vector<RegionTessellator::Contour> contours;
    for (int c = 0; c < contourCount; ++c)
    {
        // Centres lie 3 apart in rows of 32, and the radius is 2, so neighbouring circles overlap.
        // Contour 33 is centred at (3, 3).
        const float cx = static_cast<float>(c % 32) * 3.0f;
        const float cy = static_cast<float>(c / 32) * 3.0f;
        for (int i = 0; i < pointsPerContour; ++i)
        {
            const float a = 6.2831853f * static_cast<float>(i) / pointsPerContour;
            outlines[c].push_back(Vector2(cx + 2.0f * std::cos(a), cy + 2.0f * std::sin(a)));
        }
        // The contour points into the outline's storage, so it is taken only once all the points
        // are in place.
        contours.push_back({outlines[c].data(), pointsPerContour});
    }
    RegionTessellator tess;
    for (auto _ : state)
    {
        tess.Tessellate(contours.data(), contourCount);
        benchmark::DoNotOptimize(tess.GetTriangles().GetCount());
    }
    state.SetItemsProcessed(state.iterations() * contourCount * pointsPerContour);
}
BENCHMARK(BM_RegionTessellate)->Arg(1)->Arg(64)->Arg(1024)->Unit(benchmark::kMicrosecond);

} // namespace
