/*
 * Follows material values from document properties to the engine's parameter block, and from there
 * to the surface of an object. A material node drives its own block; the global node has none of
 * its own and shows the overlays of other nodes in its layer while it is selected, passing edits
 * on to them. Most tests set a property and raise the change by hand, and two build a whole scene,
 * by loading a project or by linking nodes. The last test covers thumbnails where there is no
 * device.
 */
#include "FwdFX/Materials/FwdGlobalMaterialNode.h"
#include "FwdFX/Materials/FwdMaterialNode.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "Base/Ref.h"
#include "FXBase/Document/Document.h"
#include "FXBase/Document/Event.h"
#include "FXBase/Document/Layer.h"
#include "FXBase/Document/TimeSegment.h"
#include "FXBase/Document/UpdateContext.h"
#include "FXBase/Document/Scene.h"
#include "FXBase/Effect/MaterialPropertyGroup.h"
#include "FXBase/Loader/DocumentLoader.h"
#include "FXBase/Loader/LoadContext.h"
#include "FXBase/Property/PropertyGroup.h"
#include "FXBase/Property/PropertyQuery.h"
#include "FXBase/Resource/ResourceManager.h"
#include "FXBase/SceneTestSupport.h"
#include "Fwd/Scene.h"
#include "FwdFX/FwdNodeHierarchy.h"
#include "FwdFX/Geometry/FwdObjectNode.h"
#include "FwdFX/NodeTypeRegistry.h"
#include "FwdFX/Resources/FwdObjectResource.h"
#include "FwdFX/WrapperTestSupport.h"
#include "Resource/Object.h"
#include "Resource/ObjectLayer.h"
#include "Resource/SubMaterial.h"
#include "Scenegraph/Render/RenderContext.h"

