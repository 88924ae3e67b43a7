/*
 * Follows the 3D object wrapper through choosing an object and layer, editing material overlays,
 * saving, loading and exporting compiled shaders. The "Object" property holds a resource id,
 * "Layer Index" selects one of that object's layers, and the wrapper then builds one overlay group
 * for each sub-material, in the same order as the engine's overlay entries. The resource therefore
 * has to be in the document before a test sets "Object", and the wrapper acts on a changed
 * property once OnPropertyChanged reports it. Overlay values follow the material name after its
 * prefix, ignoring case. The export tests share one file name and expect one resource however many
 * wrappers export.
 */
#include "FwdFX/Geometry/FwdObjectNode.h"

#include "FwdFX/Geometry/FwdBlockGridGeometryNode.h"
#include "FwdFX/Geometry/FwdLinesFromImageGeometryNode.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "Base/Ref.h"
#include "FXBase/Document/Document.h"
#include "FXBase/Document/Layer.h"
#include "FXBase/Document/Scene.h"
#include "FXBase/FXBaseTestSupport.h"
#include "FXBase/Loader/DocumentLoader.h"
#include "FXBase/Loader/LoadContext.h"
#include "FXBase/ProjectReaderSupport.h"
#include "FXBase/Property/PropertyGroup.h"
#include "FXBase/Property/PropertyQuery.h"
#include "FXBase/Resource/FileDialog.h"
#include "FXBase/Resource/ResourceManager.h"
#include "FwdFX/NodeTypeRegistry.h"
#include "FwdFX/Resources/FwdObjectResource.h"
#include "FwdFX/WrapperTestSupport.h"
#include "Resource/Object.h"
#include "Resource/ObjectLayer.h"
#include "Resource/SubMaterial.h"
#include "Fwd/Render/ShaderCompile.h"
#include "FwdFX/Resources/CompiledUbershaderResource.h"
#include "TestSupport/TempFolder.h"

namespace Halvenmark::FwdFX {
namespace {

using Testing::Ask;
using Testing::Edit;
using Testing::kAttributes;

// Layer number 0 with "objA.Metal", layer number 1 with "objA.Wood" and
// "objA.METAL".
Core::Ref<HalvenmarkResource::Object> MakeObject()
{
    // Layer numbers count from 0 while "Layer Index" counts from 1, so index 1 shows number 0 and
    // index 2 shows number 1. "objA.Metal" and "objA.METAL" differ in case alone, which lets the
    // tests see whether values follow a material from one layer to the other.
    auto object = Core::MakeRefAdopted(new HalvenmarkResource::Object());
    const std::vector<std::vector<const char*>> layers = {{"objA.Metal"}, {"objA.Wood", "objA.METAL"}};
    for (size_t number = 0; number < layers.size(); ++number)
    {
        auto* layer = new HalvenmarkResource::ObjectLayer(object.Get());
        // FindLayer looks for this number, so it is set before the layer joins the object.
        layer->m_layerNumber = static_cast<int32_t>(number);
        for (const char* name : layers[number])
        {
            auto* sub = new HalvenmarkResource::SubMaterial();
            sub->m_name = name;
            layer->m_subMaterials.Add(sub);
        }
        object->AddLayer(layer);
    }
    return object;
}

// The helpers work on the base fixture's m_document, where the wrappers look up the resource id
// typed into "Object".
class ObjectNodeWrapperTest : public Testing::ProjectFixture
{
protected:
    // An object resource of MakeObject's layers under id 5.
    Core::Ref<HalvenmarkResource::Object> AddObjectResource()
    {
        Core::Ref<HalvenmarkResource::Object> object = MakeObject();
        auto resource = Core::MakeRefAdopted(new FwdObjectResource(nullptr));
        // EXPECT is used because ASSERT cannot appear in a function that returns a value.
        EXPECT_TRUE(resource->AdoptObject("C:\\objects\\quad.obj", object.Get()));
        // The id is set before the resource is added, so that it is entered under 5, the number
        // the tests write into "Object".
        resource->SetId(5);
        EXPECT_TRUE(m_document->GetResourceManager()->AddResource(resource.Get()));
        // The object is returned so that tests can compare its layer pointers with the layer the
        // engine shows.
        return object;
    }

