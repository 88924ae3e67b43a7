/*
 * Runs the node through its real submit and draw path and reads the result back as pixels. A test
 * writes the node's current values directly, then Submit queues one render element, and Draw
 * submits again, draws that element into a small float target and returns the target's texels. The
 * expected colours are computed on the CPU from the same inputs. The fixture owns the render
 * manager, the node and the textures, which the tests share through bare pointers, so its teardown
 * order matters. The Image2DNodeTest cases at the end need no device and check static tables, page
 * cells and member order.
 */
#include "Fwd/Geometry/Image2DNode.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <vector>

#include "Core/System/Video.h"
#include "D3D11/D3D11TestDevice.h"
#include "D3D11/RenderTarget.h"
#include "D3D11/RenderTargetCache.h"
#include "D3D11/Texture.h"
#include "Fwd/FloatPixelTestSupport.h"
#include "Fwd/Materials/ColourRampNode.h"
#include "Fwd/Render/RenderContext.h"
#include "Fwd/Render/RenderElement.h"
#include "Fwd/Render/RenderManager.h"
#include "Fwd/Device/RenderDevice.h"
#include "Scenegraph/Modifiers/ColourCorrectModifierNode.h"
#include "Scenegraph/TestNodes.h"

// The flat image node drawn for real: each technique against the shader's
// formulas computed here, the surface it hands the render manager, and its
// aspect and animation-page arithmetic.

namespace Halvenmark::Fwd {
namespace {

using Platform::Gpu::Format;
using Scenegraph::Testing::kLongTime;
using Testing::Rgba;

// At 32 pixels the crop edges used below, 0.25 and 0.5, fall between pixels 7 and 8 and between 15
// and 16, so no pixel centre lies exactly on an edge.
constexpr uint32_t kTargetSize = 32;
constexpr int32_t kTransparentPass = 1;

// A video whose frames are textures the test made; it records the frame it
// was asked for.
class TextureVideo : public Core::Video
{
public:
    // Picks the texture by truncating the frame and wrapping it at the list's length, with
    // negative frames taken as 0: frame 3 of two textures gives index 1. An empty list leaves the
    // current texture as it was, and the call still reports success.
    bool SetFrame(float frame, float frameRate, float, bool loop) override
    {
        m_askedFrame = frame;
        m_askedRate = frameRate;
        m_looped = loop;
        if (!m_frames.empty())
            m_current = m_frames[static_cast<size_t>(std::max(frame, 0.0f)) % m_frames.size()];
        return true;
    }
    D3D11::Texture* GetTexture() override { return m_current; }
    D3D11::Texture* GetPreviousTexture() override { return nullptr; }
    const void* GetFrameData(int32_t) override { return nullptr; }

    // Bare pointers to textures that the fixture's m_textures owns, so the video must not be used
    // after TearDown.
    std::vector<D3D11::Texture*> m_frames;
    D3D11::Texture* m_current = nullptr;
    // These starting values differ from what the video test expects (3, 10 and true), so a
    // SetFrame that never happens fails its checks instead of passing by luck.
    float m_askedFrame = -1.0f;
    float m_askedRate = 0.0f;
    bool m_looped = false;
};

// Maps an 8-bit texel channel to the 0 to 1 value a shader reads from a Unorm texture: 255 gives 1
// and 51 gives 0.2.
float Byte(uint8_t v)
{
    return v / 255.0f;
}

// Holds what a drawn test needs and leaves all of it null when there is no device. That is why the
// tests here begin with their own NoDevice check before touching m_node.
class Image2DNodeGLTest : public D3D11::Test::D3D11GLTest
{
protected:
    void SetUp() override
    {
        D3D11GLTest::SetUp();
        // Returning before the manager exists is what tells TearDown that there is nothing to
        // release.
        if (IsSkipped() || NoDevice())
            return;
        m_manager = std::make_unique<RenderManager>();
        m_ctx.m_renderManager = m_manager.get();
        m_manager->ResetFrame();
        // A float target keeps the shader's output without rounding it to 8 bits. It stays locked
        // in the cache until TearDown hands it back.
        m_target = Cache().GetRenderTarget(kTargetSize, kTargetSize, Format::R32G32B32A32_Float, 1);
        ASSERT_NE(m_target, nullptr);
        m_node = std::make_unique<Image2DNode>();
        // A node without an end time set counts as inactive, as the surface test below shows with
        // one of its modifiers; the long end time keeps this one drawing.
        m_node->SetEndTime(kLongTime);
        // Solid writes the shader's colour as it is; in the transparent pass
        // the target's alpha becomes 1 - alpha over a cleared alpha of 1.
        m_node->m_blendMode = Image2DNode::kBlendSolid;
    }
    void TearDown() override
    {
        if (m_manager)
        {
            // Unbound first, so that the node's shared buffers go with it.
            m_context->ClearState();
            // The node goes first, while the manager and the textures it points to still exist.
            m_node.reset();
            // The last submitted element still names the node and its textures, so the queue is
            // emptied before the textures are released.
            m_manager->ResetFrame();
            // The target is null here if the assertion in SetUp failed, since TearDown runs even
            // then.
            if (m_target)
                Cache().UnlockRenderTarget(m_target);
            m_textures.clear();
            m_manager.reset();
        }
        D3D11GLTest::TearDown();
    }

