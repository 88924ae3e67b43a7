#include "Fwd/Fields/FieldFeedbackNode.h"
#include "Fwd/Fields/FieldUpsampleNode.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <vector>

#include "Fwd/Fields/FieldOutputTestSupport.h"
#include "Fwd/Fields/FieldVolumePass.h"
#include "TestSupport/ReportCapture.h"

// The upsample and feedback nodes below a field root on the software
// rasteriser: enlarged fields against trilinear and cellular references
// worked out here, the kept offsets frame by frame, and the blends with
// the kept fields.

namespace Halvenmark::Fwd {
namespace {

using FieldTesting::Cell;
using FieldTesting::Cells;
using Format = Platform::Gpu::Format;

// Values a half float holds exactly, varying along every axis.
Cell PatternCell(uint32_t x, uint32_t y, uint32_t z)
{
    const float v = float((x + 2 * y + 3 * z) % 17) / 16.0f;
    return Cell{v, 0.5f * v, 1.0f - v, 0.25f + 0.5f * v};
}

Cells Pattern(uint32_t w, uint32_t h, uint32_t d)
{
    Cells cells(w, h, d);
    cells.Fill(PatternCell);
    return cells;
}

// A clamped linear read of the first channel at texture coordinate t.
float Trilinear(const Cells& c, float tx, float ty, float tz)
{
    const float t[3] = {tx, ty, tz};
    const uint32_t size[3] = {c.w, c.h, c.d};
    int lo[3], hi[3];
    float f[3];
    for (int k = 0; k < 3; ++k)
    {
        const float u = t[k] * float(size[k]) - 0.5f;
        const float base = std::floor(u);
        f[k] = u - base;
        lo[k] = std::clamp(int(base), 0, int(size[k]) - 1);
        hi[k] = std::clamp(int(base) + 1, 0, int(size[k]) - 1);
    }
    float sum = 0.0f;
    for (int k = 0; k < 8; ++k)
    {
        const int x = (k & 1) ? hi[0] : lo[0], y = (k & 2) ? hi[1] : lo[1], z = (k & 4) ? hi[2] : lo[2];
        const float w = ((k & 1) ? f[0] : 1.0f - f[0]) * ((k & 2) ? f[1] : 1.0f - f[1]) * ((k & 4) ? f[2] : 1.0f - f[2]);
        sum += w * c.At(uint32_t(x), uint32_t(y), uint32_t(z)).r;
    }
    return sum;
}

float Mod289(float x)
{
    return x - std::floor(x / 289.0f) * 289.0f;
}
float Permute(float x)
{
    return Mod289((34.0f * x + 1.0f) * x);
}

// The nearest feature point's distance of the cellular noise the 3D
// upsample erodes with: per cell of the 3 x 3 x 3 around p, a point placed
// by the permutation hash with K 1/7, Ko 3/7, K2 1/49, Kz 1/6, Kzo 5/12
// and jitter 0.9.
float CellularF1(float px, float py, float pz)
{
    const float K = 1.0f / 7.0f, Ko = 3.0f / 7.0f, K2 = 1.0f / 49.0f, Kz = 1.0f / 6.0f, Kzo = 5.0f / 12.0f;
    const float p[3] = {px, py, pz};
    float pi[3], pf[3];
    for (int k = 0; k < 3; ++k)
    {
        pi[k] = Mod289(std::floor(p[k]));
        pf[k] = p[k] - std::floor(p[k]) - 0.5f;
    }
    float nearest = 1e30f;
    for (int dz = -1; dz <= 1; ++dz)
        for (int dy = -1; dy <= 1; ++dy)
            for (int dx = -1; dx <= 1; ++dx)
            {
                const float h = Permute(Permute(Permute(pi[0] + float(dx)) + pi[1] + float(dy)) + pi[2] + float(dz));
                const float o[3] = {h * K - std::floor(h * K) - Ko,
                                    (std::floor(h * K) - std::floor(std::floor(h * K) / 7.0f) * 7.0f) * K - Ko,
                                    std::floor(h * K2) * Kz - Kzo};
                const float d[3] = {pf[0] - float(dx) + 0.9f * o[0], pf[1] - float(dy) + 0.9f * o[1],
                                    pf[2] - float(dz) + 0.9f * o[2]};
                nearest = std::min(nearest, d[0] * d[0] + d[1] * d[1] + d[2] * d[2]);
            }
    return std::sqrt(nearest);
}

// The enlarged field with zero offsets.
Cells ExpectedUpsample(const Cells& field, uint32_t factor, float turbulence)
{
    Cells want(field.w * factor, field.h * factor, field.d * factor);
    want.Fill([&](uint32_t x, uint32_t y, uint32_t z) {
        const float t[3] = {(float(x) + 0.5f) / float(want.w), (float(y) + 0.5f) / float(want.h),
                            (float(z) + 0.5f) / float(want.d)};
        const float c = Trilinear(field, t[0], t[1], t[2]);
        const float n = std::min(CellularF1(t[0] * 20.0f, t[1] * 20.0f, t[2] * 20.0f) - 0.1f, 0.5f) * turbulence;
        const float r = std::max(c - n * std::clamp(15.0f * c, 0.0f, 1.0f), 0.0f);
        return Cell{r, r, r, r};
    });
    return want;
}

class FieldUpsampleGLTest : public FieldTesting::FieldOutputGLTest
{
protected:
    void SetUp() override
    {
        FieldOutputGLTest::SetUp();
        if (IsSkipped() || NoDevice())
            return;
        m_upsample = std::make_unique<FieldUpsampleNode>();
        Below(*m_upsample);
    }
    void TearDown() override
    {
        if (m_root)
            m_root->ClearChildren();
        m_upsample.reset();
        FieldOutputGLTest::TearDown();
    }
    std::unique_ptr<FieldUpsampleNode> m_upsample;
};

// A 640 x 360 field leaves as 1280 x 720 in its format, read bilinearly.
TEST_F(FieldUpsampleGLTest, A2DFieldLeavesTwiceAsLargeReadBilinearly)
{
    if (IsSkipped() || NoDevice())
        GTEST_SKIP();
    MakeGrids(640, 360, 1);
    Cells field(640, 360, 1);
    field.Fill([](uint32_t x, uint32_t y, uint32_t) {
        return Cell{float(x % 16) / 16.0f, float(y % 8) / 8.0f, 0.5f, x % 2 ? -1.0f : 1.0f};
    });
    const Cells got = Output2D(field);
    ASSERT_NE(m_root->m_outputTarget2D, nullptr);
    EXPECT_EQ(m_root->m_outputTarget2D->m_desc.width, 1280u);
    EXPECT_EQ(m_root->m_outputTarget2D->m_desc.height, 720u);
    EXPECT_EQ(m_root->m_outputTarget2D->m_desc.format, Format::R16G16B16A16_Float);
    ASSERT_EQ(got.w, 1280u);
    // Output pixel 2x + 1 lies a quarter texel right of input x's centre.
    for (uint32_t x : {20u, 301u, 640u})
        for (uint32_t y : {10u, 355u})
        {
            SCOPED_TRACE(x * 1000 + y);
            const Cell& a = field.At(x, y, 0);
            const Cell& b = field.At(x + 1, y, 0);
            const Cell& o = got.At(2 * x + 1, 2 * y, 0);
            const Cell& above = field.At(x, y - 1, 0);
            EXPECT_NEAR(o.r, 0.75f * (0.75f * a.r + 0.25f * b.r) + 0.25f * (0.75f * above.r + 0.25f * field.At(x + 1, y - 1, 0).r), 0.01f);
            EXPECT_NEAR(o.b, 0.5f, 0.002f);
            EXPECT_GE(o.a, 0.0f) << "clamped at 0";
            EXPECT_NEAR(o.a, std::max(0.75f * a.a + 0.25f * b.a, 0.0f), 0.01f);
        }
}

// A 64-cube field leaves as a 128-cube in its own format, whatever that
// is; with "Turbulence Amount" 0 the result is the trilinear enlargement of
// the first channel in all four.
TEST_F(FieldUpsampleGLTest, A3DFieldLeavesTwiceAsLargeInItsFormatAsATrilinearEnlargement)
{
    if (IsSkipped() || NoDevice())
        GTEST_SKIP();
    struct Case
    {
        int32_t mode;
        Format format;
    };
    for (const Case& c : {Case{FieldNode::kColours, Format::R16G16B16A16_Float},
                          Case{FieldNode::kDensities, Format::R16_Float},
                          Case{FieldNode::kDensitiesAndTemperatures, Format::R16G16_Float}})
    {
        SCOPED_TRACE(c.mode);
        MakeGrids(64, 64, 64, c.mode);
        (void)Output3D(Pattern(64, 64, 64));
        D3D11::VolumeTexture* output = m_root->GetResultVolume();
        ASSERT_NE(output, nullptr);
        EXPECT_EQ(output->m_desc.width, 128u);
        EXPECT_EQ(output->m_desc.height, 128u);
        EXPECT_EQ(output->m_desc.depth, 128u);
        EXPECT_EQ(output->m_desc.format, c.format);
    }
    MakeGrids(12, 8, 10);
    const Cells field = Pattern(12, 8, 10);
    ExpectCellsNear(Output3D(field), ExpectedUpsample(field, 2, 0.0f), 0.01f, "enlarged");
}

// Turbulence erodes the enlargement by the cellular noise at the voxel
// (the offsets start at zero).
TEST_F(FieldUpsampleGLTest, TurbulenceErodesTheEnlargementByTheCellularNoise)
{
    if (IsSkipped() || NoDevice())
        GTEST_SKIP();
    m_upsample->m_turbulenceAmount.m_currentValue = 0.5f;
    MakeGrids(12, 8, 10);
    m_upsample->ResetState();
    const Cells field = Pattern(12, 8, 10);
    ExpectCellsNear(Output3D(field), ExpectedUpsample(field, 2, 0.5f), 0.01f, "eroded");
}

// The offsets start at zero, then each frame move by the velocity x the
// step and decay by 0.9; a reset starts them at zero again.
TEST_F(FieldUpsampleGLTest, TheOffsetsFollowTheVelocityAndDecayEveryFrame)
{
    if (IsSkipped() || NoDevice())
        GTEST_SKIP();
    MakeGrids(8, 8, 8);
    ASSERT_NE(m_upsample->m_offsetVolume, nullptr);
    Cells velocity(8, 8, 8);
    velocity.Fill([](uint32_t, uint32_t, uint32_t) { return Cell{0.5f, -0.25f, 0.125f, 0.0f}; });
    Upload(m_root->m_velocityVolume.Get(), velocity);
    m_ctx.m_timeStep = 0.1f;
    float expected[3] = {0.0f, 0.0f, 0.0f};
    const auto expectOffsets = [&](const char* what) {
        const Cells offsets = Download(m_upsample->m_offsetVolume.Get());
        ASSERT_EQ(offsets.cells.size(), 512u) << what;
        for (const uint32_t i : {0u, 137u, 511u})
        {
            EXPECT_NEAR(offsets.cells[i].r, expected[0], 0.002f) << what << " " << i;
            EXPECT_NEAR(offsets.cells[i].g, expected[1], 0.002f) << what << " " << i;
            EXPECT_NEAR(offsets.cells[i].b, expected[2], 0.002f) << what << " " << i;
        }
    };
    expectOffsets("after the first frame");
    for (int frame = 1; frame <= 2; ++frame)
    {
        m_root->UpdateField(m_ctx, nullptr);
        // The velocity the output stage saw, after the frame's advection.
        const Cell v = Download(m_root->m_velocityVolume.Get()).cells[137];
        expected[0] = 0.9f * (expected[0] + v.r * 0.1f);
        expected[1] = 0.9f * (expected[1] + v.g * 0.1f);
        expected[2] = 0.9f * (expected[2] + v.b * 0.1f);
        expectOffsets(frame == 1 ? "second frame" : "third frame");
    }
    EXPECT_NE(expected[0], 0.0f);
    m_upsample->ResetState();
    EXPECT_EQ(m_upsample->m_offsetVolume, nullptr);
    m_ctx.m_timeStep = 0.0f;
    m_root->UpdateField(m_ctx, nullptr);
    expected[0] = expected[1] = expected[2] = 0.0f;
    expectOffsets("after the reset");
}

// When the cache cannot give the enlarged volume the field passes as it
// is, as the root hands it over.
TEST_F(FieldUpsampleGLTest, AFieldTheCacheCannotEnlargePassesUnchanged)
{
    if (IsSkipped() || NoDevice())
        GTEST_SKIP();
    // Twice 1100 is past the largest volume side the device makes.
    D3D11::VolumeTextureLease field = LeaseSliceVolume(RenderCache(), 1100, 2, 2, Format::R16G16B16A16_Float);
    ASSERT_NE(field, nullptr);
    D3D11::VolumeTexture* given = field.Get();
    const Cells pattern = Pattern(1100, 2, 2);
    Upload(given, pattern);
    D3D11::VolumeTextureLease velocity;
    TestSupport::ReportCapture reports;
    m_upsample->Affect3D(m_ctx, field, velocity, false);
    EXPECT_EQ(field.Get(), given);
    ExpectCellsNear(Download(field.Get()), pattern, 0.0f, "passed");
}

// ---- Feedback ---------------------------------------------------------------------

class FieldFeedbackGLTest : public FieldTesting::FieldOutputGLTest
{
protected:
    void SetUp() override
    {
        FieldOutputGLTest::SetUp();
        if (IsSkipped() || NoDevice())
            return;
        m_feedback = std::make_unique<FieldFeedbackNode>();
        m_feedback->m_feedbackAmount.m_currentValue = 0.25f;
        Below(*m_feedback);
    }
    void TearDown() override
    {
        if (m_root)
            m_root->ClearChildren();
        m_feedback.reset();
        FieldOutputGLTest::TearDown();
    }

