#include "Fwd/Fields/FieldDerivativeFeedbackAffectorNode.h"
#include "Fwd/Fields/FieldReactionDiffusionAffectorNode.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <memory>
#include <vector>

#include "Fwd/Fields/FieldOutputTestSupport.h"

// The reaction-diffusion and derivative feedback affectors below a field
// root, run by the root's simulation stage on the software rasteriser: the
// kept concentrations and the rewritten velocities against stencils
// worked out here.

namespace Halvenmark::Fwd {
namespace {

using FieldTesting::Cell;
using FieldTesting::Cells;
using Format = Platform::Gpu::Format;

constexpr float kAffectorStep = 1.0f / 60.0f;

class FieldSimulationAffectorGLTest : public FieldTesting::FieldOutputGLTest
{
protected:
    void TearDown() override
    {
        if (m_root)
            m_root->ClearChildren();
        if (m_parameterRoot)
        {
            m_parameterRoot->ResetState();
            m_parameterRoot.reset();
        }
        m_reaction.reset();
        m_feedback.reset();
        FieldOutputGLTest::TearDown();
    }

    // One running step of the root.
    void Step()
    {
        m_ctx.m_timeStep = kAffectorStep;
        m_root->UpdateField(m_ctx, nullptr);
    }

    // The (a, b) pairs of a two-float target.
    std::vector<float> States(D3D11::RenderTarget* target)
    {
        std::vector<float> values;
        if (!target || !target->m_texture)
            return values;
        EXPECT_EQ(target->m_desc.format, Format::R32G32_Float);
        const std::vector<uint8_t> bytes =
            Platform::Gpu::Test::ReadSubresource(m_device, m_context, target->m_texture->m_texture.Get(), 0);
        values.resize(bytes.size() / 4);
        std::memcpy(values.data(), bytes.data(), values.size() * 4);
        return values;
    }

    // A second field root whose output copy is uniformly `value`: the
    // parameter image as a document links it.
    FieldNode& ParameterImage(uint32_t w, uint32_t h, float value)
    {
        m_parameterRoot = std::make_unique<FieldNode>();
        m_parameterRoot->SetEndTime(100000);
        m_parameterRoot->m_gridWidth = int32_t(w);
        m_parameterRoot->m_gridHeight = int32_t(h);
        m_parameterRoot->m_colourFade.m_currentValue = 0.0f;
        const float step = m_ctx.m_timeStep;
        m_ctx.m_timeStep = 0.0f;
        m_parameterRoot->UpdateField(m_ctx, nullptr);
        Cells colour(w, h, 1);
        colour.Fill([&](uint32_t, uint32_t, uint32_t) { return Cell{value, value, value, 1.0f}; });
        Upload(m_parameterRoot->m_colourTarget2D.Get(), colour);
        m_parameterRoot->UpdateField(m_ctx, nullptr);
        m_ctx.m_timeStep = step;
        return *m_parameterRoot;
    }

