/*
 * Draws triangles with the state objects that RenderManager hands out and reads texels back, so
 * the blend and cull tables are judged by the pixels they give. The fixture opens a RenderDevice
 * on the test device, then makes the manager and a small colour target; teardown drops the manager
 * first and counts the listeners it leaves behind. Later tests run whole frames in the order
 * reset, passes, PrepareFrame, ExecuteRenderPasses, reset. In the layer test, elements that log
 * their pass id take the place of geometry, so the log shows which layer drew in which pass.
 */
#include <gtest/gtest.h>

#include <array>
#include <memory>
#include <string>
#include <vector>

#include "D3D11/RenderDevice.h"
#include "D3D11/RenderTarget.h"
#include "Fwd/Render/RenderContext.h"
#include "Fwd/Render/RenderElement.h"
#include "Fwd/Render/RenderLayer.h"
#include "Fwd/Render/RenderManager.h"
#include "Platform/Gpu/PipelineTestSupport.h"
#include "Scenegraph/Cameras/BaseCameraNode.h"

// The manager's state tables, drawn with on the software rasteriser and read
// back, and the pass loop over real layers.
namespace Halvenmark::Fwd {
namespace {

using namespace Platform::Gpu;
using Platform::Gpu::Test::ClipVertex;
using Platform::Gpu::Test::NearRGBA8;
using Platform::Gpu::Test::PackRGBA8;

// At 8 x 8 texels the shapes drawn below still cover several texels each, and the texels sampled,
// (3, 3), (1, 1) and (6, 1), lie inside them, away from the edges.
constexpr uint32_t kTargetSize = 8;

// Keeps the device, the manager and the target together. RenderManager is constructed without a
// device argument and its tables need an open one, so the order in SetUp has to stay: device,
// listener count, manager.
class RenderManagerGLTest : public Platform::Gpu::Test::PipelineGLTest
{
protected:
    void SetUp() override
    {
        PipelineGLTest::SetUp();
        // A skipped test or a missing device leaves the members null. TearDown still runs then,
        // which is why it tests m_renderDevice before using it.
        if (IsSkipped() || NoDevice())
            return;
        m_renderDevice = std::make_unique<D3D11::RenderDevice>();
        ASSERT_TRUE(m_renderDevice->OpenWithDevice(m_device, m_context));
        // Taken after the device is open and before the manager exists, so whatever registers on
        // behalf of the manager counts above this base.
        m_deviceListeners = m_renderDevice->m_listeners.size();
        m_manager = std::make_unique<RenderManager>();
        m_target = Platform::Gpu::Test::MakeTarget(m_device, kTargetSize, kTargetSize);
        ASSERT_TRUE(m_target.view);
    }
    void TearDown() override
    {
        // The manager has to go before the count below; while it lives, its own resources would
        // still be listed.
        m_manager.reset();
        if (m_renderDevice)
        {
            EXPECT_EQ(m_renderDevice->m_listeners.size(), m_deviceListeners) << "the manager left a resource alive";
            m_renderDevice->ReleaseResources();
            // Clearing after the check keeps a listener left by a failing test from being called
            // while the device is destroyed.
            m_renderDevice->m_listeners.clear();
            m_renderDevice.reset();
        }
        // Lets go of the texture and its view before the base class tears down what it set up.
        m_target = {};
        PipelineGLTest::TearDown();
    }

    void Clear(const std::array<float, 4>& colour)
    {
        m_context->ClearRenderTargetView(m_target.view.Get(), colour.data());
    }
    // Gives the packed texel, so it can be compared with a PackRGBA8 value or with 0.
    uint32_t Texel(uint32_t x, uint32_t y) { return ReadTexel(m_target.texture.Get(), kTargetSize, x, y); }

