/*
 * Checks the neighbourhood passes of VisionProcessingUtils (dilate, erode, open, close, smooth,
 * blur, velocity spread) and two per-pixel ones by drawing into small targets and reading them
 * back. Most inputs are flat but for one texel, so the output shows the shape or weights of the
 * kernel directly. Alongside the pixels, tests look at the selected technique, the bound
 * parameters and the number of locked cache targets, which must equal the targets the test itself
 * holds. A log handler installed for the length of a test counts assertions, and one raised while
 * it is installed fails the test in TearDown.
 */
#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <memory>
#include <set>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

#include "Base/LogMessage.h"
#include "D3D11/D3D11TestDevice.h"
#include "D3D11/InputLayout.h"
#include "D3D11/RenderTarget.h"
#include "D3D11/RenderTargetCache.h"
#include "D3D11/ShaderParam.h"
#include "D3D11/Texture.h"
#include "Fwd/Render/BaseShader.h"
#include "Fwd/Render/RenderContext.h"
#include "Fwd/Render/RenderManager.h"
#include "Fwd/Render/VisionProcessingUtils.h"
#include "Platform/Effects/EffectRuntime.h"
#include "Fwd/Render/VisionUtilsGLTest.h"

namespace Halvenmark::Fwd {
namespace {

using Platform::Gpu::Format;

constexpr uint32_t kMorphSide = 8;
constexpr uint32_t kMorphBlack = 0xFF000000u;
constexpr uint32_t kMorphWhite = 0xFFFFFFFFu;

using MorphTexel = std::array<float, 4>;
using MorphOffsets = std::set<std::pair<int, int>>;

// Assertions reported while a test runs.
int g_morphAssertions = 0;
// Registered as a plain function pointer, so it has no fixture to write to and counts in a global.
// The comparison adds 1 for an assertion and 0 for other severities.
bool CountMorphAssertions(int severity, const std::string&, int, const std::string&, const std::string&)
{
    g_morphAssertions += severity == Core::Assert;
    return false;
}

class VisionMorphologyGLTest : public VisionUtilsGLTest
{
protected:
    VisionMorphologyGLTest() : VisionUtilsGLTest(true) {}

    // The base class goes first because VisionReady depends on what it set up. The counter is
    // cleared before the handler is added, so each test counts from zero.
    void SetUp() override
    {
        VisionUtilsGLTest::SetUp();
        if (!VisionReady())
            return;
        g_morphAssertions = 0;
        ASSERT_TRUE(Core::AddLogHandler(&CountMorphAssertions));
    }
    void TearDown() override
    {
        // The handler goes before the base class tears down, so assertions raised by that teardown
        // are not counted. GoogleTest calls TearDown even when SetUp returned early, so this also
        // runs when the handler was never added.
        Core::RemoveLogHandler(&CountMorphAssertions);
        // The in-place operations always get their own target back.
        EXPECT_EQ(g_morphAssertions, 0);
        VisionUtilsGLTest::TearDown();
    }