    // The node's text inside a layer's, as a project file holds it.
    static std::string SaveInLayer(FXBase::Node* node)
    {
        // The layer is a temporary holder: it is named, given a guid and saved with the node
        // inside, then parted from the node so that the caller can go on using it.
        auto layer = Core::MakeRefAdopted(new FXBase::Layer());
        layer->SetName("L");
        layer->GenerateGuid();
        layer->AddNode(node);
        const std::string text =
            FXBase::Testing::SaveToString([&layer](FXBase::SaveContext* context) { return layer->Save(context); });
        // The Release gives up the reference the layer held. It is tied to a successful removal,
        // since releasing without one would take away the caller's own reference.
        if (layer->RemoveNode(node))
            node->Release();
        return text;
    }
};

// Updates the envelope before reading, so the result is freshly evaluated and not left over from
// an earlier update.
float Current(Core::Envelope& envelope)
{
    envelope.Update(0.0f);
    return envelope.GetCurrentValue();
}

// Wraps property groups in the element of one object node, as a project file holds it. The class
// id is taken from row 2 of the node table, the row that CreateNodeType(2) also uses. The groups
// go in as they are, without escaping, so they must be well-formed.
std::string ObjectElement(const std::string& groups)
{
    const NodeTypeRow* row = GetNodeTypeRow(2);
    return std::string("<Effect classId=\"") + row->classId +
           "\" name=\"3D Object\" guid=\"N-1\" rect=\"0 0 130 22\">\n"
           "<Time><Segment start=\"0\" end=\"1000\" localOffset=\"0\" anchors=\"0\" name=\"S1\"/></Time>\n"
           "<PropertyManager>" +
           groups + "</PropertyManager>\n</Effect>\n";
}

// The channel count must agree with the comma-separated numbers in value: "0.5,0.25,1,1" needs 4.
// Neither name nor value is escaped.
std::string Prp(const char* name, const char* value, int channels = 1)
{
    return std::string("<PRP name=\"") + name + "\" propertyType=\"1\" numChannels=\"" + std::to_string(channels) +
           "\" value=\"" + value + "\" locked=\"0\" groupVisible=\"0\"></PRP>\n";
}

TEST_F(ObjectNodeWrapperTest, ObjectAndLayerIndexReachTheNodeAndOverlaysFollowTheLayer)
{
    Core::Ref<HalvenmarkResource::Object> object = MakeObject();
    auto resource = Core::MakeRefAdopted(new FwdObjectResource(nullptr));
    ASSERT_TRUE(resource->AdoptObject("C:\\objects\\quad.obj", object.Get()));
    resource->SetId(5);
    ASSERT_TRUE(m_document->GetResourceManager()->AddResource(resource.Get()));

    FwdObjectNode wrapper;
    ASSERT_TRUE(wrapper.Initialise());
    FXBase::PropertyGroup* materials = wrapper.GetMaterialsGroup();
    ASSERT_NE(materials, nullptr);
    EXPECT_EQ(wrapper.FindGroup("Materials"), materials);
    EXPECT_FALSE(materials->GetExpanded());
    EXPECT_EQ(Ask(wrapper, FXBase::kQueryResourceClasses, kAttributes, "Object").m_resourceClassIds,
              std::vector<std::string>{FwdObjectNode::kObjectClassId});

    FXBase::Property* objectProperty = wrapper.FindProperty(kAttributes, "Object");
    // The text is the resource's id. Setting it changes the property alone; the report on the next
    // line makes the wrapper look the resource up.
    objectProperty->SetValueText("5");
    wrapper.OnPropertyChanged(objectProperty);
    Fwd::ObjectNode& node = wrapper.GetNode();
    // The engine must share the resource's own handle rather than hold a handle to a second copy.
    ASSERT_EQ(node.m_object, resource->GetObjectHandle());
    // The index was never edited, so 1 is the default, and it shows layer number 0.
    EXPECT_EQ(node.m_layerIndex, 1);
    EXPECT_EQ(node.GetActiveLayer(), object->FindLayer(0));
    ASSERT_EQ(wrapper.GetOverlays().size(), 1u);
    ASSERT_EQ(materials->GetNumGroups(), 1);
    EXPECT_EQ(materials->GetSubGroup(0)->GetName(), "objA.Metal");

    // An overlay edit reaches the engine entry of the same index.
    FXBase::PropertyGroup* metal = materials->GetSubGroup(0);
    FXBase::Property* alphaMode = metal->FindProperty("Alpha Mode");
    alphaMode->SetValueText("2");
    // The property belongs to an overlay group, yet the change is reported to the object wrapper,
    // which has to find the overlay it came from.
    wrapper.OnPropertyChanged(alphaMode);
    EXPECT_EQ(node.GetMaterialOverlay(0)->m_parameters.m_alphaMode, 2);
    // The overlay answers its own editor queries.
    FXBase::PropertyQuery widget;
    // The query is filled in by hand with the property itself, which sits in a group nested under
    // "Materials".
    widget.m_kind = FXBase::kQueryWidget;
    widget.m_property = metal->FindProperty("Lit");
    EXPECT_TRUE(wrapper.QueryProperty(widget));
    EXPECT_EQ(widget.m_widget, 7);

    // "Layer Index" 2 shows the second layer; its overlays replace the first
    // one's, and the same-keyed material keeps its values.
    Edit(wrapper, kAttributes, "Layer Index", 2.0f);
    EXPECT_EQ(node.m_layerIndex, 2);
    EXPECT_EQ(node.GetActiveLayer(), object->FindLayer(1));
    ASSERT_EQ(wrapper.GetOverlays().size(), 2u);
    ASSERT_EQ(materials->GetNumGroups(), 2);
    EXPECT_EQ(materials->GetSubGroup(0)->GetName(), "objA.Wood");
    EXPECT_EQ(materials->GetSubGroup(1)->GetName(), "objA.METAL");
    // The alpha mode of 2 was set on entry 0 and is now in entry 1, so values follow the
    // material's key and not its position. The wood takes entry 0 with the default 0.
    EXPECT_EQ(node.GetMaterialOverlay(0)->m_parameters.m_alphaMode, 0);
    EXPECT_EQ(node.GetMaterialOverlay(1)->m_parameters.m_alphaMode, 2);

    // A layer index no layer has shows nothing and keeps no overlays.
    Edit(wrapper, kAttributes, "Layer Index", 7.0f);
    // Index 7 would need layer number 6. It is not clamped to the last layer: the active layer
    // becomes null and the overlays and their groups go.
    EXPECT_EQ(node.GetActiveLayer(), nullptr);
    EXPECT_TRUE(wrapper.GetOverlays().empty());
    EXPECT_EQ(materials->GetNumGroups(), 0);
}

// A project read back: the saved overlay values under "Materials" follow
// "Object" and "Layer Index" in the file and land in the overlays those
// make, for the layer the file chose; a group for a sub-material the layer
// lacks is passed over.
TEST_F(ObjectNodeWrapperTest, SavedOverlayValuesLoadIntoTheOverlaysOfTheChosenLayer)
{
    Core::Ref<HalvenmarkResource::Object> object = MakeObject();
    auto resource = Core::MakeRefAdopted(new FwdObjectResource(nullptr));
    ASSERT_TRUE(resource->AdoptObject("C:\\objects\\quad.obj", object.Get()));
    resource->SetId(5);
    ASSERT_TRUE(m_document->GetResourceManager()->AddResource(resource.Get()));

    const auto property = [](const char* name, const char* value) {
        return std::string("<PRP name=\"") + name + "\" propertyType=\"1\" numChannels=\"1\" value=\"" + value +
               "\" locked=\"0\" groupVisible=\"0\"></PRP>\n";
    };
    // Index 2 selects the layer with "objA.Wood" and "objA.METAL". The file holds values for the
    // second of these and for "objA.Glass", which that layer does not have, so one group must land
    // and one must be ignored.
    const std::string text =
        "<Halvenmark version=\"1\">\n<Scene name=\"S\" progress=\"0\" id=\"1\">\n"
        "<Layer name=\"3D\" expanded=\"0\" visible=\"1\" solo=\"0\" guid=\"L-1\" colour=\"0\">\n"
        "<Time><Segment start=\"0\" end=\"1000\" localOffset=\"0\" anchors=\"0\" name=\"S1\"/></Time>\n"
        "<Effect classId=\"CEE5226F-0FCB-4DB0-B20F-5C8D4759B7C1\" name=\"3D Object\" guid=\"O-1\" "
        "rect=\"0 0 130 22\">\n"
        "<Time><Segment start=\"0\" end=\"1000\" localOffset=\"0\" anchors=\"0\" name=\"S1\"/></Time>\n"
        "<PropertyManager><GRP name=\"Attributes\" expand=\"1\">" +
        std::string("<PRP name=\"Object\" propertyType=\"2\" value=\"5\" locked=\"0\" groupVisible=\"0\"></PRP>\n") +
        property("Layer Index", "2") +
        "</GRP><GRP name=\"Materials\" expand=\"0\">"
        "<GRP name=\"objA.METAL\" expand=\"1\">" +
        property("Roughness", "0.7") + property("Lit", "0") +
        "</GRP><GRP name=\"objA.Glass\" expand=\"1\">" + property("Roughness", "0.2") +
        "</GRP></GRP></PropertyManager>\n</Effect>\n</Layer>\n</Scene>\n</Halvenmark>\n";
    FXBase::LoadContext context;
    ASSERT_TRUE(FXBase::DocumentLoader::LoadDocumentXml(m_document.get(), text.c_str(),
                                                        FXBase::DocumentLoader::kLoadFull, &context));
    ASSERT_GT(m_document->GetNumScenes(), 0);
    // The scene that was read is the last one, whether or not the document already held others.
    FXBase::Layer* layer = m_document->GetScene(m_document->GetNumScenes() - 1)->GetLayer(0);
    ASSERT_NE(layer, nullptr);
    std::vector<FXBase::Node*> nodes;
    layer->CollectNodes(nodes);
    FwdObjectNode* wrapper = nullptr;
    // The text holds one effect, so the cast finds one wrapper; with several, the last would be
    // kept.
    for (FXBase::Node* node : nodes)
        if (auto* found = dynamic_cast<FwdObjectNode*>(node))
            wrapper = found;
    ASSERT_NE(wrapper, nullptr);

    ASSERT_EQ(wrapper->GetOverlays().size(), 2u);
    FXBase::PropertyGroup* materials = wrapper->GetMaterialsGroup();
    ASSERT_EQ(materials->GetNumGroups(), 2);
    // The metal is the first group in the file but the second here, because the groups take the
    // order of the layer's materials.
    FXBase::PropertyGroup* metal = materials->GetSubGroup(1);
    ASSERT_EQ(metal->GetName(), "objA.METAL");
    // The result of FindProperty is used directly, so the name passed in must exist in the group.
    const auto value = [](FXBase::PropertyGroup* group, const char* name) {
        return std::stof(group->FindProperty(name)->GetValueString());
    };
    EXPECT_FLOAT_EQ(value(metal, "Roughness"), 0.7f);
    EXPECT_FLOAT_EQ(value(metal, "Lit"), 0.0f);
    // The other overlay keeps its defaults.
    EXPECT_FLOAT_EQ(value(materials->GetSubGroup(0), "Lit"), 1.0f);
    // The engine's entries take the values once the wrapper updates its node.
    wrapper->UpdateEngineNode(&wrapper->GetNode());
    // Entry 1 is the metal, whose saved "Lit" was 0. Entry 0 is the wood, which had nothing saved
    // and keeps 1.
    EXPECT_EQ(wrapper->GetNode().GetMaterialOverlay(1)->m_parameters.m_lit, 0);
    EXPECT_EQ(wrapper->GetNode().GetMaterialOverlay(0)->m_parameters.m_lit, 1);
}

TEST_F(ObjectNodeWrapperTest, TheLinesGroupLoadsOldNamesAndFillsTheEngineLineBlock)
{
    // The fragment has no "Object" property, so the line values must load without an object being
    // present.
    const std::string text = ObjectElement(
        "<GRP name=\"Lines\" expand=\"0\">\n" + Prp("Visible", "0.5") + Prp("Alpha", "0.25") +
        Prp("Colour", "0.5,0.25,1,1", 4) + Prp("Show Silhouette Lines", "0") + Prp("Hide Back Face Lines", "1") +
        Prp("Thick Lines", "1") + "</GRP>\n");
    Core::Ref<FXBase::Node> loaded = FXBase::Testing::ReadNode(m_document.get(), text);
    auto* wrapper = dynamic_cast<FwdObjectNode*>(loaded.Get());
    ASSERT_NE(wrapper, nullptr);
    FXBase::PropertyGroup* lines = wrapper->FindGroup("Lines");
    // The group found by name and the one held by the line helper must be the same object, or
    // edits would miss the helper.
    ASSERT_EQ(lines, wrapper->GetLines().GetGroup());
    EXPECT_FALSE(lines->GetExpanded());
    // "Lines" comes between "Attributes" and "Materials", after "UV Sets"
    // and before "Point-Level Animation" and "UV Output".
    std::vector<std::string> order;
    for (int32_t i = 0; i < wrapper->GetNumGroups(); ++i)
        order.push_back(wrapper->GetGroup(i)->GetName());
    const std::vector<std::string> expected = {"Attributes", "UV Sets", "Lines", "Point-Level Animation", "UV Output",
                                               "Materials"};
    // Groups may be declared ahead of "Attributes", so the comparison starts there instead of at
    // the front of the list.
    const auto first = std::find(order.begin(), order.end(), "Attributes");
    ASSERT_NE(first, order.end());
    EXPECT_EQ(std::vector<std::string>(first, order.end()), expected);
    // Being last puts the overlay values after "Object" and "Layer Index" in a saved file, and
    // loading needs those two first to know which overlays to make.
    EXPECT_EQ(wrapper->GetGroup(wrapper->GetNumGroups() - 1), wrapper->GetMaterialsGroup());

    HalvenmarkResource::LineParameters& block = wrapper->GetNode().m_lineParameters;
    // The visibility is a number and not a switch, so the loaded 0.5 must arrive unrounded.
    EXPECT_FLOAT_EQ(Current(block.m_linesVisible), 0.5f);
    EXPECT_FLOAT_EQ(Current(block.m_linesAlpha), 0.25f);
    EXPECT_FLOAT_EQ(block.m_lineColour[1], 0.25f);
    EXPECT_EQ(block.m_thickLines, 1);
    // Unshared and other lines stay on; silhouettes off; back faces hidden.
    EXPECT_EQ(block.m_lineFlags, 0x4 | 0x8 | 0x40);

    // The wrapper answers the line group's questions.
    FXBase::PropertyQuery query;
    query.m_kind = FXBase::kQueryWidget;
    query.m_property = lines->FindProperty("Hide Back Face Lines");
    EXPECT_TRUE(wrapper->QueryProperty(query));
    EXPECT_EQ(query.m_widget, 7);
}

TEST_F(ObjectNodeWrapperTest, EditedOverlaysSurviveSavingAndLoadingTheProject)
{
    Core::Ref<HalvenmarkResource::Object> object = AddObjectResource();
    // Made as the project's node table makes it, so that it is saved with
    // its class.
    Core::Ref<FXBase::Node> made(CreateNodeType(2), Core::AdoptRef);
    auto* wrapper = dynamic_cast<FwdObjectNode*>(made.Get());
    ASSERT_NE(wrapper, nullptr);
    ASSERT_TRUE(wrapper->Initialise());
    // The index is set while there is no object, the reverse of the order used in the first test.
    // It has to be remembered, so that the object set next opens directly on the second layer with
    // two overlays.
    Edit(*wrapper, kAttributes, "Layer Index", 2.0f);
    FXBase::Property* objectProperty = wrapper->FindProperty(kAttributes, "Object");
    objectProperty->SetValueText("5");
    wrapper->OnPropertyChanged(objectProperty);
    FXBase::PropertyGroup* materials = wrapper->GetMaterialsGroup();
    ASSERT_EQ(materials->GetNumGroups(), 2);
    // objA.Wood: a rough, alpha-blended surface; objA.METAL: a metal shown
    // expanded.
    struct Edit
    {
        int32_t overlay;
        const char* property;
        const char* value;
    };
    // The local struct hides the helper function named Edit from its declaration onwards, so the
    // helper is called before it. The values differ from the defaults the loaded node is checked
    // against: roughness 0.1, alpha mode 0 and metallicness 0.
    const Edit edits[] = {{0, "Roughness", "0.75"}, {0, "Alpha Mode", "2"}, {1, "Metallicness", "1"},
                          {1, "Colour", "0.5, 0.25, 0.125, 1"}};
    for (const Edit& edit : edits)
    {
        FXBase::Property* property = materials->GetSubGroup(edit.overlay)->FindProperty(edit.property);
        ASSERT_NE(property, nullptr) << edit.property;
        property->SetValueText(edit.value);
        // Each value is reported by itself, as an editor change would be, before the next one is
        // set.
        wrapper->OnPropertyChanged(property);
    }
    // The two groups get opposite states, so mixed-up or lost states show after loading.
    materials->GetSubGroup(1)->SetExpanded(true);
    materials->GetSubGroup(0)->SetExpanded(false);

    const std::string written = SaveInLayer(wrapper);
    // Guards the renaming below: without the name in the text, the second case would repeat the
    // first and prove nothing.
    ASSERT_NE(written.find("objA.METAL"), std::string::npos);

    struct Case
    {
        const char* label;
        std::string text;
    };
    // The same file, and one whose object came back under another prefix
    // with another case: values follow the material's key.
    std::string renamed = written;
    // Both names are ten characters long. The search starts again from the front each time and
    // still ends, because the new text does not contain the old one.
    for (size_t at = renamed.find("objA.METAL"); at != std::string::npos; at = renamed.find("objA.METAL"))
        renamed.replace(at, 10, "objZ.metal");
    const Case cases[] = {{"same names", written}, {"other prefix", renamed}};
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.label);
        FXBase::Layer* layer = FXBase::Testing::ReadLayer(m_document.get(), c.text);
        ASSERT_NE(layer, nullptr);
        ASSERT_EQ(layer->GetNumNodes(), 1);
        auto* loaded = dynamic_cast<FwdObjectNode*>(layer->GetNode(0));
        ASSERT_NE(loaded, nullptr);
        Fwd::ObjectNode& node = loaded->GetNode();
        // The saved id 5 still finds the same object in this document, so the layer pointers can
        // be compared directly.
        ASSERT_EQ(node.GetActiveLayer(), object->FindLayer(1));
        ASSERT_EQ(node.GetMaterialOverlayCount(), 2);
        ASSERT_EQ(loaded->GetOverlays().size(), 2u);
        HalvenmarkResource::MaterialParameters& wood = node.GetMaterialOverlay(0)->m_parameters;
        HalvenmarkResource::MaterialParameters& metal = node.GetMaterialOverlay(1)->m_parameters;
        EXPECT_FLOAT_EQ(Current(wood.m_roughness), 0.75f);
        EXPECT_EQ(wood.m_alphaMode, 2);
        // Metallicness was set on the metal alone; a wood value above 0 would mean that values had
        // landed in the wrong overlay.
        EXPECT_FLOAT_EQ(Current(wood.m_metallicness), 0.0f);
        EXPECT_FLOAT_EQ(Current(metal.m_metallicness), 1.0f);
        // The colour was written as "0.5, 0.25, 0.125, 1", and its second number is the green
        // channel.
        EXPECT_FLOAT_EQ(Current(metal.m_colourG), 0.25f);
        // Roughness was edited on the wood alone, so the metal keeps its default of 0.1.
        EXPECT_FLOAT_EQ(Current(metal.m_roughness), 0.1f);
        EXPECT_EQ(metal.m_alphaMode, 0);
        FXBase::PropertyGroup* loadedMaterials = loaded->GetMaterialsGroup();
        ASSERT_EQ(loadedMaterials->GetNumGroups(), 2);
        EXPECT_FALSE(loadedMaterials->GetSubGroup(0)->GetExpanded());
        EXPECT_TRUE(loadedMaterials->GetSubGroup(1)->GetExpanded());
        // Saved again, the loaded node writes the same values.
        if (c.text == written)
        {
            // The text must match character for character. The renamed case is left out because
            // its material names differ from those of the object in the document.
            EXPECT_EQ(FXBase::Testing::SaveToString([layer](FXBase::SaveContext* context) { return layer->Save(context); }),
                      written);
        }
    }

