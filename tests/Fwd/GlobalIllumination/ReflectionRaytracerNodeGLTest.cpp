#include "Fwd/GlobalIllumination/ReflectionRaytracerNode.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <memory>
#include <optional>
#include <vector>

#include "Base/Ref.h"
#include "Core/Math/Matrix.h"
#include "D3D11/RenderTarget.h"
#include "D3D11/RenderTargetCache.h"
#include "Fwd/FloatPixelTestSupport.h"
#include "Fwd/FwdDeviceGLTest.h"
#include "Fwd/Geometry/IntegerHash.h"
#include "Fwd/GlobalIllumination/QuadObjectTestSupport.h"
#include "Fwd/Render/BaseShader.h"
#include "Fwd/Render/DeferredLayerGLTest.h"
#include "Fwd/Render/DeferredOutputSteps.h"
#include "Fwd/Render/RenderLayer.h"
#include "Fwd/Render/RenderPass.h"
#include "Fwd/Render/RenderServices.h"
#include "Fwd/Scene.h"
#include "Platform/Gpu/DeviceContext.h"
#include "Platform/Gpu/GpuTestDevice.h"
#include "Scenegraph/Graph/Node.h"
#include "Scenegraph/TestNodes.h"

// The reflection raytracer on the software rasteriser with an effect of the
// test's own: each trace technique writes its number, "ENVMAPBRIGHTNESS",
// "BASERANDOMSEED" and one value that only the bindings of its structure
// give; "RenderLines" puts each box instance's number + 1 in alpha with a
// MAX blend, so the largest alpha anywhere is the count of instances drawn.
// The octree builds with an effect that has no build techniques: its
// capture runs, which is what tells a regenerated octree from a kept one.

namespace Halvenmark::Fwd {
namespace {

using namespace Test;
using Platform::Gpu::Format;
using Testing::Rgba;

constexpr uint32_t kSize = 8;
constexpr float kCleared = -1.0f;
constexpr float kColourRed = 0.25f;
constexpr float kNormalGreen = 0.5f;

constexpr const char kTraceEffect[] = R"(
float EnvmapBrightness : ENVMAPBRIGHTNESS;
uint Seed : BASERANDOMSEED;
uint Levels : NUMOCTREELEVELS;
uint BaseLevel : BASEOCTREELEVELSIZE;
Texture2D<float4> Colour : COLOURBUFFER;
Texture2D<float4> Normal : NORMALBUFFER;
struct BvhTriangle { float4 a; float4 b; float4 c; float4 d; float4 e; };
StructuredBuffer<BvhTriangle> BvhTriangles : BVHTRIANGLEBUFFER;

RasterizerState BothSides { CullMode = NONE; };
BlendState NoBlend { BlendEnable[0] = FALSE; };
BlendState MaxBlend { BlendEnable[0] = TRUE; SrcBlend = ONE; DestBlend = ONE; BlendOp = MAX;
                      SrcBlendAlpha = ONE; DestBlendAlpha = ONE; BlendOpAlpha = MAX; };
DepthStencilState NoDepth { DepthEnable = FALSE; DepthWriteMask = ZERO; };

float4 QuadVS(float3 pos : POSITION) : SV_Position { return float4(pos.xy, 0.5, 1); }
float4 Record(float technique, float check) { return float4(technique, EnvmapBrightness, float(Seed), check); }
float4 BrickMapPS(float4 p : SV_Position) : SV_Target
{
    return Record(1, Colour.Load(int3(0, 0, 0)).r + Normal.Load(int3(0, 0, 0)).g);
}
float4 VoxelsPS(float4 p : SV_Position) : SV_Target { return Record(2, float(Levels * 100 + BaseLevel)); }
float4 SparseOctreePS(float4 p : SV_Position) : SV_Target { return Record(3, float(Levels * 100 + BaseLevel)); }
float4 BvhPS(float4 p : SV_Position) : SV_Target
{
    uint count, stride;
    BvhTriangles.GetDimensions(count, stride);
    return Record(4, float(count));
}

struct LineOut { float4 pos : SV_Position; nointerpolation float instance : TEXCOORD0; };
LineOut LinesVS(float3 pos : POSITION, uint instance : SV_InstanceID)
{
    LineOut o;
    o.pos = float4(pos.xy * 0.6, 0.5, 1);
    o.instance = float(instance + 1);
    return o;
}
float4 LinesPS(LineOut i) : SV_Target { return float4(0, 0, 0, i.instance); }

#define TRACE(name, ps) technique11 name { pass { SetRasterizerState(BothSides); \
    SetBlendState(NoBlend, float4(0, 0, 0, 0), 0xFFFFFFFF); SetDepthStencilState(NoDepth, 0); \
    SetVertexShader(CompileShader(vs_5_0, QuadVS())); SetPixelShader(CompileShader(ps_5_0, ps())); } }
