/*
 * Runs the keying, masking and bounds passes of VisionProcessingUtils on small images with known
 * texels and compares what is read back with values worked out by hand. The fixture uploads
 * vectors as textures and holds them in m_textures, so the raw pointers its helpers return stay
 * usable while a pass samples them. A test hands such an image to m_utils, receives a render
 * target, reads pixels from it and gives it back to the cache. Shader parameters keep their last
 * bound values after a call, and some tests read them to see what the final pass used or that a
 * refused call bound nothing.
 */
#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <memory>
#include <utility>
#include <vector>

#include "Core/Math/Colour.h"
#include "Core/Math/Vector.h"
#include "D3D11/D3D11TestDevice.h"
#include "D3D11/RenderDevice.h"
#include "D3D11/RenderTarget.h"
#include "D3D11/RenderTargetCache.h"
#include "D3D11/ShaderParam.h"
#include "D3D11/Texture.h"
#include "Fwd/Render/BaseShader.h"
#include "Fwd/Render/RenderContext.h"
#include "Fwd/Render/VisionProcessingUtils.h"
#include "Platform/Effects/EffectRuntime.h"
#include "Scenegraph/Objects/Region2DNode.h"
#include "Fwd/Render/VisionUtilsGLTest.h"

// Colour and depth keys, region masks and colour bounds on the software
// rasteriser, read back.