    D3D11::RenderTargetCache& Cache() { return *m_renderDevice->m_renderTargetCache; }

    // Makes a one-level texture from tightly packed RGBA bytes, so the vector must hold width x
    // height x 4 of them: a 2 x 1 texture takes 8. The returned pointer is borrowed. It stays good
    // until TearDown, because m_textures holds the reference and growing that vector does not move
    // the texture itself.
    D3D11::Texture* MakeTexture(uint32_t width, uint32_t height, const std::vector<uint8_t>& rgba)
    {
        m_textures.push_back(Core::MakeRefAdopted(new D3D11::Texture()));
        D3D11::Texture* texture = m_textures.back().Get();
        EXPECT_TRUE(texture->Create(width, height, 1, Format::R8G8B8A8_Unorm, false, rgba.data(), width * 4));
        return texture;
    }

    // The node's one element this frame.
    EffectRenderElement* Submit()
    {
        // Without the reset, elements from an earlier submit in the same test would still be
        // counted and the check for exactly one would fail. It also means that an element should
        // be read before the next Submit or Draw.
        m_manager->ResetFrame();
        m_node->SubmitRenderJobs(m_ctx, m_manager.get());
        if (m_manager->m_effectElements.GetCount() != 1)
            return nullptr;
        return static_cast<EffectRenderElement*>(m_manager->m_effectElements[0]);
    }

    // Submits the node afresh, so changes made since an earlier Submit are included. The result is
    // row by row from the top, pixel (x, y) at y * kTargetSize + x. It is empty when there was no
    // single element, which is why callers assert the size before indexing.
    std::vector<Rgba> Draw()
    {
        EffectRenderElement* element = Submit();
        EXPECT_NE(element, nullptr);
        if (!element)
            return {};
        // The alpha of 1 is part of the expected values: a drawn alpha of 0.8 leaves 0.2 in the
        // target, and a pixel that is not drawn keeps 1.
        m_target->Clear(0.0f, 0.0f, 0.0f, 1.0f);
        D3D11::RenderTarget* const targets[1] = {m_target};
        // The push is matched by a pop after the draw, so the device's target stack is left as it
        // was found for the next draw.
        EXPECT_TRUE(m_renderDevice->m_renderTargetStack.Push(targets, 1, nullptr, false));
        element->Draw(m_ctx, m_manager.get(), kTransparentPass);
        EXPECT_TRUE(m_renderDevice->m_renderTargetStack.Pop());
        return Testing::ToPixels(Read(*m_target->m_texture), kTargetSize * kTargetSize);
    }

