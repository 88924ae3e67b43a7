/*
 * Compiles small graphs of primitive nodes into a compute shader, runs it on the GPU and compares
 * the distances it returns with values worked out by hand. A case builds its nodes under a root,
 * CompileForInput turns the graph and the probe template into a shader, BindParams supplies the
 * nodes' current values, and Evaluate dispatches and reads the rows back. The order matters:
 * values changed after a bind reach the shader with the next BindParams. The fixture holds the
 * template, the output buffer and the render context, whose scene time decides whether a node is
 * switched on.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <functional>
#include <memory>
#include <utility>
#include <vector>

#include "Core/Math/Matrix.h"
#include "Core/Math/Vector.h"
#include "D3D11/D3D11TestDevice.h"
#include "D3D11/ShaderParam.h"
#include "D3D11/StructuredBuffer.h"
#include "Fwd/Meshing/GeneratedProceduralShader.h"
#include "Fwd/Meshing/MeshingPrimitiveNode.h"
#include "Fwd/Render/BaseShader.h"
#include "Fwd/Render/RenderContext.h"
#include "Platform/Gpu/GpuTestDevice.h"
#include "Scenegraph/Graph/Node.h"

// The distances of graphs of primitive shapes, compiled from their generated
// code and evaluated on the GPU at listed points.

namespace Halvenmark::Fwd {
namespace {

// Must agree with the two 8s in the shader text, the length of the point array and the thread
// count, because the output buffer and the readback are sized from it.
constexpr int32_t kPrimitiveProbeCount = 8;

// Evaluates the generated function at up to eight points in one dispatch.
const char* const kPrimitiveProbeTemplate = R"(// Distances at listed points.
RWStructuredBuffer<float4> PrimitiveProbeOut : PRIMITIVEPROBEOUT;
float4 PrimitiveProbePoints[8] : PRIMITIVEPROBEPOINTS;
[numthreads(8, 1, 1)]
void CS(uint3 id : SV_DispatchThreadID)
{
    float4 colour = float4(0, 0, 0, 0);
    float2 uv = float2(0, 0);
    float d = EvaluateDistanceFieldLinear(PrimitiveProbePoints[id.x].xyz, colour, uv);
    PrimitiveProbeOut[id.x] = float4(d, colour.xyz);
}
technique11 Evaluate { pass { SetComputeShader(CompileShader(cs_5_0, CS())); } }
)";

// A shape of the graph, placed and sized as the case says.
struct PrimitiveShape
{
    // The defaults give a plain union at the origin at scale 1 with the node's own dimensions, so
    // a case spells out just what differs.
    PrimitiveShape(int32_t shapeType, int32_t mode = MeshingBaseNode::kUnion,
                   const Core::Vector3& place = Core::Vector3(0.0f, 0.0f, 0.0f), float uniformScale = 1.0f,
                   std::function<void(MeshingPrimitiveNode&)> sizing = {})
        : type(shapeType), csgMode(mode), at(place), scale(uniformScale), size(std::move(sizing))
    {
    }
    int32_t type;
    int32_t csgMode;
    Core::Vector3 at;
    float scale;
    // Runs last while the node is built, so it can override dimensions; an empty function leaves
    // the defaults.
    std::function<void(MeshingPrimitiveNode&)> size;
};

struct PrimitiveProbe
{
    Core::Vector3 point;
    float distance;
};

// Without a device SetUp stops early and leaves both references null. Returning from SetUp does
// not skip a test, so a test has to ask NoDevice() itself before it uses them.
class MeshingPrimitiveNodeGLTest : public D3D11::Test::D3D11GLTest
{
protected:
    void SetUp() override
    {
        D3D11GLTest::SetUp();
        if (NoDevice())
            return;
        m_template = GeneratedProceduralShader::CreateTemplate("PrimitiveProbeTemplate", kPrimitiveProbeTemplate);
        m_out = Core::MakeRefAdopted(new D3D11::StructuredBuffer());
        // Eight elements of 16 bytes, one float4 row per thread.
        ASSERT_TRUE(m_out->Create(kPrimitiveProbeCount, 16, false, true, nullptr));
    }
    void TearDown() override
    {
        m_template = nullptr;
        m_out = nullptr;
        D3D11GLTest::TearDown();
    }

    // The shader's rows at the points: distance, then the closest colour.
    std::vector<Core::Vector4> Evaluate(BaseShader& shader, const std::vector<Core::Vector3>& points)
    {
        // The result has eight rows even when the evaluation gives up early, so a caller may index
        // it for up to eight probes.
        std::vector<Core::Vector4> rows(kPrimitiveProbeCount);
        Core::Vector4 padded[kPrimitiveProbeCount];
        // Points past the eighth are dropped, so a case must not list more than eight.
        for (size_t i = 0; i < points.size() && i < std::size(padded); ++i)
            padded[i] = Core::Vector4(points[i].x, points[i].y, points[i].z, 1.0f);
        D3D11::ShaderParam* out = shader.GetParamBySemantic("PRIMITIVEPROBEOUT");
        D3D11::ShaderParam* probes = shader.GetParamBySemantic("PRIMITIVEPROBEPOINTS");
        EXPECT_NE(out, nullptr) << shader.GetLastError();
        // The expectation above records a failure but carries on, and a fatal assertion cannot be
        // used in a function that returns a value. This return keeps a null parameter from being
        // dereferenced.
        if (!out || !probes)
            return rows;
        out->Set(m_out->m_unorderedAccessView.Get());
        probes->Set(padded, kPrimitiveProbeCount);
        shader.SetTechnique(shader.GetTechnique(0));
        // One group of eight threads covers the whole point array.
        shader.Dispatch(m_ctx, 1, 1, 1);
        const std::vector<uint8_t> bytes = Platform::Gpu::Test::ReadBuffer(m_device, m_context, m_out->m_buffer.Get());
        EXPECT_EQ(bytes.size(), rows.size() * sizeof(Core::Vector4));
        // The size check above is not fatal, so the copy is limited to the smaller of the two
        // sizes and a short readback cannot be overrun.
        std::memcpy(rows.data(), bytes.data(), std::min(bytes.size(), rows.size() * sizeof(Core::Vector4)));
        return rows;
    }

    Core::Ref<BaseShader> m_template;
    Core::Ref<D3D11::StructuredBuffer> m_out;
    RenderContext m_ctx;
};

// Places a node as the scene's world transform would: uniform scale, then
// the position.
void PlacePrimitive(MeshingPrimitiveNode& node, const Core::Vector3& at, float scale)
{
    // The position is written into the translation row after the scaling matrix is made, so it is
    // not multiplied by the scale.
    Core::MatrixScaling(node.m_worldMatrix, scale, scale, scale);
    node.m_worldMatrix.m[3][0] = at.x;
    node.m_worldMatrix.m[3][1] = at.y;
    node.m_worldMatrix.m[3][2] = at.z;
}

// The smooth union's statement on the CPU: blend band b = 0.2 w.
float SmoothUnionOf(float sdf, float dist, float weight)
{
    // The weight must not be zero, as b is a divisor. With sdf 0, dist 0.1 and weight 1, b is 0.2
    // and h is 0.5 + 0.5 * 0.1 / 0.2 = 0.75, which gives 0.1 - 0.075 - 0.0375 = -0.0125, a surface
    // pulled outside both shapes.
    const float b = weight * 0.2f;
    const float h = std::clamp(0.5f + 0.5f * (dist - sdf) / b, 0.0f, 1.0f);
    return dist + (sdf - dist) * h - b * h * (1.0f - h);
}

TEST_F(MeshingPrimitiveNodeGLTest, EveryShapeAndCombinationGivesItsDistances)
{
    if (NoDevice())
        GTEST_SKIP();
    ASSERT_NE(m_template, nullptr);
    using P = MeshingPrimitiveNode;
    struct Case
    {
        const char* name;
        std::vector<PrimitiveShape> shapes;
        std::vector<PrimitiveProbe> probes;
        // Absolute, in world units; the smooth union case loosens it to 1e-4.
        float tolerance = 1e-5f;
    };
    // Distances are negative inside. For the sphere scaled by 2, x = 4 is 2 in local space, 1 from
    // the unit sphere, and the scale brings that back to 2. The subtraction takes max(box,
    // -sphere): at x = 0.75 both shapes give -0.25, so the result is 0.25, outside the carved box.
    // At x = 1.05 both smooth union spheres are 0.05 away, and the blend takes off 0.2 * 0.5 * 0.5
    // = 0.05, leaving 0.
    const Case cases[] = {
        {"sphere", {{P::kSphere}}, {{{2, 0, 0}, 1.0f}, {{0, 0, 0}, -1.0f}, {{0, 0, -1}, 0.0f}}},
        {"sphere scaled by 2", {{P::kSphere, 1, {0, 0, 0}, 2.0f}}, {{{4, 0, 0}, 2.0f}, {{0, 1, 0}, -1.0f}}},
        {"box", {{P::kBox}}, {{{0, 0, 0}, -1.0f}, {{3, 0, 0}, 2.0f}, {{0, -1.5f, 0}, 0.5f}}},
        {"box with a bevel",
         {{P::kBox, 1, {0, 0, 0}, 1.0f,
           [](P& n) {
               // The bevel is taken out of the half sizes first: 2 - 0.25 = 1.75 in x. At x = 3
               // the inner box is 1.25 away, and subtracting the radius gives 1.0, the same as for
               // a sharp box on its flat faces.
               n.m_boxSizeX.m_currentValue = 2.0f;
               n.m_boxBevelRadius.m_currentValue = 0.25f;
           }}},
         {{{3, 0, 0}, 1.0f}, {{0, 2, 0}, 1.0f}}},
        {"cylinder", {{P::kCylinder}}, {{{0, 3, 0}, 2.0f}, {{3, 0, 0}, 2.0f}, {{0, 0, 0}, -1.0f}}},
        {"cone", {{P::kCone}}, {{{0, 1, 0}, 0.0f}, {{0, -1, 0}, 0.0f}, {{0, -0.5f, 0}, -0.5f}}},
        {"pyramid", {{P::kPyramid}}, {{{0, 1, 0}, 0.0f}, {{0, -1, 0}, 0.0f}, {{0, -2, 0}, 1.0f}}},
        {"torus", {{P::kTorus}}, {{{0.75f, 0, 0}, -0.25f}, {{0, 0, 0}, 0.5f}, {{0, 0, 2}, 1.0f}}},
        {"plane", {{P::kPlane}}, {{{0, 0.5f, 0}, 0.5f}, {{7, -2, 3}, -2.0f}}},
        {"sphere and box", {{P::kSphere}, {P::kBox, 1, {1.5f, 0, 0}}}, {{{3, 0, 0}, 0.5f}, {{-2, 0, 0}, 1.0f}}},
        {"box less a sphere",
         {{P::kBox}, {P::kSphere, 3, {1, 0, 0}, 1.0f, [](P& n) { n.m_sphereRadius.m_currentValue = 0.5f; }}},
         {{{0.75f, 0, 0}, 0.25f}, {{-0.5f, 0, 0}, -0.5f}, {{1, 0, 0}, 0.5f}}},
        {"smooth union",
         {{P::kSphere}, {P::kSphere, 7, {2.1f, 0, 0}}},
         {{{1.05f, 0, 0}, 0.0f}, {{1.0f, 0, 0}, SmoothUnionOf(0.0f, 0.1f, 1.0f)}, {{-2, 0, 0}, 1.0f}},
         1e-4f},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        Scenegraph::Node root;
        std::vector<std::unique_ptr<P>> nodes;
        for (const PrimitiveShape& shape : c.shapes)
        {
            auto node = std::make_unique<P>();
            // Keeps the time window open at the context's scene time; a node outside its window is
            // switched off and adds no distance.
            node->SetEndTime(100000);
            node->m_primitiveType = shape.type;
            node->m_csgMode = shape.csgMode;
            PlacePrimitive(*node, shape.at, shape.scale);
            if (shape.size)
                shape.size(*node);
            // The graph gets a raw pointer while the vector owns the node. Moving the unique_ptr
            // afterwards does not change the node's address.
            root.AddChild(node.get());
            nodes.push_back(std::move(node));
        }
        GeneratedProceduralShader generated;
        generated.CompileForInput(m_template.Get(), &root, false, true);
        BaseShader* shader = generated.GetCompiledShader();
        ASSERT_NE(shader, nullptr);
        ASSERT_NE(shader->GetEffect(), nullptr) << shader->GetLastError();
        // Compiling gives the shader its code; the transforms and sizes of the nodes reach it
        // here, so this must come before the dispatch.
        generated.BindParams(m_ctx, nullptr, false);
        std::vector<Core::Vector3> points;
        for (const PrimitiveProbe& probe : c.probes)
            points.push_back(probe.point);
        const std::vector<Core::Vector4> rows = Evaluate(*shader, points);
        for (size_t i = 0; i < c.probes.size(); ++i)
            EXPECT_NEAR(rows[i].x, c.probes[i].distance, c.tolerance) << "probe " << i;
        // The nodes are destroyed before root, which was declared first, so they are detached
        // while both still exist.
        for (auto& node : nodes)
            root.RemoveChild(node.get());
    }
}

// Compiles once, then changes a radius and the scene time, and checks that a new bind is enough to
// change the result.
TEST_F(MeshingPrimitiveNodeGLTest, DimensionsAndTimeRangeTravelAsValuesWithoutACompile)
{
    if (NoDevice())
        GTEST_SKIP();
    ASSERT_NE(m_template, nullptr);
    Scenegraph::Node root;
    MeshingPrimitiveNode sphere;
    sphere.SetEndTime(100000);
    sphere.m_primitiveType = MeshingPrimitiveNode::kSphere;
    sphere.m_materialColour[0] = 0.5f;
    sphere.m_affectColour = 1;
    root.AddChild(&sphere);
    GeneratedProceduralShader generated;
    generated.CompileForInput(m_template.Get(), &root, false, true);
    BaseShader* shader = generated.GetCompiledShader();
    ASSERT_NE(shader->GetEffect(), nullptr) << shader->GetLastError();
    // The baseline for the last check, that neither later change compiled again.
    const int32_t compiles = generated.GetCompileCount();
    generated.BindParams(m_ctx, nullptr, false);
    std::vector<Core::Vector4> rows = Evaluate(*shader, {{3, 0, 0}});
    EXPECT_NEAR(rows[0].x, 2.0f, 1e-5f);
    // The node is the closest shape and gives the surface its colour.
    EXPECT_EQ(rows[0].y, 0.5f);
    // The green channel was left at its default of 1, while red was set to 0.5 above.
    EXPECT_EQ(rows[0].z, 1.0f);

    // The radius is a shader parameter and not part of the text, so no rebuild is due. After the
    // bind, the point at 3 is 3 - 2.5 = 0.5 away.
    sphere.m_sphereRadius.m_currentValue = 2.5f;
    EXPECT_FALSE(generated.NeedsRebuild(m_template.Get(), &root));
    generated.BindParams(m_ctx, nullptr, false);
    EXPECT_NEAR(Evaluate(*shader, {{3, 0, 0}})[0].x, 0.5f, 1e-5f);

    // Outside its time window the node is switched off by its enabled
    // value: nothing is met, and the text stays the same.
    m_ctx.m_sceneTime = 2000.0f;
    EXPECT_FALSE(generated.NeedsRebuild(m_template.Get(), &root));
    generated.BindParams(m_ctx, nullptr, false);
    // The distance the shader starts from when no block runs. It passes through no arithmetic, so
    // it is compared exactly.
    EXPECT_EQ(Evaluate(*shader, {{3, 0, 0}})[0].x, 1000000.0f);
    EXPECT_EQ(generated.GetCompileCount(), compiles);
    root.RemoveChild(&sphere);
}

} // namespace
} // namespace Halvenmark::Fwd