    // An 8 x 8 RGBA8 image, black and opaque but for the white pixels.
    D3D11::Texture* Pixels8(const MorphOffsets& white)
    {
        // The pairs are absolute pixel positions here, unlike the offsets Lit returns, and index
        // the vector unchecked, so both must lie in 0 to 7.
        std::vector<uint32_t> texels(kMorphSide * kMorphSide, kMorphBlack);
        for (const auto& [x, y] : white)
            texels[y * kMorphSide + x] = kMorphWhite;
        auto texture = Core::MakeRefAdopted(new D3D11::Texture);
        EXPECT_TRUE(texture->Create(kMorphSide, kMorphSide, 1, Format::R8G8B8A8_Unorm, false, texels.data(),
                                    kMorphSide * 4));
        m_textures.push_back(texture);
        return texture.Get();
    }
    // A float image of the side, every texel the background but the one
    // given.
    D3D11::Texture* Float(uint32_t side, const MorphTexel& background, uint32_t x, uint32_t y,
                          const MorphTexel& texel)
    {
        std::vector<MorphTexel> texels(side * side, background);
        // Passing the background again as the texel gives a flat image, which some tests do.
        texels[y * side + x] = texel;
        auto texture = Core::MakeRefAdopted(new D3D11::Texture);
        EXPECT_TRUE(texture->Create(side, side, 1, Format::R32G32B32A32_Float, false, texels.data(),
                                    side * sizeof(MorphTexel)));
        m_textures.push_back(texture);
        return texture.Get();
    }
    // The pixels whose red is above half, as offsets from (cx, cy).
    MorphOffsets Lit(D3D11::RenderTarget* target, int cx, int cy)
    {
        MorphOffsets lit;
        // Read once before the loops, since it fetches the whole texture. Red is the low byte, and
        // the test is strictly above 128, so a pixel half way between black and white does not
        // count as lit.
        const std::vector<uint8_t> pixels = Read(*target->m_texture);
        for (uint32_t y = 0; y < target->m_desc.height; ++y)
            for (uint32_t x = 0; x < target->m_desc.width; ++x)
                if ((Platform::Gpu::Test::TexelRGBA8(pixels, target->m_desc.width, x, y) & 0xFFu) > 128)
                    lit.insert({int(x) - cx, int(y) - cy});
        return lit;
    }
    uint32_t At(D3D11::RenderTarget* target, uint32_t x, uint32_t y)
    {
        return Platform::Gpu::Test::TexelRGBA8(Read(*target->m_texture), target->m_desc.width, x, y);
    }
    // Assumes four floats per texel in tightly packed rows. Other formats would be misread without
    // an error.
    MorphTexel FloatAt(D3D11::RenderTarget* target, uint32_t x, uint32_t y)
    {
        const std::vector<uint8_t> bytes = Read(*target->m_texture);
        MorphTexel texel{};
        std::memcpy(texel.data(), bytes.data() + (y * target->m_desc.width + x) * sizeof(MorphTexel),
                    sizeof(MorphTexel));
        return texel;
    }
    void GiveBack(D3D11::RenderTarget* target)
    {
        if (target)
            Cache().UnlockEntry(Cache().m_renderTargets, target);
    }
    // Counts over the same list GiveBack unlocks in. A scratch target that an operation forgot to
    // return shows up as a count higher than the number of targets the test holds.
    int32_t LockedTargets()
    {
        int32_t locked = 0;
        for (int32_t i = 0; i < Cache().m_renderTargets.GetCount(); ++i)
            locked += Cache().m_renderTargets[i]->IsLocked();
        return locked;
    }
    // Names the technique selected last, so for an operation of several passes it is the final
    // one, such as SmoothY. It has to be read before the next operation runs.
    const char* Selected()
    {
        const D3D11::ShaderTechnique* technique = Shader().GetSelectedTechnique();
        return technique ? technique->GetDesc().name.c_str() : "";
    }
    // Gives the value the last binding left in the effect. T must have the parameter's size, and
    // an unknown semantic fails the test and returns zero.
    template <typename T>
    T ValueOf(const char* semantic)
    {
        T value{};
        D3D11::ShaderParam* param = Shader().GetParamBySemantic(semantic);
        EXPECT_NE(param, nullptr) << semantic;
        if (param)
        {
            EXPECT_TRUE(Shader().GetEffect()->GetValue(param->GetIndex(), &value, sizeof(value))) << semantic;
        }
        return value;
    }
};

const MorphOffsets kBlock = {{-1, -1}, {0, -1}, {1, -1}, {-1, 0}, {0, 0}, {1, 0}, {-1, 1}, {0, 1}, {1, 1}};

TEST_F(VisionMorphologyGLTest, EachShapeRunsItsTechniqueAndGrowsAPixelByItsNeighbourhood)
{
    if (NoDevice())
        GTEST_SKIP();
    // At (3, 4) the 3 x 3 neighbourhood spans columns 2 to 4 and rows 3 to 5, so the image edge
    // cuts nothing off.
    D3D11::Texture* pixel = Pixels8({{3, 4}});
    struct Case
    {
        int32_t shape;
        const char* erode;
        const char* dilate;
        MorphOffsets grown;
    };
    // The offsets are the pixels lit after dilating one pixel, which is the kernel itself. They
    // are compared as sets, so their order does not matter.
    const Case cases[] = {
        {0, "Erode", "Dilate", kBlock},
        {1, "ErodeHoriz", "DilateHoriz", {{-1, 0}, {0, 0}, {1, 0}}},
        {2, "ErodeVert", "DilateVert", {{0, -1}, {0, 0}, {0, 1}}},
        {3, "ErodeDiag", "DilateDiag", {{-1, -1}, {1, -1}, {0, 0}, {-1, 1}, {1, 1}}},
        {4, "ErodeCross", "DilateCross", {{0, -1}, {-1, 0}, {0, 0}, {1, 0}, {0, 1}}},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(testing::Message() << "shape " << c.shape);
        D3D11::RenderTarget* dilated = m_utils->Dilate(pixel, m_ctx, nullptr, 1.0f, c.shape);
        ASSERT_NE(dilated, nullptr);
        EXPECT_STREQ(Selected(), c.dilate);
        EXPECT_EQ(Lit(dilated, 3, 4), c.grown);
        D3D11::RenderTarget* eroded = m_utils->Erode(pixel, m_ctx, nullptr, 1.0f, c.shape);
        ASSERT_NE(eroded, nullptr);
        EXPECT_STREQ(Selected(), c.erode);
        // Each shape includes at least one black neighbour of the lone pixel, so no erosion lets
        // it survive.
        EXPECT_TRUE(Lit(eroded, 3, 4).empty());
        EXPECT_EQ(dilated->m_desc.width, kMorphSide);
        EXPECT_EQ(dilated->m_desc.format, Format::R8G8B8A8_Unorm);
        GiveBack(dilated);
        GiveBack(eroded);
    }
    EXPECT_EQ(LockedTargets(), 0);
}

TEST_F(VisionMorphologyGLTest, BlendAmountMixesOverTheInputAndAnUnknownShapeDrawsNothing)
{
    if (NoDevice())
        GTEST_SKIP();
    D3D11::Texture* pixel = Pixels8({{3, 4}});
    // Half of the dilated image is mixed with half of the input. The neighbour (4, 4) becomes (255
    // + 0) / 2 = 127.5, hence the tolerance of 1; the pixel itself is white in both, and (6, 4) is
    // three columns away and black in both.
    D3D11::RenderTarget* half = m_utils->Dilate(pixel, m_ctx, nullptr, 0.5f, 0);
    ASSERT_NE(half, nullptr);
    EXPECT_FLOAT_EQ(ValueOf<float>("BLENDAMOUNT"), 0.5f);
    EXPECT_NEAR(int(At(half, 4, 4) & 0xFFu), 128, 1); // half way from black to white
    EXPECT_EQ(At(half, 3, 4), kMorphWhite);           // the pixel itself stays
    EXPECT_EQ(At(half, 6, 4), kMorphBlack);

    // The caller's target is drawn into and answered; another shape runs no
    // technique and answers it still.
    for (int32_t shape : {-1, 5})
    {
        SCOPED_TRACE(shape);
        // Taken before the two calls so that an unchanged selection proves neither of them ran a
        // technique.
        const D3D11::ShaderTechnique* before = Shader().GetSelectedTechnique();
        EXPECT_EQ(m_utils->Erode(pixel, m_ctx, half, 1.0f, shape), half);
        EXPECT_EQ(m_utils->Dilate(pixel, m_ctx, half, 1.0f, shape), half);
        EXPECT_EQ(Shader().GetSelectedTechnique(), before);
    }
    EXPECT_EQ(m_utils->Erode(pixel, m_ctx, half, 1.0f, 3), half);
    EXPECT_STREQ(Selected(), "ErodeDiag");
    // Only the target held by the test is locked: drawing into a given target must not leave
    // another one behind.
    EXPECT_EQ(LockedTargets(), 1);
    GiveBack(half);
}

TEST_F(VisionMorphologyGLTest, CloseKeepsAPixelAndOpenRemovesItLeavingNoTargetLocked)
{
    if (NoDevice())
        GTEST_SKIP();
    D3D11::Texture* pixel = Pixels8({{3, 4}});
    for (bool close : {true, false})
    {
        SCOPED_TRACE(close ? "close" : "open");
        // Close and Open work in place on a render target, so the input is made by a dilation and
        // not uploaded. The bar covers column 3, rows 3 to 5.
        D3D11::RenderTarget* target = m_utils->Dilate(pixel, m_ctx, nullptr, 1.0f, 2); // a vertical bar
        ASSERT_NE(target, nullptr);
        // Counted after the target was made, so its own lock is included and only leftover scratch
        // targets change the number.
        const int32_t locked = LockedTargets();
        if (close)
            m_utils->Close(target, m_ctx);
        else
            m_utils->Open(target, m_ctx);
        EXPECT_EQ(LockedTargets(), locked);
        // Closing gives the bar back; a bar one pixel wide does not survive
        // the 3 x 3 erosion of opening.
        const MorphOffsets bar = {{0, -1}, {0, 0}, {0, 1}};
        // Closing grows the bar to columns 2 to 4 and rows 2 to 6, then shrinks it back to one
        // column and three rows. Opening erodes first, and as the pixels beside the bar are black,
        // nothing remains to grow again.
        EXPECT_EQ(Lit(target, 3, 4), close ? bar : MorphOffsets{});
        GiveBack(target);
    }
}

TEST_F(VisionMorphologyGLTest, BitCrushBindsAtLeastOneLevelAndRoundsToItsSteps)
{
    if (NoDevice())
        GTEST_SKIP();
    struct Case
    {
        float levels;
        float bound;
    };
    constexpr float kInfinity = std::numeric_limits<float>::infinity();
    // Levels below 1 are raised to 1. NaN needs care because comparisons with it are false:
    // std::max(levels, 1.0f) would hand the NaN through. Infinity is passed on unchanged.
    const Case cases[] = {{0.5f, 1.0f},
                          {4.0f, 4.0f},
                          {-3.0f, 1.0f},
                          {std::numeric_limits<float>::quiet_NaN(), 1.0f},
                          {kInfinity, kInfinity}};
    // Red 0.3 and green 0.6: four levels round to 0.25 and 0.5.
    D3D11::Texture* input =
        Float(kMorphSide, {0.3f, 0.6f, 0.9f, 0.7f}, 0, 0, {0.3f, 0.6f, 0.9f, 0.7f});
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.levels);
        EXPECT_FLOAT_EQ(VisionProcessingUtils::BitCrushLevels(c.levels), c.bound);
        D3D11::RenderTarget* crushed = m_utils->BitCrush(input, m_ctx, c.levels, 1.0f);
        ASSERT_NE(crushed, nullptr);
        EXPECT_STREQ(Selected(), "BitCrush");
        EXPECT_FLOAT_EQ(ValueOf<float>("THRESHOLD"), c.bound);
        EXPECT_FLOAT_EQ(ValueOf<float>("BLENDAMOUNT"), 1.0f);
        const MorphTexel texel = FloatAt(crushed, 5, 2);
        // Infinity takes its own branch because scaling by it and dividing again would give
        // infinity over infinity, which is NaN; the colour is expected back as it was.
        if (c.bound == kInfinity)
        {
            // Nothing to crush: the colour stays.
            EXPECT_NEAR(texel[0], 0.3f, 1e-5f);
            EXPECT_NEAR(texel[1], 0.6f, 1e-5f);
        }
        else if (c.bound == 4.0f)
        {
            // Each channel is scaled, rounded and scaled back: 0.3 x 4 = 1.2 gives 1 / 4, 0.6 x 4
            // = 2.4 gives 2 / 4 and 0.9 x 4 = 3.6 gives 4 / 4.
            EXPECT_NEAR(texel[0], 0.25f, 1e-5f);
            EXPECT_NEAR(texel[1], 0.5f, 1e-5f);
            EXPECT_NEAR(texel[2], 1.0f, 1e-5f);
        }
        else
        {
            // With one level only 0 and 1 are left, so 0.3 falls to 0 and 0.6 rises to 1.
            EXPECT_NEAR(texel[0], 0.0f, 1e-5f);
            EXPECT_NEAR(texel[1], 1.0f, 1e-5f);
        }
        EXPECT_NEAR(texel[3], 0.7f, 1e-5f); // alpha kept
        GiveBack(crushed);
    }
}