    static void ExpectPixel(const Rgba& got, const Rgba& want, const char* what, uint32_t x, uint32_t y)
    {
        // About 0.0098, or two and a half steps of an 8-bit channel. That absorbs small
        // differences between the shader's arithmetic and the CPU's while the wrong texel or a
        // missing factor still shows.
        constexpr float kTolerance = 2.5f / 255.0f;
        EXPECT_NEAR(got.r, want.r, kTolerance) << what << " at " << x << "," << y;
        EXPECT_NEAR(got.g, want.g, kTolerance) << what << " at " << x << "," << y;
        EXPECT_NEAR(got.b, want.b, kTolerance) << what << " at " << x << "," << y;
        EXPECT_NEAR(got.a, want.a, kTolerance) << what << " at " << x << "," << y;
    }

    std::unique_ptr<RenderManager> m_manager;
    RenderContext m_ctx;
    // Borrowed from the render target cache, not owned.
    D3D11::RenderTarget* m_target = nullptr;
    std::unique_ptr<Image2DNode> m_node;
    std::vector<Core::Ref<D3D11::Texture>> m_textures;
};

// (c.rgb, 1) x M, then the tint, as the pixel shader does.
Rgba Corrected(const Core::Matrix& m, const float c[3], const float tint[4], float alpha)
{
    float rgb[3];
    // The colour is a row vector with a fourth component of 1, so row 3 of the matrix is an offset
    // added to the channels.
    for (int col = 0; col < 3; ++col)
        rgb[col] = c[0] * m.m[0][col] + c[1] * m.m[1][col] + c[2] * m.m[2][col] + m.m[3][col];
    // Alpha bypasses the matrix and takes the tint's alpha alone; the return value then holds what
    // the target keeps. With alpha 1 and tint alpha 0.8 that is 1 - 0.8 = 0.2.
    const float a = alpha * tint[3];
    return {rgb[0] * tint[0], rgb[1] * tint[1], rgb[2] * tint[2], 1.0f - a};
}

// Combines correction, tint and crop in one draw, which also fixes their order: the matrix acts on
// the texel first and the tint multiplies its result.
TEST_F(Image2DNodeGLTest, ColourCorrectionTintAndCropFollowTheShader)
{
    if (NoDevice())
        GTEST_SKIP();
    const uint8_t texel[4] = {200, 100, 50, 255};
    // A single texel gives the same colour at any coordinate, so filtering cannot blur the
    // comparison or the crop edges.
    m_node->m_defaultTexture = MakeTexture(1, 1, {texel[0], texel[1], texel[2], texel[3]});
    Scenegraph::ColourCorrectModifierNode correct;
    correct.SetEndTime(kLongTime);
    correct.m_saturation.m_currentValue = 0.5f;
    correct.m_contrast.m_currentValue = 1.5f;
    // The matrix is derived from the values set just above, so it is rebuilt after them. The
    // expected colour below is computed from this same matrix.
    correct.RebuildColourMatrix();
    m_node->m_colourCorrectionInput.AddNode(&correct);
    const float tint[4] = {0.5f, 1.0f, 0.75f, 0.8f};
    m_node->m_colourR.m_currentValue = tint[0];
    m_node->m_colourG.m_currentValue = tint[1];
    m_node->m_colourB.m_currentValue = tint[2];
    m_node->m_colourA.m_currentValue = tint[3];
    m_node->m_cropLeft.m_currentValue = 0.25f;
    m_node->m_cropBottom.m_currentValue = 0.5f;

    const std::vector<Rgba> pixels = Draw();
    ASSERT_EQ(pixels.size(), kTargetSize * kTargetSize);
    const float c[3] = {Byte(texel[0]), Byte(texel[1]), Byte(texel[2])};
    const Rgba inside = Corrected(correct.GetColourMatrix(), c, tint, 1.0f);
    // Equal to the cleared target, so a cropped pixel looks as if nothing had been drawn there.
    const Rgba cropped{0.0f, 0.0f, 0.0f, 1.0f};
    for (uint32_t y = 0; y < kTargetSize; ++y)
    {
        for (uint32_t x = 0; x < kTargetSize; ++x)
        {
            // Sampled at pixel centres. Column 7 has u = 7.5 / 32 = 0.234 and is cropped, while
            // column 8 has 0.266 and is kept; row 15 has v = 0.484 and is kept, while row 16 has
            // 0.516 and is cropped. Crop values are thus edge positions in the image, not widths
            // to cut off.
            const float u = (x + 0.5f) / kTargetSize, v = (y + 0.5f) / kTargetSize;
            const bool in = u >= 0.25f && v <= 0.5f;
            ExpectPixel(pixels[y * kTargetSize + x], in ? inside : cropped, in ? "inside" : "cropped", x, y);
        }
    }
}

TEST_F(Image2DNodeGLTest, AlphaImageBrightnessBecomesTheAlpha)
{
    if (NoDevice())
        GTEST_SKIP();
    // The texture's alpha of 10 is far from the alpha image's brightness, and the alpha image's
    // own alpha is 0, so reading either by mistake would show in the result.
    m_node->m_defaultTexture = MakeTexture(1, 1, {255, 255, 255, 10});
    const uint8_t alphaTexel[3] = {90, 150, 240};
    m_node->m_alphaTexture = MakeTexture(1, 1, {alphaTexel[0], alphaTexel[1], alphaTexel[2], 0});
    m_node->m_colourA.m_currentValue = 0.5f;
    EffectRenderElement* element = Submit();
    ASSERT_NE(element, nullptr);
    EXPECT_STREQ(element->m_techniqueName, "Alpha");

    const std::vector<Rgba> pixels = Draw();
    ASSERT_EQ(pixels.size(), kTargetSize * kTargetSize);
    // The three channels are summed and weighted by 0.333, then multiplied by the tint's alpha:
    // 480 / 255 x 0.333 x 0.5 is about 0.313, which leaves 0.687 in the target.
    const float a = (Byte(alphaTexel[0]) + Byte(alphaTexel[1]) + Byte(alphaTexel[2])) * 0.333f * 0.5f;
    ExpectPixel(pixels[5 * kTargetSize + 7], {1.0f, 1.0f, 1.0f, 1.0f - a}, "alpha image", 7, 5);
    // Without the alpha image the texture's own alpha counts.
    m_node->m_alphaTexture = nullptr;
    // The second draw takes the other branch: 10 / 255 x 0.5 is about 0.020, so the target keeps
    // about 0.980.
    const std::vector<Rgba> plain = Draw();
    ASSERT_EQ(plain.size(), kTargetSize * kTargetSize);
    ExpectPixel(plain[5 * kTargetSize + 7], {1.0f, 1.0f, 1.0f, 1.0f - Byte(10) * 0.5f}, "texture alpha", 7, 5);
}

TEST_F(Image2DNodeGLTest, RemapCropsAtTheRemappedCoordinateAndReadsAlphaAtTheOriginal)
{
    if (NoDevice())
        GTEST_SKIP();
    // Red on the left, green on the right; the remap sends every pixel to
    // (0.9, 1 - 0.2), on the green.
    m_node->m_defaultTexture = MakeTexture(2, 1, {255, 0, 0, 255, 0, 255, 0, 255});
    // 230 / 255 is 0.902 and 51 / 255 is 0.2. The first lies just right of the 0.85 crop used at
    // the end of the loop.
    m_node->m_uvRemapTexture = MakeTexture(1, 1, {230, 51, 0, 255});
    // Dark on the left, bright on the right.
    m_node->m_alphaTexture = MakeTexture(2, 1, {30, 30, 30, 255, 240, 240, 240, 255});
    // About 0.118 on the left and 0.940 on the right. Such a wide gap shows which coordinate the
    // alpha was read at: had it used the remapped one, both sides would give the bright value.
    const float leftAlpha = 3.0f * Byte(30) * 0.333f, rightAlpha = 3.0f * Byte(240) * 0.333f;

    struct Case
    {
        int32_t filtering;
        const char* technique;
    };
    // The filtering setting selects the technique. The remap image has one texel, so both
    // techniques must give the same pixels.
    const Case cases[] = {{0, "AlphaUvRemapNoFilter"}, {1, "AlphaUvRemap"}};
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.technique);
        m_node->m_uvRemapFiltering = c.filtering;
        // Opens the crop fully again, because the previous pass of the loop leaves it at 0.85.
        m_node->m_cropRight.m_currentValue = 1.0f;
        EffectRenderElement* element = Submit();
        ASSERT_NE(element, nullptr);
        EXPECT_STREQ(element->m_techniqueName, c.technique);
        std::vector<Rgba> pixels = Draw();
        ASSERT_EQ(pixels.size(), kTargetSize * kTargetSize);
        // Columns 3 and 28 have centres at u = 0.109 and 0.891, outside the stretch between the
        // two texel centres at 0.25 and 0.75, where filtering would mix dark with bright.
        for (uint32_t y : {2u, 20u})
        {
            ExpectPixel(pixels[y * kTargetSize + 3], {0.0f, 1.0f, 0.0f, 1.0f - leftAlpha}, "left", 3, y);
            ExpectPixel(pixels[y * kTargetSize + 28], {0.0f, 1.0f, 0.0f, 1.0f - rightAlpha}, "right", 28, y);
        }
        // The remapped coordinate lies right of the crop, though every
        // unremapped one inside it is not.
        m_node->m_cropRight.m_currentValue = 0.85f;
        // Pixel (3, 10) has its own u of 0.109, well inside the crop, so it can be dropped only
        // because the remapped 0.902 is what is tested against 0.85.
        pixels = Draw();
        ASSERT_EQ(pixels.size(), kTargetSize * kTargetSize);
        ExpectPixel(pixels[10 * kTargetSize + 3], {0.0f, 0.0f, 0.0f, 1.0f}, "cropped", 3, 10);
    }
}

