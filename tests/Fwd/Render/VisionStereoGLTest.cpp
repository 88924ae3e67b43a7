/*
 * Checks the stereo vision passes in two ways: size and tile arithmetic without a device, then
 * real passes on small synthetic images whose answers can be worked out by hand. An image pair
 * becomes sixteen matching errors per pixel, packed as four RGBA slices, then optionally smoothed
 * errors, then one disparity counted in sixteenths. Tests also look at the shader's selected
 * technique and parameters, which show what the latest pass left behind, so those checks must
 * follow the pass directly. Pass results are handed back to the shared cache with GiveBack, and
 * two tests end by checking that nothing there is still locked. Inputs built by the fixture are
 * kept alive by its own references instead.
 */
#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "Core/Math/Vector.h"
#include "D3D11/D3D11TestDevice.h"
#include "D3D11/RenderDevice.h"
#include "D3D11/RenderTarget.h"
#include "D3D11/RenderTargetCache.h"
#include "D3D11/ShaderParam.h"
#include "D3D11/Texture.h"
#include "D3D11/TextureArray.h"
#include "Fwd/Render/BaseShader.h"
#include "Fwd/Render/RenderContext.h"
#include "Fwd/Render/VisionProcessingUtils.h"
#include "Platform/Effects/EffectRuntime.h"
#include "Fwd/Render/VisionUtilsGLTest.h"

// Stereo disparity, depth masks and signed distance fields: their sizes and
// group counts, and their passes on the software rasteriser, read back.

namespace Halvenmark::Fwd {
namespace {

using Platform::Gpu::Format;
using StereoTexel = std::array<float, 4>;

// Plain arithmetic on static helpers, so this needs neither the fixture nor a device and still
// runs where the other tests skip.
TEST(VisionStereoTest, ArraysGroupsAndOffsetsFollowTheLevels)
{
    // A 1920 x 1080 pair: the level-0 array, its evaluation groups, the
    // smoothing arrays of colour levels 1 to 3 and the right eye's offsets.
    using Size = std::pair<uint32_t, uint32_t>;
    // Only the width halves, because the two eyes lie side by side and each keeps its full height:
    // 1920 x 1080 gives 960 x 1080.
    EXPECT_EQ(VisionProcessingUtils::DisparityArraySize(1920, 1080), Size(960, 1080));
    // Groups cover 8 x 8 pixels: 960 / 8 = 120 across and 1080 / 8 = 135 down, with no remainder.
    EXPECT_EQ(VisionProcessingUtils::DisparityGroups(960, 1080), Size(120, 135));
    EXPECT_EQ(VisionProcessingUtils::DisparityArraySize(960, 540), Size(480, 540));
    EXPECT_EQ(VisionProcessingUtils::DisparityArraySize(480, 270), Size(240, 270));
    EXPECT_EQ(VisionProcessingUtils::DisparityArraySize(240, 135), Size(120, 135));
    // The right eye starts at half the width and the left at 0. An odd width rounds down, so 1921
    // gives 960 and not 961.
    EXPECT_EQ(VisionProcessingUtils::DisparityOffset(960, false), 480u);
    EXPECT_EQ(VisionProcessingUtils::DisparityOffset(960, true), 0u);
    EXPECT_EQ(VisionProcessingUtils::DisparityOffset(1921, false), 960u);

    // Remainders take a group more: the third level of 1280 x 720 (160 x
    // 180) needs 23 rows of groups, or rows 176 to 179 stay unwritten.
    struct Case
    {
        uint32_t width, height;
        Size groups;
    };
    // The count rounds up: 180 rows give (180 + 7) / 8 = 23 groups, and 9 x 17 gives 2 x 3. Exact
    // multiples gain nothing, as 8 x 16 stays 1 x 2, and a width of 0 gives 0 groups rather than
    // 1.
    for (const Case& c : {Case{160, 180, {20, 23}}, Case{1, 1, {1, 1}}, Case{8, 16, {1, 2}}, Case{9, 17, {2, 3}},
                         Case{0, 5, {0, 1}}})
    {
        SCOPED_TRACE(std::to_string(c.width) + " x " + std::to_string(c.height));
        EXPECT_EQ(VisionProcessingUtils::DisparityGroups(c.width, c.height), c.groups);
    }

    // Plane i sits in column i & 3 and row i >> 2 of the 4 x 4 grid.
    const Core::Vector2 six = VisionProcessingUtils::DisparityTilePosition(6);
    // Plane 6 is in column 6 & 3 = 2 and row 6 >> 2 = 1. Positions are fractions of the whole
    // grid, so they come out as 2/4 and 1/4.
    EXPECT_FLOAT_EQ(six.x, 0.5f);
    EXPECT_FLOAT_EQ(six.y, 0.25f);
    const Core::Vector2 last = VisionProcessingUtils::DisparityTilePosition(15);
    EXPECT_FLOAT_EQ(last.x, 0.75f);
    EXPECT_FLOAT_EQ(last.y, 0.75f);
}

// Adds stereo inputs and readback helpers to the base fixture. Image builders return raw pointers,
// while m_textures and m_arrays hold the references that keep those pointers valid during a test.
class VisionStereoGLTest : public VisionUtilsGLTest
{
protected:
    void SetUp() override
    {
        VisionUtilsGLTest::SetUp();
        // This return leaves only SetUp, so each device test checks IsSkipped and NoDevice again
        // before it touches m_utils.
        if (!VisionReady())
            return;
        // A fatal failure here keeps the test body from running, which lets Stereo() dereference
        // the pointer without a check of its own.
        ASSERT_NE(m_utils->GetStereoShader(), nullptr);
    }
    void TearDown() override
    {
        // The arrays made by Errors drop their references before the base fixture tears down what
        // it set up.
        m_arrays.clear();
        VisionUtilsGLTest::TearDown();
    }
    BaseShader& Stereo() { return *m_utils->GetStereoShader(); }
    BaseShader& Main() { return *m_utils->GetShader(); }

