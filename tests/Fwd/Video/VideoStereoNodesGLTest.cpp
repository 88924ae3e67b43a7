/*
 * Checks the depth-from-stereo and rectification nodes at two levels. Plain tests read envelope
 * lists, defaults and the rectification matrix without a device, while the fixture's tests push
 * small side-by-side images through Process and compare the resulting bytes. The fixture keeps the
 * textures and input views alive, and its Run helper reads a node's output, returns the target to
 * the cache and checks that no target or array is still locked. For the depth node the expected
 * images are built by Reference from the same vision operations, so the flag tests check which
 * image is chosen and not whether the operations are right.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "Core/Math/Matrix.h"
#include "Core/Math/Vector.h"
#include "D3D11/D3D11TestDevice.h"
#include "D3D11/RenderTarget.h"
#include "D3D11/RenderTargetCache.h"
#include "D3D11/Texture.h"
#include "D3D11/TextureArray.h"
#include "Fwd/Render/RenderContext.h"
#include "Fwd/Render/RenderManager.h"
#include "Fwd/Render/VisionCacheOf.h"
#include "Fwd/Render/VisionProcessingUtils.h"
#include "Fwd/Video/VideoDepthFromStereoNode.h"
#include "Fwd/Video/VideoStereoRectificationNode.h"

// The depth-from-stereo and stereo rectification nodes: their envelopes and
// transform, and which image leaves them, on the software rasteriser.

namespace Halvenmark::Fwd {
namespace {

// Returns the names in the order the node lists them, so comparing whole vectors checks order and
// count together. An envelope with a null name becomes an empty string, which keeps a null pointer
// out of the string constructor.
std::vector<std::string> StereoEnvelopeNames(VideoProcessingBaseNode& node)
{
    // The array offers 32 slots, well above the 11 and 7 names expected below, and the count that
    // comes back bounds the loop.
    Core::Envelope* envelopes[32] = {};
    const int32_t count = node.GetEnvelopes(envelopes, 32);
    std::vector<std::string> names;
    for (int32_t i = 0; i < count; ++i)
        names.emplace_back(envelopes[i]->m_name ? envelopes[i]->m_name : "");
    return names;
}

TEST(VideoStereoNodesTest, EnvelopesDefaultsAndTypes)
{
    VideoDepthFromStereoNode depth;
    EXPECT_EQ(StereoEnvelopeNames(depth),
              (std::vector<std::string>{"Image Width", "Image Height", "Max Separation", "Segmentation Edge Threshold",
                                        "Near Clip", "Far Clip", "Back Plane Bias", "Luma Mask Hardness",
                                        "Luma Mask Threshold", "Luma Mask Apply Threshold",
                                        "Luma Mask Apply Range"}));
    // Holds a reference to the node's own envelope, so the node must outlive the table; the name
    // is streamed only when a check fails.
    struct Default
    {
        const Scenegraph::Envelope& envelope;
        float value;
    };
    for (const Default& d : {Default{depth.m_maxSeparation, 0.1f}, Default{depth.m_segmentationEdgeThreshold, 0.2f},
                             Default{depth.m_backPlaneBias, 0.1f}, Default{depth.m_nearClip, 0.0f},
                             Default{depth.m_farClip, 1.0f}, Default{depth.m_lumaMaskHardness, 5.0f},
                             Default{depth.m_lumaMaskThreshold, 0.2f}, Default{depth.m_lumaMaskApplyThreshold, 0.2f},
                             Default{depth.m_lumaMaskApplyRange, 0.2f}})
        EXPECT_FLOAT_EQ(d.envelope.m_currentValue, d.value) << d.envelope.m_name;
    // An OR of the five flags is zero only if each of them is zero, so one check covers them all.
    EXPECT_EQ(depth.m_generateMask | depth.m_showDisparities | depth.m_useRightView | depth.m_outputLumaMask |
                  depth.m_combineLumaMask,
              0);

    VideoStereoRectificationNode rectification;
    EXPECT_EQ(StereoEnvelopeNames(rectification),
              (std::vector<std::string>{"Image Width", "Image Height", "Translate X", "Translate Y", "Rotate",
                                        "Scale X", "Scale Y"}));
    EXPECT_EQ(rectification.m_showDifference, 0);
    EXPECT_FLOAT_EQ(rectification.m_scaleX.m_currentValue, 1.0f);
    EXPECT_FLOAT_EQ(rectification.m_scaleY.m_currentValue, 1.0f);

    // Both are plain video nodes.
    EXPECT_EQ(depth.GetNodeTypeId() % 577u, 0u);
    // The remainder test accepts any id with 577 as a factor, while this one demands exactly the
    // base node's id.
    EXPECT_EQ(rectification.GetNodeTypeId(), VideoProcessingBaseNode().GetNodeTypeId());
}

// Feeds single points through the matrix the node builds, with coordinates running from 0 to 1
// across one view, so pivot and units can be checked without a device.
TEST(VideoStereoNodesTest, TheRectificationActsAboutTheViewsCentre)
{
    // Multiplies the row vector (u, v, 0, 1) by the matrix: row 3 carries the translation, and row
    // 2 drops out because z is zero.
    auto map = [](const Core::Matrix& m, float u, float v) {
        return Core::Vector2(u * m.m[0][0] + v * m.m[1][0] + m.m[3][0], u * m.m[0][1] + v * m.m[1][1] + m.m[3][1]);
    };
    struct Case
    {
        const char* name;
        float translateX, translateY, rotate, scaleX, scaleY;
        Core::Vector2 from, to;
    };
    const float pi = 3.14159265f;
    // Rotation and scale pivot on (0.5, 0.5): doubling x takes 0.75 to 0.5 + 0.25 * 2 = 1.0.
    // Translation is given in units twice as fine, so 0.5 moves x by 0.25 to 0.75, and -1 moves y
    // by -0.5 to 0.
    for (const Case& c : {Case{"identity", 0, 0, 0, 1, 1, {0.2f, 0.7f}, {0.2f, 0.7f}},
                          Case{"half turn", 0, 0, pi, 1, 1, {0.25f, 0.1f}, {0.75f, 0.9f}},
                          Case{"the centre stays", 0, 0, 1.0f, 3, 0.5f, {0.5f, 0.5f}, {0.5f, 0.5f}},
                          Case{"translation in the -1..1 space", 0.5f, -1.0f, 0, 1, 1, {0.5f, 0.5f}, {0.75f, 0.0f}},
                          Case{"scale", 0, 0, 0, 2, 1, {0.75f, 0.75f}, {1.0f, 0.75f}}})
    {
        SCOPED_TRACE(c.name);
        const Core::Vector2 to = map(VideoStereoRectificationNode::RectificationMatrix(
                                         c.translateX, c.translateY, c.rotate, c.scaleX, c.scaleY),
                                     c.from.x, c.from.y);
        // The half turn uses a rounded pi, so its sine is not quite zero and an exact comparison
        // would be too strict.
        EXPECT_NEAR(to.x, c.to.x, 1e-5f);
        EXPECT_NEAR(to.y, c.to.y, 1e-5f);
    }
}

// Owns what a node needs to run: a render context, its manager, a separate set of vision utilities
// for the expected images, and references to the textures and views handed out as raw pointers.
class VideoStereoNodesGLTest : public D3D11::Test::D3D11GLTest
{
protected:
    void SetUp() override
    {
        D3D11GLTest::SetUp();
        // Without a device the members below stay null, which is why each test of this fixture
        // repeats the check before it touches the cache or the utilities.
        if (IsSkipped() || NoDevice())
            return;
        m_manager = std::make_unique<RenderManager>();
        m_ctx.m_renderManager = m_manager.get();
        m_utils = std::make_unique<VisionProcessingUtils>();
    }
    void TearDown() override
    {
        if (m_renderDevice)
        {
            // Clearing the context first drops its bindings, so the views and textures released
            // next are no longer held by the pipeline. All of this has to come before the base
            // class's own TearDown.
            m_context->ClearState();
            m_views.clear();
            m_textures.clear();
            m_utils.reset();
            m_manager.reset();
        }
        D3D11GLTest::TearDown();
    }
    D3D11::RenderTargetCache& Cache() { return *m_renderDevice->m_renderTargetCache; }
    // Counts the locked entries in both pools of the cache, render targets and texture arrays.
    // Zero means that every lease taken so far has been given back.
    int32_t Locked()
    {
        int32_t locked = 0;
        for (int32_t i = 0; i < Cache().m_renderTargets.GetCount(); ++i)
            locked += Cache().m_renderTargets[i]->IsLocked();
        for (int32_t i = 0; i < Cache().m_textureArrays.GetCount(); ++i)
            locked += Cache().m_textureArrays[i]->IsLocked();
        return locked;
    }
    // Each texel is one 32-bit word with red in the low byte, hence a row pitch of width * 4. The
    // list must hold width * height words, and m_textures keeps the texture alive until TearDown.
    D3D11::Texture* RGBA8(uint32_t width, uint32_t height, const std::vector<uint32_t>& texels)
    {
        auto texture = Core::MakeRefAdopted(new D3D11::Texture);
        EXPECT_TRUE(texture->Create(width, height, 1, Platform::Gpu::Format::R8G8B8A8_Unorm, false, texels.data(),
                                    width * 4));
        m_textures.push_back(texture);
        return texture.Get();
    }
    // A side-by-side pair whose right half is the left shifted right by a
    // sixteenth of the width.
    D3D11::Texture* ShiftedPair(uint32_t width, uint32_t height)
    {
        // The clamp matters for wide images: red passes 1.0 beyond x = 36. At 64 wide the pattern
        // is sampled from x = -4 to 31, where red runs from about 0 to 0.875.
        auto byte = [](float v) { return uint32_t(std::lround(std::clamp(v, 0.0f, 1.0f) * 255.0f)); };
        auto pattern = [&](int32_t x) {
            return byte(0.1f + 0.025f * float(x)) | byte(0.9f - 0.02f * float(x)) << 8 |
                   byte(0.3f + 0.015f * float(x)) << 16 | 0xFF000000u;
        };
        // Signed on purpose of the arithmetic below, since x - half - shift goes negative at the
        // right view's edge. With width 64, half is 32 and shift is 4, so column 32 samples
        // pattern(-4) and column 36 samples pattern(0), the left view's first column.
        const int32_t half = int32_t(width / 2);
        const int32_t shift = int32_t(width / 16);
        std::vector<uint32_t> texels(size_t(width) * height);
        for (uint32_t y = 0; y < height; ++y)
            for (int32_t x = 0; x < int32_t(width); ++x)
                texels[y * width + uint32_t(x)] = x < half ? pattern(x) : pattern(x - half - shift);
        return RGBA8(width, height, texels);
    }
    // The image as the chain hands it to a node.
    D3D11::RenderTarget* AsInput(D3D11::Texture* texture)
    {
        // The view is made directly and not leased from the cache. It shares the texture and
        // copies its description, because code downstream reads the size from the view's own
        // description.
        auto view = Core::MakeRefAdopted(new D3D11::RenderTarget);
        view->m_texture = Core::Ref<D3D11::Texture>(texture);
        view->m_desc = texture->m_desc;
        m_views.push_back(view);
        return view.Get();
    }
    std::vector<uint8_t> Bytes(D3D11::RenderTarget* target) { return Read(*target->m_texture); }
    // Runs the node once; the bytes of its output (empty without one), whose
    // size lands in width and height. Nothing stays locked behind it.
    std::vector<uint8_t> Run(VideoProcessingBaseNode& node, D3D11::Texture* input, uint32_t& width, uint32_t& height)
    {
        // Starting from null lets a null afterwards mean that the node produced nothing.
        D3D11::RenderTarget* out = nullptr;
        node.Process(m_ctx, out, AsInput(input));
        width = out ? out->m_desc.width : 0;
        height = out ? out->m_desc.height : 0;
        // The bytes must be read while the target is still locked; once it is unlocked the cache
        // may hand it to another user, who could overwrite it.
        std::vector<uint8_t> bytes = out ? Bytes(out) : std::vector<uint8_t>{};
        // Process leaves its output locked for the caller. With that one given back, the count
        // below exposes any intermediate target the node kept.
        if (out)
            Cache().UnlockRenderTarget(out);
        EXPECT_EQ(Locked(), 0);
        return bytes;
    }

    // What the node's steps give, made from the operations by the test.
    struct Expected
    {
        // The disparity image of each eye, the greyscale mask of the left view, the depth mask,
        // and that depth mask merged with the greyscale one.
        std::vector<uint8_t> left, right, luma, mask, combined;
    };
    // Reads only the node's envelope values and none of its flags, then works through the
    // fixture's own utilities. The leases release every intermediate when they go out of scope.
    Expected Reference(VideoDepthFromStereoNode& node, D3D11::Texture* input)
    {
        D3D11::RenderTargetCache& cache = Cache();
        VisionProcessingUtils& u = *m_utils;
        // Three smoothing passes in all: one into a new target, then two in place on it.
        D3D11::RenderTargetLease smoothed = HoldVisionTarget(cache, u.Smooth(input, m_ctx));
        u.SmoothInPlace(smoothed, m_ctx);
        u.SmoothInPlace(smoothed, m_ctx);
        // Runs one eye from matching errors to its best disparity. The errors come from the
        // smoothed pair, but the pyramid is smoothed against the original input. Both arrays are
        // released when the lambda returns, and only the final target lives on.
        auto eye = [&](bool left) {
            D3D11::TextureArrayLease errors(cache, cache.m_textureArrays,
                                            u.GenerateDisparityArray(node.m_maxSeparation.m_currentValue,
                                                                     smoothed->m_texture.Get(),
                                                                     node.m_backPlaneBias.m_currentValue, left, m_ctx));
            D3D11::TextureArrayLease smooth(
                cache, cache.m_textureArrays,
                u.SmoothDisparityPyramid(input, errors, node.m_segmentationEdgeThreshold.m_currentValue, left, m_ctx));
            return HoldVisionTarget(cache, u.GetBestDisparityWeight(smooth, m_ctx));
        };
        D3D11::RenderTargetLease left = eye(true);
        D3D11::RenderTargetLease right = eye(false);
        const int32_t w = int32_t(input->m_desc.width / 2), h = int32_t(input->m_desc.height);
        D3D11::RenderTargetLease half = cache.LeaseRenderTarget(uint32_t(w), uint32_t(h), input->m_desc.format, 1);
        // Copies the left view alone, so a 64 x 32 pair gives a 32 x 32 image and the luminance
        // mask has the size of one view.
        u.CopyRegion(half, input, {0, 0, w, h}, {0, 0, w, h}, m_ctx);
        D3D11::RenderTargetLease luma =
            HoldVisionTarget(cache, u.Greyscale(node.m_lumaMaskHardness.m_currentValue, half->m_texture.Get(), m_ctx,
                                                node.m_lumaMaskThreshold.m_currentValue));
        // Needs the disparities of both eyes, so both have to be finished before this step.
        D3D11::RenderTargetLease mask =
            HoldVisionTarget(cache, u.GenerateMaskFromDisparity(left->m_texture.Get(), right->m_texture.Get(), input,
                                                                node.m_nearClip.m_currentValue,
                                                                node.m_farClip.m_currentValue, m_ctx));
        D3D11::RenderTargetLease field =
            HoldVisionTarget(cache, u.GenerateSignedDistanceField(mask->m_texture.Get(), m_ctx));
        D3D11::RenderTargetLease combined = HoldVisionTarget(
            cache, u.CombineDepthAndLumaMasks(mask->m_texture.Get(), field->m_texture.Get(), luma->m_texture.Get(),
                                              node.m_lumaMaskApplyThreshold.m_currentValue,
                                              node.m_lumaMaskApplyRange.m_currentValue, m_ctx));
        // The images are copied to the CPU before the leases end, so the result stays valid after
        // the targets return to the cache.
        return {Bytes(left), Bytes(right), Bytes(luma), Bytes(mask), Bytes(combined)};
    }

    // Refers to the manager by raw pointer, so m_manager has to stay alive while nodes run with
    // this context.
    RenderContext m_ctx;
    std::unique_ptr<RenderManager> m_manager;
    std::unique_ptr<VisionProcessingUtils> m_utils;
    std::vector<Core::Ref<D3D11::RenderTarget>> m_views;
    std::vector<Core::Ref<D3D11::Texture>> m_textures;
};

TEST_F(VideoStereoNodesGLTest, TheDepthNodesFlagsChooseItsOutput)
{
    if (IsSkipped() || NoDevice())
        GTEST_SKIP();
    D3D11::Texture* pair = ShiftedPair(64, 32);
    VideoDepthFromStereoNode node;
    node.m_maxSeparation.m_currentValue = 1.0f;
    node.m_backPlaneBias.m_currentValue = 0.0f;
    // A band of disparities about the shift's; the combination's band
    // (-16 to 4 in field units) takes every distance the field can hold, so
    // it shows the luminance mask wherever the depth mask lies.
    node.m_nearClip.m_currentValue = 0.03f;
    node.m_farClip.m_currentValue = 0.1f;
    node.m_lumaMaskApplyThreshold.m_currentValue = -800.0f;
    node.m_lumaMaskApplyRange.m_currentValue = 1000.0f;
    // The envelopes must have their final values by now: Reference reads them here, and the same
    // node uses them again in each case below.
    const Expected expected = Reference(node, pair);
    EXPECT_EQ(Locked(), 0);
    // Stops the test here, because empty images would make the comparisons below meaningless.
    ASSERT_FALSE(expected.left.empty());
    // The disparities differ between the eyes, so the cases tell them apart.
    EXPECT_NE(expected.left, expected.right);
    EXPECT_NE(expected.mask, expected.combined);

    // The image pointer refers into expected, which therefore has to outlive the loop.
    struct Case
    {
        const char* name;
        int32_t generateMask, show, useRight, outputLuma, combine;
        const std::vector<uint8_t>* image;
    };
    // The table fixes the precedence: the luminance mask first, then the depth mask, then a
    // disparity. The right-view flag matters only for a disparity, as the depth mask case sets it
    // and still expects the mask.
    for (const Case& c : {Case{"every flag clear: the left disparity", 0, 0, 0, 0, 0, &expected.left},
                          Case{"the right view", 0, 0, 1, 0, 0, &expected.right},
                          Case{"the luma mask wins over the rest", 1, 1, 1, 1, 1, &expected.luma},
                          Case{"the depth mask", 1, 0, 1, 0, 0, &expected.mask},
                          Case{"the depth mask combined with the luma mask", 1, 0, 0, 0, 1, &expected.combined},
                          Case{"combining without a mask leaves the disparity", 0, 0, 0, 0, 1, &expected.left}})
    {
        SCOPED_TRACE(c.name);
        // One node serves all cases, so every flag is written each time and nothing carries over
        // from the case before.
        node.m_generateMask = c.generateMask;
        node.m_showDisparities = c.show;
        node.m_useRightView = c.useRight;
        node.m_outputLumaMask = c.outputLuma;
        node.m_combineLumaMask = c.combine;
        uint32_t width = 0, height = 0;
        const std::vector<uint8_t> bytes = Run(node, pair, width, height);
        EXPECT_EQ(width, 32u);
        EXPECT_EQ(height, 32u);
        // Comparing inside EXPECT_TRUE keeps a failure from printing both byte lists.
        EXPECT_TRUE(bytes == *c.image);
    }
}

// The output is 1920 x 1080 although the input is 64 x 32. It holds a 4 x 4 grid, so each cell is
// 480 x 270.
TEST_F(VideoStereoNodesGLTest, ShowingTheDisparitiesGivesAFixedImageOfTiles)
{
    if (IsSkipped() || NoDevice())
        GTEST_SKIP();
    VideoDepthFromStereoNode node;
    node.m_showDisparities = 1;
    uint32_t width = 0, height = 0;
    const std::vector<uint8_t> bytes = Run(node, ShiftedPair(64, 32), width, height);
    EXPECT_EQ(width, 1920u);
    EXPECT_EQ(height, 1080u);
    // The lookups below index without a bounds check, so a wrong size has to end the test here.
    ASSERT_EQ(bytes.size(), 1920u * 1080u * 4u);
    // The grid's gaps keep the transparent clear; every tile's middle is an
    // opaque grey plane.
    auto at = [&](uint32_t x, uint32_t y) { return &bytes[(size_t(y) * 1920 + x) * 4]; };
    EXPECT_EQ(at(0, 0)[3], 0u);
    // Column 479 is the last one of the first cell, so this pixel falls in the gap at a cell's
    // right edge.
    EXPECT_EQ(at(479, 540)[3], 0u);
    for (uint32_t plane = 0; plane < 16; ++plane)
    {
        // The low two bits give the column and the rest the row: plane 6 is column 2, row 1, with
        // its middle at (1200, 405).
        const uint8_t* centre = at((plane & 3) * 480 + 240, (plane >> 2) * 270 + 135);
        EXPECT_EQ(centre[3], 255u) << plane;
        EXPECT_EQ(centre[0], centre[1]) << plane;
    }
}

TEST_F(VideoStereoNodesGLTest, NoInputGivesNoOutput)
{
    if (IsSkipped() || NoDevice())
        GTEST_SKIP();
    VideoDepthFromStereoNode depth;
    VideoStereoRectificationNode rectification;
    // The casts give both pointers one type, without which the braced list could not be deduced.
    for (VideoProcessingBaseNode* node : {static_cast<VideoProcessingBaseNode*>(&depth),
                                          static_cast<VideoProcessingBaseNode*>(&rectification)})
    {
        D3D11::RenderTarget* out = nullptr;
        node->Process(m_ctx, out, nullptr);
        EXPECT_EQ(out, nullptr);
    }
    EXPECT_EQ(Locked(), 0);
}

TEST_F(VideoStereoNodesGLTest, RectificationCorrectsTheRightViewOnly)
{
    if (IsSkipped() || NoDevice())
        GTEST_SKIP();
    // Distinct texels in a 16 x 4 pair (views 8 wide).
    std::vector<uint32_t> texels(16 * 4);
    // The largest channel values are 225, 180 and 162, so no channel spills into the next. Texel
    // (9, 2), for example, has red 135, green 120 and blue 99.
    for (uint32_t y = 0; y < 4; ++y)
        for (uint32_t x = 0; x < 16; ++x)
            texels[y * 16 + x] = (x * 15) | (y * 60) << 8 | ((x + y) * 9) << 16 | 0xFF000000u;
    D3D11::Texture* pair = RGBA8(16, 4, texels);
    auto texel = [&](const std::vector<uint8_t>& bytes, uint32_t x, uint32_t y) {
        uint32_t v = 0;
        std::memcpy(&v, &bytes[(y * 16 + x) * 4], 4);
        return v;
    };
    // Plain function pointers suffice because the lambdas in the table capture nothing. Both
    // functions work in coordinates of one view, x from 0 to 7 and y from 0 to 3.
    struct Case
    {
        const char* name;
        float translateX, rotate;
        // Where output pixel (x, y) of the right view comes from.
        uint32_t (*sourceX)(uint32_t x);
        uint32_t (*sourceY)(uint32_t y);
    };
    // A translation of 0.5 is a quarter of the view, 2 of its 8 columns. Columns 6 and 7 would
    // read past the edge, so they repeat the view's last column and take nothing from the left
    // view.
    for (const Case& c :
         {Case{"the defaults reproduce the input", 0.0f, 0.0f, [](uint32_t x) { return x; }, [](uint32_t y) { return y; }},
          Case{"a half turn about the centre", 0.0f, 3.14159265f, [](uint32_t x) { return 7 - x; },
               [](uint32_t y) { return 3 - y; }},
          Case{"a translation of half the -1..1 space", 0.5f, 0.0f, [](uint32_t x) { return std::min(x + 2, 7u); },
               [](uint32_t y) { return y; }}})
    {
        SCOPED_TRACE(c.name);
        // A fresh node per case leaves the envelopes that the case does not set at their defaults.
        VideoStereoRectificationNode node;
        node.m_translateX.m_currentValue = c.translateX;
        node.m_rotate.m_currentValue = c.rotate;
        uint32_t width = 0, height = 0;
        const std::vector<uint8_t> bytes = Run(node, pair, width, height);
        ASSERT_EQ(width, 16u);
        ASSERT_EQ(height, 4u);
        for (uint32_t y = 0; y < 4; ++y)
            for (uint32_t x = 0; x < 8; ++x)
            {
                EXPECT_EQ(texel(bytes, x, y), texels[y * 16 + x]) << "left " << x << ", " << y;
                // With the translation, output texel (9, 2) is right-view column 1 and must equal
                // input texel (11, 2), since 8 + 1 + 2 = 11.
                EXPECT_EQ(texel(bytes, 8 + x, y), texels[c.sourceY(y) * 16 + 8 + c.sourceX(x)])
                    << "right " << x << ", " << y;
            }
    }
}

TEST_F(VideoStereoNodesGLTest, TheDifferenceIsHalfAsWideAndTenTimesAsStrong)
{
    if (IsSkipped() || NoDevice())
        GTEST_SKIP();
    // The right view is the left one 10 levels brighter in red.
    std::vector<uint32_t> texels(8 * 2);
    // Columns 0 to 3 are the left view and 4 to 7 the right. Green and blue are equal in both, so
    // only red may show a difference.
    for (uint32_t y = 0; y < 2; ++y)
        for (uint32_t x = 0; x < 8; ++x)
            texels[y * 8 + x] = (x < 4 ? 100u : 110u) | 50u << 8 | 0xFF000000u;
    VideoStereoRectificationNode node;
    node.m_showDifference = 1;
    uint32_t width = 0, height = 0;
    const std::vector<uint8_t> bytes = Run(node, RGBA8(8, 2, texels), width, height);
    EXPECT_EQ(width, 4u);
    EXPECT_EQ(height, 2u);
    ASSERT_EQ(bytes.size(), 4u * 2u * 4u);
    for (uint32_t i = 0; i < 8; ++i)
    {
        // 110 - 100 = 10 levels, times ten, is 100; the tolerance of 1 allows for rounding to 8
        // bits. Equal green values must cancel to exactly 0.
        EXPECT_NEAR(bytes[i * 4], 100, 1) << i;
        EXPECT_EQ(bytes[i * 4 + 1], 0u) << i;
    }
}

} // namespace
} // namespace Halvenmark::Fwd
