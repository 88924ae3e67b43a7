/*
 * Runs HalftonePostProcess on small uniform images and compares the result with dots drawn on the
 * CPU. A test configures the node, Run fills the layer, executes the effect and reads the layer
 * back, while ProcessScreens turns the same input colour into four screens that DrawDots adds up.
 * The Dots settings have to mirror the values set on the node, since nothing links the two.
 * Further tests cover greyscale, ramp colours, a dot texture, a replaced shader, an image too
 * small for dots and the inactive effect.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <memory>
#include <vector>

#include "Base/Ref.h"
#include "Fwd/Materials/ColourRampNode.h"
#include "Fwd/PostProcess/Stylisation/HalftonePostProcess.h"
#include "Fwd/PostProcess/StylisationGLTestSupport.h"
#include "Fwd/Render/BaseShader.h"

// The halftone screen on the software rasteriser against a CPU drawing of
// the same dots: points of the turned grid, squares of side sqrt(coverage)
// around them, soft discs (or the texture) added with their own alpha.

namespace Halvenmark::EmbeddedEffectBlob {
// The extern is needed because these are const at namespace scope, which would otherwise give them
// internal linkage.
extern const uint8_t* const kHalftoneWithoutComposite;
extern const size_t kHalftoneWithoutCompositeSize;
} // namespace Halvenmark::EmbeddedEffectBlob

// Own namespace: the test sources compile in batches.
namespace Halvenmark::Fwd::HalftoneGLTests {
namespace {

using StylisationTesting::ExpectImagesNear;
using StylisationTesting::Image;
using StylisationTesting::Texel;

constexpr float kPi = 3.14159265358979f;

// One layer of dots with its own grid angle. Coverage is an area, so DrawDots takes its square
// root to get the side of a dot.
struct Screen
{
    float angle;
    Texel colour; // alpha unused: the dots take the input's
    float coverage;
};

// The defaults for cell and pointScale equal what the fixture sets on the node, so a test states
// just what it changes.
struct Dots
{
    uint32_t cell = 4;
    float pointScale = 1.0f;
    float randomness = 0.0f;
    float inputAlpha = 1.0f;
    Texel background{0, 0, 0, 0};
    bool textured = false;
    Texel texture{0, 0, 0, 0};
};

uint32_t PointHash(uint32_t n)
{
    // Relies on unsigned arithmetic wrapping around. The final mask leaves 31 bits, so the result
    // converts to a non-negative float; for n = 0 it is 1376312589.
    const uint32_t m = (n << 13) ^ n;
    return (m * (m * m * 15731u + 789221u) + 1376312589u) & 0x7FFFFFFFu;
}

// The dot image of a uniform input of the size.
Image DrawDots(uint32_t width, uint32_t height, const Dots& dots, const std::vector<Screen>& screens)
{
    Image out(width, height, dots.background);
    // Integer division: a width of 16 with cell 4 gives 17 / 4 = 4 points per row, and m = 4 + 2 =
    // 6 makes 36 points.
    const uint32_t n = (width + 1) / dots.cell;
    const uint32_t m = n + n / 2;
    for (const Screen& screen : screens)
    {
        const float d = std::sqrt(screen.coverage);
        // Skips empty screens before their size is used as a divisor. The negated form also
        // rejects a NaN from the square root of a negative coverage.
        if (!(d > 0.001f))
            continue;
        // Half the side of a dot in clip units. For a full dot with n = 4 in a square image it is
        // 2.3 / 4 = 0.575 against a grid step of 4 / 4 = 1, so neighbouring dots overlap and their
        // colours add up.
        const float ex = d * dots.pointScale * 2.3f * (float(height) / float(width)) / float(n);
        const float ey = d * dots.pointScale * 2.3f / float(n);
        for (uint32_t k = 0; k < m * m; ++k)
        {
            // The index wraps every n points, so for n = 4 the 36 points form 9 rows of 4: px runs
            // from -2 to 1 and py from -2 to 6. Points that land outside the image simply touch no
            // pixel.
            const float px = 4.0f * float(k % n) / float(n) - 2.0f;
            const float py = 4.0f * float(k / n) / float(n) - 2.0f;
            const float cx = px * std::cos(screen.angle) - py * std::sin(screen.angle);
            const float cy = px * std::sin(screen.angle) + py * std::cos(screen.angle);
            // Scales the 31-bit hash to at most about 6.3 radians, roughly a full turn, at
            // randomness 1. The angle depends on k alone, so a point is turned equally in every
            // screen.
            const float b = float(PointHash(k)) * dots.randomness * 2.93366620e-9f;
            for (uint32_t y = 0; y < height; ++y)
                for (uint32_t x = 0; x < width; ++x)
                {
                    // Offset from the dot's centre in units of its half side, so the edge lies at
                    // 1. The y line is flipped because rows run down while clip space runs up.
                    const float ox = ((float(x) + 0.5f) / float(width) * 2.0f - 1.0f - cx) / ex;
                    const float oy = (1.0f - (float(y) + 0.5f) / float(height) * 2.0f - cy) / ey;
                    // Turns the offset back by b into the dot's own axes, where the square test is
                    // a plain comparison per axis.
                    const float lx = ox * std::cos(b) + oy * std::sin(b);
                    const float ly = -ox * std::sin(b) + oy * std::cos(b);
                    if (std::fabs(lx) >= 1.0f || std::fabs(ly) >= 1.0f)
                        continue;
                    Texel src;
                    if (dots.textured)
                    {
                        for (int c = 0; c < 3; ++c)
                            src[c] = dots.texture[c] * screen.colour[c];
                        src[3] = dots.texture[3] * dots.inputAlpha;
                    }
                    else
                    {
                        const float r = std::sqrt(lx * lx + ly * ly);
                        // Full strength up to r = 0.75, then a linear fall to 0 at r = 1; r = 0.9
                        // gives 0.4. The corners of the square, beyond r = 1, add nothing.
                        const float coverage = std::clamp(4.0f * (1.0f - r), 0.0f, 1.0f);
                        src = {screen.colour[0], screen.colour[1], screen.colour[2], coverage * dots.inputAlpha};
                    }
                    Texel t = out.At(x, y);
                    // Alpha is weighted by itself like the colours: a dot centre with input alpha
                    // 0.5 adds half its colour but 0.25 to alpha. Sums are not clamped and may
                    // exceed 1 where dots overlap.
                    for (int c = 0; c < 4; ++c)
                        t[c] += src[c] * src[3];
                    out.Set(x, y, t);
                }
        }
    }
    return out;
}

// The four process screens of a uniform colour: black key, then cyan,
// magenta and yellow over it.
std::vector<Screen> ProcessScreens(Texel input, const Texel (&colours)[4])
{
    const float ink[3] = {1.0f - input[0], 1.0f - input[1], 1.0f - input[2]};
    // The ink shared by all three channels. For input 0.2, 0.5, 0.8 the inks are 0.8, 0.5, 0.2, so
    // k = 0.2 and the coverages are 0.8, 0.6, 0.3 and 0.
    const float k = std::min({ink[0], ink[1], ink[2]});
    // The key screen covers 1 - k, the brightest channel, because dots add light: white input
    // gives full key dots and black input none.
    return {{kPi / 4.0f, colours[0], 1.0f - k},
            {-kPi / 8.0f, colours[1], ink[0] - k},
            {kPi / 8.0f, colours[2], ink[1] - k},
            {0.0f, colours[3], ink[2] - k}};
}

constexpr Texel kProcessColours[4] = {{1, 1, 1, 1}, {0, 1, 1, 1}, {1, 0, 1, 1}, {1, 1, 0, 1}};
// Each entry is 1 minus the matching process colour, with alpha left at 1.
constexpr Texel kInvertedColours[4] = {{0, 0, 0, 1}, {1, 0, 0, 1}, {0, 1, 0, 1}, {0, 0, 1, 1}};

class HalftoneGLTest : public StylisationTesting::StylisationGLTest
{
protected:
    void SetUp() override
    {
        StylisationGLTest::SetUp();
        if (IsSkipped() || NoDevice())
            return;
        m_node = std::make_unique<HalftonePostProcess>();
        m_node->m_maxPointSize.m_currentValue = 4.0f;
        m_node->m_pointScale.m_currentValue = 1.0f;
    }
    void ReleaseEffects() override
    {
        // The node goes first because its colour controller may still refer to the ramp.
        m_node.reset();
        m_ramp.reset();
    }

    Image Run(const Image& input)
    {
        FillLayer(input);
        m_node->Execute(m_ctx, &m_manager);
        EXPECT_EQ(LockedTargets(), 1) << "the chain hands on one target";
        return ReadLayer();
    }

    std::unique_ptr<HalftonePostProcess> m_node;
    std::unique_ptr<ColourRampNode> m_ramp;
};

TEST_F(HalftoneGLTest, BuiltInEffectHasTheThreeTechniques)
{
    if (NoDevice())
        GTEST_SKIP();
    // The shader is looked at after Execute, once the effect has run with no shader assigned by
    // the test.
    FillLayer(Image(8, 8, {1, 1, 1, 1}));
    m_node->Execute(m_ctx, &m_manager);
    ASSERT_NE(m_node->m_shader, nullptr);
    for (const char* technique : {"Halftone", "HalftoneTextured", "CopyToScreen"})
        EXPECT_NE(m_node->m_shader->GetTechniqueByName(technique), nullptr) << technique;
}

TEST_F(HalftoneGLTest, DotsMatchTheCpuScreens)
{
    if (NoDevice())
        GTEST_SKIP();
    struct Case
    {
        const char* name;
        Texel input;
        bool invert;
        float randomness;
        float pointScale;
        Texel background;
    };
    const Case cases[] = {
        // Full dots of the key screen only; the colour screens lay no ink.
        {"white", {1, 1, 1, 1}, false, 0.0f, 1.0f, {0, 0, 0, 0}},
        // Every coverage is 0: only the background is left.
        {"black", {0, 0, 0, 1}, false, 0.0f, 1.0f, {0.1f, 0.2f, 0.3f, 0.4f}},
        {"colour", {0.2f, 0.5f, 0.8f, 1}, false, 0.0f, 1.0f, {0, 0, 0, 0}},
        // The key screen is black and adds no colour.
        {"inverted", {0.2f, 0.5f, 0.8f, 1}, true, 0.0f, 1.0f, {0, 0, 0, 0}},
        {"half alpha, smaller dots", {0.9f, 0.6f, 0.3f, 0.5f}, false, 0.0f, 0.6f, {0, 0, 0, 0}},
        // Each point keeps one turn in all four screens.
        {"turned dots", {0.3f, 0.6f, 0.6f, 1}, false, 1.0f, 1.0f, {0, 0, 0, 0}},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        // Every setting that varies is written for each case, since all cases share one node and
        // would otherwise inherit values.
        m_node->m_invertColour = c.invert ? 1 : 0;
        m_node->m_rotationRandomness.m_currentValue = c.randomness;
        m_node->m_pointScale.m_currentValue = c.pointScale;
        m_node->m_backgroundColour = Core::Vector4(c.background[0], c.background[1], c.background[2], c.background[3]);
        // The input is one flat colour, so each dot gets the same coverage wherever it samples,
        // which is what lets DrawDots use one value per screen.
        const Image got = Run(Image(16, 16, c.input));
        Dots dots;
        dots.inputAlpha = c.input[3];
        dots.randomness = c.randomness;
        dots.pointScale = c.pointScale;
        dots.background = c.background;
        ExpectImagesNear(got, DrawDots(16, 16, dots, ProcessScreens(c.input, c.invert ? kInvertedColours : kProcessColours)),
                         4e-3f);
    }
}

TEST_F(HalftoneGLTest, GreyscaleDrawsOneTintedScreenAtFortyFiveDegrees)
{
    if (NoDevice())
        GTEST_SKIP();
    const Texel input{0.6f, 0.3f, 0.3f, 0.5f};
    m_node->m_greyscale = 1;
    // The tint's alpha of 0.3 does not appear in the expected dots, whose alpha comes from the
    // input.
    m_node->m_tintColour = Core::Vector4(0.5f, 1.0f, 0.25f, 0.3f);
    Dots dots;
    dots.inputAlpha = input[3];
    // Input alpha counts twice in this mode, once in the dot size and once in its opacity. Here
    // coverage is 0.333 * 1.2 * 0.5 = 0.1998, so the side factor is about 0.447.
    const float coverage = 0.333f * (input[0] + input[1] + input[2]) * input[3];
    ExpectImagesNear(Run(Image(16, 16, input)), DrawDots(16, 16, dots, {{kPi / 4.0f, {0.5f, 1.0f, 0.25f, 1}, coverage}}),
                     4e-3f);

    SCOPED_TRACE("inverted tint");
    // Inversion changes the tint to 0.5, 0, 0.75 but not the coverage, so the dots keep their
    // size.
    m_node->m_invertColour = 1;
    ExpectImagesNear(Run(Image(16, 16, input)), DrawDots(16, 16, dots, {{kPi / 4.0f, {0.5f, 0.0f, 0.75f, 1}, coverage}}),
                     4e-3f);
}

TEST_F(HalftoneGLTest, TwoEntryRampColoursTheFirstTwoScreens)
{
    if (NoDevice())
        GTEST_SKIP();
    m_ramp = std::make_unique<ColourRampNode>();
    m_ramp->m_colourCount = 2;
    const float entries[2][4] = {{1, 0, 0, 0.5f}, {0, 0, 1, 1}};
    // The envelopes are stored flat, four per colour, so entry 1 begins at index 4.
    for (int i = 0; i < 2; ++i)
        for (int c = 0; c < 4; ++c)
            m_ramp->m_colourEnvelopes[i * 4 + c].m_currentValue = entries[i][c];
    m_node->m_colourController.AddNode(m_ramp.get());
    // Cyan ink of 1 over a key of 0: screens 0 and 1 at full size, the
    // others empty, so both ramp colours show.
    const Texel input{0.0f, 1.0f, 1.0f, 1.0f};
    // The ramp's first alpha of 0.5 leaves no trace in the expected image. The last two colours
    // have coverage 0 and are never drawn.
    const Texel colours[4] = {{1, 0, 0, 1}, {0, 0, 1, 1}, {1, 0, 1, 1}, {1, 1, 0, 1}};
    ExpectImagesNear(Run(Image(16, 16, input)), DrawDots(16, 16, Dots{}, ProcessScreens(input, colours)), 4e-3f);
}

TEST_F(HalftoneGLTest, HalftoneTextureReplacesTheDisc)
{
    if (NoDevice())
        GTEST_SKIP();
    // A uniform texture gives the same value wherever it is sampled, so filtering and the
    // orientation of the dot cannot affect the result.
    Core::Ref<D3D11::Texture> texture = MakeTexture(Image(4, 4, {0.5f, 0.25f, 1.0f, 0.5f}));
    m_node->m_halftoneTexture = texture.Get();
    Dots dots;
    dots.textured = true;
    dots.texture = {0.5f, 0.25f, 1.0f, 0.5f};
    // White leaves just the key screen, whose colour is 1, so each dot adds the texture's own
    // colour times its alpha: 0.25, 0.125, 0.5.
    const Texel white{1, 1, 1, 1};
    ExpectImagesNear(Run(Image(16, 16, white)), DrawDots(16, 16, dots, ProcessScreens(white, kProcessColours)), 4e-3f);
    // Destroys the node while the local reference still holds the texture, since the fixture would
    // otherwise release the node after that reference has gone.
    m_node.reset();
}

TEST_F(HalftoneGLTest, ImageNarrowerThanACellShowsTheBackgroundOverTheInput)
{
    if (NoDevice())
        GTEST_SKIP();
    // (8 + 1) / 10 = 0 points.
    m_node->m_maxPointSize.m_currentValue = 10.0f;
    m_node->m_backgroundColour = Core::Vector4(0.8f, 0.6f, 0.4f, 1.0f);
    m_node->m_blendModeAlpha = kBlendBlend;
    m_node->m_blendAmount.m_currentValue = 0.5f;
    // Half of background and half of input: red 0.8 * 0.5 + 0.2 * 0.5 = 0.5, and alpha 1 * 0.5 + 0
    // * 0.5 = 0.5.
    const Image got = Run(Image(8, 8, {0.2f, 0.2f, 0.2f, 0.0f}));
    ExpectImagesNear(got, Image(8, 8, {0.5f, 0.4f, 0.3f, 0.5f}), 1e-4f);
}

TEST_F(HalftoneGLTest, ReplacementWithoutCompositeHandsOnTheDotImage)
{
    if (NoDevice())
        GTEST_SKIP();
    auto replacement = Core::MakeRefAdopted(new BaseShader());
    ASSERT_TRUE(replacement->Create(EmbeddedEffectBlob::kHalftoneWithoutComposite,
                                    EmbeddedEffectBlob::kHalftoneWithoutCompositeSize, 0));
    m_node->m_shader = replacement.Get();
    m_node->m_backgroundColour = Core::Vector4(0.3f, 0.2f, 0.1f, 0.9f);
    // The background is expected bit for bit, hence the tolerance of 0: the white input must
    // neither add dots nor be blended in.
    ExpectImagesNear(Run(Image(8, 8, {1, 1, 1, 1})), Image(8, 8, {0.3f, 0.2f, 0.1f, 0.9f}), 0.0f);
    // Takes the shader off the node and clears the context's state before the local reference to
    // it goes out of scope; the node outlives this test body.
    m_node->m_shader = nullptr;
    m_context->ClearState();
}

TEST_F(HalftoneGLTest, InactiveOrWithoutTechniqueLeavesTheImage)
{
    if (NoDevice())
        GTEST_SKIP();
    const Image input(8, 8, {0.3f, 0.6f, 0.9f, 1.0f});
    // Just under 0.1 already counts as inactive even though it is not zero, and the input must
    // come back unchanged to the bit.
    m_node->m_active.m_currentValue = 0.0999f;
    ExpectImagesNear(Run(input), input, 0.0f);
}

} // namespace
} // namespace Halvenmark::Fwd::HalftoneGLTests
