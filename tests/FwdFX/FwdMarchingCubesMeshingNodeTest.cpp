/*
 * Checks the marching-cubes wrapper without rendering a layer. Property edits are made on the
 * wrapper and read back from the engine node it embeds, either as envelopes or as plain members,
 * while shader properties pass through a resource id that the document resolves. Other tests pin
 * what an editor sees: declared defaults, option lists, widgets, the registry row and the save
 * dialog's request. The bake is exercised just far enough to show that its refusals come before
 * the first layer render.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "Base/Ref.h"
#include "FXBase/Property/PropertyQuery.h"
#include "FXBase/Property/PropertyResource.h"
#include "FXBase/Resource/FileDialog.h"
#include "FXBase/Resource/ResourceManager.h"
#include "Fwd/Meshing/MarchingCubesMeshingNode.h"
#include "Fwd/Render/BaseShader.h"
#include "FwdFX/Meshing/FwdMarchingCubesMeshingNode.h"
#include "FwdFX/NodeTypeRegistry.h"
#include "FwdFX/Resources/EngineObjectResources.h"
#include "FwdFX/WrapperTestSupport.h"

// The document side of the marching-cubes root: its properties, groups and
// defaults, the registry row, what an engine update writes and binds, the
// property answers and the bake action's refusals.
namespace Halvenmark::FwdFX::MarchingCubesWrapperTests {

using Testing::Ask;
using Testing::kAttributes;
// The same id marks the Mesh effect in the bake test's layer text, so a change here would stop
// saved projects from finding the node.
constexpr const char* kMcClassId = "57D5D9EE-1E0B-4b5b-8D78-23F50FB62947";

TEST(FwdMarchingCubesMeshingNodeTest, PropertiesGroupsAndDefaults)
{
    Core::Ref<FwdMarchingCubesMeshingNode> node = Core::MakeRefAdopted(new FwdMarchingCubesMeshingNode);
    // Declared gives the properties as "name = default", and the vector comparison fixes names,
    // defaults and order together. Defaults are compared as text, so "1.0" for Visible differs
    // from "1".
    EXPECT_EQ(Testing::Declared(*node, kAttributes),
              (std::vector<std::string>{"Shader = 0", "Marching Cubes Shader = 0", "Lighting Shader = 0",
                                        "Grid Width = 128", "Grid Height = 128", "Grid Depth = 128",
                                        "Smoothing Iterations = 0", "Normal Smoothing = 1",
                                        "Subdivision Iterations = 0", "Mesh Generation Method = 0",
                                        "Optimise Field Generation = 1", "Relax Iterations = 0",
                                        "Previous Frame Feedback = 0", "Visible = 1.0", "Tessellation Enabled = 0",
                                        "Max Tessellation Factor = 1"}));
    EXPECT_EQ(Testing::Declared(*node, "Collapsing"),
              (std::vector<std::string>{"Collapse Edge Iterations = 0", "Max Collapse Edge Length = 1",
                                        "Collapse Weight Noise Scale = 20"}));
    // The material group first, then the colour switch after it.
    const std::vector<std::string> material = Testing::Declared(*node, "Material");
    // Asserted first, because back() on an empty list is undefined, and a size of one would mean
    // that the material rows are absent.
    ASSERT_GT(material.size(), 1u);
    EXPECT_EQ(material.back(), "Colours Enabled = 0");
    // Counted from the group's own rows plus the switch, so a row added to the material group does
    // not break the test.
    EXPECT_EQ(material.size(), FXBase::MaterialPropertyGroup::GetRows().size() + 1);
    EXPECT_NE(node->FindProperty("Material", "Alpha Mode"), nullptr);

    // The display name and the node type name are two different strings, and both are fixed here.
    EXPECT_EQ(node->GetName(), "Marching Cubes Meshing");
    EXPECT_STREQ(node->GetNodeTypeName(), "Marching Cubes Renderer");
    EXPECT_EQ(node->GetColour(), 0x508AFFu);
    std::vector<std::string> actions;
    node->GetActions(actions);
    EXPECT_EQ(actions, std::vector<std::string>{"Bake Sequence"});
}

TEST(FwdMarchingCubesMeshingNodeTest, TheRegistryRowCreatesTheWrapper)
{
    // The row is found by class id, so its position in the table may change freely.
    const NodeTypeRow* row = GetNodeTypeRow(Testing::RowIndexOf(kMcClassId));
    ASSERT_NE(row, nullptr);
    EXPECT_TRUE(row->built);
    EXPECT_STREQ(row->name, "Marching Cubes Meshing");
    EXPECT_STREQ(row->description, "Marching Cubes Meshing Node");
    EXPECT_STREQ(row->category, "Procedural::Render Nodes");
    // The row repeats the colour that the node itself reports; the two have to be changed
    // together.
    EXPECT_EQ(row->colour, 0x508AFFu);
    Core::Ref<FXBase::Node> made = Testing::CreateRowOf(kMcClassId);
    auto* wrapper = dynamic_cast<FwdMarchingCubesMeshingNode*>(made.Get());
    ASSERT_NE(wrapper, nullptr);
    // Checks the embedded engine node as well as the wrapper's C++ type, since a wrapper around
    // another engine node would pass the cast above.
    EXPECT_TRUE(wrapper->GetEngineNode()->IsAKindOf(Fwd::MarchingCubesMeshingNode::m_nodeTypeId));
}

TEST(FwdMarchingCubesMeshingNodeTest, EditsReachTheEngineEnvelopesAndMembers)
{
    Core::Ref<FwdMarchingCubesMeshingNode> node = Core::MakeRefAdopted(new FwdMarchingCubesMeshingNode);
    // The engine's values are read after Initialise, with no edit made before that.
    ASSERT_TRUE(node->Initialise());
    Fwd::MarchingCubesMeshingNode& engine = node->GetNode();
    // The wrapper's own defaults replace the engine's.
    EXPECT_EQ(engine.m_gridWidth, 128u);
    EXPECT_FLOAT_EQ(engine.m_collapseWeightingNoiseScale.GetValue(), 20.0f);
    EXPECT_FLOAT_EQ(engine.m_maxCollapseEdgeLength.GetValue(), 1.0f);

    // Each row names a property, a value and the envelope it must arrive in. The values all differ
    // from the declared defaults, so an edit that never reaches its envelope is noticed; 2.5
    // smoothing iterations also shows that the fraction is kept.
    Testing::ExpectEditsReachEnvelopes(*node, kAttributes,
                                       {{"Smoothing Iterations", 2.5f, &engine.m_smoothingIterations},
                                        {"Normal Smoothing", 0.25f, &engine.m_normalSmoothing},
                                        {"Relax Iterations", 3.0f, &engine.m_relaxIterations},
                                        {"Previous Frame Feedback", 0.5f, &engine.m_previousFrameFeedback},
                                        {"Visible", 0.0f, &engine.m_visible},
                                        {"Max Tessellation Factor", 6.0f, &engine.m_maxTessellationFactor}});
    Testing::ExpectEditsReachEnvelopes(
        *node, "Collapsing",
        {{"Collapse Edge Iterations", 12.0f, &engine.m_collapseEdgeIterations},
         {"Max Collapse Edge Length", 0.125f, &engine.m_maxCollapseEdgeLength},
         {"Collapse Weight Noise Scale", 7.0f, &engine.m_collapseWeightingNoiseScale}});

    struct IntEdit
    {
        const char* group;
        const char* name;
        const char* value;
    };
    // These land in plain members instead of envelopes. Again no value equals its default, and the
    // three sides are 64, 96 and 160 so that a swap of width, height and depth would show.
    const IntEdit edits[] = {{kAttributes, "Grid Width", "64"},
                             {kAttributes, "Grid Height", "96"},
                             {kAttributes, "Grid Depth", "160"},
                             {kAttributes, "Subdivision Iterations", "2"},
                             {kAttributes, "Mesh Generation Method", "1"},
                             {kAttributes, "Optimise Field Generation", "0"},
                             {kAttributes, "Tessellation Enabled", "1"},
                             {"Material", "Colours Enabled", "1"}};
    for (const IntEdit& edit : edits)
        Testing::Load(*node, edit.group, edit.name, edit.value);
    // Read after all the edits are in, so an edit that overwrote another one's member would be
    // caught too.
    EXPECT_EQ(engine.m_gridWidth, 64u);
    EXPECT_EQ(engine.m_gridHeight, 96u);
    EXPECT_EQ(engine.m_gridDepth, 160u);
    EXPECT_EQ(engine.m_subdivisionIterations, 2);
    EXPECT_EQ(engine.GetMeshGenerationMethod(), 1);
    EXPECT_EQ(engine.m_optimiseFieldGeneration, 0);
    EXPECT_EQ(engine.m_tessellationEnabled, 1);
    EXPECT_EQ(engine.m_coloursEnabled, 1);

    // The material's values land in the engine's block.
    Testing::Edit(*node, "Material", "Alpha", 0.25f);
    EXPECT_FLOAT_EQ(engine.m_material.m_alpha.GetValue(), 0.25f);

    // A marching-cubes node handed in is written; one of another kind leaves
    // the embedded node to take the update.
    Fwd::MarchingCubesMeshingNode copy;
    // The copy starts with the engine's own values and has seen none of the edits. A depth of 160
    // and method 1 can therefore only come from this one update, which carries over the wrapper's
    // current state and not just the latest change.
    node->UpdateEngineNode(&copy);
    EXPECT_EQ(copy.m_gridDepth, 160u);
    EXPECT_EQ(copy.GetMeshGenerationMethod(), 1);
}

TEST(FwdMarchingCubesMeshingNodeTest, OptionListsWidgetsAndResourceClasses)
{
    Core::Ref<FwdMarchingCubesMeshingNode> node = Core::MakeRefAdopted(new FwdMarchingCubesMeshingNode);
    // Entries have the form value:label, split by bars. The sides run from 64 to 256 in steps of
    // 32, and the largest is also the widest grid a bake accepts.
    const std::string sides = "64:64|96:96|128:128|160:160|192:192|224:224|256:256";
    struct Row
    {
        const char* group;
        const char* name;
        // Empty for a property that offers no list.
        std::string options;
        int32_t widget;
    };
    const Row rows[] = {
        {kAttributes, "Grid Width", sides, FXBase::kWidgetChoice},
        {kAttributes, "Grid Height", sides, FXBase::kWidgetChoice},
        {kAttributes, "Grid Depth", sides, FXBase::kWidgetChoice},
        {kAttributes, "Mesh Generation Method", "0:Marching Cubes|1:Surface Nets|2:Sparse Octree Surface Nets",
         FXBase::kWidgetChoice},
        {kAttributes, "Tessellation Enabled", "0:No|1:Yes", FXBase::kWidgetChoice},
        {"Material", "Colours Enabled", "0:No|1:Yes", FXBase::kWidgetChoice},
        {kAttributes, "Optimise Field Generation", "", 7},
        // Plain numbers keep the base's number field.
        {kAttributes, "Subdivision Iterations", "", FXBase::kWidgetNumber},
        {"Collapsing", "Collapse Weight Noise Scale", "", FXBase::kWidgetNumber},
    };
    for (const Row& row : rows)
    {
        SCOPED_TRACE(row.name);
        // Options and widget come from separate queries, so a property could have a list and still
        // show the wrong control; each row checks both.
        EXPECT_EQ(Testing::Options(*node, row.group, row.name), row.options);
        EXPECT_EQ(Ask(*node, FXBase::kQueryWidget, row.group, row.name).m_widget, row.widget);
    }
    // The three shader properties must accept the same resource classes. The name is printed on
    // failure because the loop has no trace scope.
    for (const char* shader : {"Shader", "Marching Cubes Shader", "Lighting Shader"})
        EXPECT_EQ(Ask(*node, FXBase::kQueryResourceClasses, kAttributes, shader).m_resourceClassIds,
                  Testing::kShaderResourceClasses)
            << shader;
    // The counterpart: a plain number must not offer any resource class.
    EXPECT_TRUE(Ask(*node, FXBase::kQueryResourceClasses, kAttributes, "Grid Width").m_resourceClassIds.empty());
    // The material group answers its own properties first.
    EXPECT_EQ(Testing::Options(*node, "Material", "Alpha Mode").substr(0, 9), "0:Opaque|");
}

using MarchingCubesWrapperShaderTest = Testing::ProjectFixture;

TEST_F(MarchingCubesWrapperShaderTest, TheThreeShaderResourcesReachTheirTargets)
{
    Core::Ref<ShaderResource> compiled = Core::MakeRefAdopted(new ShaderResource());
    // The local reference keeps the shader alive to the end of the test, so the pointers compared
    // below stay valid.
    Core::Ref<Fwd::BaseShader> instance = Core::MakeRefAdopted(new Fwd::BaseShader());
    compiled->SetShaderInstance(instance.Get());
    // The properties refer to the shader by this number, which is resolved through the manager of
    // the fixture's document.
    compiled->SetId(5);
    ASSERT_TRUE(m_document->GetResourceManager()->AddResource(compiled.Get()));

    Core::Ref<FwdMarchingCubesMeshingNode> node = Core::MakeRefAdopted(new FwdMarchingCubesMeshingNode);
    ASSERT_TRUE(node->Initialise());
    Fwd::MarchingCubesMeshingNode& engine = node->GetNode();
    struct Target
    {
        const char* property;
        // A pointer to a data member lets one loop check three fields; engine.*target.member reads
        // the field that the row names.
        Fwd::BaseShader* Fwd::MarchingCubesMeshingNode::*member;
    };
    const Target targets[] = {{"Shader", &Fwd::MarchingCubesMeshingNode::m_shader},
                              {"Marching Cubes Shader", &Fwd::MarchingCubesMeshingNode::m_marchingCubesShader},
                              {"Lighting Shader", &Fwd::MarchingCubesMeshingNode::m_lightingShader}};
    for (const Target& target : targets)
    {
        SCOPED_TRACE(target.property);
        // FindProperty returns the general property type, while the resource id is set through
        // PropertyResource.
        auto* property = dynamic_cast<FXBase::PropertyResource*>(node->FindProperty(kAttributes, target.property));
        ASSERT_NE(property, nullptr);
        // Null before the edit, so the pointer found afterwards must come from it.
        EXPECT_EQ(engine.*target.member, nullptr);
        property->SetResourceId(5);
        // The id is set directly on the property, so the node is told of the change by hand; that
        // call is what updates the engine.
        node->OnPropertyChanged(property);
        // The engine receives the shader instance held by the resource, not the resource.
        EXPECT_EQ(engine.*target.member, instance.Get());
        // Id 0 means no resource: the engine's pointer has to return to null and not keep the
        // earlier shader.
        property->SetResourceId(0);
        node->OnPropertyChanged(property);
        EXPECT_EQ(engine.*target.member, nullptr);
    }
}

// Refusals that come before any layer render: a grid too large for the
// baked words, and a cancelled or missing dialog.
TEST(FwdMarchingCubesMeshingNodeTest, BakeRefusesLargeGridsAndCancelledDialogs)
{
    Core::Ref<FwdMarchingCubesMeshingNode> node = Core::MakeRefAdopted(new FwdMarchingCubesMeshingNode);
    ASSERT_TRUE(node->Initialise());
    int renders = 0;
    // Counts the renders over all the refused bakes below; the total must still be zero at the
    // end.
    const FwdMarchingCubesMeshingNode::LayerStep count = [&](double, double, int32_t) { ++renders; };

    Testing::Load(*node, "Grid Width", "300");
    FXBase::ScriptedFileDialog large;
    // The dialog has an answer ready, so the refusal can only come from the grid, and the empty
    // request list shows that the dialog was never opened.
    large.AddAnswer("/tmp/never-written.mba");
    EXPECT_FALSE(node->BakeSequence(&large, count));
    EXPECT_TRUE(large.GetRequests().empty()) << "refused before asking where to save";

    // 256 is the largest side that fits, as coordinates 0 to 255 fill eight bits. The bake gets
    // past the size check this time and asks for a path.
    Testing::Load(*node, "Grid Width", "256");
    FXBase::ScriptedFileDialog cancel;
    // An empty answer plays the part of a user who cancels.
    cancel.AddAnswer(std::nullopt);
    EXPECT_FALSE(node->BakeSequence(&cancel, count));
    // Asserted before the first request is taken by reference from the dialog's list.
    ASSERT_EQ(cancel.GetRequests().size(), 1u);
    const FXBase::FileDialogRequest& request = cancel.GetRequests()[0];
    EXPECT_EQ(request.title, "Bake Meshing Animation");
    ASSERT_EQ(request.filters.size(), 1u);
    EXPECT_EQ(request.filters[0].description, "Baked Meshing Animation Files (*.mba)");
    EXPECT_EQ(request.defaultExtension, ".mba");
    // The request is for saving: the file need not exist, and the user is asked before an existing
    // one is replaced.
    EXPECT_TRUE(request.overwritePrompt);
    EXPECT_FALSE(request.mustExist);
    // Without a dialog there is no path to write to, so the bake returns false as it does after a
    // cancel.
    EXPECT_FALSE(node->BakeSequence(nullptr, count));
    EXPECT_EQ(renders, 0);
}

} // namespace Halvenmark::FwdFX::MarchingCubesWrapperTests