TEST_F(Image2DNodeGLTest, NoImageTextureFollowsTheBehaviour)
{
    if (NoDevice())
        GTEST_SKIP();
    struct Case
    {
        int32_t behaviour;
        Rgba expected;
    };
    // The fourth number is 1 minus the drawn alpha. Behaviours 0 and 1 therefore show opaque white
    // and opaque black, and 2 shows nothing and keeps the cleared target.
    const Case cases[] = {{0, {1.0f, 1.0f, 1.0f, 0.0f}}, {1, {0.0f, 0.0f, 0.0f, 0.0f}}, {2, {0.0f, 0.0f, 0.0f, 1.0f}}};
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.behaviour);
        m_node->m_noImageBehaviour = c.behaviour;
        const std::vector<Rgba> pixels = Draw();
        ASSERT_EQ(pixels.size(), kTargetSize * kTargetSize);
        ExpectPixel(pixels[16 * kTargetSize + 16], c.expected, "no image", 16, 16);
    }
}

TEST_F(Image2DNodeGLTest, SurfaceCarriesBlendAlphaCorrectionAndRamp)
{
    if (NoDevice())
        GTEST_SKIP();
    m_node->m_defaultTexture = MakeTexture(1, 1, {255, 255, 255, 255});
    m_node->m_alpha.m_currentValue = 0.5f;
    m_node->m_colourR.m_currentValue = 0.8f;
    m_node->m_alphaSortBias.m_currentValue = 3.0f;

    struct Case
    {
        int32_t blend;
        float red;
    };
    // Screen and premultiplied blending scale the colour by the alpha, 0.8 x 0.5 = 0.4, while the
    // other two pass it on unchanged. The surface's alpha stays 0.5 in all four cases.
    const Case cases[] = {{Image2DNode::kBlendBlend, 0.8f},
                          {Image2DNode::kBlendScreen, 0.4f},
                          {Image2DNode::kBlendPremultiplied, 0.4f},
                          {Image2DNode::kBlendLight, 0.8f}};
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.blend);
        m_node->m_blendMode = c.blend;
        EffectRenderElement* element = Submit();
        ASSERT_NE(element, nullptr);
        const HalvenmarkResource::SurfaceProperties& surface = element->m_state.m_surface;
        EXPECT_EQ(surface.m_blendMode, c.blend);
        EXPECT_FLOAT_EQ(surface.m_colour.x, c.red);
        EXPECT_FLOAT_EQ(surface.m_colour.w, 0.5f);
        EXPECT_EQ(element->m_transparent, 1);
        EXPECT_FLOAT_EQ(element->m_sortLayer, 3.0f);
        EXPECT_EQ(element->m_node, m_node.get());
    }

    // A then B multiply in link order; an inactive one is left out; a ramp
    // replaces the colour, whose alpha is then halved once.
    m_node->m_blendMode = Image2DNode::kBlendBlend;
    // The third modifier gets no end time, which makes it inactive. Its strong contrast would
    // visibly change the product if it were let in.
    Scenegraph::ColourCorrectModifierNode a, b, inactive;
    a.SetEndTime(kLongTime);
    b.SetEndTime(kLongTime);
    a.m_brightness.m_currentValue = 0.5f;
    a.RebuildColourMatrix();
    b.m_hue.m_currentValue = 1.0f;
    b.RebuildColourMatrix();
    inactive.m_contrast.m_currentValue = 3.0f;
    inactive.RebuildColourMatrix();
    ColourRampNode ramp;
    ramp.SetEndTime(kLongTime);
    ramp.m_colourCount = 1;
    ramp.m_colours[0] = Core::Vector4(0.2f, 0.4f, 0.6f, 0.8f);
    // The inactive modifier and the ramp sit between the two active corrections, so the test also
    // shows that neither interrupts the product.
    for (Core::BaseNode* node : std::initializer_list<Core::BaseNode*>{&a, &inactive, &ramp, &b})
        m_node->m_colourCorrectionInput.AddNode(node);
    EffectRenderElement* element = Submit();
    ASSERT_NE(element, nullptr);
    const HalvenmarkResource::SurfaceProperties& surface = element->m_state.m_surface;
    // With row vectors the left factor acts first, so this product corrects by a and then by b.
    const Core::Matrix expected = a.GetColourMatrix() * b.GetColourMatrix();
    for (int r = 0; r < 4; ++r)
        for (int col = 0; col < 4; ++col)
            EXPECT_NEAR(surface.m_secondaryTransform.m[r][col], expected.m[r][col], 1e-6f) << r << "," << col;
    // The ramp's 0.2 takes the place of the 0.8 set on the node, and its alpha of 0.8 is
    // multiplied by the node's 0.5 to give 0.4. Plain blending is used here so that the colour is
    // not scaled by alpha as well.
    EXPECT_FLOAT_EQ(surface.m_colour.x, 0.2f);
    EXPECT_FLOAT_EQ(surface.m_colour.w, 0.4f);
}

