/*
 * Compiles generated distance-field shaders, runs them on a test device and reads the numbers
 * back. A generator joins a template with code written from a scene graph: CompileForInput builds
 * the shader, BindParams loads the globals and node values, and Evaluate then dispatches one
 * thread group and returns four float4 rows. NeedsRebuild goes ahead of BindParams, because its
 * answer also decides whether the node table may be read. The fixture gives each test its
 * template, output buffer and render context, and the tests skip when there is no device.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "Core/Math/Matrix.h"
#include "Core/Math/Vector.h"
#include "D3D11/D3D11TestDevice.h"
#include "D3D11/ShaderParam.h"
#include "D3D11/StructuredBuffer.h"
#include "Fwd/Meshing/GeneratedProceduralShader.h"
#include "Fwd/Meshing/MeshingBaseNode.h"
#include "Fwd/Meshing/MeshingPrimitiveNode.h"
#include "Fwd/Meshing/ProceduralTestNodes.h"
#include "Fwd/Render/BaseShader.h"
#include "Fwd/Render/RenderContext.h"
#include "Platform/Gpu/GpuTestDevice.h"
#include "Scenegraph/Graph/Node.h"

namespace Halvenmark::Fwd {
namespace {

using Test::MakePrimitive;

// A template that evaluates the generated function at one point and writes
// the distance, the colour and the UV, then the bound globals.
const char* const kEvaluateTemplate = R"(// Probe of the distance function.
RWStructuredBuffer<float4> ProbeOut : PROBEOUT;
float4 ProbePoint : PROBEPOINT;
float PotentialCutoff : POTENTIALCUTOFF;
int OutputPotentials : OUTPUTPOTENTIALS;
int SealBoundaries : SEALBOUNDARIES;
[numthreads(1, 1, 1)]
void CS()
{
    float4 colour = float4(0, 0, 0, 0);
    float2 uv = float2(7, 7);
    float d = EvaluateDistanceFieldLinear(ProbePoint.xyz, colour, uv);
    ProbeOut[0] = float4(d, uv, 0);
    ProbeOut[1] = colour;
    ProbeOut[2] = float4(DistanceScale, PotentialCutoff, OutputPotentials, SealBoundaries);
    ProbeOut[3] = GridToWorldTransform[3];
}
technique11 Evaluate { pass { SetComputeShader(CompileShader(cs_5_0, CS())); } }
)";

class GeneratedProceduralShaderGLTest : public D3D11::Test::D3D11GLTest
{
protected:
    void SetUp() override
    {
        // The base set-up comes first, as NoDevice() depends on it. Returning early ends only
        // SetUp, not the test, so each test body repeats the check before it touches the null
        // references.
        D3D11GLTest::SetUp();
        if (NoDevice())
            return;
        m_template = GeneratedProceduralShader::CreateTemplate("EvaluateTemplate", kEvaluateTemplate);
        m_out = Core::MakeRefAdopted(new D3D11::StructuredBuffer());
        ASSERT_TRUE(m_out->Create(4, 16, false, true, nullptr));
    }
    void TearDown() override
    {
        m_template = nullptr;
        m_out = nullptr;
        D3D11GLTest::TearDown();
    }

    // Runs the shader's technique once at the point; the four rows back.
    std::vector<Core::Vector4> Evaluate(BaseShader& shader, const Core::Vector4& point)
    {
        // Only the output view and the point are set here. Other globals keep what BindParams or
        // the caller set before, so those calls must come first.
        std::vector<Core::Vector4> rows(4);
        D3D11::ShaderParam* out = shader.GetParamBySemantic("PROBEOUT");
        D3D11::ShaderParam* probe = shader.GetParamBySemantic("PROBEPOINT");
        EXPECT_NE(out, nullptr) << shader.GetLastError();
        if (!out || !probe)
            return rows;
        out->Set(m_out->m_unorderedAccessView.Get());
        probe->Set(point);
        shader.SetTechnique(shader.GetTechnique(0));
        shader.Dispatch(m_ctx, 1, 1, 1);
        // The buffer is shared by the runs of a test. A shader that writes only ProbeOut[0], as
        // the combine shader does, leaves rows 1 to 3 as they were, so a caller may read only the
        // rows its shader wrote.
        const std::vector<uint8_t> bytes = Platform::Gpu::Test::ReadBuffer(m_device, m_context, m_out->m_buffer.Get());
        EXPECT_EQ(bytes.size(), rows.size() * sizeof(Core::Vector4));
        std::memcpy(rows.data(), bytes.data(), std::min(bytes.size(), rows.size() * sizeof(Core::Vector4)));
        return rows;
    }

    Core::Ref<BaseShader> m_template;
    Core::Ref<D3D11::StructuredBuffer> m_out;
    RenderContext m_ctx;
};

// Shows that the generated function itself writes its inout arguments. The template starts the
// colour at 0 and the UV at 7, so the expected 1 and 0 can only come from the function; 1000000 is
// the starting distance, which no node has changed.
TEST_F(GeneratedProceduralShaderGLTest, AnEmptyGraphIsFarAwayAndWhite)
{
    if (NoDevice())
        GTEST_SKIP();
    ASSERT_NE(m_template, nullptr);
    Scenegraph::Node root;
    GeneratedProceduralShader generated;
    generated.CompileForInput(m_template.Get(), &root, false, true);
    BaseShader* shader = generated.GetCompiledShader();
    ASSERT_NE(shader, nullptr);
    ASSERT_NE(shader->GetEffect(), nullptr) << shader->GetLastError();
    EXPECT_TRUE(shader->IsSourceFromOutside());
    // With position 0, rfind can match only at the start, so the result 0 means that the text
    // begins with this prefix.
    EXPECT_EQ(shader->GetSourceText().rfind("float CurrentTime : CURRENTTIME;\n#include", 0), 0u);
    generated.BindParams(m_ctx, nullptr, false);
    const std::vector<Core::Vector4> rows = Evaluate(*shader, Core::Vector4(0.5f, 0.25f, 0.0f, 1.0f));
    EXPECT_EQ(rows[0].x, 1000000.0f);
    EXPECT_EQ(rows[0].y, 0.0f);
    EXPECT_EQ(rows[0].z, 0.0f);
    for (float c : {rows[1].x, rows[1].y, rows[1].z, rows[1].w})
        EXPECT_EQ(c, 1.0f);
}

// Runs the text from EmitCombine instead of comparing it. Each statement goes into a small compute
// shader that takes sdfValue from the probe's x, dist from its y and the weight from a named
// global.
TEST_F(GeneratedProceduralShaderGLTest, EveryCsgModeCombinesAsStated)
{
    if (NoDevice())
        GTEST_SKIP();
    struct Case
    {
        int32_t mode;
        float sdf, dist, weight, expected;
    };
    // Mode 5 with 0.3, -0.2 and 0.5: olds = 0.3 + 0.5 * 0.15 * 2.2 = 0.465, sdfValue = 0.3 - 0.55
    // = -0.25, the lerp gives -0.225 and the min keeps it. Mode 7 with 0.05, 0 and 0.5: b = 0.1, h
    // = 0.25, so 0.0125 - 0.1 * 0.25 * 0.75 = -0.00625. Mode 8 has h = 0.75 and gives -(-0.0375 -
    // 0.01875) = 0.05625. Mode 9 clamps -0.2 to -0.1, giving 0.2.
    const Case cases[] = {
        {0, 0.3f, -0.2f, 0.5f, -0.2f},   {1, 0.3f, -0.2f, 0.5f, -0.2f},   {2, 0.3f, -0.2f, 0.5f, 0.3f},
        {3, 0.3f, -0.2f, 0.5f, 0.3f},    {4, 0.3f, -0.2f, 0.5f, 0.05f},   {5, 0.3f, -0.2f, 0.5f, -0.225f},
        {6, 0.3f, -0.2f, 0.5f, -0.1f},   {7, 0.05f, 0.0f, 0.5f, -0.00625f}, {8, 0.05f, 0.0f, 0.5f, 0.05625f},
        {9, 0.3f, -0.2f, 0.1f, 0.2f},
    };
    ProceduralParamEntry entry;
    entry.m_names[ProceduralParamEntry::kBlendWeightSlot] = "Primitive0CSGBlendWeight";
    entry.m_names[ProceduralParamEntry::kCustomCodeSlot] = "\t\tsdfValue = dist * blendWeight;\n";
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.mode);
        entry.m_csgMode = c.mode;
        const std::string source = "RWStructuredBuffer<float4> ProbeOut : PROBEOUT;\nfloat4 ProbePoint : PROBEPOINT;\n"
                                   "float Primitive0CSGBlendWeight;\n[numthreads(1, 1, 1)]\nvoid CS()\n{\n"
                                   "\tfloat sdfValue = ProbePoint.x;\n\tfloat dist = ProbePoint.y;\n" +
                                   GeneratedProceduralShader::EmitCombine(entry, nullptr, false) +
                                   "\tProbeOut[0] = float4(sdfValue, 0, 0, 0);\n}\n"
                                   "technique11 Combine { pass { SetComputeShader(CompileShader(cs_5_0, CS())); } }\n";
        auto shader = Core::MakeRefAdopted(new BaseShader());
        ASSERT_TRUE(shader->CreateFromMemory("combine.fx", source.c_str(), source.size() + 1, nullptr, nullptr, 0))
            << shader->GetLastError() << source;
        shader->GetParamByName("Primitive0CSGBlendWeight")->Set(c.weight);
        const std::vector<Core::Vector4> rows = Evaluate(*shader, Core::Vector4(c.sdf, c.dist, 0.0f, 0.0f));
        EXPECT_NEAR(rows[0].x, c.expected, 1e-6f);
    }
}

// Separates two questions. NeedsRebuild asks whether the template or the graph's layout differs
// from the last build; CompileForInput composes the text and compiles only if that differs, letter
// case aside. GetCompileCount shows whether a compile took place.
TEST_F(GeneratedProceduralShaderGLTest, CompilesOnlyWhenTheComposedTextChanges)
{
    if (NoDevice())
        GTEST_SKIP();
    ASSERT_NE(m_template, nullptr);
    Scenegraph::Node root;
    GeneratedProceduralShader generated;
    // An empty graph needs a build only until the first compile.
    EXPECT_TRUE(generated.NeedsRebuild(m_template.Get(), &root));
    generated.CompileForInput(m_template.Get(), &root, false, true);
    EXPECT_EQ(generated.GetCompileCount(), 1);
    EXPECT_FALSE(generated.NeedsRebuild(m_template.Get(), &root));
    BaseShader* first = generated.GetCompiledShader();

    // Another template forces a build; one whose text differs only in
    // letter case keeps the shader without compiling.
    std::string shouting = kEvaluateTemplate;
    shouting.replace(shouting.find("Probe of"), 8, "PROBE OF");
    Core::Ref<BaseShader> other = GeneratedProceduralShader::CreateTemplate("Other", shouting.c_str());
    ASSERT_NE(other, nullptr);
    EXPECT_TRUE(generated.NeedsRebuild(other.Get(), &root));
    generated.CompileForInput(other.Get(), &root, false, true);
    EXPECT_EQ(generated.GetCompileCount(), 1);
    EXPECT_EQ(generated.GetCompiledShader(), first);
    // The skipped compile still records the new template; otherwise this answer would stay true
    // and the text would be composed again each time.
    EXPECT_FALSE(generated.NeedsRebuild(other.Get(), &root));

    // A stored shader is adopted and then kept by the first compile of the
    // same graph; a different graph compiles anew.
    const std::vector<uint8_t>* bytes = generated.GetCompiledBytes();
    ASSERT_NE(bytes, nullptr);
    const std::string text = generated.GetSourceText();
    GeneratedProceduralShader loaded;
    const uint8_t garbage[] = {1, 2, 3, 4};
    EXPECT_FALSE(loaded.LoadCompiled(text.c_str(), garbage, sizeof garbage));
    EXPECT_EQ(loaded.GetCompiledShader(), nullptr);
    ASSERT_TRUE(loaded.LoadCompiled(text.c_str(), bytes->data(), uint32_t(bytes->size())));
    BaseShader* adopted = loaded.GetCompiledShader();
    EXPECT_EQ(adopted->GetSourceText(), text);
    // LoadCompiled gets text and bytes but no template or node layout, so a rebuild is still asked
    // for. The compile then finds the same text and keeps the adopted shader, hence the count of
    // 0.
    EXPECT_TRUE(loaded.NeedsRebuild(other.Get(), &root));
    loaded.CompileForInput(other.Get(), &root, false, true);
    EXPECT_EQ(loaded.GetCompileCount(), 0);
    EXPECT_EQ(loaded.GetCompiledShader(), adopted);

    MeshingPrimitiveNode sphere;
    MakePrimitive(sphere, MeshingPrimitiveNode::kSphere);
    root.AddChild(&sphere);
    EXPECT_TRUE(loaded.NeedsRebuild(other.Get(), &root));
    loaded.CompileForInput(other.Get(), &root, false, true);
    EXPECT_EQ(loaded.GetCompileCount(), 1);
    EXPECT_NE(loaded.GetCompiledShader(), adopted);
    EXPECT_NE(loaded.GetCompiledShader()->GetEffect(), nullptr) << loaded.GetCompiledShader()->GetLastError();
    // The sphere is declared after root and so destroyed before it; it is unlinked while both
    // exist.
    root.RemoveChild(&sphere);
}

// Keeps a broken shader from being compiled again and again: the failed text counts as built, and
// a changed graph starts the next attempt.
TEST_F(GeneratedProceduralShaderGLTest, AFailedCompileWaitsForAChangedText)
{
    if (NoDevice())
        GTEST_SKIP();
    std::string text = kEvaluateTemplate;
    // The undeclared name breaks the composed shader, not CreateTemplate. Even the good template
    // calls a function it does not define; that arrives with the generated text.
    text.replace(text.find("float d = "), 10, "float d = undeclaredValue + ");
    Core::Ref<BaseShader> broken = GeneratedProceduralShader::CreateTemplate("Broken", text.c_str());
    ASSERT_NE(broken, nullptr);
    Scenegraph::Node root;
    GeneratedProceduralShader generated;
    generated.CompileForInput(broken.Get(), &root, false, true);
    ASSERT_NE(generated.GetCompiledShader(), nullptr);
    EXPECT_EQ(generated.GetCompiledShader()->GetEffect(), nullptr);
    EXPECT_FALSE(generated.NeedsRebuild(broken.Get(), &root));
    generated.BindParams(m_ctx, nullptr, true);
    EXPECT_EQ(generated.GetCompileCount(), 1);

    MeshingPrimitiveNode box;
    MakePrimitive(box, MeshingPrimitiveNode::kBox);
    root.AddChild(&box);
    EXPECT_TRUE(generated.NeedsRebuild(broken.Get(), &root));
    generated.CompileForInput(broken.Get(), &root, false, true);
    EXPECT_EQ(generated.GetCompileCount(), 2);
    root.RemoveChild(&box);
}

// Follows values from the graph to the shader. The table made by the compile points to the sphere,
// and BindParams reads its current matrix, but only while the last layout check agreed with the
// graph.
TEST_F(GeneratedProceduralShaderGLTest, BindsTheGlobalsAndOnlyAConfirmedTable)
{
    if (NoDevice())
        GTEST_SKIP();
    ASSERT_NE(m_template, nullptr);
    Scenegraph::Node root;
    MeshingPrimitiveNode sphere;
    MakePrimitive(sphere, MeshingPrimitiveNode::kSphere);
    sphere.m_worldMatrix.m[0][0] = sphere.m_worldMatrix.m[1][1] = sphere.m_worldMatrix.m[2][2] = 2.0f;
    sphere.m_worldMatrix.m[3][0] = 1.0f;
    root.AddChild(&sphere);
    GeneratedProceduralShader generated;
    ASSERT_TRUE(generated.NeedsRebuild(m_template.Get(), &root));
    generated.CompileForInput(m_template.Get(), &root, false, true);
    BaseShader* shader = generated.GetCompiledShader();
    ASSERT_NE(shader->GetEffect(), nullptr) << shader->GetLastError();

    // This translation shows up only in row 3 of the output. The probe point is already in world
    // space, so GridToWorldTransform does not change the distance.
    m_ctx.m_worldMatrix.SetTranslation(4.0f, 5.0f, 6.0f);
    for (const bool seal : {true, false})
    {
        SCOPED_TRACE(seal);
        generated.BindParams(m_ctx, nullptr, seal);
        const std::vector<Core::Vector4> rows = Evaluate(*shader, Core::Vector4(4.0f, 0.0f, 0.0f, 1.0f));
        // A sphere of radius 2 about (1, 0, 0), seen from (4, 0, 0).
        EXPECT_NEAR(rows[0].x, 1.0f, 1e-5f);
        EXPECT_EQ(rows[2].x, 1.0f);
        EXPECT_EQ(rows[2].y, 0.0f);
        EXPECT_EQ(rows[2].z, 0.0f);
        EXPECT_EQ(rows[2].w, seal ? 1.0f : 0.0f);
        EXPECT_EQ(rows[3].x, 4.0f);
        EXPECT_EQ(rows[3].y, 5.0f);
        EXPECT_EQ(rows[3].z, 6.0f);
    }

    // Moving the sphere is a bound value: no rebuild.
    sphere.m_worldMatrix.m[3][0] = 2.0f;
    // The false answer also leaves the table confirmed for the BindParams below, which then yields
    // 4 - 2 - 2 = 0.
    EXPECT_FALSE(generated.NeedsRebuild(m_template.Get(), &root));
    generated.BindParams(m_ctx, nullptr, false);
    EXPECT_NEAR(Evaluate(*shader, Core::Vector4(4.0f, 0.0f, 0.0f, 1.0f))[0].x, 0.0f, 1e-5f);

    // Once the node has left the graph the table is not confirmed and its
    // entry is not read: the last bound values stay.
    root.RemoveChild(&sphere);
    EXPECT_TRUE(generated.NeedsRebuild(m_template.Get(), &root));
    sphere.m_worldMatrix.m[3][0] = 3.0f;
    generated.BindParams(m_ctx, nullptr, false);
    // Reading the node at x = 3 would give 4 - 3 - 2 = -1; the 0 comes from the position bound
    // before.
    EXPECT_NEAR(Evaluate(*shader, Core::Vector4(4.0f, 0.0f, 0.0f, 1.0f))[0].x, 0.0f, 1e-5f);
}

} // namespace
} // namespace Halvenmark::Fwd