namespace Halvenmark::FwdFX {
namespace {

using Testing::Ask;
using Testing::Edit;

// Adds nothing to the project fixture; it gives the tests their own suite name and a document with
// a resource manager.
class MaterialWrappersTest : public Testing::ProjectFixture
{
};

TEST_F(MaterialWrappersTest, TheTableRowsMakeTheWrappers)
{
    const struct
    {
        int32_t row;
        // The row numbers are positions in the registry table, so inserting a row ahead of these
        // changes what the test finds.
        const char* typeName;
    } rows[] = {{79, "Global Material Node"}, {80, "Material"}};
    for (const auto& r : rows)
    {
        SCOPED_TRACE(r.row);
        const NodeTypeRow* row = GetNodeTypeRow(r.row);
        ASSERT_NE(row, nullptr);
        EXPECT_TRUE(row->built);
        // The reference made by the factory is taken over, not added to, so the node goes at the
        // end of each pass.
        Core::Ref<FXBase::Node> node(CreateNodeType(r.row), Core::AdoptRef);
        ASSERT_NE(node, nullptr);
        EXPECT_EQ(node->GetName(), r.typeName);
        // The two wrappers are separate classes, so the cast depends on the row. The std::string
        // on the right makes this a comparison of text and not of addresses.
        if (r.row == 80)
            EXPECT_EQ(dynamic_cast<FwdMaterialNode*>(node.Get())->GetNodeTypeName(), std::string(r.typeName));
        else
            EXPECT_EQ(dynamic_cast<FwdGlobalMaterialNode*>(node.Get())->GetNodeTypeName(), std::string(r.typeName));
    }
}

TEST_F(MaterialWrappersTest, TheMaterialNodeDrivesItsEngineBlockFromOneGroup)
{
    auto material = Core::MakeRefAdopted(new FwdMaterialNode());
    ASSERT_TRUE(material->Initialise());
    EXPECT_EQ(material->GetNodeShape(), 13);
    EXPECT_EQ(material->GetEngineNode(), &material->GetNode());
    EXPECT_EQ(material->GetEngineMaterialNode(), &material->GetNode());
    ASSERT_EQ(material->GetNumGroups(), 1);
    EXPECT_EQ(material->GetGroup(0)->GetName(), "Material");
    // The node's only group is the one its material group object manages, so edits made through
    // either reach the same properties.
    EXPECT_EQ(material->GetGroup(0), material->GetMaterialGroup().GetGroup());

    // A reference to the live block, so each check below sees the edits without fetching it again.
    HalvenmarkResource::MaterialParameters& block = material->GetNode().m_parameters;
    // Declared values reach the block on initialisation.
    EXPECT_EQ(block.m_roughness.GetValue(), 0.1f);
    EXPECT_EQ(block.m_castsShadows, 1);
    Edit(*material, "Material", "Roughness", 0.6f);
    EXPECT_FLOAT_EQ(block.m_roughness.GetValue(), 0.6f);
    // Edit takes a float for every kind of property; the block holds the mode as an integer, so
    // 2.0 has to arrive as 2.
    Edit(*material, "Material", "Alpha Mode", 2.0f);
    EXPECT_EQ(block.m_alphaMode, 2);

    // The group answers its own queries; the node passes the rest on.
    EXPECT_EQ(Ask(*material, FXBase::kQueryResourceClasses, "Material", "Shader").m_resourceClassIds,
              std::vector<std::string>{FXBase::MaterialPropertyGroup::kUberShaderClassId});
    // Two queries on the same group: the class list is answered by the group itself, and the
    // widget comes by way of the node.
    EXPECT_EQ(Ask(*material, FXBase::kQueryWidget, "Material", "Lit").m_widget, 7);
}

// A "3D Object" in the layer keeps its overlay of "objA.Metal" under
// "Materials"; the global node's Metal edits it through to the engine.
TEST_F(MaterialWrappersTest, TheGlobalNodeEditsAnObjectsOverlayThroughToItsEngineNode)
{
    auto object = Core::MakeRefAdopted(new HalvenmarkResource::Object());
    auto* objectLayer = new HalvenmarkResource::ObjectLayer(object.Get());
    // The sub-material and its layer are handed over as raw pointers and never deleted here; the
    // object keeps them.
    auto* metal = new HalvenmarkResource::SubMaterial();
    metal->m_name = "objA.Metal";
    objectLayer->m_subMaterials.Add(metal);
    object->AddLayer(objectLayer);
    auto resource = Core::MakeRefAdopted(new FwdObjectResource(nullptr));
    // The object is given to the resource ready-made, so the test does not depend on a file at
    // this path.
    ASSERT_TRUE(resource->AdoptObject("C:\\objects\\cube.obj", object.Get()));
    // The id is set before the resource is added, because the node's property below names the
    // resource by the text "5".
    resource->SetId(5);
    ASSERT_TRUE(m_document->GetResourceManager()->AddResource(resource.Get()));

    auto layer = Core::MakeRefAdopted(new FXBase::Layer());
    auto objectNode = Core::MakeRefAdopted(new FwdObjectNode());
    auto global = Core::MakeRefAdopted(new FwdGlobalMaterialNode());
    // Both nodes sit in the same layer, which is where the global node looks for overlays to show.
    layer->AddNode(objectNode.Get());
    layer->AddNode(global.Get());
    ASSERT_TRUE(objectNode->Initialise());
    ASSERT_TRUE(global->Initialise());
    FXBase::Property* objectProperty = objectNode->FindProperty("Attributes", "Object");
    objectProperty->SetValueText("5");
    // Setting the text does not stand in for the change notice, so it is raised by hand. On it the
    // node resolves the resource and makes one overlay for the object's one sub-material.
    objectNode->OnPropertyChanged(objectProperty);
    ASSERT_EQ(objectNode->GetOverlays().size(), 1u);

    // The global node has no material groups to edit until it hears that it is the selected node.
    // The event is handed to it directly, without touching the document's selection.
    FXBase::SelectionChangedEvent selected;
    selected.SetSelectedNode(global.Get());
    global->HandleEvent(&selected);
    // The group is titled "Metal": the part of "objA.Metal" before the dot is dropped.
    ASSERT_NE(global->FindGroup("Metal"), nullptr);
    Edit(*global, "Metal", "Roughness", 0.35f);
    // The edit went to the global node's property, but the value is read from the object's engine
    // node, so it has passed through the object's own overlay property on the way.
    EXPECT_FLOAT_EQ(objectNode->GetNode().GetMaterialOverlay(0)->m_parameters.m_roughness.GetValue(), 0.35f);

    // The shown group's resource properties take this plug-in's classes.
    EXPECT_EQ(Ask(*global, FXBase::kQueryResourceClasses, "Metal", "Shader").m_resourceClassIds,
              std::vector<std::string>{FXBase::MaterialPropertyGroup::kUberShaderClassId});
    EXPECT_EQ(Ask(*global, FXBase::kQueryResourceClasses, "Metal", "Colour Texture").m_resourceClassIds,
              std::vector<std::string>{FXBase::MaterialPropertyGroup::kImageClassId});

    // An event without a node means that nothing is selected, and the global node then removes
    // every group it was showing.
    FXBase::SelectionChangedEvent cleared;
    global->HandleEvent(&cleared);
    EXPECT_EQ(global->GetNumGroups(), 0);
}

TEST_F(MaterialWrappersTest, TheGlobalNodeOffersMaterialShadersForTheLineShader)
{
    auto layer = Core::MakeRefAdopted(new FXBase::Layer());
    // A bare modifier with a hand-made "Materials" group replaces the object node. The global node
    // finds it by that group and its "prefix.name" subgroups, and does not need a particular
    // wrapper class.
    auto holder = Core::MakeRefAdopted(new Testing::TestWrapper<FwdBaseModifier, Scenegraph::BaseNode>());
    FXBase::Resource* lineShader = nullptr;
    FXBase::PropertyGroup* lines = holder->AddNewGroup("Materials")->AddNewSubGroup("obj.Lines");
    lines->AddResourceProperty("Line Shader", "0", &lineShader);
    auto global = Core::MakeRefAdopted(new FwdGlobalMaterialNode());
    layer->AddNode(holder.Get());
    layer->AddNode(global.Get());
    FXBase::SelectionChangedEvent selected;
    selected.SetSelectedNode(global.Get());
    global->HandleEvent(&selected);

    // The property is reached under "Lines", the subgroup's name without its prefix. A line shader
    // is offered the same class as the ordinary shader.
    EXPECT_EQ(Ask(*global, FXBase::kQueryResourceClasses, "Lines", "Line Shader").m_resourceClassIds,
              std::vector<std::string>{FXBase::MaterialPropertyGroup::kUberShaderClassId});
}

// The edit is evaluated before the group reacts to it, and the block takes
// what the reaction set: choosing a normal map turns tangent-space mapping
// on in the engine.
TEST_F(MaterialWrappersTest, ChoosingANormalMapReachesTheBlockWithTangentSpaceMapping)
{
    // Any loaded resource stands in for the image: the storage takes it.
    auto image = Core::MakeRefAdopted(new FwdObjectResource(nullptr));
    image->SetId(7);
    // The resource has to be in the manager before the property is set, since "7" is looked up
    // there by id.
    ASSERT_TRUE(m_document->GetResourceManager()->AddResource(image.Get()));
    auto material = Core::MakeRefAdopted(new FwdMaterialNode());
    ASSERT_TRUE(material->Initialise());
    // Mode 0 at the start shows that the 1 expected at the end comes from choosing the map and not
    // from a default.
    ASSERT_EQ(material->GetNode().m_parameters.m_normalMapMode, 0);

    FXBase::Property* normalMap = material->FindProperty("Material", "Normal Map");
    ASSERT_NE(normalMap, nullptr);
    normalMap->SetValueText("7");
    // One call covers the whole sequence: the id becomes a resource, the group reacts by setting
    // the mapping mode, and the block is filled after that. Filled any earlier, the block would
    // still hold mode 0.
    material->OnPropertyChanged(normalMap);

    EXPECT_EQ(material->GetMaterialGroup().m_normalMap, image.Get());
    EXPECT_EQ(material->GetNode().m_parameters.m_normalMapMode, 1);
}

// A project's "Material" node: its stored values reach the engine block on
// loading, and the engine node joins the layer's engine scene.
TEST_F(MaterialWrappersTest, AMaterialOfAProjectDrivesItsBlockInTheLayersScene)
{
    // The same time segment serves the layer and both effects, so all of them cover 0 to 1000.
    const std::string segment =
        "<Time><Segment start=\"0\" end=\"1000\" localOffset=\"0\" anchors=\"0\" name=\"S1\"/></Time>\n";
    // Writes one single-channel property element. The value goes in as text, as a stored project
    // has it, and no escaping is done, so names and values must be plain.
    auto property = [](const char* name, const char* value) {
        return std::string("<PRP name=\"") + name + "\" propertyType=\"1\" numChannels=\"1\" value=\"" + value +
               "\" locked=\"0\" groupVisible=\"0\"></PRP>\n";
    };
    // The layer holds two effects: the root, which carries the engine scene, and the material with
    // two stored properties. Other material properties are left out and keep their declared
    // values.
    const std::string text =
        "<Halvenmark version=\"1\">\n<Scene name=\"S\" progress=\"0\" id=\"1\">\n"
        "<Layer name=\"3D\" expanded=\"0\" visible=\"1\" solo=\"0\" guid=\"L-1\" colour=\"0\">\n" +
        segment +
        "<Effect classId=\"D8716FA9-188C-4B31-BF77-BD48D6BF39B0\" name=\"Root\" guid=\"R-1\" rect=\"0 0 130 22\">\n" +
        segment +
        "</Effect>\n"
        "<Effect classId=\"B89485CD-1F7D-2028-DAA1-C261092C5621\" name=\"Steel\" guid=\"M-1\" rect=\"0 30 130 52\">\n" +
        segment + "<PropertyManager><GRP name=\"Material\" expand=\"1\">" + property("Roughness", "0.3") +
        property("Alpha Mode", "2") + "</GRP></PropertyManager>\n</Effect>\n</Layer>\n</Scene>\n</Halvenmark>\n";
    FXBase::LoadContext context;
    // Loading does all the work here. The test calls neither Initialise nor OnPropertyChanged on
    // the material, so the values checked below reached the block through the loader.
    ASSERT_TRUE(
        FXBase::DocumentLoader::LoadDocumentXml(m_document.get(), text.c_str(), FXBase::DocumentLoader::kLoadFull,
                                                &context));
    ASSERT_GT(m_document->GetNumScenes(), 0);
    // The last scene is taken because the document may already hold scenes before the load.
    FXBase::Layer* layer = m_document->GetScene(m_document->GetNumScenes() - 1)->GetLayer(0);
    ASSERT_NE(layer, nullptr);
    std::vector<FXBase::Node*> nodes;
    layer->CollectNodes(nodes);
    FwdMaterialNode* material = nullptr;
    // Keeps the first material found; once it is set, later nodes are passed over.
    for (FXBase::Node* node : nodes)
        material = material ? material : dynamic_cast<FwdMaterialNode*>(node);
    ASSERT_NE(material, nullptr);
    EXPECT_EQ(material->GetName(), "Steel");

    const HalvenmarkResource::MaterialParameters& block = material->GetNode().m_parameters;
    EXPECT_FLOAT_EQ(block.m_roughness.GetValue(), 0.3f);
    EXPECT_EQ(block.m_alphaMode, 2);
    // The engine scene belongs to the layer's root node, so it is reached through that wrapper and
    // not from the material.
    auto* root = dynamic_cast<FwdNodeHierarchy*>(layer->FindRootNode());
    ASSERT_NE(root, nullptr);
    const Fwd::Scene& scene = root->GetScene();
    bool listed = false;
    // The list is searched by address and not by position, because other nodes may join it too.
    for (int32_t i = 0; i < scene.m_nodes.GetCount(); ++i)
        listed = listed || scene.m_nodes[i] == &material->GetNode();
    EXPECT_TRUE(listed);
}

// The player's path: a "Material" node linked to a "3D Object" overlay in a
// layer joins the engine scene's node list, its engine node fills the
// overlay's input, and the object's surface takes the material's values.
class MaterialLinkTest : public FXBase::Testing::SceneFixture
{
};

TEST_F(MaterialLinkTest, AMaterialLinkedToAnObjectOverlayJoinsTheSceneAndFillsTheSurface)
{
    auto object = Core::MakeRefAdopted(new HalvenmarkResource::Object());
    auto* objectLayer = new HalvenmarkResource::ObjectLayer(object.Get());
    auto* metal = new HalvenmarkResource::SubMaterial();
    // This full name is also the name of the overlay's input, so the link made further down has to
    // use the same text.
    metal->m_name = "objA.Metal";
    objectLayer->m_subMaterials.Add(metal);
    object->AddLayer(objectLayer);
    auto resource = Core::MakeRefAdopted(new FwdObjectResource(nullptr));
    ASSERT_TRUE(resource->AdoptObject("C:\\objects\\cube.obj", object.Get()));
    resource->SetId(5);
    ASSERT_TRUE(m_document->GetResourceManager()->AddResource(resource.Get()));

    auto objectNode = Core::MakeRefAdopted(new FwdObjectNode());
    // Each node gets its own guid before it joins the layer.
    objectNode->GenerateNewGuid();
    m_layer->AddNode(objectNode.Get());
    ASSERT_TRUE(objectNode->Initialise());
    FXBase::Property* objectProperty = objectNode->FindProperty("Attributes", "Object");
    objectProperty->SetValueText("5");
    // The overlay has to exist before the material can be linked to it, so the object is resolved
    // here and not after the links are made.
    objectNode->OnPropertyChanged(objectProperty);
    auto material = Core::MakeRefAdopted(new FwdMaterialNode());
    material->GenerateNewGuid();
    material->SetRect(FXBase::Rect{0, 100, 130, 122});
    m_layer->AddNode(material.Get());
    ASSERT_TRUE(material->Initialise());
    // 0.125 is exact in binary, and it differs from the declared roughness of 0.1, so finding it
    // on the surface proves the whole path.
    Edit(*material, "Material", "Roughness", 0.125f);

    // The links are made on the document side only; Rebuild then carries them over, so it has to
    // come after both. The object hangs below the root as a child, while the material is joined to
    // a named input of the object.
    m_root->AddChildLink(objectNode.Get());
    objectNode->AddInputLink(material.Get(), "objA.Metal");
    Rebuild();

    const Scenegraph::Scene& scene = m_root->GetScene();
    Fwd::MaterialNode* engine = &material->GetNode();
    bool listed = false;
    for (int32_t i = 0; i < scene.m_nodes.GetCount(); ++i)
        listed = listed || scene.m_nodes[i] == engine;
    EXPECT_TRUE(listed);
    Fwd::ObjectNode& node = objectNode->GetNode();
    ASSERT_EQ(node.GetMaterialOverlayCount(), 1);
    // The overlay's input holds the material's engine node itself, so later edits to the block
    // need no new link.
    ASSERT_EQ(node.GetMaterialOverlay(0)->m_input.GetNumNodes(), 1);
    EXPECT_EQ(node.GetMaterialOverlay(0)->m_input.GetNode(0), engine);

    // A frame: the document's update gives the engine node the document
    // node's time range, the scene's node list evaluates it, then the object
    // applies its overlays.
    auto* segment = new FXBase::TimeSegment();
    // The range has to include the time of the frame, or the material would not be active when it
    // is evaluated. The segment is handed over raw and not deleted here.
    segment->SetRange(0, 10000);
    material->GetTime().AddSegment(segment);
    material->Update(FXBase::UpdateContext{});
    Scenegraph::RenderContext ctx;
    // The order is fixed: the document update passes on the time range, this evaluates the block,
    // and only then can the overlay copy current values to the surface.
    engine->Update(ctx, nullptr);
    node.ApplyMaterialOverlays(ctx);
    // Read from the sub-material made at the top of the test: 0.125 went from the property to the
    // block, through the overlay's input and onto this surface.
    EXPECT_FLOAT_EQ(metal->m_surface.m_roughness, 0.125f);
}

// A plain test without a fixture, so no device is created. A failed render must return false and
// leave nothing behind: no thumbnail, no shared scene and no change to the displacement.
TEST(MaterialThumbnailTest, WithoutADeviceNothingIsRenderedAndDisplacementStays)
{
    auto material = Core::MakeRefAdopted(new FwdMaterialNode());
    Testing::Edit(*material, "Material", "Displacement", 1.0f);
    EXPECT_FALSE(material->RenderThumbnail());
    EXPECT_EQ(material->GetThumbnail(), nullptr);
    // Rendering sets displacement aside for the preview, so a failing call has to leave the edited
    // 1.0 in place as well.
    EXPECT_EQ(material->GetNode().m_parameters.m_displacement.GetValue(), 1.0f);
    EXPECT_EQ(FwdMaterialNode::GetPreviewScene(), nullptr);
    // There is neither a thumbnail nor a device to draw with, and the call only has to return.
    material->DrawThumbnail(FXBase::Rect{0, 0, 10, 10});
}

} // namespace
} // namespace Halvenmark::FwdFX
