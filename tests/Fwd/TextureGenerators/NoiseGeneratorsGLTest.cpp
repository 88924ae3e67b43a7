// The noise generators drawn on the software rasteriser into small images
// and volumes, read back and compared with their CPU references.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <memory>
#include <utility>

#include "D3D11/RenderTarget.h"
#include "D3D11/ShaderParam.h"
#include "D3D11/VolumeTexture.h"
#include "Fwd/Render/BaseShader.h"
#include "Fwd/TextureGenerators/FractalNoiseGeneratorNode.h"
#include "Fwd/TextureGenerators/NoiseGeneratorNode.h"
#include "GeneratorGLTestSupport.h"
#include "NoiseGeneratorReference.h"
#include "Platform/Effects/EffectRuntime.h"

// Own namespace: the test sources compile in batches.
namespace Halvenmark::Fwd::NoiseGeneratorGLTests {
namespace {

using GeneratorTesting::Image;
using GeneratorTesting::LiveGenerator;
using GeneratorTesting::Pixel;
using GeneratorTesting::PixelU;
using NoiseTables = Test::ImprovedNoiseReference;

// One tolerance serves the image comparisons below, against both the CPU references and fixed
// bounds; Same uses its own, far tighter limit.
constexpr float kTolerance = GeneratorTesting::kByteTolerance;

// The texture coordinate of a pixel centre as the noise effects have it,
// v running up from the bottom row.
float U(uint32_t x, uint32_t width)
{
    // Gives the same coordinate to the CPU reference as the effect sees, so a reference value and
    // a read-back pixel share an x index.
    return PixelU(x, width);
}
float V(uint32_t y, uint32_t height)
{
    // Images are indexed by row while the effects' v grows the other way, so the row coordinate is
    // flipped here. Passing the unflipped value to a reference would compare mirrored rows.
    return 1.0f - GeneratorTesting::PixelV(y, height);
}

// Two pixels' colours agree.
bool Same(const Pixel& a, const Pixel& b)
{
    // Alpha is compared as well as colour. The limit of 1e-6 is meant for pixels of the same cell
    // or of repeated draws, which should be equal, not for comparison with a reference.
    for (size_t c = 0; c < 4; ++c)
        if (std::fabs(a[c] - b[c]) > 1e-6f)
            return false;
    return true;
}

// The value an effect holds for a numeric parameter of 4 bytes.
template <typename T>
T ParamValue(BaseShader* effect, const char* semantic)
{
    // Zero-initialised, so a missing parameter or a failed read still returns a defined value
    // after the failure has been recorded.
    T value{};
    // A null effect yields a null parameter, which ends in the same recorded failure instead of a
    // dereference.
    D3D11::ShaderParam* param = effect ? effect->GetParamBySemantic(semantic) : nullptr;
    EXPECT_NE(param, nullptr) << semantic;
    if (param)
    {
        // Exactly sizeof(T) bytes are requested, so T has to match the parameter's own type:
        // int32_t for USELINES and NUMOCTAVES, float for the times and sizes.
        EXPECT_TRUE(effect->GetEffect()->GetValue(param->GetIndex(), &value, sizeof(T))) << semantic;
    }
    return value;
}

// "Solid": the pattern value lands in the colour channels unblended, alpha
// the colour's.
constexpr int32_t kSolid = 0;

// Fixture with one live node of each kind. Both pointers stay null when there is no device, which
// is why each test checks NoDevice() before touching them.
class NoiseGeneratorsGLTest : public GeneratorTesting::GeneratorGLTest
{
protected:
    void SetUp() override
    {
        GeneratorGLTest::SetUp();
        // Leaving SetUp does not by itself skip the test body when NoDevice() is the cause, so the
        // tests repeat that check and call GTEST_SKIP themselves.
        if (IsSkipped() || NoDevice())
            return;
        m_noise = std::make_unique<LiveGenerator<NoiseGeneratorNode>>();
        m_fractal = std::make_unique<LiveGenerator<FractalNoiseGeneratorNode>>();
        // Without blending, a read-back colour channel is the pattern value itself and can be
        // compared directly with a reference. The multiply test replaces this mode.
        m_noise->m_blendMode = kSolid;
        m_fractal->m_blendMode = kSolid;
        // As the wrapper's binding leaves them: values the frame's
        // evaluation keeps; tests that draw without a frame set the
        // current values.
        for (auto [envelope, value] : {std::pair{&m_noise->m_amount, 0.5f}, {&m_noise->m_noiseScale, 1.0f},
                                       {&m_noise->m_intensity, 1.0f}, {&m_noise->m_animationRate, 1000.0f},
                                       {&m_noise->m_attack, 0.1f}, {&m_noise->m_decay, 0.8f},
                                       {&m_fractal->m_amount, 1.0f}, {&m_fractal->m_noiseScale, 4.0f},
                                       {&m_fractal->m_lacunarity, 2.0f}, {&m_fractal->m_gain, 0.5f},
                                       {&m_fractal->m_animationSpeed, 0.1f}})
        {
            // Both values are written because the tests draw in two ways: Frame evaluates the
            // envelope from its set value, while a direct Generate uses m_currentValue as it
            // stands.
            envelope->SetValue(value);
            envelope->m_currentValue = value;
        }
    }
    void ReleaseNodes() override
    {
        // Resetting a null pointer does nothing, so this also works when SetUp returned before
        // creating the nodes.
        m_noise.reset();
        m_fractal.reset();
    }