TRACE(RaytraceBrickMap, BrickMapPS)
TRACE(RaytraceVoxels, VoxelsPS)
TRACE(RaytraceSparseOctree, SparseOctreePS)
TRACE(RaytraceBVH, BvhPS)
technique11 RenderLines { pass { SetRasterizerState(BothSides);
    SetBlendState(MaxBlend, float4(0, 0, 0, 0), 0xFFFFFFFF); SetDepthStencilState(NoDepth, 0);
    SetVertexShader(CompileShader(vs_5_0, LinesVS())); SetPixelShader(CompileShader(ps_5_0, LinesPS())); } }
)";

// The octree's capture and material binding run with it; it builds no grid.
constexpr const char kOctreeEffect[] = R"(
float4 NothingVS(float3 pos : POSITION) : SV_Position { return float4(pos, 1); }
technique11 Nothing { pass { SetVertexShader(CompileShader(vs_5_0, NothingVS())); } }
)";

// A centre pixel, clear of the box edges the lines draw.
constexpr uint32_t kCentre = kSize / 2;

Core::Matrix Scaled(float s, float tx)
{
    Core::Matrix m;
    m.m[0][0] = m.m[1][1] = m.m[2][2] = s;
    m.m[3][0] = tx;
    return m;
}

Core::Matrix GridTransformOf(const Core::Matrix& box)
{
    Core::Matrix m;
    m.Invert(TriangleOctree::GridToWorld(box), false);
    return m;
}

class ReflectionRaytracerNodeGLTest : public DeferredLayerGLTest
{
protected:
    void SetUp() override
    {
        DeferredLayerGLTest::SetUp();
        if (NoDevice())
            return;
        m_trace = Core::MakeRefAdopted(new BaseShader());
        ASSERT_TRUE(m_trace->CreateFromMemory("ReflectionTrace.fx", kTraceEffect, std::strlen(kTraceEffect), nullptr,
                                              nullptr, 0))
            << m_trace->GetLastError();
        m_octreeEffect = Core::MakeRefAdopted(new BaseShader());
        ASSERT_TRUE(m_octreeEffect->CreateFromMemory("ReflectionOctree.fx", kOctreeEffect,
                                                     std::strlen(kOctreeEffect), nullptr, nullptr, 0))
            << m_octreeEffect->GetLastError();
        m_node = std::make_unique<ReflectionRaytracerNode>();
        m_node->SetActiveFlag(true);
        m_node->SetEndTime(100000.0f);
        m_node->m_shader = m_trace.Get();
        m_node->SetOctreeShader(m_octreeEffect.Get());
        m_node->m_objectsInput.AddNode(&m_quad.object);
        m_node->m_boundingBoxInput.AddNode(&m_box);
        m_box.m_worldMatrix = Scaled(2.0f, 0.5f);
        MakeLayerTargets(true);
    }

    void ReleaseNodes() override
    {
        m_context->ClearState();
        m_node.reset();
        m_ownTarget.Reset();
        m_trace = nullptr;
        m_octreeEffect = nullptr;
    }

