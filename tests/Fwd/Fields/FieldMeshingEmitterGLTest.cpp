#include "Fwd/Fields/FieldMeshingEmitterNode.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

#include "D3D11/RenderTarget.h"
#include "D3D11/RenderTargetCache.h"
#include "D3D11/VolumeTexture.h"
#include "Fwd/Device/NodeKind.h"
#include "Fwd/Fields/FieldLevelSetNode.h"
#include "Fwd/Fields/FieldNode.h"
#include "Fwd/Fields/FieldOutputTestSupport.h"
#include "Fwd/Meshing/GeneratedProceduralShader.h"
#include "Fwd/Meshing/MeshingBaseNode.h"
#include "Fwd/Meshing/MeshingPrimitiveNode.h"
#include "Fwd/Render/BaseShader.h"
#include "Fwd/Render/RenderContext.h"
#include "Fwd/Render/RenderLayer.h"
#include "Fwd/Render/RenderManager.h"
#include "Fwd/Scene.h"
#include "Scenegraph/TestNodes.h"

// The procedural emitter below a field root in a scene played frame by
// frame: its submission compiles the graph, the root's step calls it, and
// the field's cells are read back from the software rasteriser and checked
// against the distances worked out here.

namespace Halvenmark::Fwd {
namespace {

using FieldTesting::Cell;
using FieldTesting::Cells;
using Format = Platform::Gpu::Format;
using Scenegraph::Testing::kLongTime;

// A template whose 2D pass writes what the node bound: the ray length, the
// fog start, the smallest distance step and the blend amount.
constexpr const char* kFieldMeshingProbeTemplate = R"(
float MaxRayDistance : MAXRAYDISTANCE;
float FogStartDistance : FOGSTARTDISTANCE;
float MinimumDistanceThreshold : MINIMUMDISTANCETHRESHOLD;
float BlendAmount : BLENDAMOUNT;
BlendState CurrentBlendState { BlendEnable[0] = FALSE; };
DepthStencilState ProbeNoDepth { DepthEnable = FALSE; DepthWriteMask = ZERO; };
RasterizerState ProbeNoCull { CullMode = NONE; FillMode = SOLID; };
struct ProbeVertex { float3 position : POSITION; float2 uv : TEXCOORD0; };
float4 ProbeVS(ProbeVertex i) : SV_Position { return float4(i.position.xy, 0.5, 1.0); }
float4 ProbePS(float4 p : SV_Position) : SV_Target
{
    return float4(MaxRayDistance, FogStartDistance, MinimumDistanceThreshold, BlendAmount);
}
technique11 Emit2D
{
    pass P0
    {
        SetVertexShader(CompileShader(vs_5_0, ProbeVS()));
        SetGeometryShader(NULL);
        SetPixelShader(CompileShader(ps_5_0, ProbePS()));
        SetBlendState(CurrentBlendState, float4(0, 0, 0, 0), 0xFFFFFFFF);
        SetDepthStencilState(ProbeNoDepth, 0);
        SetRasterizerState(ProbeNoCull);
    }
}
)";

// The default sphere's alpha at a world position.
float SphereAlpha(float x, float y, float z, float distanceToAlpha, float blendAmount)
{
    const float d = std::sqrt(x * x + y * y + z * z) - 0.5f;
    return std::clamp(-d * distanceToAlpha, 0.0f, 1.0f) * blendAmount;
}

class FieldMeshingEmitterGLTest : public FieldTesting::FieldOutputGLTest
{
protected:
    void SetUp() override
    {
        FieldTesting::FieldOutputGLTest::SetUp();
        if (IsSkipped() || NoDevice())
            return;
        m_scene = std::make_unique<Scene>();
        m_scene->m_root.SetEndTime(kLongTime);
        m_scene->m_root.AddChild(&m_camera);
        m_root->SetEndTime(kLongTime);
        // Every frame starts from an empty field and runs the emitters.
        m_root->m_clearEveryFrame = 1;
        m_scene->m_root.AddChild(m_root.get());
        m_emitter = NewEmitter();
        m_root->AddChild(m_emitter.get());
        m_frame = std::make_unique<RenderContext>();
        m_frame->m_outputWidth = 16;
        m_frame->m_outputHeight = 16;
        m_frame->m_time = 1.0f;
    }
    void TearDown() override
    {
        if (m_scene)
            m_scene->m_root.ClearChildren();
        if (m_root)
            m_root->ClearChildren();
        if (m_emitter)
            m_emitter->ClearChildren();
        for (auto& emitter : m_emitters)
            emitter->ClearChildren();
        m_shapes.clear();
        m_emitters.clear();
        m_emitter.reset();
        m_scene.reset();
        m_frame.reset();
        if (m_manager)
            m_manager->ResetFrame();
        m_manager.reset();
        m_layer.reset();
        FieldTesting::FieldOutputGLTest::TearDown();
    }