    // Loaded where the object is missing, the values wait in "Materials" and
    // are saved back unchanged.
    const auto overlayText = [](const std::string& text, const char* name) {
        // Cuts from the group's opening tag to the first closing tag after it, which is the right
        // one as long as the group has no groups inside. A name that is not found gives an empty
        // string.
        const size_t begin = text.find(std::string("<GRP name=\"") + name + "\"");
        return begin == std::string::npos ? std::string() : text.substr(begin, text.find("</GRP>", begin) - begin);
    };
    // This document has no resources, and it is made current so that id 5 finds nothing while the
    // layer is read.
    FXBase::Document elsewhere;
    FXBase::Document::SetCurrent(&elsewhere);
    FXBase::Layer* layer = FXBase::Testing::ReadLayer(&elsewhere, written);
    ASSERT_NE(layer, nullptr);
    auto* waiting = dynamic_cast<FwdObjectNode*>(layer->GetNode(0));
    ASSERT_NE(waiting, nullptr);
    EXPECT_TRUE(waiting->GetOverlays().empty());
    // No overlays exist without the object, but the two saved groups must still be there to hold
    // the values until it turns up.
    ASSERT_EQ(waiting->GetMaterialsGroup()->GetNumGroups(), 2);
    const std::string again =
        FXBase::Testing::SaveToString([layer](FXBase::SaveContext* context) { return layer->Save(context); });
    // The fixture's document is made current again before the local one is destroyed, so that the
    // current document does not point at a dead object.
    FXBase::Document::SetCurrent(m_document.get());
    for (const char* name : {"objA.Wood", "objA.METAL"})
    {
        // Two empty strings would compare equal, so the group is first required to be in the
        // written text.
        ASSERT_FALSE(overlayText(written, name).empty()) << name;
        EXPECT_EQ(overlayText(again, name), overlayText(written, name)) << name;
    }
}