    // The layer's colour and normal buffers in known colours and a depth
    // buffer; with `output`, its composite image, cleared.
    void MakeLayerTargets(bool output)
    {
        m_layer.ReleaseTargets();
        m_layer.AllocateTarget(m_layer.m_colourTarget, kSize, kSize, Format::R16G16B16A16_Float, 1, nullptr);
        m_layer.AllocateTarget(m_layer.m_normalTarget, kSize, kSize, Format::R16G16B16A16_Float, 1, nullptr);
        m_layer.AllocateDepth(m_layer.m_depthStencil, kSize, kSize, 1, nullptr);
        ASSERT_NE(m_layer.m_colourTarget, nullptr);
        ASSERT_NE(m_layer.m_normalTarget, nullptr);
        const float colour[4] = {kColourRed, 0.0f, 0.0f, 1.0f};
        const float normal[4] = {0.0f, kNormalGreen, 0.0f, 1.0f};
        RenderLayer::ClearTarget(m_layer.m_colourTarget.Get(), colour);
        RenderLayer::ClearTarget(m_layer.m_normalTarget.Get(), normal);
        if (!output)
            return;
        m_layer.AllocateTarget(m_layer.m_compositionBuffer, kSize, kSize, Format::R32G32B32A32_Float, 1, nullptr);
        ASSERT_NE(m_layer.m_compositionBuffer, nullptr);
        Clear(m_layer.m_compositionBuffer.Get());
    }

    static void Clear(D3D11::RenderTarget* target)
    {
        const float cleared[4] = {kCleared, kCleared, kCleared, kCleared};
        RenderLayer::ClearTarget(target, cleared);
    }

    std::vector<Rgba> Read(D3D11::RenderTarget* target)
    {
        return Testing::ToPixels(
            Platform::Gpu::Test::ReadSubresource(m_device, m_context, target->m_texture->m_texture.Get(), 0),
            size_t(kSize) * kSize);
    }

    // Clears the composite image, runs the node once and reads the image.
    std::vector<Rgba> Run()
    {
        Clear(m_layer.m_compositionBuffer.Get());
        m_node->Execute(m_ctx, s_manager);
        return Read(m_layer.m_compositionBuffer.Get());
    }

    static float LargestAlpha(const std::vector<Rgba>& pixels)
    {
        float largest = kCleared;
        for (const Rgba& p : pixels)
            largest = std::max(largest, p.a);
        return largest;
    }

    Core::Ref<BaseShader> m_trace;
    Core::Ref<BaseShader> m_octreeEffect;
    QuadObjectNode m_quad;
    Scenegraph::Node m_box;
    Scenegraph::Node m_secondBox;
    // An object node with no object, so without a layer.
    ObjectNode m_emptyObject;
    std::unique_ptr<ReflectionRaytracerNode> m_node;
    D3D11::RenderTargetLease m_ownTarget;
};

// Types 0 to 2 rebuild the octree in the box and trace it; 3 leaves the
// octree as it was and traces the hierarchy; any other type traces nothing.
// The lines are drawn once for each cell of the 64^3 grid whatever the
// type.
TEST_F(ReflectionRaytracerNodeGLTest, TheStructureTypeChoosesTheTraceAndTheOctreeRebuild)
{
    if (NoDevice())
        GTEST_SKIP();
    struct Case
    {
        int32_t type;
        float technique;
        bool rebuildsOctree;
        float check;
    };
    const float layerBuffers = kColourRed + kNormalGreen;
    const float levels = float(m_node->GetOctree().m_numOctreeLevels * 100 + m_node->GetOctree().m_baseOctreeLevelSize);
    const Case cases[] = {
        {0, 1.0f, true, layerBuffers}, {1, 2.0f, true, levels}, {2, 3.0f, true, levels},
        {3, 4.0f, false, 2.0f},        {7, kCleared, false, 0.0f},
    };
    const Core::Matrix kept = Scaled(7.0f, 0.0f);
    for (const Case& c : cases)
    {
        SCOPED_TRACE(testing::Message() << "structure type " << c.type);
        m_node->m_structureType = c.type;
        m_node->GetOctree().m_worldToGridTransform = kept;
        const std::vector<Rgba> pixels = Run();
        EXPECT_EQ(m_node->GetOctree().m_worldToGridTransform, c.rebuildsOctree ? GridTransformOf(m_box.m_worldMatrix)
                                                                                : kept);
        const Rgba centre = pixels[size_t(kCentre) * kSize + kCentre];
        EXPECT_EQ(centre.r, c.technique);
        if (c.technique > 0.0f)
        {
            EXPECT_EQ(centre.a, c.check);
        }
        EXPECT_EQ(LargestAlpha(pixels), float(ReflectionRaytracerNode::kLineInstances));
    }
    EXPECT_EQ(ReflectionRaytracerNode::kLineInstances, 262144u);
}

