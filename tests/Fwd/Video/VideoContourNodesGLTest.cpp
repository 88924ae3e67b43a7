/*
 * Checks two video processing nodes on small 16 x 16 images made in code, by calling their Process
 * directly and reading the results back. The first test needs no device and compares name lists
 * and default values. The others share a fixture that owns the render manager and the input
 * images, lends out raw pointers to them, and counts the locked entries of the render target
 * cache. What Process hands out stays locked until the test gives it back, so each device test
 * ends by expecting a count of zero.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "D3D11/D3D11TestDevice.h"
#include "D3D11/RenderTarget.h"
#include "D3D11/RenderTargetCache.h"
#include "D3D11/ShaderParam.h"
#include "D3D11/StructuredBuffer.h"
#include "D3D11/Texture.h"
#include "Fwd/Render/BaseShader.h"
#include "Fwd/Render/RenderContext.h"
#include "Fwd/Render/RenderManager.h"
#include "Fwd/Video/VideoContourNodes.h"
#include "Platform/Effects/EffectRuntime.h"
#include "Scenegraph/Objects/Region2DNode.h"

// The contour edge and edge-density nodes: what they list, when the contour
// node passes its input, what it draws and what the density node binds.

namespace Halvenmark::Fwd {
namespace {

using Platform::Gpu::Format;

// Width and height of the test images. The drawing test depends on it: its white row at y = 8, its
// sample positions and the 16 in its colour formula all assume this side.
constexpr uint32_t kContourNodeSide = 16;

// The returned count bounds the loop, so the array needs room for all that a node lists; the
// density node, with the longest list here, fills five of the 16 slots. The names are copied into
// strings.
std::vector<std::string> ContourNodeEnvelopeNames(VideoProcessingBaseNode& node)
{
    Core::Envelope* envelopes[16] = {};
    const int32_t count = node.GetEnvelopes(envelopes, 16);
    std::vector<std::string> names;
    for (int32_t i = 0; i < count; ++i)
        names.emplace_back(envelopes[i]->m_name);
    return names;
}

std::vector<std::string> ContourNodeInputNames(VideoProcessingBaseNode& node)
{
    Core::NodeInput* inputs[24] = {};
    const int32_t count = node.GetInputs(inputs, 24);
    std::vector<std::string> names;
    for (int32_t i = 0; i < count; ++i)
        names.emplace_back(inputs[i]->GetName());
    return names;
}

TEST(VideoContourNodesTest, EachNodeListsItsInputsAndEnvelopesInOrder)
{
    VideoFindContourEdgesNode contours;
    const std::vector<std::string> contourEnvelopes = {"Image Width", "Image Height", "Threshold",
                                                       "Minimum Distance"};
    // The three node links come first and the envelopes follow in their own order, so the full
    // input list has 3 + 4 = 7 names.
    std::vector<std::string> contourInputs = {"Edge Image Node", "Effect Mask", "Alpha Image"};
    contourInputs.insert(contourInputs.end(), contourEnvelopes.begin(), contourEnvelopes.end());
    EXPECT_EQ(ContourNodeEnvelopeNames(contours), contourEnvelopes);
    EXPECT_EQ(ContourNodeInputNames(contours), contourInputs);
    EXPECT_EQ(contours.m_threshold.m_currentValue, 0.005f);
    EXPECT_EQ(contours.m_minimumDistance.m_currentValue, 5.0f);
    EXPECT_EQ(contours.m_edgeImageInput.m_allowedTypes.GetCount(), 0);

    VideoCalculateEdgeDensityNode density;
    EXPECT_EQ(ContourNodeEnvelopeNames(density),
              (std::vector<std::string>{"Image Width", "Image Height", "Threshold", "Scale", "Area Scale"}));
    EXPECT_EQ(density.m_threshold.m_currentValue, 0.05f);
    EXPECT_EQ(density.m_scale.m_currentValue, 10.0f);
    EXPECT_EQ(density.m_areaScale.m_currentValue, 1.0f);
}

class VideoContourNodesGLTest : public D3D11::Test::D3D11GLTest
{
protected:
    void SetUp() override
    {
        // The base SetUp must run first, as it decides whether there is a device. Without one
        // m_manager stays null, which is why the device tests repeat this check before they touch
        // the context.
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
            // ClearState unbinds what the last draw left on the context, so the inputs and the
            // manager are released with nothing bound, and before the base class tears down.
            m_context->ClearState();
            m_inputs.clear();
            m_manager.reset();
        }
        D3D11GLTest::TearDown();
    }
    D3D11::RenderTargetCache& Cache() { return *m_renderDevice->m_renderTargetCache; }
    static int32_t Locked(const D3D11::RenderTargetCache::CacheEntryList& pool)
    {
        int32_t locked = 0;
        for (int32_t i = 0; i < pool.GetCount(); ++i)
            locked += pool[i]->IsLocked();
        return locked;
    }
    int32_t LockedEntries()
    {
        // Three pools are summed and the tests compare the result with zero, not with an earlier
        // count, so one entry left locked in them fails the test.
        return Locked(Cache().m_renderTargets) + Locked(Cache().m_structuredBuffers) + Locked(Cache().m_rawBuffers);
    }
    // Takes the pointer by reference and clears it, so the caller can't go on using an entry that
    // the cache may hand out again. Null is accepted. Pixels have to be read before this call.
    void GiveBack(D3D11::RenderTarget*& target)
    {
        if (target)
            Cache().UnlockRenderTarget(target);
        target = nullptr;
    }
    // An RGBA8 target filled by the texel function (A8B8G8R8 words).
    D3D11::RenderTarget* Input(const std::function<uint32_t(int32_t, int32_t)>& texel)
    {
        auto target = Core::MakeRefAdopted(new D3D11::RenderTarget);
        EXPECT_TRUE(target->Create(kContourNodeSide, kContourNodeSide, Format::R8G8B8A8_Unorm, 1));
        std::vector<uint32_t> texels(size_t(kContourNodeSide) * kContourNodeSide);
        for (uint32_t y = 0; y < kContourNodeSide; ++y)
            for (uint32_t x = 0; x < kContourNodeSide; ++x)
                texels[y * kContourNodeSide + x] = texel(int32_t(x), int32_t(y));
        m_context->UpdateSubresource(target->m_texture->m_texture.Get(), 0, nullptr, texels.data(),
                                     kContourNodeSide * 4, 0);
        // The reference kept here is what keeps the returned raw pointer valid until TearDown
        // clears the list.
        m_inputs.push_back(target);
        return target.Get();
    }
    // An edge node whose output this frame is a white row at y = 8.
    void GiveOutput(VideoProcessingBaseNode& edges)
    {
        D3D11::RenderTarget* target =
            Cache().GetRenderTarget(kContourNodeSide, kContourNodeSide, Format::R8G8B8A8_Unorm, 1);
        // A failure here leaves only this helper, not the test that called it.
        ASSERT_NE(target, nullptr);
        std::vector<uint32_t> texels(size_t(kContourNodeSide) * kContourNodeSide, 0xFF000000u);
        for (uint32_t x = 2; x <= 12; ++x)
            texels[8 * kContourNodeSide + x] = 0xFFFFFFFFu;
        m_context->UpdateSubresource(target->m_texture->m_texture.Get(), 0, nullptr, texels.data(),
                                     kContourNodeSide * 4, 0);
        // The lease now holds the lock taken above; it ends when the test calls ResetState on the
        // edge node.
        edges.m_outputTarget = D3D11::RenderTargetLease(Cache(), Cache().m_renderTargets, target);
    }
    std::vector<uint32_t> Texels8(D3D11::Texture& texture)
    {
        const std::vector<uint8_t> bytes = Read(texture);
        std::vector<uint32_t> texels(size_t(texture.m_desc.width) * texture.m_desc.height);
        std::memcpy(texels.data(), bytes.data(), std::min(bytes.size(), texels.size() * 4));
        return texels;
    }
    // Reads back what the effect holds for a parameter after Process has set it. A missing
    // semantic is reported and gives a zero value; the check is not a fatal one because those
    // can't be used in a function that returns a value.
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
    std::vector<Core::Ref<D3D11::RenderTarget>> m_inputs;
};

TEST_F(VideoContourNodesGLTest, WithoutAnEdgeImageThisFrameTheInputPassesThrough)
{
    if (IsSkipped() || NoDevice())
        GTEST_SKIP();
    D3D11::RenderTarget* input = Input([](int32_t, int32_t) { return 0xFFFFFFFFu; });
    VideoProcessingBaseNode edges;
    Scenegraph::Region2DNode notVideo;
    struct Case
    {
        const char* name;
        Scenegraph::BaseNode* linked;
    };
    for (const Case c : {Case{"nothing linked", nullptr}, Case{"no output yet", &edges},
                         Case{"not a video node", &notVideo}})
    {
        SCOPED_TRACE(c.name);
        VideoFindContourEdgesNode node;
        if (c.linked)
            node.m_edgeImageInput.AddNode(c.linked);
        D3D11::RenderTarget* out = nullptr;
        node.Process(m_ctx, out, input);
        EXPECT_EQ(out, nullptr);
        EXPECT_FALSE(node.m_contourPoints);
        // Unlinks before the next case, while the linked node is still alive.
        node.m_edgeImageInput.ClearNodes();
    }
    EXPECT_EQ(LockedEntries(), 0);
}

TEST_F(VideoContourNodesGLTest, TheContoursOfTheEdgeImageAreDrawnAndMinimumDistanceChangesNothing)
{
    if (IsSkipped() || NoDevice())
        GTEST_SKIP();
    D3D11::RenderTarget* input = Input([](int32_t, int32_t) { return 0xFF808080u; });
    VideoProcessingBaseNode edges;
    VideoFindContourEdgesNode node;
    node.m_edgeImageInput.AddNode(&edges);
    node.SubmitRenderJobs(m_ctx, nullptr);
    // Submitting jobs on the contour node asks the linked node for its output. Both rounds below
    // then use the single edge image given next.
    EXPECT_EQ(edges.m_outputNeeded, 1);
    GiveOutput(edges);

    std::vector<uint32_t> first;
    // The second distance is larger than the whole image, so if it had an effect the two drawings
    // would be expected to differ.
    for (const float distance : {5.0f, 40.0f})
    {
        SCOPED_TRACE(distance);
        node.m_minimumDistance.m_currentValue = distance;
        D3D11::RenderTarget* out = nullptr;
        node.Process(m_ctx, out, input);
        ASSERT_NE(out, nullptr);
        EXPECT_NE(out, input);
        EXPECT_TRUE(node.m_contourPoints);
        EXPECT_EQ(out->m_texture->m_desc.format, Format::R8G8B8A8_Unorm);
        const std::vector<uint32_t> texels = Texels8(*out->m_texture);
        GiveBack(out);
        // The row is drawn in (1, 0.7, 0.7) turning red to the right; the
        // rest stays transparent black.
        EXPECT_EQ(texels[3 * kContourNodeSide + 5], 0u);
        const uint32_t left = texels[8 * kContourNodeSide + 3];
        EXPECT_EQ(left & 0xFFu, 0xFFu);
        EXPECT_EQ(left >> 24, 0xFFu);
        // Green is the second byte. The centre of pixel 3 lies at 3.5 / 16, so the expected value
        // is 0.7 * 0.78125, about 0.547; the tolerance is about ten of 255 steps.
        EXPECT_NEAR(float((left >> 8) & 0xFFu) / 255.0f, 0.7f * (1.0f - 3.5f / 16.0f), 0.04f);
        if (first.empty())
            first = texels;
        else
            EXPECT_EQ(texels, first);
    }
    // The held points go back with ResetState; the next frame's Process
    // returns the last frame's first.
    node.ResetState();
    EXPECT_FALSE(node.m_contourPoints);
    edges.ResetState();
    node.m_edgeImageInput.ClearNodes();
    EXPECT_EQ(LockedEntries(), 0);
    // The drawing's input layout is let go before the node's effect goes.
    m_context->ClearState();
}

TEST_F(VideoContourNodesGLTest, EdgeDensityBindsAreaScaleAsTheMinimumDistance)
{
    if (IsSkipped() || NoDevice())
        GTEST_SKIP();
    D3D11::RenderTarget* input = Input([](int32_t x, int32_t) { return x % 2 ? 0xFFFFFFFFu : 0xFF000000u; });
    VideoCalculateEdgeDensityNode node;
    // The three values differ from each other and from the defaults, so a swapped or unset
    // parameter shows up. They are exact in binary, which allows the comparisons below to use
    // equality.
    node.m_threshold.m_currentValue = 0.125f;
    node.m_scale.m_currentValue = 3.0f;
    node.m_areaScale.m_currentValue = 0.375f;
    D3D11::RenderTarget* out = nullptr;
    node.Process(m_ctx, out, input);
    ASSERT_NE(out, nullptr);
    EXPECT_EQ(out->m_texture->m_desc.width, kContourNodeSide);
    GiveBack(out);
    BaseShader* shader = node.m_visionUtils.GetShader();
    ASSERT_NE(shader, nullptr);
    EXPECT_EQ(ValueOf<float>(*shader, "MINIMUMDISTANCE"), 0.375f);
    EXPECT_EQ(ValueOf<float>(*shader, "THRESHOLD"), 0.125f);
    EXPECT_EQ(ValueOf<float>(*shader, "RESULTSCALE"), 3.0f);
    // Without an input nothing is made.
    D3D11::RenderTarget* none = nullptr;
    node.Process(m_ctx, none, nullptr);
    EXPECT_EQ(none, nullptr);
    EXPECT_EQ(LockedEntries(), 0);
}

} // namespace
} // namespace Halvenmark::Fwd