TEST_F(Image2DNodeGLTest, VideoFrameFollowsTheLayerTime)
{
    if (NoDevice())
        GTEST_SKIP();
    TextureVideo video;
    video.m_frames = {MakeTexture(1, 1, {255, 0, 0, 255}), MakeTexture(1, 1, {0, 0, 255, 255})};
    m_node->SetVideo(&video);
    // The video has no current texture until SetFrame has been called, and the node has no other
    // image.
    EXPECT_EQ(m_node->m_defaultTexture, nullptr);
    m_node->m_frameRate.m_currentValue = 10.0f;
    m_node->m_frameOffset.m_currentValue = 1.0f;
    m_ctx.m_time = 0.2f;
    EffectRenderElement* element = Submit();
    ASSERT_NE(element, nullptr);
    // The layer time is turned into a frame as 0.2 x 10 + 1 = 3, which the two-frame video wraps
    // to index 1, the blue texture.
    EXPECT_FLOAT_EQ(video.m_askedFrame, 3.0f);
    EXPECT_FLOAT_EQ(video.m_askedRate, 10.0f);
    EXPECT_TRUE(video.m_looped);
    EXPECT_EQ(m_node->GetImageTexture(), video.m_frames[1]);
    EXPECT_EQ(element->m_state.m_surface.ColourTexture(), video.m_frames[1]);
    // The video is local to this test and dies before TearDown destroys the node, so it is
    // detached first.
    m_node->SetVideo(nullptr);
    EXPECT_EQ(m_node->GetVideo(), nullptr);
    EXPECT_EQ(m_node->m_defaultTexture, nullptr);
}