    // One generation into the node's own output, read back.
    Image Generate(BaseGeneratorNode& node, uint32_t width, uint32_t height)
    {
        node.m_width = int32_t(width);
        node.m_height = int32_t(height);
        // Raised before every draw, because the tests write current values and plain fields
        // directly and expect each call to produce a new image.
        node.m_settingsChanged = true;
        node.Generate(m_ctx);
        D3D11::RenderTarget* target = node.GetOutputTarget();
        EXPECT_NE(target, nullptr);
        // The expectation above does not stop the test, so an empty image is returned instead of
        // dereferencing null.
        if (!target)
            return {};
        // A half-float target keeps values above 1, which the threshold case of the fractal test
        // relies on; a normalised format would cut them off.
        EXPECT_EQ(target->m_desc.format, Platform::Gpu::Format::R16G16B16A16_Float);
        return ReadTarget(*target);
    }

    // One 3D pass into a cleared volume of the size, read back.
    Image Generate3D(BaseGeneratorNode& node, uint32_t width, uint32_t height, uint32_t depth)
    {
        // The lease must outlive both the pass and the read-back, so it is held for the whole
        // function.
        D3D11::VolumeTextureLease volume = ClearedVolume(width, height, depth);
        if (!volume)
            return {};
        // The node receives a plain pointer variable, while the read-back goes through the lease,
        // so it is the leased volume itself that must have been filled.
        D3D11::VolumeTexture* slot = volume.Get();
        node.Generate3D(m_ctx, slot);
        return ReadVolume(*volume);
    }