TEST_F(VisionMorphologyGLTest, SmoothAnswersTheCallersTargetOrANewOneAndReturnsItsScratch)
{
    if (NoDevice())
        GTEST_SKIP();
    D3D11::Texture* input = Float(kMorphSide, {0, 0, 0, 1}, 4, 4, {1, 1, 1, 1});
    D3D11::RenderTargetLease own = Cache().LeaseRenderTarget(kMorphSide, kMorphSide, Format::R32G32B32A32_Float, 1);
    ASSERT_TRUE(own);
    EXPECT_EQ(m_utils->Smooth(input, m_ctx, own), own.Get());
    EXPECT_STREQ(Selected(), "SmoothY");
    EXPECT_EQ(LockedTargets(), 1);
    // 1 4 6 4 1 / 16 along both axes.
    EXPECT_NEAR(FloatAt(own, 4, 4)[0], 36.0f / 256.0f, 1e-5f);
    // The weights multiply across the axes: one step away on both is 4 x 4 = 16, two steps along x
    // alone is 1 x 6 = 6, and three steps is outside the kernel.
    EXPECT_NEAR(FloatAt(own, 5, 3)[0], 16.0f / 256.0f, 1e-5f);
    EXPECT_NEAR(FloatAt(own, 6, 4)[0], 6.0f / 256.0f, 1e-5f);
    EXPECT_NEAR(FloatAt(own, 7, 4)[0], 0.0f, 1e-6f);

    D3D11::RenderTarget* made = m_utils->Smooth(input, m_ctx);
    ASSERT_NE(made, nullptr);
    EXPECT_NE(made, own.Get());
    EXPECT_EQ(made->m_desc.width, kMorphSide);
    EXPECT_EQ(made->m_desc.height, kMorphSide);
    EXPECT_EQ(made->m_desc.format, Format::R32G32B32A32_Float);
    // The lease and the new target; the scratch target between the two passes is already returned.
    EXPECT_EQ(LockedTargets(), 2);
    EXPECT_NEAR(FloatAt(made, 4, 4)[0], 36.0f / 256.0f, 1e-5f);
    GiveBack(made);

    // In place: the target is its own input and nothing else stays locked.
    m_utils->SmoothInPlace(own, m_ctx);
    EXPECT_EQ(LockedTargets(), 1);
    // Smoothing twice lowers the peak from 36 / 256, about 0.141, to (70 / 256) squared, about
    // 0.075, where 70 is the sum of the squared weights.
    EXPECT_LT(FloatAt(own, 4, 4)[0], 36.0f / 256.0f);
}

