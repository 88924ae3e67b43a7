/*
 * Drives the background subtraction node frame by frame and inspects its mask output and the
 * 20-slice history texture behind it. A run takes an uploaded input, calls Process and returns an
 * output target that stays locked in the cache until GiveBack. The node carries its model and
 * frame counter from one run to the next, so the order of runs matters: a first run builds the
 * history, and after it a test can overwrite the slices to set up exact sample counts for the next
 * frame.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <functional>
#include <memory>
#include <set>
#include <utility>
#include <vector>

#include "D3D11/D3D11TestDevice.h"
#include "D3D11/RenderTarget.h"
#include "D3D11/RenderTargetCache.h"
#include "D3D11/Texture.h"
#include "D3D11/TextureArray.h"
#include "Fwd/Render/BaseShader.h"
#include "Fwd/Render/RenderContext.h"
#include "Fwd/Render/RenderManager.h"
#include "Fwd/Video/VideoBackgroundSubtractNode.h"
#include "Platform/Gpu/GpuTypes.h"
#include "Scenegraph/Graph/Envelope.h"

namespace Halvenmark::Fwd {
namespace {

constexpr uint32_t kVibeBlack = 0xFF000000u;
constexpr uint32_t kVibeWhite = 0xFFFFFFFFu;

// An opaque grey of the byte value (A8B8G8R8).
constexpr uint32_t VibeGrey(uint32_t v)
{
    // The value has to fit a byte, as the shifts do not mask it; 128 packs to 0xFF808080.
    return 0xFF000000u | (v << 16) | (v << 8) | v;
}

class VideoBackgroundSubtractNodeGLTest : public D3D11::Test::D3D11GLTest
{
protected:
    static constexpr uint32_t kSide = 16;

    void SetUp() override
    {
        D3D11GLTest::SetUp();
        if (IsSkipped() || NoDevice())
            return;
        m_manager = std::make_unique<RenderManager>();
        m_ctx.m_renderManager = m_manager.get();
    }
    void TearDown() override
    {
        if (m_renderDevice)
        {
            // A D3D11 context holds references to what is bound, so it is cleared before the
            // fixture lets go of its inputs and the manager. The base tear-down comes after that,
            // and without a device there is nothing to release here.
            m_context->ClearState();
            m_inputs.clear();
            m_manager.reset();
        }
        D3D11GLTest::TearDown();
    }
    D3D11::RenderTargetCache& Cache() { return *m_renderDevice->m_renderTargetCache; }
    void GiveBack(D3D11::RenderTarget* target)
    {
        if (target)
            Cache().UnlockRenderTarget(target);
    }
    D3D11::RenderTarget* Input(uint32_t width, uint32_t height,
                               const std::function<uint32_t(uint32_t, uint32_t)>& texel)
    {
        auto target = Core::MakeRefAdopted(new D3D11::RenderTarget);
        EXPECT_TRUE(target->Create(width, height, Platform::Gpu::Format::R8G8B8A8_Unorm, 1));
        std::vector<uint32_t> texels(width * height);
        for (uint32_t y = 0; y < height; ++y)
            for (uint32_t x = 0; x < width; ++x)
                texels[y * width + x] = texel(x, y);
        m_context->UpdateSubresource(target->m_texture->m_texture.Get(), 0, nullptr, texels.data(), width * 4, 0);
        // The fixture keeps a reference so that the returned raw pointer stays good until
        // TearDown. These targets do not come from the cache and must not be passed to GiveBack.
        m_inputs.push_back(target);
        return target.Get();
    }
    D3D11::RenderTarget* Uniform(uint32_t texel, uint32_t side = kSide)
    {
        return Input(side, side, [=](uint32_t, uint32_t) { return texel; });
    }
    static std::vector<uint32_t> Words(const std::vector<uint8_t>& bytes, size_t count)
    {
        std::vector<uint32_t> words(count);
        // Copies no more than either side holds: a short read leaves the remaining words 0, a long
        // one is cut off.
        std::memcpy(words.data(), bytes.data(), std::min(bytes.size(), count * 4));
        return words;
    }
    std::vector<uint32_t> Texels(D3D11::RenderTarget* target)
    {
        return Words(Read(*target->m_texture), target->m_desc.width * target->m_desc.height);
    }
    std::vector<uint32_t> Slice(const VideoBackgroundSubtractNode& node, uint32_t slice)
    {
        // The slice number doubles as the subresource index, which holds for an array with a
        // single mip level. The history has to exist, so a run must come before the first read.
        const D3D11::TextureArray& history = *node.m_history;
        return Words(Platform::Gpu::Test::ReadSubresource(m_device, m_context, history.m_texture.Get(), slice),
                     history.m_desc.width * history.m_desc.height);
    }
    // Every pixel of each slice the texel the function gives for it.
    void SetModel(VideoBackgroundSubtractNode& node, const std::function<uint32_t(uint32_t)>& slice)
    {
        // Needs an earlier run at the kSide size to have a history to write to. The ASSERT leaves
        // just this helper, not the calling test.
        ASSERT_TRUE(node.m_history);
        for (uint32_t s = 0; s < VideoBackgroundSubtractNode::kHistorySlices; ++s)
        {
            const std::vector<uint32_t> texels(kSide * kSide, slice(s));
            m_context->UpdateSubresource(node.m_history->m_texture.Get(), s, nullptr, texels.data(), kSide * 4, 0);
        }
    }
    D3D11::RenderTarget* Run(VideoBackgroundSubtractNode& node, D3D11::RenderTarget* input)
    {
        D3D11::RenderTarget* out = nullptr;
        node.Process(m_ctx, out, input);
        return out;
    }
    // The pixels of the output that are white.
    std::set<std::pair<uint32_t, uint32_t>> White(D3D11::RenderTarget* out)
    {
        // A texel neither white nor black is reported here, so the mask is held to two values even
        // where a test looks at the set alone.
        std::set<std::pair<uint32_t, uint32_t>> white;
        const std::vector<uint32_t> texels = Texels(out);
        for (uint32_t y = 0; y < out->m_desc.height; ++y)
            for (uint32_t x = 0; x < out->m_desc.width; ++x)
                if (texels[y * out->m_desc.width + x] == kVibeWhite)
                    white.insert({x, y});
                else
                    EXPECT_EQ(texels[y * out->m_desc.width + x], kVibeBlack) << x << ", " << y;
        return white;
    }

    RenderContext m_ctx;
    std::unique_ptr<RenderManager> m_manager;
    std::vector<Core::Ref<D3D11::RenderTarget>> m_inputs;
};

// The first frame builds all 20 slices from itself and reads as background
// everywhere; a white square moved in next reads white exactly there once
// the mask is opened.
TEST_F(VideoBackgroundSubtractNodeGLTest, FirstFrameIsBackgroundAndNewSquareForeground)
{
    if (NoDevice())
        GTEST_SKIP();
    VideoBackgroundSubtractNode node;
    ASSERT_NE(VideoBackgroundSubtractNode::SharedEffect(), nullptr);
    // Steps of 13 across and 7 down let the slice comparison below notice a swapped axis or a
    // shifted row: (1, 0) is 13, (0, 1) is 7.
    auto pattern = [](uint32_t x, uint32_t y) { return VibeGrey((x * 13 + y * 7) % 64); };
    D3D11::RenderTarget* out = Run(node, Input(kSide, kSide, pattern));
    ASSERT_NE(out, nullptr);
    EXPECT_EQ(out->m_desc.width, kSide);
    EXPECT_TRUE(White(out).empty());
    GiveBack(out);
    EXPECT_EQ(node.m_frameCounter, 1u);
    ASSERT_TRUE(node.m_history);
    EXPECT_EQ(node.m_history->m_desc.arraySize, VideoBackgroundSubtractNode::kHistorySlices);
    // Slice 19 is only written by the build: it still holds the frame.
    const std::vector<uint32_t> last = Slice(node, 19);
    for (uint32_t y = 0; y < kSide; ++y)
        for (uint32_t x = 0; x < kSide; ++x)
            ASSERT_EQ(last[y * kSide + x], pattern(x, y)) << x << ", " << y;

    // A second node starts from an all-black model, so the 16 white pixels differ from every
    // sample.
    VideoBackgroundSubtractNode square;
    GiveBack(Run(square, Uniform(kVibeBlack)));
    out = Run(square, Input(kSide, kSide, [](uint32_t x, uint32_t y) {
        return x >= 6 && x < 10 && y >= 6 && y < 10 ? kVibeWhite : kVibeBlack;
    }));
    ASSERT_NE(out, nullptr);
    std::set<std::pair<uint32_t, uint32_t>> expected;
    for (uint32_t y = 6; y < 10; ++y)
        for (uint32_t x = 6; x < 10; ++x)
            expected.insert({x, y});
    EXPECT_EQ(White(out), expected);
    GiveBack(out);
}

// With tolerance 0 every differing sample counts, samples of alpha 0 never
// do and slice 19 is no sample: a pixel is background when at least four
// valid samples equal it.
TEST_F(VideoBackgroundSubtractNodeGLTest, ForegroundNeedsSixteenFarValidSamples)
{
    if (NoDevice())
        GTEST_SKIP();
    const uint32_t frame = VibeGrey(128);
    const uint32_t nearSample = frame;
    const uint32_t farSample = VibeGrey(129);
    const uint32_t farInvisible = VibeGrey(200) & 0x00FFFFFFu;
    struct Case
    {
        const char* name;
        uint32_t nearSamples; // Slices 0 .. n - 1 equal the frame.
        uint32_t others;      // The rest of slices 0 .. 18.
        uint32_t slice19;
        bool foreground;
    };
    // Slices 0 to 18 are 19 samples: three near leave 16 far, enough for foreground, and four
    // leave 15. In the third case slice 19 would be a fourth near sample if it counted. In the
    // last one no far sample is valid, so none counts towards the sixteen.
    const Case cases[] = {
        {"three near", 3, farSample, farSample, true},
        {"four near", 4, farSample, farSample, false},
        {"three near, slice 19 near too", 3, farSample, nearSample, true},
        {"none near, all far of alpha 0", 0, farInvisible, farSample, false},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        VideoBackgroundSubtractNode node;
        GiveBack(Run(node, Uniform(frame)));
        SetModel(node, [&](uint32_t s) { return s == 19 ? c.slice19 : s < c.nearSamples ? nearSample : c.others; });
        D3D11::RenderTarget* out = Run(node, Uniform(frame));
        ASSERT_NE(out, nullptr);
        EXPECT_EQ(Texels(out)[8 * kSide + 8], c.foreground ? kVibeWhite : kVibeBlack);
        GiveBack(out);
    }
}

// A background pixel writes its value into slice R(y 3001 + x + counter)
// mod 19 and takes one neighbour's into slice R(13 k + counter + 1337) mod
// 19; nothing else changes.
TEST_F(VideoBackgroundSubtractNodeGLTest, UpdateSlicesFollowTheHash)
{
    if (NoDevice())
        GTEST_SKIP();
    VideoBackgroundSubtractNode node;
    node.m_differenceTolerance.m_currentValue = 10.0f; // Everything is background.
    GiveBack(Run(node, Uniform(kVibeBlack)));
    GiveBack(Run(node, Uniform(kVibeBlack)));
    // Read before the third run, because that run hashes with the value the counter has on entry,
    // here 2.
    const uint32_t counter = node.m_frameCounter;
    ASSERT_EQ(counter, 2u);
    GiveBack(Run(node, Uniform(VibeGrey(128))));
    const uint32_t x = 5;
    const uint32_t y = 9;
    // The two keys swap the axes: for (5, 9) the own slice hashes 9 * 3001 + 5 + 2 = 27016, while
    // the diffused one uses k = 5 * 3001 + 9 = 15014. Both may land on one slice, which the check
    // below allows for. The pixel is off the border, so all eight neighbours exist and carry the
    // same grey.
    const uint32_t own = VideoBackgroundSubtractNode::Random(y * 3001 + x + counter) % 19;
    const uint32_t k = x * 3001 + y;
    const uint32_t diffused = VideoBackgroundSubtractNode::Random(13 * k + counter + 1337) % 19;
    for (uint32_t s = 0; s < VideoBackgroundSubtractNode::kHistorySlices; ++s)
    {
        SCOPED_TRACE(s);
        const bool written = s == own || s == diffused;
        EXPECT_EQ(Slice(node, s)[y * kSide + x], written ? VibeGrey(128) : kVibeBlack);
    }
    // On the left column the walk's last neighbour decides: one outside the
    // image brings in a zero sample of alpha 0.
    const int offsets[8][2] = {{-1, -1}, {0, -1}, {1, -1}, {-1, 0}, {1, 0}, {-1, 1}, {0, 1}, {1, 1}};
    // Rows 0 and 15 are left out so that a neighbour can fall outside on the left alone, and the
    // sign of its x offset decides.
    for (uint32_t row = 1; row < kSide - 1; ++row)
    {
        SCOPED_TRACE(row);
        const uint32_t key = row; // x = 0
        const uint32_t start = VideoBackgroundSubtractNode::Random(7 * key + counter + 1137) & 7;
        const uint32_t slice = VideoBackgroundSubtractNode::Random(13 * key + counter + 1337) % 19;
        // Eight steps from start, wrapping at 8, end one place before it: start 1 ends at offset
        // 0, (-1, -1), outside the image, while start 0 ends at offset 7, (1, 1), inside.
        const bool outside = offsets[(start + 7) & 7][0] < 0;
        EXPECT_EQ(Slice(node, slice)[row * kSide], outside ? 0u : VibeGrey(128));
    }
    // The hash in wrapping 32-bit arithmetic.
    EXPECT_EQ(VideoBackgroundSubtractNode::Random(0), 1376312589u);
    // An input of 1 is first turned into 8193, that is 8192 + 1, and the products wrap modulo 2^32
    // before the mask clears the top bit. An input of 0 leaves just the added constant.
    EXPECT_EQ(VideoBackgroundSubtractNode::Random(1), (8193u * (8193u * 8193u * 15731u + 789221u) + 1376312589u) &
                                                          0x7FFFFFFFu);
}

// A new input size rebuilds the model from that frame and restarts the
// counter; ResetState drops the model.
TEST_F(VideoBackgroundSubtractNodeGLTest, SizeChangeRebuildsTheModel)
{
    if (NoDevice())
        GTEST_SKIP();
    VideoBackgroundSubtractNode node;
    for (int i = 0; i < 3; ++i)
        GiveBack(Run(node, Uniform(kVibeBlack)));
    EXPECT_EQ(node.m_frameCounter, 3u);
    // White differs from every black sample, so a black result and a counter of 1 show that the
    // model was rebuilt and not merely compared.
    D3D11::RenderTarget* out = Run(node, Uniform(kVibeWhite, 8));
    ASSERT_NE(out, nullptr);
    EXPECT_EQ(out->m_desc.width, 8u);
    EXPECT_EQ(node.m_history->m_desc.width, 8u);
    EXPECT_EQ(node.m_frameCounter, 1u);
    for (uint32_t texel : Texels(out))
        EXPECT_EQ(texel, kVibeBlack);
    GiveBack(out);
    node.ResetState();
    EXPECT_FALSE(node.m_history);
    out = nullptr;
    node.Process(m_ctx, out, nullptr);
    EXPECT_EQ(out, nullptr);
}

// The visualisation is the mean of the valid samples: the zero samples
// the border diffusion brings in are left out.
TEST_F(VideoBackgroundSubtractNodeGLTest, VisualiseIsTheMeanOfValidSamples)
{
    if (NoDevice())
        GTEST_SKIP();
    VideoBackgroundSubtractNode node;
    GiveBack(Run(node, Uniform(kVibeWhite)));
    // 9 samples of 51, 8 of 102, two empty: the frame is far from all 17.
    SetModel(node, [](uint32_t s) { return s >= 17 && s < 19 ? 0u : s % 2 == 0 ? VibeGrey(51) : VibeGrey(102); });
    node.m_visualise = 1;
    D3D11::RenderTarget* out = Run(node, Uniform(kVibeWhite));
    ASSERT_NE(out, nullptr);
    // (9 * 51 + 8 * 102) / 17 = 75; with the two empty samples counted it would be 1275 / 19,
    // about 67.
    const uint32_t texel = Texels(out)[8 * kSide + 8];
    EXPECT_NEAR(int(texel & 0xFFu), 75, 1);
    EXPECT_EQ(texel >> 24, 0xFFu);
    GiveBack(out);
}

TEST(VideoBackgroundSubtractNodeTest, GroupsAndEnvelopes)
{
    // The numbers fit size / 8 + 1: 640 gives 81, 360 gives 46 and 16 gives 3, one group more than
    // an exact multiple of 8 fills.
    EXPECT_EQ(VideoBackgroundSubtractNode::DispatchGroups(640, 360), std::make_pair(81u, 46u));
    EXPECT_EQ(VideoBackgroundSubtractNode::DispatchGroups(16, 16), std::make_pair(3u, 3u));
    VideoBackgroundSubtractNode node;
    Core::Envelope* list[8] = {};
    ASSERT_EQ(node.GetEnvelopes(list, 8), 4);
    EXPECT_EQ(list[0], &node.m_imageWidth);
    EXPECT_EQ(list[1], &node.m_imageHeight);
    EXPECT_EQ(list[2], &node.m_historyUpdateRate);
    EXPECT_EQ(list[3], &node.m_differenceTolerance);
    EXPECT_EQ(node.m_frameCounter, 0u);
    EXPECT_EQ(node.m_visualise, 0);
    EXPECT_EQ(node.GetNodeTypeId(), VideoProcessingBaseNode().GetNodeTypeId());
}

} // namespace
} // namespace Halvenmark::Fwd