    std::unique_ptr<FieldNode> m_parameterRoot;
    std::unique_ptr<FieldReactionDiffusionAffectorNode> m_reaction;
    std::unique_ptr<FieldDerivativeFeedbackAffectorNode> m_feedback;
};

// ---- Reaction-diffusion --------------------------------------------------------------

// The Gray-Scott step of one cell from its state and its four neighbours'
// (0 outside the grid), for a parameter brightness m.
void GrayScottStep(const std::vector<float>& in, std::vector<float>& out, uint32_t w, uint32_t h, float m)
{
    const auto at = [&](int x, int y, int k) {
        return x < 0 || y < 0 || x >= int(w) || y >= int(h) ? 0.0f : in[(size_t(y) * w + size_t(x)) * 2 + size_t(k)];
    };
    out.resize(in.size());
    const float feed = 0.035f - 0.0014f * (1.0f - m);
    for (int y = 0; y < int(h); ++y)
        for (int x = 0; x < int(w); ++x)
        {
            float lap[2];
            for (int k = 0; k < 2; ++k)
                lap[k] = at(x - 1, y, k) + at(x + 1, y, k) + at(x, y - 1, k) + at(x, y + 1, k) - 4.0f * at(x, y, k);
            const float a = at(x, y, 0), b = at(x, y, 1);
            const float r = a * b * b;
            out[(size_t(y) * w + size_t(x)) * 2] = a + 1.5f * (0.128f * lap[0] - r + feed * (1.0f - a)) - 0.001f * m;
            out[(size_t(y) * w + size_t(x)) * 2 + 1] = b + 1.5f * (0.064f * lap[1] + r - 0.096f * b) + 0.006f * m;
        }
}

class FieldReactionDiffusionGLTest : public FieldSimulationAffectorGLTest
{
protected:
    void SetUp() override
    {
        FieldSimulationAffectorGLTest::SetUp();
        if (IsSkipped() || NoDevice())
            return;
        m_reaction = std::make_unique<FieldReactionDiffusionAffectorNode>();
        Below(*m_reaction);
    }
};

// "Iterations" 0 runs once, 100 and -1 (taken as unsigned) run 64, and the
// step stores the count it ran; the counter counts every iteration.
TEST_F(FieldReactionDiffusionGLTest, IterationsRunBetweenOneAndSixtyFourAndAreStoredBack)
{
    if (IsSkipped() || NoDevice())
        GTEST_SKIP();
    MakeGrids(8, 8, 1);
    struct Case
    {
        int32_t set, runs;
    };
    for (const Case& c : {Case{0, 1}, Case{3, 3}, Case{64, 64}, Case{100, 64}, Case{-1, 64}})
    {
        SCOPED_TRACE(c.set);
        m_reaction->m_iterations = c.set;
        const int32_t before = m_reaction->m_counter;
        Step();
        EXPECT_EQ(m_reaction->m_iterations, c.runs);
        EXPECT_EQ(m_reaction->m_counter - before, c.runs);
    }
}

// From a zero state one iteration gives a = 0.0515, b = 0.006 under a
// white parameter image and a = 0.0504, b = 0 without one, and the
// field's colour turns black; later steps follow the Gray-Scott stencil
// from the kept state; ResetState starts again from (0, 0).
TEST_F(FieldReactionDiffusionGLTest, TheStateFollowsGrayScottFromZeroAndRestartsAfterAReset)
{
    if (IsSkipped() || NoDevice())
        GTEST_SKIP();
    constexpr uint32_t w = 12, h = 10;
    MakeGrids(w, h, 1);
    Cells bright(w, h, 1);
    bright.Fill([](uint32_t, uint32_t, uint32_t) { return Cell{0.8f, 0.6f, 0.4f, 1.0f}; });
    Cells black(w, h, 1);
    black.Fill([](uint32_t, uint32_t, uint32_t) { return Cell{0.0f, 0.0f, 0.0f, 1.0f}; });
    const auto expectStates = [&](const std::vector<float>& want, const char* what) {
        const std::vector<float> got = States(m_reaction->m_stateTarget.Get());
        ASSERT_EQ(got.size(), want.size()) << what;
        uint32_t wrong = 0;
        for (size_t i = 0; i < got.size(); ++i)
            if (!(std::fabs(got[i] - want[i]) <= 1e-5f) && wrong++ < 6)
                ADD_FAILURE() << what << ": value " << i << " is " << got[i] << ", expected " << want[i];
        EXPECT_EQ(wrong, 0u) << what;
    };
    for (const bool withImage : {true, false})
    {
        SCOPED_TRACE(withImage);
        m_reaction->m_parameterImageInput.ClearNodes();
        if (withImage)
            m_reaction->m_parameterImageInput.AddNode(&ParameterImage(w, h, 1.0f));
        const float m = withImage ? 1.0f : 0.0f;
        m_reaction->ResetState();
        EXPECT_EQ(m_reaction->m_counter, 0);
        Upload(m_root->m_colourTarget2D.Get(), bright);
        Step();
        std::vector<float> want(size_t(w) * h * 2, 0.0f), next;
        GrayScottStep(want, next, w, h, m);
        EXPECT_NEAR(next[0], withImage ? 0.0515f : 0.0504f, 1e-6f);
        EXPECT_NEAR(next[1], withImage ? 0.006f : 0.0f, 1e-6f);
        expectStates(next, "first iteration");
        ExpectCellsNear(Download(m_root->m_colourTarget2D.Get()), black, 0.001f, "colour");
        // Two more iterations in one step, from the kept state.
        m_reaction->m_iterations = 2;
        Step();
        GrayScottStep(next, want, w, h, m);
        GrayScottStep(want, next, w, h, m);
        expectStates(next, "two more");
        m_reaction->m_iterations = 1;
        m_reaction->ResetState();
        EXPECT_EQ(m_reaction->m_stateTarget, nullptr);
        Step();
        std::vector<float> zero(size_t(w) * h * 2, 0.0f);
        GrayScottStep(zero, next, w, h, m);
        expectStates(next, "after the reset");
    }
}

// Where b has grown past 0.1 the colour is the smoothstep of (b - 0.1) x
// 3.33 in red, green and blue, with alpha 1.
TEST_F(FieldReactionDiffusionGLTest, TheColourIsTheSmoothstepOfTheSecondChemical)
{
    if (IsSkipped() || NoDevice())
        GTEST_SKIP();
    constexpr uint32_t w = 16, h = 16;
    MakeGrids(w, h, 1);
    m_reaction->m_parameterImageInput.AddNode(&ParameterImage(w, h, 1.0f));
    m_reaction->m_iterations = 64;
    Step();
    const std::vector<float> states = States(m_reaction->m_stateTarget.Get());
    const Cells colour = Download(m_root->m_colourTarget2D.Get());
    ASSERT_EQ(states.size(), size_t(w) * h * 2);
    ASSERT_EQ(colour.cells.size(), size_t(w) * h);
    float highest = 0;
    for (size_t i = 0; i < colour.cells.size(); ++i)
    {
        const float b = states[i * 2 + 1];
        highest = std::max(highest, b);
        const float t = std::clamp((b - 0.1f) * 3.3333333f, 0.0f, 1.0f);
        const float grey = t * t * (3.0f - 2.0f * t);
        EXPECT_NEAR(colour.cells[i].r, grey, 0.002f) << i;
        EXPECT_NEAR(colour.cells[i].g, grey, 0.002f) << i;
        EXPECT_NEAR(colour.cells[i].b, grey, 0.002f) << i;
        EXPECT_NEAR(colour.cells[i].a, 1.0f, 0.001f) << i;
    }
    EXPECT_GT(highest, 0.15f) << "the case must reach grey";
}

// ---- Derivative feedback -------------------------------------------------------------

// One iteration of the gradient stencil over a colour grid (black outside)
// on a velocity grid.
void DerivativeStep(const Cells& colour, std::vector<float>& velocity, float amount)
{
    const int w = int(colour.w), h = int(colour.h);
    const auto brightness = [&](int x, int y) {
        if (x < 0 || y < 0 || x >= w || y >= h)
            return 0.0f;
        const Cell& c = colour.At(uint32_t(x), uint32_t(y), 0);
        return std::sqrt(c.r * c.r + c.g * c.g + c.b * c.b);
    };
    std::vector<float> out(velocity.size());
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
        {
            const float gx = 2.0f * (brightness(x + 1, y) - brightness(x - 1, y)) +
                             0.6f * (brightness(x + 1, y + 1) + brightness(x + 1, y - 1) - brightness(x - 1, y - 1) -
                                     brightness(x - 1, y + 1));
            const float gy = 2.0f * (brightness(x, y + 1) - brightness(x, y - 1)) +
                             0.6f * (brightness(x + 1, y + 1) + brightness(x - 1, y + 1) - brightness(x + 1, y - 1) -
                                     brightness(x - 1, y - 1));
            const Cell& c = colour.At(uint32_t(x), uint32_t(y), 0);
            const float weight = 0.77f * (c.r + c.g + c.b) - 0.1f;
            const size_t i = (size_t(y) * size_t(w) + size_t(x)) * 2;
            out[i] = 0.1f * velocity[i] + weight * gx * amount;
            out[i + 1] = 0.1f * velocity[i + 1] + weight * gy * amount;
        }
    velocity = out;
}

class FieldDerivativeFeedbackGLTest : public FieldSimulationAffectorGLTest
{
protected:
    void SetUp() override
    {
        FieldSimulationAffectorGLTest::SetUp();
        if (IsSkipped() || NoDevice())
            return;
        m_feedback = std::make_unique<FieldDerivativeFeedbackAffectorNode>();
        m_feedback->m_amount.m_currentValue = 0.5f;
        Below(*m_feedback);
    }

