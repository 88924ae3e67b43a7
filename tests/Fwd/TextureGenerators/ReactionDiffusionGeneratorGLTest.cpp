/*
 * Drives the node through Generate and looks at both the image it shows and the half-float state
 * behind it, which ReadState and WriteState copy from and to the texture. The first Generated()
 * call creates and seeds the state and each later one advances it by a step, so a test has to
 * count its calls. WriteState needs an existing state and therefore follows a first call. One test
 * checks the step against the CPU; others compare states or images with each other, without
 * tolerance where the results must repeat.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <memory>
#include <vector>

#include "Core/Image/FloatToHalf.h"
#include "Fwd/TextureGenerators/ReactionDiffusionGeneratorNode.h"
#include "GeneratorGLTestSupport.h"
#include "PatternGeneratorReference.h"

// Reaction Diffusion on the software rasteriser: its state against a CPU
// step, how often it steps, what it shows and when it seeds again.
namespace Halvenmark::Fwd::GeneratorTesting {
namespace {

// The smallest side that StateSide gives. State and image then have the same size, and pixel (x,
// y) can be compared with texel (x, y).
constexpr uint32_t kStateSide = 128;

// A side between 128 and 4096 is kept as it is, 300 included, with no rounding to a power of two.
// A request of -1 ends at the upper bound, not the lower.
TEST(ReactionDiffusionGeneratorTest, StateSidesStayWithinTheirRange)
{
    struct Case
    {
        int32_t requested;
        uint32_t side;
    };
    for (const Case& c : {Case{64, 128}, Case{4, 128}, Case{256, 256}, Case{300, 300}, Case{5000, 4096},
                          Case{-1, 4096}})
        EXPECT_EQ(ReactionDiffusionGeneratorNode::StateSide(c.requested), c.side) << c.requested;
}

class ReactionDiffusionGLTest : public GeneratorGLTest
{
protected:
    void ReleaseNodes() override
    {
        m_node.reset();
        m_other.reset();
    }
    // Hands the node to the caller, so that a test can hold two at once; stored in m_node or
    // m_other, it is released by ReleaseNodes.
    std::unique_ptr<LiveGenerator<ReactionDiffusionGeneratorNode>> Make(int32_t side = int32_t(kStateSide))
    {
        auto node = std::make_unique<LiveGenerator<ReactionDiffusionGeneratorNode>>();
        node->m_width = node->m_height = side;
        node->m_blendMode = 0;
        return node;
    }
    // After the first call each further one also steps the state, so this is no way to look at the
    // current image again.
    Image Generated(BaseGeneratorNode& node)
    {
        node.m_settingsChanged = true;
        node.Generate(m_ctx);
        D3D11::RenderTarget* target = node.GetOutputTarget();
        EXPECT_NE(target, nullptr);
        return target ? ReadTarget(*target) : Image{};
    }
    // The state's a and b, interleaved, row 0 at the top.
    std::vector<float> ReadState(const ReactionDiffusionGeneratorNode& node)
    {
        // Fetched anew on each call, since the node has no state before its first generation or
        // after ResetState.
        D3D11::RenderTarget* state = node.GetState();
        EXPECT_NE(state, nullptr);
        if (!state)
            return {};
        const std::vector<uint8_t> bytes = Read(*state->m_texture);
        // Two bytes make a value and two values a texel: 128 x 128 texels are 65536 bytes and
        // 32768 values.
        std::vector<float> values(bytes.size() / 2);
        for (size_t i = 0; i < values.size(); ++i)
        {
            uint16_t half = 0;
            // Copied rather than read through a cast pointer, which would break the aliasing rules
            // for a byte buffer.
            std::memcpy(&half, &bytes[i * 2], 2);
            values[i] = HalvenmarkResource::HalfToFloat(half);
        }
        return values;
    }
    // Replaces the state's texels with a, b pairs rounded to half floats;
    // gives back the values as stored.
    std::vector<float> WriteState(ReactionDiffusionGeneratorNode& node, const std::vector<float>& values)
    {
        D3D11::RenderTarget* state = node.GetState();
        EXPECT_NE(state, nullptr);
        std::vector<uint16_t> halves(values.size());
        std::vector<float> stored(values.size());
        for (size_t i = 0; i < values.size(); ++i)
        {
            halves[i] = Core::FloatToHalf(values[i]);
            // The CPU step must start from the rounded values that the texture holds, or the
            // rounding of the input would count as an error of the step.
            stored[i] = HalvenmarkResource::HalfToFloat(halves[i]);
        }
        // The null box replaces the whole texture, so values must hold two entries for each texel.
        // A row is width x 4 bytes, two halves to a texel.
        if (state)
            m_context->UpdateSubresource(state->m_texture->m_texture.Get(), 0, nullptr, halves.data(),
                                         state->m_desc.width * 4, 0);
        return stored;
    }

    std::unique_ptr<LiveGenerator<ReactionDiffusionGeneratorNode>> m_node;
    std::unique_ptr<LiveGenerator<ReactionDiffusionGeneratorNode>> m_other;
};

TEST_F(ReactionDiffusionGLTest, OneStepMatchesTheCpuWithWrappedNeighbours)
{
    if (NoDevice())
        GTEST_SKIP();
    m_node = Make();
    (void)Generated(*m_node);
    ASSERT_NE(m_node->GetState(), nullptr);
    EXPECT_EQ(m_node->GetState()->m_desc.width, kStateSide);
    // A pattern that does not repeat across the edges, so that the wrapped
    // reads show, with enough catalyst for the reaction to count.
    std::vector<float> pattern(size_t(kStateSide) * kStateSide * 2);
    for (uint32_t y = 0; y < kStateSide; ++y)
        for (uint32_t x = 0; x < kStateSide; ++x)
        {
            // 0.3 x 128 is 38.4 radians, about 6.1 periods, so column 127 does not lead smoothly
            // into column 0. The values stay within 0.1 to 0.9 for a and 0.05 to 0.55 for b, clear
            // of the clamp at 0 and 1.
            pattern[(size_t(y) * kStateSide + x) * 2] = 0.5f + 0.4f * std::sin(0.3f * x) * std::cos(0.2f * y);
            pattern[(size_t(y) * kStateSide + x) * 2 + 1] = 0.3f + 0.25f * std::sin(0.17f * x + 0.11f * y);
        }
    const std::vector<float> stored = WriteState(*m_node, pattern);
    const std::vector<float> want = PatternReference::ReactionStep(stored, kStateSide, kStateSide);
    // The bound of 0.05 is 25 times the 2e-3 allowed below, so a node that left the state alone
    // would not pass.
    float moved = 0.0f;
    for (size_t i = 0; i < want.size(); ++i)
        moved = std::max(moved, std::fabs(want[i] - stored[i]));
    // The step moves the state well beyond the tolerance.
    EXPECT_GT(moved, 0.05f);
    (void)Generated(*m_node);
    const std::vector<float> got = ReadState(*m_node);
    ASSERT_EQ(got.size(), want.size());
    int32_t reported = 0;
    // The negated "<=" also catches NaN. reported goes up for failing values only, so the first
    // eight are printed and the rest are dropped.
    for (size_t i = 0; i < got.size(); ++i)
        if (!(std::fabs(got[i] - want[i]) <= 2e-3f) && reported++ < 8)
            ADD_FAILURE() << "texel " << i / 2 << " channel " << i % 2 << ": " << got[i] << " against " << want[i];
}

// The first image shows 1 - a of the seed; every generation then steps
// once, whatever the frame time; Reset keeps the state, ResetState seeds
// again.
TEST_F(ReactionDiffusionGLTest, SeedsShowsAndStepsOncePerGeneration)
{
    if (NoDevice())
        GTEST_SKIP();
    m_node = Make();
    const Image first = Generated(*m_node);
    const std::vector<float> seed = ReadState(*m_node);
    ASSERT_EQ(seed.size(), size_t(kStateSide) * kStateSide * 2);
    double mean = 0.0, spread = 0.0;
    for (uint32_t y = 0; y < kStateSide; ++y)
        for (uint32_t x = 0; x < kStateSide; ++x)
        {
            const float a = seed[(size_t(y) * kStateSide + x) * 2];
            ASSERT_NEAR(first.At(x, y)[0], 1.0f - a, kByteTolerance) << x << ", " << y;
            mean += a;
        }
    mean /= double(kStateSide * kStateSide);
    // A uniform variable over 0 to 1 has a variance of 1/12, about 0.083. The bound is roughly
    // half of that; a flat seed would give 0.
    for (size_t i = 0; i < seed.size(); i += 2)
        spread += (seed[i] - mean) * (seed[i] - mean);
    // Noise over 0 .. 1: a spread near that of a uniform variable.
    EXPECT_GT(spread / double(kStateSide * kStateSide), 0.04);
    EXPECT_EQ(m_node->m_stepsDrawn, 1);

    for (int k = 0; k < 59; ++k)
    {
        // Frames of a second and of a millisecond take turns, and the counter still has to rise by
        // one for each.
        m_ctx.m_timeStep = (k % 2) ? 0.001f : 1.0f;
        Image image = Generated(*m_node);
    }
    EXPECT_EQ(m_node->m_stepsDrawn, 60);
    const std::vector<float> later = ReadState(*m_node);
    EXPECT_NE(later, seed);

    m_node->Reset();
    EXPECT_EQ(ReadState(*m_node), later);
    // State and output target go together and stay null until the next generation, which has to
    // bring back the first seed bit for bit.
    m_node->ResetState();
    EXPECT_EQ(m_node->GetState(), nullptr);
    EXPECT_EQ(m_node->GetOutputTarget(), nullptr);
    (void)Generated(*m_node);
    EXPECT_EQ(ReadState(*m_node), seed);
}

// The Cells settings that mean nothing here change nothing; a size change
// seeds a state of the new size.
TEST_F(ReactionDiffusionGLTest, CellsSettingsChangeNothingAndANewSizeSeedsAgain)
{
    if (NoDevice())
        GTEST_SKIP();
    m_node = Make();
    m_other = Make();
    // Just one node gets these settings. Both are generated in step, so after three rounds the
    // images have to be equal without tolerance.
    m_other->m_numPointsX.m_currentValue = 3.0f;
    m_other->m_hardness.m_currentValue = 5.0f;
    Image mine, theirs;
    for (int k = 0; k < 3; ++k)
    {
        mine = Generated(*m_node);
        theirs = Generated(*m_other);
    }
    EXPECT_EQ(mine.pixels, theirs.pixels);

    m_node->m_width = m_node->m_height = 200;
    (void)Generated(*m_node);
    ASSERT_NE(m_node->GetState(), nullptr);
    EXPECT_EQ(m_node->GetState()->m_desc.width, 200u);
    EXPECT_EQ(m_node->GetState()->m_desc.height, 200u);
    // A new node holds nothing but its seed after one generation. Equality shows that the resized
    // node kept neither its old texels nor its earlier steps.
    m_other = Make(200);
    (void)Generated(*m_other);
    EXPECT_EQ(ReadState(*m_node), ReadState(*m_other));
}

TEST_F(ReactionDiffusionGLTest, VolumeTakesTheColourOfZero)
{
    if (NoDevice())
        GTEST_SKIP();
    m_node = Make();
    const float colour[4] = {0.2f, 0.4f, 0.6f, 0.8f};
    std::copy(colour, colour + 4, m_node->m_baseColour);
    D3D11::VolumeTextureLease lease = ClearedVolume(8, 8, 4);
    ASSERT_TRUE(lease);
    D3D11::VolumeTexture* volume = lease.Get();
    // The volume path creates no state. With a pattern value of 0 the base colour's red, green and
    // blue vanish, while its alpha of 0.8 stays.
    m_node->Generate3D(m_ctx, volume);
    EXPECT_EQ(m_node->GetState(), nullptr);
    const Image image = ReadVolume(*volume);
    for (const Pixel& p : image.pixels)
    {
        ASSERT_NEAR(p[0], 0.0f, kByteTolerance);
        ASSERT_NEAR(p[1], 0.0f, kByteTolerance);
        ASSERT_NEAR(p[2], 0.0f, kByteTolerance);
        ASSERT_NEAR(p[3], 0.8f, kByteTolerance);
    }
}

} // namespace
} // namespace Halvenmark::Fwd::GeneratorTesting
