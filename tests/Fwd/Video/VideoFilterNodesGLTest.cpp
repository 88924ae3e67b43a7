#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <functional>
#include <initializer_list>
#include <memory>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "D3D11/D3D11TestDevice.h"
#include "D3D11/FFT.h"
#include "D3D11/RenderTarget.h"
#include "D3D11/RenderTargetCache.h"
#include "D3D11/ShaderParam.h"
#include "D3D11/StructuredBuffer.h"
#include "D3D11/Texture.h"
#include "Fwd/PostProcess/ImageCompression/DXTCompressionPostProcess.h"
#include "Fwd/Render/BaseShader.h"
#include "Fwd/Render/RenderContext.h"
#include "Fwd/Render/RenderManager.h"
#include "Fwd/Video/VideoFilterNodes.h"
#include "Platform/Effects/EffectRuntime.h"
#include "Fwd/Video/VideoNodeGLTest.h"

namespace Halvenmark::Fwd {
namespace {

using Platform::Gpu::Format;

using FilterNodeTexel = std::array<float, 4>;
using FilterNodeOffsets = std::set<std::pair<int, int>>;

class VideoFilterNodesGLTest : public VideoNodeGLTest
{
protected:
    void ReleaseKept() override
    {
        m_inputs.clear();
    }
    D3D11::RenderTargetCache& Cache() { return *m_renderDevice->m_renderTargetCache; }
    static int32_t Locked(const D3D11::RenderTargetCache::CacheEntryList& pool)
    {
        int32_t locked = 0;
        for (int32_t i = 0; i < pool.GetCount(); ++i)
            locked += pool[i]->IsLocked();
        return locked;
    }
    // Locked entries of every pool the nodes take from.
    int32_t LockedEntries()
    {
        return Locked(Cache().m_renderTargets) + Locked(Cache().m_textures) + Locked(Cache().m_rawBuffers);
    }
    void GiveBack(D3D11::RenderTarget* target)
    {
        if (target)
            Cache().UnlockRenderTarget(target);
    }