    std::unique_ptr<NoiseGeneratorNode> m_noise;
    std::unique_ptr<FractalNoiseGeneratorNode> m_fractal;
};

// ------------------------------------------------------------ noise

TEST_F(NoiseGeneratorsGLTest, PassesBindTheirParameters)
{
    if (NoDevice())
        GTEST_SKIP();
    // Noise: pulse times of 0 are bound as the smallest time, the frame
    // index is the whole part of rate x generation time, and the time is
    // the accumulated one even when locked to the timeline.
    m_noise->m_attack.m_currentValue = 0.0f;
    // A negative time is covered as well as zero: both must come out as kMinAttackDecay.
    m_noise->m_decay.m_currentValue = -1.0f;
    // With the generation time of 2.0 advanced by the step of 0.25, the frame index is the whole
    // part of 30 x 2.25 = 67.5, hence 67.
    m_noise->m_animationRate.m_currentValue = 30.0f;
    m_noise->m_blendAmount.m_currentValue = 1.5f;
    m_noise->m_noiseMode = NoiseGeneratorNode::kLines;
    m_noise->m_updateTimeMode = BaseGeneratorNode::kLockedToTimecode;
    m_noise->m_generationTime = 2.0;
    // Deliberately far from the generation time: if the noise node followed the timeline,
    // NOISETIME would not be 2.25.
    m_ctx.m_time = 7.0f;
    m_ctx.m_timeStep = 0.25f;
    (void)Generate(*m_noise, 8, 8);
    // The parameters are read from the effect the draw left current, so Generate has to run first.
    BaseShader* noise = m_noise->m_currentShader;
    ASSERT_NE(noise, nullptr);
    EXPECT_FLOAT_EQ(ParamValue<float>(noise, "ATTACK"), NoiseGeneratorNode::kMinAttackDecay);
    EXPECT_FLOAT_EQ(ParamValue<float>(noise, "DECAY"), NoiseGeneratorNode::kMinAttackDecay);
    EXPECT_FLOAT_EQ(ParamValue<float>(noise, "NOISETIME"), 2.25f);
    EXPECT_FLOAT_EQ(ParamValue<float>(noise, "FSEQUENCEINDEX"), 67.0f);
    EXPECT_FLOAT_EQ(ParamValue<float>(noise, "NOISEBLENDAMOUNT"), 1.5f) << "not clamped";
    EXPECT_EQ(ParamValue<int32_t>(noise, "USELINES"), 1);
    // At the fixture's scale of 1, the 8 x 8 image gives a grid size of 8.
    EXPECT_EQ(ParamValue<float>(noise, "GRIDSIZE"), 8.0f);

    // Fractal noise: the octave count clamped and written back, the time
    // the animation speed times the generator time (the timeline's here).
    m_fractal->m_numOctaves = 40;
    m_fractal->m_animationSpeed.m_currentValue = 0.5f;
    m_fractal->m_updateTimeMode = BaseGeneratorNode::kLockedToTimecode;
    (void)Generate(*m_fractal, 8, 8);
    BaseShader* fractal = m_fractal->m_currentShader;
    ASSERT_NE(fractal, nullptr);
    EXPECT_EQ(m_fractal->m_numOctaves, 16);
    EXPECT_EQ(ParamValue<int32_t>(fractal, "NUMOCTAVES"), 16);
    // The expected time comes from the node's own GetGeneratorTime, so this checks the
    // multiplication by the speed. The next line rules out a match of zero with zero.
    EXPECT_FLOAT_EQ(ParamValue<float>(fractal, "GENERATIONTIME"), 0.5f * float(m_fractal->GetGeneratorTime(m_ctx)));
    EXPECT_NE(ParamValue<float>(fractal, "GENERATIONTIME"), 0.0f);
}

TEST_F(NoiseGeneratorsGLTest, AmountIsTheShareOfLitCells)
{
    if (NoDevice())
        GTEST_SKIP();
    // These go through SetValue because the first image is drawn by Frame, which evaluates the
    // envelopes. The evaluated intensity of 0.8 then stays current for the direct draws that
    // follow.
    m_noise->m_intensity.SetValue(0.8f);
    m_noise->m_amount.SetValue(0.0f);
    // As a drawing node's image input asks for it, a frame of the scene.
    m_noise->m_width = 32;
    m_noise->m_height = 16;
    // The consumer's request comes before the frame, so that the frame has a reason to draw the
    // node.
    GeneratorTesting::TestConsumer consumer(*m_noise);
    consumer.Ask();
    Frame(*m_noise);
    ASSERT_NE(m_noise->GetOutputTarget(), nullptr);
    const Image none = ReadTarget(*m_noise->GetOutputTarget());
    // Time stands, so the frame index and with it the pattern hold.
    m_ctx.m_timeStep = 0.0f;
    // From here on Generate is called directly, so the amount is written to the current value.
    m_noise->m_amount.m_currentValue = 1.0f;
    const Image all = Generate(*m_noise, 32, 16);
    m_noise->m_amount.m_currentValue = 0.5f;
    const Image half = Generate(*m_noise, 32, 16);
    int lit = 0;
    for (size_t i = 0; i < all.pixels.size(); ++i)
    {
        // With an amount of 0 no cell may be lit, so the colour must be exactly 0, without
        // tolerance, while alpha stays 1.
        ASSERT_EQ(none.pixels[i][0], 0.0f) << i;
        EXPECT_EQ(none.pixels[i][3], 1.0f) << i;
        // Lit cells are 0.1 to 1 times the intensity, grey.
        ASSERT_GE(all.pixels[i][0], 0.08f - kTolerance) << i;
        // With an amount of 1 every cell is lit, so brightness runs from 0.1 x 0.8 = 0.08 up to
        // 0.8.
        ASSERT_LE(all.pixels[i][0], 0.8f + kTolerance) << i;
        EXPECT_EQ(all.pixels[i][0], all.pixels[i][2]);
        lit += half.pixels[i][0] > 0.0f ? 1 : 0;
        if (half.pixels[i][0] > 0.0f)
        {
            // The amount decides whether a cell is lit, not how bright it is, so a cell lit at 0.5
            // must equal the same cell at 1.
            EXPECT_EQ(half.pixels[i][0], all.pixels[i][0]) << "a cell keeps its brightness " << i;
        }
    }
    // At scale 1 the image has 32 x 16 = 512 cells, about 256 of them expected to be lit at an
    // amount of 0.5. The bounds of 128 and 384 leave wide room for the hash's spread.
    EXPECT_GT(lit, 512 / 4);
    EXPECT_LT(lit, 512 * 3 / 4);
}

TEST_F(NoiseGeneratorsGLTest, ScaleSetsTheCellSizeAndLinesShareARow)
{
    if (NoDevice())
        GTEST_SKIP();
    // Half the cells lit gives neighbouring cells a good chance to differ, which the count of
    // mixed blocks needs.
    m_noise->m_amount.m_currentValue = 0.5f;
    const Image fine = Generate(*m_noise, 32, 32);
    // 32 pixels x 0.5 makes 16 cells a side, so each cell covers a block of 2 x 2 pixels starting
    // at even coordinates.
    m_noise->m_noiseScale.m_currentValue = 0.5f;
    const Image coarse = Generate(*m_noise, 32, 32);
    int fineBlocksMixed = 0;
    for (uint32_t y = 0; y < 32; y += 2)
        for (uint32_t x = 0; x < 32; x += 2)
        {
            // The low bit of k is the x offset and the high bit the y offset: 1, 2 and 3 reach (1,
            // 0), (0, 1) and (1, 1), the block's other three pixels.
            for (uint32_t k = 1; k < 4; ++k)
                ASSERT_TRUE(Same(coarse.At(x + (k & 1), y + (k >> 1)), coarse.At(x, y))) << x << ", " << y;
            // Counts blocks whose first two pixels differ at scale 1. Without it, a pattern that
            // was always coarse would pass the block check above.
            fineBlocksMixed += Same(fine.At(x + 1, y), fine.At(x, y)) ? 0 : 1;
        }
    EXPECT_GT(fineBlocksMixed, 16) << "at scale 1 every pixel is a cell";

    // The scale goes back to 1 so that each pixel row is a line of its own.
    m_noise->m_noiseScale.m_currentValue = 1.0f;
    m_noise->m_noiseMode = NoiseGeneratorNode::kLines;
    const Image lines = Generate(*m_noise, 32, 32);
    int rowsLit = 0;
    for (uint32_t y = 0; y < 32; ++y)
    {
        // Each pixel is compared with the first of its row, so a line has to be uniform across the
        // full width.
        for (uint32_t x = 1; x < 32; ++x)
            ASSERT_TRUE(Same(lines.At(x, y), lines.At(0, y))) << x << ", " << y;
        rowsLit += lines.At(0, y)[0] > 0.0f ? 1 : 0;
    }
    // Some rows must be lit and some dark; a blank or fully lit image would also have uniform
    // rows.
    EXPECT_GT(rowsLit, 0);
    EXPECT_LT(rowsLit, 32);
}

TEST_F(NoiseGeneratorsGLTest, FrameIndexRedrawsThePattern)
{
    if (NoDevice())
        GTEST_SKIP();
    // 1000 x 0.0125 = 12.5, cut to 12; a rate of 0 holds the index at 0 whatever the time.
    EXPECT_EQ(NoiseGeneratorNode::FrameIndex(1000.0f, 0.0125), 12.0f);
    EXPECT_EQ(NoiseGeneratorNode::FrameIndex(0.0f, 5.0), 0.0f);
    // Within one frame index the pattern holds; the next index redraws it.
    m_ctx.m_timeStep = 0.0f;
    // At a rate of 10, the times 0.31, 0.35 and 0.45 give 3.1, 3.5 and 4.5, so frame indices 3, 3
    // and 4. The zero time step keeps Generate from moving them.
    m_noise->m_animationRate.m_currentValue = 10.0f;
    m_noise->m_generationTime = 0.31;
    const Image first = Generate(*m_noise, 16, 16);
    m_noise->m_generationTime = 0.35;
    const Image same = Generate(*m_noise, 16, 16);
    m_noise->m_generationTime = 0.45;
    const Image next = Generate(*m_noise, 16, 16);
    int changed = 0;
    for (size_t i = 0; i < first.pixels.size(); ++i)
    {
        ASSERT_TRUE(Same(first.pixels[i], same.pixels[i])) << i;
        changed += Same(first.pixels[i], next.pixels[i]) ? 0 : 1;
    }
    // Not every pixel has to change, since a cell can be dark under both indices; more than 32 of
    // the 256 is enough to show a redraw.
    EXPECT_GT(changed, 32);
}

TEST_F(NoiseGeneratorsGLTest, TimeFilteredPulsesMatchTheCpu)
{
    if (NoDevice())
        GTEST_SKIP();
    // This mode works from continuous time instead of a frame index, so each cell is compared with
    // NoiseReference::Pulse.
    m_noise->m_noiseMode = NoiseGeneratorNode::kTimeFilteredPoints;
    struct Case
    {
        const char* name;
        float amount, rate, attack, decay, scale;
        double time;
        uint32_t width = 32, height = 16;
    };
    // In the ordinary case rate x 0.01 is 1, so periods run from 0.5 / 0.5 = 1 to 1.5 / 0.5 = 3
    // and start delays from 0 to 5. In the large case the second key's term 7 x 1023 x 1024 x 512
    // is about 3.75 billion, beyond a signed 32-bit integer, so both sides must wrap alike.
    const Case cases[] = {
        {"ordinary", 0.5f, 100.0f, 0.1f, 0.8f, 1.0f, 3.7},
        {"often, short", 2.0f, 250.0f, 0.3f, 0.2f, 1.0f, 6.25},
        {"coarse", 1.0f, 60.0f, 0.5f, 1.5f, 0.5f, 9.1},
        // Before its delay has passed no cell has fired.
        {"early", 1.0f, 100.0f, 0.1f, 0.8f, 1.0f, 0.001},
        // An endless period: no cell ever fires, and nothing is NaN.
        {"no amount", 0.0f, 100.0f, 0.1f, 0.8f, 1.0f, 3.7},
        {"no rate", 0.5f, 0.0f, 0.1f, 0.8f, 1.0f, 3.7},
        // Times of 0 act as the smallest time and divide nothing by 0.
        {"no attack or decay", 0.5f, 100.0f, 0.0f, 0.0f, 1.0f, 3.7},
        // Cell keys past what floats hold exactly, and past the integer
        // range, stay one a cell and the same on every device.
        {"large", 1.0f, 100.0f, 0.3f, 0.8f, 1.0f, 5.3, 1024, 512},
    };
    // Counted over all cases together, because some of them are expected to be black throughout.
    int lit = 0;
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        m_noise->m_amount.m_currentValue = c.amount;
        m_noise->m_animationRate.m_currentValue = c.rate;
        m_noise->m_attack.m_currentValue = c.attack;
        m_noise->m_decay.m_currentValue = c.decay;
        m_noise->m_noiseScale.m_currentValue = c.scale;
        m_ctx.m_timeStep = 0.0f;
        m_noise->m_generationTime = c.time;
        const Image image = Generate(*m_noise, c.width, c.height);
        // Depth and intensity keep their defaults of 1, matching a flat image and the intensity
        // the fixture sets. An amount or rate of 0 makes the reference's period infinite, for
        // which it returns 0.
        NoiseReference::PulseSettings s;
        s.width = float(c.width);
        s.height = float(c.height);
        s.scale = c.scale;
        s.amount = c.amount;
        s.rate = c.rate;
        s.attack = c.attack;
        s.decay = c.decay;
        s.time = float(c.time);
        int wrong = 0;
        for (uint32_t y = 0; y < c.height; ++y)
            for (uint32_t x = 0; x < c.width; ++x)
            {
                const float got = image.At(x, y)[0];
                // Checked first because a NaN would slip through the comparison below: NaN >
                // kTolerance is false.
                ASSERT_TRUE(std::isfinite(got)) << x << ", " << y;
                const float want = NoiseReference::Pulse(s, U(x, c.width), V(y, c.height));
                lit += want > 0.01f ? 1 : 0;
                // wrong is raised for mismatches alone and limits the messages to five a case, so
                // a broken large image does not print half a million lines.
                if (std::fabs(got - want) > kTolerance && wrong++ < 5)
                    ADD_FAILURE() << "(" << x << ", " << y << "): " << got << " against " << want;
            }
    }
    // Guards against a comparison of nothing but black pixels.
    EXPECT_GT(lit, 100) << "some cells pulse";
}

// ------------------------------------------------------------ fractal noise

TEST_F(NoiseGeneratorsGLTest, FractalNoiseMatchesTheCpuReference)
{
    if (NoDevice())
        GTEST_SKIP();
    const NoiseTables noise;
    struct Case
    {
        const char* name;
        uint32_t width, height;
        int32_t octaves;
        float scale, lacunarity, gain, threshold;
        float x;  // the node's position: the noise space moves with it
    };
    // With a gain of 1.2 the amplitudes grow from 0.5 to about 1.24 over six octaves, so the
    // threshold case can reach values above 1 as well as below 0.6.
    const Case cases[] = {
        {"square", 32, 32, 4, 4.0f, 2.0f, 0.5f, 0.0f, 0.0f},
        {"wide, moved", 64, 32, 3, 3.0f, 2.5f, 0.6f, 0.0f, 0.5f},
        {"tall, one octave", 16, 32, 1, 5.0f, 2.0f, 0.5f, 0.0f, 0.0f},
        // Values under the threshold black out; those above stay as they
        // are, above 1 included.
        {"threshold", 32, 32, 6, 2.0f, 2.0f, 1.2f, 0.6f, 0.0f},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        m_fractal->m_numOctaves = c.octaves;
        m_fractal->m_noiseScale.m_currentValue = c.scale;
        m_fractal->m_lacunarity.m_currentValue = c.lacunarity;
        m_fractal->m_gain.m_currentValue = c.gain;
        m_fractal->m_threshold.m_currentValue = c.threshold;
        m_fractal->m_worldMatrix = Core::Matrix();
        // The x translation of the world matrix must reach the noise point as the offset set in
        // the reference below. The matrix is reset first so that nothing carries over from the
        // previous case.
        m_fractal->m_worldMatrix.m[3][0] = c.x;
        m_fractal->m_updateTimeMode = BaseGeneratorNode::kRunning;
        m_fractal->m_generationTime = 1.5;
        m_ctx.m_timeStep = 0.0f;
        const Image image = Generate(*m_fractal, c.width, c.height);
        NoiseReference::FractalSettings s;
        s.scale = c.scale;
        s.lacunarity = c.lacunarity;
        s.gain = c.gain;
        s.threshold = c.threshold;
        s.octaves = c.octaves;
        // The fixture's animation speed of 0.1 times the generation time of 1.5; the zero time
        // step keeps the latter unchanged.
        s.time = 0.1f * 1.5f;
        // The aspect comes from the node's own function, so this test checks that the effect
        // applies it, not how it is worked out.
        const Core::Vector3 aspect = BaseGeneratorNode::NoiseAspect2D(c.width, c.height);
        s.aspect = {aspect.x, aspect.y, aspect.z};
        s.offset = {c.x, 0.0f, 0.0f};
        int blackedOut = 0;
        for (uint32_t k = 0; k < 16; ++k)
        {
            // Sixteen scattered pixels stand for the image: k = 0 gives (3, 1), k = 1 gives (10,
            // 6), and the remainder keeps narrow images in range.
            const uint32_t x = (k * 7 + 3) % c.width, y = (k * 5 + k / 4 + 1) % c.height;
            const float want = NoiseReference::Fractal2D(noise, s, U(x, c.width), V(y, c.height));
            blackedOut += want == 0.0f ? 1 : 0;
            const Pixel& got = image.At(x, y);
            EXPECT_NEAR(got[0], want, kTolerance) << x << ", " << y;
            EXPECT_NEAR(got[1], want, kTolerance) << x << ", " << y;
            EXPECT_EQ(got[3], 1.0f);
        }
        if (c.threshold > 0.0f)
        {
            // At least one sample must fall below the threshold, or the case would not exercise
            // the cut at all.
            EXPECT_GT(blackedOut, 0);
        }
    }
}

TEST_F(NoiseGeneratorsGLTest, OctavesAreClampedAndWrittenBack)
{
    if (NoDevice())
        GTEST_SKIP();
    // Stored counts below 1 are drawn as 1 and those above 16 as 16; the two limits themselves
    // must pass unchanged.
    const struct
    {
        int32_t stored, drawn;
    } cases[] = {{0, 1}, {-3, 1}, {1, 1}, {16, 16}, {40, 16}};
    const NoiseTables noise;
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.stored);
        m_fractal->m_numOctaves = c.stored;
        const Image image = Generate(*m_fractal, 16, 16);
        // Read after the draw, since drawing is what writes the clamped count back to the node.
        EXPECT_EQ(m_fractal->m_numOctaves, c.drawn);
        NoiseReference::FractalSettings s;
        s.scale = 4.0f;
        // The reference runs the clamped count, so this also shows that the effect draws that many
        // octaves. The image is square, so the default aspect of 1 applies.
        s.octaves = c.drawn;
        s.time = 0.0f;
        EXPECT_NEAR(image.At(5, 9)[0], NoiseReference::Fractal2D(noise, s, U(5, 16), V(9, 16)), kTolerance);
    }
}