TEST_F(VisionMorphologyGLTest, DirectBlurAveragesANineByNineBox)
{
    if (NoDevice())
        GTEST_SKIP();
    // The box reaches four pixels each way, so around (8, 8) it covers 4 to 12, which an image of
    // side 8 could not hold.
    constexpr uint32_t kSide = 16;
    D3D11::Texture* input = Float(kSide, {0, 0, 0, 1}, 8, 8, {1, 1, 1, 1});
    D3D11::RenderTarget* blurred = m_utils->DirectBlur(input, m_ctx);
    ASSERT_NE(blurred, nullptr);
    EXPECT_STREQ(Selected(), "DirectBlurY");
    EXPECT_EQ(LockedTargets(), 1);
    EXPECT_EQ(blurred->m_desc.width, kSide);
    // (4, 12) is a corner of the box and weighs as much as the centre, which a kernel with falloff
    // would not give. (3, 8) and (8, 13) are five away and get nothing.
    for (const auto& [x, y, expected] : std::vector<std::tuple<uint32_t, uint32_t, float>>{
             {8, 8, 1.0f / 81.0f}, {4, 12, 1.0f / 81.0f}, {3, 8, 0.0f}, {8, 13, 0.0f}})
    {
        SCOPED_TRACE(testing::Message() << x << ", " << y);
        const MorphTexel texel = FloatAt(blurred, x, y);
        EXPECT_NEAR(texel[0], expected, 1e-6f);
        // Alpha is 1 throughout the input, so weights that sum to 1 leave it at 1.
        EXPECT_NEAR(texel[3], 1.0f, 1e-6f);
    }
    GiveBack(blurred);
}

