#include "FwdFX/FwdCamera.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include "FXBase/Document/Document.h"
#include "FXBase/Document/Factory.h"
#include "FXBase/Document/FactoryManager.h"
#include "FXBase/ProjectReaderSupport.h"
#include "FwdFX/FwdFXClasses.h"
#include "FwdFX/FwdNodeHierarchy.h"
#include "FwdFX/WrapperTestSupport.h"
#include "Scenegraph/RenderContext.h"
#include "Scenegraph/TransformState.h"

namespace Halvenmark::FwdFX {
namespace {

using Testing::Ask;
using Testing::Edit;

constexpr const char* kAttributes = "Attributes";

// Every gizmo call, as "DrawIcon" or "DrawFrustum" with its matrix.
class RecordingRenderer : public Scenegraph::EditorObjectRenderer
{
public:
    void DrawIcon(Scenegraph::RenderContext&, int32_t icon, const Core::Matrix& world, int32_t mode,
                  float scale) override
    {
        m_calls.push_back("DrawIcon " + std::to_string(icon) + " " + std::to_string(mode) + " " +
                          std::to_string(scale));
        m_matrices.push_back(world);
    }
    void DrawFrustum(Scenegraph::RenderContext&, const Core::Matrix& transform, const Core::Vector4& colour) override
    {
        m_calls.push_back("DrawFrustum");
        m_matrices.push_back(transform);
        m_colour = colour;
    }