TEST_F(Image2DNodeGLTest, AspectScaleAgainstTheOutput)
{
    if (NoDevice())
        GTEST_SKIP();
    m_renderDevice->m_viewport.width = 1920.0f;
    m_renderDevice->m_viewport.height = 1080.0f;
    D3D11::Texture* square = MakeTexture(1, 1, {0, 0, 0, 255});
    m_node->m_aspectMode = Image2DNode::kAspectScaleX;
    // 1 x 1 on 16:9 is 1080 x 1080 on 1920 x 1080.
    const Core::Matrix scale = m_node->GetAspectScale(square);
    EXPECT_NEAR(scale.m[0][0], 0.5625f, 1e-6f);
    EXPECT_FLOAT_EQ(scale.m[1][1], 1.0f);
    // Without a texture there is no aspect to match, so the scale is the identity.
    EXPECT_FLOAT_EQ(m_node->GetAspectScale(nullptr).m[0][0], 1.0f);

    // Applied after rotation, the aspect scales along the output's axes and
    // leaves the position.
    m_node->m_defaultTexture = square;
    // A quarter turn moves the matrix's weight to m[0][1] and m[1][0], which shows the side the
    // scale was multiplied on. The signs depend on the direction of the turn, so absolute values
    // are compared.
    m_node->m_worldMatrix.SetRotationZ(1.5707963f);
    m_node->m_worldMatrix.m[3][0] = 0.25f;
    EffectRenderElement* element = Submit();
    ASSERT_NE(element, nullptr);
    const Core::Matrix& world = element->m_state.m_transformHead.m_transform.m_worldMatrix;
    // Scaling after the rotation multiplies column 0, so m[1][0] becomes 0.5625 and m[0][1] stays
    // 1. The translation in row 3 is kept out of it; scaled, 0.25 would have become 0.141.
    EXPECT_NEAR(std::fabs(world.m[1][0]), 0.5625f, 1e-5f);
    EXPECT_NEAR(std::fabs(world.m[0][1]), 1.0f, 1e-5f);
    EXPECT_FLOAT_EQ(world.m[3][0], 0.25f);
    // With this field at 0 the scale acts along the square's own axes: it multiplies row 0, so now
    // m[0][1] is 0.5625 and m[1][0] stays 1.
    m_node->m_applyAspectBeforeRotation = 0;
    element = Submit();
    ASSERT_NE(element, nullptr);
    const Core::Matrix& before = element->m_state.m_transformHead.m_transform.m_worldMatrix;
    EXPECT_NEAR(std::fabs(before.m[0][1]), 0.5625f, 1e-5f);
    EXPECT_NEAR(std::fabs(before.m[1][0]), 1.0f, 1e-5f);
}