// "ENVMAPBRIGHTNESS" is the envelope only while an environment texture is
// set: without one it is 0 whatever the envelope says.
TEST_F(ReflectionRaytracerNodeGLTest, TheEnvironmentBrightnessNeedsAnEnvironmentTexture)
{
    if (NoDevice())
        GTEST_SKIP();
    m_node->m_envmapBrightness.m_currentValue = 2.5f;
    EXPECT_EQ(Run()[0].g, 0.0f);
    m_node->SetEnvironmentTexture(m_layer.m_colourTarget->m_texture.Get());
    EXPECT_EQ(Run()[0].g, 2.5f);
    m_node->SetEnvironmentTexture(nullptr);
    EXPECT_EQ(Run()[0].g, 0.0f);
}

// A new node's first three traces send the seeds 51230, 36512 and 116880;
// an execution that traces nothing leaves the seed where it was.
TEST_F(ReflectionRaytracerNodeGLTest, TheSeedAdvancesOnceForEveryTrace)
{
    if (NoDevice())
        GTEST_SKIP();
    for (float seed : {51230.0f, 36512.0f})
        EXPECT_EQ(Run()[0].b, seed);
    const uint32_t held = m_node->GetSeed();
    m_node->m_shader = nullptr;
    m_node->Execute(m_ctx, s_manager);
    EXPECT_EQ(m_node->GetSeed(), held);
    m_node->m_shader = m_trace.Get();
    EXPECT_EQ(Run()[0].b, 116880.0f);
}

// Of two "Bounding Box" nodes the second's world matrix places the octree
// and is the one the context keeps after the job.
TEST_F(ReflectionRaytracerNodeGLTest, TheLastBoundingBoxStaysInTheContext)
{
    if (NoDevice())
        GTEST_SKIP();
    Scenegraph::Node& second = m_secondBox;
    second.m_worldMatrix = Scaled(3.0f, -1.0f);
    m_node->m_boundingBoxInput.AddNode(&second);
    m_ctx.m_worldMatrix = Core::Matrix();
    (void)Run();
    EXPECT_EQ(m_ctx.m_worldMatrix, second.m_worldMatrix);
    EXPECT_EQ(m_node->GetOctree().m_worldToGridTransform, GridTransformOf(second.m_worldMatrix));
    m_node->m_boundingBoxInput.ClearNodes();
}

// A main layer without an output target: the passes draw into whatever
// target the job found bound, and leave it bound.
TEST_F(ReflectionRaytracerNodeGLTest, WithoutAnOutputTargetThePassesDrawIntoTheBoundTarget)
{
    if (NoDevice())
        GTEST_SKIP();
    MakeLayerTargets(false);
    ASSERT_EQ(m_layer.GetCompositionBuffer(), nullptr);
    RenderServices* services = RenderServices::Current();
    ASSERT_NE(services, nullptr);
    m_ownTarget = services->Cache()->LeaseRenderTarget(kSize, kSize, Format::R32G32B32A32_Float, 1);
    ASSERT_NE(m_ownTarget, nullptr);
    Clear(m_ownTarget.Get());
    ASSERT_TRUE(DeferredOutputSteps::PushTarget(m_ownTarget.Get()));
    const size_t depth = services->TargetStack().GetDepth();
    m_node->Execute(m_ctx, s_manager);
    EXPECT_EQ(services->TargetStack().GetDepth(), depth);
    DeferredOutputSteps::PopTarget();
    const std::vector<Rgba> pixels = Read(m_ownTarget.Get());
    EXPECT_EQ(pixels[size_t(kCentre) * kSize + kCentre].r, 1.0f);
    EXPECT_EQ(pixels[size_t(kCentre) * kSize + kCentre].a, kColourRed + kNormalGreen);
    EXPECT_EQ(LargestAlpha(pixels), float(ReflectionRaytracerNode::kLineInstances));
}