    std::vector<std::string> m_calls;
    std::vector<Core::Matrix> m_matrices;
    Core::Vector4 m_colour;
};

TEST(CameraWrapperTest, DefaultsReachTheEngineCamera)
{
    FwdCamera camera;
    EXPECT_EQ(camera.GetName(), "Camera");
    EXPECT_EQ(camera.GetColour(), 0xFFAAAAu);
    ASSERT_TRUE(camera.Initialise());
    Fwd::CameraNode& engine = camera.GetNode();
    Scenegraph::TransformState state;
    engine.UpdateEnvelopes(state, 0.0f, 0);
    EXPECT_NEAR(engine.GetFieldOfViewY(), 34.71f, 0.01f);
    EXPECT_FLOAT_EQ(engine.GetNearClip(), 0.01f);
    EXPECT_FLOAT_EQ(engine.GetFarClip(), 300.0f);
    EXPECT_FLOAT_EQ(engine.m_aspectRatio.m_currentValue, 1.777f);
    EXPECT_FALSE(engine.m_lockAspectRatio);
    EXPECT_EQ(engine.m_name, "Camera");

    Edit(camera, kAttributes, "Use Field Of View Y", 1.0f);
    Edit(camera, kAttributes, "Display Head Index", 2.0f);
    Edit(camera, kAttributes, "Orthographic", 1.0f);
    Edit(camera, kAttributes, "Near Clip", 0.5f);
    EXPECT_TRUE(engine.m_useFieldOfView);
    EXPECT_EQ(engine.m_displayHeadIndex, 2);
    EXPECT_TRUE(engine.IsOrthographic());
    EXPECT_FLOAT_EQ(engine.GetNearClip(), 0.5f);
}

TEST(CameraWrapperTest, QueriesAnswerSwitchesRangesAndEnabledValues)
{
    FwdCamera camera;
    for (const char* name : {"Orthographic", "Lock Aspect Ratio", "Use Field Of View Y", "Use Field Of View Y As X"})
        EXPECT_EQ(Ask(camera, FXBase::kQueryWidget, kAttributes, name).m_widget, 7) << name;
    const FXBase::PropertyQuery nearRange = Ask(camera, FXBase::kQueryRange, kAttributes, "Near Clip");
    EXPECT_FLOAT_EQ(nearRange.m_min, 0.0001f);
    EXPECT_FLOAT_EQ(nearRange.m_max, 10000.0f);
    EXPECT_FLOAT_EQ(Ask(camera, FXBase::kQueryRange, kAttributes, "Far Clip").m_max, 100000.0f);

    EXPECT_FALSE(Ask(camera, FXBase::kQueryFlag12, kAttributes, "Aspect Ratio").m_kind12Flag);
    EXPECT_FALSE(Ask(camera, FXBase::kQueryFlag12, kAttributes, "Field Of View Y").m_kind12Flag);
    EXPECT_TRUE(Ask(camera, FXBase::kQueryFlag12, kAttributes, "Zoom").m_kind12Flag);
    Edit(camera, kAttributes, "Lock Aspect Ratio", 1.0f);
    Edit(camera, kAttributes, "Use Field Of View Y", 1.0f);
    EXPECT_TRUE(Ask(camera, FXBase::kQueryFlag12, kAttributes, "Aspect Ratio").m_kind12Flag);
    EXPECT_TRUE(Ask(camera, FXBase::kQueryFlag12, kAttributes, "Use Field Of View Y As X").m_kind12Flag);
    EXPECT_FALSE(Ask(camera, FXBase::kQueryFlag12, kAttributes, "Zoom").m_kind12Flag);
}

TEST(CameraWrapperTest, OffersSetToCurrentView)
{
    FwdCamera camera;
    std::vector<std::string> actions;
    camera.GetActions(actions);
    ASSERT_EQ(actions.size(), 1u);
    EXPECT_EQ(actions[0], "Set To Current View");
    // Outside a layer there is no view to take; nothing moves.
    camera.RunAction("Set To Current View", nullptr);
    EXPECT_FLOAT_EQ(camera.GetTransformValue(FwdBaseNode::kPositionX), 0.0f);
}

TEST(CameraWrapperTest, OrbitAndFocusWrappersBindTheirEnvelopes)
{
    FwdOrbitCamera orbit;
    ASSERT_TRUE(orbit.Initialise());
    EXPECT_EQ(orbit.GetName(), "Camera");
    Edit(orbit, kAttributes, "Distance", 4.0f);
    EXPECT_FLOAT_EQ(orbit.GetNode().m_distance.m_value, 4.0f);
    EXPECT_FLOAT_EQ(orbit.GetNode().m_zoom.m_value, 3.2f);

    FwdCameraFocusNode focus;
    ASSERT_TRUE(focus.Initialise());
    EXPECT_EQ(focus.GetName(), "Camera Focus Target");
    Edit(focus, kAttributes, "Focus Range", 3.0f);
    Edit(focus, kAttributes, "DOF Amount", 0.25f);
    EXPECT_FLOAT_EQ(focus.GetNode().m_focusRange.m_value, 3.0f);
    EXPECT_FLOAT_EQ(focus.GetNode().m_dofAmount.m_value, 0.25f);
}

TEST(CameraGizmoTest, DrawsIconAndFrustumUnlessLookedThrough)
{
    Fwd::CameraNode camera;
    auto* renderer = new RecordingRenderer();
    camera.m_editorRenderer.reset(renderer);
    camera.m_lockAspectRatio = true;
    camera.m_aspectRatio.m_currentValue = 2.0f;
    camera.SetZoom(1.0f);
    camera.m_worldMatrix.SetTranslation(1.0f, 2.0f, 3.0f);
    Scenegraph::RenderContext ctx;
    camera.RenderGizmo(ctx);
    ASSERT_EQ(renderer->m_calls.size(), 2u);
    EXPECT_EQ(renderer->m_calls[0], "DrawIcon 46 0 1.000000");
    EXPECT_EQ(renderer->m_matrices[0], camera.m_worldMatrix);
    EXPECT_EQ(renderer->m_calls[1], "DrawFrustum");
    // 90 degrees vertically: tan 45 = 1, so 10 x 5 x 5 at the camera.
    const Core::Matrix& frustum = renderer->m_matrices[1];
    EXPECT_NEAR(frustum.m[0][0], 10.0f, 1e-4f);
    EXPECT_NEAR(frustum.m[1][1], 5.0f, 1e-4f);
    EXPECT_NEAR(frustum.m[2][2], 5.0f, 1e-4f);
    EXPECT_FLOAT_EQ(frustum.m[3][2], 3.0f);
    EXPECT_FLOAT_EQ(renderer->m_colour.w, 0.7f);

    ctx.m_camera = &camera;
    camera.RenderGizmo(ctx);
    EXPECT_EQ(renderer->m_calls.size(), 2u);
}

TEST(CameraGizmoTest, MakesItsRendererAtTheFirstGizmo)
{
    Fwd::CameraNode camera;
    Scenegraph::RenderContext ctx;
    camera.RenderGizmo(ctx);
    EXPECT_NE(camera.m_editorRenderer, nullptr);
}

// The plug-in's classes registered for the project reader.
class CameraProjectTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        FXBase::FactoryManager::ResetInstance();
        m_factories = Core::MakeRefAdopted(new FXBase::FactoryManager());
        auto* factory = new FXBase::Factory();
        RegisterFwdFXClasses(factory);
        m_factories->AddFactory(factory);
        m_document = std::make_unique<FXBase::Document>();
        FXBase::Document::SetCurrent(m_document.get());
    }
    void TearDown() override
    {
        FXBase::Document::SetCurrent(nullptr);
        m_document.reset();
        m_factories = nullptr;
        FXBase::FactoryManager::ResetInstance();
    }

