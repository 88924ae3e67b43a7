#include "Fwd/GlobalIllumination/RaytracerNode.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <initializer_list>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "Base/Ref.h"
#include "D3D11/D3D11TestDevice.h"
#include "D3D11/RenderDevice.h"
#include "D3D11/RenderTarget.h"
#include "D3D11/RenderTargetCache.h"
#include "D3D11/StructuredBuffer.h"
#include "D3D11/VolumeTexture.h"
#include "Fwd/Cameras/LightNode.h"
#include "Fwd/GlobalIllumination/BoundingBoxHierarchy.h"
#include "Fwd/GlobalIllumination/GridBuildTestEffect.h"
#include "Fwd/GlobalIllumination/QuadObjectTestSupport.h"
#include "Fwd/GlobalIllumination/RayGrid.h"
#include "Fwd/GlobalIllumination/RaytracerTestEffect.h"
#include "Fwd/Render/BaseGeometry.h"
#include "Fwd/Render/BaseShader.h"
#include "Fwd/Render/RenderContext.h"
#include "Fwd/Render/RenderManager.h"
#include "Fwd/Render/RenderPass.h"
#include "Fwd/Render/ShaderInclude.h"
#include "Fwd/Render/SharedComputeEffect.h"
#include "Platform/Gpu/GpuTestDevice.h"

// The raytracer on the software rasteriser with effects of the tests' own:
// the grid effect the grid tests use, and a pass effect that records each
// technique it runs with the seed and bounce it saw, so the order of the
// passes, their counts and the values the node sent read back as a list.

namespace Halvenmark::Fwd {
namespace {

using namespace RaytracerTesting;
using Platform::Gpu::Format;

constexpr uint32_t kScreenSide = 32;

// The resource a cache entry holds, as the entry names it.
template <typename T>
const void* Counted(T* resource)
{
    return static_cast<const Core::RefCounter*>(resource);
}

struct Event
{
    uint32_t pass, seed, bounce, value;
};

class RaytracerNodeGLTest : public D3D11::Test::D3D11GLTest
{
protected:
    void SetUp() override
    {
        D3D11GLTest::SetUp();
        if (IsSkipped() || NoDevice())
            return;
        m_gridEffect = Compile("GridBuildTestEffect", kGridBuildTestEffect);
        m_record = MakeWritableBuffer(kRecordWords, 4);
        ASSERT_TRUE(m_gridEffect && m_record);
        m_ctx.m_renderManager = &m_manager;
        m_screen = Cache().LeaseRenderTarget(kScreenSide, kScreenSide, Format::R32G32B32A32_Float, 1);
        ASSERT_TRUE(m_screen);
    }
    void TearDown() override
    {
        if (m_renderDevice)
        {
            m_manager.ResetFrame();
            BaseGeometry::UnbindAll();
            m_screen.Reset();
            m_record = nullptr;
            m_effects.clear();
            m_gridEffect = nullptr;
        }
        D3D11GLTest::TearDown();
    }

    D3D11::RenderTargetCache& Cache() { return *m_renderDevice->m_renderTargetCache; }

    Core::Ref<BaseShader> Compile(const char* name, const std::string& text)
    {
        auto effect = Core::MakeRefAdopted(new BaseShader());
        ShaderInclude includes;
        EXPECT_TRUE(effect->CreateFromMemory(name, text.c_str(), text.size(), &includes, nullptr, 0))
            << effect->GetLastError();
        return effect;
    }

    // The recording effect without the named techniques, kept to the end of
    // the test.
    BaseShader* PassEffect(std::initializer_list<std::string> without = {})
    {
        Core::Ref<BaseShader> effect = Compile("RaytracerTestEffect", RaytracerEffectWithout(without));
        effect->SetWritable("RWRECORDBUFFER", m_record.Get());
        m_effects.push_back(effect);
        return effect.Get();
    }

    // A node that traces the quad with both effects.
    void Prepare(RaytracerNode& node, BaseShader* passEffect, Fwd::Test::QuadObjectNode& quad)
    {
        node.m_shader = passEffect;
        node.m_gridShader = m_gridEffect.Get();
        node.m_objectsInput.AddNode(&quad.object);
    }