TEST(Image2DNodeTest, AspectScaleTable)
{
    struct Case
    {
        int32_t mode;
        uint32_t w, h, outputW, outputH;
        float x, y;
    };
    // The factor is the ratio of the image's aspect to the output's, 1 / 1.7778 = 0.5625 on x, or
    // its inverse 1.7778 on y. A 1920 x 540 image has aspect 3.5556 and gives 1.7778 / 3.5556 =
    // 0.5 on y; a 540 x 1080 one has 0.5 and gives 3.5556 on y. Modes 0 and 9 leave the image
    // unscaled.
    const Case cases[] = {
        {1, 1080, 1080, 1920, 1080, 0.5625f, 1.0f},  {2, 1080, 1080, 1920, 1080, 1.0f, 1.7777778f},
        {3, 1080, 1080, 1920, 1080, 0.5625f, 1.0f},  {4, 1080, 1080, 1920, 1080, 0.5625f, 1.0f},
        {5, 1080, 1080, 1920, 1080, 0.5625f, 1.0f},  {5, 1920, 540, 1920, 1080, 1.0f, 0.5f},
        {3, 540, 1080, 1920, 1080, 1.0f, 3.5555556f}, {4, 1920, 540, 1920, 1080, 1.0f, 0.5f},
        {0, 1080, 1080, 1920, 1080, 1.0f, 1.0f},     {9, 1080, 1080, 1920, 1080, 1.0f, 1.0f},
        // Heights of 0 give the identity rather than a division by zero.
        {1, 1080, 0, 1920, 1080, 1.0f, 1.0f},        {1, 1080, 1080, 1920, 0, 1.0f, 1.0f},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(testing::Message() << c.mode << " " << c.w << "x" << c.h);
        const Core::Matrix m = Image2DNode::AspectScaleFor(c.mode, c.w, c.h, c.outputW, c.outputH);
        EXPECT_NEAR(m.m[0][0], c.x, 1e-5f);
        EXPECT_NEAR(m.m[1][1], c.y, 1e-5f);
        EXPECT_FLOAT_EQ(m.m[2][2], 1.0f);
    }
    // Equal aspects give the identity in every mode.
    for (int32_t mode = 0; mode <= 5; ++mode)
    {
        const Core::Matrix m = Image2DNode::AspectScaleFor(mode, 1920, 1080, 1920, 1080);
        EXPECT_NEAR(m.m[0][0], 1.0f, 1e-6f) << mode;
        EXPECT_NEAR(m.m[1][1], 1.0f, 1e-6f) << mode;
    }
}

