/*
 * Puts small node graphs together on the stack, runs them through a root and checks the pointers,
 * counters and read-back values that result. RecordingNode overrides the two GPU hooks of a
 * meshing child, so a test can see which arguments arrived and in what order. The two template
 * strings are compute effects that call EvaluateDistanceFieldLinear, which the generated code
 * supplies. Tests that link nodes unlink them again before the nodes go out of scope.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "Base/Ref.h"
#include "Core/Math/Matrix.h"
#include "D3D11/StructuredBuffer.h"
#include "D3D11/VolumeTexture.h"
#include "Fwd/FwdDeviceGLTest.h"
#include "Fwd/Meshing/CloneToProceduralsNode.h"
#include "Fwd/Meshing/GeneratedProceduralShader.h"
#include "Fwd/Meshing/MeshingBaseNode.h"
#include "Fwd/Meshing/MeshingBaseRootNode.h"
#include "Fwd/Render/BaseGeometry.h"
#include "Fwd/Render/BaseShader.h"
#include "Fwd/Render/RenderContext.h"
#include "Scenegraph/Cameras/BaseCameraNode.h"
#include "Scenegraph/Graph/Node.h"

// The meshing root base on the software rasteriser: which node owns the
// graph, the quad the roots share, the frame's preparation and release of
// the graph's nodes, and when the graph's shader is rebuilt.
namespace Halvenmark::Fwd {
namespace {

// Records what a root hands its meshing children.
class RecordingNode : public MeshingBaseNode
{
public:
    // One call's arguments, together with the context's world matrix and time at that moment. The
    // flags start at -1, so a value not filled in differs from both 0 and 1.
    struct Preparation
    {
        Core::Matrix m_gridTransform;
        Core::Matrix m_contextWorld;
        int32_t m_size[3] = {};
        int32_t m_outputPotentials = -1;
        int32_t m_centredGrid = -1;
        float m_time = 0.0f;
    };

    void PrepareGPUData(RenderContext& ctx, const Core::Matrix& gridTransform, int32_t width, int32_t height,
                        int32_t depth, int32_t outputPotentials, int32_t centredGrid) override
    {
        Preparation p;
        p.m_gridTransform = gridTransform;
        // Copied during the call, because the root puts the context's matrix and time back once
        // the evaluation ends.
        p.m_contextWorld = ctx.m_worldMatrix;
        p.m_size[0] = width;
        p.m_size[1] = height;
        p.m_size[2] = depth;
        p.m_outputPotentials = outputPotentials;
        p.m_centredGrid = centredGrid;
        p.m_time = ctx.m_time;
        m_prepared.push_back(p);
        // Both hooks append to one string, so it shows their order as well as their number: "PR"
        // is one preparation followed by one release.
        m_events.push_back('P');
    }
    void ReleaseGPUData() override { m_events.push_back('R'); }

    std::vector<Preparation> m_prepared;
    std::string m_events;
};

// Evaluates the graph at the origin; the generated code comes in front.
constexpr const char* kTemplateText =
    "RWStructuredBuffer<float4> RWOutput : RWOUTPUTBUFFER;\n"
    "[numthreads(1, 1, 1)]\n"
    "void CS_Evaluate(uint3 id : SV_DispatchThreadID)\n"
    "{\n"
    "    float4 colour = float4(0, 0, 0, 0);\n"
    "    float2 uv = float2(0, 0);\n"
    "    RWOutput[0] = float4(EvaluateDistanceFieldLinear(float3(0, 0, 0), colour, uv), colour.xyz);\n"
    "}\n"
    "technique11 Evaluate { pass P0 { SetComputeShader(CompileShader(cs_5_0, CS_Evaluate())); } }\n";
// The same program with another text, as a user's shader would be.
constexpr const char* kUserTemplateText =
    "// a user's template\n"
    "RWStructuredBuffer<float4> RWOutput : RWOUTPUTBUFFER;\n"
    "[numthreads(1, 1, 1)]\n"
    "void CS_Evaluate(uint3 id : SV_DispatchThreadID)\n"
    "{\n"
    "    float4 colour = float4(0, 0, 0, 0);\n"
    "    float2 uv = float2(0, 0);\n"
    "    RWOutput[0] = float4(EvaluateDistanceFieldLinear(float3(0, 0, 0), colour, uv), 0, 0, 0);\n"
    "}\n"
    "technique11 Evaluate { pass P0 { SetComputeShader(CompileShader(cs_5_0, CS_Evaluate())); } }\n";

class MeshingBaseRootNodeGLTest : public Test::FwdDeviceGLTest
{
protected:
    // A root active over the whole test's timeline.
    static void Activate(Scenegraph::BaseNode& node)
    {
        node.SetActiveFlag(true);
        // Node times run in hundredths of a second, so this end lies 1000 s in, far beyond the
        // scene times used here.
        node.SetEndTime(100000);
    }

    RenderContext m_ctx;
};

TEST_F(MeshingBaseRootNodeGLTest, TypeCodesAndKinds)
{
    // The check stands before the nodes because a root already holds geometry when its constructor
    // returns.
    if (NoDevice())
        GTEST_SKIP();
    MeshingBaseNode node;
    MeshingBaseRootNode root;
    CloneToProceduralsNode cloner;
    RecordingNode subclass;
    Scenegraph::Node plain;
    EXPECT_EQ(node.GetNodeTypeId(), 1317u);
    EXPECT_EQ(root.GetNodeTypeId(), 1803u);
    // The cloner's id is the root's 1803 times a factor of its own, 3384231, and the cloner counts
    // as a kind of root.
    EXPECT_EQ(cloner.GetNodeTypeId(), 1803u * 1877u);
    EXPECT_TRUE(cloner.IsAKindOf(MeshingBaseRootNode::m_nodeTypeId));
    EXPECT_TRUE(subclass.IsAKindOf(MeshingBaseNode::m_nodeTypeId));
    EXPECT_FALSE(plain.IsAKindOf(MeshingBaseNode::m_nodeTypeId));
    // Roots and meshing nodes are separate kinds: a root is not accepted where a meshing node is
    // asked for.
    EXPECT_FALSE(root.IsAKindOf(MeshingBaseNode::m_nodeTypeId));

    // The base node's defaults, and its envelopes ending with the weight.
    EXPECT_EQ(node.m_csgMode, MeshingBaseNode::kReplace);
    EXPECT_EQ(node.m_csgBlendWeight.GetValue(), 1.0f);
    EXPECT_FALSE(node.ChildrenFollowActivity());
    Core::Envelope* own[64];
    Core::Envelope* base[64];
    const int32_t count = node.GetEnvelopes(own, 64);
    // The base class's envelopes come first and the weight is appended. Asserting the count makes
    // sure that count - 1 is a valid index in the lines below.
    ASSERT_EQ(count, plain.GetEnvelopes(base, 64) + 1);
    EXPECT_EQ(own[count - 1], &node.m_csgBlendWeight);
    EXPECT_EQ(std::string(own[count - 1]->m_name), "CSG Blend Weight");
}

TEST_F(MeshingBaseRootNodeGLTest, GraphRootIsTheOwnGraphElseARootParents)
{
    if (NoDevice())
        GTEST_SKIP();
    // The cases build on one another: each add or remove changes the links the previous case left,
    // so their order matters.
    MeshingBaseRootNode parent;
    MeshingBaseRootNode child;
    Scenegraph::BaseCameraNode camera;
    MeshingBaseNode shape;
    Scenegraph::Node plainParent;

    // Alone: itself.
    EXPECT_EQ(child.GetGraphRoot(), &child);
    // Only a camera below a root parent: the parent's graph.
    parent.AddChild(&child);
    // A camera is not a meshing node, so it does not give the child a graph of its own.
    child.AddChild(&camera);
    EXPECT_EQ(child.GetGraphRoot(), &parent);
    // One meshing child of its own: its own graph again.
    child.AddChild(&shape);
    EXPECT_EQ(child.GetGraphRoot(), &child);
    // The camera stays attached for the last case, which therefore shows that a root with no
    // shapes still answers with itself when its parent is no root.
    child.RemoveChild(&shape);
    parent.RemoveChild(&child);
    // Below a parent that is no root: itself.
    plainParent.AddChild(&child);
    EXPECT_EQ(child.GetGraphRoot(), &child);
    plainParent.RemoveChild(&child);
    child.RemoveChild(&camera);
}

TEST_F(MeshingBaseRootNodeGLTest, TheLastRootGoneTakesTheSharedQuadWithIt)
{
    if (NoDevice())
        GTEST_SKIP();
    // Holds only while no root is alive, so a root left over from an earlier test in the same
    // process would make this fail.
    EXPECT_EQ(MeshingBaseRootNode::GetSharedQuad(), nullptr);
    {
        MeshingBaseRootNode first;
        BaseGeometry* quad = MeshingBaseRootNode::GetSharedQuad();
        ASSERT_NE(quad, nullptr);
        EXPECT_EQ(first.m_quadGeometry.Get(), quad);
        // One root, one reference: the static accessor hands out the pointer without holding a
        // count of its own. That is why the quad can go away with the last root.
        EXPECT_EQ(quad->GetRefCount(), 1);
        {
            CloneToProceduralsNode second;
            EXPECT_EQ(second.m_quadGeometry.Get(), quad);
            EXPECT_EQ(quad->GetRefCount(), 2);
            // The root's own output geometry is its own.
            EXPECT_NE(second.m_geometry.Get(), nullptr);
            EXPECT_NE(second.m_geometry.Get(), first.m_geometry.Get());
        }
        // The second root's end gave back its reference alone; the quad and its address stay the
        // same for the first.
        EXPECT_EQ(MeshingBaseRootNode::GetSharedQuad(), quad);
        EXPECT_EQ(quad->GetRefCount(), 1);
    }
    // Asks the accessor again, since the local pointer belonged to the scope that has just closed.
    EXPECT_EQ(MeshingBaseRootNode::GetSharedQuad(), nullptr);
    MeshingBaseRootNode again;
    // A new root makes the quad anew. The test asks only for a non-null pointer, as the new object
    // may be given the old address.
    EXPECT_NE(MeshingBaseRootNode::GetSharedQuad(), nullptr);
    EXPECT_EQ(again.m_quadGeometry.Get(), MeshingBaseRootNode::GetSharedQuad());
}

TEST_F(MeshingBaseRootNodeGLTest, ChildrenPrepareOnTheRootsGridAtTheirLocalTimeThenRelease)
{
    if (NoDevice())
        GTEST_SKIP();
    MeshingBaseRootNode root;
    RecordingNode early;
    RecordingNode late;
    RecordingNode below; // below an operator: never prepared by the root
    Scenegraph::Node other;
    // In hundredths of a second: the root starts at 1 s, early at 0.5 s after that scale's zero,
    // and late at 10 s, well past the frame.
    root.SetStartTime(100);
    early.SetStartTime(50);
    early.SetEndTime(100000);
    late.SetStartTime(1000); // not yet active at the frame's time
    late.SetEndTime(100000);
    root.AddChild(&early);
    root.AddChild(&other);
    root.AddChild(&late);
    early.AddChild(&below);

    Core::Matrix world;
    // The world scale of 5 differs from the grid's 2, 3 and 4, and the grid's three sizes differ
    // from one another, so a mixed-up matrix or swapped axis shows.
    world.SetScaling(5.0f, 5.0f, 5.0f);
    m_ctx.m_worldMatrix = world;
    m_ctx.m_time = 2.0f;
    // Scene time 3 s less the root's start of 1 s gives the 2 s of frame time set above.
    m_ctx.m_sceneTime = 3.0f;
    MeshingBaseRootNode::GridDescription grid;
    grid.m_gridToWorld.SetScaling(2.0f, 3.0f, 4.0f);
    grid.m_width = 8;
    grid.m_height = 16;
    grid.m_depth = 32;
    grid.m_centredGrid = 1;

    // The first case prepares late although it has not started; the second leaves it out and moves
    // early to its own clock.
    const struct
    {
        const char* name;
        bool activeOnly;
        bool localTime;
        float earlyTime;
        size_t lateCount;
    } cases[] = {
        {"all children at the frame's time", false, false, 2.0f, 1},
        // 1 s root start + 2 s frame time - 0.5 s child start.
        {"active children at their local time", true, true, 2.5f, 0},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        early.m_prepared.clear();
        early.m_events.clear();
        late.m_prepared.clear();
        late.m_events.clear();
        grid.m_activeChildrenOnly = c.activeOnly;
        // The evaluation object holds the grid's matrix in the context while it lives. These
        // braces end it, so the checks that follow see the caller's matrix and time restored.
        grid.m_childLocalTime = c.localTime;
        {
            MeshingBaseRootNode::GraphEvaluation evaluation(root, m_ctx, root.GetGraphRoot(), grid);
            EXPECT_TRUE(m_ctx.m_worldMatrix == grid.m_gridToWorld);
            // Nothing compiled yet: nothing to bind.
            EXPECT_EQ(evaluation.BindGraph(true), nullptr);
        }
        EXPECT_TRUE(m_ctx.m_worldMatrix == world);
        EXPECT_EQ(m_ctx.m_time, 2.0f);
        // Asserted, not just expected, because the next line takes the first entry.
        ASSERT_EQ(early.m_prepared.size(), 1u);
        const RecordingNode::Preparation& p = early.m_prepared[0];
        // The grid's transform reaches the child twice, as an argument and as the context's world
        // matrix, and both must agree.
        EXPECT_TRUE(p.m_gridTransform == grid.m_gridToWorld);
        EXPECT_TRUE(p.m_contextWorld == grid.m_gridToWorld);
        EXPECT_EQ(p.m_size[0], 8);
        EXPECT_EQ(p.m_size[1], 16);
        EXPECT_EQ(p.m_size[2], 32);
        EXPECT_EQ(p.m_outputPotentials, 0);
        EXPECT_EQ(p.m_centredGrid, 1);
        EXPECT_FLOAT_EQ(p.m_time, c.earlyTime);
        EXPECT_EQ(late.m_prepared.size(), c.lateCount);

        root.ReleaseChildrenGPUData();
        EXPECT_EQ(early.m_events, "PR");
        // The root goes no further than its direct children here: the node below early receives
        // neither a preparation nor a release.
        EXPECT_TRUE(below.m_events.empty());
    }

    // A root evaluating its parent's graph gives the parent's children back.
    MeshingBaseRootNode marcher;
    // The marcher has no meshing children of its own and sits below a root, so its graph root is
    // that parent, and the release reaches early.
    root.AddChild(&marcher);
    early.m_events.clear();
    marcher.ReleaseChildrenGPUData();
    EXPECT_EQ(early.m_events, "R");
    root.RemoveChild(&marcher);

    early.RemoveChild(&below);
    root.RemoveChild(&late);
    root.RemoveChild(&other);
    root.RemoveChild(&early);
}

TEST_F(MeshingBaseRootNodeGLTest, AUserTemplateSetAndClearedRegeneratesTwice)
{
    if (NoDevice())
        GTEST_SKIP();
    // Both templates are declared before the root and so outlive it.
    Core::Ref<BaseShader> builtIn = GeneratedProceduralShader::CreateTemplate("BuiltInTemplate", kTemplateText);
    Core::Ref<BaseShader> user = GeneratedProceduralShader::CreateTemplate("UserTemplate", kUserTemplateText);
    ASSERT_NE(builtIn.Get(), nullptr);
    ASSERT_NE(user.Get(), nullptr);

    MeshingBaseRootNode root;
    Activate(root);
    m_ctx.m_sceneTime = 1.0f;
    // Without any template nothing is queued.
    EXPECT_EQ(root.RebuildGraphShader(m_ctx, false, true), nullptr);
    EXPECT_EQ(root.m_generatedShader.GetCompileCount(), 0);

    root.m_defaultShader = builtIn;
    EXPECT_EQ(root.RebuildGraphShader(m_ctx, false, true), &root);
    // With no shader chosen, the rebuild puts the default one into m_shader and compiles from
    // that.
    EXPECT_EQ(root.m_shader, builtIn.Get());
    EXPECT_EQ(root.m_generatedShader.GetCompileCount(), 1);
    ASSERT_NE(root.m_generatedShader.GetCompiledShader(), nullptr);
    // An unchanged frame rebuilds nothing.
    EXPECT_EQ(root.RebuildGraphShader(m_ctx, false, true), &root);
    EXPECT_EQ(root.m_generatedShader.GetCompileCount(), 1);

    // Another template is enough to force a rebuild, though the graph is the same. The counter
    // runs 1, 1, 2, 3 through the steps of this test.
    root.m_shader = user.Get();
    EXPECT_EQ(root.RebuildGraphShader(m_ctx, false, true), &root);
    EXPECT_EQ(root.m_generatedShader.GetCompileCount(), 2);
    EXPECT_EQ(root.m_generatedShader.GetTemplateShader(), user.Get());

    root.m_shader = nullptr;
    EXPECT_EQ(root.RebuildGraphShader(m_ctx, false, true), &root);
    // The built-in template was compiled before, yet going back to it counts as a new compile: the
    // counter rises with each change of template.
    EXPECT_EQ(root.m_generatedShader.GetCompileCount(), 3);
    EXPECT_EQ(root.m_generatedShader.GetTemplateShader(), builtIn.Get());

    // An inactive root stops before the rebuild.
    root.SetActiveFlag(false);
    root.m_shader = user.Get();
    EXPECT_EQ(root.RebuildGraphShader(m_ctx, false, true), nullptr);
    // The user template set above would have been a fourth compile; an inactive root returns null
    // and leaves the counter at 3.
    EXPECT_EQ(root.m_generatedShader.GetCompileCount(), 3);
}

TEST_F(MeshingBaseRootNodeGLTest, CloneToProceduralsRebuildsForItsTemplateAndBinds)
{
    if (NoDevice())
        GTEST_SKIP();
    Core::Ref<BaseShader> clones = GeneratedProceduralShader::CreateTemplate("CloneTemplate", kTemplateText);
    ASSERT_NE(clones.Get(), nullptr);
    CloneToProceduralsNode cloner;
    Activate(cloner);
    m_ctx.m_sceneTime = 1.0f;
    BaseShader* compiled = cloner.UpdateProceduralShader(m_ctx, clones.Get());
    ASSERT_NE(compiled, nullptr);
    EXPECT_EQ(cloner.m_generatedShader.GetTemplateShader(), clones.Get());
    // A null template keeps the current one: the same shader comes back and the compile count
    // stays at 1.
    EXPECT_EQ(cloner.UpdateProceduralShader(m_ctx, nullptr), compiled);
    EXPECT_EQ(cloner.m_generatedShader.GetCompileCount(), 1);

    // The bound shader evaluates the (empty) graph: far outside, white.
    const float zeros[4] = {};
    auto out = Core::MakeRefAdopted(new D3D11::StructuredBuffer());
    ASSERT_TRUE(out->Create(1, 16, false, true, zeros));
    // Output and technique are set before Dispatch, which runs with whatever is bound at that
    // moment.
    compiled->SetWritable("RWOUTPUTBUFFER", out.Get());
    compiled->SetTechnique(compiled->GetTechniqueByName("Evaluate"));
    compiled->Dispatch(m_ctx, 1, 1, 1);
    const std::vector<uint8_t> bytes = Platform::Gpu::Test::ReadBuffer(m_device, m_context, out->m_buffer.Get());
    ASSERT_EQ(bytes.size(), 16u);
    float values[4];
    std::memcpy(values, bytes.data(), sizeof values);
    // The template writes the distance to x and the colour to y, z and w. It starts the colour at
    // zero, so the ones show that the generated function sets it even for an empty graph.
    EXPECT_EQ(values[0], GeneratedProceduralShader::kFarDistance);
    EXPECT_EQ(values[1], 1.0f);
    EXPECT_EQ(values[2], 1.0f);
    EXPECT_EQ(values[3], 1.0f);
    cloner.SetActiveFlag(false);
    // An inactive cloner returns null even when it is handed a template it has already compiled.
    EXPECT_EQ(cloner.UpdateProceduralShader(m_ctx, clones.Get()), nullptr);
}

// The volume parameter the volume-sampling nodes bind: the volume's texels
// reach the kernel; an effect without the semantic is left alone.
TEST_F(MeshingBaseRootNodeGLTest, VolumeParameterBindsTheVolumesView)
{
    if (NoDevice())
        GTEST_SKIP();
    // Load takes whole texel coordinates with the mip level last, so it reads texel (1, 0, 1) of
    // mip 0 without filtering.
    static constexpr const char* kProbe =
        "Texture3D<float4> Probe : PROBEVOLUME;\n"
        "RWStructuredBuffer<float4> Out : PROBEOUT;\n"
        "[numthreads(1, 1, 1)]\n"
        "void CS(uint3 id : SV_DispatchThreadID) { Out[0] = Probe.Load(int4(1, 0, 1, 0)); }\n"
        "technique11 Read { pass { SetComputeShader(CompileShader(cs_5_0, CS())); } }\n";
    auto shader = Core::MakeRefAdopted(new BaseShader());
    ASSERT_TRUE(shader->CreateFromMemory("volumeprobe.fx", kProbe, std::strlen(kProbe), nullptr, nullptr, 0));
    shader->SetTechnique(shader->GetTechniqueByName("Read"));

    // A 2 x 2 x 2 volume whose texel (1, 0, 1) is (5, 6, 7, 8).
    std::vector<float> texels(2 * 2 * 2 * 4, 0.0f);
    // Slice 1 skips 4 texels and column 1 one more: (4 + 0 + 1) * 4 = 20, so floats 20 to 23 hold
    // 5, 6, 7 and 8.
    const size_t texel = (size_t(1) * 2 * 2 + 0 * 2 + 1) * 4;
    for (int i = 0; i < 4; ++i)
        texels[texel + i] = 5.0f + float(i);
    auto volume = Core::MakeRefAdopted(new D3D11::VolumeTexture());
    // Each row is two texels of four floats, 2 * 16 = 32 bytes.
    ASSERT_TRUE(volume->Create(2, 2, 2, 1, Platform::Gpu::Format::R32G32B32A32_Float, texels.data(), 2 * 16,
                               Platform::Gpu::Format::Unknown, true));
    const float zeros[4] = {};
    auto out = Core::MakeRefAdopted(new D3D11::StructuredBuffer());
    ASSERT_TRUE(out->Create(1, 16, false, true, zeros));
    shader->GetParamBySemantic("PROBEOUT")->Set(out->m_unorderedAccessView.Get());

    shader->SetVolumeTextureParam("PROBEVOLUME", volume.Get());
    // Set before the dispatch, so an unknown name that disturbed the volume's binding would change
    // the values read back.
    shader->SetVolumeTextureParam("NOSUCHVOLUME", volume.Get());
    shader->Dispatch(m_ctx, 1, 1, 1);
    const std::vector<uint8_t> bytes = Platform::Gpu::Test::ReadBuffer(m_device, m_context, out->m_buffer.Get());
    ASSERT_EQ(bytes.size(), 16u);
    float values[4];
    std::memcpy(values, bytes.data(), sizeof values);
    EXPECT_EQ(values[0], 5.0f);
    EXPECT_EQ(values[1], 6.0f);
    EXPECT_EQ(values[2], 7.0f);
    EXPECT_EQ(values[3], 8.0f);
    // Being declared after the shader, the volume is released first at the end of the test, so the
    // parameter is set to null before that.
    shader->SetVolumeTextureParam("PROBEVOLUME", nullptr);
}

} // namespace
} // namespace Halvenmark::Fwd
