/*
 * Runs the renderer's order-independent transparency and its accumulation passes on a real device
 * and compares the pixels read back with a blend computed on the CPU. A small effect plays the
 * part of the scene's transparent draws: it counts fragments, stores them in the renderer's
 * buffers and lays down opaque depth. The deferred path must run in the order count, generate
 * offsets, store, sort, composite, since each step reads what the one before wrote; the
 * alpha-fragment path prepares its targets, stores and resolves. Device, manager, writer effect
 * and quad are shared by the whole suite, whereas layers belong to a single test.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <set>
#include <vector>

#include "D3D11/D3D11TestDevice.h"
#include "D3D11/DepthStencil.h"
#include "D3D11/RenderTarget.h"
#include "D3D11/RenderTargetCache.h"
#include "D3D11/ShaderParam.h"
#include "D3D11/StructuredBuffer.h"
#include "D3D11/Texture.h"
#include "Fwd/Render/BaseGeometry.h"
#include "Fwd/Render/BaseShader.h"
#include "Fwd/Render/DeferredLightingGBuffer.h"
#include "Fwd/Render/DeferredRenderer.h"
#include "Fwd/Render/GeometryFactories.h"
#include "Fwd/Render/RenderContext.h"
#include "Fwd/Render/RenderLayer.h"
#include "Fwd/Render/RenderManager.h"
#include "Fwd/Render/TransparentQuads.h"
#include "TestSupport/ReportCapture.h"

namespace Halvenmark::Fwd {
namespace {

using Platform::Gpu::Format;

// Stands in for the transparent draws of a layer: counts fragments per
// pixel, stores deferred samples at the pixel's offset plus their rank, or
// stores alpha fragments in the pixel's eight slots; and writes an opaque
// depth.
const char* const kTransparentWriter = R"(
struct QuadIn
{
    float3 position : POSITION;
    float2 uv : TEXCOORD0;
};
float4 QuadColour : TESTCOLOUR;
float QuadDepth : TESTDEPTH;
uint LayerWidth : TESTWIDTH;
Texture2D<uint2> Offsets : TESTOFFSETS;
// A pixel shader's write views follow its one target.
RWTexture2D<uint> Fill : TESTFILL : register(u1);
struct Sample { uint rg; uint ba; float depth; };
RWStructuredBuffer<Sample> Samples : TESTSAMPLES : register(u2);
RWStructuredBuffer<uint2> Fragments : TESTFRAGMENTS : register(u2);

float4 VS(QuadIn i) : SV_Position { return float4(i.position.xy, QuadDepth, 1.0); }
float4 CountPS() : SV_Target { return float4(1.0, 0.0, 0.0, 0.0); }
void StorePS(float4 position : SV_Position)
{
    uint2 pixel = uint2(position.xy);
    uint2 offsetCount = Offsets.Load(int3(pixel, 0));
    uint rank;
    InterlockedAdd(Fill[pixel], 1u, rank);
    if (rank >= offsetCount.y)
        return;
    Sample s;
    s.rg = f32tof16(QuadColour.r) | (f32tof16(QuadColour.g) << 16);
    s.ba = f32tof16(QuadColour.b) | (f32tof16(QuadColour.a) << 16);
    s.depth = QuadDepth;
    Samples[offsetCount.x + rank] = s;
}
void FragmentPS(float4 position : SV_Position)
{
    uint2 pixel = uint2(position.xy);
    uint rank;
    InterlockedAdd(Fill[pixel], 1u, rank);
    if (rank >= 8)
        return;
    uint4 c = uint4(round(saturate(QuadColour) * 255.0));
    Fragments[(pixel.y * LayerWidth + pixel.x) * 8 + rank] = uint2(c.r | (c.g << 8) | (c.b << 16) | (c.a << 24), asuint(QuadDepth));
}
float4 DepthPS() : SV_Target { return float4(0.0, 0.0, 0.0, 0.0); }

BlendState Add
{
    BlendEnable[0] = TRUE;
    SrcBlend = ONE; DestBlend = ONE; BlendOp = ADD;
    SrcBlendAlpha = ONE; DestBlendAlpha = ONE; BlendOpAlpha = ADD;
};
BlendState NoColour { BlendEnable[0] = FALSE; RenderTargetWriteMask[0] = 0; };
DepthStencilState NoDepth { DepthEnable = FALSE; DepthWriteMask = ZERO; };
DepthStencilState WriteDepth { DepthEnable = TRUE; DepthWriteMask = ALL; DepthFunc = ALWAYS; };
RasterizerState NoCulling { CullMode = NONE; };

#define WRITER(name, ps, blend, depth) \
    technique11 name { pass P0 { \
        SetVertexShader(CompileShader(vs_5_0, VS())); \
        SetPixelShader(CompileShader(ps_5_0, ps())); \
        SetBlendState(blend, float4(0, 0, 0, 0), 0xFFFFFFFF); \
        SetDepthStencilState(depth, 0); \
        SetRasterizerState(NoCulling); } }
WRITER(Count, CountPS, Add, NoDepth)
WRITER(Store, StorePS, NoColour, NoDepth)
WRITER(Fragment, FragmentPS, NoColour, NoDepth)
WRITER(OpaqueDepth, DepthPS, NoColour, WriteDepth)
)";

using Test::Covers;
using Test::HalfToFloat;

using Test::kBackground;
using Test::kOrders;
using Test::kQuads;
using Test::kTargetSize;
using Test::Quad;
using Testing::Rgba;

// The quads over the pixel blended far to near over the background; the
// alpha of the deferred form lays the coverage over the background's, the
// alpha-fragment form adds them.
Rgba BackToFront(uint32_t x, uint32_t y, bool addAlpha, float opaqueDepth)
{
    std::vector<const Quad*> over;
    // Collects the quads that cover the pixel and are not behind the opaque surface. A quad at
    // exactly the opaque depth still counts.
    for (const Quad& q : kQuads)
        if (Covers(q, x, y) && q.depth <= opaqueDepth)
            over.push_back(&q);
    // A larger depth is farther away, so this puts the farthest quad first and the loop below can
    // lay each nearer one over the result so far.
    std::sort(over.begin(), over.end(), [](const Quad* a, const Quad* b) { return a->depth > b->depth; });
    // Colours are accumulated already multiplied by their coverage, starting from nothing, so the
    // background can be added once at the end through the remaining transparency.
    Rgba premultiplied{0, 0, 0, 0};
    for (const Quad* q : over)
    {
        const Rgba& c = q->colour;
        premultiplied = {c.r * c.a + premultiplied.r * (1 - c.a), c.g * c.a + premultiplied.g * (1 - c.a),
                         c.b * c.a + premultiplied.b * (1 - c.a), c.a + premultiplied.a * (1 - c.a)};
    }
    const float keep = 1 - premultiplied.a;
    // With a coverage of 0.5 over a background alpha of 0.5, the deferred form gives 0.5 + 0.5 *
    // 0.5 = 0.75 and the additive form 1.0. The sum can pass 1, hence the clamp in the return
    // value.
    const float alpha = addAlpha ? premultiplied.a + kBackground.a : premultiplied.a + kBackground.a * keep;
    return {premultiplied.r + kBackground.r * keep, premultiplied.g + kBackground.g * keep,
            premultiplied.b + kBackground.b * keep, std::min(alpha, 1.0f)};
}

// Fixture that owns the suite-wide device objects and, for each test, up to four layers. The
// helpers follow the passes of a frame: DeferredLayer sets up and registers a layer,
// CountFragments and StoreSamples draw into it, ExpectPixels checks the composite. Many helpers
// use ASSERT macros, which leave only the helper itself, so a test carries on after a failure
// inside one.
class DeferredTransparencyGLTest : public Platform::Gpu::Test::GpuGLTest
{
protected:
    // Each early return leaves the later pointers null. Without a device the tests skip
    // themselves; if a device exists but could not be opened, SetUp fails on the null manager.
    static void SetUpTestSuite()
    {
        Platform::Gpu::Test::GpuTestDevice* gpu = Platform::Gpu::Test::GpuTestDevice::Get();
        if (!gpu)
            return;
        s_renderDevice = new D3D11::RenderDevice();
        if (!s_renderDevice->OpenWithDevice(gpu->GetDevice(), gpu->GetContext()))
            return;
        s_manager = new RenderManager();
        // Done once here, because SetUp goes on to examine the renderer's lighting and compositing
        // shaders.
        s_manager->GetDeferredRenderer()->EnsureResources();
        s_writer = new BaseShader();
        // The outcome is stored rather than asserted, so that SetUp can report it in each test
        // together with the effect's error text.
        s_writerCreated = s_writer->CreateFromMemory("TransparentWriter.fx", kTransparentWriter,
                                                     std::strlen(kTransparentWriter), nullptr, nullptr, 0);
        s_quad = CreateQuadGeometry(false, false, false);
    }

    // Goes in the reverse order of creation: quad and effect first, then the manager, and the
    // render device they were made with last. The null checks cover a suite that stopped part way
    // through its setup.
    static void TearDownTestSuite()
    {
        if (s_quad)
            s_quad->Release();
        s_quad = nullptr;
        if (s_writer)
            s_writer->Release();
        s_writer = nullptr;
        delete s_manager;
        s_manager = nullptr;
        if (s_renderDevice)
            s_renderDevice->ReleaseResources();
        delete s_renderDevice;
        s_renderDevice = nullptr;
    }

    void SetUp() override
    {
        // The base class has to run first, as NoDevice and the members for the device and context
        // come from it.
        GpuGLTest::SetUp();
        if (NoDevice())
            return;
        ASSERT_NE(s_manager, nullptr);
        ASSERT_TRUE(s_writerCreated) << s_writer->GetLastError();
        m_renderer = s_manager->GetDeferredRenderer();
        ASSERT_NE(m_renderer->GetCurrentLightingShader(), nullptr);
        // A shader object can exist while its effect failed to compile, so both are checked before
        // a test draws with them.
        ASSERT_NE(m_renderer->GetCurrentLightingShader()->GetEffect(), nullptr) << "the lighting effect did not compile";
        ASSERT_NE(m_renderer->GetCurrentCompositingShader()->GetEffect(), nullptr);
        m_ctx.m_renderManager = s_manager;
    }

    void TearDown() override
    {
        // The manager outlives the test but its list refers to layers inside this fixture, so the
        // list is emptied before they go away. Running this here also covers a test that an
        // assertion ended early.
        if (s_manager)
            s_manager->m_renderLayers.Clear();
        for (RenderLayer& layer : m_layers)
            ReleaseLayer(layer);
        // Targets taken with GetRenderTarget stay locked until they are unlocked by hand, unlike
        // the leases that a layer's members hand back on release.
        for (D3D11::RenderTarget* target : m_targets)
            Cache().UnlockRenderTarget(target);
        m_targets.clear();
        GpuGLTest::TearDown();
    }

    // Dereferences the shared device, so it may be used only once SetUp has found a manager.
    static D3D11::RenderTargetCache& Cache() { return *s_renderDevice->m_renderTargetCache; }
    D3D11::RenderTargetStack& Stack() { return s_renderDevice->m_renderTargetStack; }

    // Lets go of everything the layer holds, the colour target included, so the next submission
    // order starts with an empty layer.
    static void ReleaseLayer(RenderLayer& layer)
    {
        layer.ReleaseTargets();
        layer.m_colourTarget.Reset();
    }

    // A deferred layer of `width` x `height` with its colour, composite and
    // pixel-count targets, registered with the manager.
    RenderLayer& DeferredLayer(uint32_t width = kTargetSize, uint32_t height = kTargetSize)
    {
        // Hands out the next of the four layers. A test that loops sets m_layerCount back to 0
        // first, and so gets the same layer each time instead of running past the array.
        RenderLayer& layer = m_layers[m_layerCount++];
        layer.m_deferred = true;
        layer.m_colourTarget = Cache().LeaseRenderTarget(width, height, Format::R8G8B8A8_Unorm, 1);
        layer.m_compositionBuffer = Cache().LeaseRenderTarget(width, height, Format::R8G8B8A8_Unorm, 1);
        layer.m_oitCountBuffer = Cache().LeaseRenderTarget(width, height, Format::R16_Float, 1);
        // EXPECT rather than ASSERT, because an ASSERT cannot be used in a function that returns a
        // value. The null checks below keep a failed lease from crashing the test.
        EXPECT_TRUE(layer.m_colourTarget && layer.m_compositionBuffer && layer.m_oitCountBuffer);
        // Counting adds to what is already there, and a target from the cache may hold an earlier
        // test's contents, so the counts have to begin at zero.
        if (layer.m_oitCountBuffer)
            layer.m_oitCountBuffer->Clear(0.0f, 0.0f, 0.0f, 0.0f);
        // Starts the composite with the same background that BackToFront blends over.
        if (layer.m_compositionBuffer)
            layer.m_compositionBuffer->Clear(kBackground.r, kBackground.g, kBackground.b, kBackground.a);
        s_manager->m_renderLayers.Add(&layer);
        return layer;
    }

    void SetUav(const char* semantic, Platform::Gpu::UnorderedAccessView* view)
    {
        // A misspelt semantic is reported here by name. Passing a null view clears the parameter.
        D3D11::ShaderParam* param = s_writer->GetParamBySemantic(semantic);
        ASSERT_NE(param, nullptr) << semantic;
        param->Set(view);
    }

    // Draws the quad over its rectangle of the target on top of the stack.
    void DrawQuad(const Quad& q, const char* technique)
    {
        // Colour and depth go in as effect parameters, so the one shared quad serves for all
        // draws. Call this between a Push and a Pop of the target.
        s_writer->GetParamBySemantic("TESTCOLOUR")->Set(Core::Vector4(q.colour.r, q.colour.g, q.colour.b, q.colour.a));
        s_writer->GetParamBySemantic("TESTDEPTH")->Set(q.depth);
        // The quad's vertices are used directly as clip-space positions, so the viewport alone
        // places it. It takes a corner and a size, hence the differences: columns 2 to 10 would
        // give x = 2 and width 8.
        ASSERT_TRUE(Stack().SetViewport({float(q.x0), float(q.y0), float(q.x1 - q.x0), float(q.y1 - q.y0), 0.0f, 1.0f}));
        s_writer->SetTechnique(s_writer->GetTechniqueByName(technique));
        ASSERT_TRUE(s_quad->Draw(m_ctx, s_writer));
    }

    // Counts every quad's fragments into the layer's pixel counts.
    void CountFragments(RenderLayer& layer)
    {
        // The Count technique blends ONE plus ONE and outputs 1 in red, so a pixel under three
        // quads ends at 3.0. No depth buffer is bound, so overlapped quads count too.
        D3D11::RenderTarget* const counts[1] = {layer.m_oitCountBuffer};
        ASSERT_TRUE(Stack().Push(counts, 1, nullptr, false));
        for (const Quad& q : kQuads)
            DrawQuad(q, "Count");
        ASSERT_TRUE(Stack().Pop());
    }

    // Stores the quads' samples in the given order through the layer's
    // offsets and fill counter.
    void StoreSamples(RenderLayer& layer, const std::array<int, 3>& order)
    {
        // These three have to exist already, so GenerateOITOffsetCountTexture must run first. The
        // shader takes its rank from the fill counter, which must therefore be zero at this point.
        // With offset 12 and count 3, a pixel's fragments land in slots 12, 13 and 14, and a
        // fourth is dropped.
        ASSERT_NE(layer.m_oitOffsetCountTexture, nullptr);
        ASSERT_NE(layer.m_alphaOITCountTexture, nullptr);
        ASSERT_NE(layer.m_oitSampleBuffer, nullptr);
        s_writer->GetParamBySemantic("TESTOFFSETS")->Set(layer.m_oitOffsetCountTexture);
        SetUav("TESTFILL", layer.m_alphaOITCountTexture->m_unorderedAccessView.Get());
        SetUav("TESTSAMPLES", layer.m_oitSampleBuffer->m_unorderedAccessView.Get());
        // The Store technique masks off colour writes, so this target keeps its contents. It is
        // bound because the write views are numbered from u1, after the one render target.
        D3D11::RenderTarget* const colour[1] = {layer.m_colourTarget};
        ASSERT_TRUE(Stack().Push(colour, 1, nullptr, false));
        for (int index : order)
            DrawQuad(kQuads[index], "Store");
        ASSERT_TRUE(Stack().Pop());
        // The writer effect is shared by the suite, so it must not go on referring to the views of
        // a layer that is about to be released.
        SetUav("TESTFILL", nullptr);
        SetUav("TESTSAMPLES", nullptr);
    }

    // Compares the whole target with BackToFront. The opaque depth applies to the left
    // kOpaqueColumns columns only; at its default of 1 it hides nothing there either.
    void ExpectPixels(D3D11::RenderTarget* target, bool addAlpha, float opaqueDepthLeft = 1.0f)
    {
        const std::vector<uint8_t> pixels = Read(*target->m_texture);
        // Four bytes a pixel with no padding between rows, which the index computation below
        // relies on.
        ASSERT_EQ(pixels.size(), kTargetSize * kTargetSize * 4u);
        for (uint32_t y = 0; y < kTargetSize; ++y)
            for (uint32_t x = 0; x < kTargetSize; ++x)
            {
                // Passing the far plane for the right-hand columns keeps all covering quads in the
                // expected blend.
                const Rgba want = BackToFront(x, y, addAlpha, x < kOpaqueColumns ? opaqueDepthLeft : 1.0f);
                const float channels[4] = {want.r, want.g, want.b, want.a};
                for (int c = 0; c < 4; ++c)
                    ASSERT_NEAR(pixels[(y * kTargetSize + x) * 4 + c], channels[c] * 255.0f, 2.0f)
                        << "pixel " << x << ", " << y << " channel " << c;
            }
    }

    std::vector<uint8_t> Read(D3D11::Texture& texture)
    {
        return Platform::Gpu::Test::ReadSubresource(m_device, m_context, texture.m_texture.Get(), 0);
    }

    // Opaque depth in front of the farthest quad over these left columns.
    static constexpr uint32_t kOpaqueColumns = 4;

    // Created once for the suite, so whatever a test changes in these objects is still there for
    // the next one.
    static inline D3D11::RenderDevice* s_renderDevice = nullptr;
    static inline RenderManager* s_manager = nullptr;
    static inline BaseShader* s_writer = nullptr;
    static inline bool s_writerCreated = false;
    static inline BaseGeometry* s_quad = nullptr;

    DeferredRenderer* m_renderer = nullptr;
    RenderContext m_ctx;
    std::array<RenderLayer, 4> m_layers;
    int m_layerCount = 0;
    // Only targets obtained with GetRenderTarget belong here, since TearDown unlocks each entry.
    std::vector<D3D11::RenderTarget*> m_targets;
};

TEST_F(DeferredTransparencyGLTest, SampleListsBlendBackToFrontWhateverTheSubmissionOrder)
{
    // SetUp returns early without a device and leaves the shared objects null, so the body must
    // not go on.
    if (NoDevice())
        GTEST_SKIP();
    for (const std::array<int, 3>& order : kOrders)
    {
        SCOPED_TRACE(testing::Message() << "order " << order[0] << order[1] << order[2]);
        RenderLayer& layer = m_layers[0];
        // Makes DeferredLayer below return m_layers[0] again, the layer that the reference above
        // already names.
        m_layerCount = 0;
        DeferredLayer();
        // Fixed sequence: the counts give each pixel its range in the sample buffer, the store
        // fills that range, the sort orders it and the composite blends it over the background.
        CountFragments(layer);
        m_renderer->GenerateOITOffsetCountTexture(m_ctx, s_manager);
        StoreSamples(layer, order);
        m_renderer->SortOITSamples(m_ctx, &layer);
        m_renderer->CompositeOIT(m_ctx, &layer);
        // The renderer's passes push targets of their own; a depth of zero shows that each push
        // was matched by a pop.
        EXPECT_EQ(Stack().GetDepth(), 0u);
        ExpectPixels(layer.m_compositionBuffer, false);

        // One depth range per 8 x 8 tile: the third quad lies in the left
        // tiles only.
        ASSERT_NE(layer.m_tileDepthBounds[2], nullptr);
        EXPECT_EQ(layer.m_tileDepthBounds[2]->m_desc.width, 2u);
        EXPECT_EQ(layer.m_tileDepthBounds[2]->m_desc.height, 2u);
        const std::vector<uint8_t> bounds = Read(*layer.m_tileDepthBounds[2]->m_texture);
        ASSERT_EQ(bounds.size(), 2u * 2u * 4u);
        for (uint32_t tile = 0; tile < 4; ++tile)
        {
            // Each tile holds two 16-bit floats, nearest depth first and farthest second. The
            // tiles run row by row, so even indices are the left column, where the quad at 0.7
            // raises the far end from 0.5.
            uint16_t range[2];
            std::memcpy(range, bounds.data() + tile * 4, sizeof range);
            EXPECT_NEAR(HalfToFloat(range[0]), 0.3f, 1e-3f) << "tile " << tile;
            EXPECT_NEAR(HalfToFloat(range[1]), tile % 2 == 0 ? 0.7f : 0.5f, 1e-3f) << "tile " << tile;
        }
        // Taken off the manager's list before the release, so the manager never lists an emptied
        // layer and the next round registers it only once.
        s_manager->m_renderLayers.Clear();
        ReleaseLayer(layer);
    }
}

TEST_F(DeferredTransparencyGLTest, AlphaFragmentsBlendBackToFrontWhateverTheSubmissionOrder)
{
    if (NoDevice())
        GTEST_SKIP();
    // Lies between the quads at 0.5 and 0.7, so exactly the farthest one is hidden.
    constexpr float kOpaqueDepth = 0.6f;
    for (const std::array<int, 3>& order : kOrders)
    {
        SCOPED_TRACE(testing::Message() << "order " << order[0] << order[1] << order[2]);
        RenderLayer& layer = m_layers[0];
        m_layerCount = 0;
        DeferredLayer();
        // Must come before the fragments are stored, as it provides the buffer and the fill
        // counter they are written through.
        layer.PrepareAlphaOITTargets();
        ASSERT_TRUE(layer.m_alphaOITSampleBuffer && layer.m_alphaOITCountTexture);
        // An opaque surface over the left columns hides the farthest quad
        // (depth 0.7) there.
        layer.m_depthStencil = Cache().LeaseDepthStencil(kTargetSize, kTargetSize, Format::D24_Unorm_S8_Uint, 1);
        ASSERT_NE(layer.m_depthStencil, nullptr);
        // Depth 1 outside the opaque columns lets every fragment there survive the resolve.
        layer.m_depthStencil->Clear(1.0f);
        D3D11::RenderTarget* const colour[1] = {layer.m_colourTarget};
        ASSERT_TRUE(Stack().Push(colour, 1, layer.m_depthStencil, false));
        // The colour is left empty because OpaqueDepth masks off colour writes; only depth reaches
        // the target, with a test that passes whatever was there.
        DrawQuad({0, 0, int(kOpaqueColumns), int(kTargetSize), {}, kOpaqueDepth}, "OpaqueDepth");
        ASSERT_TRUE(Stack().Pop());

        // The shader finds a pixel's eight slots at (y * width + x) * 8, so the width must be that
        // of the layer. For a width of 16, pixel (3, 1) would start at slot 152.
        s_writer->GetParamBySemantic("TESTWIDTH")->Set(kTargetSize);
        SetUav("TESTFILL", layer.m_alphaOITCountTexture->m_unorderedAccessView.Get());
        SetUav("TESTFRAGMENTS", layer.m_alphaOITSampleBuffer->m_unorderedAccessView.Get());
        D3D11::RenderTarget* const alphaTarget[1] = {layer.m_alphaOITTarget};
        // No depth buffer is bound here, so fragments behind the opaque surface are stored as
        // well. Leaving them out of the blend is then up to the resolve, which is what the left
        // columns test.
        ASSERT_TRUE(Stack().Push(alphaTarget, 1, nullptr, false));
        for (int index : order)
            DrawQuad(kQuads[index], "Fragment");
        ASSERT_TRUE(Stack().Pop());
        SetUav("TESTFILL", nullptr);
        SetUav("TESTFRAGMENTS", nullptr);

        m_renderer->ResolveAlphaOIT(m_ctx, s_manager);
        EXPECT_EQ(Stack().GetDepth(), 0u);
        // The additive alpha form applies on this path, unlike the sample lists of the deferred
        // path.
        ExpectPixels(layer.m_compositionBuffer, true, kOpaqueDepth);
        s_manager->m_renderLayers.Clear();
        ReleaseLayer(layer);
    }
}

TEST_F(DeferredTransparencyGLTest, ALayerWithoutAlphaFragmentsIsLeftAsItWas)
{
    if (NoDevice())
        GTEST_SKIP();
    // PrepareAlphaOITTargets is deliberately not called, so the layer has neither fragment buffer
    // nor counter when the resolve visits it.
    RenderLayer& layer = DeferredLayer();
    m_renderer->ResolveAlphaOIT(m_ctx, s_manager);
    const std::vector<uint8_t> pixels = Read(*layer.m_compositionBuffer->m_texture);
    const float background[4] = {kBackground.r, kBackground.g, kBackground.b, kBackground.a};
    // Compared exactly: even a blend with nothing in it could shift a byte by rounding.
    for (size_t i = 0; i < pixels.size(); ++i)
        ASSERT_EQ(pixels[i], std::lround(background[i % 4] * 255.0f)) << "byte " << i;
}

TEST_F(DeferredTransparencyGLTest, OffsetsOfAnEarlierFrameAreReportedAndReplaced)
{
    if (NoDevice())
        GTEST_SKIP();
    RenderLayer& layer = DeferredLayer();
    CountFragments(layer);
    // Plants an offset texture on the layer before the offsets are generated, as if an earlier
    // frame had not given it back.
    layer.m_oitOffsetCountTexture = Cache().LeaseTexture(kTargetSize, kTargetSize, Format::R32G32_Uint,
                                                         Format::R32G32_Uint, 1, true, Format::R32G32_Uint);
    // Kept only to recognise the texture among the cache's entries later; it holds no lease.
    D3D11::Texture* stale = layer.m_oitOffsetCountTexture;
    ASSERT_NE(stale, nullptr);
    {
        // The capture lives in its own block, so it covers just this one call and reports from the
        // passes further down go their usual way.
        TestSupport::ReportCapture capture;
        m_renderer->GenerateOITOffsetCountTexture(m_ctx, s_manager);
        const std::vector<TestSupport::CapturedReport> reports = capture.Take();
        std::vector<TestSupport::CapturedReport> assertions;
        for (const TestSupport::CapturedReport& report : reports)
            if (report.severity == Core::Assert)
                assertions.push_back(report);
        // Exactly one assertion is wanted, while reports of lower severity are filtered out above.
        ASSERT_EQ(assertions.size(), 1u);
        EXPECT_EQ(assertions[0].condition, "0");
        EXPECT_EQ(assertions[0].file, "DeferredRenderer");
    }
    // The stale texture went back to the cache; the new offsets serve.
    EXPECT_NE(layer.m_oitOffsetCountTexture, nullptr);
    EXPECT_NE(layer.m_oitTileOffsetCountTexture, nullptr);
    // Starts as false, so the test also fails if the cache no longer knows the texture, and not
    // just if its entry is still locked.
    bool staleIdle = false;
    for (int32_t i = 0; i < Cache().m_textures.GetCount(); ++i)
        if (Cache().m_textures[i]->resource == stale)
            staleIdle = !Cache().m_textures[i]->IsLocked();
    EXPECT_TRUE(staleIdle);
    // Running the remaining passes shows that the new offsets are usable, not merely present.
    StoreSamples(layer, kOrders[0]);
    m_renderer->SortOITSamples(m_ctx, &layer);
    m_renderer->CompositeOIT(m_ctx, &layer);
    ExpectPixels(layer.m_compositionBuffer, false);
}

TEST_F(DeferredTransparencyGLTest, OffsetsStopAtTheEndOfASmallSampleBuffer)
{
    if (NoDevice())
        GTEST_SKIP();
    // Room for 20 of the layer's samples: the tile served first is cut at
    // the end, the others get nothing.
    constexpr uint32_t kCapacity = 20;
    RenderLayer& layer = DeferredLayer();
    CountFragments(layer);
    // Put in place before the offsets are generated, so the generator has to work with this
    // buffer's capacity instead of one sized for the layer.
    layer.m_oitSampleBuffer = Cache().LeaseStructuredBuffer(kCapacity, DeferredRenderer::kOITSampleSize, false, false);
    ASSERT_NE(layer.m_oitSampleBuffer, nullptr);
    m_renderer->GenerateOITOffsetCountTexture(m_ctx, s_manager);
    ASSERT_NE(layer.m_oitOffsetCountTexture, nullptr);
    const std::vector<uint8_t> bytes = Read(*layer.m_oitOffsetCountTexture);
    ASSERT_EQ(bytes.size(), kTargetSize * kTargetSize * 8u);
    uint32_t total = 0;
    std::set<uint32_t> used;
    for (uint32_t pixel = 0; pixel < kTargetSize * kTargetSize; ++pixel)
    {
        // Each pixel holds two 32-bit values, the first slot and the number of slots. A pixel with
        // a count of zero owns nothing, so its offset is not examined.
        uint32_t offsetCount[2];
        std::memcpy(offsetCount, bytes.data() + pixel * 8, sizeof offsetCount);
        total += offsetCount[1];
        for (uint32_t k = 0; k < offsetCount[1]; ++k)
        {
            EXPECT_LT(offsetCount[0] + k, kCapacity) << "pixel " << pixel;
            EXPECT_TRUE(used.insert(offsetCount[0] + k).second) << "slot handed out twice";
        }
    }
    // Twenty different slots, all below 20, mean that each slot is handed out exactly once:
    // cutting the lists neither overlaps nor wastes room.
    EXPECT_EQ(total, kCapacity);
    // Storing, sorting and compositing the cut lists stays within them.
    StoreSamples(layer, kOrders[0]);
    m_renderer->SortOITSamples(m_ctx, &layer);
    m_renderer->CompositeOIT(m_ctx, &layer);
    // The pixels are not compared, because the cut lists lack samples that BackToFront would blend
    // in.
    EXPECT_EQ(Stack().GetDepth(), 0u);
}

TEST_F(DeferredTransparencyGLTest, SlotsCountedButNeverStoredAreNotBlended)
{
    if (NoDevice())
        GTEST_SKIP();
    // The counting pass counts two samples a fragment (every sample of a
    // 2-sample pixel; the buffer still has room for all); the store pass
    // writes one. The unwritten slots hold an opaque white in front of
    // everything.
    RenderLayer& layer = DeferredLayer();
    // Gives the single-sample target back before the 2-sample one takes its place.
    layer.m_oitCountBuffer.Reset();
    layer.m_oitCountBuffer = Cache().LeaseRenderTarget(kTargetSize, kTargetSize, Format::R16_Float, 2);
    ASSERT_NE(layer.m_oitCountBuffer, nullptr);
    // DeferredLayer cleared only the target it leased itself, so the replacement needs its own
    // clear.
    layer.m_oitCountBuffer->Clear(0.0f, 0.0f, 0.0f, 0.0f);
    CountFragments(layer);
    m_renderer->GenerateOITOffsetCountTexture(m_ctx, s_manager);
    ASSERT_NE(layer.m_oitSampleBuffer, nullptr);
    // 0x3C00 is 1.0 as a 16-bit float, so both colour words read as opaque white. Read as a 32-bit
    // float the same bits are about 0.0078, nearer than the nearest quad at 0.3.
    constexpr uint32_t kWhiteHalvesNearDepth = 0x3C003C00u;
    // Has to come after the offsets, which bring the sample buffer into being, and before the
    // store, which would otherwise be overwritten.
    layer.m_oitSampleBuffer->ClearUAVUint(kWhiteHalvesNearDepth);
    // Under three quads, six slots are reserved and three written. The expected pixels come out
    // only if the later passes go by the number stored; otherwise white would cover the pixel.
    StoreSamples(layer, kOrders[3]);
    m_renderer->SortOITSamples(m_ctx, &layer);
    m_renderer->CompositeOIT(m_ctx, &layer);
    ExpectPixels(layer.m_compositionBuffer, false);
}

TEST_F(DeferredTransparencyGLTest, A1080pLayerGetsItsTileTexturesSampleBufferAndDepthLevels)
{
    if (NoDevice())
        GTEST_SKIP();
    constexpr uint32_t kWidth = 1920, kHeight = 1080;
    RenderLayer& layer = DeferredLayer(kWidth, kHeight);
    // Nothing has been counted, so the sizes checked below follow from the layer's dimensions and
    // not from its contents.
    m_renderer->GenerateOITOffsetCountTexture(m_ctx, s_manager);
    ASSERT_TRUE(layer.m_oitOffsetCountTexture && layer.m_oitTileOffsetCountTexture && layer.m_oitSampleBuffer);
    EXPECT_EQ(layer.m_oitOffsetCountTexture->m_desc.width, kWidth);
    // Tiles are 8 x 8 pixels: 1920 / 8 = 240 and 1080 / 8 = 135.
    EXPECT_EQ(layer.m_oitTileOffsetCountTexture->m_desc.width, 240u);
    EXPECT_EQ(layer.m_oitTileOffsetCountTexture->m_desc.height, 135u);
    // Four samples for each pixel: 1920 * 1080 * 4 = 8294400. At 12 bytes a sample, two words of
    // colour and one depth, that makes 99532800 bytes.
    EXPECT_EQ(layer.m_oitSampleBuffer->m_elementCount, 8294400u);
    EXPECT_EQ(uint64_t(layer.m_oitSampleBuffer->m_elementCount) * layer.m_oitSampleBuffer->m_elementSize,
              99532800u);

    m_renderer->SortOITSamples(m_ctx, &layer);
    for (D3D11::RenderTarget* bound : layer.m_tileDepthBounds)
    {
        ASSERT_NE(bound, nullptr);
        EXPECT_EQ(bound->m_desc.width, 240u);
        EXPECT_EQ(bound->m_desc.height, 135u);
    }
    // The two intermediate levels (960 x 540, then 480 x 270) went back to
    // the cache, three targets each.
    int idleLevelTargets = 0;
    // Looks the levels up by size in the cache that the suite shares, so a further test with
    // targets of 960 x 540 or 480 x 270 would upset the count of six.
    for (int32_t i = 0; i < Cache().m_renderTargets.GetCount(); ++i)
    {
        const auto* entry = Cache().m_renderTargets[i];
        const bool level = (entry->keyWidth == 960 && entry->keyHeight == 540) ||
                           (entry->keyWidth == 480 && entry->keyHeight == 270);
        if (level)
        {
            EXPECT_FALSE(entry->IsLocked());
            ++idleLevelTargets;
        }
    }
    EXPECT_EQ(idleLevelTargets, 6);

    // Nothing of it outlives the frame: the layer's release at the frame's
    // end hands the sample buffer back with the rest.
    D3D11::StructuredBuffer* samples = layer.m_oitSampleBuffer;
    s_manager->m_renderLayers.Clear();
    ReleaseLayer(layer);
    EXPECT_EQ(layer.m_oitSampleBuffer, nullptr);
    EXPECT_EQ(layer.m_oitOffsetCountTexture, nullptr);
    for (int32_t i = 0; i < Cache().m_structuredBuffers.GetCount(); ++i)
    {
        if (Cache().m_structuredBuffers[i]->resource == samples)
        {
            // Unlocked means that another layer or frame can lease the buffer again.
            EXPECT_FALSE(Cache().m_structuredBuffers[i]->IsLocked());
        }
    }
}

// ---- Accumulation -------------------------------------------------------------------

TEST_F(DeferredTransparencyGLTest, EightJitteredSubFramesAverageToTheirMean)
{
    if (NoDevice())
        GTEST_SKIP();
    constexpr uint32_t kSubFrames = 8;
    // GetRenderTarget leaves the three targets locked; listing them in m_targets makes TearDown
    // unlock them, even if an assertion ends the test early.
    D3D11::RenderTarget* source = Cache().GetRenderTarget(kTargetSize, kTargetSize, Format::R8G8B8A8_Unorm, 1);
    // Needs a float format, since the sum of eight sub-frames can reach 8 and an 8-bit target
    // would stop at 1.
    D3D11::RenderTarget* sum = Cache().GetRenderTarget(kTargetSize, kTargetSize, Format::R32G32B32A32_Float, 1);
    D3D11::RenderTarget* output = Cache().GetRenderTarget(kTargetSize, kTargetSize, Format::R8G8B8A8_Unorm, 1);
    ASSERT_TRUE(source && sum && output);
    m_targets = {source, sum, output};
    // Whatever the target held before the first sub-frame is cleared away.
    sum->Clear(5.0f, 5.0f, 5.0f, 5.0f);

    // A known image, moved by up to a pixel each way per sub-frame.
    auto texel = [](int x, int y, int c) {
        // The mask keeps the value within a byte, also for the coordinates of -1 that the shifts
        // produce at the edges.
        return uint8_t((x * 37 + y * 11 + c * 71 + (x * y) % 13) & 0xFF);
    };
    std::vector<double> mean(kTargetSize * kTargetSize * 4, 0.0);
    for (uint32_t frame = 0; frame < kSubFrames; ++frame)
    {
        // Steps through shifts of -1, 0 and 1, with x changing fastest: frame 0 gives (-1, -1) and
        // frame 5 gives (1, 0). Eight sub-frames use eight of the nine combinations.
        const int dx = int(frame % 3) - 1, dy = int(frame / 3 % 3) - 1;
        std::vector<uint8_t> image(kTargetSize * kTargetSize * 4);
        for (uint32_t y = 0; y < kTargetSize; ++y)
            for (uint32_t x = 0; x < kTargetSize; ++x)
                for (int c = 0; c < 4; ++c)
                {
                    const uint8_t v = texel(int(x) + dx, int(y) + dy, c);
                    image[(y * kTargetSize + x) * 4 + c] = v;
                    // Builds the expected average in doubles and in the 0 to 1 range, so the
                    // reference adds hardly any rounding of its own.
                    mean[(y * kTargetSize + x) * 4 + c] += v / 255.0 / kSubFrames;
                }
        m_context->UpdateSubresource(source->m_texture->m_texture.Get(), 0, nullptr, image.data(), kTargetSize * 4, 0);
        // The last argument is true for the first sub-frame only and makes the pass start afresh.
        // If the 5.0 filled in above survived, the sum would be too large by that much.
        m_renderer->AccumulateRenderPass(m_ctx, sum, source, frame == 0);
        EXPECT_EQ(Stack().GetDepth(), 0u);
    }
    // The sum holds every sub-frame once.
    const std::vector<uint8_t> sumBytes = Read(*sum->m_texture);
    ASSERT_EQ(sumBytes.size(), kTargetSize * kTargetSize * 16u);
    for (size_t i = 0; i < mean.size(); ++i)
    {
        float value;
        std::memcpy(&value, sumBytes.data() + i * 4, sizeof value);
        // The mean was already divided by the number of sub-frames, so multiplying by it gives
        // back the plain sum. A sub-frame lost or added twice would show here.
        ASSERT_NEAR(value, mean[i] * kSubFrames, 1e-4) << "element " << i;
    }

    // The composite draws into whatever target is on top of the stack, so the caller has to push
    // one first.
    ASSERT_TRUE(Stack().Push(&output, 1, nullptr, false));
    m_renderer->CompositeAccumulationBuffer(m_ctx, sum, kSubFrames);
    ASSERT_TRUE(Stack().Pop());
    const std::vector<uint8_t> pixels = Read(*output->m_texture);
    ASSERT_EQ(pixels.size(), mean.size());
    for (size_t i = 0; i < pixels.size(); ++i)
        ASSERT_NEAR(pixels[i], mean[i] * 255.0, 1.0) << "byte " << i;
}

TEST_F(DeferredTransparencyGLTest, NoSubFramesLeavesTheTargetAlone)
{
    if (NoDevice())
        GTEST_SKIP();
    D3D11::RenderTarget* sum = Cache().GetRenderTarget(kTargetSize, kTargetSize, Format::R32G32B32A32_Float, 1);
    D3D11::RenderTarget* output = Cache().GetRenderTarget(kTargetSize, kTargetSize, Format::R8G8B8A8_Unorm, 1);
    ASSERT_TRUE(sum && output);
    m_targets = {sum, output};
    // A sum of ones differs from the output's colour, so drawing it would be noticed.
    sum->Clear(1.0f, 1.0f, 1.0f, 1.0f);
    output->Clear(0.2f, 0.4f, 0.6f, 0.8f);
    ASSERT_TRUE(Stack().Push(&output, 1, nullptr, false));
    // With zero sub-frames there is no average to form, so the call must return without drawing.
    m_renderer->CompositeAccumulationBuffer(m_ctx, sum, 0);
    ASSERT_TRUE(Stack().Pop());
    const std::vector<uint8_t> pixels = Read(*output->m_texture);
    // The cleared colour in bytes, for example 0.2 * 255 = 51. All four products are whole
    // numbers, which allows an exact comparison.
    const uint8_t want[4] = {51, 102, 153, 204};
    for (size_t i = 0; i < pixels.size(); ++i)
        ASSERT_EQ(pixels[i], want[i % 4]) << "byte " << i;
}

} // namespace
} // namespace Halvenmark::Fwd