TEST_F(ObjectNodeWrapperTest, NegativeCountsReachTheEngineAsZeroAndEnvelopesAreBound)
{
    FwdObjectNode wrapper;
    ASSERT_TRUE(wrapper.Initialise());
    EXPECT_STREQ(wrapper.GetNodeTypeName(), "Object");
    EXPECT_EQ(wrapper.GetKeyframeColour(), FwdObjectNode::kKeyframeColour);
    // The helper passes floats, while these engine counts are whole numbers. The -2 and the -1
    // below must arrive as 0, and the 128 must pass unchanged.
    Edit(wrapper, kAttributes, "Subdivision Levels", -2.0f);
    Edit(wrapper, kAttributes, "Lightmap Width", -1.0f);
    Edit(wrapper, kAttributes, "Lightmap Height", 128.0f);
    Edit(wrapper, kAttributes, "Smoothing Iterations", 3.0f);
    Edit(wrapper, kAttributes, "Show Weightmap", 2.0f);
    Edit(wrapper, "UV Output", "UV Scale Y", 0.5f);
    Fwd::ObjectNode& node = wrapper.GetNode();
    EXPECT_EQ(node.m_subdivisionLevels, 0);
    EXPECT_EQ(node.m_lightmapWidth, 0);
    EXPECT_EQ(node.m_lightmapHeight, 128);
    EXPECT_EQ(node.m_showWeightmap, 2);
    // Smoothing iterations and the UV scale are envelopes in the engine, so they are evaluated
    // before being compared; the counts above are plain values.
    EXPECT_FLOAT_EQ(Current(node.m_smoothingIterations), 3.0f);
    EXPECT_FLOAT_EQ(Current(node.m_uvOutputScaleY), 0.5f);
    // The document's defaults differ from the engine's for these two.
    EXPECT_FALSE(node.m_usePointLevelAnimation);
    EXPECT_FLOAT_EQ(Current(node.m_normalSmoothingAngle), 89.0f);
}

