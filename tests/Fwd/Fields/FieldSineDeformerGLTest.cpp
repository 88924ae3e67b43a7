#include "Fwd/Fields/FieldSineDeformerNode.h"
#include "Fwd/Fields/FieldDerivativeFeedbackAffectorNode.h"
#include "Fwd/Fields/FieldReactionDiffusionAffectorNode.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include "Fwd/Fields/FieldOutputTestSupport.h"

// The sine deformer below a field root on the software rasteriser: the
// root's output copy against the wave worked out here for every cell, the
// phase from frame to frame, the order of two deformers, the output-only
// rule, and the falloffs that the pass would otherwise lose.

namespace Halvenmark::Fwd {
namespace {

using FieldTesting::Cell;
using FieldTesting::Cells;

constexpr float kHalfPi = 1.57079633f;

// Smooth in r and g (periodic, so the wrap is seamless), a sharp ramp in b
// and exact values in a.
Cells SineTestPattern(uint32_t w, uint32_t h)
{
    Cells cells(w, h, 1);
    cells.Fill([&](uint32_t x, uint32_t y, uint32_t) {
        const float fx = 6.2831853f * float(x) / float(w), fy = 6.2831853f * float(y) / float(h);
        return Cell{0.5f + 0.4f * std::sin(fx + 1.0f), 0.5f + 0.4f * std::sin(2.0f * fy), float(y) / float(h),
                    float((x + 3 * y) % 4) / 4.0f};
    });
    return cells;
}

// A wrapping bilinear read at texture coordinate (s, t).
Cell WrapBilinear(const Cells& c, float s, float t)
{
    const float fx = s * float(c.w) - 0.5f, fy = t * float(c.h) - 0.5f;
    const float bx = std::floor(fx), by = std::floor(fy);
    const float ax = fx - bx, ay = fy - by;
    const auto wrap = [](int i, uint32_t n) { return uint32_t(((i % int(n)) + int(n)) % int(n)); };
    const uint32_t x0 = wrap(int(bx), c.w), x1 = wrap(int(bx) + 1, c.w);
    const uint32_t y0 = wrap(int(by), c.h), y1 = wrap(int(by) + 1, c.h);
    const auto mix = [&](float Cell::*channel) {
        const float top = (1 - ax) * c.At(x0, y0, 0).*channel + ax * c.At(x1, y0, 0).*channel;
        const float bottom = (1 - ax) * c.At(x0, y1, 0).*channel + ax * c.At(x1, y1, 0).*channel;
        return (1 - ay) * top + ay * bottom;
    };
    return Cell{mix(&Cell::r), mix(&Cell::g), mix(&Cell::b), mix(&Cell::a)};
}

// What the 2D pass makes of a field: the wave over each cell's world
// position, the falloff round the falloff frame, the clamped shift along y.
struct SineWave2D
{
    Core::Matrix world;
    Core::Matrix falloff;
    float amount = 0, major = 1, minor = 1, phase = 0, range = 0.001f, maxDisplacement = 10;

    Cells Apply(const Cells& in) const
    {
        Core::Matrix inverse;
        inverse.Invert(world, false);
        Cells out(in.w, in.h, 1);
        out.Fill([&](uint32_t x, uint32_t y, uint32_t) {
            const float u = (float(x) + 0.5f) / float(in.w), v = (float(y) + 0.5f) / float(in.h);
            const Core::Vector3 p(2 * u - 1, 2 * v - 1, 0);
            Core::Vector3 w, f, b;
            Core::Vector3TransformPoint(w, p, world);
            Core::Vector3TransformPoint(f, w, falloff);
            const float s = std::sin(w.x * major + w.y * minor + phase) * amount;
            const float length = std::sqrt(f.x * f.x + f.y * f.y + f.z * f.z);
            float g = std::max(1.0f - length / std::max(std::fabs(range), 0.001f), 0.0f);
            if (range < 0)
                g = 1 - g;
            w.y += std::clamp(g * s, -maxDisplacement, maxDisplacement);
            Core::Vector3TransformPoint(b, w, inverse);
            return WrapBilinear(in, u + (b.x - p.x), v + (b.y - p.y));
        });
        return out;
    }
};

Core::Matrix SineTranslation(float x, float y, float z)
{
    Core::Matrix m;
    m.SetTranslation(x, y, z);
    return m;
}

class FieldSineDeformerGLTest : public FieldTesting::FieldOutputGLTest
{
protected:
    void SetUp() override
    {
        FieldOutputGLTest::SetUp();
        if (IsSkipped() || NoDevice())
            return;
        m_sine = std::make_unique<FieldSineDeformerNode>();
        Below(*m_sine);
    }
    void TearDown() override
    {
        if (m_root)
            m_root->ClearChildren();
        m_sine.reset();
        m_second.reset();
        FieldOutputGLTest::TearDown();
    }