    // One frame of width x height: the submission, then the queued job run
    // with the screen target bound. Answers whether the job was queued.
    bool RunFrame(RaytracerNode& node, uint32_t width = kScreenSide, uint32_t height = kScreenSide)
    {
        m_record->ClearUAVUint(0);
        m_renderDevice->SetViewport(0, 0, width, height);
        for (const Core::Ref<BaseShader>& effect : m_effects)
            effect->SetUIntParam("TESTFRAMEWIDTH", width);
        RenderPass* pass = m_manager.GetOrCreateRenderPass(RenderPassId::kTransparent);
        node.SubmitRenderJobs(m_ctx, &m_manager);
        const int32_t queued = pass->m_preJobs.GetCount();
        EXPECT_LE(queued, 1);
        D3D11::RenderTarget* screen = m_screen.Get();
        EXPECT_TRUE(m_renderDevice->m_renderTargetStack.Push(&screen, 1, nullptr, false));
        (void)m_renderDevice->m_renderTargetStack.Apply();
        for (int32_t i = 0; i < queued; ++i)
        {
            EXPECT_EQ(pass->m_preJobs[i]->GetOrder(), RaytracerNode::kJobOrder);
            pass->m_preJobs[i]->Execute(m_ctx, &m_manager);
        }
        EXPECT_TRUE(m_renderDevice->m_renderTargetStack.Pop());
        m_manager.ResetFrame();
        return queued == 1;
    }

    std::vector<uint32_t> RecordWords()
    {
        return Platform::Gpu::Test::ReadBufferAs<uint32_t>(m_device, m_context, m_record->m_buffer.Get());
    }
    std::vector<Event> Events()
    {
        const std::vector<uint32_t> words = RecordWords();
        std::vector<Event> events;
        for (uint32_t e = 0; e < words[kEventCountWord] && e < kMaxEvents; ++e)
        {
            const uint32_t* w = &words[kFirstEventWord + e * kEventWords];
            events.push_back({w[0], w[1], w[2], w[3]});
        }
        return events;
    }
    static std::vector<uint32_t> Passes(const std::vector<Event>& events)
    {
        std::vector<uint32_t> passes;
        for (const Event& e : events)
            passes.push_back(e.pass);
        return passes;
    }
    static int Count(const std::vector<Event>& events, uint32_t pass)
    {
        int n = 0;
        for (const Event& e : events)
            n += e.pass == pass ? 1 : 0;
        return n;
    }
    std::vector<float> ScreenTexel()
    {
        const std::vector<uint8_t> bytes =
            Platform::Gpu::Test::ReadSubresource(m_device, m_context, m_screen->m_texture->m_texture.Get(), 0);
        std::vector<float> texel(4);
        std::memcpy(texel.data(), bytes.data(), 16);
        return texel;
    }

