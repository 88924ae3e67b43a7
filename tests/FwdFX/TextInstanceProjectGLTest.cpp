#include "FwdFX/Geometry/FwdTextNode.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "Base/LogMessage.h"
#include "Base/Ref.h"
#include "Core/Font/FontTestSupport.h"
#include "D3D11/DrawingTestSupport.h"
#include "D3D11/RenderDevice.h"
#include "D3D11/StructuredBuffer.h"
#include "FXBase/Resource/ResourceManager.h"
#include "Fwd/Geometry/TextNode.h"
#include "Fwd/Render/RenderContext.h"
#include "Fwd/Render/RenderManager.h"
#include "Fwd/Scene.h"
#include "FwdFX/ParticleBufferTestSupport.h"
#include "FwdFX/Resources/FwdFontResource.h"
#include "FwdFX/Resources/UberShaderResource.h"
#include "Platform/Gpu/DeviceContext.h"
#include "TestSupport/ProjectGLTest.h"
#include "TestSupport/SceneFrameCamera.h"
#include "TestSupport/TempFolder.h"

// A project's text read from its text on a render device, drawn by the
// scene's frame and then drawn again into the secondary passes, as a
// voxeliser or the scene-triangle capture asks a node: with a render shader
// that has the passes' techniques the voxel pass draws the letters and the
// capture pass hands over every triangle of the frame's text.

namespace Halvenmark::FwdFX {
namespace {

using Testing::Float4;

constexpr uint32_t kTextFrameSize = 32;
constexpr int32_t kTextFontId = 1;
constexpr int32_t kTextShaderId = 2;

// The voxel pass draws each corner where the text's positions put it, in
// white; the capture writes each triangle's corners behind each other.
constexpr const char* kInstanceShader = R"(
float4x4 WorldViewProjection : WORLDVIEWPROJECTION;
uint NumTriangles : NUMTRIANGLES;
StructuredBuffer<uint> Corners : INDEXBUFFER;
StructuredBuffer<float4> Positions : OBJECTPOSITIONBUFFER;
RWStructuredBuffer<float4> Captured : RWSCENETRIANGLEBUFFER;

float4 VoxelVS(uint id : SV_VertexID) : SV_Position
{
    return mul(float4(Positions[Corners[id]].xyz, 1.0), WorldViewProjection);
}
float4 VoxelPS(float4 p : SV_Position) : SV_Target { return float4(1, 1, 1, 1); }

[numthreads(64, 1, 1)]
void CaptureCS(uint3 id : SV_DispatchThreadID)
{
    if (id.x >= NumTriangles)
        return;
    for (uint k = 0; k < 3; ++k)
        Captured[3 * id.x + k] = float4(Positions[Corners[3 * id.x + k]].xyz, 1.0);
}

BlendState NoBlend { BlendEnable[0] = FALSE; };
DepthStencilState NoDepth { DepthEnable = FALSE; DepthWriteMask = ZERO; };
RasterizerState NoCull { FillMode = SOLID; CullMode = NONE; };

technique11 RenderVoxels
{
    pass p0
    {
        SetVertexShader(CompileShader(vs_5_0, VoxelVS()));
        SetGeometryShader(NULL);
        SetPixelShader(CompileShader(ps_5_0, VoxelPS()));
        SetBlendState(NoBlend, float4(0, 0, 0, 0), 0xFFFFFFFF);
        SetDepthStencilState(NoDepth, 0);
        SetRasterizerState(NoCull);
    }
}
technique11 CaptureTriangles
{
    pass p0 { SetComputeShader(CompileShader(cs_5_0, CaptureCS())); }
}
)";

struct InstanceReport
{
    std::string file;
    int line;
    std::string condition;
};
std::vector<InstanceReport> g_instanceReports;

bool KeepInstanceReport(int severity, const std::string& file, int line, const std::string& condition,
                        const std::string&)
{
    if (severity == Core::Assert)
        g_instanceReports.push_back({file, line, condition});
    return true;
}

std::string TextLayer()
{
    const std::string time =
        "<Time><Segment start=\"0\" end=\"100000\" localOffset=\"0\" anchors=\"0\" name=\"S1\"/></Time>\n";
    auto property = [](const char* name, const char* type, const std::string& value) {
        return std::string("<PRP name=\"") + name + "\" propertyType=\"" + type + "\" numChannels=\"1\" value=\"" +
               value + "\" locked=\"0\" groupVisible=\"0\"></PRP>\n";
    };
    return "<Layer name=\"3D\" expanded=\"0\" visible=\"1\" solo=\"0\" guid=\"L-1\" colour=\"0\">\n" + time +
           "<Effect classId=\"D8716FA9-188C-4B31-BF77-BD48D6BF39B0\" name=\"Root\" guid=\"R-1\" "
           "rect=\"0 0 130 22\">\n" +
           time +
           "<CLS><ChildLink guid=\"T-1\" subNodeId=\"\"/></CLS>\n"
           "</Effect>\n"
           "<Effect classId=\"945BE7AE-E334-4530-9C91-C0E299DF54DB\" name=\"Text\" guid=\"T-1\" "
           "rect=\"0 30 130 52\">\n" +
           time + "<PropertyManager><GRP name=\"Attributes\" expand=\"1\">\n" +
           property("Font", "2", std::to_string(kTextFontId)) + property("Shader", "2", std::to_string(kTextShaderId)) +
           property("Text String", "0", "HI") + property("Size Scale", "1", "0.03") +
           "</GRP></PropertyManager>\n"
           "</Effect>\n"
           "</Layer>\n";
}

class TextInstanceProjectGLTest : public Testing::ProjectDrawingGLTest<kTextFrameSize>
{
protected:
    void TearDown() override
    {
        if (m_context)
            m_context->ClearState();
        if (m_manager)
            m_manager->ResetFrame();
        m_manager.reset();
        // The resources let go of what they hold before the device closes.
        m_font = nullptr;
        m_shader = nullptr;
        Testing::ProjectDrawingGLTest<kTextFrameSize>::TearDown();
    }