TEST_F(NoiseGeneratorsGLTest, LockedModeFollowsTheTimelineRunningModeItsOwnTime)
{
    if (NoDevice())
        GTEST_SKIP();
    // At a speed of 1 the noise time equals the generator time, so the moves below are large
    // enough to see.
    m_fractal->m_animationSpeed.m_currentValue = 1.0f;
    // A nonzero step matters in both modes: the locked draws must ignore it, and the running draws
    // must advance by it.
    m_ctx.m_timeStep = 0.04f;
    m_fractal->m_updateTimeMode = BaseGeneratorNode::kLockedToTimecode;
    m_ctx.m_time = 2.0f;
    const Image first = Generate(*m_fractal, 16, 16);
    const Image again = Generate(*m_fractal, 16, 16);
    m_ctx.m_time = 3.0f;
    const Image later = Generate(*m_fractal, 16, 16);
    m_fractal->m_updateTimeMode = BaseGeneratorNode::kRunning;
    // The timeline is held at 2 for both running draws, so a difference between them can come only
    // from the node's own time. One step of 0.04 at the scale of 4 moves the first octave by 0.16.
    m_ctx.m_time = 2.0f;
    const Image running = Generate(*m_fractal, 16, 16);
    const Image runningOn = Generate(*m_fractal, 16, 16);
    int differ = 0, runningDiffers = 0;
    for (size_t i = 0; i < first.pixels.size(); ++i)
    {
        ASSERT_TRUE(Same(first.pixels[i], again.pixels[i])) << i;
        differ += Same(first.pixels[i], later.pixels[i]) ? 0 : 1;
        runningDiffers += Same(running.pixels[i], runningOn.pixels[i]) ? 0 : 1;
    }
    // Both counts ask for more than half of the 256 pixels to change.
    EXPECT_GT(differ, 128);
    EXPECT_GT(runningDiffers, 128);
}