    // Needs width * height texels in row order, because Create is given a bare pointer and a row
    // pitch of width * 16 bytes. The texture is pushed to m_textures before the raw pointer is
    // returned, so callers must not release it.
    D3D11::Texture* FloatImage(uint32_t width, uint32_t height, const std::vector<StereoTexel>& texels)
    {
        auto texture = Core::MakeRefAdopted(new D3D11::Texture);
        EXPECT_TRUE(texture->Create(width, height, 1, Format::R32G32B32A32_Float, false, texels.data(),
                                    width * sizeof(StereoTexel)));
        m_textures.push_back(texture);
        return texture.Get();
    }
    // One value per pixel in every channel, opaque.
    D3D11::Texture* Values(uint32_t width, uint32_t height, const std::vector<float>& values)
    {
        std::vector<StereoTexel> texels;
        for (float v : values)
            texels.push_back({v, v, v, 1.0f});
        return FloatImage(width, height, texels);
    }
    // A side-by-side pair of one row pattern repeated down the image: the
    // left half holds p(x), the right half p(x - shift), so that the left
    // eye's pixel x is seen at x + shift in the right half. p is a ramp of
    // different slopes per channel, so every candidate away from the shift
    // matches worse, and symmetrically so on both sides.
    D3D11::Texture* ShiftedPair(uint32_t width, uint32_t height, int32_t shift)
    {
        // Arguments can be negative or run past the half: at shift 4 the right half starts with
        // pattern(-4), whose red is 0.08, and at x = 31 red reaches 1.13. The float format keeps
        // such values, so the ramp has no clamped flat stretch that would match at several shifts.
        auto pattern = [](int32_t x) -> StereoTexel {
            return {0.2f + 0.03f * float(x), 0.9f - 0.02f * float(x), 0.4f + 0.01f * float(x), 1.0f};
        };
        const int32_t half = int32_t(width / 2);
        std::vector<StereoTexel> texels(size_t(width) * height);
        // With width 64 and shift 4, left column 5 holds p(5). Right column 9 of the other half is
        // image column 41, which holds p(41 - 32 - 4) = p(5) as well.
        for (uint32_t y = 0; y < height; ++y)
            for (int32_t x = 0; x < int32_t(width); ++x)
                texels[y * width + uint32_t(x)] = x < half ? pattern(x) : pattern(x - half - shift);
        return FloatImage(width, height, texels);
    }
    // A render-target array whose slices hold the sixteen errors given, the
    // same at every pixel.
    D3D11::TextureArray* Errors(uint32_t width, uint32_t height, const std::array<float, 16>& errors)
    {
        // Created directly and not leased from the cache, so the result must not go to GiveBack;
        // m_arrays owns it.
        auto array = Core::MakeRefAdopted(new D3D11::TextureArray);
        EXPECT_TRUE(array->CreateRenderTargetArray(width, height, 4, 1, Format::R8G8B8A8_Unorm,
                                                   Format::R8G8B8A8_Unorm, false, false));
        EXPECT_EQ(array->m_sliceRenderTargets.size(), 4u);
        // Error k lands in slice k / 4, channel k % 4, so error 6 is the blue of slice 1. Clearing
        // to 8-bit channels rounds each error to a step of 1/255, which is why later checks allow
        // one step. The loop runs to the real slice count, so a failed creation cannot index past
        // the end.
        for (size_t s = 0; s < array->m_sliceRenderTargets.size(); ++s)
            array->m_sliceRenderTargets[s]->Clear(errors[s * 4], errors[s * 4 + 1], errors[s * 4 + 2],
                                                  errors[s * 4 + 3]);
        m_arrays.push_back(array);
        return array.Get();
    }
    std::vector<uint8_t> Bytes(D3D11::RenderTarget* target) { return Read(*target->m_texture); }
    // Assumes tightly packed rows of four bytes per pixel, so it suits the 8-bit RGBA targets but
    // not the float distance field.
    float Red8(const std::vector<uint8_t>& bytes, uint32_t width, uint32_t x, uint32_t y)
    {
        return float(bytes[(y * width + x) * 4]) / 255.0f;
    }
    // The target's pixels as floats, through a float copy for formats that
    // are not read back directly.
    std::vector<StereoTexel> FloatPixels(D3D11::RenderTarget* target)
    {
        D3D11::RenderTargetLease copy =
            Cache().LeaseRenderTarget(target->m_desc.width, target->m_desc.height, Format::R32G32B32A32_Float, 1);
        EXPECT_TRUE(copy);
        // Draws the source into the 32-bit float copy, which turns formats such as R16_Float into
        // sixteen bytes per pixel that map straight onto StereoTexel.
        m_utils->CopyTarget(copy, target->m_texture.Get(), m_ctx, false, false);
        const std::vector<uint8_t> bytes = Read(*copy->m_texture);
        std::vector<StereoTexel> texels(size_t(target->m_desc.width) * target->m_desc.height);
        // Copies no more than the smaller of the two sizes, so a short readback leaves the
        // remaining texels at zero instead of reading past the buffer.
        std::memcpy(texels.data(), bytes.data(), std::min(bytes.size(), texels.size() * sizeof(StereoTexel)));
        return texels;
    }
    // Accepts null, so a caller can hand over a result without testing it. A target that is not
    // given back stays locked and fails the lock checks that close some of the tests.
    void GiveBack(D3D11::RenderTarget* target)
    {
        if (target)
            Cache().UnlockRenderTarget(target);
    }
    void GiveBack(D3D11::TextureArray* array)
    {
        if (array)
            Cache().UnlockTextureArray(array);
    }
    template <typename T>
    T ValueOf(BaseShader& shader, const char* semantic)
    {
        // Zero-initialised, so a missing parameter still returns a defined value. The checks are
        // EXPECT and not ASSERT because a fatal assertion cannot be used in a function that
        // returns a value.
        T value{};
        D3D11::ShaderParam* param = shader.GetParamBySemantic(semantic);
        EXPECT_NE(param, nullptr) << semantic;
        if (param)
        {
            // Reads sizeof(T) bytes, so T has to match the parameter's type, such as uint32_t for
            // an offset or Vector2 for a position.
            EXPECT_TRUE(shader.GetEffect()->GetValue(param->GetIndex(), &value, sizeof(value))) << semantic;
        }
        return value;
    }
    static const char* Selected(BaseShader& shader)
    {
        const D3D11::ShaderTechnique* technique = shader.GetSelectedTechnique();
        // With no technique selected this gives an empty name, so the string comparison fails
        // normally and no null pointer is dereferenced.
        return technique ? technique->GetDesc().name.c_str() : "";
    }