    std::unique_ptr<FieldMeshingEmitterNode> NewEmitter()
    {
        auto emitter = std::make_unique<FieldMeshingEmitterNode>();
        emitter->SetEndTime(kLongTime);
        emitter->m_distanceToAlpha.m_value = emitter->m_distanceToAlpha.m_currentValue = 100.0f;
        emitter->m_blendAmount.m_value = emitter->m_blendAmount.m_currentValue = 1.0f;
        return emitter;
    }
    // A sphere of the radius at (x, y, z) below the node: the unit sphere
    // primitive scaled and moved by its envelopes.
    MeshingPrimitiveNode& AddSphere(Scenegraph::BaseNode& parent, float radius, float x = 0.0f, float y = 0.0f,
                                    float z = 0.0f)
    {
        m_shapes.push_back(std::make_unique<MeshingPrimitiveNode>());
        MeshingPrimitiveNode& sphere = *m_shapes.back();
        sphere.SetEndTime(kLongTime);
        sphere.m_primitiveType = MeshingPrimitiveNode::kSphere;
        SetScale(sphere, radius);
        Scenegraph::Testing::SetPosition(sphere, x, y, z);
        // What the frame's update would make of the envelopes below a parent
        // at the origin, for the emissions a test runs by hand.
        sphere.m_worldMatrix.SetScaling(radius, radius, radius);
        sphere.m_worldMatrix.m[3][0] = x;
        sphere.m_worldMatrix.m[3][1] = y;
        sphere.m_worldMatrix.m[3][2] = z;
        parent.AddChild(&sphere);
        m_scene->RebuildTransformPaths();
        return sphere;
    }
    static void SetScale(Scenegraph::Node& node, float scale)
    {
        for (int axis : {Scenegraph::Node::ScaleX, Scenegraph::Node::ScaleY, Scenegraph::Node::ScaleZ})
            node.m_transform[axis].m_value = scale;
    }

    // One frame as the player plays it; the root's colour field after it.
    Cells Frame()
    {
        m_scene->RebuildTransformPaths();
        m_scene->RenderScene(*m_frame, false);
        m_scene->EndFrame(*m_frame);
        return m_root->Is3D() ? Download(m_root->m_colourVolume.Get()) : Download(m_root->m_colourTarget2D.Get());
    }
    void SizeField(uint32_t w, uint32_t h, uint32_t d)
    {
        m_root->m_gridWidth = int32_t(w);
        m_root->m_gridHeight = int32_t(h);
        m_root->m_gridDepth = int32_t(d);
    }

    // A context as a field root hands its emitters one, for the emissions a
    // level set makes without a root of its own here.
    void PrepareHandContext()
    {
        if (!m_manager)
        {
            m_manager = std::make_unique<RenderManager>();
            m_layer = std::make_unique<RenderLayer>();
        }
        m_manager->ResetFrame();
        m_manager->AddRenderLayer(m_layer.get());
        m_ctx.m_renderManager = m_manager.get();
    }