TEST_F(NoiseGeneratorsGLTest, MultiplyFadesTheFractalToWhiteWhereAmountIsZero)
{
    if (NoDevice())
        GTEST_SKIP();
    // Drawn over a grey frame as a video-processing parent hands it over:
    // with no amount the frame stays as it was, with full amount it is
    // multiplied by the value.
    const NoiseTables noise;
    // This mode multiplies the frame by the pattern, as the expected value at the end of the test
    // spells out.
    m_fractal->m_blendMode = 4;
    m_fractal->m_numOctaves = 2;
    D3D11::RenderTargetLease frame = ClearedTarget(16, 16);
    ASSERT_TRUE(frame);
    NoiseReference::FractalSettings s;
    s.scale = 4.0f;
    s.octaves = 2;
    for (float amount : {0.0f, 1.0f})
    {
        SCOPED_TRACE(amount);
        m_fractal->m_amount.m_currentValue = amount;
        // Cleared for each amount, because the pass blends into what the target holds and would
        // otherwise multiply the previous result.
        frame->Clear(0.5f, 0.5f, 0.5f, 1.0f);
        D3D11::RenderTarget* slot = frame.Get();
        m_fractal->Generate2D(m_ctx, slot);
        // The node has to draw into the frame it was given and leave the pointer alone; a swapped
        // target would make the read-back below look at the wrong image.
        ASSERT_EQ(slot, frame.Get());
        const Image image = ReadTarget(*frame);
        for (uint32_t y = 1; y < 16; y += 3)
            for (uint32_t x = 2; x < 16; x += 3)
            {
                const float v = NoiseReference::Fractal2D(noise, s, U(x, 16), V(y, 16));
                // The amount fades the factor between 1 and v. For v = 0.6, an amount of 0 leaves
                // 0.5 and an amount of 1 gives 0.5 x 0.6 = 0.3.
                EXPECT_NEAR(image.At(x, y)[0], 0.5f * (1.0f + amount * (v - 1.0f)), kTolerance) << x << ", " << y;
            }
    }
}

