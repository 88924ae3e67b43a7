#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "Core/Renderer/ProfilerCapture.h"
#include "D3D11/D3D11TestDevice.h"
#include "D3D11/RenderDevice.h"
#include "D3D11/RenderTarget.h"
#include "D3D11/RenderTargetCache.h"
#include "D3D11/ShaderParam.h"
#include "D3D11/Texture.h"
#include "Fwd/Render/BaseShader.h"
#include "Fwd/Render/RenderContext.h"
#include "Fwd/Render/RenderManager.h"
#include "Fwd/Render/VisionProcessingUtils.h"
#include "Platform/Effects/EffectRuntime.h"
#include "Resource/HalfToFloat.h"
#include "Fwd/Render/VisionUtilsGLTest.h"

// Optical flow, motion vectors, speed images and flow resampling of the
// vision utilities on the software rasteriser.

namespace Halvenmark::Fwd {
namespace {

using Platform::Gpu::Format;

constexpr uint32_t kFlowSide = 32;

using FlowTexel = std::array<float, 4>;
using FlowPair = std::array<float, 2>;

TEST(VisionOpticalFlowTest, LevelCountsBlendFactorsAndBlockCountsFollowTheirLimits)
{
    struct LevelCase
    {
        int32_t requested, used;
    };
    for (const LevelCase c : {LevelCase{0, 0}, LevelCase{-3, 0}, LevelCase{1, 1}, LevelCase{3, 3},
                              LevelCase{16, 16}, LevelCase{20, 16}})
        EXPECT_EQ(VisionProcessingUtils::OpticalFlowLevels(c.requested), c.used) << c.requested;

    struct BlendCase
    {
        float amount, factor;
    };
    for (const BlendCase c : {BlendCase{0.0f, 0.9999f}, BlendCase{-2.0f, 0.9999f}, BlendCase{0.4f, 0.6f},
                              BlendCase{1.0f, 0.0f}, BlendCase{3.0f, 0.0f}, BlendCase{std::nanf(""), 0.0f}})
        EXPECT_FLOAT_EQ(VisionProcessingUtils::OpticalFlowBlendFactor(c.amount), c.factor) << c.amount;

    struct BlockCase
    {
        uint32_t width, height, blocksX, blocksY;
    };
    for (const BlockCase c : {BlockCase{100, 60, 13, 8}, BlockCase{1280, 720, 160, 90}, BlockCase{8, 8, 1, 1},
                              BlockCase{9, 1, 2, 1}})
    {
        uint32_t x = 0, y = 0;
        VisionProcessingUtils::MotionVectorSize(c.width, c.height, x, y);
        EXPECT_EQ(x, c.blocksX) << c.width;
        EXPECT_EQ(y, c.blocksY) << c.height;
    }
}

class VisionOpticalFlowGLTest : public VisionUtilsGLTest
{
protected:
    VisionOpticalFlowGLTest() : VisionUtilsGLTest(true) {}