    // An RGBA8 input target of the size filled by the texel function
    // (A8B8G8R8 words: red in the low byte).
    D3D11::RenderTarget* Input(uint32_t width, uint32_t height,
                               const std::function<uint32_t(uint32_t, uint32_t)>& texel,
                               Format format = Format::R8G8B8A8_Unorm)
    {
        auto target = Core::MakeRefAdopted(new D3D11::RenderTarget);
        EXPECT_TRUE(target->Create(width, height, format, 1));
        if (format == Format::R8G8B8A8_Unorm)
        {
            std::vector<uint32_t> texels(width * height);
            for (uint32_t y = 0; y < height; ++y)
                for (uint32_t x = 0; x < width; ++x)
                    texels[y * width + x] = texel(x, y);
            m_context->UpdateSubresource(target->m_texture->m_texture.Get(), 0, nullptr, texels.data(), width * 4,
                                         0);
        }
        m_inputs.push_back(target);
        return target.Get();
    }
    // Black, opaque, with one white pixel.
    D3D11::RenderTarget* Spot(uint32_t width, uint32_t height, uint32_t spotX, uint32_t spotY)
    {
        return Input(width, height, [=](uint32_t x, uint32_t y) {
            return x == spotX && y == spotY ? 0xFFFFFFFFu : 0xFF000000u;
        });
    }
    D3D11::RenderTarget* FloatInput(uint32_t width, uint32_t height,
                                    const std::function<FilterNodeTexel(uint32_t, uint32_t)>& texel)
    {
        auto target = Core::MakeRefAdopted(new D3D11::RenderTarget);
        EXPECT_TRUE(target->Create(width, height, Format::R32G32B32A32_Float, 1));
        std::vector<FilterNodeTexel> texels(width * height);
        for (uint32_t y = 0; y < height; ++y)
            for (uint32_t x = 0; x < width; ++x)
                texels[y * width + x] = texel(x, y);
        m_context->UpdateSubresource(target->m_texture->m_texture.Get(), 0, nullptr, texels.data(),
                                     width * sizeof(FilterNodeTexel), 0);
        m_inputs.push_back(target);
        return target.Get();
    }
    std::vector<uint32_t> Texels(D3D11::RenderTarget* target)
    {
        const std::vector<uint8_t> bytes = Read(*target->m_texture);
        std::vector<uint32_t> texels(target->m_desc.width * target->m_desc.height);
        std::memcpy(texels.data(), bytes.data(), std::min(bytes.size(), texels.size() * 4));
        return texels;
    }
    std::vector<FilterNodeTexel> FloatTexels(D3D11::RenderTarget* target)
    {
        const std::vector<uint8_t> bytes = Read(*target->m_texture);
        std::vector<FilterNodeTexel> texels(target->m_desc.width * target->m_desc.height);
        std::memcpy(texels.data(), bytes.data(), std::min(bytes.size(), texels.size() * sizeof(FilterNodeTexel)));
        return texels;
    }
    // Pixels whose red is above half, as offsets from (cx, cy).
    FilterNodeOffsets Lit(D3D11::RenderTarget* target, int cx, int cy)
    {
        FilterNodeOffsets lit;
        const std::vector<uint32_t> texels = Texels(target);
        for (uint32_t y = 0; y < target->m_desc.height; ++y)
            for (uint32_t x = 0; x < target->m_desc.width; ++x)
                if ((texels[y * target->m_desc.width + x] & 0xFFu) > 128)
                    lit.insert({int(x) - cx, int(y) - cy});
        return lit;
    }
    // Runs the node's Process as the chain does and checks that it leaves
    // exactly its output locked.
    D3D11::RenderTarget* Run(VideoProcessingBaseNode& node, D3D11::RenderTarget* input)
    {
        const int32_t before = LockedEntries();
        D3D11::RenderTarget* out = nullptr;
        node.Process(m_ctx, out, input);
        EXPECT_NE(out, input);
        EXPECT_EQ(LockedEntries(), before + (out ? 1 : 0)) << "intermediates stay locked";
        return out;
    }

