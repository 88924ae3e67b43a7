#include "Fwd/Meshing/MeshingRootNode.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <vector>

#include "Base/Ref.h"
#include "D3D11/StructuredBuffer.h"
#include "Fwd/FwdDeviceGLTest.h"
#include "Fwd/Meshing/CloneToProceduralsNode.h"
#include "Fwd/Meshing/GeneratedProceduralShader.h"
#include "Fwd/Meshing/MeshingBaseNode.h"
#include "Fwd/Meshing/MeshingPrimitiveNode.h"
#include "Fwd/Render/BaseShader.h"
#include "Fwd/Render/RenderContext.h"

// The procedural root on the software rasteriser: a root below it without
// meshing children of its own evaluates the procedural root's graph, one
// with its own primitives evaluates those.
namespace Halvenmark::Fwd {
namespace {

// Evaluates the graph at the origin; the generated code comes in front.
constexpr const char* kRootGraphEvaluateText =
    "RWStructuredBuffer<float4> RWOutput : RWOUTPUTBUFFER;\n"
    "[numthreads(1, 1, 1)]\n"
    "void CS_Evaluate(uint3 id : SV_DispatchThreadID)\n"
    "{\n"
    "    float4 colour = float4(0, 0, 0, 0);\n"
    "    float2 uv = float2(0, 0);\n"
    "    RWOutput[0] = float4(EvaluateDistanceFieldLinear(float3(0, 0, 0), colour, uv), colour.xyz);\n"
    "}\n"
    "technique11 Evaluate { pass P0 { SetComputeShader(CompileShader(cs_5_0, CS_Evaluate())); } }\n";

// A sphere primitive of the given radius at x, joined to the shapes before
// it, with the world transform the scene's update would form.
struct RootGraphSphere : MeshingPrimitiveNode
{
    RootGraphSphere(float radius, float x)
    {
        m_primitiveType = kSphere;
        m_csgMode = kUnion;
        m_worldMatrix.SetScaling(radius, radius, radius);
        m_worldMatrix.m[3][0] = x;
        SetEndTime(100000);
    }
};

class MeshingRootNodeGLTest : public Test::FwdDeviceGLTest
{
protected:
    // The compiled shader's distance at the origin.
    float EvaluateAtOrigin(BaseShader& shader)
    {
        const float zeros[4] = {};
        auto out = Core::MakeRefAdopted(new D3D11::StructuredBuffer());
        EXPECT_TRUE(out->Create(1, 16, false, true, zeros));
        shader.SetWritable("RWOUTPUTBUFFER", out.Get());
        shader.SetTechnique(shader.GetTechniqueByName("Evaluate"));
        shader.Dispatch(m_ctx, 1, 1, 1);
        const std::vector<uint8_t> bytes = Platform::Gpu::Test::ReadBuffer(m_device, m_context, out->m_buffer.Get());
        float value = -1.0f;
        if (bytes.size() == 16)
            std::memcpy(&value, bytes.data(), sizeof value);
        return value;
    }

    // The nodes the child's compiled graph reads, in table order.
    static std::vector<Scenegraph::BaseNode*> GraphNodes(const CloneToProceduralsNode& child)
    {
        std::vector<Scenegraph::BaseNode*> nodes;
        const auto& params = child.m_generatedShader.GetParams();
        for (int32_t i = 0; i < params.GetCount(); ++i)
            nodes.push_back(params[i].m_node);
        return nodes;
    }

    RenderContext m_ctx;
};

TEST_F(MeshingRootNodeGLTest, KeepsTheMeshingRootsTypeCode)
{
    if (NoDevice())
        GTEST_SKIP();
    MeshingRootNode root;
    EXPECT_EQ(root.GetNodeTypeId(), 3u * 601u);
    EXPECT_TRUE(root.IsAKindOf(MeshingBaseRootNode::m_nodeTypeId));
    EXPECT_FALSE(root.IsAKindOf(MeshingBaseNode::m_nodeTypeId));
    // It holds a graph; it never compiles one of its own.
    EXPECT_EQ(root.m_defaultShader.Get(), nullptr);
    EXPECT_EQ(root.m_generatedShader.GetCompiledShader(), nullptr);
}

// Two primitives under the procedural root: a sphere of radius 0.5 at the
// origin and one of radius 0.25 at x = 3. A child root with no meshing
// children evaluates both; given a primitive of its own (radius 0.25 at
// x = 2), it evaluates only that one.
TEST_F(MeshingRootNodeGLTest, AChildRootUsesTheProceduralRootsGraphUnlessItHasItsOwn)
{
    if (NoDevice())
        GTEST_SKIP();
    Core::Ref<BaseShader> evaluate = GeneratedProceduralShader::CreateTemplate("EvaluateTemplate", kRootGraphEvaluateText);
    ASSERT_NE(evaluate.Get(), nullptr);
    MeshingRootNode root;
    RootGraphSphere centre(0.5f, 0.0f);
    RootGraphSphere aside(0.25f, 3.0f);
    RootGraphSphere own(0.25f, 2.0f);
    CloneToProceduralsNode child;
    child.SetActiveFlag(true);
    child.SetEndTime(100000);
    m_ctx.m_sceneTime = 1.0f;
    root.AddChild(&centre);
    root.AddChild(&aside);
    root.AddChild(&child);

    EXPECT_EQ(child.GetGraphRoot(), &root);
    BaseShader* shared = child.UpdateProceduralShader(m_ctx, evaluate.Get());
    ASSERT_NE(shared, nullptr);
    EXPECT_EQ(GraphNodes(child), (std::vector<Scenegraph::BaseNode*>{&centre, &aside}));
    // Inside the centre sphere, by its radius.
    EXPECT_NEAR(EvaluateAtOrigin(*shared), -0.5f, 1e-4f);

    child.AddChild(&own);
    EXPECT_EQ(child.GetGraphRoot(), &child);
    BaseShader* separate = child.UpdateProceduralShader(m_ctx, evaluate.Get());
    ASSERT_NE(separate, nullptr);
    EXPECT_EQ(GraphNodes(child), (std::vector<Scenegraph::BaseNode*>{&own}));
    // Outside its own sphere, which ends 1.75 short of the origin.
    EXPECT_NEAR(EvaluateAtOrigin(*separate), 1.75f, 1e-4f);

    child.RemoveChild(&own);
    root.RemoveChild(&child);
    root.RemoveChild(&aside);
    root.RemoveChild(&centre);
}

} // namespace
} // namespace Halvenmark::Fwd