    // The phase as the traversal sets it: locked to the timecode at rate 1,
    // the context's time is the phase.
    void SetPhase(FieldSineDeformerNode& node, float phase)
    {
        node.m_updateTimeMode = FieldSineDeformerNode::kLockedToTimecode;
        node.m_animationRate.m_currentValue = 1.0f;
        const float time = m_ctx.m_time;
        m_ctx.m_time = phase;
        node.SubmitRenderJobs(m_ctx, nullptr);
        m_ctx.m_time = time;
    }

    // A shift of exactly `rows` rows on a field `height` high everywhere
    // but within 0.001 of the falloff centre: a sine of 1 far above the
    // bound, and a tiny inverted falloff.
    void WholeRowShift(FieldSineDeformerNode& node, int rows, uint32_t height)
    {
        node.m_displacementAmount.m_currentValue = 10.0f;
        node.m_sineScaleMajorAxis.m_currentValue = 0.0f;
        node.m_sineScaleMinorAxis.m_currentValue = 0.0f;
        node.m_maxDisplacement.m_currentValue = float(rows) / float(height);
        node.m_falloffInnerRange.m_currentValue = -1.0f;
        node.m_falloffRange.m_currentValue = -0.001f;
        SetPhase(node, kHalfPi);
    }

    static Cells ShiftRows(const Cells& in, int rows)
    {
        Cells out(in.w, in.h, 1);
        out.Fill([&](uint32_t x, uint32_t y, uint32_t) { return in.At(x, uint32_t(int(y) + rows) % in.h, 0); });
        return out;
    }