    std::vector<Core::Ref<D3D11::RenderTarget>> m_inputs;
};

constexpr uint32_t kFilterNodeBlack = 0xFF000000u;
constexpr uint32_t kFilterNodeWhite = 0xFFFFFFFFu;

FilterNodeOffsets FilterNodeSquare(int radius)
{
    FilterNodeOffsets square;
    for (int y = -radius; y <= radius; ++y)
        for (int x = -radius; x <= radius; ++x)
            square.insert({x, y});
    return square;
}

uint32_t FilterNodeChannel(uint32_t texel, int shift)
{
    return (texel >> shift) & 0xFFu;
}

// Each iteration is one more pass: dilating a pixel three times grows a
// 7 x 7 block, eroding that block three times leaves its centre, a blur
// spreads two pixels per iteration, and no iteration passes the input.
TEST_F(VideoFilterNodesGLTest, IteratedPassesRunOncePerIteration)
{
    if (NoDevice())
        GTEST_SKIP();
    D3D11::RenderTarget* pixel = Spot(16, 16, 8, 8);
    D3D11::RenderTarget* block = Input(16, 16, [](uint32_t x, uint32_t y) {
        return x >= 5 && x <= 11 && y >= 5 && y <= 11 ? kFilterNodeWhite : kFilterNodeBlack;
    });
    struct Case
    {
        const char* name;
        std::function<std::unique_ptr<VideoProcessingBaseNode>(int32_t)> make;
        int32_t iterations;
        D3D11::RenderTarget* input;
        FilterNodeOffsets lit;
    };
    auto erode = [](int32_t n) {
        auto node = std::make_unique<VideoErodeNode>();
        node->m_iterations = n;
        return node;
    };
    auto dilate = [](int32_t n) {
        auto node = std::make_unique<VideoDilateNode>();
        node->m_iterations = n;
        return node;
    };
    const Case cases[] = {
        {"erode 1", erode, 1, block, FilterNodeSquare(2)},
        {"erode 3", erode, 3, block, FilterNodeSquare(0)},
        {"erode 4", erode, 4, block, {}},
        {"dilate 1", dilate, 1, pixel, FilterNodeSquare(1)},
        {"dilate 3", dilate, 3, pixel, FilterNodeSquare(3)},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        std::unique_ptr<VideoProcessingBaseNode> node = c.make(c.iterations);
        D3D11::RenderTarget* out = Run(*node, c.input);
        ASSERT_NE(out, nullptr);
        EXPECT_EQ(out->m_desc.width, 16u);
        EXPECT_EQ(out->m_desc.format, Format::R8G8B8A8_Unorm);
        EXPECT_EQ(Lit(out, 8, 8), c.lit);
        GiveBack(out);
    }

    // Zero iterations: nothing drawn, the input passes.
    for (int32_t iterations : {0, -2})
    {
        VideoErodeNode erodeNode;
        erodeNode.m_iterations = iterations;
        VideoBlurNode blurNode;
        blurNode.m_iterations = iterations;
        EXPECT_EQ(Run(erodeNode, block), nullptr);
        EXPECT_EQ(Run(blurNode, block), nullptr);
    }

    // The binomial blur reaches two pixels out per iteration (read in
    // floats: the farthest weights are below an 8-bit step).
    D3D11::RenderTarget* floatPixel = FloatInput(16, 16, [](uint32_t x, uint32_t y) {
        return x == 8 && y == 8 ? FilterNodeTexel{1.0f, 1.0f, 1.0f, 1.0f} : FilterNodeTexel{0.0f, 0.0f, 0.0f, 1.0f};
    });
    for (const auto& [iterations, reach] : {std::pair{1, 2}, std::pair{2, 4}, std::pair{3, 6}})
    {
        SCOPED_TRACE(iterations);
        VideoBlurNode blur;
        blur.m_iterations = iterations;
        D3D11::RenderTarget* out = Run(blur, floatPixel);
        ASSERT_NE(out, nullptr);
        EXPECT_EQ(out->m_desc.format, Format::R32G32B32A32_Float);
        const std::vector<FilterNodeTexel> texels = FloatTexels(out);
        int farthest = 0;
        float sum = 0.0f;
        for (uint32_t y = 0; y < 16; ++y)
            for (uint32_t x = 0; x < 16; ++x)
            {
                sum += texels[y * 16 + x][0];
                if (texels[y * 16 + x][0] > 0.0f)
                    farthest = std::max({farthest, std::abs(int(x) - 8), std::abs(int(y) - 8)});
            }
        EXPECT_EQ(farthest, reach);
        EXPECT_NEAR(sum, 1.0f, 1e-4f);
        GiveBack(out);
    }
}

// In a chain each filter processes its parent's result: a dilation
// followed by an erosion closes a single pixel back to itself, and a
// downsample under an upsample returns the input's size; nothing stays
// locked but the result the caller receives.
TEST_F(VideoFilterNodesGLTest, FiltersRunAsAChain)
{
    if (NoDevice())
        GTEST_SKIP();
    constexpr int32_t kChainEnd = 1000000;
    D3D11::RenderTarget* pixel = Spot(16, 16, 5, 9);
    VideoDilateNode dilate;
    VideoErodeNode erode;
    VideoDownsampleNode down;
    VideoUpsampleNode up;
    for (VideoProcessingBaseNode* node : std::initializer_list<VideoProcessingBaseNode*>{&dilate, &erode, &down, &up})
        node->SetEndTime(kChainEnd);
    dilate.AddChild(&erode);
    up.AddChild(&down);
    const int32_t before = LockedEntries();
    D3D11::RenderTarget* colour = nullptr;
    D3D11::RenderTarget* secondary = nullptr;
    dilate.Update(m_ctx, colour, secondary, pixel, nullptr);
    ASSERT_NE(colour, nullptr);
    EXPECT_NE(colour, pixel);
    EXPECT_EQ(Lit(colour, 5, 9), FilterNodeSquare(0));
    EXPECT_EQ(LockedEntries(), before + 1);
    GiveBack(colour);
    colour = nullptr;
    up.Update(m_ctx, colour, secondary, pixel, nullptr);
    ASSERT_NE(colour, nullptr);
    EXPECT_EQ(colour->m_desc.width, 16u);
    EXPECT_EQ(colour->m_desc.height, 16u);
    EXPECT_EQ(LockedEntries(), before + 1);
    GiveBack(colour);
    EXPECT_EQ(secondary, nullptr);
    dilate.RemoveChild(&erode);
    up.RemoveChild(&down);
}

// Pyramid sizes halve by integer division and double exactly; the format
// is the input's and a flat image keeps its colour in every mode.
TEST_F(VideoFilterNodesGLTest, PyramidStepsHalveAndDoubleTheImage)
{
    if (NoDevice())
        GTEST_SKIP();
    constexpr uint32_t kColour = 0xFF336699u;
    auto flat = [](uint32_t, uint32_t) { return kColour; };
    struct Case
    {
        bool down;
        int32_t mode;
        int32_t iterations;
        uint32_t width, height;
        uint32_t outWidth, outHeight;
    };
    const Case cases[] = {
        {true, 0, 2, 640, 480, 160, 120}, {true, 0, 2, 641, 481, 160, 120}, {true, 1, 1, 64, 32, 32, 16},
        {true, 2, 1, 64, 32, 32, 16},     {true, 3, 1, 64, 32, 32, 16},     {true, 4, 3, 64, 32, 8, 4},
        {false, 0, 1, 320, 240, 640, 480}, {false, 0, 2, 16, 8, 64, 32},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(testing::Message() << (c.down ? "down" : "up") << " mode " << c.mode << " x" << c.iterations
                                        << " " << c.width << " x " << c.height);
        D3D11::RenderTarget* input = Input(c.width, c.height, flat);
        D3D11::RenderTarget* out = nullptr;
        if (c.down)
        {
            VideoDownsampleNode node;
            node.m_iterations = c.iterations;
            node.m_mode = c.mode;
            out = Run(node, input);
        }
        else
        {
            VideoUpsampleNode node;
            node.m_iterations = c.iterations;
            out = Run(node, input);
        }
        ASSERT_NE(out, nullptr);
        EXPECT_EQ(out->m_desc.width, c.outWidth);
        EXPECT_EQ(out->m_desc.height, c.outHeight);
        EXPECT_EQ(out->m_desc.format, Format::R8G8B8A8_Unorm);
        const std::vector<uint32_t> texels = Texels(out);
        for (int shift : {0, 8, 16})
            EXPECT_NEAR(int(FilterNodeChannel(texels[texels.size() / 2 + c.outWidth / 2], shift)),
                        int(FilterNodeChannel(kColour, shift)), 1);
        GiveBack(out);
    }

    // The upsample keeps a float format; no iteration passes the input.
    D3D11::RenderTarget* floats =
        FloatInput(8, 4, [](uint32_t, uint32_t) { return FilterNodeTexel{0.25f, 2.0f, -1.0f, 1.0f}; });
    VideoUpsampleNode up;
    D3D11::RenderTarget* out = Run(up, floats);
    ASSERT_NE(out, nullptr);
    EXPECT_EQ(out->m_desc.format, Format::R32G32B32A32_Float);
    EXPECT_EQ(out->m_desc.width, 16u);
    EXPECT_FLOAT_EQ(FloatTexels(out)[5 * 16 + 7][1], 2.0f);
    GiveBack(out);
    up.m_iterations = 0;
    EXPECT_EQ(Run(up, floats), nullptr);
    VideoDownsampleNode down;
    down.m_iterations = 0;
    EXPECT_EQ(Run(down, floats), nullptr);
    // Halving past one pixel ends at the last image that has pixels.
    down.m_iterations = 10;
    out = Run(down, floats);
    ASSERT_NE(out, nullptr);
    EXPECT_EQ(out->m_desc.width, 2u);
    EXPECT_EQ(out->m_desc.height, 1u);
    GiveBack(out);
}

// A ramp across a vertical edge: the plain and Sobel detectors light the
// three columns with a gradient, the suppressed edges of mode 2 keep only
// the strongest, in the suppression's 8-bit format rather than the
// gradient's; an unknown mode passes the input.
TEST_F(VideoFilterNodesGLTest, EdgeModesAndSuppressedEdges)
{
    if (NoDevice())
        GTEST_SKIP();
    D3D11::RenderTarget* ramp = Input(16, 16, [](uint32_t x, uint32_t) {
        return x < 7 ? kFilterNodeBlack : x == 7 ? 0xFF808080u : kFilterNodeWhite;
    });
    struct Case
    {
        int32_t mode;
        std::set<int> columns;
    };
    const Case cases[] = {{0, {6, 7, 8}}, {1, {6, 7, 8}}, {2, {7}}};
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.mode);
        VideoEdgeDetectNode node;
        node.m_mode = c.mode;
        D3D11::RenderTarget* out = Run(node, ramp);
        ASSERT_NE(out, nullptr);
        EXPECT_EQ(out->m_desc.format, Format::R8G8B8A8_Unorm);
        std::set<int> columns;
        for (const auto& [x, y] : Lit(out, 0, 0))
            if (y == 8)
                columns.insert(x);
        EXPECT_EQ(columns, c.columns);
        GiveBack(out);
    }
    VideoEdgeDetectNode unknown;
    unknown.m_mode = 3;
    EXPECT_EQ(Run(unknown, ramp), nullptr);
}