    static Cells Blend(const Cells& c, const Cells* previous, float amount)
    {
        Cells out = c;
        for (size_t i = 0; i < out.cells.size(); ++i)
        {
            const Cell p = previous ? previous->cells[i] : Cell{};
            const Cell& v = c.cells[i];
            out.cells[i] = Cell{std::max(v.r + amount * (p.r - v.r), 0.0f), std::max(v.g + amount * (p.g - v.g), 0.0f),
                                std::max(v.b + amount * (p.b - v.b), 0.0f), std::max(v.a + amount * (p.a - v.a), 0.0f)};
        }
        return out;
    }

    std::unique_ptr<FieldFeedbackNode> m_feedback;
};

// 2D: the first frame is c x (1 - amount); the next blends with the input
// of the frame before; a change of size or format, or a reset, starts
// again from nothing; a 2D distance field passes.
TEST_F(FieldFeedbackGLTest, A2DFieldBlendsWithTheInputOfTheFrameBefore)
{
    if (IsSkipped() || NoDevice())
        GTEST_SKIP();
    MakeGrids(8, 8, 1);
    m_feedback->ResetState();
    const Cells first = Pattern(8, 8, 1);
    Cells second(8, 8, 1);
    second.Fill([](uint32_t x, uint32_t, uint32_t) { return Cell{0.5f, float(x) / 8.0f, 0.0f, 1.0f}; });
    ExpectCellsNear(Output2D(first), Blend(first, nullptr, 0.25f), 0.002f, "first frame");
    ExpectCellsNear(Output2D(second), Blend(second, &first, 0.25f), 0.002f, "second frame");
    ExpectCellsNear(Output2D(first), Blend(first, &second, 0.25f), 0.002f, "third frame");

    MakeGrids(4, 8, 1);
    const Cells smaller = Pattern(4, 8, 1);
    ExpectCellsNear(Output2D(smaller), Blend(smaller, nullptr, 0.25f), 0.002f, "after a size change");
    MakeGrids(4, 8, 1, FieldNode::kDensitiesAndTemperatures);
    Cells twoChannels = smaller;
    for (Cell& c : twoChannels.cells)
        c.b = c.a = 0.0f;
    ExpectCellsNear(Output2D(twoChannels), Blend(twoChannels, nullptr, 0.25f), 0.002f, "after a format change");
    m_feedback->ResetState();
    EXPECT_EQ(m_feedback->m_previousTarget2D, nullptr);
    ExpectCellsNear(Output2D(twoChannels), Blend(twoChannels, nullptr, 0.25f), 0.002f, "after a reset");

    D3D11::RenderTargetLease distance = RenderCache()->LeaseRenderTarget(4, 4, Format::R16_Float, 1);
    ASSERT_NE(distance, nullptr);
    D3D11::RenderTarget* given = distance.Get();
    D3D11::RenderTargetLease velocity;
    m_feedback->Affect2D(m_ctx, distance, velocity, true);
    EXPECT_EQ(distance.Get(), given);
    EXPECT_EQ(m_feedback->m_previousTarget2D, nullptr);
}

// 3D: the first frame is c x (1 - amount); later frames blend with a copy
// of the node's own output, so trails build up; a format change or a reset
// starts again.
TEST_F(FieldFeedbackGLTest, A3DFieldBlendsWithTheNodesOwnOutputOfTheFrameBefore)
{
    if (IsSkipped() || NoDevice())
        GTEST_SKIP();
    MakeGrids(8, 4, 6);
    m_feedback->ResetState();
    const Cells field = Pattern(8, 4, 6);
    Cells empty(8, 4, 6);
    const Cells out1 = Blend(field, nullptr, 0.25f);
    const Cells out2 = Blend(empty, &out1, 0.25f);
    ExpectCellsNear(Output3D(field), out1, 0.002f, "first frame");
    ExpectCellsNear(Output3D(empty), out2, 0.002f, "second frame");
    ExpectCellsNear(Output3D(empty), Blend(empty, &out2, 0.25f), 0.002f, "third frame");
    MakeGrids(8, 4, 6, FieldNode::kDensities);
    Cells densities = field;
    for (Cell& c : densities.cells)
        c.g = c.b = c.a = 0.0f;
    ExpectCellsNear(Output3D(densities), Blend(densities, nullptr, 0.25f), 0.002f, "after a format change");
    m_feedback->ResetState();
    EXPECT_EQ(m_feedback->m_previousVolume, nullptr);
}

// A 3D distance field passes unchanged on its first frame; then a distance
// may drop at once but grows back by at most the step x (1 - amount) a
// frame: amount 1 keeps the trail.
TEST_F(FieldFeedbackGLTest, A3DDistanceFieldLeavesATrailThatRecedesAtTheSetRate)
{
    if (IsSkipped() || NoDevice())
        GTEST_SKIP();
    m_ctx.m_timeStep = 0.25f;
    const auto distances = [](float offset) {
        Cells cells(8, 4, 4);
        cells.Fill([&](uint32_t x, uint32_t, uint32_t) {
            const float d = float(x) / 4.0f - 1.0f + offset;
            return Cell{d, 0.0f, 0.0f, 0.0f};
        });
        return cells;
    };
    const Cells arrived = distances(0.0f), left = distances(1.0f);
    for (const float amount : {1.0f, 0.0f, 0.5f})
    {
        SCOPED_TRACE(amount);
        m_feedback->ResetState();
        m_feedback->m_feedbackAmount.m_currentValue = amount;
        const float growth = 0.25f * (1.0f - amount);
        D3D11::VolumeTextureLease field = LeaseSliceVolume(RenderCache(), 8, 4, 4, Format::R16_Float);
        ASSERT_NE(field, nullptr);
        Upload(field.Get(), arrived);
        D3D11::VolumeTextureLease velocity;
        EXPECT_FLOAT_EQ(m_feedback->FeedbackAmountFor(m_ctx, true), FieldFeedbackNode::kNoPreviousDistance);
        m_feedback->Affect3D(m_ctx, field, velocity, true);
        Cells want = arrived;
        for (Cell& c : want.cells)
            c.g = c.b = c.a = 0.0f;
        ExpectCellsNear(Download(field.Get()), want, 0.002f, "first frame");
        EXPECT_FLOAT_EQ(m_feedback->FeedbackAmountFor(m_ctx, true), growth);
        for (int frame = 2; frame <= 3; ++frame)
        {
            SCOPED_TRACE(frame);
            Upload(field.Get(), left);
            m_feedback->Affect3D(m_ctx, field, velocity, true);
            for (size_t i = 0; i < want.cells.size(); ++i)
                want.cells[i].r = std::min(want.cells[i].r + growth, left.cells[i].r);
            ExpectCellsNear(Download(field.Get()), want, 0.002f, "trail");
        }
    }
}

} // namespace
} // namespace Halvenmark::Fwd