    // The alpha of every cell of a 2D field against the default sphere.
    static void ExpectSphere2D(const Cells& field, float distanceToAlpha, float blendAmount, const char* what)
    {
        Cells want(field.w, field.h, 1);
        want.Fill([&](uint32_t x, uint32_t y, uint32_t) {
            // Cell centres as world positions, the first row at y = -1.
            const float wx = (float(x) + 0.5f) / float(field.w) * 2.0f - 1.0f;
            const float wy = (float(y) + 0.5f) / float(field.h) * 2.0f - 1.0f;
            return Cell{1.0f, 1.0f, 1.0f, SphereAlpha(wx, wy, 0.0f, distanceToAlpha, blendAmount)};
        });
        ExpectCellsNear(field, want, 0.01f, what);
    }

    std::unique_ptr<Scene> m_scene;
    Scenegraph::Testing::TestCamera m_camera;
    std::unique_ptr<RenderContext> m_frame;
    std::unique_ptr<FieldMeshingEmitterNode> m_emitter;
    std::vector<std::unique_ptr<FieldMeshingEmitterNode>> m_emitters;
    std::vector<std::unique_ptr<MeshingPrimitiveNode>> m_shapes;
    std::unique_ptr<RenderManager> m_manager;
    std::unique_ptr<RenderLayer> m_layer;
};

// Without a distance node the template's sphere of radius 0.5 is written,
// its alpha growing by "Distance To Alpha" per unit of depth and scaled by
// "Blend Amount"; a "Distance To Alpha" of 0 writes alpha 0 everywhere.
TEST_F(FieldMeshingEmitterGLTest, WithoutAGraphTheTemplateSphereIsWrittenWithItsDepthAsAlpha)
{
    if (IsSkipped() || NoDevice())
        GTEST_SKIP();
    SizeField(64, 64, 1);
    struct Case
    {
        float distanceToAlpha, blendAmount;
    };
    for (const Case c : {Case{100.0f, 1.0f}, Case{0.0f, 1.0f}, Case{2.0f, 0.5f}})
    {
        SCOPED_TRACE(c.distanceToAlpha);
        m_emitter->m_distanceToAlpha.m_value = c.distanceToAlpha;
        m_emitter->m_blendAmount.m_value = c.blendAmount;
        const Cells field = Frame();
        ASSERT_EQ(field.cells.size(), 64u * 64u);
        ExpectSphere2D(field, c.distanceToAlpha, c.blendAmount, "sphere");
        if (c.distanceToAlpha == 100.0f)
        {
            EXPECT_EQ(field.At(32, 32, 0).a, 1.0f);
            // World (0.6, 0) lies outside the sphere.
            EXPECT_EQ(field.At(51, 32, 0).a, 0.0f);
        }
    }
    // The template alone is used: nothing was generated.
    EXPECT_EQ(m_emitter->m_generatedShader.GetCompileCount(), 0);
}

// The roots know the node by its own prime on the meshing-root chain; the
// document side finds its links and values in this order.
TEST_F(FieldMeshingEmitterGLTest, TheNodeIsAMeshingRootWithItsOwnPrimeAndOrderedLinks)
{
    if (IsSkipped() || NoDevice())
        GTEST_SKIP();
    EXPECT_EQ(m_emitter->GetNodeTypeId(), 3u * 601u * 1867u);
    EXPECT_FALSE(m_emitter->IsAKindOf(1499));
    Core::NodeInput* inputs[16] = {};
    ASSERT_GE(m_emitter->GetInputs(inputs, 16), 2);
    EXPECT_STREQ(inputs[0]->m_name, "Procedural Root");
    EXPECT_STREQ(inputs[1]->m_name, "Bounding Box");
    Core::Envelope* envelopes[64] = {};
    const int32_t count = m_emitter->GetEnvelopes(envelopes, 64);
    ASSERT_GE(count, 2);
    EXPECT_EQ(envelopes[count - 2], &m_emitter->m_blendAmount);
    EXPECT_EQ(envelopes[count - 1], &m_emitter->m_distanceToAlpha);
    // Only a meshing root may lend its graph; any transform may bound it.
    EXPECT_TRUE(m_emitter->m_proceduralRootInput.AllowsNodeType(MeshingBaseRootNode::m_nodeTypeId));
    EXPECT_FALSE(m_emitter->m_proceduralRootInput.AllowsNodeType(Scenegraph::Node::m_nodeTypeId));
    EXPECT_TRUE(m_emitter->m_boundingBoxInput.AllowsNodeType(Scenegraph::Node::m_nodeTypeId));
}

// Before its first submission the emitter has nothing to evaluate and
// writes nothing; after it, the same call writes the sphere.
TEST_F(FieldMeshingEmitterGLTest, BeforeItsFirstSubmissionTheEmitterWritesNothing)
{
    if (IsSkipped() || NoDevice())
        GTEST_SKIP();
    PrepareHandContext();
    D3D11::RenderTargetLease target = RenderCache()->LeaseRenderTarget(16, 16, Format::R16G16B16A16_Float, 1);
    ASSERT_TRUE(target);
    target->Clear(0.25f, 0.25f, 0.25f, 0.25f);
    D3D11::RenderTargetLease velocity;
    m_emitter->Emit2D(m_ctx, target, velocity);
    const Cells untouched = Download(target.Get());
    for (const Cell& c : untouched.cells)
        ASSERT_TRUE(c.r == 0.25f && c.a == 0.25f);

    m_emitter->SubmitRenderJobs(m_ctx, m_manager.get());
    ASSERT_NE(m_emitter->GetEmitShader(), nullptr);
    m_emitter->Emit2D(m_ctx, target, velocity);
    // "Solid" replaces the colour and adds the alpha.
    EXPECT_EQ(Download(target.Get()).At(8, 8, 0).r, 1.0f);
    EXPECT_NEAR(Download(target.Get()).At(8, 8, 0).a, 1.25f, 0.01f);

    // A render manager without a render layer stops the emission.
    target->Clear(0.25f, 0.25f, 0.25f, 0.25f);
    m_manager->ResetFrame();
    m_emitter->Emit2D(m_ctx, target, velocity);
    EXPECT_EQ(Download(target.Get()).At(8, 8, 0).r, 0.25f);
}

// The graph is compiled once; a frame that changes only a primitive's
// values keeps the compiled effect and still shows the change, a frame
// that adds or removes a primitive compiles again.
TEST_F(FieldMeshingEmitterGLTest, OnlyAChangeOfTheGraphsLayoutRecompiles)
{
    if (IsSkipped() || NoDevice())
        GTEST_SKIP();
    SizeField(32, 32, 1);
    MeshingPrimitiveNode& sphere = AddSphere(*m_emitter, 0.5f);
    Cells field = Frame();
    EXPECT_EQ(m_emitter->m_generatedShader.GetCompileCount(), 1);
    // World (0.4, 0) is inside the sphere of radius 0.5.
    EXPECT_EQ(field.At(22, 16, 0).a, 1.0f);

    SetScale(sphere, 0.25f);
    sphere.m_materialColour[0] = 0.5f;
    field = Frame();
    EXPECT_EQ(m_emitter->m_generatedShader.GetCompileCount(), 1);
    EXPECT_EQ(field.At(22, 16, 0).a, 0.0f);
    EXPECT_EQ(field.At(16, 16, 0).a, 1.0f);

    MeshingPrimitiveNode& second = AddSphere(*m_emitter, 0.2f, 0.6f, 0.0f, 0.0f);
    second.m_csgMode = MeshingBaseNode::kUnion;
    field = Frame();
    EXPECT_EQ(m_emitter->m_generatedShader.GetCompileCount(), 2);
    // World (0.6, 0) is now inside the second sphere.
    EXPECT_EQ(field.At(25, 16, 0).a, 1.0f);
    (void)Frame();
    EXPECT_EQ(m_emitter->m_generatedShader.GetCompileCount(), 2);

    m_emitter->RemoveChild(&second);
    field = Frame();
    EXPECT_EQ(m_emitter->m_generatedShader.GetCompileCount(), 3);
    EXPECT_EQ(field.At(25, 16, 0).a, 0.0f);
}

// A linked meshing root's graph replaces the node's own while that root is
// enabled; disabled, the link is passed over.
TEST_F(FieldMeshingEmitterGLTest, AnEnabledProceduralRootLinkLendsItsGraph)
{
    if (IsSkipped() || NoDevice())
        GTEST_SKIP();
    SizeField(32, 32, 1);
    MeshingBaseRootNode source;
    source.SetEndTime(kLongTime);
    m_scene->m_root.AddChild(&source);
    AddSphere(source, 0.25f, 0.5f, 0.0f, 0.0f);
    m_emitter->m_proceduralRootInput.AddNode(&source);
    Cells field = Frame();
    EXPECT_EQ(m_emitter->m_generatedShader.GetCompileCount(), 1);
    // World (0.5, 0) is inside the linked sphere, the origin outside it.
    EXPECT_EQ(field.At(24, 16, 0).a, 1.0f);
    EXPECT_EQ(field.At(16, 16, 0).a, 0.0f);

    source.m_enabled = 0;
    field = Frame();
    // The node's own graph is empty: the template's sphere at the origin.
    EXPECT_EQ(field.At(24, 16, 0).a, 0.0f);
    EXPECT_EQ(field.At(16, 16, 0).a, 1.0f);
    m_emitter->m_proceduralRootInput.RemoveNode(&source);
    source.ClearChildren();
    m_scene->m_root.RemoveChild(&source);
}

// A 2D field is evaluated at world positions -1..1 whatever the node's
// transform; a 3D field is the node's local cube, so moving the node moves
// the world-space sphere the other way in the field.
TEST_F(FieldMeshingEmitterGLTest, MovingTheNodeMovesTheShapeIn3DButNotIn2D)
{
    if (IsSkipped() || NoDevice())
        GTEST_SKIP();
    SizeField(32, 32, 1);
    m_emitter->m_distanceToAlpha.m_value = 10.0f;
    const Cells still = Frame();
    Scenegraph::Testing::SetPosition(*m_emitter, 0.5f, 0.25f, 0.0f);
    const Cells moved = Frame();
    ExpectCellsNear(moved, still, 0.0f, "moved 2D");
    ExpectSphere2D(moved, 10.0f, 1.0f, "2D");

    constexpr uint32_t kDepth = 16;
    SizeField(16, 16, kDepth);
    const Cells volume = Frame();
    ASSERT_EQ(volume.cells.size(), 16u * 16u * kDepth);
    Cells want(16, 16, kDepth);
    want.Fill([&](uint32_t x, uint32_t y, uint32_t z) {
        // Slice k sits at k / depth of the cube; the node's translation
        // carries the cell into the world.
        const float px = 2.0f * (float(x) + 0.5f) / 16.0f - 1.0f + 0.5f;
        const float py = 2.0f * (float(y) + 0.5f) / 16.0f - 1.0f + 0.25f;
        const float pz = 2.0f * float(z) / float(kDepth) - 1.0f;
        return Cell{1.0f, 1.0f, 1.0f, SphereAlpha(px, py, pz, 10.0f, 1.0f)};
    });
    ExpectCellsNear(volume, want, 0.01f, "3D");
    // The sphere's centre is at field (-0.5, -0.25, 0): full there, empty
    // at the field's centre-right.
    EXPECT_EQ(volume.At(4, 6, 8).a, 1.0f);
    EXPECT_EQ(volume.At(12, 8, 8).a, 0.0f);
}

// The ray length is 13 without a bounding box, the fog then starting at
// 12; with one it is the box's farthest view depth. The values reach a
// user template composed with the graph's code, as do the grid's cell
// step (a 2D emission keeps the last depth) and "Blend Amount".
TEST_F(FieldMeshingEmitterGLTest, RayDistanceAndFogStartFollowTheBoundingBox)
{
    if (IsSkipped() || NoDevice())
        GTEST_SKIP();
    EXPECT_EQ(m_emitter->GetMaxRayDistance(*m_frame), 13.0f);
    Scenegraph::Node bounds;
    bounds.m_worldMatrix.SetScaling(2.0f, 2.0f, 2.0f);
    bounds.m_worldMatrix.m[3][2] = 20.0f;
    m_emitter->m_boundingBoxInput.AddNode(&bounds);
    RenderContext viewed;
    EXPECT_FLOAT_EQ(m_emitter->GetMaxRayDistance(viewed), 22.0f);
    viewed.m_view.SetTranslation(0.0f, 0.0f, -5.0f);
    EXPECT_FLOAT_EQ(m_emitter->GetMaxRayDistance(viewed), 17.0f);
    // The grid maps 0..1 onto the bounding box's -1..1.
    Core::Vector3 corner;
    Core::Vector3TransformPoint(corner, Core::Vector3(1.0f, 1.0f, 1.0f), m_emitter->GetGridToWorld());
    EXPECT_FLOAT_EQ(corner.z, 22.0f);
    m_emitter->m_boundingBoxInput.RemoveNode(&bounds);

    Core::Ref<BaseShader> probe = GeneratedProceduralShader::CreateTemplate("Probe", kFieldMeshingProbeTemplate);
    ASSERT_NE(probe.Get(), nullptr);
    m_emitter->m_shader = probe.Get();
    m_emitter->m_blendAmount.m_value = 0.75f;
    AddSphere(*m_emitter, 0.5f);
    SizeField(8, 8, 1);
    const Cells field = Frame();
    ASSERT_EQ(m_emitter->m_generatedShader.GetTemplateShader(), probe.Get());
    const Cell& cell = field.At(3, 3, 0);
    EXPECT_EQ(cell.r, 13.0f);
    EXPECT_EQ(cell.g, 12.0f);
    EXPECT_NEAR(cell.b, std::sqrt(0.25f * 0.25f * 2.0f + (2.0f / 256.0f) * (2.0f / 256.0f)), 0.001f);
    EXPECT_EQ(cell.a, 0.75f);
    m_emitter->m_shader = nullptr;
}

// Level sets keep the nearer surface: two emitters write the union of
// their shapes' distances, in 2D and through every slice in 3D.
TEST_F(FieldMeshingEmitterGLTest, TwoLevelSetEmittersKeepTheMinimumDistance)
{
    if (IsSkipped() || NoDevice())
        GTEST_SKIP();
    // One emitter of a graph (a sphere of radius 0.3 at (-0.5, 0, 0)), the
    // other the template's sphere of radius 0.5 at the origin.
    m_root->RemoveChild(m_emitter.get());
    m_emitters.push_back(NewEmitter());
    m_emitters.push_back(NewEmitter());
    AddSphere(*m_emitters[0], 0.3f, -0.5f, 0.0f, 0.0f);
    PrepareHandContext();
    for (auto& emitter : m_emitters)
        emitter->SubmitRenderJobs(m_ctx, m_manager.get());
    EXPECT_EQ(m_emitters[0]->m_generatedShader.GetCompileCount(), 1);

    const auto distance = [](float x, float y, float z) {
        const float graph = std::sqrt((x + 0.5f) * (x + 0.5f) + y * y + z * z) - 0.3f;
        const float plain = std::sqrt(x * x + y * y + z * z) - 0.5f;
        return std::min({graph, plain, 5.0f});
    };
    // Reached as a level-set root reaches its children: by the type code.
    const auto emitAll = [&](const std::function<void(ProceduralFieldEmission&)>& emit) {
        for (auto& emitter : m_emitters)
        {
            auto* procedural = AsKind<ProceduralFieldEmission>(static_cast<Core::BaseNode*>(emitter.get()));
            ASSERT_NE(procedural, nullptr);
            m_ctx.m_worldMatrix = emitter->m_worldMatrix;
            m_ctx.UpdateWorldMatrices();
            emit(*procedural);
        }
    };

    D3D11::RenderTargetLease target = RenderCache()->LeaseRenderTarget(32, 32, Format::R16G16B16A16_Float, 1);
    ASSERT_TRUE(target);
    target->Clear(5.0f, 5.0f, 5.0f, 5.0f);
    emitAll([&](ProceduralFieldEmission& e) { e.EmitLevelSet2D(m_ctx, target); });
    const Cells flat = Download(target.Get());
    uint32_t wrong = 0;
    for (uint32_t y = 0; y < 32; ++y)
        for (uint32_t x = 0; x < 32; ++x)
        {
            const float want = distance((float(x) + 0.5f) / 16.0f - 1.0f, (float(y) + 0.5f) / 16.0f - 1.0f, 0.0f);
            const Cell& c = flat.At(x, y, 0);
            if ((std::fabs(c.r - want) > 0.005f || c.g != c.r || c.b != c.r) && wrong++ < 8)
                ADD_FAILURE() << x << ", " << y << ": " << c.r << " against " << want;
        }
    EXPECT_EQ(wrong, 0u);

    D3D11::VolumeTextureLease volume =
        RenderCache()->LeaseVolumeTexture(16, 16, 8, Format::R16_Float, Format::R16_Float, 1, false);
    ASSERT_TRUE(volume);
    ASSERT_TRUE(volume->m_renderTarget);
    Cells far(16, 16, 8);
    far.Fill([](uint32_t, uint32_t, uint32_t) { return Cell{5.0f, 0.0f, 0.0f, 0.0f}; });
    Upload(volume.Get(), far);
    emitAll([&](ProceduralFieldEmission& e) { e.EmitLevelSet3D(m_ctx, volume); });
    Cells want(16, 16, 8);
    want.Fill([&](uint32_t x, uint32_t y, uint32_t z) {
        return Cell{distance(2.0f * (float(x) + 0.5f) / 16.0f - 1.0f, 2.0f * (float(y) + 0.5f) / 16.0f - 1.0f,
                             2.0f * float(z) / 8.0f - 1.0f),
                    0.0f, 0.0f, 0.0f};
    });
    ExpectCellsNear(Download(volume.Get()), want, 0.005f, "3D level set");
    EXPECT_EQ(m_emitters[0]->m_gridDepth, 8);
}

// In a played scene a level-set root reaches the emitter by its own step:
// the template's sphere of radius 0.5 lands in the level set as its
// distance, inside negative and outside positive.
TEST_F(FieldMeshingEmitterGLTest, ALevelSetRootInAPlayedSceneTakesTheSpheresDistance)
{
    if (IsSkipped() || NoDevice())
        GTEST_SKIP();
    m_scene->m_root.RemoveChild(m_root.get());
    m_root->RemoveChild(m_emitter.get());
    FieldLevelSetNode levelSet;
    levelSet.SetEndTime(kLongTime);
    levelSet.m_gridWidth = levelSet.m_gridHeight = 32;
    levelSet.m_clearEveryFrame = 1;
    levelSet.AddChild(m_emitter.get());
    m_scene->m_root.AddChild(&levelSet);
    (void)Frame();
    (void)Frame();
    ASSERT_TRUE(levelSet.m_levelSetTarget2D);
    const Cells distances = Download(levelSet.m_levelSetTarget2D.Get());
    m_scene->m_root.RemoveChild(&levelSet);
    levelSet.ClearChildren();
    levelSet.ResetState();
    ASSERT_EQ(distances.w, 32u);
    // Cell centres as world positions, the first row at y = -1, against
    // |p| - 0.5 near the surface (the growing pass keeps it a distance).
    for (uint32_t y = 8; y < 24; y += 3)
        for (uint32_t x = 8; x < 24; x += 3)
        {
            SCOPED_TRACE(x * 100 + y);
            const float wx = (float(x) + 0.5f) / 16.0f - 1.0f, wy = (float(y) + 0.5f) / 16.0f - 1.0f;
            EXPECT_NEAR(distances.At(x, y, 0).r, std::sqrt(wx * wx + wy * wy) - 0.5f, 0.04f);
        }
}

} // namespace
} // namespace Halvenmark::Fwd