// Single operations: luminance greys the image, bit crushing rounds to the
// level count, the identity transform copies and a half turn mirrors both
// axes.
TEST_F(VideoFilterNodesGLTest, SingleOperationNodesDrawTheirOperation)
{
    if (NoDevice())
        GTEST_SKIP();
    D3D11::RenderTarget* red = Input(8, 8, [](uint32_t, uint32_t) { return 0xFF0000FFu; });
    VideoLuminanceNode luminance;
    D3D11::RenderTarget* out = Run(luminance, red);
    ASSERT_NE(out, nullptr);
    const uint32_t grey = Texels(out)[9];
    EXPECT_EQ(FilterNodeChannel(grey, 0), FilterNodeChannel(grey, 8));
    EXPECT_EQ(FilterNodeChannel(grey, 0), FilterNodeChannel(grey, 16));
    EXPECT_GT(FilterNodeChannel(grey, 0), 0u);
    EXPECT_LT(FilterNodeChannel(grey, 0), 255u);
    GiveBack(out);

    // 77 / 255 is about 0.3.
    D3D11::RenderTarget* dark = Input(8, 8, [](uint32_t, uint32_t) { return 0xFF4D4D4Du; });
    for (const auto& [levels, expected] : {std::pair{2.0f, 128u}, std::pair{4.0f, 64u}, std::pair{10.0f, 77u}})
    {
        SCOPED_TRACE(levels);
        VideoBitCrushNode crush;
        crush.m_crushLevelCount.m_currentValue = levels;
        out = Run(crush, dark);
        ASSERT_NE(out, nullptr);
        EXPECT_NEAR(int(FilterNodeChannel(Texels(out)[0], 0)), int(expected), 1);
        GiveBack(out);
    }

    D3D11::RenderTarget* spot = Spot(8, 8, 2, 3);
    VideoTransformNode transform;
    out = Run(transform, spot);
    ASSERT_NE(out, nullptr);
    EXPECT_EQ(Lit(out, 0, 0), (FilterNodeOffsets{{2, 3}}));
    GiveBack(out);
    transform.m_rotation.m_currentValue = 3.14159265f;
    out = Run(transform, spot);
    ASSERT_NE(out, nullptr);
    EXPECT_EQ(Lit(out, 0, 0), (FilterNodeOffsets{{5, 4}}));
    GiveBack(out);
}