// ------------------------------------------------------------ volumes

TEST_F(NoiseGeneratorsGLTest, VolumesFillEverySlice)
{
    if (NoDevice())
        GTEST_SKIP();
    const NoiseTables noise;
    m_fractal->m_updateTimeMode = BaseGeneratorNode::kRunning;
    m_fractal->m_numOctaves = 3;
    m_fractal->m_noiseScale.m_currentValue = 3.0f;
    m_ctx.m_timeStep = 0.0f;
    // Three different sizes, so that swapped axes would show up as wrong values.
    const Image fractal = Generate3D(*m_fractal, 32, 16, 8);
    NoiseReference::FractalSettings s;
    s.scale = 3.0f;
    s.octaves = 3;
    s.time = 0.0f;
    const Core::Vector3 aspect = BaseGeneratorNode::NoiseAspect3D(32, 16, 8);
    s.aspect = {aspect.x, aspect.y, aspect.z};
    for (uint32_t z = 0; z < 8; ++z)
        for (uint32_t k = 0; k < 4; ++k)
        {
            // The sample points shift with the slice: slice 0 starts at (0, 0) and slice 1 at (3,
            // 1). A slice drawn with another's depth would not match.
            const uint32_t x = (k * 9 + z * 3) % 32, y = (k * 5 + z) % 16;
            // x and y are taken at texel centres, but w is z / 8, the near edge of the slice, so
            // slice 0 is sampled at exactly 0.
            const float want = NoiseReference::Fractal3D(noise, s, U(x, 32), V(y, 16), float(z) / 8.0f);
            EXPECT_NEAR(fractal.At(x, y, z)[0], want, kTolerance) << x << ", " << y << ", " << z;
        }

    m_noise->m_amount.m_currentValue = 1.0f;
    const Image all = Generate3D(*m_noise, 32, 16, 8);
    // With every cell lit at an intensity of 1, each texel must reach 0.1, which covers the whole
    // volume rather than samples.
    for (size_t i = 0; i < all.pixels.size(); ++i)
        ASSERT_GE(all.pixels[i][0], 0.1f - kTolerance) << i;
    m_noise->m_noiseMode = NoiseGeneratorNode::kTimeFilteredPoints;
    m_noise->m_amount.m_currentValue = 1.0f;
    // A rate of 100 and an amount of 1 give periods of 0.5 to 1.5. At a time of 4.2 most start
    // delays, which stay below 5, have passed.
    m_noise->m_animationRate.m_currentValue = 100.0f;
    m_noise->m_generationTime = 4.2;
    const Image pulses = Generate3D(*m_noise, 32, 16, 8);
    NoiseReference::PulseSettings p;
    p.width = 32;
    p.height = 16;
    // The depth is part of the cell keys through the slice index, so the default of 1 would put
    // every slice in cell layer 0. Attack and decay keep defaults equal to the fixture's values.
    p.depth = 8;
    p.rate = 100.0f;
    p.time = 4.2f;
    // One row, every third column and all eight slices give 88 samples.
    for (uint32_t z = 0; z < 8; ++z)
        for (uint32_t x = 0; x < 32; x += 3)
            EXPECT_NEAR(pulses.At(x, 7, z)[0], NoiseReference::Pulse(p, U(x, 32), V(7, 16), float(z) / 8.0f),
                        kTolerance)
                << x << ", " << z;
}

} // namespace
} // namespace Halvenmark::Fwd::NoiseGeneratorGLTests