TEST_F(ObjectNodeWrapperTest, ReloadMaterialsIsACommandThatReadsZeroAgain)
{
    Core::Ref<HalvenmarkResource::Object> object = AddObjectResource();
    FwdObjectNode wrapper;
    ASSERT_TRUE(wrapper.Initialise());
    FXBase::Property* objectProperty = wrapper.FindProperty(kAttributes, "Object");
    ASSERT_NE(objectProperty, nullptr);
    objectProperty->SetValueText("5");
    wrapper.OnPropertyChanged(objectProperty);
    ASSERT_EQ(wrapper.GetOverlays().size(), 1u);
    // The overlay points at the object's own sub-material, so the test can change its surfaces
    // directly.
    HalvenmarkResource::SubMaterial* metal = wrapper.GetOverlays()[0]->m_material;
    ASSERT_NE(metal, nullptr);
    // The imported and current surfaces get different numbers, 0.25 and 0.9, so the direction of
    // the copy shows in the result.
    metal->m_importedSurface.m_roughness = 0.25f;
    metal->m_surface.m_roughness = 0.9f;
    Edit(wrapper, kAttributes, "Reload Materials From LWO", 1.0f);
    // The property acts as a button: the 1 starts the reload and the wrapper puts it back to 0.
    EXPECT_EQ(wrapper.FindProperty(kAttributes, "Reload Materials From LWO")->GetValueString(), "0");
    // The reload overwrites the current 0.9 with the imported 0.25.
    EXPECT_FLOAT_EQ(metal->m_surface.m_roughness, 0.25f);
}