    // The root's fields for one step: colour and a velocity of two floats
    // a cell.
    void Fields(const Cells& colour, const std::vector<float>& velocity)
    {
        Upload(m_root->m_colourTarget2D.Get(), colour);
        Cells v(colour.w, colour.h, 1);
        for (size_t i = 0; i < v.cells.size(); ++i)
            v.cells[i] = Cell{velocity[i * 2], velocity[i * 2 + 1], 0.0f, 0.0f};
        Upload(m_root->m_velocityTarget2D.Get(), v);
    }
    std::vector<float> Velocities()
    {
        const Cells v = Download(m_root->m_velocityTarget2D.Get());
        std::vector<float> out;
        for (const Cell& c : v.cells)
            out.insert(out.end(), {c.r, c.g});
        return out;
    }
    static void ExpectVelocitiesNear(const std::vector<float>& got, const std::vector<float>& want, float tolerance,
                                     const char* what)
    {
        ASSERT_EQ(got.size(), want.size()) << what;
        uint32_t wrong = 0;
        for (size_t i = 0; i < got.size(); ++i)
            if (!(std::fabs(got[i] - want[i]) <= tolerance + 0.002f * std::fabs(want[i])) && wrong++ < 6)
                ADD_FAILURE() << what << ": value " << i << " is " << got[i] << ", expected " << want[i];
        EXPECT_EQ(wrong, 0u) << what;
    }
};

// On a uniform field the velocity falls to a tenth per iteration away from
// the edges; the edges, next to the black outside, are pushed by the
// brightness step there. Three iterations in one step.
TEST_F(FieldDerivativeFeedbackGLTest, OnAUniformFieldTheVelocityFallsToATenthPerIterationInside)
{
    if (IsSkipped() || NoDevice())
        GTEST_SKIP();
    constexpr uint32_t w = 10, h = 8;
    MakeGrids(w, h, 1);
    Cells colour(w, h, 1);
    colour.Fill([](uint32_t, uint32_t, uint32_t) { return Cell{0.3f, 0.2f, 0.1f, 1.0f}; });
    std::vector<float> velocity(size_t(w) * h * 2);
    for (size_t i = 0; i < velocity.size(); i += 2)
    {
        velocity[i] = 2.0f;
        velocity[i + 1] = -1.0f;
    }
    Fields(colour, velocity);
    m_feedback->m_iterations = 3;
    Step();
    EXPECT_EQ(m_feedback->m_counter, 3);
    const std::vector<float> got = Velocities();
    std::vector<float> want = velocity;
    for (int i = 0; i < 3; ++i)
        DerivativeStep(colour, want, 0.5f);
    ExpectVelocitiesNear(got, want, 0.002f, "three iterations");
    // Inside: 2 x 0.001 and -1 x 0.001.
    const size_t inside = (size_t(3) * w + 4) * 2;
    EXPECT_NEAR(got[inside], 0.002f, 1e-5f);
    EXPECT_NEAR(got[inside + 1], -0.001f, 1e-5f);
    EXPECT_GT(std::fabs(got[0]), 0.1f) << "a corner is pushed";
}

// The force follows the brightness gradient (+y the next row) where the
// colour's R + G + B is above 0.1 / 0.77 and reverses below it.
TEST_F(FieldDerivativeFeedbackGLTest, BelowASmallBrightnessTheGradientForceReverses)
{
    if (IsSkipped() || NoDevice())
        GTEST_SKIP();
    constexpr uint32_t w = 12, h = 12;
    MakeGrids(w, h, 1);
    struct Case
    {
        const char* name;
        float scale;
        bool alongGradient;
    };
    for (const Case& c : {Case{"bright", 0.2f, true}, Case{"dim", 0.01f, false}})
    {
        SCOPED_TRACE(c.name);
        // Brightness rising along x and, more slowly, along y (the rows).
        Cells colour(w, h, 1);
        colour.Fill([&](uint32_t x, uint32_t y, uint32_t) {
            const float v = c.scale * (1.0f + 0.25f * float(x) + 0.1f * float(y));
            return Cell{v, v * 0.5f, v * 0.25f, 1.0f};
        });
        const std::vector<float> velocity(size_t(w) * h * 2, 0.0f);
        Fields(colour, velocity);
        Step();
        const std::vector<float> got = Velocities();
        std::vector<float> want = velocity;
        DerivativeStep(colour, want, 0.5f);
        ExpectVelocitiesNear(got, want, 0.0005f, c.name);
        const size_t inside = (size_t(1) * w + 1) * 2;
        const float sum = colour.At(1, 1, 0).r + colour.At(1, 1, 0).g + colour.At(1, 1, 0).b;
        EXPECT_EQ(sum > 0.1f / 0.77f, c.alongGradient);
        EXPECT_EQ(got[inside] > 0.0f, c.alongGradient) << got[inside];
        EXPECT_EQ(got[inside + 1] > 0.0f, c.alongGradient) << got[inside + 1];
    }
}

// Both affectors leave a 3D field alone: the velocity volume is the same
// volume with the same contents, and nothing is counted.
TEST_F(FieldDerivativeFeedbackGLTest, BothAffectorsLeaveA3DFieldAlone)
{
    if (IsSkipped() || NoDevice())
        GTEST_SKIP();
    m_reaction = std::make_unique<FieldReactionDiffusionAffectorNode>();
    Below(*m_reaction);
    MakeGrids(8, 8, 8);
    Cells velocity(8, 8, 8);
    velocity.Fill([](uint32_t x, uint32_t y, uint32_t z) {
        return Cell{float(x) / 8.0f, float(y) / 8.0f, float(z) / 8.0f, 0.0f};
    });
    Upload(m_root->m_velocityVolume.Get(), velocity);
    D3D11::VolumeTexture* before = m_root->m_velocityVolume.Get();
    Step();
    EXPECT_EQ(m_root->m_affectors.GetCount(), 2);
    EXPECT_EQ(m_root->m_velocityVolume.Get(), before);
    ExpectCellsNear(Download(m_root->m_velocityVolume.Get()), velocity, 0.0f, "velocity");
    EXPECT_EQ(m_feedback->m_counter, 0);
    EXPECT_EQ(m_reaction->m_counter, 0);
    EXPECT_EQ(m_reaction->m_stateTarget, nullptr);
}

} // namespace
} // namespace Halvenmark::Fwd
