/*
 * Checks the Kinect mesh wrapper and its five modifier wrappers from registry to engine node. Each
 * is made once through GetEffectClassInfo by number, to show that the row gives the right class.
 * Settings are then edited on an initialised wrapper and read from the engine node it holds. Plain
 * settings can be read there at once, while animated ones need SetEndTime and UpdateEnvelopes
 * before their current value is looked at. The remaining checks ask for the editor's widgets,
 * resource classes and option labels, and call the mesh export when there is no mesh.
 */
#include "FwdFX/GeometryII/FwdKinectMeshNode.h"
#include "FwdFX/GeometryII/FwdKinectMeshModifierNodes.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "Base/Ref.h"
#include "FXBase/Document/Factory.h"
#include "FXBase/Property/PropertyQuery.h"
#include "FXBase/Resource/FileDialog.h"
#include "FwdFX/FwdFXClasses.h"
#include "FwdFX/WrapperQueries.h"
#include "FwdFX/WrapperTestSupport.h"
#include "Scenegraph/Graph/TransformState.h"

// The Kinect Mesh wrapper: its row, its settings reaching the engine node,
// the editor's answers and the OBJ export's refusals.

namespace Halvenmark::FwdFX {
namespace {

using Testing::Ask;
using Testing::Edit;

constexpr const char* kKinectAttributes = "Attributes";

TEST(KinectMeshWrapperTest, RowCreatesTheWrapper)
{
    // The cast does not adjust the address, so the row has to hand back a pointer to the Node base
    // itself. AdoptRef gives the object to the Ref, which releases it at the end of the test.
    Core::Ref<FXBase::Node> node(
        reinterpret_cast<FXBase::Node*>(GetEffectClassInfo(FXBase::Factory::kFieldNode, 116)), Core::AdoptRef);
    auto* mesh = dynamic_cast<FwdKinectMeshNode*>(node.Get());
    ASSERT_NE(mesh, nullptr);
    EXPECT_EQ(mesh->GetName(), "Kinect Mesh");
    EXPECT_STREQ(mesh->GetNodeTypeName(), "Kinect Mesh");
    // Type ids are tested by division: an id that the class's own id divides without remainder
    // belongs to that class or to one built on it.
    EXPECT_EQ(mesh->GetNode().GetNodeTypeId() % Fwd::KinectMeshNode::m_nodeTypeId, 0u);
}

TEST(KinectMeshWrapperTest, SettingsReachTheEngineNode)
{
    FwdKinectMeshNode wrapper;
    ASSERT_TRUE(wrapper.Initialise());
    Fwd::KinectMeshNode& node = wrapper.GetNode();
    // With whole numbers the last argument is the value. In the colour edits below it is the
    // channel, after the value.
    Edit(wrapper, kKinectAttributes, "Flatten Depth", 1);
    Edit(wrapper, kKinectAttributes, "Use Depth From Luminance (Fake Depth)", 1);
    // Channel 1 lands in y, so 0.25 is expected in m_constantColour.y. The line colour is edited
    // in channel 0 alone, and its y must keep the default of 0.5.
    Edit(wrapper, kKinectAttributes, "Constant Colour", 0.25f, 1);
    Edit(wrapper, FwdKinectMeshNode::kMaterialGroup, "Line Colour", 0.75f, 0);
    Edit(wrapper, kKinectAttributes, "Max Edge Length", 2.5f);
    Edit(wrapper, kKinectAttributes, "Invert Mask Enabled", 0.5f);
    EXPECT_EQ(node.m_flattenDepth, 1);
    EXPECT_EQ(node.m_fakeDepth, 1);
    // Not edited above. It shows that the neighbouring switches do not spill into it.
    EXPECT_EQ(node.m_filterDepths, 0);
    EXPECT_FLOAT_EQ(node.m_constantColour.y, 0.25f);
    EXPECT_FLOAT_EQ(node.m_lineColour.x, 0.75f);
    EXPECT_FLOAT_EQ(node.m_lineColour.y, 0.5f);
    // Puts the node's end far beyond time 0, the time at which the envelopes are worked out below.
    node.SetEndTime(100000);
    Scenegraph::TransformState state;
    node.UpdateEnvelopes(state, 0.0f, 0);
    EXPECT_FLOAT_EQ(node.m_maxEdgeLength.m_currentValue, 2.5f);
    EXPECT_FLOAT_EQ(node.m_invertEnabled.m_currentValue, 0.5f);
    // From here on the values were not edited, so these are the wrapper's defaults coming through
    // the same envelope run.
    EXPECT_FLOAT_EQ(node.m_maxCamerasActive.m_currentValue, 4.0f);
    EXPECT_FLOAT_EQ(node.m_meshResolutionScale.m_currentValue, 1.0f);
    EXPECT_FLOAT_EQ(node.m_lineAlpha.m_currentValue, 1.0f);
    EXPECT_FLOAT_EQ(node.m_visible.m_currentValue, 1.0f);
}

TEST(KinectMeshWrapperTest, EditorAnswers)
{
    // The wrapper is not initialised here: the editor's questions have to be answered from the
    // declared properties alone.
    FwdKinectMeshNode wrapper;
    EXPECT_EQ(Ask(wrapper, FXBase::kQueryWidget, kKinectAttributes, "Filter Depths").m_widget,
              WrapperQueries::kWidgetSwitch);
    EXPECT_EQ(Ask(wrapper, FXBase::kQueryWidget, kKinectAttributes, "Constant Colour").m_widget, FXBase::kWidgetColour);
    EXPECT_EQ(Ask(wrapper, FXBase::kQueryWidget, FwdKinectMeshNode::kMaterialGroup, "Line Colour").m_widget,
              FXBase::kWidgetColour);
    struct Row
    {
        const char* property;
        const char* classId;
    };
    // The three properties each accept one class of resource, and no two share it.
    for (const Row& row : {Row{"Shader", "E7D95F1F-F293-4266-B369-EC3C5865317C"},
                           Row{"Generator Shader", "758CADC4-212C-43dc-BC58-25A46F00C252"},
                           Row{"Point Texture", "D0A4CD06-9DB6-4a28-BF94-810233742698"}})
    {
        SCOPED_TRACE(row.property);
        // Kept as a copy, because the answer it is taken from is a temporary.
        const auto classes = Ask(wrapper, FXBase::kQueryResourceClasses, kKinectAttributes, row.property).m_resourceClassIds;
        // Must stop the test when the list is empty, since the first entry is read next.
        ASSERT_EQ(classes.size(), 1u);
        EXPECT_EQ(classes[0], row.classId);
    }
    std::vector<std::string> actions;
    wrapper.GetActions(actions);
    EXPECT_EQ(actions, (std::vector<std::string>{"Save Mesh As Wavefront OBJ"}));
}

// Without a mesh the export asks nothing and writes nothing.
TEST(KinectMeshWrapperTest, ExportWithoutAMeshWritesNothing)
{
    FwdKinectMeshNode wrapper;
    FXBase::ScriptedFileDialog dialog;
    // The queued path would let an export that did ask go on, and the request would then show in
    // the list below.
    dialog.AddAnswer(testing::TempDir() + "kinect_no_mesh.obj");
    EXPECT_FALSE(wrapper.ExportMeshToObj(&dialog));
    EXPECT_TRUE(dialog.GetRequests().empty());
    // With no mesh, a null dialog gives the same refusal.
    EXPECT_FALSE(wrapper.ExportMeshToObj(nullptr));
    // There is no result to check; the action just has to return when it is given no dialog.
    wrapper.RunAction("Save Mesh As Wavefront OBJ", nullptr);
}

TEST(KinectMeshWrapperTest, SmoothModifierRowAndSettings)
{
    // Covers two modifiers, the smooth one at row 117 and the collapse one at 118. The collapse
    // settings are edited on the object made by its row, the smooth settings on a separate
    // wrapper.
    Core::Ref<FXBase::Node> row(
        reinterpret_cast<FXBase::Node*>(GetEffectClassInfo(FXBase::Factory::kFieldNode, 117)), Core::AdoptRef);
    auto* made = dynamic_cast<FwdKinectMeshSmoothModifierNode*>(row.Get());
    ASSERT_NE(made, nullptr);
    EXPECT_EQ(made->GetName(), "Kinect Mesh Smooth Modifier");
    Core::Ref<FXBase::Node> collapseRow(
        reinterpret_cast<FXBase::Node*>(GetEffectClassInfo(FXBase::Factory::kFieldNode, 118)), Core::AdoptRef);
    auto* collapse = dynamic_cast<FwdKinectMeshCollapseModifierNode*>(collapseRow.Get());
    ASSERT_NE(collapse, nullptr);
    EXPECT_EQ(collapse->GetName(), "Kinect Mesh Collapse Modifier");
    ASSERT_TRUE(collapse->Initialise());
    Edit(*collapse, kKinectAttributes, "Iterations", 3.0f);
    collapse->GetNode().SetEndTime(100000);
    Scenegraph::TransformState collapseState;
    collapse->GetNode().UpdateEnvelopes(collapseState, 0.0f, 0);
    EXPECT_FLOAT_EQ(collapse->GetNode().m_iterations.m_currentValue, 3.0f);

    FwdKinectMeshSmoothModifierNode wrapper;
    ASSERT_TRUE(wrapper.Initialise());
    // A fraction on purpose: the iteration count is an envelope and must reach the node as 2.7,
    // without being rounded to 3 or cut to 2.
    Edit(wrapper, kKinectAttributes, "Iterations", 2.7f);
    Fwd::KinectMeshSmoothNode& node = wrapper.GetNode();
    // The same division test as for the mesh, here against the id of the modifiers' common base.
    EXPECT_EQ(node.GetNodeTypeId() % Fwd::KinectMeshModifierBaseNode::m_nodeTypeId, 0u);
    node.SetEndTime(100000);
    Scenegraph::TransformState state;
    node.UpdateEnvelopes(state, 0.0f, 0);
    EXPECT_FLOAT_EQ(node.m_iterations.m_currentValue, 2.7f);
    const auto classes = Ask(wrapper, FXBase::kQueryResourceClasses, kKinectAttributes, "Shader").m_resourceClassIds;
    ASSERT_EQ(classes.size(), 1u);
    // The same resource class that the mesh wrapper accepts for its "Generator Shader".
    EXPECT_EQ(classes[0], "758CADC4-212C-43dc-BC58-25A46F00C252");
}

TEST(KinectMeshWrapperTest, ProjectImageModifierRowAndSettings)
{
    Core::Ref<FXBase::Node> row(
        reinterpret_cast<FXBase::Node*>(GetEffectClassInfo(FXBase::Factory::kFieldNode, 121)), Core::AdoptRef);
    auto* made = dynamic_cast<FwdKinectMeshProjectImageModifierNode*>(row.Get());
    ASSERT_NE(made, nullptr);
    EXPECT_EQ(made->GetName(), "Kinect Mesh Project Image Modifier");

    FwdKinectMeshProjectImageModifierNode wrapper;
    ASSERT_TRUE(wrapper.Initialise());
    Edit(wrapper, kKinectAttributes, "Mode", 1);
    Edit(wrapper, kKinectAttributes, "Blend Mode", 3);
    Edit(wrapper, kKinectAttributes, "Alpha", 0.25f);
    Fwd::KinectMeshProjectImageNode& node = wrapper.GetNode();
    // Mode and blend mode are plain numbers and are read without an envelope run. Alpha is an
    // envelope and needs the one below.
    EXPECT_EQ(node.m_mode, 1);
    EXPECT_EQ(node.m_blendMode, 3);
    node.SetEndTime(100000);
    Scenegraph::TransformState state;
    node.UpdateEnvelopes(state, 0.0f, 0);
    EXPECT_FLOAT_EQ(node.m_alpha.m_currentValue, 0.25f);
    std::vector<std::string> labels;
    for (const FXBase::PropertyOption& option :
         Ask(wrapper, FXBase::kQueryOptions, kKinectAttributes, "Blend Mode").m_options)
        labels.push_back(option.label);
    // The order of the labels is checked along with the wording.
    EXPECT_EQ(labels, (std::vector<std::string>{"Blend", "Add", "Subtract", "Multiply"}));
}

TEST(KinectMeshWrapperTest, ExtrudeModifierRowAndSettings)
{
    Core::Ref<FXBase::Node> row(
        reinterpret_cast<FXBase::Node*>(GetEffectClassInfo(FXBase::Factory::kFieldNode, 119)), Core::AdoptRef);
    auto* made = dynamic_cast<FwdKinectMeshExtrudeModifierNode*>(row.Get());
    ASSERT_NE(made, nullptr);
    EXPECT_EQ(made->GetName(), "Kinect Mesh Extrude Modifier");
    FwdKinectMeshExtrudeModifierNode wrapper;
    ASSERT_TRUE(wrapper.Initialise());
    Edit(wrapper, kKinectAttributes, "Extrude Points", 1);
    // Channel 1 again, so the value is looked for in y.
    Edit(wrapper, kKinectAttributes, "Extrude Colour", 0.5f, 1);
    Edit(wrapper, kKinectAttributes, "Extrude Distance", -2.0f);
    Fwd::KinectMeshExtrudeNode& node = wrapper.GetNode();
    // Both values are plain members, so neither SetEndTime nor UpdateEnvelopes is needed before
    // reading them.
    EXPECT_EQ(node.m_extrudePoints, 1);
    EXPECT_FLOAT_EQ(node.m_extrudeColour.y, 0.5f);
    EXPECT_EQ(Ask(wrapper, FXBase::kQueryWidget, kKinectAttributes, "Extrude Colour").m_widget, FXBase::kWidgetColour);
    // The property holds a number, yet the editor must show it as a switch.
    EXPECT_EQ(Ask(wrapper, FXBase::kQueryWidget, kKinectAttributes, "Extrude Points").m_widget,
              WrapperQueries::kWidgetSwitch);
}

TEST(KinectMeshWrapperTest, CloneModifierRowAndSettings)
{
    Core::Ref<FXBase::Node> row(
        reinterpret_cast<FXBase::Node*>(GetEffectClassInfo(FXBase::Factory::kFieldNode, 120)), Core::AdoptRef);
    auto* made = dynamic_cast<FwdKinectMeshCloneModifierNode*>(row.Get());
    ASSERT_NE(made, nullptr);
    EXPECT_EQ(made->GetName(), "Kinect Mesh Clone Modifier");
    FwdKinectMeshCloneModifierNode wrapper;
    ASSERT_TRUE(wrapper.Initialise());
    Edit(wrapper, kKinectAttributes, "Spacing", 2.0f);
    Edit(wrapper, kKinectAttributes, "Fade Rate", 0.5f);
    Fwd::KinectMeshClonerNode& node = wrapper.GetNode();
    node.SetEndTime(100000);
    Scenegraph::TransformState state;
    node.UpdateEnvelopes(state, 0.0f, 0);
    EXPECT_FLOAT_EQ(node.m_spacing.m_currentValue, 2.0f);
    EXPECT_FLOAT_EQ(node.m_fadeRate.m_currentValue, 0.5f);
    // The time offset and the active flag were not edited. Both come through the envelope run with
    // their default of 1.
    EXPECT_FLOAT_EQ(node.m_timeOffset.m_currentValue, 1.0f);
    EXPECT_FLOAT_EQ(node.m_active.m_currentValue, 1.0f);
}

} // namespace
} // namespace Halvenmark::FwdFX