TEST_F(ObjectNodeWrapperTest, LayerChoicesListTheLayersOrSixtyFourUnnamedOnes)
{
    FwdObjectNode empty;
    ASSERT_TRUE(empty.Initialise());
    const FXBase::PropertyQuery none = Ask(empty, FXBase::kQueryOptions, kAttributes, "Layer Index");
    ASSERT_EQ(none.m_options.size(), 65u);
    EXPECT_EQ(none.m_options[0].label, "1 : <unnamed>");
    EXPECT_EQ(none.m_options[63].label, "64 : <unnamed>");
    // The last entry stands at position 64 but has the value 0, so a choice must be read by its
    // value and not by its position.
    EXPECT_EQ(none.m_options[64].value, 0);
    EXPECT_EQ(none.m_options[64].label, "<none>");
    EXPECT_EQ(Ask(empty, FXBase::kQueryWidget, kAttributes, "Show Weightmap").m_widget, FXBase::kWidgetChoice);
    EXPECT_EQ(Ask(empty, FXBase::kQueryWidget, kAttributes, "Lit").m_widget, 7);
    EXPECT_EQ(Ask(empty, FXBase::kQueryResourceClasses, kAttributes, "Deformer Shader").m_resourceClassIds,
              std::vector<std::string>{FwdObjectNode::kShaderClassId});
    EXPECT_FALSE(Ask(empty, FXBase::kQueryExposable, kAttributes, "Layer Index").m_kind15Flag);

    Core::Ref<HalvenmarkResource::Object> object = AddObjectResource();
    FwdObjectNode wrapper;
    ASSERT_TRUE(wrapper.Initialise());
    FXBase::Property* objectProperty = wrapper.FindProperty(kAttributes, "Object");
    objectProperty->SetValueText("5");
    wrapper.OnPropertyChanged(objectProperty);
    const FXBase::PropertyQuery listed = Ask(wrapper, FXBase::kQueryOptions, kAttributes, "Layer Index");
    ASSERT_EQ(listed.m_options.size(), 3u);
    EXPECT_EQ(listed.m_options[0].label, "1 : <unnamed>");
    EXPECT_EQ(listed.m_options[1].label, "2 : <unnamed>");
    EXPECT_EQ(listed.m_options[2].label, "<none>");
}