// The nine-pixel box of the blur levels, clamped at the borders.
std::vector<FilterNodeTexel> FilterNodeBox(const std::vector<FilterNodeTexel>& image, int width, int height, int dx,
                                           int dy)
{
    std::vector<FilterNodeTexel> out(image.size());
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
        {
            FilterNodeTexel sum{};
            for (int k = -4; k <= 4; ++k)
            {
                const int sx = std::clamp(x + k * dx, 0, width - 1);
                const int sy = std::clamp(y + k * dy, 0, height - 1);
                for (int c = 0; c < 4; ++c)
                    sum[c] += image[sy * width + sx][c];
            }
            for (int c = 0; c < 4; ++c)
                out[y * width + x][c] = sum[c] / 9.0f;
        }
    return out;
}

// Levels 2: the image blurred twice (2 box blurs of both axes) keeps its
// colour, and its alpha is the luminance of its difference from the image
// blurred four times, times Difference Scale.
TEST_F(VideoFilterNodesGLTest, ExtractDetailIsTheStepBetweenTwoBlurLevels)
{
    if (NoDevice())
        GTEST_SKIP();
    constexpr int kSide = 24;
    auto texel = [](uint32_t x, uint32_t y) {
        const bool inside = x >= 8 && x < 14 && y >= 6 && y < 16;
        return inside ? FilterNodeTexel{1.0f, 0.5f, 0.25f, 1.0f} : FilterNodeTexel{0.0f, 0.0f, 0.0f, 1.0f};
    };
    D3D11::RenderTarget* input = FloatInput(kSide, kSide, texel);
    std::vector<FilterNodeTexel> image(kSide * kSide);
    for (int y = 0; y < kSide; ++y)
        for (int x = 0; x < kSide; ++x)
            image[y * kSide + x] = texel(x, y);
    auto blurTwice = [](std::vector<FilterNodeTexel> v) {
        for (int i = 0; i < 2; ++i)
            v = FilterNodeBox(FilterNodeBox(v, kSide, kSide, 1, 0), kSide, kSide, 0, 1);
        return v;
    };
    const std::vector<FilterNodeTexel> two = blurTwice(image);
    const std::vector<FilterNodeTexel> four = blurTwice(two);

    VideoExtractDetailNode node;
    node.m_levels = 2;
    node.m_differenceScale.m_currentValue = 8.0f;
    D3D11::RenderTarget* out = Run(node, input);
    ASSERT_NE(out, nullptr);
    EXPECT_EQ(out->m_desc.format, Format::R32G32B32A32_Float);
    const std::vector<FilterNodeTexel> result = FloatTexels(out);
    int partial = 0;
    for (int i = 0; i < kSide * kSide; ++i)
    {
        const float luminance = 0.299f * std::abs(two[i][0] - four[i][0]) + 0.587f * std::abs(two[i][1] - four[i][1]) +
                                0.114f * std::abs(two[i][2] - four[i][2]);
        const float alpha = std::clamp(luminance * 8.0f, 0.0f, 1.0f);
        partial += alpha > 0.05f && alpha < 0.95f;
        for (int c = 0; c < 3; ++c)
            ASSERT_NEAR(result[i][c], two[i][c], 1e-4f) << i;
        ASSERT_NEAR(result[i][3], alpha, 1e-3f) << i;
    }
    // The case tells the levels apart only where the alpha is not clamped.
    EXPECT_GT(partial, 20);
    GiveBack(out);

    node.m_levels = 0;
    EXPECT_EQ(Run(node, input), nullptr);
}