// The last object node decides the layer: one without a layer after one
// with a layer drops the hierarchy and nothing is traced or drawn; the
// hierarchy is built again only when the layer changes.
TEST_F(ReflectionRaytracerNodeGLTest, TheLastObjectNodesLayerDecidesTheHierarchy)
{
    if (NoDevice())
        GTEST_SKIP();
    ObjectNode& empty = m_emptyObject;
    const HalvenmarkResource::ObjectLayer* quadLayer = m_quad.object.GetActiveLayer();
    ASSERT_NE(quadLayer, nullptr);
    ASSERT_EQ(empty.GetActiveLayer(), nullptr);

    EXPECT_EQ(Run()[0].r, 1.0f);
    BoundingBoxHierarchy* built = m_node->GetHierarchy();
    ASSERT_NE(built, nullptr);
    EXPECT_EQ(m_node->GetHierarchyLayer(), quadLayer);
    (void)Run();
    EXPECT_EQ(m_node->GetHierarchy(), built) << "the same layer keeps its hierarchy";

    m_node->m_objectsInput.AddNode(&empty);
    const std::vector<Rgba> none = Run();
    EXPECT_EQ(m_node->GetHierarchy(), nullptr);
    EXPECT_EQ(m_node->GetHierarchyLayer(), nullptr);
    for (const Rgba& p : none)
        ASSERT_EQ(p.a, kCleared) << "no trace and no lines";

    m_node->m_objectsInput.ClearNodes();
    m_node->m_objectsInput.AddNode(&empty);
    m_node->m_objectsInput.AddNode(&m_quad.object);
    EXPECT_EQ(Run()[0].r, 1.0f);
    ASSERT_NE(m_node->GetHierarchy(), nullptr);
    EXPECT_EQ(m_node->GetHierarchyLayer(), quadLayer);
    m_node->m_objectsInput.ClearNodes();
}

// While active the job is queued at 25000 among the transparent pass's
// pre-jobs; nothing while inactive or without that pass.
TEST_F(ReflectionRaytracerNodeGLTest, QueuesItsJobBeforeTheTransparentPass)
{
    if (NoDevice())
        GTEST_SKIP();
    RenderManager manager;
    manager.ResetFrame();
    m_node->SubmitRenderJobs(m_ctx, &manager);
    RenderPass* pass = manager.GetOrCreateRenderPass(ReflectionRaytracerNode::kJobPassId);
    ASSERT_NE(pass, nullptr);
    EXPECT_EQ(pass->m_preJobs.GetCount(), 0) << "the pass came after the submission";
    m_node->SetActiveFlag(false);
    m_node->SubmitRenderJobs(m_ctx, &manager);
    EXPECT_EQ(pass->m_preJobs.GetCount(), 0);
    m_node->SetActiveFlag(true);
    m_node->SubmitRenderJobs(m_ctx, &manager);
    ASSERT_EQ(pass->m_preJobs.GetCount(), 1);
    EXPECT_EQ(pass->m_preJobs[0], m_node->m_postOperation.Get());
    EXPECT_EQ(m_node->m_postOperation->GetOrder(), 25000);
    manager.ResetFrame();
}