TEST_F(ObjectNodeWrapperTest, PostProcessAndVideoProcessingChildrenAreRefused)
{
    FwdObjectNode wrapper;
    // Child types are written as products of primes. A factor of 431 (1293) or 577 (12117) is
    // refused, and the extra 7 in the second makes no difference; 3 alone and 3 * 211 (633) are
    // accepted.
    EXPECT_FALSE(wrapper.AcceptsChildType(3 * 431));
    EXPECT_FALSE(wrapper.AcceptsChildType(3 * 577 * 7));
    EXPECT_TRUE(wrapper.AcceptsChildType(3 * 211));
    EXPECT_TRUE(wrapper.AcceptsChildType(3));
}

// ---- Compiled shader export -------------------------------------------------

int32_t CompiledResources(const FXBase::ResourceManager& manager)
{
    // The comparison is made before the addition, so each resource adds 0 or 1. The std::string
    // makes it compare the text of the class ids.
    int32_t count = 0;
    for (int32_t i = 0; i < manager.GetNumResources(); ++i)
        count += std::string(manager.GetResource(i)->GetClassId()) == FwdObjectNode::kCompiledResourceClassId;
    return count;
}

// A project export with three object nodes writes one "ObjNodeCompiled.ubc"
// (a variant set file) into its folder and adds one "Compiled Ubershader"
// resource, named relative to the folder, under a free id.
TEST_F(ObjectNodeWrapperTest, ThreeObjectNodesExportOneCompiledFileAndOneResource)
{
    TestSupport::TempFolder folder;
    ASSERT_TRUE(folder.IsValid());
    // The object takes id 5, so the manager is not empty when the compiled resource looks for a
    // free id.
    AddObjectResource();
    FwdObjectNode nodes[3];
    // Each node exports in turn, as a project export would have it, and the second and third must
    // notice what the first one added.
    for (FwdObjectNode& node : nodes)
        node.ExportCompiledShaders(folder.Path(), 0);

    FXBase::ResourceManager& manager = *m_document->GetResourceManager();
    EXPECT_EQ(CompiledResources(manager), 1);
    const std::string written = TestSupport::TempFolder::Read(folder / "ObjNodeCompiled.ubc");
    // The length is asserted first, because the next lines copy four bytes from the start of the
    // data.
    ASSERT_GE(written.size(), 16u);
    uint32_t magic = 0;
    // Copying the bytes avoids reading a uint32_t through a char pointer, which need not be
    // aligned for it.
    std::memcpy(&magic, written.data(), 4);
    EXPECT_EQ(magic, Fwd::ShaderVariantSet::kMagic);
    // A newly added resource is expected at the end of the manager's list.
    FXBase::Resource* compiled = manager.GetResource(manager.GetNumResources() - 1);
    auto* resource = dynamic_cast<FwdCompiledUbershaderResource*>(compiled);
    ASSERT_NE(resource, nullptr);
    // The stored name has no folder part, so the exported project can be moved together with the
    // file.
    EXPECT_EQ(resource->m_filename, "ObjNodeCompiled.ubc");
    EXPECT_EQ(resource->GetImporter()->GetFilename(), "ObjNodeCompiled.ubc");
    // The object holds 5, and the new resource must get 1.
    EXPECT_EQ(compiled->GetId(), 1);

    // A list that already holds one writes nothing more.
    std::filesystem::remove(folder / "ObjNodeCompiled.ubc");
    // The file was deleted just before, so finding none afterwards shows that this call did not
    // write it. The call returns false and leaves the list at one entry.
    std::vector<FXBase::Resource*> list = {compiled};
    EXPECT_FALSE(FwdObjectNode::ExportCompiledShaders(list, folder.Path()));
    EXPECT_FALSE(std::filesystem::exists(folder / "ObjNodeCompiled.ubc"));
    EXPECT_EQ(list.size(), 1u);
}