    std::unique_ptr<D3D11::RenderDevice> m_renderDevice;
    // Number of listeners the open device has without a manager; TearDown expects to come back to
    // it.
    size_t m_deviceListeners = 0;
    std::unique_ptr<RenderManager> m_manager;
    Platform::Gpu::Test::TestTarget m_target;
};

TEST_F(RenderManagerGLTest, BlendModesOfBothTables)
{
    // The values differ per channel so that similar modes give different results. Mode 1, for
    // example, gives red 0.25 x 0.5 + 0.5 x 0.5 = 0.375, and mode 2 gives 0.25 x 0.5 + 0.5 =
    // 0.625.
    const std::array<float, 4> dst{0.5f, 0.25f, 1.0f, 0.75f}, src{0.25f, 0.5f, 0.5f, 0.5f};
    struct Case
    {
        int32_t table, mode;
        std::array<float, 4> expected;
    };
    // Source (0.25, 0.5, 0.5, 0.5) over target (0.5, 0.25, 1.0, 0.75):
    // table 0 adds the alphas, table 1 keeps target alpha x (1 - source
    // alpha); modes 3, 4, 10 and 11 have alpha parts of their own.
    const Case cases[] = {
        {0, 0, {0.25f, 0.5f, 0.5f, 1.0f}},      {0, 1, {0.375f, 0.375f, 0.75f, 1.0f}},
        {0, 2, {0.625f, 0.5f, 1.0f, 1.0f}},     {0, 3, {0.375f, 0.0f, 0.75f, 0.25f}},
        {0, 4, {0.125f, 0.125f, 0.5f, 0.375f}}, {0, 5, {0.5f, 0.5f, 1.0f, 1.0f}},
        {0, 6, {0.25f, 0.25f, 0.5f, 1.0f}},     {0, 7, {0.625f, 0.625f, 1.0f, 1.0f}},
        {0, 8, {0.625f, 0.375f, 1.0f, 1.0f}},   {0, 9, {0.5f, 0.625f, 1.0f, 1.0f}},
        {0, 10, {0.375f, 0.375f, 0.75f, 0.75f}}, {0, 11, {0.0f, 0.0f, 0.0f, 0.75f}},
        {1, 0, {0.25f, 0.5f, 0.5f, 0.375f}},    {1, 1, {0.375f, 0.375f, 0.75f, 0.375f}},
        {1, 2, {0.625f, 0.5f, 1.0f, 0.375f}},   {1, 3, {0.375f, 0.0f, 0.75f, 0.375f}},
        {1, 4, {0.125f, 0.125f, 0.5f, 0.375f}}, {1, 5, {0.5f, 0.5f, 1.0f, 0.375f}},
        {1, 6, {0.25f, 0.25f, 0.5f, 0.375f}},   {1, 7, {0.625f, 0.625f, 1.0f, 0.375f}},
        {1, 8, {0.625f, 0.375f, 1.0f, 0.375f}}, {1, 9, {0.5f, 0.625f, 1.0f, 0.375f}},
        {1, 10, {0.375f, 0.375f, 0.75f, 0.75f}}, {1, 11, {0.0f, 0.0f, 0.0f, 0.75f}},
    };
    UseSolidColourShaders();
    BindTarget(m_target, kTargetSize);
    const float factor[4] = {1, 1, 1, 1};
    for (const Case& c : cases)
    {
        // One loop covers 24 cases, so the trace names the table and mode of a failing one.
        SCOPED_TRACE("table " + std::to_string(c.table) + " mode " + std::to_string(c.mode));
        BlendState* state = m_manager->GetBlendState(c.table, c.mode);
        ASSERT_NE(state, nullptr);
        // The draw blends with what the target holds, so without a fresh clear a case would start
        // from the result of the case before it.
        Clear(dst);
        // The blend factor is all ones and the sample mask lets every sample through, so the
        // result depends on the state, the source and the cleared target.
        m_context->OMSetBlendState(state, factor, 0xFFFFFFFFu);
        DrawSolid(Platform::Gpu::Test::FullQuad(), src);
        const uint32_t expected = PackRGBA8(c.expected[0], c.expected[1], c.expected[2], c.expected[3]);
        const uint32_t got = Texel(3, 3);
        // The tolerance of 3 takes up rounding to bytes: 0.375 x 255 is 95.6, and the cleared
        // value was itself rounded before the blend.
        EXPECT_TRUE(NearRGBA8(got, expected, 3)) << std::hex << got << " expected " << expected;
    }
    // Modes run from 0 to 11 and tables from 0 to 1; the first index past either end answers null
    // instead of reading outside the table.
    EXPECT_EQ(m_manager->GetBlendState(1, 12), nullptr);
    EXPECT_EQ(m_manager->GetBlendState(2, 0), nullptr);
}

// Draws one triangle of each winding per state, so a single case shows both what is culled and
// what is kept. Cull 1 drops the front face and cull 2 the back face; mirroring swaps the two, and
// cull 0 draws both either way.
TEST_F(RenderManagerGLTest, RasterizerStatesCullByWindingAndMirroring)
{
    // Left: clockwise on the screen (a front face); right: counter-clockwise.
    const std::vector<ClipVertex> front{{-1, 1, 0.5f, 1}, {0, 1, 0.5f, 1}, {-1, -1, 0.5f, 1}};
    const std::vector<ClipVertex> back{{0, 1, 0.5f, 1}, {1, -1, 0.5f, 1}, {1, 1, 0.5f, 1}};
    // The clear colour has alpha 0 as well, so a texel that was not drawn reads exactly 0 and
    // needs no tolerance.
    const std::array<float, 4> green{0, 1, 0, 1}, black{0, 0, 0, 0};
    const uint32_t kGreen = PackRGBA8(0, 1, 0, 1);
    struct Case
    {
        int32_t cull;
        bool mirrored;
        bool frontDrawn, backDrawn;
    };
    const Case cases[] = {
        {0, false, true, true}, {0, true, true, true},  {1, false, false, true},
        {1, true, true, false}, {2, false, true, false}, {2, true, false, true},
    };
    UseSolidColourShaders();
    BindTarget(m_target, kTargetSize);
    for (const Case& c : cases)
    {
        SCOPED_TRACE("cull " + std::to_string(c.cull) + (c.mirrored ? " mirrored" : ""));
        RasterizerState* state = m_manager->GetRasterizerState(c.cull, c.mirrored);
        ASSERT_NE(state, nullptr);
        Clear(black);
        m_context->RSSetState(state);
        DrawSolid(front, green);
        DrawSolid(back, green);
        // Texel (1, 1) lies in the left triangle, whose corners fall on (0, 0), (4, 0) and (0, 8)
        // in target coordinates; (6, 1) lies in the right one.
        EXPECT_EQ(Texel(1, 1), c.frontDrawn ? kGreen : 0u);
        EXPECT_EQ(Texel(6, 1), c.backDrawn ? kGreen : 0u);
    }
    EXPECT_EQ(m_manager->GetRasterizerState(3, false), nullptr);
    EXPECT_NE(m_manager->GetWireframeRasterizerState(), nullptr);
}

// Compares pointers, since two requests that resolve to the same table entry must share one state
// object. It then counts created GPU objects over several frames.
TEST_F(RenderManagerGLTest, StateTablesAreMadeOnceAndChosenByIndex)
{
    // Both argument triples resolve to sampler entry 22, as the SamplerEntries test checks without
    // a device; (1, 1, 1) is a different entry.
    SamplerState* entry22 = m_manager->GetSamplerState(1, 4, 5);
    ASSERT_NE(entry22, nullptr);
    EXPECT_EQ(m_manager->GetSamplerState(1, 1, 2), entry22);
    EXPECT_NE(m_manager->GetSamplerState(1, 1, 1), entry22);
    for (int32_t i = 0; i < 3; ++i)
        EXPECT_NE(m_manager->GetDepthState(i), nullptr);
    EXPECT_EQ(m_manager->GetDepthState(3), nullptr);
    EXPECT_EQ(m_manager->GetMultisampleCount(), 4u);

    // A frame creates no GPU object.
    const uint64_t created = m_device->GetCreatedObjectCount();
    Scenegraph::BaseCameraNode camera;
    RenderContext ctx;
    // A pass without a camera is reported and skipped, so the frames would exercise nothing
    // without this.
    ctx.m_camera = &camera;
    // Two warm-up frames give objects made on first use their chance, so that the count taken
    // afterwards can be held to exactly.
    for (int frame = 0; frame < 2; ++frame)
    {
        m_manager->ResetFrame();
        m_manager->GetOrCreateRenderPass(RenderPassId::kForwardColour);
        m_manager->GetOrCreateRenderPass(RenderPassId::kTransparent);
        m_manager->PrepareFrame(ctx);
        m_manager->RenderPreRenderOperations(ctx);
        m_manager->ExecuteRenderPasses(ctx);
        m_manager->RenderPostRenderOperations(ctx);
        m_manager->ResetFrame();
    }
    const uint64_t afterWarmUp = m_device->GetCreatedObjectCount();
    m_manager->ResetFrame();
    m_manager->GetOrCreateRenderPass(RenderPassId::kForwardColour);
    m_manager->PrepareFrame(ctx);
    m_manager->ExecuteRenderPasses(ctx);
    m_manager->ResetFrame();
    // The forward colour pass has already run twice by now, so a rise here means that something is
    // created per frame.
    EXPECT_EQ(m_device->GetCreatedObjectCount(), afterWarmUp);
    EXPECT_GE(afterWarmUp, created);
}

// An element that records the pass ids it is drawn with.
class PassElement : public RenderElement
{
public:
    PassElement(std::vector<int32_t>* log, int32_t passId) : m_log(log), m_passId(passId) {}
    bool TakesPartInPass(int32_t passId, RenderContext&) override { return passId == m_passId; }
    void Draw(RenderContext&, RenderManager*, int32_t passId) override { m_log->push_back(passId); }
    std::vector<int32_t>* m_log;
    int32_t m_passId;
};

// Runs a G-buffer pass over three layers and checks the drawing order, the targets each layer gets
// and what the reset gives back.
TEST_F(RenderManagerGLTest, GBufferPassDrawsLayersByCompositionKey)
{
    Scenegraph::BaseCameraNode camera;
    RenderContext ctx;
    ctx.m_camera = &camera;
    ctx.m_renderManager = m_manager.get();
    ctx.m_outputWidth = 16;
    ctx.m_outputHeight = 16;
    m_manager->ResetFrame();
    m_manager->m_deferredRendering = true;

    RenderLayer forward, deferred, hidden;
    // The lowest key puts this layer first. The hidden layer keeps its default key, which has to
    // sort between -1000 and 2 for the order checked below.
    forward.m_compositionKey = -1000.0f;
    forward.m_ownDepthBuffer = true;
    deferred.m_deferred = true;
    deferred.m_compositionKey = 2.0f;
    hidden.m_allLayers = false;
    hidden.m_deferred = true;
    // The first registered layer holds the depth the others share.
    for (RenderLayer* layer : {&forward, &deferred, &hidden})
        m_manager->AddRenderLayer(layer);
    // Registering a layer takes a usage reference, which ResetFrame returns at the end of the
    // test.
    EXPECT_EQ(deferred.m_usageRefCount, 1);

    std::vector<int32_t> drawn;
    PassElement gbuffer(&drawn, RenderPassId::kGBuffer), colour(&drawn, RenderPassId::kForwardColour);
    // Each element was submitted into the layer that draws it.
    gbuffer.m_renderLayer = &deferred;
    colour.m_renderLayer = &forward;
    m_manager->AddRenderElement(&gbuffer);
    m_manager->AddRenderElement(&colour);
    RenderPass* pass = m_manager->GetOrCreateRenderPass(RenderPassId::kGBuffer);
    // Makes the pass go over the registered layers instead of a single one.
    pass->m_allLayers = true;

    m_manager->PrepareFrame(ctx);
    ASSERT_EQ(m_manager->m_sortedRenderLayers.GetCount(), 3);
    // Layers were added as forward, deferred, hidden; PrepareFrame sorts them by ascending key
    // into forward, hidden, deferred.
    EXPECT_EQ(m_manager->m_sortedRenderLayers[0], &forward);
    EXPECT_EQ(m_manager->m_sortedRenderLayers[1], &hidden);
    EXPECT_EQ(m_manager->m_sortedRenderLayers[2], &deferred);
    m_manager->ExecuteRenderPasses(ctx);

    // The forward layer draws its colour pass inside the G-buffer pass (into
    // its composition buffer, without a G-buffer); the deferred layer
    // outside the all-layers passes draws nothing but gets its targets.
    EXPECT_EQ(drawn, (std::vector<int32_t>{RenderPassId::kForwardColour, RenderPassId::kGBuffer}));
    EXPECT_TRUE(deferred.m_gbufferValid);
    EXPECT_EQ(forward.GetColourTarget(), nullptr);
    EXPECT_NE(forward.GetCompositionBuffer(), nullptr);
    for (RenderLayer* layer : {&deferred, &hidden})
    {
        SCOPED_TRACE(layer == &deferred ? "deferred" : "hidden");
        EXPECT_NE(layer->GetColourTarget(), nullptr);
        EXPECT_NE(layer->GetCompositionBuffer(), nullptr);
    }

    // The layers live on this stack, so the manager has to drop them before the test returns. The
    // reset also takes their targets away.
    m_manager->ResetFrame();
    EXPECT_EQ(deferred.m_usageRefCount, 0);
    EXPECT_EQ(deferred.GetColourTarget(), nullptr);
    EXPECT_EQ(m_manager->m_renderLayers.GetCount(), 0);
}

} // namespace
} // namespace Halvenmark::Fwd