    std::vector<Core::Ref<D3D11::TextureArray>> m_arrays;
};

TEST_F(VisionStereoGLTest, AShiftedPairGivesTheDisparityOfItsShiftInBothEyes)
{
    if (IsSkipped() || NoDevice())
        GTEST_SKIP();
    // The shift is 1/16 of the width, candidate 1 with "Max Separation" 1.
    // The second size has a half 24 wide and 20 rows: the last column and
    // row of groups are partial and must be written too.
    struct Case
    {
        uint32_t width, height;
        // Columns whose candidates 0 to 2 all stay inside the other half.
        uint32_t leftFirst, leftLast, rightFirst, rightLast;
    };
    // Candidate k lies k * width / 16 pixels away, 4 per step at width 64 and 3 at width 48. Left
    // column 21 therefore reaches 21 + 8 = 29, inside the 32-wide half, and column 16 reaches 16 +
    // 6 = 22, inside 24. The right eye looks the other way: columns 10 and 8 both reach back to 2.
    for (const Case& c : {Case{64, 32, 2, 21, 10, 29}, Case{48, 20, 2, 16, 8, 21}})
    {
        SCOPED_TRACE(std::to_string(c.width) + " x " + std::to_string(c.height));
        D3D11::Texture* pair = ShiftedPair(c.width, c.height, int32_t(c.width / 16));
        for (const bool left : {true, false})
        {
            SCOPED_TRACE(left ? "left eye" : "right eye");
            D3D11::TextureArray* errors = m_utils->GenerateDisparityArray(1.0f, pair, 0.0f, left, m_ctx);
            ASSERT_NE(errors, nullptr);
            EXPECT_EQ(errors->m_desc.width, c.width / 2);
            EXPECT_EQ(errors->m_desc.height, c.height);
            EXPECT_EQ(errors->m_desc.arraySize, 4u);
            EXPECT_EQ(errors->m_desc.format, Format::R8G8B8A8_Unorm);
            // Each eye has its own technique, so this catches a swapped flag even where the image
            // would look plausible.
            EXPECT_STREQ(Selected(Stereo()),
                         left ? "EvaluatePixelDisparities16Left" : "EvaluatePixelDisparities16Right");
            D3D11::RenderTarget* best = m_utils->GetBestDisparityWeight(errors, m_ctx);
            ASSERT_NE(best, nullptr);
            EXPECT_EQ(best->m_desc.width, c.width / 2);
            EXPECT_EQ(best->m_desc.format, Format::R8G8B8A8_Unorm);
            const std::vector<uint8_t> bytes = Bytes(best);
            const uint32_t first = left ? c.leftFirst : c.rightFirst;
            const uint32_t last = left ? c.leftLast : c.rightLast;
            int wrong = 0;
            // Candidates 0 and 2 match equally badly around candidate 1, so refinement adds no
            // fraction and 1/16 is expected. The tolerance of 1.5 steps, about 0.006, is far below
            // the 0.0625 between candidates, so a neighbouring candidate cannot pass. Every bad
            // pixel is counted, but only the first three are printed.
            for (uint32_t y = 0; y < c.height; ++y)
                for (uint32_t x = first; x <= last; ++x)
                    if (std::fabs(Red8(bytes, c.width / 2, x, y) - 1.0f / 16.0f) > 1.5f / 255.0f && ++wrong <= 3)
                        ADD_FAILURE() << "pixel (" << x << ", " << y << ") has " << Red8(bytes, c.width / 2, x, y);
            EXPECT_EQ(wrong, 0);

            // The smoothed pyramid keeps the nearest disparity at 1.
            D3D11::TextureArray* smoothed = m_utils->SmoothDisparityPyramid(pair, errors, 0.2f, left, m_ctx);
            ASSERT_NE(smoothed, nullptr);
            EXPECT_EQ(smoothed->m_desc.width, c.width / 2);
            D3D11::RenderTarget* smoothBest = m_utils->GetBestDisparityWeight(smoothed, m_ctx);
            ASSERT_NE(smoothBest, nullptr);
            const std::vector<uint8_t> smoothBytes = Bytes(smoothBest);
            // Smoothing mixes in neighbouring columns, so two more are left out at each end.
            // Multiplied by 16 the value is in candidates, and a tolerance of 0.5 asks only that
            // candidate 1 stays the nearest.
            for (uint32_t y = 0; y < c.height; ++y)
                for (uint32_t x = first + 2; x + 2 <= last; ++x)
                    EXPECT_NEAR(Red8(smoothBytes, c.width / 2, x, y) * 16.0f, 1.0f, 0.5f) << x << ", " << y;
            GiveBack(smoothBest);
            GiveBack(smoothed);
            GiveBack(best);
            GiveBack(errors);
        }
    }
    // Every scratch array and target of the pyramid went back.
    for (int32_t i = 0; i < Cache().m_textureArrays.GetCount(); ++i)
        EXPECT_FALSE(Cache().m_textureArrays[i]->IsLocked());
    // This holds only because the results above were given back too; any early exit from the loop
    // would leave them locked.
    for (int32_t i = 0; i < Cache().m_renderTargets.GetCount(); ++i)
        EXPECT_FALSE(Cache().m_renderTargets[i]->IsLocked());
}

TEST_F(VisionStereoGLTest, SmoothingTakesTheKernelAndTheEyesHalf)
{
    if (IsSkipped() || NoDevice())
        GTEST_SKIP();
    // Level 1 of a 1920-wide pair: the right eye reads its colour from 480.
    D3D11::Texture* colour = Values(960, 8, std::vector<float>(960 * 8, 0.5f));
    // Colour and errors are both constant, so whatever weights the kernel uses, a properly
    // normalised average must return the input.
    std::array<float, 16> flat{};
    flat.fill(0.4f);
    D3D11::TextureArray* errors = Errors(480, 8, flat);
    struct Case
    {
        int32_t kernel;
        bool left;
        const char* technique;
        uint32_t offset;
    };
    // Kernels 8 and 9 sit on either side of the switch to the large technique, while 4 and 16 lie
    // well within each range. The eyes alternate, so both offsets, 0 and 960 / 2 = 480, are seen
    // with both techniques.
    for (const Case& c : {Case{4, false, "SmoothPixelDisparities", 480}, Case{8, true, "SmoothPixelDisparities", 0},
                         Case{9, false, "SmoothPixelDisparitiesLarge", 480},
                         Case{16, true, "SmoothPixelDisparitiesLarge", 0}})
    {
        SCOPED_TRACE(c.kernel);
        D3D11::TextureArray* smoothed = m_utils->SmoothDisparityArray(colour, errors, 0.2f, c.kernel, c.left, m_ctx);
        ASSERT_NE(smoothed, nullptr);
        EXPECT_EQ(smoothed->m_desc.width, 480u);
        EXPECT_EQ(smoothed->m_desc.height, 8u);
        EXPECT_STREQ(Selected(Stereo()), c.technique);
        EXPECT_EQ(ValueOf<uint32_t>(Stereo(), "DISPARITYOFFSET"), c.offset);
        EXPECT_FLOAT_EQ(ValueOf<float>(Stereo(), "EDGETHRESHOLD"), 0.2f);
        // Flat errors stay flat, at the edges too: pixels beyond the array
        // take no part in the average.
        for (uint32_t slice = 0; slice < 4; ++slice)
        {
            const std::vector<uint8_t> bytes =
                Platform::Gpu::Test::ReadSubresource(m_device, m_context, smoothed->m_texture.Get(), slice);
            // Fatal, because the indexing below relies on 480 x 8 pixels of four bytes being
            // there.
            ASSERT_EQ(bytes.size(), 480u * 8u * 4u);
            // Two opposite corners and one inner pixel. An error of 0.4 is stored as 0.4 * 255 =
            // 102; counting pixels outside the array as zero would pull the corners below that.
            for (const auto& [x, y] : {std::pair<uint32_t, uint32_t>{0, 0}, {479, 7}, {200, 3}})
                for (uint32_t channel = 0; channel < 4; ++channel)
                    EXPECT_NEAR(bytes[(y * 480 + x) * 4 + channel], 102, 1) << x << ", " << y << " slice " << slice;
        }
        GiveBack(smoothed);
    }
    // Downsampling halves both dimensions, 480 x 8 to 240 x 4, unlike the step from a pair to its
    // array, which halves only the width.
    D3D11::TextureArray* coarse = m_utils->DownsampleDisparities(errors, m_ctx);
    ASSERT_NE(coarse, nullptr);
    EXPECT_EQ(coarse->m_desc.width, 240u);
    EXPECT_EQ(coarse->m_desc.height, 4u);
    GiveBack(coarse);
}

TEST_F(VisionStereoGLTest, TheBestDisparityRefinesBetweenItsNeighbours)
{
    if (IsSkipped() || NoDevice())
        GTEST_SKIP();
    struct Case
    {
        const char* name;
        std::array<float, 16> errors;
        float expected;
    };
    std::array<float, 16> middle{};
    middle.fill(0.8f);
    // Candidate 5 wins with 0.2. Its upper neighbour is better than its lower one, 0.4 against
    // 0.5, so the result moves up: (5 + 0.2) / 16 = 0.325. Moving the wrong way would give 4.8 /
    // 16 = 0.3, well outside the tolerance.
    middle[4] = 0.5f;
    middle[5] = 0.2f;
    middle[6] = 0.4f;
    std::array<float, 16> flat{};
    flat.fill(0.6f);
    std::array<float, 16> last{};
    // Errors fall steadily from 0.9 to 0.15, so candidate 15 wins with no neighbour above it. The
    // expected 1.0 is 16 / 16, a full step beyond 15 / 16.
    for (size_t k = 0; k < 16; ++k)
        last[k] = 0.9f - 0.05f * float(k);
    std::array<float, 16> tie{};
    tie.fill(1.0f);
    // Candidates 3 and 9 tie at 0.2. The equal neighbours 2 and 4 cancel the refinement around 3,
    // leaving exactly 3 / 16; picking the later one would give 9 / 16.
    tie[3] = 0.2f;
    tie[9] = 0.2f;
    tie[2] = 0.6f;
    tie[4] = 0.6f;
    for (const Case& c : {Case{"k 5, f 0.2", middle, 0.325f}, Case{"flat errors give no fraction", flat, 0.0f},
                          Case{"the last disparity refines up to 1", last, 1.0f},
                          Case{"ties keep the lowest disparity", tie, 3.0f / 16.0f}})
    {
        SCOPED_TRACE(c.name);
        D3D11::RenderTarget* best = m_utils->GetBestDisparityWeight(Errors(2, 2, c.errors), m_ctx);
        ASSERT_NE(best, nullptr);
        EXPECT_EQ(best->m_desc.width, 2u);
        const std::vector<uint8_t> bytes = Bytes(best);
        // Offset 4 is the second pixel of the first row. All three colour channels must carry the
        // disparity, so the result reads as grey, and alpha is opaque.
        for (int channel = 0; channel < 3; ++channel)
            EXPECT_NEAR(float(bytes[4 + channel]) / 255.0f, c.expected, 1.0f / 255.0f) << channel;
        EXPECT_EQ(bytes[3], 255u);
        GiveBack(best);
    }
}

TEST_F(VisionStereoGLTest, TheMaskKeepsDisparitiesStrictlyBetweenTheClipsInBothEyes)
{
    if (IsSkipped() || NoDevice())
        GTEST_SKIP();
    // With a distance of 1 the left pixel 0 (disparity 1/8) reads the right
    // eye two pixels on, where its disparity lies beyond the far clip; the
    // clips themselves are outside.
    D3D11::Texture* left = Values(8, 1, {0.125f, 0.25f, 0.5f, 0.75f, 0.3f, 0.5f, 0.5f, 0.5f});
    D3D11::Texture* right = Values(8, 1, {0.5f, 0.5f, 0.9f, 0.5f, 0.5f, 0.5f, 0.5f, 0.5f});
    // The distance is not an argument of the mask pass, so it has to be set on the shader before
    // the call.
    Stereo().SetParam("INTEROCCULARDISTANCE", 1.0f);
    D3D11::RenderTarget* mask = m_utils->GenerateMaskFromDisparity(left, right, left, 0.25f, 0.75f, m_ctx);
    ASSERT_NE(mask, nullptr);
    EXPECT_EQ(mask->m_desc.width, 8u);
    EXPECT_EQ(mask->m_desc.format, Format::R8G8B8A8_Unorm);
    const std::vector<uint8_t> bytes = Bytes(mask);
    // Columns 1 and 3 of the left image hold exactly 0.25 and 0.75, the clips, and come out black,
    // while 0.3 in column 4 passes. Both clips are exact in binary floating point, so the strict
    // comparison does not hang on rounding.
    const std::array<uint8_t, 8> expected = {0, 0, 255, 0, 255, 255, 255, 255};
    for (uint32_t x = 0; x < 8; ++x)
    {
        EXPECT_EQ(bytes[x * 4], expected[x]) << x;
        EXPECT_EQ(bytes[x * 4 + 3], 255u) << x;
    }
    EXPECT_FLOAT_EQ(ValueOf<float>(Stereo(), "DEPTHCLIPNEAR"), 0.25f);
    EXPECT_FLOAT_EQ(ValueOf<float>(Stereo(), "DEPTHCLIPFAR"), 0.75f);
    GiveBack(mask);
}

TEST_F(VisionStereoGLTest, PlaneSixDrawsIntoItsTileAsGrey)
{
    if (IsSkipped() || NoDevice())
        GTEST_SKIP();
    std::array<float, 16> errors{};
    errors[6] = 0.2f;
    D3D11::TextureArray* array = Errors(4, 4, errors);
    D3D11::RenderTargetLease target = Cache().LeaseRenderTarget(16, 16, Format::R8G8B8A8_Unorm, 1);
    ASSERT_TRUE(target);
    // Red is a colour the grey tile cannot produce, so every pixel outside the tile shows whether
    // it was left alone.
    target->Clear(1.0f, 0.0f, 0.0f, 1.0f);
    D3D11::RenderTarget* targets[] = {target.Get()};
    // CopyDisparityToScreen takes no target argument, so the target has to be pushed and applied
    // before the draw, and popped before its pixels are read.
    ASSERT_TRUE(m_renderDevice->m_renderTargetStack.Push(targets, 1, nullptr, false));
    ASSERT_TRUE(m_renderDevice->m_renderTargetStack.Apply());
    m_utils->CopyDisparityToScreen(array, 6, m_ctx);
    // Read before the out-of-range calls, so these values belong to the draw of plane 6.
    // DISPARITYOFFSET is read after them instead, and finding 6 there shows that they bound
    // nothing.
    const Core::Vector2 position = ValueOf<Core::Vector2>(Stereo(), "COPYTOSCREENPOS");
    const Core::Vector2 size = ValueOf<Core::Vector2>(Stereo(), "COPYTOSCREENSIZE");
    // Indices beyond the sixteen planes draw nothing and bind nothing.
    m_utils->CopyDisparityToScreen(array, 16, m_ctx);
    m_utils->CopyDisparityToScreen(array, -1, m_ctx);
    EXPECT_EQ(ValueOf<uint32_t>(Stereo(), "DISPARITYOFFSET"), 6u);
    ASSERT_TRUE(m_renderDevice->m_renderTargetStack.Pop());
    EXPECT_FLOAT_EQ(position.x, 0.5f);
    EXPECT_FLOAT_EQ(position.y, 0.25f);
    EXPECT_FLOAT_EQ(size.x, 0.25f);
    EXPECT_FLOAT_EQ(size.y, 0.25f);

    // Tile (2, 1) covers pixels 8..11 across and 4..7 down; its middle
    // 90 % takes every pixel centre. Error 6 is 0.2, shown three times as
    // bright.
    const std::vector<uint8_t> bytes = Bytes(target);
    // The drawn quad spans 8.2 to 11.8 across, so the outermost pixel centres, 8.5 and 11.5, are
    // still covered. The grey is 0.2 * 3 * 255 = 153.
    for (uint32_t y = 0; y < 16; ++y)
    {
        for (uint32_t x = 0; x < 16; ++x)
        {
            const bool inTile = x >= 8 && x < 12 && y >= 4 && y < 8;
            const uint8_t* p = &bytes[(y * 16 + x) * 4];
            if (inTile)
            {
                EXPECT_NEAR(p[0], 153, 1) << x << ", " << y;
                EXPECT_NEAR(p[1], 153, 1) << x << ", " << y;
            }
            else
            {
                EXPECT_EQ(p[0], 255) << x << ", " << y;
                EXPECT_EQ(p[1], 0) << x << ", " << y;
            }
        }
    }
}

TEST_F(VisionStereoGLTest, TheSignedDistanceFieldCountsTextureUnitsNegativeInside)
{
    if (IsSkipped() || NoDevice())
        GTEST_SKIP();
    // Inside the left half of a 100-wide mask.
    std::vector<float> mask(100 * 2);
    for (uint32_t y = 0; y < 2; ++y)
        for (uint32_t x = 0; x < 100; ++x)
            mask[y * 100 + x] = x < 50 ? 1.0f : 0.0f;
    // The field is in units of the texture width, so one pixel of 100 counts as 0.01, negative
    // where the mask is white.
    D3D11::RenderTarget* field = m_utils->GenerateSignedDistanceField(Values(100, 2, mask), m_ctx);
    ASSERT_NE(field, nullptr);
    EXPECT_EQ(field->m_desc.format, Format::R16_Float);
    EXPECT_EQ(field->m_desc.width, 100u);
    const std::vector<StereoTexel> texels = FloatPixels(field);
    struct Case
    {
        uint32_t x;
        float distance;
        float tolerance;
    };
    // Beyond 7 pixels the search finds nothing and gives the root of 200;
    // the mask's own edges (columns 0 and 99) are no boundary.
    for (const Case& c : {Case{49, -0.01f, 2e-5f}, Case{50, 0.01f, 2e-5f}, Case{45, -0.05f, 1e-4f},
                         Case{56, 0.07f, 1e-4f}, Case{43, -0.07f, 1e-4f}, Case{40, -14.1421f, 0.01f},
                         Case{0, -14.1421f, 0.01f}, Case{99, 14.1421f, 0.01f}})
    {
        SCOPED_TRACE(c.x);
        // Adding 100 picks the second row, and the distance is in the red channel.
        EXPECT_NEAR(texels[100 + c.x][0], c.distance, c.tolerance);
    }
    GiveBack(field);
    D3D11::RenderTarget* combined = m_utils->CombineSignedDistanceFieldLevels(Values(100, 2, mask), m_ctx);
    ASSERT_NE(combined, nullptr);
    // Combining levels ends with the same distance technique, and that technique belongs to the
    // main shader, not the stereo one.
    EXPECT_STREQ(Selected(Main()), "GenerateSignedDistanceField");
    GiveBack(combined);
}

TEST_F(VisionStereoGLTest, DepthAndLumaMasksCombineByTheFieldsBands)
{
    if (IsSkipped() || NoDevice())
        GTEST_SKIP();
    // Threshold 10 and edge threshold 5 give the bands 0.2 and 0.3: inside
    // white, beyond black, the luminance mask between.
    D3D11::Texture* image = Values(3, 1, {0.0f, 0.0f, 0.0f});
    // One pixel for each band: 0.1 is below 0.2, 0.25 lies between the two, and 0.4 is beyond 0.3.
    D3D11::Texture* field = Values(3, 1, {0.1f, 0.25f, 0.4f});
    D3D11::Texture* luma = Values(3, 1, {0.7f, 0.7f, 0.7f});
    D3D11::RenderTarget* combined = m_utils->CombineDepthAndLumaMasks(image, field, luma, 10.0f, 5.0f, m_ctx);
    ASSERT_NE(combined, nullptr);
    EXPECT_EQ(combined->m_desc.format, Format::R8G8B8A8_Unorm);
    EXPECT_FLOAT_EQ(ValueOf<float>(Main(), "THRESHOLD"), 0.2f);
    EXPECT_FLOAT_EQ(ValueOf<float>(Main(), "EDGETHRESHOLD"), 0.3f);
    const std::vector<uint8_t> bytes = Bytes(combined);
    EXPECT_EQ(bytes[0], 255u);
    // The middle pixel takes the luminance mask: 0.7 * 255 = 178.5 falls halfway between two
    // bytes, so either rounding is accepted. Byte 11 below is the alpha of the black pixel, which
    // stays opaque.
    EXPECT_NEAR(bytes[4], 179, 1);
    EXPECT_EQ(bytes[8], 0u);
    EXPECT_EQ(bytes[11], 255u);
    GiveBack(combined);
}

// Each pass must answer null for a missing or unusable input, so callers can chain passes and test
// only the result.
TEST_F(VisionStereoGLTest, MissingInputsAnswerNothing)
{
    if (IsSkipped() || NoDevice())
        GTEST_SKIP();
    D3D11::Texture* image = Values(2, 2, {0.0f, 0.0f, 0.0f, 0.0f});
    EXPECT_EQ(m_utils->GenerateDisparityArray(1.0f, nullptr, 0.0f, true, m_ctx), nullptr);
    // A 1-pixel-wide pair has no half to hold.
    EXPECT_EQ(m_utils->GenerateDisparityArray(1.0f, Values(1, 1, {0.0f}), 0.0f, true, m_ctx), nullptr);
    EXPECT_EQ(m_utils->SmoothDisparityArray(image, nullptr, 0.2f, 4, true, m_ctx), nullptr);
    EXPECT_EQ(m_utils->DownsampleDisparities(nullptr, m_ctx), nullptr);
    EXPECT_EQ(m_utils->SmoothDisparityPyramid(image, nullptr, 0.2f, true, m_ctx), nullptr);
    EXPECT_EQ(m_utils->GetBestDisparityWeight(nullptr, m_ctx), nullptr);
    EXPECT_EQ(m_utils->GenerateMaskFromDisparity(nullptr, image, image, 0.0f, 1.0f, m_ctx), nullptr);
    EXPECT_EQ(m_utils->GenerateSignedDistanceField(nullptr, m_ctx), nullptr);
    EXPECT_EQ(m_utils->CombineDepthAndLumaMasks(nullptr, image, image, 1.0f, 1.0f, m_ctx), nullptr);
    // Returns nothing to compare, so this line only requires that the call comes back without a
    // crash.
    m_utils->CopyDisparityToScreen(nullptr, 0, m_ctx);
    // A pair too small for three pyramid levels answers no smoothed array
    // and leaves nothing locked.
    D3D11::Texture* tiny = Values(8, 2, std::vector<float>(16, 0.5f));
    D3D11::TextureArray* errors = m_utils->GenerateDisparityArray(1.0f, tiny, 0.0f, true, m_ctx);
    ASSERT_NE(errors, nullptr);
    EXPECT_EQ(m_utils->SmoothDisparityPyramid(tiny, errors, 0.2f, true, m_ctx), nullptr);
    // Given back before the lock checks, since this array is itself locked in the cache. Whatever
    // the abandoned pyramid leased on its way must by then be unlocked as well.
    GiveBack(errors);
    for (int32_t i = 0; i < Cache().m_textureArrays.GetCount(); ++i)
        EXPECT_FALSE(Cache().m_textureArrays[i]->IsLocked());
    for (int32_t i = 0; i < Cache().m_renderTargets.GetCount(); ++i)
        EXPECT_FALSE(Cache().m_renderTargets[i]->IsLocked());
}

} // namespace
} // namespace Halvenmark::Fwd