    // The font and the render shader the project names, loaded as their
    // importers load them.
    void AddResources()
    {
        m_font = Core::MakeRefAdopted(new FwdFontResource(nullptr));
        ASSERT_TRUE(m_font->Load(TestSupport::kTestFontPath));
        m_font->SetId(kTextFontId);
        ASSERT_TRUE(m_document->GetResourceManager()->AddResource(m_font.Get()));
        m_shader = Core::MakeRefAdopted(new UberShaderResource(nullptr));
        ASSERT_TRUE(m_shader->Load(m_folder.Write("instance.fx", kInstanceShader)));
        m_shader->SetId(kTextShaderId);
        ASSERT_TRUE(m_document->GetResourceManager()->AddResource(m_shader.Get()));
    }

    // A context that sees the text's bounds as the whole frame.
    void FrameTheText(Fwd::RenderContext& ctx, const Fwd::TextNode& text)
    {
        const Core::BoundingBox& box = text.m_bounds;
        const float sx = 2.0f / (box.max.x - box.min.x), sy = 2.0f / (box.max.y - box.min.y);
        ctx.m_renderManager = m_manager.get();
        ctx.m_view.SetIdentity();
        ctx.m_projection.SetIdentity();
        ctx.m_projection.m[0][0] = sx;
        ctx.m_projection.m[1][1] = sy;
        ctx.m_projection.m[2][2] = 0.0f;
        ctx.m_projection.m[3][0] = -1.0f - box.min.x * sx;
        ctx.m_projection.m[3][1] = -1.0f - box.min.y * sy;
        ctx.m_projection.m[3][2] = 0.5f;
    }

    uint32_t LitPixels() const
    {
        uint32_t lit = 0;
        for (uint32_t y = 0; y < kTextFrameSize; ++y)
            for (uint32_t x = 0; x < kTextFrameSize; ++x)
                lit += Channel(x, y, 0) > 127 ? 1 : 0;
        return lit;
    }

