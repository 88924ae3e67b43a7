/*
 * Compiles small node graphs into a compute shader, runs it on a test device and checks the
 * distance and colour that come back for chosen points. The fixture owns the shader template, the
 * generated shader and the buffers, and Evaluate carries a graph along the whole path: rebuild if
 * needed, bind parameters, upload points, dispatch, read back. It compiles only on demand, so the
 * tests compare compile counts to tell changes that travel as parameters from changes that alter
 * the shader. The test for broken code drives the compile by hand, because Evaluate records a
 * missing effect as a failure.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "Core/Math/Matrix.h"
#include "Core/Math/Vector.h"
#include "D3D11/RenderTarget.h"
#include "D3D11/RenderTargetCache.h"
#include "D3D11/StructuredBuffer.h"
#include "D3D11/VolumeTexture.h"
#include "Fwd/Fields/FieldLevelSetNode.h"
#include "Fwd/Fields/FieldPrimitiveEmitterNode.h"
#include "Fwd/FwdDeviceGLTest.h"
#include "Fwd/Meshing/GeneratedProceduralShader.h"
#include "Fwd/Meshing/MeshingEditableNode.h"
#include "Fwd/Meshing/MeshingFieldNode.h"
#include "Fwd/Render/BaseShader.h"
#include "Fwd/Render/DeviceCache.h"
#include "Fwd/Render/RenderContext.h"
#include "Fwd/Scene.h"
#include "Platform/Gpu/GpuTestDevice.h"
#include "Resource/HalfToFloat.h"
#include "Scenegraph/TestNodes.h"
#include "TestSupport/ReportCapture.h"
#include "TestSupport/SceneFrameCamera.h"

// The level-set field and editable code kinds compiled into a graph and
// evaluated on the software rasteriser: the distance and colour the
// generated function answers at listed points.

namespace Halvenmark::Fwd {
namespace {

using NodeList = GeneratedProceduralShader::NodeList;
using Scenegraph::Testing::kLongTime;

// Writes the graph's distance and closest colour at each listed point.
const char* const kFieldEditableTemplate = R"(// Distances at points.
RWStructuredBuffer<float4> FieldEditableOut : FIELDEDITABLEOUT;
StructuredBuffer<float4> FieldEditablePoints : FIELDEDITABLEPOINTS;
[numthreads(1, 1, 1)]
void CS(uint3 id : SV_DispatchThreadID)
{
    float4 colour = float4(0, 0, 0, 0);
    float d = EvaluateDistanceFieldLinear(FieldEditablePoints[id.x].xyz, colour);
    FieldEditableOut[id.x * 2] = float4(d, 0, 0, 0);
    FieldEditableOut[id.x * 2 + 1] = colour;
}
technique11 Evaluate { pass { SetComputeShader(CompileShader(cs_5_0, CS())); } }
)";

// Capacity in points of both buffers. A list passed to Evaluate must not be longer, because the
// upload is cut to this size and the readback rows are sized from it.
constexpr uint32_t kFieldEditableMaxPoints = 64;

// One point's answer, put together from the two consecutive rows the shader writes for it.
struct FieldEditableSample
{
    float distance;
    Core::Vector4 colour;
};

// GoogleTest builds a fresh fixture for each test, so the generated shader starts uncompiled and
// compile counts do not carry over from one test to the next.
class MeshingFieldEditableGLTest : public Test::FwdDeviceGLTest
{
protected:
    void SetUp() override
    {
        FwdDeviceGLTest::SetUp();
        // Nothing can be created without a device, so setup stops here; the test bodies repeat the
        // check before they touch the members.
        if (IsSkipped() || NoDevice())
            return;
        m_template = GeneratedProceduralShader::CreateTemplate("FieldEditableTemplate", kFieldEditableTemplate);
        ASSERT_NE(m_template, nullptr);
        m_out = Core::MakeRefAdopted(new D3D11::StructuredBuffer());
        // Two rows of 16 bytes per point, one float4 for the distance and one for the colour,
        // which makes 128 rows for 64 points.
        ASSERT_TRUE(m_out->Create(kFieldEditableMaxPoints * 2, 16, false, true, nullptr));
    }
    // Drops the fixture's GPU references first, so that none is still held when the base class
    // tears down its own state.
    void TearDown() override
    {
        m_generated.reset();
        m_template = nullptr;
        m_out = nullptr;
        m_points = nullptr;
        m_volume = nullptr;
        FwdDeviceGLTest::TearDown();
    }

    // Compiles the graph when its layout changed, binds it and evaluates it
    // at the points.
    std::vector<FieldEditableSample> Evaluate(const NodeList& nodes, const std::vector<Core::Vector3>& points)
    {
        std::vector<FieldEditableSample> samples;
        // Asking first keeps the compile count meaningful: a second call with an unchanged layout
        // goes straight on to the binding.
        if (m_generated->NeedsRebuildForList(m_template.Get(), nodes))
            m_generated->Compile(m_template.Get(), nodes, false, true);
        // A failed compile can still leave a shader object that has no effect but carries the
        // error text, so both are tested.
        BaseShader* shader = m_generated->GetCompiledShader();
        if (!shader || !shader->GetEffect())
        {
            ADD_FAILURE() << "no effect: " << (shader ? shader->GetLastError() : std::string());
            return samples;
        }
        // Runs on every call, compiled or not, because this is how changed parameters, enabled
        // flags and linked volumes reach a shader that is already built.
        m_generated->BindParams(m_ctx, nullptr, false);
        std::vector<Core::Vector4> padded;
        for (const Core::Vector3& p : points)
            padded.emplace_back(p.x, p.y, p.z, 1.0f);
        // The buffer below is created with room for 64 rows and reads its initial data from this
        // vector, so a short list is filled up with spare rows that are not dispatched.
        padded.resize(kFieldEditableMaxPoints);
        m_points = Core::MakeRefAdopted(new D3D11::StructuredBuffer());
        if (!m_points->Create(kFieldEditableMaxPoints, 16, false, false, padded.data()))
        {
            ADD_FAILURE() << "no point buffer";
            return samples;
        }
        // The lookup goes by semantic, so these strings have to match the ones declared in the
        // template source.
        D3D11::ShaderParam* out = shader->GetParamBySemantic("FIELDEDITABLEOUT");
        D3D11::ShaderParam* in = shader->GetParamBySemantic("FIELDEDITABLEPOINTS");
        if (!out || !in)
        {
            ADD_FAILURE() << "the template's buffers are missing";
            return samples;
        }
        out->Set(m_out->m_unorderedAccessView.Get());
        in->Set(m_points.Get());
        shader->SetTechnique(shader->GetTechnique(0));
        // The template uses one thread per group, so one group per point makes id.x the index of
        // the point.
        shader->Dispatch(m_ctx, uint32_t(points.size()), 1, 1);
        const std::vector<uint8_t> bytes =
            Platform::Gpu::Test::ReadBuffer(m_device, m_context, m_out->m_buffer.Get());
        std::vector<Core::Vector4> rows(kFieldEditableMaxPoints * 2);
        // The copy is bounded by the smaller of the two sizes, so a short or empty readback leaves
        // the remaining rows as they were constructed.
        std::memcpy(rows.data(), bytes.data(), std::min(bytes.size(), rows.size() * sizeof(Core::Vector4)));
        // Point i owns rows 2i and 2i + 1: point 3 takes its distance from the x of row 6 and its
        // colour from row 7.
        for (size_t i = 0; i < points.size(); ++i)
            samples.push_back({rows[i * 2].x, rows[i * 2 + 1]});
        return samples;
    }

    // A 2 x 2 x 2 volume of one value, as a field would hold it.
    D3D11::VolumeTextureLease UniformVolume(float value)
    {
        m_volume = Core::MakeRefAdopted(new D3D11::VolumeTexture());
        // With the same value in all eight cells, a lookup inside the volume gives that value
        // whatever the position or filtering, so a test can compare against it directly.
        const float cells[8] = {value, value, value, value, value, value, value, value};
        EXPECT_TRUE(m_volume->Create(2, 2, 2, 1, Platform::Gpu::Format::R32_Float, cells, 8,
                                     Platform::Gpu::Format::R32_Float, false));
        return D3D11::VolumeTextureLease::Unpooled(m_volume.Get());
    }

    Core::Ref<BaseShader> m_template;
    // Reused by every Evaluate call. Rows past the current point count may still hold results of
    // an earlier call, which is why only the rows of the listed points are read.
    Core::Ref<D3D11::StructuredBuffer> m_out;
    // Replaced on each Evaluate call and held here so that the buffer stays alive through the
    // dispatch and the readback.
    Core::Ref<D3D11::StructuredBuffer> m_points;
    // Holds its own reference to the texture behind the lease from UniformVolume, until the next
    // call to it or TearDown.
    Core::Ref<D3D11::VolumeTexture> m_volume;
    std::unique_ptr<GeneratedProceduralShader> m_generated = std::make_unique<GeneratedProceduralShader>();
    RenderContext m_ctx;
};

// Nothing linked, an inactive source, a link again: the enabled flag and the
// volume follow every frame without a compile; a block without the enabled
// test shows the null volume is bound in place of the last one.
TEST_F(MeshingFieldEditableGLTest, AFieldWithNothingLinkedBindsANullVolumeAndEnabledZero)
{
    if (IsSkipped() || NoDevice())
        GTEST_SKIP();
    MeshingFieldNode field;
    field.SetEndTime(kLongTime);
    const float colour[4] = {0.25f, 0.5f, 0.75f, 1.0f};
    std::memcpy(field.m_materialColour, colour, sizeof(colour));
    FieldLevelSetNode levelSet;
    levelSet.m_levelSetVolume = UniformVolume(-0.5f);
    field.m_fieldSource.AddNode(&levelSet);
    NodeList nodes;
    nodes.Add(&field);
    const std::vector<Core::Vector3> origin = {Core::Vector3(0.0f, 0.0f, 0.0f)};

    std::vector<FieldEditableSample> got = Evaluate(nodes, origin);
    ASSERT_EQ(got.size(), 1u);
    EXPECT_FLOAT_EQ(got[0].distance, -0.5f);
    // The field's colour is the closest whatever its colour flag says.
    EXPECT_FLOAT_EQ(got[0].colour.y, 0.5f);
    EXPECT_FLOAT_EQ(got[0].colour.z, 0.75f);
    // The count after the first build is the baseline for the link and flag changes that follow.
    const int32_t compiles = m_generated->GetCompileCount();

    field.m_fieldSource.ClearNodes();
    got = Evaluate(nodes, origin);
    ASSERT_EQ(got.size(), 1u);
    // The skipped block leaves the distance at its far starting value, untouched by arithmetic, so
    // the comparison is exact.
    EXPECT_EQ(got[0].distance, GeneratedProceduralShader::kFarDistance);

    field.m_fieldSource.AddNode(&levelSet);
    // The source stays linked this time and only its active flag is off; the answer has to match
    // the unlinked case.
    levelSet.SetActiveFlag(false);
    got = Evaluate(nodes, origin);
    ASSERT_EQ(got.size(), 1u);
    EXPECT_EQ(got[0].distance, GeneratedProceduralShader::kFarDistance);
    levelSet.SetActiveFlag(true);
    got = Evaluate(nodes, origin);
    ASSERT_EQ(got.size(), 1u);
    EXPECT_FLOAT_EQ(got[0].distance, -0.5f);
    // Unlinking, relinking and switching the source off and on all went through the bound
    // parameters.
    EXPECT_EQ(m_generated->GetCompileCount(), compiles);

    // Read whatever the flag says: an unlinked field samples nothing (0),
    // not the volume of the last frame.
    field.m_alwaysEnabled = 1;
    field.m_fieldSource.ClearNodes();
    got = Evaluate(nodes, origin);
    ASSERT_EQ(got.size(), 1u);
    EXPECT_EQ(got[0].distance, 0.0f);
    // The always-enabled setting alters the generated code, which costs exactly one compile; the
    // unlinking beside it adds none.
    EXPECT_EQ(m_generated->GetCompileCount(), compiles + 1);
    // Gives up the lease while the fixture still holds the texture.
    levelSet.m_levelSetVolume.Reset();
}

// A 3D level-set root steps in a played scene with a sphere emitter below
// it; the field primitive over it answers the root's distance at every
// listed cell centre.
TEST_F(MeshingFieldEditableGLTest, AFieldOverALevelSetInAPlayedSceneTakesTheRootsDistance)
{
    if (IsSkipped() || NoDevice())
        GTEST_SKIP();
    constexpr uint32_t kGrid = 16;
    FieldLevelSetNode levelSet;
    levelSet.SetEndTime(kLongTime);
    levelSet.m_gridWidth = levelSet.m_gridHeight = levelSet.m_gridDepth = int32_t(kGrid);
    levelSet.m_clearEveryFrame = 1;
    FieldPrimitiveEmitterNode sphere;
    sphere.SetEndTime(kLongTime);
    sphere.m_shapeType = kFieldSphere;
    sphere.m_blendMode = 0;
    // The value is written to both fields of each envelope, so the frame sees 1 whichever of the
    // two it reads.
    for (Scenegraph::Envelope* envelope : {&sphere.m_amount, &sphere.m_hardness})
        envelope->m_value = envelope->m_currentValue = 1.0f;
    sphere.m_radiusOuter.m_value = sphere.m_radiusOuter.m_currentValue = 0.5f;
    levelSet.AddChild(&sphere);
    Fwd::Test::FixedCamera camera;
    auto scene = std::make_unique<Scene>();
    scene->m_root.SetEndTime(kLongTime);
    scene->m_root.AddChild(&camera);
    scene->m_root.AddChild(&levelSet);
    // Called once the tree is complete and before the first frame, so the paths cover the camera,
    // the level set and the sphere below it.
    scene->RebuildTransformPaths();
    for (int frame = 0; frame < 2; ++frame)
    {
        D3D11::RenderTarget* target =
            RenderCache()->GetRenderTarget(Fwd::Test::kFrameSize, Fwd::Test::kFrameSize, Platform::Gpu::Format::R8G8B8A8_Unorm, 1);
        ASSERT_NE(target, nullptr);
        // The scene draws into whatever is on top of the stack. The target is popped before it is
        // unlocked, so the cache cannot hand it out again while it is still bound.
        ASSERT_TRUE(m_renderDevice->m_renderTargetStack.Push(&target, 1, nullptr, false));
        RenderContext ctx;
        ctx.m_outputWidth = Fwd::Test::kFrameSize;
        ctx.m_outputHeight = Fwd::Test::kFrameSize;
        ctx.m_time = 1.0f;
        scene->RenderScene(ctx, false);
        scene->EndFrame(ctx);
        EXPECT_TRUE(m_renderDevice->m_renderTargetStack.Pop());
        RenderCache()->UnlockRenderTarget(target);
    }
    D3D11::VolumeTexture* volume = levelSet.m_levelSetVolume.Get();
    ASSERT_NE(volume, nullptr);
    const std::vector<uint8_t> bytes =
        Platform::Gpu::Test::ReadSubresource(m_device, m_context, volume->m_texture.Get(), 0);
    // One half float per cell with no row padding, 16 * 16 * 16 * 2 = 8192 bytes; the offsets
    // computed below depend on this tight packing.
    ASSERT_EQ(bytes.size(), size_t(kGrid) * kGrid * kGrid * 2);
    // Reads one cell, with x running fastest, then y, then z. Cell (8, 8, 8) has index (8 * 16 +
    // 8) * 16 + 8 = 2184 and starts at byte 4368.
    const auto cell = [&](uint32_t x, uint32_t y, uint32_t z) {
        uint16_t half = 0;
        std::memcpy(&half, bytes.data() + ((size_t(z) * kGrid + y) * kGrid + x) * 2, 2);
        return HalvenmarkResource::HalfToFloat(half);
    };
    // The root took the sphere: inside at the centre, outside at a corner.
    ASSERT_LT(cell(8, 8, 8), 0.0f);
    ASSERT_GT(cell(0, 0, 0), 0.0f);
    // Staying below the far value shows that the corner holds a real distance to the sphere and
    // not the mark of an empty cell.
    ASSERT_LT(cell(0, 0, 0), FieldLevelSetNode::kFarDistance);

    MeshingFieldNode field;
    field.SetEndTime(kLongTime);
    field.ConnectInputByName(&levelSet, "Field Source");
    // Follows the connection by name, so that the field takes up its new source before the graph
    // is evaluated.
    field.OnConnectionsRebuilt();
    NodeList nodes;
    nodes.Add(&field);
    std::vector<Core::Vector3> points;
    std::vector<float> want;
    // Maps a cell index to the position of its centre in the -1 to 1 box: cell 0 gives -0.9375,
    // cell 8 gives 0.0625 and cell 15 gives 0.9375. At a centre, linear filtering returns that
    // cell's value without mixing in its neighbours.
    const auto centre = [&](uint32_t i) { return (float(i) + 0.5f) / float(kGrid) * 2.0f - 1.0f; };
    // The different starts keep the axes apart, so swapped coordinates would read other cells. z
    // takes 1, 6, 11, y takes 2, 7, 12 and x takes 0, 5, 10, 15, which makes 36 points and fits
    // the limit of 64.
    for (uint32_t z = 1; z < kGrid; z += 5)
        for (uint32_t y = 2; y < kGrid; y += 5)
            for (uint32_t x = 0; x < kGrid; x += 5)
            {
                points.emplace_back(centre(x), centre(y), centre(z));
                want.push_back(cell(x, y, z));
            }
    ASSERT_LE(points.size(), size_t(kFieldEditableMaxPoints));
    const std::vector<FieldEditableSample> got = Evaluate(nodes, points);
    ASSERT_EQ(got.size(), points.size());
    for (size_t i = 0; i < got.size(); ++i)
        EXPECT_NEAR(got[i].distance, want[i], 2e-3f) << points[i].x << ", " << points[i].y << ", " << points[i].z;

    // The nodes are locals linked by address, so the tree is taken apart before any of them is
    // destroyed.
    scene->m_root.ClearChildren();
    levelSet.ClearChildren();
    levelSet.ResetState();
}

// The node's statements see the point in its space, its scale and its
// parameters; the parameters travel without a compile.
TEST_F(MeshingFieldEditableGLTest, AnEditableNodesCodeWritesTheDistance)
{
    if (IsSkipped() || NoDevice())
        GTEST_SKIP();
    MeshingEditableNode editable;
    editable.SetEndTime(kLongTime);
    // The min joins the new shape to the distance found so far. Multiplying by the scale's w turns
    // a length measured in local space back into world units.
    editable.m_code = "\t\tsdfValue = min(sdfValue, (length(localPos) - param0) * Editable0TransformScale.w + "
                      "param1 * param2);\n";
    editable.m_worldMatrix.SetScaling(2.0f, 2.0f, 2.0f);
    // The fourth row holds the translation, so the node sits at x = 1 and world x = 4 becomes
    // local (4 - 1) / 2 = 1.5.
    editable.m_worldMatrix.m[3][0] = 1.0f;
    editable.m_param0.m_currentValue = 0.5f;
    editable.m_param1.m_currentValue = 0.25f;
    editable.m_param2.m_currentValue = 2.0f;
    NodeList nodes;
    nodes.Add(&editable);
    const std::vector<Core::Vector3> points = {Core::Vector3(4.0f, 0.0f, 0.0f), Core::Vector3(1.0f, 0.0f, 0.0f)};
    std::vector<FieldEditableSample> got = Evaluate(nodes, points);
    ASSERT_EQ(got.size(), 2u);
    // Local 1.5 from the centre, less 0.5, twice as large, plus 0.5.
    EXPECT_NEAR(got[0].distance, 2.5f, 1e-5f);
    // The second point is the node's own centre: (0 - 0.5) * 2 + 0.25 * 2 = -0.5.
    EXPECT_NEAR(got[1].distance, -0.5f, 1e-5f);
    const int32_t compiles = m_generated->GetCompileCount();

    // Removes the added 0.5 and leaves (1.5 - 0.5) * 2 = 2 for the first point.
    editable.m_param1.m_currentValue = 0.0f;
    got = Evaluate(nodes, points);
    ASSERT_EQ(got.size(), 2u);
    EXPECT_NEAR(got[0].distance, 2.0f, 1e-5f);
    EXPECT_EQ(m_generated->GetCompileCount(), compiles);

    // Outside its time range the block is passed over.
    editable.SetEndTime(0);
    got = Evaluate(nodes, points);
    ASSERT_EQ(got.size(), 2u);
    EXPECT_EQ(got[0].distance, GeneratedProceduralShader::kFarDistance);
}

// Code that does not compile is reported with the compiler's own text and
// the graph gives nothing until the code changes; fixed code compiles on
// the next frame.
TEST_F(MeshingFieldEditableGLTest, NonCompilingEditableCodeIsReportedAndRecoversWhenFixed)
{
    if (IsSkipped() || NoDevice())
        GTEST_SKIP();
    MeshingEditableNode editable;
    editable.SetEndTime(kLongTime);
    // The undeclared name is distinctive enough to be searched for in the compiler's message.
    editable.m_code = "\t\tsdfValue = undeclaredDistance;\n";
    NodeList nodes;
    nodes.Add(&editable);
    {
        // The capture lives only in this block, so it is gone before the repaired code is
        // compiled.
        TestSupport::ReportCapture reports;
        ASSERT_TRUE(m_generated->NeedsRebuildForList(m_template.Get(), nodes));
        m_generated->Compile(m_template.Get(), nodes, false, true);
        BaseShader* broken = m_generated->GetCompiledShader();
        ASSERT_NE(broken, nullptr);
        // The shader object survives the failure to carry the error text; the missing effect is
        // what marks it as unusable.
        EXPECT_EQ(broken->GetEffect(), nullptr);
        EXPECT_NE(broken->GetLastError().find("undeclaredDistance"), std::string::npos) << broken->GetLastError();
        bool reported = false;
        // The rfind from position 0 is a prefix test. A report counts only if it starts with this
        // heading and also contains the shader's full error text.
        for (const TestSupport::CapturedReport& report : reports.Take())
            reported = reported || (report.text.rfind("Shader.Create: \n", 0) == 0 &&
                                    report.text.find(broken->GetLastError()) != std::string::npos);
        EXPECT_TRUE(reported);
        // Nothing is retried while the code stands.
        const int32_t compiles = m_generated->GetCompileCount();
        // A failed build still counts as the build for this code; otherwise a broken node would
        // compile again on every frame.
        EXPECT_FALSE(m_generated->NeedsRebuildForList(m_template.Get(), nodes));
        m_generated->BindParams(m_ctx, nullptr, false);
        EXPECT_EQ(m_generated->GetCompileCount(), compiles);
    }
    editable.m_code = "\t\tsdfValue = length(localPos) - 1.0f;\n";
    // Evaluate finds the code changed and rebuilds by itself. The point is 3 away from the origin,
    // less the radius 1, which gives 2.
    const std::vector<FieldEditableSample> got = Evaluate(nodes, {Core::Vector3(0.0f, 3.0f, 0.0f)});
    ASSERT_EQ(got.size(), 1u);
    EXPECT_NEAR(got[0].distance, 2.0f, 1e-5f);
}

} // namespace
} // namespace Halvenmark::Fwd