// The DXT cycle covers whole blocks: a 100-pixel side has 25 of them and
// a 102-pixel one 26, and every pixel of the image comes back, the last
// block column and row included.
TEST_F(VideoFilterNodesGLTest, DXTCycleCoversTheWholeImage)
{
    if (NoDevice())
        GTEST_SKIP();
    constexpr uint32_t kRed = 0xFF0000FFu;
    constexpr uint32_t kBlue = 0xFFFF0000u;
    auto dxt = std::make_unique<VideoDXTCompressNode>();
    VideoDXTCompressNode& node = *dxt;
    ASSERT_NE(node.m_compressor, nullptr);
    EXPECT_NE(DXTCompressionPostProcess::SharedEffect(), nullptr);
    struct Case
    {
        uint32_t width, height;
        uint32_t blocksX, blocksY;
    };
    for (const Case& c : {Case{100, 100, 25, 25}, Case{102, 98, 26, 25}, Case{13, 7, 4, 2}})
    {
        SCOPED_TRACE(testing::Message() << c.width << " x " << c.height);
        // The colours meet on a block boundary: a block holding both and
        // the compressor's black padding would need three colours.
        auto texel = [&](uint32_t x, uint32_t) { return x < c.width / 8 * 4 ? kRed : kBlue; };
        D3D11::RenderTarget* input = Input(c.width, c.height, texel);
        D3D11::RenderTarget* out = Run(node, input);
        ASSERT_NE(out, nullptr);
        EXPECT_EQ(out->m_desc.width, c.width);
        EXPECT_EQ(out->m_desc.height, c.height);
        EXPECT_EQ(out->m_desc.format, Format::R8G8B8A8_Unorm);
        // The block texture was made with one texel per block.
        bool blocks = false;
        for (int32_t i = 0; i < Cache().m_textures.GetCount(); ++i)
        {
            const D3D11::RenderTargetCache::CacheEntry& entry = *Cache().m_textures[i];
            const auto* texture = static_cast<const D3D11::Texture*>(entry.resource);
            blocks |= entry.keyWidth == c.blocksX && entry.keyHeight == c.blocksY &&
                      texture->m_desc.format == Format::R32G32_Uint;
        }
        EXPECT_TRUE(blocks);
        const std::vector<uint32_t> texels = Texels(out);
        int wrong = 0;
        for (uint32_t y = 0; y < c.height; ++y)
            for (uint32_t x = 0; x < c.width; ++x)
            {
                const uint32_t expected = texel(x, y), actual = texels[y * c.width + x];
                for (int shift : {0, 8, 16})
                    wrong += std::abs(int(FilterNodeChannel(actual, shift)) -
                                      int(FilterNodeChannel(expected, shift))) > 8;
            }
        EXPECT_EQ(wrong, 0);
        GiveBack(out);
    }
    // The compressor's effect is the post chain's shared one, released
    // with its last holder.
    dxt.reset();
    EXPECT_EQ(DXTCompressionPostProcess::SharedEffect(), nullptr);
}