    TestSupport::TempFolder m_folder;
    Core::Ref<FwdFontResource> m_font;
    Core::Ref<UberShaderResource> m_shader;
    std::unique_ptr<Fwd::RenderManager> m_manager;
};

TEST_F(TextInstanceProjectGLTest, TheVoxelAndCapturePassesReachTheFramesText)
{
    if (IsSkipped() || NoDevice())
        GTEST_SKIP();
    AddResources();
    Fwd::Scene* read = ReadScene(TextLayer());
    ASSERT_NE(read, nullptr);
    Fwd::Scene& scene = *read;
    auto* text = FindInScene<Fwd::TextNode>(scene);
    ASSERT_NE(text, nullptr);
    ASSERT_EQ(text->m_renderShader, m_shader->GetShader());

    Fwd::Test::StraightCamera camera;
    scene.m_root.AddChild(&camera);
    scene.RebuildTransformPaths();
    RenderFrames(scene, 1);
    scene.m_root.RemoveChild(&camera);
    ASSERT_TRUE(text->HasGeometry());
    const uint32_t faces = text->m_layout.m_totalFaces;
    ASSERT_GT(faces, 0u);

    m_manager = std::make_unique<Fwd::RenderManager>();
    m_manager->ResetFrame();
    Fwd::RenderContext ctx;
    FrameTheText(ctx, *text);

    // Passes the text stays out of draw nothing and count nothing.
    BindTarget(kTextFrameSize, kTextFrameSize);
    for (int32_t pass : {2, 7, -8})
        text->RenderInstance(ctx, pass);
    ReadTarget();
    EXPECT_EQ(LitPixels(), 0u);
    EXPECT_EQ(ctx.m_triangleCounter, 0u);

    // The voxel pass draws the letters: part of their box, not all of it.
    text->RenderInstance(ctx, 0);
    ReadTarget();
    const uint32_t lit = LitPixels();
    EXPECT_GT(lit, kTextFrameSize * kTextFrameSize / 10);
    EXPECT_LT(lit, kTextFrameSize * kTextFrameSize);
    EXPECT_EQ(ctx.m_triangleCounter, faces);
    // The pass leaves the context's buffers as it found them.
    EXPECT_EQ(ctx.m_objectDeformContext.m_deformedVertices, nullptr);

    // The capture sees every triangle, each corner inside the text's bounds,
    // even when an earlier draw left its buffers in the context (which is
    // reported).
    auto captured = Core::MakeRefAdopted(new D3D11::StructuredBuffer);
    ASSERT_TRUE(captured->Create(3 * faces, 16, false, true, nullptr));
    ctx.m_sceneTriangleBuffer = captured.Get();
    ctx.m_objectDeformContext.m_deformedVertices = captured.Get();
    g_instanceReports.clear();
    ASSERT_TRUE(Core::AddLogHandler(&KeepInstanceReport));
    text->RenderInstance(ctx, -15);
    Core::RemoveLogHandler(&KeepInstanceReport);
    ctx.m_sceneTriangleBuffer = nullptr;
    ASSERT_EQ(g_instanceReports.size(), 1u);
    EXPECT_EQ(g_instanceReports[0].file, "TextNode");
    EXPECT_EQ(g_instanceReports[0].line, 1483);
    EXPECT_EQ(g_instanceReports[0].condition, "renderContext->m_objectDeformContext.m_objectPositionBuffer == 0");
    EXPECT_EQ(ctx.m_triangleCounter, 2 * faces);
    const std::vector<Float4> corners =
        Platform::Gpu::Test::ReadBufferAs<Float4>(m_device, m_context, captured->m_buffer.Get());
    ASSERT_EQ(corners.size(), size_t(3) * faces);
    const Core::BoundingBox& box = text->m_bounds;
    constexpr float kSlack = 1e-4f;
    size_t outside = 0;
    for (const Float4& c : corners)
    {
        const bool in = c.w == 1.0f && c.x >= box.min.x - kSlack && c.x <= box.max.x + kSlack &&
                        c.y >= box.min.y - kSlack && c.y <= box.max.y + kSlack && c.z >= box.min.z - kSlack &&
                        c.z <= box.max.z + kSlack;
        outside += in ? 0 : 1;
    }
    EXPECT_EQ(outside, 0u);
}

} // namespace
} // namespace Halvenmark::FwdFX
