/*
 * Runs the drawing operations of VisionProcessingUtils on a D3D11 test device and compares the
 * texels read back with values worked out by hand. A test builds a small input with Image, lets an
 * operation draw it into a target, and reads that target through At or Read. Targets come from the
 * device's render target cache, which is shared state: one that an operation returns stays locked
 * until the test unlocks it, unless a lease holds it. The fixture creates the render manager
 * before the body and releases it before the base tears down.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>
#include <vector>

#include "D3D11/ConstantBuffer.h"
#include "D3D11/D3D11TestDevice.h"
#include "D3D11/RenderTarget.h"
#include "D3D11/RenderTargetCache.h"
#include "D3D11/ShaderParam.h"
#include "D3D11/Texture.h"
#include "Fwd/Render/BaseShader.h"
#include "Fwd/Render/RenderContext.h"
#include "Fwd/Render/RenderManager.h"
#include "Fwd/Render/RenderServices.h"
#include "Fwd/Render/VisionProcessingUtils.h"
#include "Platform/Effects/EffectRuntime.h"

namespace Halvenmark::Fwd {
namespace {

using Platform::Gpu::Format;

// Texel (2, 1) gives red 90 and green 60. Columns must stay below 7 and rows below 6: column 7
// would give 7 * 40 + 10 = 290, which overflows eight bits and carries into green.
uint32_t VisionOpsTexel(uint32_t x, uint32_t y)
{
    // Red and green name the column and row; opaque.
    return (x * 40 + 10) | ((y * 40 + 20) << 8) | (0x80u << 16) | 0xFF000000u;
}

// Channel 0 is red, 1 green, 2 blue and 3 alpha, counted from the lowest byte of the texel.
int VisionOpsChannel(uint32_t texel, int channel)
{
    return int((texel >> (8 * channel)) & 0xFF);
}

// Gives the tests a context that names a live render manager, input textures that outlive the
// draws using them, and readers for texels, cache locks and shader parameters.
class VisionOperationsGLTest : public D3D11::Test::D3D11GLTest
{
protected:
    void SetUp() override
    {
        D3D11GLTest::SetUp();
        // Returning ends SetUp but not the test, so the bodies ask NoDevice() again before they
        // touch the device.
        if (IsSkipped() || NoDevice())
            return;
        m_manager = std::make_unique<RenderManager>();
        // The context gets a plain pointer and m_manager stays the owner, so the manager has to
        // live for as long as operations are called with m_ctx.
        m_ctx.m_renderManager = m_manager.get();
    }
    void TearDown() override
    {
        m_textures.clear();
        if (m_renderDevice)
        {
            // Bindings on a D3D11 context hold references of their own, so they are dropped before
            // the manager goes and before the base tears down.
            m_context->ClearState();
            m_manager.reset();
        }
        D3D11GLTest::TearDown();
    }
    D3D11::RenderTargetCache& Cache() { return *m_renderDevice->m_renderTargetCache; }
    RenderServices& Services() { return *RenderServices::Current(); }

    // A texture of the size whose texels are VisionOpsTexel, or `fill`.
    D3D11::Texture* Image(uint32_t width, uint32_t height, uint32_t fill = 0)
    {
        std::vector<uint32_t> texels(width * height);
        // A fill of 0 selects the pattern, so a wholly transparent black image cannot be asked for
        // this way.
        for (uint32_t y = 0; y < height; ++y)
            for (uint32_t x = 0; x < width; ++x)
                texels[y * width + x] = fill ? fill : VisionOpsTexel(x, y);
        auto texture = Core::MakeRefAdopted(new D3D11::Texture);
        EXPECT_TRUE(texture->Create(width, height, 1, Format::R8G8B8A8_Unorm, false, texels.data(), width * 4));
        // The list keeps the reference until TearDown. The caller only borrows the pointer, which
        // is why a test can write Image(...) directly as an argument.
        m_textures.push_back(texture);
        return texture.Get();
    }
    // Reads the whole texture back for one texel. Where many texels are compared, one Read kept in
    // a vector does less work.
    uint32_t At(D3D11::RenderTarget* target, uint32_t x, uint32_t y)
    {
        return Platform::Gpu::Test::TexelRGBA8(Read(*target->m_texture), target->m_desc.width, x, y);
    }
    // False means either that the target's entry is unlocked or that the cache has no entry for
    // it; true proves both that it is cached and that it is locked.
    bool IsLockedInCache(D3D11::RenderTarget* target)
    {
        for (int32_t i = 0; i < Cache().m_renderTargets.GetCount(); ++i)
            if (Cache().m_renderTargets[i]->resource == target)
                return Cache().m_renderTargets[i]->IsLocked();
        return false;
    }
    // Reads a parameter back from the effect to show what an operation bound. T must match the
    // parameter's size, because sizeof(T) bytes are requested. Failures are recorded with EXPECT,
    // as the ASSERT macros need a function returning void, and a semantic that is not found yields
    // a zeroed value.
    template <typename T>
    T ValueOf(BaseShader& shader, const char* semantic)
    {
        T value{};
        D3D11::ShaderParam* param = shader.GetParamBySemantic(semantic);
        EXPECT_NE(param, nullptr) << semantic;
        if (param)
        {
            EXPECT_TRUE(shader.GetEffect()->GetValue(param->GetIndex(), &value, sizeof(value))) << semantic;
        }
        return value;
    }

    RenderContext m_ctx;
    std::unique_ptr<RenderManager> m_manager;
    std::vector<Core::Ref<D3D11::Texture>> m_textures;
};

// Follows the shared objects by their reference counts: 1 with one instance, 2 with two, and no
// entry under the key once both are gone. The lookup itself must add no reference, or the first
// count would already be 2.
TEST_F(VisionOperationsGLTest, TheTenSharedObjectsAreMadeOnceAndAgainAfterTheLastUserGoes)
{
    if (NoDevice())
        GTEST_SKIP();
    const std::string_view keys[] = {
        VisionProcessingUtils::kMainEffectKey,   VisionProcessingUtils::kSegmentMatchEffectKey,
        VisionProcessingUtils::kBlockMatchEffectKey, VisionProcessingUtils::kStereoEffectKey,
        VisionProcessingUtils::kTriangleKey,     VisionProcessingUtils::kQuadKey,
        VisionProcessingUtils::kEmptyGeometryKey, VisionProcessingUtils::kArgumentsKey,
        VisionProcessingUtils::kDrawCallKey,     VisionProcessingUtils::kRegionBufferKey};
    // Holds plain pointers in the order of keys. They are used only while an instance lives; after
    // the scope the checks go by key.
    std::vector<Core::RefCounter*> first;
    {
        VisionProcessingUtils a;
        for (std::string_view key : keys)
        {
            first.push_back(Services().FindShared<Core::RefCounter>(key));
            EXPECT_NE(first.back(), nullptr) << key;
            // One instance: one reference each, the stereo effect's too
            // although two members point at it.
            EXPECT_EQ(first.back() ? first.back()->GetRefCount() : 0, 1) << key;
        }
        // Index 3 is the position of kStereoEffectKey in keys, so this line depends on that order.
        EXPECT_EQ(a.GetStereoShader(), static_cast<BaseShader*>(first[3]));
        VisionProcessingUtils b;
        for (size_t i = 0; i < std::size(keys); ++i)
        {
            EXPECT_EQ(Services().FindShared<Core::RefCounter>(keys[i]), first[i]) << keys[i];
            EXPECT_EQ(first[i]->GetRefCount(), 2) << keys[i];
        }
        EXPECT_EQ(a.GetShader(), b.GetShader());
        ASSERT_NE(a.GetRegionBuffer(), nullptr);
        // The device layer gives every buffer one register more.
        EXPECT_EQ(a.GetRegionBuffer()->GetSize(), 5136u + 16u);
        EXPECT_NE(a.GetSegmentMatchShader()->GetTechniqueByName("MatchSegments"), nullptr);
    }
    for (std::string_view key : keys)
        EXPECT_EQ(Services().FindShared<Core::RefCounter>(key), nullptr) << key;
    VisionProcessingUtils c;
    for (std::string_view key : keys)
        EXPECT_NE(Services().FindShared<Core::RefCounter>(key), nullptr) << key;
    ASSERT_NE(c.GetShader(), nullptr);
    for (const char* technique : {"InvertAlphaInPlace", "SpreadGutterPixels", "ExtractCorners", "CopyRegion",
                                  "BlendOverlay", "CopyFromHAPQFlippedXY", "SmoothX", "SmoothY"})
        EXPECT_NE(c.GetShader()->GetTechniqueByName(technique), nullptr) << technique;
}

// Mode 1 picks single texels, mode 0 smooths and mode 7 is unknown. The sides halve by integer
// division, so 5 by 3 becomes 2 by 1.
TEST_F(VisionOperationsGLTest, PyrDownsampleHalvesRoundingDownAndAnUnknownModeDrawsNothing)
{
    if (NoDevice())
        GTEST_SKIP();
    VisionProcessingUtils utils;
    D3D11::Texture* input = Image(5, 3);
    D3D11::RenderTarget* point = utils.PyrDownsample(input, m_ctx, 1);
    ASSERT_NE(point, nullptr);
    EXPECT_EQ(point->m_desc.width, 2u);
    EXPECT_EQ(point->m_desc.height, 1u);
    EXPECT_EQ(point->m_desc.format, Format::R8G8B8A8_Unorm);
    // Point sampling takes texel (2x, 2y).
    EXPECT_EQ(At(point, 0, 0), VisionOpsTexel(0, 0));
    EXPECT_EQ(At(point, 1, 0), VisionOpsTexel(2, 0));
    // The cache may hand the same target out again. Painted green, it cannot pass off this result
    // as the next call's work.
    point->Clear(0.0f, 1.0f, 0.0f, 1.0f);
    Cache().UnlockEntry(Cache().m_renderTargets, point);

    // The binomial at (2, 0): columns 1, 2, 3 weighted 1 2 1, rows 0, 0, 1.
    D3D11::RenderTarget* smooth = utils.PyrDownsample(input, m_ctx, 0);
    ASSERT_NE(smooth, nullptr);
    // Red is (50 + 2 * 90 + 130) / 4 = 90, the same as point sampling gives. Green tells the modes
    // apart: (20 + 2 * 20 + 60) / 4 = 30 instead of 20, with row 0 repeated above the edge.
    EXPECT_NEAR(VisionOpsChannel(At(smooth, 1, 0), 0), 90, 1);
    EXPECT_NEAR(VisionOpsChannel(At(smooth, 1, 0), 1), 20 + 10, 1);
    Cache().UnlockEntry(Cache().m_renderTargets, smooth);

    D3D11::RenderTarget* undrawn = utils.PyrDownsample(input, m_ctx, 7);
    ASSERT_NE(undrawn, nullptr);
    EXPECT_EQ(undrawn->m_desc.width, 2u);
    // Green marks the target before it goes back. The second call with mode 7 has to return it
    // with the mark intact, which relies on the cache reusing the entry just unlocked.
    undrawn->Clear(0.0f, 1.0f, 0.0f, 1.0f);
    Cache().UnlockEntry(Cache().m_renderTargets, undrawn);
    undrawn = utils.PyrDownsample(input, m_ctx, 7);
    EXPECT_EQ(At(undrawn, 0, 0), 0xFF00FF00u);
    Cache().UnlockEntry(Cache().m_renderTargets, undrawn);
    EXPECT_EQ(m_renderDevice->m_renderTargetStack.GetDepth(), 0u);
}

TEST_F(VisionOperationsGLTest, CopyTargetFlipsByTheInputsSidesAndBindsThem)
{
    if (NoDevice())
        GTEST_SKIP();
    VisionProcessingUtils utils;
    D3D11::Texture* input = Image(4, 2);
    D3D11::RenderTargetLease target = Cache().LeaseRenderTarget(4, 2, Format::R8G8B8A8_Unorm, 1);
    struct Case
    {
        bool flipX, flipY;
    };
    for (const Case& c : {Case{false, false}, Case{true, false}, Case{false, true}, Case{true, true}})
    {
        SCOPED_TRACE(testing::Message() << "flip x " << c.flipX << " flip y " << c.flipY);
        // Clearing keeps the texels of the previous case from passing for this one's.
        target->Clear(0, 0, 0, 0);
        utils.CopyTarget(target, input, m_ctx, c.flipX, c.flipY);
        // The two values are the input's sides less one, 2 - 1 = 1 and 4 - 1 = 3. These are the
        // last row and column, from which a mirrored copy counts back: target column 0 reads
        // source column 3.
        EXPECT_EQ(ValueOf<uint32_t>(*utils.GetShader(), "KERNELWIDTH"), 1u);
        EXPECT_EQ(ValueOf<uint32_t>(*utils.GetShader(), "KERNELWIDTHX"), 3u);
        for (uint32_t y = 0; y < 2; ++y)
            for (uint32_t x = 0; x < 4; ++x)
                EXPECT_EQ(At(target, x, y), VisionOpsTexel(c.flipX ? 3 - x : x, c.flipY ? 1 - y : y))
                    << x << ", " << y;
    }
    // The copies that make their target keep the size (and RGBA8).
    D3D11::RenderTarget* copy = utils.CopyTexture(input, m_ctx);
    ASSERT_NE(copy, nullptr);
    EXPECT_EQ(At(copy, 3, 1), VisionOpsTexel(3, 1));
    // CopyTexture returns its target locked, so the test has to give it back. A null input returns
    // null and leaves nothing to unlock.
    Cache().UnlockEntry(Cache().m_renderTargets, copy);
    EXPECT_EQ(utils.CopyTexture(nullptr, m_ctx), nullptr);
    EXPECT_EQ(utils.CropTexture(nullptr, m_ctx, Core::Vector4(0, 1, 0, 1)), nullptr);
}

TEST_F(VisionOperationsGLTest, BlendOverlayReplacesTheTargetAndGivesTheOldOneBack)
{
    if (NoDevice())
        GTEST_SKIP();
    VisionProcessingUtils utils;
    // Input 0.8 over base 0.25: overlay gives 2ab = 0.4, max would give 0.8.
    D3D11::Texture* input = Image(4, 2, 0xFFCCCCCCu);
    D3D11::RenderTarget* base = Cache().GetRenderTarget(4, 2, Format::R8G8B8A8_Unorm, 1);
    base->Clear(0.25f, 0.25f, 0.25f, 1.0f);
    D3D11::RenderTarget* target = base;
    // Blend changes the pointer passed in: it draws into another target, stores that one in target
    // and unlocks the old one. A caller must not go on using a copy of the old pointer, which is
    // kept here just to check its lock.
    utils.Blend(target, input, m_ctx, 5, Core::Colour(1, 1, 1, 1), 0);
    ASSERT_NE(target, base);
    EXPECT_FALSE(IsLockedInCache(base));
    EXPECT_TRUE(IsLockedInCache(target));
    // 2 * 0.8 * 0.25 = 0.4, and 0.4 * 255 = 102; the larger of the two inputs would read 204.
    EXPECT_NEAR(VisionOpsChannel(At(target, 1, 1), 0), 102, 2);
    EXPECT_EQ(VisionOpsChannel(At(target, 1, 1), 3), 255);

    // An unknown formula draws nothing but still hands a new target over.
    D3D11::RenderTarget* before = target;
    utils.Blend(target, input, m_ctx, 11, Core::Colour(1, 1, 1, 1), 0);
    // The comparison is with the target just replaced, not with base, which was unlocked by the
    // first call and may be handed out again.
    EXPECT_NE(target, before);
    EXPECT_NE(target, nullptr);
    Cache().UnlockEntry(Cache().m_renderTargets, target);
}

TEST_F(VisionOperationsGLTest, BlendTargetClampsTheModeToTheLastBlendState)
{
    if (NoDevice())
        GTEST_SKIP();
    VisionProcessingUtils utils;
    D3D11::Texture* input = Image(4, 2, 0xFFBFBFBFu); // 0.75
    D3D11::RenderTargetLease target = Cache().LeaseRenderTarget(4, 2, Format::R8G8B8A8_Unorm, 1);
    auto blended = [&](int32_t mode) {
        // The blend reads what the target already holds, so every mode has to start from the same
        // 0.25.
        target->Clear(0.25f, 0.25f, 0.25f, 1.0f);
        utils.BlendTarget(target, input, m_ctx, mode, Core::Colour(1, 1, 1, 1), 1);
        return VisionOpsChannel(At(target, 2, 1), 0);
    };
    // Mode 11 subtracts the target from the source: 0.75 - 0.25.
    EXPECT_NEAR(blended(11), 128, 2);
    // Mode 14 lies past the last state and has to give the result of mode 11. Mode 0 gives 191,
    // the input's own value, so the clamp cannot be mistaken for a fall back to 0.
    EXPECT_NEAR(blended(14), 128, 2);
    EXPECT_NEAR(blended(0), 191, 2);
}

TEST_F(VisionOperationsGLTest, CopyRegionDrawsOnlyIntoItsDestination)
{
    if (NoDevice())
        GTEST_SKIP();
    VisionProcessingUtils utils;
    D3D11::Texture* input = Image(4, 4);
    D3D11::RenderTargetLease target = Cache().LeaseRenderTarget(4, 4, Format::R8G8B8A8_Unorm, 1);
    target->Clear(0, 0, 0, 0);
    // The destination comes first. Both rectangles are left, top, right, bottom with the far edges
    // excluded, so each covers 2 by 2 texels and target texel (3, 1) takes source texel (1, 2).
    utils.CopyRegion(target, input, VisionRect{2, 0, 4, 2}, VisionRect{0, 1, 2, 3}, m_ctx);
    const std::vector<uint8_t> pixels = Read(*target->m_texture);
    for (uint32_t y = 0; y < 4; ++y)
        for (uint32_t x = 0; x < 4; ++x)
        {
            const bool inside = x >= 2 && y < 2;
            EXPECT_EQ(Platform::Gpu::Test::TexelRGBA8(pixels, 4, x, y), inside ? VisionOpsTexel(x - 2, y + 1) : 0u)
                << x << ", " << y;
        }
    EXPECT_EQ(m_renderDevice->m_renderTargetStack.GetDepth(), 0u);
}

TEST_F(VisionOperationsGLTest, CopyToScreenBindsItsBackgroundAndDrawsNothingWithoutInput)
{
    if (NoDevice())
        GTEST_SKIP();
    VisionProcessingUtils utils;
    D3D11::RenderTargetLease target = Cache().LeaseRenderTarget(4, 2, Format::R8G8B8A8_Unorm, 1);
    target->Clear(1, 0, 0, 1);
    D3D11::RenderTarget* targets[] = {target.Get()};
    // CopyToScreen has no target parameter; it draws into whatever is on top of the target stack,
    // so the test pushes one first and pops it afterwards.
    ASSERT_TRUE(m_renderDevice->m_renderTargetStack.Push(targets, 1, nullptr, false));
    utils.CopyToScreen(nullptr, m_ctx);
    // Still the red of the clear, so the call with a null input drew nothing.
    EXPECT_EQ(At(target, 1, 1), 0xFF0000FFu);
    utils.CopyToScreen(Image(4, 2), m_ctx);
    ASSERT_TRUE(m_renderDevice->m_renderTargetStack.Pop());
    EXPECT_EQ(At(target, 3, 1), VisionOpsTexel(3, 1));
    BaseShader& shader = *utils.GetShader();
    const auto background = ValueOf<Core::Colour>(shader, "COPYTOSCREENBACKGROUNDCOLOUR");
    EXPECT_FLOAT_EQ(background.r, 32.0f / 255.0f);
    EXPECT_FLOAT_EQ(background.g, 0.1254902f);
    EXPECT_FLOAT_EQ(background.b, 0.1254902f);
    EXPECT_FLOAT_EQ(background.a, 1.0f);
    // The parameters keep their values after the draw, so they can be read once the target is
    // popped. The viewport is 4 by 2, which makes the inverse height 1 / 2 = 0.5.
    EXPECT_EQ(ValueOf<uint32_t>(shader, "INPUTTEXTUREWIDTH"), 4u);
    EXPECT_FLOAT_EQ(ValueOf<Core::Vector2>(shader, "VIEWPORTSIZE").x, 4.0f);
    EXPECT_FLOAT_EQ(ValueOf<Core::Vector2>(shader, "INVVIEWPORTSIZE").y, 0.5f);
}

TEST_F(VisionOperationsGLTest, MaskAlphaAndCompositeFollowTheirInputs)
{
    if (NoDevice())
        GTEST_SKIP();
    VisionProcessingUtils utils;
    D3D11::RenderTargetLease target = Cache().LeaseRenderTarget(4, 2, Format::R8G8B8A8_Unorm, 1);
    // A mask white on the left half keeps the target there; black on the
    // right lets the input cover it.
    std::vector<uint32_t> maskTexels(8);
    // i % 4 is the column in a row of four texels, so columns 0 and 1 are white and 2 and 3 black.
    for (uint32_t i = 0; i < 8; ++i)
        maskTexels[i] = (i % 4) < 2 ? 0xFFFFFFFFu : 0xFF000000u;
    auto mask = Core::MakeRefAdopted(new D3D11::Texture);
    ASSERT_TRUE(mask->Create(4, 2, 1, Format::R8G8B8A8_Unorm, false, maskTexels.data(), 16));
    target->Clear(1, 0, 0, 1);
    utils.BlendTargetWithMask(target, Image(4, 2, 0xFF00FF00u), mask.Get(), m_ctx, Core::Colour(1, 1, 1, 1));
    // Alpha is masked out of the comparison, leaving red where the target was kept and green where
    // the input covered it.
    EXPECT_EQ(At(target, 0, 0) & 0xFFFFFFu, 0x0000FFu);
    EXPECT_EQ(At(target, 3, 1) & 0xFFFFFFu, 0x00FF00u);

    // The alpha source's luminance becomes alpha; colour stays.
    utils.CopyToAlpha(target, Image(4, 2, 0xFF0000FFu), mask.Get(), m_ctx);
    // The mask now serves as the alpha source: white gives alpha 255 on the left, black gives 0 on
    // the right, and red comes from the first texture on both sides.
    EXPECT_EQ(At(target, 0, 0), 0xFF0000FFu);
    EXPECT_EQ(At(target, 3, 0), 0x000000FFu);

    // Half of each: ALPHA weighs the first input over the second.
    utils.CopyComposite(target, Image(4, 2, 0xFF0000FFu), Image(4, 2, 0xFFFF0000u), m_ctx, 0.5f, 0,
                        Core::Colour(1, 1, 1, 1), Core::Colour(1, 1, 1, 1));
    // Red and blue inputs weighed 0.5 each give 255 / 2, about 128, in both channels.
    EXPECT_NEAR(VisionOpsChannel(At(target, 1, 1), 0), 128, 1);
    EXPECT_NEAR(VisionOpsChannel(At(target, 1, 1), 2), 128, 1);
}

TEST_F(VisionOperationsGLTest, HAPQFramesTurnIntoRGB)
{
    if (NoDevice())
        GTEST_SKIP();
    VisionProcessingUtils utils;
    // Grey 0.5: Y 128, Co and Cg at their zero (128), scale 1.
    D3D11::Texture* frame = Image(4, 2, 0x80008080u);
    D3D11::RenderTargetLease target = Cache().LeaseRenderTarget(4, 2, Format::R8G8B8A8_Unorm, 1);
    // Red, green and alpha of the frame are 128 and blue is 0, the value for scale 1. The texels
    // are all alike, so reading one is enough.
    utils.CopyFromHAPQ(target, frame, m_ctx, true, false);
    for (int channel = 0; channel < 3; ++channel)
        EXPECT_NEAR(VisionOpsChannel(At(target, 0, 0), channel), 128, 1) << channel;
    // The frame's own alpha is 128, so 255 shows that the conversion writes an opaque result and
    // does not pass the input's alpha on.
    EXPECT_EQ(VisionOpsChannel(At(target, 0, 0), 3), 255);
}

TEST_F(VisionOperationsGLTest, SmoothingWeighsFiveTexelsBinomially)
{
    if (NoDevice())
        GTEST_SKIP();
    VisionProcessingUtils utils;
    // One red column in black: the smoothed row reads 1 4 6 4 1 / 16 of it.
    std::vector<uint32_t> texels(8 * 2, 0xFF000000u);
    // Both rows get the red texel in column 4. With the rows equal, smoothing along y changes
    // nothing and the expected values come from the x direction alone.
    texels[4] = texels[8 + 4] = 0xFF0000FFu;
    auto line = Core::MakeRefAdopted(new D3D11::Texture);
    ASSERT_TRUE(line->Create(8, 2, 1, Format::R8G8B8A8_Unorm, false, texels.data(), 32));
    D3D11::RenderTargetLease target = Cache().LeaseRenderTarget(8, 2, Format::R8G8B8A8_Unorm, 1);
    utils.CopyTarget(target, line.Get(), m_ctx, false, false);
    utils.SmoothInPlace(target);
    // 255 / 16 is about 16, so the weights 1 4 6 4 1 give 16, 64, 96, 64, 16, centred on column 4.
    const int expected[8] = {0, 0, 16, 64, 96, 64, 16, 0};
    for (uint32_t x = 0; x < 8; ++x)
        EXPECT_NEAR(VisionOpsChannel(At(target, x, 1), 0), expected[x], 1) << x;
    EXPECT_EQ(m_renderDevice->m_renderTargetStack.GetDepth(), 0u);
}

} // namespace
} // namespace Halvenmark::Fwd