TEST(Image2DNodeTest, AnimationPageCellAddsTheUnscaledOffset)
{
    Image2DNode node;
    node.m_isTextureAnimationPage = 1;
    node.m_numFramesX = 4;
    node.m_numFramesY = 2;
    node.m_uvOffsetX.m_currentValue = 0.1f;
    // Frame 5 at 25 frames a second.
    const ImageFrame::UvTransform uv = node.ComputeUvTransform(0.2f);
    EXPECT_NEAR(uv.offset.x, 0.35f, 1e-6f);
    EXPECT_NEAR(uv.offset.y, 0.5f, 1e-6f);
    EXPECT_FLOAT_EQ(uv.scale.x, 0.25f);
    EXPECT_FLOAT_EQ(uv.scale.y, 0.5f);
}

TEST(Image2DNodeTest, InputsAndEnvelopesInTheirOrder)
{
    Image2DNode node;
    Core::NodeInput* inputs[16] = {};
    // The node's own inputs come first in the list and more may follow, hence a lower bound
    // instead of an exact count.
    ASSERT_GE(node.GetInputs(inputs, 16), 4);
    const char* inputNames[] = {"Video Node", "Alpha Image", "UV Remap Image", "Colour Correction"};
    for (int i = 0; i < 4; ++i)
        EXPECT_STREQ(inputs[i]->GetName(), inputNames[i]);
    EXPECT_TRUE(node.m_colourCorrectionInput.AllowsNodeType(Scenegraph::ColourCorrectModifierNode::m_nodeTypeId));
    EXPECT_TRUE(node.m_colourCorrectionInput.AllowsNodeType(ColourRampNode::m_nodeTypeId));
    EXPECT_TRUE(node.m_imageInput.AllowsNodeType(1597));

    Core::Envelope* all[64] = {};
    // Envelopes are laid out the other way round from inputs: the node's own 19 are the last ones
    // returned, so they are indexed back from the count.
    const int32_t count = node.GetEnvelopes(all, 64);
    const char* names[] = {"Colour R",     "Colour G",     "Colour B",   "Colour A",     "Colour",
                           "Alpha",        "Alpha Sort Bias", "Frame",   "UV Offset X",  "UV Offset Y",
                           "UV Scale X",   "UV Scale Y",   "Frame Rate", "Frame Offset", "Loop End Frame",
                           "Crop Left",    "Crop Right",   "Crop Top",   "Crop Bottom"};
    constexpr int32_t kOwn = 19;
    // Stops the test before count - kOwn could go negative and index outside the array.
    ASSERT_GE(count, kOwn);
    for (int32_t i = 0; i < kOwn; ++i)
        EXPECT_STREQ(all[count - kOwn + i]->m_name, names[i]);
    EXPECT_FLOAT_EQ(node.m_loopEndFrame.m_value, 10000.0f);
    // Additive is the default, which is why the fixture has to choose solid blending for its pixel
    // comparisons.
    EXPECT_EQ(node.m_blendMode, Image2DNode::kBlendAdditive);
}

} // namespace
} // namespace Halvenmark::Fwd