    Core::Ref<FXBase::FactoryManager> m_factories;
    std::unique_ptr<FXBase::Document> m_document;
};

std::string CameraElement(const char* guid, const char* name, const char* priority)
{
    return std::string("<Effect classId=\"A1F00298-AE71-43C2-B044-72FFE4D19DB0\" name=\"") + name + "\" guid=\"" +
           guid +
           "\" rect=\"0 30 130 52\">\n"
           "<Time><Segment start=\"0\" end=\"1000\" localOffset=\"0\" anchors=\"0\" name=\"S1\"/></Time>\n"
           "<PropertyManager><GRP name=\"Attributes\" expand=\"1\">\n"
           "<PRP name=\"Priority\" propertyType=\"1\" numChannels=\"1\" value=\"" +
           priority +
           "\" locked=\"0\" groupVisible=\"0\"></PRP>\n"
           "</GRP></PropertyManager>\n"
           "</Effect>\n";
}

TEST_F(CameraProjectTest, TheHigherPriorityCameraOfAProjectIsTheContextCamera)
{
    const std::string layer =
        "<Layer name=\"3D\" expanded=\"0\" visible=\"1\" solo=\"0\" guid=\"L-1\" colour=\"0\">\n"
        "<Time><Segment start=\"0\" end=\"1000\" localOffset=\"0\" anchors=\"0\" name=\"S1\"/></Time>\n"
        "<Effect classId=\"D8716FA9-188C-4B31-BF77-BD48D6BF39B0\" name=\"Root\" guid=\"R-1\" rect=\"0 0 130 22\">\n"
        "<Time><Segment start=\"0\" end=\"1000\" localOffset=\"0\" anchors=\"0\" name=\"S1\"/></Time>\n"
        "<CLS><ChildLink guid=\"C-1\" subNodeId=\"\"/><ChildLink guid=\"C-2\" subNodeId=\"\"/></CLS>\n"
        "</Effect>\n" +
        CameraElement("C-1", "Wide", "0") + CameraElement("C-2", "Close", "1") + "</Layer>\n";
    FXBase::Layer* read = FXBase::Testing::ReadLayer(m_document.get(), layer);
    ASSERT_NE(read, nullptr);
    auto* root = dynamic_cast<FwdNodeHierarchy*>(read->FindRootNode());
    ASSERT_NE(root, nullptr);
    Fwd::Scene& scene = root->GetScene();

    Scenegraph::RenderContext ctx;
    ctx.m_time = 1.0f;
    scene.m_root.EvaluateHierarchy(nullptr, ctx);
    scene.SetupCamera(16.0f / 9.0f, ctx);
    auto* camera = dynamic_cast<Fwd::CameraNode*>(ctx.m_camera);
    ASSERT_NE(camera, nullptr);
    EXPECT_EQ(camera->m_name, "Close");
    EXPECT_FLOAT_EQ(camera->GetPriority(), 1.0f);
    EXPECT_NEAR(ctx.m_projection.m[1][1], 3.2f, 1e-4f);
    EXPECT_FLOAT_EQ(ctx.m_farClip, 300.0f);
}

} // namespace
} // namespace Halvenmark::FwdFX