// The inputs and envelopes in their order, and the trace technique of each
// structure type.
TEST_F(ReflectionRaytracerNodeGLTest, ListsItsInputsEnvelopesAndTechniques)
{
    if (NoDevice())
        GTEST_SKIP();
    Core::NodeInput* inputs[8] = {};
    const int32_t inputCount = m_node->GetInputs(inputs, 8);
    ASSERT_GE(inputCount, 2);
    EXPECT_EQ(inputs[0], &m_node->m_boundingBoxInput);
    EXPECT_EQ(inputs[1], &m_node->m_objectsInput);
    Core::Envelope* envelopes[8] = {};
    ASSERT_EQ(m_node->GetEnvelopes(envelopes, 8), 3);
    EXPECT_EQ(envelopes[0], &m_node->m_active);
    EXPECT_EQ(envelopes[1], &m_node->m_blendAmount);
    EXPECT_EQ(envelopes[2], &m_node->m_envmapBrightness);
    EXPECT_FALSE(m_node->IsImageProcessor());
    const char* techniques[] = {"RaytraceBrickMap", "RaytraceVoxels", "RaytraceSparseOctree", "RaytraceBVH"};
    for (int32_t type = 0; type < 4; ++type)
        EXPECT_STREQ(ReflectionRaytracerNode::TraceTechnique(type), techniques[type]);
    EXPECT_EQ(ReflectionRaytracerNode::TraceTechnique(-1), nullptr);
    EXPECT_EQ(ReflectionRaytracerNode::TraceTechnique(4), nullptr);
    ASSERT_NE(m_node->GetBoxEdgeGeometry(), nullptr);
    EXPECT_EQ(m_node->GetBoxEdgeGeometry()->m_primitiveCount, 12u);
}

// ---- A scene frame ------------------------------------------------------------

class ReflectionRaytracerSceneGLTest : public FwdDeviceGLTest
{
};

// In a deferred scene frame the node, a child of the scene's root, queues
// its job through the render traversal and the frame runs it once: the
// hierarchy of the linked object is built and the seed has advanced once.
TEST_F(ReflectionRaytracerSceneGLTest, ASceneFrameRunsTheTraceOnce)
{
    if (NoDevice())
        GTEST_SKIP();
    auto trace = Core::MakeRefAdopted(new BaseShader());
    ASSERT_TRUE(trace->CreateFromMemory("ReflectionTrace.fx", kTraceEffect, std::strlen(kTraceEffect), nullptr,
                                        nullptr, 0))
        << trace->GetLastError();
    auto octreeEffect = Core::MakeRefAdopted(new BaseShader());
    ASSERT_TRUE(octreeEffect->CreateFromMemory("ReflectionOctree.fx", kOctreeEffect, std::strlen(kOctreeEffect),
                                               nullptr, nullptr, 0));
    // The nodes outlive the scene, whose frame lists hold their jobs.
    QuadObjectNode quad;
    ReflectionRaytracerNode node;
    node.SetActiveFlag(true);
    node.m_endTime = Scenegraph::Testing::kLongTime;
    node.m_shader = trace.Get();
    node.SetOctreeShader(octreeEffect.Get());
    node.m_objectsInput.AddNode(&quad.object);
    {
        Scene scene;
        scene.m_options.m_deferredRendering = true;
        scene.m_root.SetEndTime(Scenegraph::Testing::kLongTime);
        scene.m_root.AddChild(&quad.camera);
        scene.m_root.AddChild(&quad.object);
        scene.m_root.AddChild(&node);
        scene.RebuildTransformPaths();
        D3D11::RenderTargetLease frame =
            m_renderDevice->m_renderTargetCache->LeaseRenderTarget(kFrameSize, kFrameSize, Format::R8G8B8A8_Unorm, 1);
        D3D11::RenderTarget* target = frame.Get();
        ASSERT_NE(target, nullptr);
        ASSERT_TRUE(m_renderDevice->m_renderTargetStack.Push(&target, 1, nullptr, false));
        RenderContext ctx;
        ctx.m_outputWidth = kFrameSize;
        ctx.m_outputHeight = kFrameSize;
        ctx.m_time = 1.0f;
        scene.RenderScene(ctx, false);
        EXPECT_EQ(node.GetSeed(), IntegerHash(1));
        EXPECT_NE(node.GetHierarchy(), nullptr);
        EXPECT_EQ(node.GetHierarchyLayer(), quad.object.GetActiveLayer());
        scene.EndFrame(ctx);
        EXPECT_TRUE(m_renderDevice->m_renderTargetStack.Pop());
        scene.m_root.ClearChildren();
    }
    node.m_objectsInput.ClearNodes();
    node.m_shader = nullptr;
    node.SetOctreeShader(nullptr);
}

} // namespace
} // namespace Halvenmark::Fwd