namespace Halvenmark::Fwd {
namespace {

using Platform::Gpu::Format;
using KeyTexel = std::array<float, 4>;

TEST(VisionKeysTest, ColourBoundsHalveRoundingUpToOneByOne)
{
    // The list starts at half the source, not at the source itself, and ends at 1 x 1. Odd sizes
    // show the rounding: 15 becomes 8 and 5 becomes 3, where rounding down would give 7 and 2 and
    // lose a row or column of pixels.
    const std::vector<std::pair<uint32_t, uint32_t>> expected = {{320, 240}, {160, 120}, {80, 60}, {40, 30},
                                                                 {20, 15},   {10, 8},    {5, 4},   {3, 2},
                                                                 {2, 1},     {1, 1}};
    EXPECT_EQ(VisionProcessingUtils::ColourBoundsSizes(640, 480), expected);
    // An image one pixel wide goes to 1 x 1 in a single step, with no 1 x 2 in between, so the end
    // of the chain does not follow from halving each side alone.
    const std::vector<std::pair<uint32_t, uint32_t>> tiny = {{1, 1}};
    EXPECT_EQ(VisionProcessingUtils::ColourBoundsSizes(1, 3), tiny);
}

class VisionKeysGLTest : public VisionUtilsGLTest
{
protected:
    // The texel vector must hold width x height entries in row order, because Create reads from
    // the bare pointer with a pitch of one packed row and no size check happens here. Float texels
    // let a test use values above 1 or below 0, which an 8 bit image would clamp.
    D3D11::Texture* FloatImage(uint32_t width, uint32_t height, const std::vector<KeyTexel>& texels)
    {
        auto texture = Core::MakeRefAdopted(new D3D11::Texture);
        EXPECT_TRUE(texture->Create(width, height, 1, Format::R32G32B32A32_Float, false, texels.data(),
                                    width * sizeof(KeyTexel)));
        m_textures.push_back(texture);
        return texture.Get();
    }
    D3D11::Texture* Flat(uint32_t width, uint32_t height, const KeyTexel& texel)
    {
        return FloatImage(width, height, std::vector<KeyTexel>(size_t(width) * height, texel));
    }
    D3D11::Texture* Depth(uint32_t width, uint32_t height, const std::vector<float>& depths)
    {
        auto texture = Core::MakeRefAdopted(new D3D11::Texture);
        EXPECT_TRUE(texture->Create(width, height, 1, Format::R32_Float, false, depths.data(), width * 4));
        m_textures.push_back(texture);
        return texture.Get();
    }
    // The value has red in its lowest byte and alpha in its highest, so 0xff0000ff is opaque red.
    D3D11::Texture* RGBA8(uint32_t width, uint32_t height, uint32_t abgr)
    {
        std::vector<uint32_t> texels(size_t(width) * height, abgr);
        auto texture = Core::MakeRefAdopted(new D3D11::Texture);
        EXPECT_TRUE(texture->Create(width, height, 1, Format::R8G8B8A8_Unorm, false, texels.data(), width * 4));
        m_textures.push_back(texture);
        return texture.Get();
    }
    // Works only for targets with four floats per texel: the offset counts sizeof(KeyTexel) bytes
    // per pixel in tightly packed rows. Neither the format nor the position is checked, and each
    // call reads the entire texture back.
    KeyTexel FloatAt(D3D11::RenderTarget* target, uint32_t x, uint32_t y)
    {
        const std::vector<uint8_t> bytes = Read(*target->m_texture);
        KeyTexel texel{};
        std::memcpy(texel.data(), bytes.data() + (y * target->m_desc.width + x) * sizeof(KeyTexel), sizeof(KeyTexel));
        return texel;
    }
    uint32_t At8(D3D11::RenderTarget* target, uint32_t x, uint32_t y)
    {
        return Platform::Gpu::Test::TexelRGBA8(Read(*target->m_texture), target->m_desc.width, x, y);
    }
    // Accepts null, so it can follow a call that gave no target. An ASSERT that fails earlier in a
    // test leaves before this runs, and the target then stays locked.
    void GiveBack(D3D11::RenderTarget* target)
    {
        if (target)
            Cache().UnlockRenderTarget(target);
    }
    // Reads the value the shader's effect currently holds, which is whatever the latest pass to
    // bind it left there. T has to match the parameter's size, since sizeof(T) is what GetValue is
    // given. A missing semantic fails the test and yields a zero value instead of dereferencing
    // null.
    template <typename T>
    T ValueOf(const char* semantic)
    {
        T value{};
        BaseShader& shader = *m_utils->GetShader();
        D3D11::ShaderParam* param = shader.GetParamBySemantic(semantic);
        EXPECT_NE(param, nullptr) << semantic;
        if (param)
        {
            EXPECT_TRUE(shader.GetEffect()->GetValue(param->GetIndex(), &value, sizeof(value))) << semantic;
        }
        return value;
    }
    static void ExpectTexel(const KeyTexel& actual, const KeyTexel& expected, float tolerance = 1e-4f)
    {
        for (int i = 0; i < 4; ++i)
            EXPECT_NEAR(actual[i], expected[i], tolerance) << "channel " << i;
    }
};

TEST_F(VisionKeysGLTest, AColourKeyReplacesTheKeyColourAndKeepsAColourRootTwoAway)
{
    if (IsSkipped() || NoDevice())
        GTEST_SKIP();
    const KeyTexel key = {0.2f, 0.3f, 0.4f, 1.0f};
    // Red and green are each 1.0 away from the key and blue is equal, so the distance is sqrt(1 +
    // 1), about 1.41. The values above 1 need the float image.
    const KeyTexel away = {1.2f, 1.3f, 0.4f, 1.0f};
    D3D11::Texture* image = FloatImage(2, 1, {key, away});
    D3D11::RenderTarget* keyed = m_utils->ColourKey(image, Core::Colour(0.2f, 0.3f, 0.4f, 1.0f),
                                                    Core::Colour(0.0f, 1.0f, 0.0f, 0.5f), 0.05f, 10.0f, 0, m_ctx, 1.0f);
    ASSERT_NE(keyed, nullptr);
    ExpectTexel(FloatAt(keyed, 0, 0), {0.0f, 1.0f, 0.0f, 0.5f});
    ExpectTexel(FloatAt(keyed, 1, 0), away);
    GiveBack(keyed);
}

TEST_F(VisionKeysGLTest, DepthColourKeyCentresTheSourceAndRefusesASmallerDestination)
{
    if (IsSkipped() || NoDevice())
        GTEST_SKIP();
    D3D11::Texture* image = RGBA8(1280, 720, 0xff0000ffu);
    D3D11::Texture* depth = Depth(1280, 720, std::vector<float>(1280 * 720, 0.5f));
    D3D11::RenderTarget* wide = Cache().GetRenderTarget(1920, 1080, Format::R8G8B8A8_Unorm, 1);
    ASSERT_NE(wide, nullptr);
    m_utils->DepthColourKey(wide, image, depth, 0.0f, 1.0f, 0.01f, 0.0f, 0.0f, m_ctx);
    // The offsets centre the source: (1920 - 1280) / 2 = 320 and (1080 - 720) / 2 = 180. The scale
    // of 5 is also the reference for the refused call below, so this draw has to come first.
    EXPECT_FLOAT_EQ(ValueOf<float>("RESULTSCALE"), 5.0f);
    EXPECT_EQ(ValueOf<uint32_t>("SOURCEOFFSETX"), 320u);
    EXPECT_EQ(ValueOf<uint32_t>("SOURCEOFFSETY"), 180u);
    GiveBack(wide);

    D3D11::RenderTarget* small = Cache().GetRenderTarget(64, 36, Format::R8G8B8A8_Unorm, 1);
    ASSERT_NE(small, nullptr);
    // Green marks the target as untouched, since the image is red and a draw would be seen. The
    // constant reads the same from At8 although that has red and blue swapped against ARGB,
    // because both are 0 here.
    small->ClearARGB(0xff00ff00u);
    // The argument that was 0.01 is now 0.02, so a scale still reading 5 comes from the earlier
    // draw.
    m_utils->DepthColourKey(small, image, depth, 0.0f, 1.0f, 0.02f, 0.0f, 0.0f, m_ctx);
    EXPECT_EQ(At8(small, 10, 10), 0xff00ff00u);
    EXPECT_FLOAT_EQ(ValueOf<float>("RESULTSCALE"), 5.0f) << "nothing is bound for a refused draw";
    GiveBack(small);
}

TEST_F(VisionKeysGLTest, ColourBoundsOfARedSquareAndFitToEmptyBounds)
{
    if (IsSkipped() || NoDevice())
        GTEST_SKIP();
    std::vector<KeyTexel> texels(640 * 480, KeyTexel{0.0f, 0.0f, 0.0f, 1.0f});
    for (uint32_t y = 50; y < 60; ++y)
        for (uint32_t x = 100; x < 110; ++x)
            texels[y * 640 + x] = {1.0f, 0.0f, 0.0f, 1.0f};
    D3D11::Texture* image = FloatImage(640, 480, texels);
    D3D11::RenderTarget* bounds =
        m_utils->GenerateColourBounds(0.1f, image, Core::Colour(1.0f, 0.0f, 0.0f, 1.0f), m_ctx);
    ASSERT_NE(bounds, nullptr);
    EXPECT_EQ(bounds->m_desc.width, 1u);
    EXPECT_EQ(bounds->m_desc.height, 1u);
    // The four channels are left, top, right and bottom as fractions of the image. The far side is
    // the last matching pixel, not one past it: the square covers columns 100 to 109, so the right
    // is 109 / 640.
    ExpectTexel(FloatAt(bounds, 0, 0), {100.0f / 640.0f, 50.0f / 480.0f, 109.0f / 640.0f, 59.0f / 480.0f}, 1e-6f);
    GiveBack(bounds);

    // Empty bounds, and bounds one position wide, give 0.
    D3D11::Texture* white = Flat(4, 4, {1.0f, 1.0f, 1.0f, 1.0f});
    // The first bounds have their minimum, 2, above their maximum, -1, as when no pixel matched.
    // The second are 0.5 - 0.5 = 0 wide, which cannot be divided by.
    for (const KeyTexel& b : {KeyTexel{2.0f, 2.0f, -1.0f, -1.0f}, KeyTexel{0.5f, 0.1f, 0.5f, 0.9f}})
    {
        D3D11::RenderTarget* fitted = m_utils->FitToBounds(white, Flat(1, 1, b), m_ctx);
        ASSERT_NE(fitted, nullptr);
        ExpectTexel(FloatAt(fitted, 1, 2), {0.0f, 0.0f, 0.0f, 0.0f});
        GiveBack(fitted);
    }
    // Bounds covering the full image keep it white, which shows that the zeros above come from the
    // bounds and not from a draw that wrote nothing.
    D3D11::RenderTarget* whole = m_utils->FitToBounds(white, Flat(1, 1, {0.0f, 0.0f, 1.0f, 1.0f}), m_ctx);
    ASSERT_NE(whole, nullptr);
    ExpectTexel(FloatAt(whole, 1, 2), {1.0f, 1.0f, 1.0f, 1.0f});
    GiveBack(whole);
}

TEST_F(VisionKeysGLTest, AKinectKeyOfADepthImageLeavesTheDepthTargetUnset)
{
    if (IsSkipped() || NoDevice())
        GTEST_SKIP();
    D3D11::Texture* image = Depth(4, 4, std::vector<float>(16, 0.25f));
    D3D11::Texture* edges = Flat(4, 4, {0.0f, 0.0f, 0.0f, 0.0f});
    // A marker address that is compared and never dereferenced. Unlike null, it reveals a call
    // that writes null to the output as well as one that writes a target.
    auto* unset = reinterpret_cast<D3D11::RenderTarget*>(uintptr_t(0x10));
    D3D11::RenderTarget* depthKey = unset;
    D3D11::RenderTarget* grown =
        m_utils->KinectColourKey(depthKey, image, image, edges, 0.1f, 0.9f, 0, 0, m_ctx);
    EXPECT_EQ(depthKey, unset);
    ASSERT_NE(grown, nullptr);
    EXPECT_EQ(grown->m_desc.format, Format::R32_Float);
    GiveBack(grown);

    // A colour image gives the key and hands over its depth target.
    D3D11::Texture* colour = Flat(4, 4, {0.5f, 0.5f, 0.5f, 1.0f});
    // Starts from null so that the check below proves the call wrote the pointer. This path hands
    // over two targets, and both have to be given back.
    depthKey = nullptr;
    D3D11::RenderTarget* key = m_utils->KinectColourKey(depthKey, colour, image, edges, 0.0f, 1.0f, 0, 1, m_ctx);
    ASSERT_NE(key, nullptr);
    ASSERT_NE(depthKey, nullptr);
    EXPECT_EQ(depthKey->m_desc.format, Format::R32_Float);
    GiveBack(depthKey);
    GiveBack(key);
}

TEST_F(VisionKeysGLTest, TheExtendedColourKeyMaskKeysBeforeInvertingAndCleaningUp)
{
    if (IsSkipped() || NoDevice())
        GTEST_SKIP();
    // Every pixel is the key colour. The first pass, run with mode 1 and the
    // key in alpha whatever the caller asks, keys it 0 with no confidence;
    // the clean-up finds no confident neighbour, keeps alpha near 0 and the
    // caller's mode 0 inverts it to 1. A first pass with the caller's mode
    // would have keyed it 1 with full confidence, giving 0.
    D3D11::Texture* image = RGBA8(8, 8, 0xff336699u);
    // The bytes of 0xff336699 from the lowest up are 0x99, 0x66 and 0x33, so the key is red 0.6,
    // green 0.4 and blue 0.2, an exact match for the image.
    const Core::Colour key(0x99 / 255.0f, 0x66 / 255.0f, 0x33 / 255.0f, 1.0f);
    D3D11::RenderTarget* mask = m_utils->ApplyColourKeyMask(0.1f, image, key, 4.0f, 1, false, true, m_ctx);
    ASSERT_NE(mask, nullptr);
    EXPECT_EQ(At8(mask, 3, 3), 0xffffffffu);
    // These read what the final pass bound; the first pass's mode 1 has been overwritten by then.
    EXPECT_EQ(ValueOf<int32_t>("MODE"), 0);
    EXPECT_EQ(ValueOf<int32_t>("USEALPHACHANNEL"), 1);
    GiveBack(mask);
    // Without the extension the caller's values key it directly.
    D3D11::RenderTarget* plain = m_utils->ApplyColourKeyMask(0.1f, image, key, 4.0f, 0, true, false, m_ctx);
    ASSERT_NE(plain, nullptr);
    EXPECT_EQ(At8(plain, 3, 3) >> 24, 0u);
    GiveBack(plain);
}

TEST_F(VisionKeysGLTest, RegionMaskBlendModesCombineAlphaWithTheMask)
{
    if (IsSkipped() || NoDevice())
        GTEST_SKIP();
    // The left half of the image (screen coordinates, y up); pixel column 0
    // lies inside, column 3 outside.
    Scenegraph::Region2DNode left;
    // Column 0 of four has its centre at 0.5 / 4 x 2 - 1 = -0.75, within the polygon's -1 to 0,
    // and column 3 has it at 0.75.
    for (const Core::Vector2 p :
         {Core::Vector2(-1, -1), Core::Vector2(-1, 1), Core::Vector2(0, 1), Core::Vector2(0, -1)})
        left.AddPoint(p.x, p.y);
    Scenegraph::Region2DNode* regions[1] = {&left};
    D3D11::Texture* image = Flat(4, 4, {0.2f, 0.4f, 0.6f, 0.5f});
    struct Case
    {
        uint32_t mode;
        float inside, outside;
    };
    // With alpha 0.5 and a mask of 1 inside and 0 outside, the pairs match multiply (0), add (1),
    // alpha minus mask (2), maximum (3) and minimum (4), while 7 leaves alpha alone. Results such
    // as 1.5 and -0.5 survive only in a float target.
    for (const Case c : {Case{0, 0.5f, 0.0f}, Case{1, 1.5f, 0.5f}, Case{2, -0.5f, 0.5f}, Case{3, 1.0f, 0.5f},
                         Case{4, 0.5f, 0.0f}, Case{7, 0.5f, 0.5f}})
    {
        SCOPED_TRACE(c.mode);
        D3D11::RenderTarget* masked = m_utils->ApplyRegionMask(image, regions, 1, 0, false, c.mode, m_ctx);
        ASSERT_NE(masked, nullptr);
        ExpectTexel(FloatAt(masked, 0, 1), {0.2f, 0.4f, 0.6f, c.inside});
        ExpectTexel(FloatAt(masked, 3, 1), {0.2f, 0.4f, 0.6f, c.outside});
        GiveBack(masked);
    }
    // Inverted, with the mask written everywhere.
    D3D11::RenderTarget* inverted = m_utils->ApplyRegionMask(image, regions, 1, 1, true, 0, m_ctx);
    ASSERT_NE(inverted, nullptr);
    ExpectTexel(FloatAt(inverted, 0, 1), {0.0f, 0.0f, 0.0f, 0.0f});
    ExpectTexel(FloatAt(inverted, 3, 1), {1.0f, 1.0f, 1.0f, 1.0f});
    GiveBack(inverted);
}

TEST_F(VisionKeysGLTest, ZeroRangesAndDistancesGiveFiniteKeys)
{
    if (IsSkipped() || NoDevice())
        GTEST_SKIP();
    // Near and far both 0.5, so 0.5859 in depth; falloff 0.
    D3D11::Texture* depth = Depth(2, 1, {0.3f, 0.9f});
    D3D11::Texture* image = Flat(2, 1, {1.0f, 1.0f, 1.0f, 1.0f});
    struct Case
    {
        int32_t mode;
        float power;
        uint32_t below, above;
    };
    // Equal near and far leave a ramp of no width, so the result has to be a hard step: 0.3 lies
    // below it and 0.9 above. Mode 1 swaps the two sides. Powers of 0 and -1 must not turn the
    // black side into 1 or infinity.
    for (const Case c : {Case{0, 0.0f, 0xff000000u, 0xffffffffu}, Case{0, -1.0f, 0xff000000u, 0xffffffffu},
                         Case{1, 0.0f, 0xffffffffu, 0xff000000u}, Case{0, 2.0f, 0xff000000u, 0xffffffffu}})
    {
        SCOPED_TRACE(c.power);
        D3D11::RenderTarget* lum = m_utils->DepthToLuminance(0.5f, image, depth, 0.5f, c.power, c.mode, m_ctx);
        ASSERT_NE(lum, nullptr);
        EXPECT_EQ(At8(lum, 0, 0), c.below);
        EXPECT_EQ(At8(lum, 1, 0), c.above);
        GiveBack(lum);
    }
    // A zero distance from the mask edge weighs the inside fully: the key
    // colour gives saturate((0 + threshold) x scale).
    Scenegraph::Region2DNode all;
    for (const Core::Vector2 p :
         {Core::Vector2(-1, -1), Core::Vector2(-1, 1), Core::Vector2(1, 1), Core::Vector2(1, -1)})
        all.AddPoint(p.x, p.y);
    Scenegraph::Region2DNode* regions[1] = {&all};
    D3D11::Texture* keyed = Flat(4, 4, {0.2f, 0.4f, 0.6f, 1.0f});
    // The second colour equals the image, so its distance is 0 and the key is (0 + 0.25) x 2 =
    // 0.5. The first colour is about 8 away and would saturate to 1, so weight given to it would
    // pull the result above 0.5.
    D3D11::RenderTarget* eroded =
        m_utils->ApplyRegionMaskErode(keyed, regions, 1, 1, 0.0f, 0.25f, Core::Colour(5.0f, 5.0f, 5.0f, 1.0f),
                                      Core::Colour(0.2f, 0.4f, 0.6f, 1.0f), false, 0, 2.0f, m_ctx);
    ASSERT_NE(eroded, nullptr);
    ExpectTexel(FloatAt(eroded, 2, 2), {0.5f, 0.5f, 0.5f, 0.5f});
    GiveBack(eroded);
}

} // namespace
} // namespace Halvenmark::Fwd