TEST_F(VisionMorphologyGLTest, DilateVelocitiesSpreadsTheLongestVelocity)
{
    if (NoDevice())
        GTEST_SKIP();
    // The lone velocity is about 0.56 long against 0.1 for the background. Its y is negative on
    // purpose: a maximum taken per channel would keep the background's 0 there, so -0.25 shows
    // that the vector is chosen by length and copied whole.
    D3D11::Texture* velocities = Float(kMorphSide, {0.1f, 0.0f, 0, 0}, 2, 5, {0.5f, -0.25f, 0, 0});
    D3D11::RenderTarget* dilated = m_utils->DilateVelocities(velocities, m_ctx);
    ASSERT_NE(dilated, nullptr);
    EXPECT_STREQ(Selected(), "DilateVelocities");
    EXPECT_EQ(dilated->m_desc.format, Format::R32G32B32A32_Float);
    for (int y = 0; y < int(kMorphSide); ++y)
        for (int x = 0; x < int(kMorphSide); ++x)
        {
            const bool near = std::abs(x - 2) <= 1 && std::abs(y - 5) <= 1;
            const MorphTexel texel = FloatAt(dilated, uint32_t(x), uint32_t(y));
            EXPECT_FLOAT_EQ(texel[0], near ? 0.5f : 0.1f) << x << ", " << y;
            EXPECT_FLOAT_EQ(texel[1], near ? -0.25f : 0.0f) << x << ", " << y;
        }
    GiveBack(dilated);
}