    RenderContext m_ctx;
    RenderManager m_manager;
    Core::Ref<BaseShader> m_gridEffect;
    std::vector<Core::Ref<BaseShader>> m_effects;
    Core::Ref<D3D11::StructuredBuffer> m_record;
    D3D11::RenderTargetLease m_screen;
};

// The seed advances once an execution from 1, and the light's radius is
// its inner attenuation distance held at 1.0e-4, or 1 without a light.
TEST_F(RaytracerNodeGLTest, ExecutionsSendTheSeedsInTurnAndTheSphereRadius)
{
    if (NoDevice())
        GTEST_SKIP();
    Fwd::Test::QuadObjectNode quad;
    RaytracerNode node;
    Prepare(node, PassEffect(), quad);
    const uint32_t seeds[] = {51230, 36512, 116880};
    for (uint32_t seed : seeds)
    {
        SCOPED_TRACE(seed);
        ASSERT_TRUE(RunFrame(node));
        const std::vector<Event> events = Events();
        ASSERT_EQ(Count(events, kDirect), 1);
        for (const Event& e : events)
        {
            if (e.pass != kDirect)
                continue;
            EXPECT_EQ(e.seed, seed);
            float radius = 0.0f;
            std::memcpy(&radius, &e.value, 4);
            EXPECT_EQ(radius, 1.0f);
        }
    }
    LightNode light;
    light.m_innerAttenuation.m_currentValue = 0.0f;
    node.m_lightsInput.AddNode(&light);
    ASSERT_TRUE(RunFrame(node));
    for (const Event& e : Events())
    {
        if (e.pass != kDirect)
            continue;
        float radius = 0.0f;
        std::memcpy(&radius, &e.value, 4);
        EXPECT_EQ(radius, RaytracerNode::kMinSphereRadius);
    }
    node.m_lightsInput.ClearNodes();
    node.m_objectsInput.ClearNodes();
}

// With two bounces every pass runs in the node's order: the point
// positions, the direct light and its two copies, then per bounce the
// bounce with its index, the copies and four blur passes, then the first
// hits, the trace and the two screen draws.
TEST_F(RaytracerNodeGLTest, TwoBouncesRunEveryPassInOrder)
{
    if (NoDevice())
        GTEST_SKIP();
    Fwd::Test::QuadObjectNode quad;
    RaytracerNode node;
    Prepare(node, PassEffect(), quad);
    node.m_numBounces = 2;
    ASSERT_TRUE(RunFrame(node));
    const std::vector<Event> events = Events();
    const std::vector<uint32_t> bounce = {kBounce, kCopyBufferToTexture, kCopyCompositedLighting, kBlurX, kBlurY,
                                          kBlurX,  kBlurY};
    std::vector<uint32_t> expected = {kPointPositions, kDirect, kCopyBufferToTexture, kCopyCompositedLighting};
    expected.insert(expected.end(), bounce.begin(), bounce.end());
    expected.insert(expected.end(), bounce.begin(), bounce.end());
    expected.insert(expected.end(), {kRenderTriangles, kRaytrace, kCopyToScreen, kVisualiseGrid});
    EXPECT_EQ(Passes(events), expected);
    std::vector<uint32_t> bounceIndices;
    for (const Event& e : events)
    {
        if (e.pass == kBounce)
            bounceIndices.push_back(e.bounce);
    }
    EXPECT_EQ(bounceIndices, (std::vector<uint32_t>{1, 2}));
    EXPECT_EQ(Count(events, kCopyBufferToTexture), 3);
    EXPECT_EQ(Count(events, kCopyCompositedLighting), 3);
    // The quad's two triangles are drawn into the atlas and the first hits.
    EXPECT_EQ(node.GetTriangleGeometry()->m_primitiveCount, 2u);
    EXPECT_EQ(node.GetTriangleGeometry()->m_vertexCount, 6u);
    node.m_objectsInput.ClearNodes();
}

// The bounce count is held to 0..16; an effect without the bounce
// technique runs none, and one without a blur technique runs the bounces
// unblurred.
TEST_F(RaytracerNodeGLTest, BouncesFollowTheCountAndTheEffectsTechniques)
{
    if (NoDevice())
        GTEST_SKIP();
    struct Case
    {
        int32_t bounces;
        std::initializer_list<std::string> without;
        int bounceRuns, copies, blurs;
    };
    const Case cases[] = {
        {20, {}, 16, 17, 64},
        {-3, {}, 0, 1, 0},
        {2, {"BounceIlluminatePointCache"}, 0, 1, 0},
        {2, {"SeparableBlurY"}, 2, 3, 0},
        {2, {"SeparableBlurX"}, 2, 3, 0},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.bounces);
        Fwd::Test::QuadObjectNode quad;
        RaytracerNode node;
        Prepare(node, PassEffect(c.without), quad);
        node.m_numBounces = c.bounces;
        ASSERT_TRUE(RunFrame(node));
        const std::vector<Event> events = Events();
        EXPECT_EQ(Count(events, kBounce), c.bounceRuns);
        EXPECT_EQ(Count(events, kCopyBufferToTexture), c.copies);
        EXPECT_EQ(Count(events, kCopyCompositedLighting), c.copies);
        EXPECT_EQ(Count(events, kBlurX) + Count(events, kBlurY), c.blurs);
        EXPECT_EQ(Count(events, kRaytrace), 1);
        node.m_objectsInput.ClearNodes();
    }
}

// The trace runs a group for each whole 8 x 8 tile: 125 across for frames
// 1,000 and 1,003 pixels wide, and the buffer holds a word set for every
// pixel.
TEST_F(RaytracerNodeGLTest, TheTraceDispatchesWholeTilesAcrossTheFrame)
{
    if (NoDevice())
        GTEST_SKIP();
    for (uint32_t width : {1000u, 1003u})
    {
        SCOPED_TRACE(width);
        Fwd::Test::QuadObjectNode quad;
        RaytracerNode node;
        Prepare(node, PassEffect(), quad);
        ASSERT_TRUE(RunFrame(node, width, 16));
        const std::vector<uint32_t> words = RecordWords();
        EXPECT_EQ(words[kTraceGroupsXWord], 125u);
        EXPECT_EQ(words[kTraceGroupsYWord], 2u);
        ASSERT_NE(node.GetAccumulationBuffer(), nullptr);
        EXPECT_EQ(node.GetAccumulationBuffer()->m_elementCount, width * 16);
        node.m_objectsInput.ClearNodes();
    }
}

// Without either effect the node draws nothing, yet its job is queued and
// the layer's structures are built.
TEST_F(RaytracerNodeGLTest, WithoutAnEffectNothingIsDrawnButTheLayerIsTracked)
{
    if (NoDevice())
        GTEST_SKIP();
    for (int missing = 0; missing < 2; ++missing)
    {
        SCOPED_TRACE(missing);
        Fwd::Test::QuadObjectNode quad;
        RaytracerNode node;
        Prepare(node, PassEffect(), quad);
        if (missing == 0)
            node.m_shader = nullptr;
        else
            node.m_gridShader = nullptr;
        m_screen->Clear(0.0f, 0.0f, 0.0f, 0.0f);
        EXPECT_TRUE(RunFrame(node));
        EXPECT_EQ(RecordWords()[kEventCountWord], 0u);
        EXPECT_EQ(ScreenTexel(), (std::vector<float>{0, 0, 0, 0}));
        EXPECT_EQ(node.GetTrackedLayer(), quad.object.GetActiveLayer());
        EXPECT_NE(node.GetHierarchy(), nullptr);
        EXPECT_NE(node.GetRayGrid(), nullptr);
        EXPECT_EQ(node.GetAccumulationBuffer(), nullptr);
        node.m_objectsInput.ClearNodes();
    }
}

// The first "Objects" link decides the structures: a layer builds them
// once, an object node without a layer drops them and queues nothing, a
// first link that is no object node keeps them; a node that never had a
// layer queues nothing.
TEST_F(RaytracerNodeGLTest, TheFirstObjectLinkDecidesTheStructuresAndTheJob)
{
    if (NoDevice())
        GTEST_SKIP();
    Fwd::Test::QuadObjectNode quad;
    ObjectNode empty;
    LightNode notAnObject;
    RaytracerNode node;
    Prepare(node, PassEffect(), quad);
    EXPECT_TRUE(RunFrame(node));
    EXPECT_TRUE(RunFrame(node));
    EXPECT_EQ(node.m_structureBuilds, 1u) << "an unchanged layer keeps its structures";

    node.m_objectsInput.ClearNodes();
    node.m_objectsInput.AddNode(&empty);
    EXPECT_FALSE(RunFrame(node));
    EXPECT_EQ(node.GetHierarchy(), nullptr);
    EXPECT_EQ(node.GetRayGrid(), nullptr);
    EXPECT_EQ(node.GetTrackedLayer(), nullptr);

    node.m_objectsInput.ClearNodes();
    node.m_objectsInput.AddNode(&quad.object);
    EXPECT_TRUE(RunFrame(node));
    EXPECT_EQ(node.m_structureBuilds, 2u);
    node.m_objectsInput.ClearNodes();
    node.m_objectsInput.AddNode(&notAnObject);
    node.m_objectsInput.AddNode(&empty);
    EXPECT_TRUE(RunFrame(node));
    EXPECT_NE(node.GetHierarchy(), nullptr);
    EXPECT_EQ(node.GetTrackedLayer(), quad.object.GetActiveLayer());
    EXPECT_EQ(node.m_structureBuilds, 2u);
    node.m_objectsInput.ClearNodes();

    RaytracerNode fresh;
    fresh.m_shader = node.m_shader;
    fresh.m_gridShader = node.m_gridShader;
    fresh.m_objectsInput.AddNode(&notAnObject);
    EXPECT_FALSE(RunFrame(fresh));
    fresh.m_objectsInput.ClearNodes();
    EXPECT_FALSE(RunFrame(fresh));
}

// The grid view draws twelve triangles for each of the 32^3 cells, and
// the screen copy draws into the target bound when the job runs.
TEST_F(RaytracerNodeGLTest, TheGridViewAndTheScreenCopyDrawIntoTheBoundTarget)
{
    if (NoDevice())
        GTEST_SKIP();
    Fwd::Test::QuadObjectNode quad;
    RaytracerNode node;
    Prepare(node, PassEffect(), quad);
    m_screen->Clear(0.0f, 0.0f, 0.0f, 0.0f);
    ASSERT_TRUE(RunFrame(node));
    EXPECT_EQ(RecordWords()[kGridTrianglesWord], 393216u);
    EXPECT_EQ(node.GetGridGeometry()->m_primitiveCount, 393216u);
    EXPECT_EQ(node.GetGridGeometry()->m_vertexCount, 1179648u);
    EXPECT_EQ(ScreenTexel(), (std::vector<float>{1, 1, 1, 1})) << "the grid view draws last";
    // Without the grid view, the copy's colour stays.
    node.m_objectsInput.ClearNodes();
    RaytracerNode plain;
    Prepare(plain, PassEffect({"VisualiseGrid"}), quad);
    ASSERT_TRUE(RunFrame(plain));
    EXPECT_EQ(ScreenTexel(), (std::vector<float>(std::begin(kScreenColour), std::end(kScreenColour))));
    EXPECT_EQ(Count(Events(), kVisualiseGrid), 0);
    plain.m_objectsInput.ClearNodes();
}

// The accumulation buffer persists while the frame keeps its pixel count;
// another count gives a buffer of the new size, cleared, even when the
// cache hands back one that held other words.
TEST_F(RaytracerNodeGLTest, AFrameOfAnotherSizeTakesAFreshClearedBuffer)
{
    if (NoDevice())
        GTEST_SKIP();
    Fwd::Test::QuadObjectNode quad;
    RaytracerNode node;
    Prepare(node, PassEffect(), quad);
    const auto firstWords = [&](uint32_t elements) {
        const std::vector<uint32_t> words = Platform::Gpu::Test::ReadBufferAs<uint32_t>(
            m_device, m_context, node.GetAccumulationBuffer()->m_buffer.Get());
        EXPECT_EQ(words.size(), size_t(elements) * 4);
        std::set<uint32_t> seen, rest;
        for (size_t i = 0; i < words.size(); ++i)
            (i % 4 == 0 ? seen : rest).insert(words[i]);
        EXPECT_EQ(rest, (std::set<uint32_t>{0}));
        return seen;
    };
    ASSERT_TRUE(RunFrame(node, 16, 16));
    D3D11::StructuredBuffer* first = node.GetAccumulationBuffer();
    ASSERT_TRUE(RunFrame(node, 16, 16));
    EXPECT_EQ(node.GetAccumulationBuffer(), first);
    EXPECT_EQ(firstWords(256), (std::set<uint32_t>{2}));

    // An idle buffer of the new size with other words in it.
    {
        D3D11::StructuredBufferLease stale = Cache().LeaseStructuredBuffer(24 * 16, 16, false, false);
        ASSERT_TRUE(stale);
        stale->ClearUAVUint(7);
    }
    ASSERT_TRUE(RunFrame(node, 24, 16));
    ASSERT_NE(node.GetAccumulationBuffer(), nullptr);
    EXPECT_EQ(node.GetAccumulationBuffer()->m_elementCount, 24u * 16u);
    EXPECT_EQ(firstWords(384), (std::set<uint32_t>{1}));
    node.m_objectsInput.ClearNodes();
}

// After an execution the cache holds locked only the accumulation buffer
// and the grid's own lists and pyramids; from the second frame on nothing
// new is made.
TEST_F(RaytracerNodeGLTest, EveryCacheEntryButTheAccumulationBufferIsReturned)
{
    if (NoDevice())
        GTEST_SKIP();
    Fwd::Test::QuadObjectNode quad;
    RaytracerNode node;
    Prepare(node, PassEffect(), quad);
    node.m_numBounces = 3;
    D3D11::RenderTargetCache& cache = Cache();
    D3D11::RenderTargetCache::CacheEntryList* pools[] = {
        &cache.m_renderTargets, &cache.m_depthStencils, &cache.m_textures,         &cache.m_volumeTextures,
        &cache.m_textureArrays, &cache.m_structuredBuffers, &cache.m_spareBuffers, &cache.m_rawBuffers};
    const auto locked = [&] {
        std::set<const void*> out;
        for (auto* pool : pools)
            for (int32_t i = 0; i < pool->GetCount(); ++i)
                if ((*pool)[i]->IsLocked())
                    out.insert(static_cast<const Core::RefCounter*>((*pool)[i]->resource));
        return out;
    };
    const auto entries = [&] {
        int32_t n = 0;
        for (auto* pool : pools)
            n += pool->GetCount();
        return n;
    };
    const std::set<const void*> before = locked();
    int32_t counts[3] = {};
    for (int32_t& count : counts)
    {
        ASSERT_TRUE(RunFrame(node));
        count = entries();
        std::set<const void*> held = locked();
        for (const void* resource : before)
            held.erase(resource);
        RayGrid& grid = *node.GetRayGrid();
        const std::set<const void*> allowed = {Counted(node.GetAccumulationBuffer()),
                                               Counted(grid.m_cellOccupyCountBuffer.Get()),
                                               Counted(grid.m_cellIndexBuffer.Get()),
                                               Counted(grid.m_directionalOccupyCountBuffer.Get()),
                                               Counted(grid.m_directionalIndexBuffer.Get()),
                                               Counted(grid.m_cellOffsetPyramid.Get()),
                                               Counted(grid.m_cellCountPyramid.Get())};
        EXPECT_EQ(held, allowed);
    }
    EXPECT_EQ(counts[1], counts[0]);
    EXPECT_EQ(counts[2], counts[1]);
    node.m_objectsInput.ClearNodes();
}

} // namespace
} // namespace Halvenmark::Fwd