    D3D11::Texture* Keep(Core::Ref<D3D11::Texture> texture)
    {
        m_textures.push_back(texture);
        return texture.Get();
    }
    // An RGBA8 grey image.
    D3D11::Texture* Grey(uint32_t width, uint32_t height, const std::function<float(int32_t, int32_t)>& grey)
    {
        std::vector<uint32_t> texels(size_t(width) * height);
        for (uint32_t y = 0; y < height; ++y)
            for (uint32_t x = 0; x < width; ++x)
            {
                const float v = std::fmin(std::fmax(grey(int32_t(x), int32_t(y)), 0.0f), 1.0f);
                const uint32_t byte = uint32_t(std::lround(v * 255.0f));
                texels[y * width + x] = 0xFF000000u | byte << 16 | byte << 8 | byte;
            }
        auto texture = Core::MakeRefAdopted(new D3D11::Texture);
        EXPECT_TRUE(texture->Create(width, height, 1, Format::R8G8B8A8_Unorm, false, texels.data(), width * 4));
        return Keep(texture);
    }
    D3D11::Texture* Colour(uint32_t width, uint32_t height, const std::function<FlowTexel(int32_t, int32_t)>& texel)
    {
        std::vector<FlowTexel> texels(size_t(width) * height);
        for (uint32_t y = 0; y < height; ++y)
            for (uint32_t x = 0; x < width; ++x)
                texels[y * width + x] = texel(int32_t(x), int32_t(y));
        auto texture = Core::MakeRefAdopted(new D3D11::Texture);
        EXPECT_TRUE(texture->Create(width, height, 1, Format::R32G32B32A32_Float, false, texels.data(),
                                    width * sizeof(FlowTexel)));
        return Keep(texture);
    }
    // A flow field of one motion everywhere.
    D3D11::Texture* Flow(uint32_t width, uint32_t height, FlowPair motion)
    {
        std::vector<FlowPair> texels(size_t(width) * height, motion);
        auto texture = Core::MakeRefAdopted(new D3D11::Texture);
        EXPECT_TRUE(texture->Create(width, height, 1, Format::R32G32_Float, false, texels.data(),
                                    width * sizeof(FlowPair)));
        return Keep(texture);
    }
    std::vector<FlowPair> FlowTexels(D3D11::Texture& texture)
    {
        const std::vector<uint8_t> bytes = Read(texture);
        std::vector<FlowPair> texels(size_t(texture.m_desc.width) * texture.m_desc.height);
        std::memcpy(texels.data(), bytes.data(), std::min(bytes.size(), texels.size() * sizeof(FlowPair)));
        return texels;
    }
    std::vector<FlowPair> HalfPairs(D3D11::Texture& texture)
    {
        const std::vector<uint8_t> bytes = Read(texture);
        std::vector<FlowPair> texels(size_t(texture.m_desc.width) * texture.m_desc.height);
        for (size_t i = 0; i < texels.size() && i * 4 + 4 <= bytes.size(); ++i)
        {
            uint16_t halves[2];
            std::memcpy(halves, bytes.data() + i * 4, 4);
            texels[i] = {HalvenmarkResource::HalfToFloat(halves[0]), HalvenmarkResource::HalfToFloat(halves[1])};
        }
        return texels;
    }
    std::vector<FlowTexel> FloatTexels(D3D11::Texture& texture)
    {
        const std::vector<uint8_t> bytes = Read(texture);
        std::vector<FlowTexel> texels(size_t(texture.m_desc.width) * texture.m_desc.height);
        std::memcpy(texels.data(), bytes.data(), std::min(bytes.size(), texels.size() * sizeof(FlowTexel)));
        return texels;
    }
    void GiveBack(D3D11::RenderTarget* target)
    {
        if (target)
            Cache().UnlockRenderTarget(target);
    }
    static int32_t Locked(const D3D11::RenderTargetCache::CacheEntryList& pool)
    {
        int32_t locked = 0;
        for (int32_t i = 0; i < pool.GetCount(); ++i)
            locked += pool[i]->IsLocked();
        return locked;
    }
    int32_t LockedEntries() { return Locked(Cache().m_renderTargets) + Locked(Cache().m_textures); }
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
    // How often each technique ran in one frame of `work`, from the GPU
    // profile: every pass is a section named after its technique. The timer
    // hands out the frame six back once eight have run.
    std::map<std::string, int32_t> TechniqueRuns(const std::function<void()>& work)
    {
        m_renderDevice->SetGPUProfilingEnabled(true);
        for (uint32_t frame = 0; frame < 9; ++frame)
        {
            EXPECT_TRUE(m_renderDevice->BeginFrame());
            work();
            EXPECT_TRUE(m_renderDevice->EndFrame());
        }
        Core::ProfilerCapture capture;
        EXPECT_TRUE(m_renderDevice->GetProfilerCapture(capture));
        m_renderDevice->SetGPUProfilingEnabled(false);
        std::map<std::string, int32_t> runs;
        for (int32_t i = 0; i < capture.GetSampleCount(); ++i)
            ++runs[capture.GetSample(i).name];
        return runs;
    }