// The frequency filter: small images pass, the FFT is made for the next
// powers of two and kept while the size maps to it, and the low-pass
// keeps flat colour while it flattens a one-pixel stripe pattern.
TEST_F(VideoFilterNodesGLTest, FrequencyFilterSizesAndLowPass)
{
    if (NoDevice())
        GTEST_SKIP();
    constexpr uint32_t kColour = 0xFF3366CCu;
    auto flat = [](uint32_t, uint32_t) { return kColour; };
    auto node = std::make_unique<VideoFrequencyFilterNode>();
    ASSERT_NE(node->m_shader.Get(), nullptr);
    EXPECT_EQ(VideoFrequencyFilterNode::SharedEffect(), node->m_shader.Get());

    for (const auto& [width, height] : {std::pair{15u, 600u}, std::pair{600u, 15u}})
    {
        EXPECT_EQ(Run(*node, Input(width, height, flat)), nullptr);
        EXPECT_EQ(node->m_fft, nullptr);
    }

    D3D11::RenderTarget* large = Input(640, 480, flat);
    D3D11::RenderTarget* out = Run(*node, large);
    ASSERT_NE(out, nullptr);
    ASSERT_NE(node->m_fft, nullptr);
    EXPECT_EQ(node->m_fft->GetWidth(), 1024u);
    EXPECT_EQ(node->m_fft->GetHeight(), 512u);
    // The passes were given the transform's size, and the draw came last.
    for (const auto& [semantic, expected] : {std::pair{"FFTWIDTH", 1024u}, std::pair{"FFTHEIGHT", 512u}})
    {
        uint32_t value = 0;
        const D3D11::ShaderParam* param = node->m_shader->GetParamBySemantic(semantic);
        ASSERT_NE(param, nullptr) << semantic;
        EXPECT_TRUE(node->m_shader->GetEffect()->GetValue(param->GetIndex(), &value, sizeof(value)));
        EXPECT_EQ(value, expected) << semantic;
    }
    const D3D11::ShaderTechnique* last = node->m_shader->GetSelectedTechnique();
    ASSERT_NE(last, nullptr);
    EXPECT_EQ(last->GetDesc().name, "CopyToScreen");
    EXPECT_EQ(out->m_desc.width, 640u);
    EXPECT_EQ(out->m_desc.height, 480u);
    EXPECT_EQ(out->m_desc.format, Format::R8G8B8A8_Unorm);
    {
        const std::vector<uint32_t> texels = Texels(out);
        int wrong = 0;
        for (uint32_t texel : texels)
            for (int shift : {0, 8, 16, 24})
                wrong += std::abs(int(FilterNodeChannel(texel, shift)) - int(FilterNodeChannel(kColour, shift))) > 2;
        EXPECT_EQ(wrong, 0);
    }
    GiveBack(out);
    // The next frame reuses the transform.
    const D3D11::FFT* fft = node->m_fft.get();
    out = Run(*node, large);
    EXPECT_EQ(node->m_fft.get(), fft);
    GiveBack(out);

    // One-pixel stripes are the highest frequency across: they become their
    // mean grey, with the image size a power of two so no padding is seen.
    D3D11::RenderTarget* stripes =
        Input(64, 32, [](uint32_t x, uint32_t) { return x % 2 ? kFilterNodeWhite : kFilterNodeBlack; });
    out = Run(*node, stripes);
    ASSERT_NE(out, nullptr);
    EXPECT_EQ(node->m_fft->GetWidth(), 64u);
    EXPECT_EQ(node->m_fft->GetHeight(), 32u);
    {
        const std::vector<uint32_t> texels = Texels(out);
        for (uint32_t i : {0u, 1u, 33u, 64u * 16 + 31, 64u * 32 - 1})
            for (int shift : {0, 8, 16})
                EXPECT_NEAR(int(FilterNodeChannel(texels[i], shift)), 128, 2) << i;
    }
    GiveBack(out);

    // The effect is shared while a node holds it and goes with the last.
    auto second = std::make_unique<VideoFrequencyFilterNode>();
    EXPECT_EQ(second->m_shader.Get(), node->m_shader.Get());
    node.reset();
    EXPECT_NE(VideoFrequencyFilterNode::SharedEffect(), nullptr);
    second.reset();
    EXPECT_EQ(VideoFrequencyFilterNode::SharedEffect(), nullptr);
}

} // namespace
} // namespace Halvenmark::Fwd