TEST_F(VisionMorphologyGLTest, DifferenceWeightAlphaScalesAlphaByTheDifference)
{
    if (NoDevice())
        GTEST_SKIP();
    D3D11::Texture* input = Float(kMorphSide, {0.2f, 0.4f, 0.6f, 1.0f}, 0, 0, {0.2f, 0.4f, 0.6f, 1.0f});
    // Grey 0.25 where something changed, black elsewhere.
    D3D11::Texture* difference = Float(kMorphSide, {0, 0, 0, 1}, 6, 1, {0.25f, 0.25f, 0.25f, 1});
    // Where the difference is 0.25, alpha becomes 1 x 0.25 x 2 = 0.5; with 8 the product is 2 and
    // is limited to 1.
    for (const auto& [alpha, changed] : std::vector<std::pair<float, float>>{{2.0f, 0.5f}, {8.0f, 1.0f}})
    {
        SCOPED_TRACE(alpha);
        D3D11::RenderTarget* weighted = m_utils->DifferenceWeightAlpha(input, difference, m_ctx, alpha);
        ASSERT_NE(weighted, nullptr);
        EXPECT_STREQ(Selected(), "DifferenceWeightAlpha");
        EXPECT_FLOAT_EQ(ValueOf<float>("ALPHA"), alpha);
        const MorphTexel moved = FloatAt(weighted, 6, 1);
        EXPECT_NEAR(moved[3], changed, 1e-4f);
        // The colour is not multiplied by the new alpha, so green stays 0.4.
        EXPECT_NEAR(moved[1], 0.4f, 1e-6f);
        // Here the difference is black, so alpha drops to 0 whatever the factor.
        EXPECT_NEAR(FloatAt(weighted, 2, 2)[3], 0.0f, 1e-6f);
        GiveBack(weighted);
    }
}

} // namespace
} // namespace Halvenmark::Fwd