    // A 32 x 32 black frame holding a 16 x 16 square of smooth texture whose
    // top left corner is at (left, top).
    D3D11::Texture* TexturedSquare(int32_t left, int32_t top = 8)
    {
        return Grey(kFlowSide, kFlowSide, [left, top](int32_t x, int32_t y) {
            const int32_t u = x - left;
            const int32_t v = y - top;
            if (u < 0 || u >= 16 || v < 0 || v >= 16)
                return 0.0f;
            return 0.55f + 0.3f * std::sin(float(u) * 0.6f) * std::cos(float(v) * 0.5f);
        });
    }
};

TEST_F(VisionOpticalFlowGLTest, TrackRunsTheCoarsestPassOnceAndRefinesEachFinerLevel)
{
    if (NoDevice())
        GTEST_SKIP();
    D3D11::Texture* previous = TexturedSquare(8);
    D3D11::Texture* current = TexturedSquare(10);
    struct Case
    {
        int32_t levels;
        int32_t coarsest, finer;
    };
    // 32 x 32 halves down to 1 x 1 in six levels: twenty ask for more than
    // the image has, and no more than sixteen would ever run.
    for (const Case c : {Case{1, 1, 0}, Case{3, 1, 2}, Case{20, 1, 5}})
    {
        SCOPED_TRACE(testing::Message() << c.levels << " levels");
        const std::map<std::string, int32_t> runs = TechniqueRuns([&] {
            D3D11::RenderTarget* flow = m_utils->OpticalFlowTrack(current, previous, c.levels, m_ctx);
            ASSERT_NE(flow, nullptr);
            EXPECT_EQ(flow->m_desc.width, kFlowSide);
            EXPECT_EQ(flow->m_desc.height, kFlowSide);
            EXPECT_EQ(uint32_t(flow->m_desc.format), VisionProcessingUtils::kFlowFormat);
            GiveBack(flow);
        });
        EXPECT_EQ(runs.count("OpticalFlowTrack0") ? runs.at("OpticalFlowTrack0") : 0, c.coarsest);
        EXPECT_EQ(runs.count("OpticalFlowTrack") ? runs.at("OpticalFlowTrack") : 0, c.finer);
        // The last pass is level 0's, at the full size.
        EXPECT_EQ(ValueOf<float>("OPTICALFLOWSCALING"), 1.0f);
        EXPECT_EQ(ValueOf<int32_t>("OPTICALFLOWLEVEL"), 0);
        EXPECT_EQ(LockedEntries(), 0);
    }
    // Below one level there is nothing to estimate.
    EXPECT_EQ(m_utils->OpticalFlowTrack(current, previous, 0, m_ctx), nullptr);
    EXPECT_EQ(m_utils->OpticalFlowTrack(current, nullptr, 1, m_ctx), nullptr);
    EXPECT_EQ(LockedEntries(), 0);
}

TEST_F(VisionOpticalFlowGLTest, TrackFindsATexturedSquareMovedTwoPixels)
{
    if (NoDevice())
        GTEST_SKIP();
    struct Case
    {
        int32_t levels;
        int32_t left, top; // where the square moved to from (8, 8)
    };
    for (const Case c : {Case{1, 10, 8}, Case{3, 10, 8}, Case{1, 8, 10}, Case{3, 8, 10}, Case{3, 6, 8}})
    {
        SCOPED_TRACE(testing::Message() << c.levels << " levels, to " << c.left << ", " << c.top);
        D3D11::RenderTarget* flow =
            m_utils->OpticalFlowTrack(TexturedSquare(c.left, c.top), TexturedSquare(8), c.levels, m_ctx);
        ASSERT_NE(flow, nullptr);
        const std::vector<FlowPair> texels = FlowTexels(*flow->m_texture);
        // The square's edges in the previous frame: the left and right
        // edges at rows across its height, the top and bottom ones at
        // columns across its width.
        std::vector<std::pair<int32_t, int32_t>> edges;
        for (const int32_t along : {10, 14, 18, 22})
            edges.insert(edges.end(), {{8, along}, {23, along}, {along, 8}, {along, 23}});
        for (const auto& [x, y] : edges)
        {
            const FlowPair f = texels[size_t(y) * kFlowSide + x];
            EXPECT_NEAR(f[0], float(c.left - 8), 0.25f) << x << ", " << y;
            EXPECT_NEAR(f[1], float(c.top - 8), 0.25f) << x << ", " << y;
        }
        GiveBack(flow);
    }
    EXPECT_EQ(LockedEntries(), 0);
}

TEST_F(VisionOpticalFlowGLTest, SimpleFlowRunsFiveLevelsAndFollowsTheBrightnessChange)
{
    if (NoDevice())
        GTEST_SKIP();
    D3D11::Texture* previous = TexturedSquare(8);
    D3D11::Texture* current = TexturedSquare(10);
    const std::map<std::string, int32_t> runs = TechniqueRuns([&] {
        D3D11::RenderTarget* flow = m_utils->OpticalFlowSimple(current, previous, m_ctx);
        ASSERT_NE(flow, nullptr);
        EXPECT_EQ(flow->m_desc.width, kFlowSide);
        GiveBack(flow);
    });
    EXPECT_EQ(runs.at("OpticalFlowSimple0"), 1);
    EXPECT_EQ(runs.at("OpticalFlowSimple"), 4);

    // Two still frames have no brightness change: no flow anywhere.
    D3D11::RenderTarget* still = m_utils->OpticalFlowSimple(previous, previous, m_ctx);
    ASSERT_NE(still, nullptr);
    for (const FlowPair& f : FlowTexels(*still->m_texture))
    {
        ASSERT_EQ(f[0], 0.0f);
        ASSERT_EQ(f[1], 0.0f);
    }
    GiveBack(still);
    EXPECT_EQ(LockedEntries(), 0);
}

TEST_F(VisionOpticalFlowGLTest, BlendPullsTheNewFlowTowardsThePreviousUnlessTheyDisagree)
{
    if (NoDevice())
        GTEST_SKIP();
    struct Case
    {
        float amount, threshold;
        FlowPair previous;
        float boundFactor, expectedX;
    };
    const Case cases[] = {
        // b = q + factor (n - q) with n = (1, 0).
        {0.4f, 0.0f, {3.0f, 0.0f}, 0.6f, 1.8f},
        {0.0f, 0.0f, {3.0f, 0.0f}, 0.9999f, 1.0002f},
        {1.0f, 0.0f, {3.0f, 0.0f}, 0.0f, 3.0f},
        // A threshold lets the pull through only where the two agree.
        {0.4f, 1.0f, {3.0f, 0.0f}, 0.6f, 1.8f},
        {0.4f, 1.0f, {-3.0f, 0.0f}, 0.6f, 1.0f},
    };
    D3D11::Texture* newFlow = Flow(4, 4, {1.0f, 0.0f});
    for (const Case& c : cases)
    {
        SCOPED_TRACE(testing::Message() << "blend " << c.amount << " threshold " << c.threshold);
        D3D11::RenderTarget* blended =
            m_utils->BlendOpticalFlow(c.amount, newFlow, Flow(4, 4, c.previous), c.threshold, m_ctx);
        ASSERT_NE(blended, nullptr);
        EXPECT_EQ(blended->m_desc.format, Format::R32G32_Float);
        EXPECT_FLOAT_EQ(ValueOf<float>("OPTICALFLOWBLEND"), c.boundFactor);
        const FlowPair f = FlowTexels(*blended->m_texture)[5];
        EXPECT_NEAR(f[0], c.expectedX, 1e-5f);
        EXPECT_EQ(f[1], 0.0f);
        GiveBack(blended);
    }
    EXPECT_EQ(LockedEntries(), 0);
}

TEST_F(VisionOpticalFlowGLTest, SpeedImagesGiveLengthAndDirection)
{
    if (NoDevice())
        GTEST_SKIP();
    D3D11::RenderTarget* speed = m_utils->GetVelocityMagnitudes(0.1f, Flow(4, 4, {3.0f, 4.0f}),
                                                                uint32_t(Format::R32G32B32A32_Float), m_ctx);
    ASSERT_NE(speed, nullptr);
    EXPECT_EQ(speed->m_desc.format, Format::R32G32B32A32_Float);
    const FlowTexel s = FloatTexels(*speed->m_texture)[0];
    EXPECT_NEAR(s[0], 0.5f, 1e-6f);
    EXPECT_NEAR(s[1], 0.5f, 1e-6f);
    EXPECT_NEAR(s[2], 0.5f, 1e-6f);
    EXPECT_EQ(s[3], 1.0f);
    GiveBack(speed);

    struct Case
    {
        FlowPair flow;
        float red, green;
    };
    // 0.160849 x pi / 2 = 0.2526610 lands on the half 0.2526855.
    for (const Case c : {Case{{0.0f, 1.0f}, 1035.0f / 4096.0f, 2.0f}, Case{{0.0f, 0.0f}, 0.0f, 0.0f},
                         Case{{-2.0f, 0.0f}, 1035.0f / 2048.0f, 4.0f}})
    {
        SCOPED_TRACE(testing::Message() << c.flow[0] << ", " << c.flow[1]);
        D3D11::RenderTarget* angle = m_utils->GetVelocityAngleMagnitude(2.0f, Flow(4, 4, c.flow), m_ctx);
        ASSERT_NE(angle, nullptr);
        EXPECT_EQ(uint32_t(angle->m_desc.format), VisionProcessingUtils::kVelocityAngleFormat);
        const FlowPair a = HalfPairs(*angle->m_texture)[0];
        EXPECT_EQ(a[0], c.red);
        EXPECT_EQ(a[1], c.green);
        GiveBack(angle);
    }
    EXPECT_EQ(LockedEntries(), 0);
}

TEST_F(VisionOpticalFlowGLTest, MotionVectorsCoverEveryBlockOfAnOddSizedFrame)
{
    if (NoDevice())
        GTEST_SKIP();
    // Noise, so that one offset alone matches; the current frame is the
    // previous moved by (3, 5), black where nothing moved in (which is what
    // a read outside the previous frame gives). The partial blocks on the
    // right and at the bottom hold pixels past the frame, which read black:
    // the previous frame is black where they would meet it.
    constexpr int32_t kLastNoiseColumn = 96;
    constexpr int32_t kLastNoiseRow = 54;
    auto noise = [](int32_t x, int32_t y) {
        if (x > kLastNoiseColumn || y > kLastNoiseRow)
            return 0.0f;
        uint32_t h = uint32_t(x) * 73856093u ^ uint32_t(y) * 19349663u;
        h ^= h >> 13;
        h *= 0x5bd1e995u;
        h ^= h >> 15;
        return float(h & 0xFFu) / 255.0f;
    };
    constexpr uint32_t kWidth = 100;
    constexpr uint32_t kHeight = 60;
    D3D11::Texture* previous = Grey(kWidth, kHeight, noise);
    D3D11::Texture* current = Grey(kWidth, kHeight, [&](int32_t x, int32_t y) {
        const int32_t sx = x - 3;
        const int32_t sy = y - 5;
        return sx >= 0 && sy >= 0 ? noise(sx, sy) : 0.0f;
    });
    D3D11::Texture* vectors = m_utils->MotionVectorEstimate(current, previous, m_ctx);
    ASSERT_NE(vectors, nullptr);
    EXPECT_EQ(vectors->m_desc.width, 13u);
    EXPECT_EQ(vectors->m_desc.height, 8u);
    EXPECT_EQ(uint32_t(vectors->m_desc.format), VisionProcessingUtils::kMotionVectorFormat);
    // Every block, the partial ones on the right and at the bottom too, was
    // written by its own group.
    const std::vector<FlowPair> texels = HalfPairs(*vectors);
    for (uint32_t y = 0; y < 8; ++y)
        for (uint32_t x = 0; x < 13; ++x)
        {
            EXPECT_EQ(texels[y * 13 + x][0], 3.0f) << x << ", " << y;
            EXPECT_EQ(texels[y * 13 + x][1], 5.0f) << x << ", " << y;
        }
    Cache().UnlockEntry(Cache().m_textures, vectors);
    EXPECT_EQ(LockedEntries(), 0);
}

TEST_F(VisionOpticalFlowGLTest, MotionBlurSmearsAtMostEightPixelsBack)
{
    if (NoDevice())
        GTEST_SKIP();
    // A white column at x = 4 in a black 32 x 32 frame.
    D3D11::Texture* frame = Colour(kFlowSide, kFlowSide, [](int32_t x, int32_t) {
        return x == 4 ? FlowTexel{1.0f, 1.0f, 1.0f, 1.0f} : FlowTexel{0.0f, 0.0f, 0.0f, 1.0f};
    });
    struct Case
    {
        float flowX;
        int32_t longestAtLeast, longestAtMost;
    };
    // Each pixel reads back along the flow, jittered to 0.75..1.05 of its
    // length: twelve pixels are shortened to eight, so the smear ends
    // between 6 and 9.4 pixels right of the column, as for eight itself.
    for (const Case c : {Case{12.0f, 6, 9}, Case{8.0f, 6, 9}, Case{4.0f, 3, 5}})
    {
        SCOPED_TRACE(testing::Message() << "flow " << c.flowX);
        m_ctx.m_time = 1.5f;
        D3D11::RenderTarget* blurred =
            m_utils->MotionBlur(frame, frame, Flow(kFlowSide, kFlowSide, {c.flowX, 0.0f}), 1.0f, m_ctx);
        ASSERT_NE(blurred, nullptr);
        EXPECT_EQ(ValueOf<int32_t>("BASERANDOMVALUE"), 360);
        const std::vector<FlowTexel> texels = FloatTexels(*blurred->m_texture);
        int32_t longest = 0;
        for (uint32_t y = 0; y < kFlowSide; ++y)
            for (uint32_t x = 5; x < kFlowSide; ++x)
                if (texels[y * kFlowSide + x][0] > 0.0f)
                    longest = std::max(longest, int32_t(x) - 4);
        EXPECT_GE(longest, c.longestAtLeast);
        EXPECT_LE(longest, c.longestAtMost);
        // Nothing is smeared against the flow.
        EXPECT_EQ(texels[3][0], 0.0f);
        GiveBack(blurred);
    }
    EXPECT_EQ(LockedEntries(), 0);
}

TEST_F(VisionOpticalFlowGLTest, RetimeTracesThePreviousFrameBackAlongTheFlow)
{
    if (NoDevice())
        GTEST_SKIP();
    // A horizontal ramp: each pixel's red is its x / 31.
    D3D11::Texture* previous = Colour(kFlowSide, 4, [](int32_t x, int32_t) {
        const float v = float(x) / 31.0f;
        return FlowTexel{v, v, v, 1.0f};
    });
    D3D11::Texture* frame = Colour(kFlowSide, 4, [](int32_t, int32_t) { return FlowTexel{0, 0, 0, 1}; });
    struct Case
    {
        FlowPair flow;
        float alpha;
        float shiftPixels; // the mean distance the 30 samples move back
    };
    // The flow is centred on 0.5: (0.5, 0.5) stands still. Moving by
    // alpha x (f - 0.5) / 30 a step, the samples average 14.5 steps back.
    for (const Case c : {Case{{0.5f, 0.5f}, 1.0f, 0.0f}, Case{{6.5f, 0.5f}, 1.0f, 2.9f},
                         Case{{6.5f, 0.5f}, 0.5f, 1.45f}})
    {
        SCOPED_TRACE(testing::Message() << c.flow[0] << " alpha " << c.alpha);
        D3D11::RenderTarget* retimed = m_utils->Retime(frame, previous, Flow(kFlowSide, 4, c.flow), c.alpha, m_ctx);
        ASSERT_NE(retimed, nullptr);
        EXPECT_EQ(retimed->m_desc.format, Format::R32G32B32A32_Float);
        const FlowTexel t = FloatTexels(*retimed->m_texture)[kFlowSide + 16];
        EXPECT_NEAR(t[0], (16.0f - c.shiftPixels) / 31.0f, 2e-3f);
        GiveBack(retimed);
    }
    EXPECT_EQ(LockedEntries(), 0);
}

} // namespace
} // namespace Halvenmark::Fwd