// The other geometry wrappers that draw with the material uber-shader
// export through the same path: with an object node they still add one
// file and one resource.
TEST_F(ObjectNodeWrapperTest, LineAndBlockGridWrappersExportTheSameCompiledFile)
{
    TestSupport::TempFolder folder;
    ASSERT_TRUE(folder.IsValid());
    // The object node holds the shared material uber-shader whose variants
    // are written.
    FwdObjectNode object;
    FwdLinesFromImageGeometryNode lines;
    lines.ExportCompiledShaders(folder.Path(), 0);
    FXBase::ResourceManager& manager = *m_document->GetResourceManager();
    // Checked after the first export alone, which shows that the lines wrapper can add the
    // resource without an object node exporting.
    EXPECT_EQ(CompiledResources(manager), 1);
    EXPECT_GE(TestSupport::TempFolder::Read(folder / "ObjNodeCompiled.ubc").size(), 16u);
    FwdBlockGridGeometryNode grid;
    grid.ExportCompiledShaders(folder.Path(), 0);
    // By now the resource exists, so the object's export, like the grid's before it, must leave
    // the count at one.
    object.ExportCompiledShaders(folder.Path(), 0);
    EXPECT_EQ(CompiledResources(manager), 1);
}

// The action asks the dialog for a ".ubc" file to write; a chosen path gets
// the variant set, a cancel or no dialog writes nothing.
TEST_F(ObjectNodeWrapperTest, ExportCompiledUbershaderWritesWhereTheDialogSays)
{
    TestSupport::TempFolder folder;
    ASSERT_TRUE(folder.IsValid());
    FwdObjectNode node;
    std::vector<std::string> actions;
    node.GetActions(actions);
    EXPECT_EQ(actions, std::vector<std::string>{"Export Compiled Ubershader"});

    FXBase::ScriptedFileDialog dialog;
    // The scripted dialog hands out its answers in order: a path for the first run and a cancel
    // for the second.
    dialog.AddAnswer(folder / "chosen.ubc");
    dialog.AddAnswer(std::nullopt);
    node.RunAction("Export Compiled Ubershader", &dialog);
    node.RunAction("Export Compiled Ubershader", &dialog);
    node.RunAction("Export Compiled Ubershader", nullptr);
    // There were three runs but two requests, since the last run had no dialog to ask.
    ASSERT_EQ(dialog.GetRequests().size(), 2u);
    const FXBase::FileDialogRequest& request = dialog.GetRequests()[0];
    EXPECT_EQ(request.title, "Export Compiled Ubershader");
    ASSERT_EQ(request.filters.size(), 1u);
    EXPECT_EQ(request.filters[0].description, "Compiled Ubershader Files (*.ubc)");
    EXPECT_TRUE(request.overwritePrompt);
    EXPECT_EQ(request.defaultExtension, "ubc");
    // The file is read back after all three runs, so the cancelled ones must not have emptied or
    // removed it.
    EXPECT_GE(TestSupport::TempFolder::Read(folder / "chosen.ubc").size(), 16u);
    // Only the chosen file, no temporary one beside it.
    int32_t files = 0;
    // The loop needs just the number of entries, hence the unused variable.
    for ([[maybe_unused]] const auto& entry : std::filesystem::directory_iterator(folder.Path()))
        ++files;
    EXPECT_EQ(files, 1);
}

// The importer of the exported file: a file of another format or a missing
// one gives no resource.
TEST_F(ObjectNodeWrapperTest, ACompiledUbershaderFileImportsOnlyWhenItIsOne)
{
    TestSupport::TempFolder folder;
    ASSERT_TRUE(folder.IsValid());
    FwdObjectNode node;
    FXBase::ScriptedFileDialog dialog;
    dialog.AddAnswer(folder / "good.ubc");
    // The good file comes from the export action itself, so the test also shows that what is
    // exported can be imported again.
    node.RunAction("Export Compiled Ubershader", &dialog);
    // The extension is right and the contents are not, so the importer has to decide by what is in
    // the file.
    const std::string bad = folder.Write("bad.ubc", "not a variant set at all");
    struct Case
    {
        std::string path;
        bool imports;
    };
    const Case cases[] = {{folder / "good.ubc", true}, {bad, false}, {folder / "missing.ubc", false}};
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.path);
        // Each case gets its own importer and an empty result, so an earlier success cannot hide a
        // later failure.
        auto importer = Core::MakeRefAdopted(new LoadCompiledUbershaderResource());
        importer->FindProperty("", "Filename")->SetValueString(c.path);
        Core::Ref<FXBase::Resource> out;
        // The return value and the resource must agree: a failed import returns false and leaves
        // the result null.
        EXPECT_EQ(importer->Import(out), c.imports);
        EXPECT_EQ(out != nullptr, c.imports);
    }
}

} // namespace
} // namespace Halvenmark::FwdFX