    std::unique_ptr<FieldSineDeformerNode> m_sine;
    std::unique_ptr<FieldSineDeformerNode> m_second;
};

// "Displacement Amount" 0 hands the output copy on as it was, in 2D and
// in 3D (each cell samples its own centre).
TEST_F(FieldSineDeformerGLTest, ZeroDisplacementLeavesTheOutputCopyAsItWas)
{
    if (IsSkipped() || NoDevice())
        GTEST_SKIP();
    m_sine->m_falloffRange.m_currentValue = 4.0f;
    SetPhase(*m_sine, 0.7f);
    MakeGrids(24, 16, 1);
    const Cells flat = SineTestPattern(24, 16);
    ExpectCellsNear(Output2D(flat), flat, 0.002f, "2D");
    MakeGrids(8, 6, 10);
    Cells volume(8, 6, 10);
    volume.Fill([](uint32_t x, uint32_t y, uint32_t z) {
        return Cell{float((x + 2 * y + 3 * z) % 17) / 16.0f, float(z) / 10.0f, 0.5f, 1.0f};
    });
    ExpectCellsNear(Output3D(volume), volume, 0.002f, "3D");
}

// Every cell of the output copy takes the colour at its world position
// moved along y by the clamped wave inside the falloff, for a moved
// deformer, a moved falloff frame, an inverted falloff and a bound that
// clamps the wave.
TEST_F(FieldSineDeformerGLTest, EveryOutputCellTakesTheColourTheWaveDisplacesItTo)
{
    if (IsSkipped() || NoDevice())
        GTEST_SKIP();
    struct Case
    {
        const char* name;
        float amount, major, minor, phase, inner, range, maxDisplacement;
        float nodeX, falloffX, falloffY;
    };
    const Case cases[] = {
        {"centred", 0.08f, 3.0f, 2.0f, 0.4f, 0.0f, 1.5f, 10.0f, 0.0f, 0.0f, 0.0f},
        {"moved deformer and falloff", 0.06f, 2.0f, -1.0f, 1.1f, 0.0f, 1.2f, 10.0f, 0.3f, 0.25f, -0.2f},
        {"inverted falloff", 0.07f, 4.0f, 1.0f, 2.0f, -2.0f, -0.7f, 10.0f, 0.0f, 0.1f, 0.1f},
        {"clamped by the bound", 0.5f, 3.0f, 0.5f, 0.2f, 0.0f, 2.0f, 0.03f, 0.0f, 0.0f, 0.0f},
    };
    MakeGrids(32, 24, 1);
    const Cells field = SineTestPattern(32, 24);
    Scenegraph::Node falloff;
    falloff.SetEndTime(100000);
    m_sine->m_falloffNodeInput.AddNode(&falloff);
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        m_sine->m_displacementAmount.m_currentValue = c.amount;
        m_sine->m_sineScaleMajorAxis.m_currentValue = c.major;
        m_sine->m_sineScaleMinorAxis.m_currentValue = c.minor;
        m_sine->m_falloffInnerRange.m_currentValue = c.inner;
        m_sine->m_falloffRange.m_currentValue = c.range;
        m_sine->m_maxDisplacement.m_currentValue = c.maxDisplacement;
        m_sine->m_worldMatrix = SineTranslation(c.nodeX, 0.0f, 0.0f);
        falloff.m_worldMatrix = SineTranslation(c.falloffX, c.falloffY, 0.0f);
        SetPhase(*m_sine, c.phase);
        SineWave2D wave;
        wave.world = m_sine->m_worldMatrix;
        wave.falloff = SineTranslation(-c.falloffX, -c.falloffY, 0.0f);
        wave.amount = c.amount;
        wave.major = c.major;
        wave.minor = c.minor;
        wave.phase = c.phase;
        wave.range = m_sine->FalloffRange();
        wave.maxDisplacement = c.maxDisplacement;
        const Cells want = wave.Apply(field);
        ExpectCellsNear(Output2D(field), want, 0.012f, c.name);
        // The wave moved something, or the case shows nothing.
        float moved = 0;
        for (size_t i = 0; i < want.cells.size(); ++i)
            moved = std::max(moved, std::fabs(want.cells[i].g - field.cells[i].g));
        EXPECT_GT(moved, 0.05f);
    }
    // The bound holds the shift: with a sine of 1 ten times above it, every
    // cell moves exactly the bound.
    WholeRowShift(*m_sine, 3, 24);
    m_sine->m_worldMatrix = Core::Matrix();
    ExpectCellsNear(Output2D(field), ShiftRows(field, 3), 0.004f, "bounded");
}

// "Running / Loopable" adds the step times the rate, so a pause stops the
// wave and a change of rate does not make it jump; "Locked To Timecode"
// takes the time times the rate, so a scrub back gives the same phase and
// the same output; rate 0 holds the wave still.
TEST_F(FieldSineDeformerGLTest, ThePhaseRunsWithTheStepOrFollowsTheTimecode)
{
    if (IsSkipped() || NoDevice())
        GTEST_SKIP();
    MakeGrids(16, 16, 1);
    const Cells field = SineTestPattern(16, 16);
    m_sine->m_displacementAmount.m_currentValue = 0.1f;
    m_sine->m_falloffRange.m_currentValue = 3.0f;
    m_sine->m_sineScaleMajorAxis.m_currentValue = 3.0f;
    const auto frame = [&](float time, float step) {
        m_ctx.m_time = time;
        m_ctx.m_timeStep = step;
        m_sine->SubmitRenderJobs(m_ctx, nullptr);
        return m_sine->m_animationTime;
    };

    m_sine->m_animationRate.m_currentValue = 2.0f;
    EXPECT_DOUBLE_EQ(frame(0.25f, 0.25f), 0.5);
    EXPECT_DOUBLE_EQ(frame(0.25f, 0.0f), 0.5) << "paused";
    m_sine->m_animationRate.m_currentValue = 4.0f;
    EXPECT_DOUBLE_EQ(frame(0.5f, 0.25f), 1.5) << "a new rate goes on from the phase reached";

    m_sine->m_updateTimeMode = FieldSineDeformerNode::kLockedToTimecode;
    m_sine->m_animationRate.m_currentValue = 0.5f;
    EXPECT_DOUBLE_EQ(frame(3.0f, 1.0f / 60.0f), 1.5);
    const Cells atThree = Output2D(field);
    EXPECT_DOUBLE_EQ(frame(7.0f, 1.0f / 60.0f), 3.5);
    const Cells atSeven = Output2D(field);
    EXPECT_DOUBLE_EQ(frame(3.0f, -4.0f), 1.5) << "scrubbed back";
    ExpectCellsNear(Output2D(field), atThree, 0.0f, "the phase of the time scrubbed to");
    float differs = 0;
    for (size_t i = 0; i < atThree.cells.size(); ++i)
        differs = std::max(differs, std::fabs(atThree.cells[i].g - atSeven.cells[i].g));
    EXPECT_GT(differs, 0.02f) << "the two phases warp differently";

    m_sine->m_animationRate.m_currentValue = 0.0f;
    for (const int32_t mode : {FieldSineDeformerNode::kRunning, FieldSineDeformerNode::kLockedToTimecode})
    {
        m_sine->m_updateTimeMode = mode;
        const double before = frame(8.0f, 0.5f);
        const Cells still = Output2D(field);
        EXPECT_DOUBLE_EQ(frame(9.0f, 0.5f), before);
        ExpectCellsNear(Output2D(field), still, 0.0f, "rate 0");
    }
}

// Two deformers below one root run in list order, the second on what the
// first made: a uniform shift, then a warp that varies from cell to cell,
// which does not commute with it.
TEST_F(FieldSineDeformerGLTest, TwoDeformersWarpInListOrderEachOnThePreviousResult)
{
    if (IsSkipped() || NoDevice())
        GTEST_SKIP();
    m_second = std::make_unique<FieldSineDeformerNode>();
    Below(*m_second);
    MakeGrids(32, 32, 1);
    const Cells field = SineTestPattern(32, 32);
    WholeRowShift(*m_sine, 5, 32);
    m_second->m_displacementAmount.m_currentValue = 0.1f;
    m_second->m_sineScaleMajorAxis.m_currentValue = 4.0f;
    m_second->m_sineScaleMinorAxis.m_currentValue = 3.0f;
    m_second->m_falloffRange.m_currentValue = 1.4f;
    SetPhase(*m_second, 0.3f);
    SineWave2D wave;
    wave.amount = 0.1f;
    wave.major = 4.0f;
    wave.minor = 3.0f;
    wave.phase = 0.3f;
    wave.range = 1.4f;
    const Cells want = wave.Apply(ShiftRows(field, 5));
    const Cells other = ShiftRows(wave.Apply(field), 5);
    const Cells got = Output2D(field);
    ExpectCellsNear(got, want, 0.012f, "in list order");
    float apart = 0;
    for (size_t i = 0; i < want.cells.size(); ++i)
        apart = std::max(apart, std::fabs(want.cells[i].g - other.cells[i].g));
    EXPECT_GT(apart, 0.05f) << "the orders must differ for the case to show the order";
}

// The warp is made on the output copy only: the simulated colour field
// stays as it was through running steps, so the warp never builds up.
TEST_F(FieldSineDeformerGLTest, TheWarpStaysOutOfTheSimulatedField)
{
    if (IsSkipped() || NoDevice())
        GTEST_SKIP();
    MakeGrids(16, 16, 1);
    const Cells field = SineTestPattern(16, 16);
    WholeRowShift(*m_sine, 2, 16);
    Upload(m_root->m_colourTarget2D.Get(), field);
    m_ctx.m_timeStep = 1.0f / 60.0f;
    for (int step = 0; step < 3; ++step)
    {
        SCOPED_TRACE(step);
        m_root->UpdateField(m_ctx, nullptr);
        EXPECT_EQ(m_root->m_affectors.GetCount(), 0);
        ASSERT_EQ(m_root->m_outputAffectors.GetCount(), 1);
        ExpectCellsNear(Download(m_root->m_colourTarget2D.Get()), field, 0.002f, "simulated field");
        ExpectCellsNear(Download(m_root->m_outputTarget2D.Get()), ShiftRows(field, 2), 0.004f, "output copy");
    }
}

// A range that collapses to 0 (inner range -0.001, range at or below 0)
// still divides by 0.001: the cell at the falloff centre gets the full
// wave and the others none, where a division by 0 would leave no cell, or
// a broken one, warped.
TEST_F(FieldSineDeformerGLTest, ACollapsedFalloffRangeStillWarpsTheFalloffCentre)
{
    if (IsSkipped() || NoDevice())
        GTEST_SKIP();
    MakeGrids(16, 16, 1);
    const Cells field = SineTestPattern(16, 16);
    WholeRowShift(*m_sine, 2, 16);
    m_sine->m_falloffInnerRange.m_currentValue = -0.001f;
    for (const float range : {0.0f, -5.0f})
    {
        SCOPED_TRACE(range);
        m_sine->m_falloffRange.m_currentValue = range;
        EXPECT_EQ(m_sine->FalloffRange(), 0.0f);
        // Cell (5, 9) has its centre at (-5/16, 3/16).
        Scenegraph::Node falloff;
        falloff.SetEndTime(100000);
        falloff.m_worldMatrix = SineTranslation(-5.0f / 16.0f, 3.0f / 16.0f, 0.0f);
        m_sine->m_falloffNodeInput.ClearNodes();
        m_sine->m_falloffNodeInput.AddNode(&falloff);
        const Cells got = Output2D(field);
        m_sine->m_falloffNodeInput.ClearNodes();
        Cells want = field;
        want.At(5, 9, 0) = field.At(5, 11, 0);
        ExpectCellsNear(got, want, 0.004f, "one cell warped");
    }
}

// The 3D falloff measures the distance from the falloff frame: cells
// inside the range move along the chosen direction (z, the deformer's y
// axis for "Planar", z for an unknown mode), cells beyond it stay, where an
// unset shape scale gave every cell the same falloff.
TEST_F(FieldSineDeformerGLTest, The3DFalloffVariesWithTheDistanceFromItsFrame)
{
    if (IsSkipped() || NoDevice())
        GTEST_SKIP();
    constexpr uint32_t n = 16;
    MakeGrids(n, n, n);
    Cells field(n, n, n);
    field.Fill([](uint32_t x, uint32_t y, uint32_t z) {
        return Cell{float((x + 2 * y + 3 * z) % 17) / 16.0f, float(y) / 16.0f, float(z) / 16.0f, 1.0f};
    });
    m_sine->m_displacementAmount.m_currentValue = 1000.0f;
    m_sine->m_sineScaleMajorAxis.m_currentValue = 0.0f;
    m_sine->m_sineScaleMinorAxis.m_currentValue = 0.0f;
    m_sine->m_maxDisplacement.m_currentValue = 2.0f / float(n);
    m_sine->m_falloffInnerRange.m_currentValue = 0.0f;
    m_sine->m_falloffRange.m_currentValue = 0.5f;
    SetPhase(*m_sine, kHalfPi);
    struct Case
    {
        int32_t mode;
        int dy, dz;
    };
    for (const Case& c : {Case{FieldSineDeformerNode::kAlongZ, 0, 2}, Case{FieldSineDeformerNode::kPlanar, 2, 0},
                          Case{7, 0, 2}})
    {
        SCOPED_TRACE(c.mode);
        m_sine->m_displacementDirection = c.mode;
        const Cells got = Output3D(field);
        ASSERT_EQ(got.cells.size(), field.cells.size());
        uint32_t inside = 0, outside = 0;
        for (uint32_t z = 0; z < n; ++z)
            for (uint32_t y = 0; y < n; ++y)
                for (uint32_t x = 0; x < n; ++x)
                {
                    const float px = (2.0f * x + 1.0f) / n - 1.0f, py = (2.0f * y + 1.0f) / n - 1.0f,
                                pz = (2.0f * z + 1.0f) / n - 1.0f;
                    const float l = std::sqrt(px * px + py * py + pz * pz);
                    if (l > 0.45f && l < 0.55f)
                        continue;
                    const bool moves = l < 0.5f;
                    const Cell& want = moves ? field.At(x, (y + uint32_t(c.dy)) % n,
                                                        std::min(z + uint32_t(c.dz), n - 1))
                                             : field.At(x, y, z);
                    const Cell& cell = got.At(x, y, z);
                    const bool near = std::fabs(cell.r - want.r) < 0.004f && std::fabs(cell.g - want.g) < 0.004f &&
                                      std::fabs(cell.b - want.b) < 0.004f;
                    EXPECT_TRUE(near) << "cell " << x << " " << y << " " << z << (moves ? " moved" : " stayed")
                                      << ": " << cell.r << " " << cell.g << " " << cell.b << " want " << want.r
                                      << " " << want.g << " " << want.b;
                    (moves ? inside : outside) += 1;
                    if (!near)
                        return;
                }
        EXPECT_GT(inside, 100u);
        EXPECT_GT(outside, 1000u);
    }
}

// The names the document side finds the three nodes' own envelopes (after
// the transform node's) and inputs (before them) by, in their order, and
// the engine defaults that are not 0.
TEST(FieldSineDeformerLists, TheNodesListTheirOwnEnvelopesAndInputsInOrder)
{
    const auto ownNames = [](Scenegraph::BaseNode& node, Scenegraph::Node& plain, bool inputs) {
        std::vector<std::string> names;
        if (inputs)
        {
            // The node's own inputs come before the transform node's first.
            Core::NodeInput* list[128];
            Core::NodeInput* first[128];
            const int32_t count = node.GetInputs(list, 128);
            const std::string transformFirst = plain.GetInputs(first, 128) > 0 ? first[0]->GetName() : "";
            for (int32_t i = 0; i < count && list[i]->GetName() != transformFirst; ++i)
                names.push_back(list[i]->GetName());
        }
        else
        {
            Core::Envelope* list[64];
            const int32_t base = plain.GetEnvelopes(list, 64);
            const int32_t count = node.GetEnvelopes(list, 64);
            for (int32_t i = base; i < count; ++i)
                names.push_back(list[i]->m_name);
        }
        return names;
    };
    Scenegraph::Node plain;
    FieldSineDeformerNode sine;
    FieldReactionDiffusionAffectorNode reaction;
    FieldDerivativeFeedbackAffectorNode feedback;
    using Names = std::vector<std::string>;
    EXPECT_EQ(ownNames(sine, plain, false),
              (Names{"Displacement Amount", "Noise Amount", "Falloff Inner Range", "Falloff Range", "Max Displacement",
                     "Animation Rate", "Sine Scale Major Axis", "Sine Scale Minor Axis"}));
    EXPECT_EQ(ownNames(sine, plain, true), Names{"Falloff Node"});
    EXPECT_EQ(ownNames(reaction, plain, false), Names{"Amount"});
    EXPECT_EQ(ownNames(reaction, plain, true), Names{"Parameter Image"});
    EXPECT_EQ(ownNames(feedback, plain, false), Names{"Amount"});
    EXPECT_EQ(ownNames(feedback, plain, true), Names{});
    EXPECT_TRUE(sine.AffectsOutputOnly());
    EXPECT_FALSE(reaction.AffectsOutputOnly());
    EXPECT_FALSE(feedback.AffectsOutputOnly());
    EXPECT_FLOAT_EQ(sine.m_maxDisplacement.m_currentValue, 10.0f);
    EXPECT_FLOAT_EQ(sine.m_sineScaleMajorAxis.m_currentValue, 1.0f);
    EXPECT_EQ(sine.m_updateTimeMode, FieldSineDeformerNode::kRunning);
    EXPECT_EQ(reaction.m_iterations, 1);
    EXPECT_EQ(feedback.m_iterations, 1);
}

} // namespace
} // namespace Halvenmark::Fwd
