/*
 * Runs the lookup table and film grading effects on small images and compares the pixels with
 * values worked out in plain C++ beside the tests. The fixture owns one instance of each effect
 * and one table; a lookup test fills the table through MakeTable, gives its address to m_lut and
 * then runs the pass. The film reference covers only pixels that no blur reaches, so the blur
 * tests sort pixels by distance from a centre, require a match near it and count differences
 * farther out.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <memory>
#include <vector>

#include "Base/Ref.h"
#include "Fwd/Objects/CubeLUTFile.h"
#include "Fwd/PostProcess/Colour/ColourLUTPostProcess.h"
#include "Fwd/PostProcess/Colour/FilmGradingPostProcess.h"
#include "Fwd/PostProcess/ColourGradingGLTestSupport.h"

// The colour lookup table and film grading on the software rasteriser:
// lookups against a CPU evaluation of the same tables, the film pass
// against the grading of unblurred pixels.

// Own namespace: the test sources compile in batches.
namespace Halvenmark::Fwd::ColourLUTFilmGradingGLTests {
namespace {

using ColourGradingTesting::ExpectTexelsNear;
using ColourGradingTesting::Image;
using ColourGradingTesting::Row;
using ColourGradingTesting::Texel;

class ColourLUTFilmGradingGLTest : public ColourGradingTesting::ColourGLTest
{
protected:
    void SetUp() override
    {
        ColourGLTest::SetUp();
        // Without a device m_lut and m_film stay null. A plain return here does not skip the test
        // body, so each test asks NoDevice() again before it touches them.
        if (IsSkipped() || NoDevice())
            return;
        m_lut = std::make_unique<ColourLUTPostProcess>();
        m_film = std::make_unique<FilmGradingPostProcess>();
    }
    void ReleaseEffects() override
    {
        // m_lut was given the table's address, so the effect goes before the table it refers to.
        m_lut.reset();
        m_film.reset();
        m_table.Reset();
    }

    // A table of the dimension and size with its textures made.
    CubeLUTFile& MakeTable(int32_t dimension, uint32_t size, const std::vector<Texel>& entries)
    {
        m_table = Core::MakeRefAdopted(new CubeLUTFile());
        m_table->m_dimension = dimension;
        m_table->m_size = size;
        m_table->m_count = uint32_t(entries.size());
        for (const Texel& e : entries)
            m_table->m_data.push_back({e[0], e[1], e[2], e[3]});
        // Success here does not promise a texture: the test with too few entries passes this check
        // too and then finds both texture getters null.
        EXPECT_TRUE(m_table->CreateGPUResources());
        return *m_table;
    }

    std::unique_ptr<ColourLUTPostProcess> m_lut;
    std::unique_ptr<FilmGradingPostProcess> m_film;
    Core::Ref<CubeLUTFile> m_table;
};

// ---- lookup table ----------------------------------------------------------

std::vector<Texel> OneDimensionalEntries()
{
    std::vector<Texel> entries;
    for (int k = 0; k < 4; ++k)
        entries.push_back({0.1f * float(k) + 0.01f, 0.1f * float(k) + 0.02f, 0.1f * float(k) + 0.03f, 1.0f});
    return entries;
}

// The effect with the "Blend" colour mode at full amount: the lookup,
// converted back.
Image Lut1DReference(const Image& in, const std::vector<Texel>& entries, float power)
{
    Image out = in;
    const int32_t n = int32_t(entries.size());
    for (uint32_t x = 0; x < in.width; ++x)
    {
        Texel t = in.At(x, 0);
        for (int c = 0; c < 3; ++c)
        {
            // Negative input is raised to 0 first, because std::pow of a negative base with a
            // fractional exponent is NaN.
            const float v = std::min(std::pow(std::max(t[c], 0.0f), power), 1.0f);
            // The unit range is cut into n equal steps, with no interpolation. With four entries
            // 0.6 gives floor(2.4) = 2, while 1.0 gives 4, one past the end, and is brought back
            // to 3.
            const int32_t index = std::min(int32_t(std::floor(v * float(n))), n - 1);
            t[c] = std::pow(std::max(entries[size_t(index)][c], 0.0f), 1.0f / power);
        }
        out.Set(x, 0, t);
    }
    return out;
}

TEST_F(ColourLUTFilmGradingGLTest, LutOneDimensionalLookupUsesTheFramesWorkingSpacePower)
{
    if (NoDevice())
        GTEST_SKIP();
    struct Case
    {
        const char* name;
        bool linearLighting, gammaPending;
        int32_t space;
        float power;
    };
    const std::vector<Texel> entries = OneDimensionalEntries();
    m_lut->m_lookupTable = &MakeTable(1, 4, entries);
    // 0.6 reads entry 2 at power 1; the negative red has no power and
    // counts as 0.
    const Image input = Row({{0.6f, 0.6f, 0.6f, 1}, {1.0f, 0.0f, 0.3f, 0.5f}, {-0.5f, 0.25f, 0.9f, 1}});
    // In these cases the image counts as linear only when both flags are set. If its space matches
    // the table's, the power is 1; a linear image with a gamma table takes 1/2.2, and a gamma
    // image with a linear table 2.2. The input 0.6 tells the powers apart: it becomes about 0.79,
    // 0.6 or 0.33 and reads entry 3, 2 or 1.
    for (const Case& c : {Case{"still linear, gamma space", true, true, 0, 1.0f / 2.2f},
                          Case{"still linear, linear space", true, true, 1, 1.0f},
                          Case{"linear lighting, converted", true, false, 0, 1.0f},
                          Case{"pending only", false, true, 0, 1.0f},
                          Case{"gamma image, linear space", false, false, 1, 2.2f}})
    {
        SCOPED_TRACE(c.name);
        m_manager.m_linearSpaceLighting = c.linearLighting;
        m_manager.m_gammaConversionPending = c.gammaPending;
        m_lut->m_workingColourSpace = c.space;
        const Image out = Run(*m_lut, input);
        ExpectTexelsNear(out, Lut1DReference(input, entries, c.power), 1e-4f);
        if (c.power == 1.0f)
        {
            EXPECT_NEAR(out.At(0, 0)[0], entries[2][0], 1e-6f);
            EXPECT_NEAR(out.At(1, 0)[0], entries[3][0], 1e-6f) << "1.0 reads the last entry";
        }
        EXPECT_TRUE(std::isfinite(out.At(2, 0)[0]));
    }
}

TEST_F(ColourLUTFilmGradingGLTest, LutIdentityCubeReturnsItsInputsClampedToOne)
{
    if (NoDevice())
        GTEST_SKIP();
    constexpr uint32_t n = 17;
    std::vector<Texel> entries;
    // Red runs fastest and blue slowest, the order TetrahedralReference indexes as well. The
    // divisor 16 is n - 1, so the last entry on each axis is exactly 1.
    for (uint32_t b = 0; b < n; ++b)
        for (uint32_t g = 0; g < n; ++g)
            for (uint32_t r = 0; r < n; ++r)
                entries.push_back({float(r) / 16.0f, float(g) / 16.0f, float(b) / 16.0f, 1.0f});
    m_lut->m_lookupTable = &MakeTable(3, n, entries);
    const Image input =
        Row({{0.0f, 0.13f, 0.5f, 1}, {0.77f, 1.3f, 0.999f, 1}, {0.3333f, 0.6667f, 0.0625f, 0.5f}, {1, 1, 1, 1}});
    Image expected = input;
    for (uint32_t x = 0; x < input.width; ++x)
    {
        Texel t = input.At(x, 0);
        for (int c = 0; c < 3; ++c)
            t[c] = std::min(t[c], 1.0f);
        expected.Set(x, 0, t);
    }
    ExpectTexelsNear(Run(*m_lut, input), expected, 1.0f / 255.0f);
}

// The table's tetrahedral interpolation, evaluated here; reads outside the
// cube give 0.
std::array<float, 3> TetrahedralReference(const std::vector<Texel>& table, int32_t n, std::array<float, 3> c)
{
    float q[3], f[3];
    int32_t i[3];
    for (int k = 0; k < 3; ++k)
    {
        // The n entries of an axis span n - 1 steps. With n = 4 an input of 0.5 gives q = 1.5, so
        // cell 1 and fraction 0.5; an input of 1 gives q = 3, so cell 3 and fraction 0.
        q[k] = std::min(std::max(c[k], 0.0f), 1.0f) * float(n - 1);
        i[k] = int32_t(std::floor(q[k]));
        f[k] = q[k] - std::floor(q[k]);
    }
    auto at = [&](int32_t dx, int32_t dy, int32_t dz) {
        const int32_t x = i[0] + dx, y = i[1] + dy, z = i[2] + dz;
        // An input of exactly 1 has no entry beyond it, and without this check the index would run
        // into the next row or past the vector's end. Such a corner has weight 0, so the zeros do
        // not darken the result.
        if (x >= n || y >= n || z >= n)
            return std::array<float, 3>{0, 0, 0};
        const Texel& t = table[size_t((z * n + y) * n + x)];
        return std::array<float, 3>{t[0], t[1], t[2]};
    };
    struct Term
    {
        float w;
        std::array<float, 3> v;
    };
    const float fr = f[0], fg = f[1], fb = f[2];
    std::array<Term, 4> terms;
    // Each branch walks from corner (0, 0, 0) to (1, 1, 1), stepping first along the axis with the
    // largest fraction. The weights are differences of the sorted fractions, so none is negative
    // and they add up to 1: (0.7, 0.4, 0.1) gives 0.3, 0.3, 0.3 and 0.1. When two fractions tie,
    // the corner on which the branches disagree has weight 0, so either branch gives the same
    // colour.
    if (fr > fg && fg > fb)
        terms = {{{1 - fr, at(0, 0, 0)}, {fr - fg, at(1, 0, 0)}, {fg - fb, at(1, 1, 0)}, {fb, at(1, 1, 1)}}};
    else if (fr > fg && fb < fr)
        terms = {{{1 - fr, at(0, 0, 0)}, {fr - fb, at(1, 0, 0)}, {fb - fg, at(1, 0, 1)}, {fg, at(1, 1, 1)}}};
    else if (fr > fg)
        terms = {{{1 - fb, at(0, 0, 0)}, {fb - fr, at(0, 0, 1)}, {fr - fg, at(1, 0, 1)}, {fg, at(1, 1, 1)}}};
    else if (fb <= fg && fb <= fr)
        terms = {{{1 - fg, at(0, 0, 0)}, {fg - fr, at(0, 1, 0)}, {fr - fb, at(1, 1, 0)}, {fb, at(1, 1, 1)}}};
    else if (fb <= fg)
        terms = {{{1 - fg, at(0, 0, 0)}, {fg - fb, at(0, 1, 0)}, {fb - fr, at(0, 1, 1)}, {fr, at(1, 1, 1)}}};
    else
        terms = {{{1 - fb, at(0, 0, 0)}, {fb - fg, at(0, 0, 1)}, {fg - fr, at(0, 1, 1)}, {fr, at(1, 1, 1)}}};
    std::array<float, 3> out{0, 0, 0};
    for (const Term& t : terms)
        for (int k = 0; k < 3; ++k)
            out[k] += t.w * t.v[k];
    return out;
}

TEST_F(ColourLUTFilmGradingGLTest, LutCubeInterpolatesTetrahedrallyInEveryBranch)
{
    if (NoDevice())
        GTEST_SKIP();
    constexpr int32_t n = 4;
    std::vector<Texel> entries;
    uint32_t seed = 12345u;
    auto next = [&seed] {
        seed = seed * 1664525u + 1013904223u;
        // Dropping 8 bits leaves 24, which a float holds exactly, so the result is at least 0 and
        // stays below 1.
        return float(seed >> 8) / float(1u << 24);
    };
    for (int32_t k = 0; k < n * n * n; ++k)
        entries.push_back({next(), next(), next(), 1.0f});
    m_lut->m_lookupTable = &MakeTable(3, n, entries);
    // Fractions ordered for each of the six branches, in different cells;
    // then a channel at exactly 1 and a tie.
    const std::array<float, 3> fractions[] = {{0.7f, 0.4f, 0.1f}, {0.7f, 0.1f, 0.4f}, {0.4f, 0.1f, 0.7f},
                                              {0.4f, 0.7f, 0.1f}, {0.1f, 0.7f, 0.4f}, {0.1f, 0.4f, 0.7f}};
    // Cells stop at 2, which is n - 2, so each upper corner is still in the table. Dividing by 3
    // undoes the scaling by n - 1: cell 1 with fraction 0.4 is stored as 0.467 and lands at 1.4.
    const int32_t cells[6][3] = {{0, 1, 2}, {2, 0, 1}, {1, 2, 0}, {0, 0, 0}, {2, 2, 1}, {1, 0, 2}};
    Image input(8, 1, {0, 0, 0, 1});
    for (uint32_t b = 0; b < 6; ++b)
        input.Set(b, 0,
                  {(float(cells[b][0]) + fractions[b][0]) / 3.0f, (float(cells[b][1]) + fractions[b][1]) / 3.0f,
                   (float(cells[b][2]) + fractions[b][2]) / 3.0f, 1.0f});
    input.Set(6, 0, {1.0f, 0.5f, 0.2f, 1.0f});
    input.Set(7, 0, {0.5f, 0.5f, 0.9f, 0.25f});
    Image expected = input;
    for (uint32_t x = 0; x < input.width; ++x)
    {
        const Texel t = input.At(x, 0);
        const std::array<float, 3> v = TetrahedralReference(entries, n, {t[0], t[1], t[2]});
        expected.Set(x, 0, {v[0], v[1], v[2], t[3]});
    }
    ExpectTexelsNear(Run(*m_lut, input), expected, 2e-4f);
}

TEST_F(ColourLUTFilmGradingGLTest, LutWithoutTableOrTexturesLeavesTheImage)
{
    if (NoDevice())
        GTEST_SKIP();
    // The runs below use a tolerance of 0, so even a conversion there and back that rounds would
    // fail.
    const Image input = Row({{0.2f, 0.4f, 0.6f, 1}, {0.9f, 0.1f, 0.5f, 0.5f}});
    // No table: the resource is missing or its file did not load.
    ExpectTexelsNear(Run(*m_lut, input, false), input, 0.0f);
    // A table whose entries fall short of its size makes no texture.
    CubeLUTFile& shortTable = MakeTable(3, 8, {{1, 0, 0, 1}});
    EXPECT_EQ(shortTable.Get3DTexture(), nullptr);
    EXPECT_EQ(shortTable.Get1DTexture(), nullptr);
    m_lut->m_lookupTable = &shortTable;
    ExpectTexelsNear(Run(*m_lut, input, false), input, 0.0f);
    // An empty table.
    m_lut->m_lookupTable = &MakeTable(0, 0, {});
    ExpectTexelsNear(Run(*m_lut, input, false), input, 0.0f);
}

// ---- film grading ----------------------------------------------------------

float FilmCurve(float v)
{
    const float A = 0.15f, B = 0.35f, C = 0.10f, D = 0.20f, E = 0.02f, F = 0.30f;
    // At v = 0 this is D * E / (D * F) - E / F, which is 0, so black stays black.
    return (v * (A * v + C * B) + D * E) / (v * (A * v + B) + D * F) - E / F;
}

// An unblurred pixel's grading without vignette and grain.
Texel FilmGradeUnblurred(const Texel& a, float toneMapGamma)
{
    Texel b = a;
    for (int c = 0; c < 3; ++c)
    {
        // The division below maps an exposed value of 3.2 to 1. With toneMapGamma at 1, an input
        // of 1 is exposed to 2, the curve gives 0.43 against 0.54 for 3.2, and the result is about
        // 0.90.
        const float exposed = std::pow(a[c], 2.2f) * toneMapGamma * 2.0f;
        b[c] = std::max(std::pow(FilmCurve(exposed) / FilmCurve(3.2f), 1.0f / 2.2f), 0.0f);
    }
    return b;
}

// One-texel checks of colour, so that any blur shows.
Image FilmChecker(uint32_t size)
{
    Image image(size, size, {0, 0, 0, 1});
    for (uint32_t y = 0; y < size; ++y)
        for (uint32_t x = 0; x < size; ++x)
            image.Set(x, y, (x + y) % 2 ? Texel{0.8f, 0.3f, 0.6f, 1.0f} : Texel{0.2f, 0.7f, 0.4f, 1.0f});
    return image;
}

// Pixels lying between the two distances are counted in neither region, so the gradual start of
// the blur is not judged.
struct FilmSplit
{
    int32_t sharpWrong = 0;
    int32_t sharp = 0;
    int32_t blurredChanged = 0;
    int32_t blurred = 0;
};

// Pixels nearer the centre than `sharpWithin` (clip units) against their
// unblurred grading, and how many farther than `blurredBeyond` differ.
FilmSplit SplitByDistance(const Image& in, const Image& out, float cx, float cy, float sharpWithin,
                          float blurredBeyond)
{
    FilmSplit split;
    for (uint32_t y = 0; y < in.height; ++y)
        for (uint32_t x = 0; x < in.width; ++x)
        {
            // Clip space with y upwards, at the pixel's centre.
            const float px = 2.0f * (float(x) + 0.5f) / float(in.width) - 1.0f;
            const float py = 1.0f - 2.0f * (float(y) + 0.5f) / float(in.height);
            const float dist = std::hypot(px - cx, py - cy);
            // The reference is fixed to a tone map gamma of 1, so a caller must set m_toneMapGamma
            // to 1 before it runs the pass.
            const Texel want = FilmGradeUnblurred(in.At(x, y), 1.0f);
            float error = 0.0f;
            for (int c = 0; c < 4; ++c)
                error = std::max(error, std::fabs(out.At(x, y)[c] - want[c]));
            if (dist < sharpWithin)
            {
                ++split.sharp;
                // The limit is tight here, where only rounding may differ, and wider below, where
                // only a clear change should count.
                split.sharpWrong += error > 1e-4f ? 1 : 0;
            }
            else if (dist > blurredBeyond)
            {
                ++split.blurred;
                split.blurredChanged += error > 1e-2f ? 1 : 0;
            }
        }
    return split;
}

TEST_F(ColourLUTFilmGradingGLTest, FilmBlurStartsBeyondTheBlurAmountsReachFromTheCentre)
{
    if (NoDevice())
        GTEST_SKIP();
    const Image input = FilmChecker(64);
    m_film->m_blurAmount.m_currentValue = 0.6f;
    m_film->m_blurScale.m_currentValue = 10.0f;
    m_film->m_chromaticAmount.m_currentValue = 1.0f;
    m_film->m_toneMapGamma.m_currentValue = 1.0f;
    for (int32_t normalise : {1, 0})
    {
        SCOPED_TRACE(normalise ? "normalised taps" : "taps from the width");
        m_film->m_normaliseBlurSteps = normalise;
        const FilmSplit split = SplitByDistance(input, Run(*m_film, input), 0.0f, 0.0f, 0.39f, 0.7f);
        // With no sharp pixels the next check would hold by itself. A radius of 0.39 is about 12.5
        // pixels here, which takes in roughly 490 of them.
        EXPECT_GT(split.sharp, 100);
        EXPECT_EQ(split.sharpWrong, 0);
        EXPECT_GT(split.blurredChanged, split.blurred * 9 / 10);
    }
}

TEST_F(ColourLUTFilmGradingGLTest, FilmCentreYMovesTheSharpRegionUp)
{
    if (NoDevice())
        GTEST_SKIP();
    const Image input = FilmChecker(64);
    m_film->m_blurAmount.m_currentValue = 0.6f;
    m_film->m_blurScale.m_currentValue = 10.0f;
    m_film->m_chromaticAmount.m_currentValue = 1.0f;
    m_film->m_toneMapGamma.m_currentValue = 1.0f;
    // In clip units the image is 2 high, so 0.5 moves the centre up by a quarter of it, 16 of the
    // 64 rows.
    m_film->m_centreY.m_currentValue = 0.5f;
    const Image out = Run(*m_film, input);
    // Sharp around (0, 0.5), the upper half of the image.
    const FilmSplit up = SplitByDistance(input, out, 0.0f, 0.5f, 0.39f, 0.7f);
    EXPECT_GT(up.sharp, 100);
    EXPECT_EQ(up.sharpWrong, 0);
    EXPECT_GT(up.blurredChanged, up.blurred * 9 / 10);
    // The image's centre, 0.5 below it, is blurred now.
    const FilmSplit middle = SplitByDistance(input, out, 0.0f, 0.0f, 0.05f, 2.0f);
    // The sharp count is used the other way round here: more than half of the 12 pixels within
    // 0.05 of the middle must differ from their unblurred grading. The far limit of 2 lies beyond
    // the corners, so nothing counts as blurred.
    EXPECT_GT(middle.sharpWrong, middle.sharp / 2);
}

TEST_F(ColourLUTFilmGradingGLTest, FilmToneMapGammaZeroGivesBlackAndKeepsAlpha)
{
    if (NoDevice())
        GTEST_SKIP();
    m_film->m_blurAmount.m_currentValue = 0.6f;
    m_film->m_blurScale.m_currentValue = 1.0f;
    m_film->m_toneMapGamma.m_currentValue = 0.0f;
    // One colour everywhere gives the blur nothing to mix. A tone map gamma of 0 scales the
    // exposure to 0, where the curve is 0 too.
    Image input(16, 8, {0.9f, 0.5f, 0.2f, 0.7f});
    ExpectTexelsNear(Run(*m_film, input), Image(16, 8, {0, 0, 0, 0.7f}), 1e-6f);
}

} // namespace
} // namespace Halvenmark::Fwd::ColourLUTFilmGradingGLTests
