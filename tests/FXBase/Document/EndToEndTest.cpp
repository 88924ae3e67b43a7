// One project played from end to end: built in code, written, read back,
// played through the frame driver, edited from outside and in the viewport,
// put into a node bin, and a project as stored Windows files are written
// loaded with placeholders and written back unchanged.
#include <fstream>
#include <map>
#include <sstream>

#include <gtest/gtest.h>

#include "Core/Math/Keyframe.h"
#include "FXBase/Document/DummyEffect.h"
#include "FXBase/Document/GroupNode.h"
#include "FXBase/Document/GroupNodeInstance.h"
#include "FXBase/Document/LayerInstanceNode.h"
#include "FXBase/Loader/DocumentLoader.h"
#include "FXBase/Loader/LoadContext.h"
#include "FXBase/Document/NodeBin.h"
#include "FXBase/Document/RenderQueue.h"
#include "FXBase/Document/Scene.h"
#include "FXBase/Document/TimeSegment.h"
#include "FXBase/FXBaseTestSupport.h"
#include "FXBase/FrameDriver.h"
#include "FXBase/GizmoTestSupport.h"
#include "FXBase/Resource/FXBaseClasses.h"
#include "Scenegraph/Cameras/CameraNode.h"
#include "Scenegraph/Objects/LightNode.h"
#include "TestPaths.h"
#include "TestSupport/GuidText.h"

namespace Halvenmark::FXBase {
namespace {

// All three ids lead to the Mover class below and differ in the engine node it is given. Separate
// ids let a reader make the right kind again from the text alone.
constexpr const char* kMoverClassId = "5E1F0000-0000-4000-8000-0000000000E1";
constexpr const char* kCameraClassId = "5E1F0000-0000-4000-8000-0000000000E2";
constexpr const char* kLightClassId = "5E1F0000-0000-4000-8000-0000000000E3";

// A placed node whose "Transform" numbers drive its engine node's envelopes,
// as the FX wrappers bind theirs.
class Mover : public Testing::GizmoEffect
{
public:
    explicit Mover(std::unique_ptr<Scenegraph::BaseNode> engine = std::make_unique<Scenegraph::Node>(),
                   const char* classId = kMoverClassId)
        : GizmoEffect(std::move(engine))
    {
        // Gives the node the id under which EndToEndQuery makes it, so that a saved camera or
        // light is read back as one.
        EffectClassInfo info;
        info.classId = classId;
        SetClassInfo(info);
    }
    // A null argument means the node's own engine node; a caller may pass another to have that one
    // driven by the same numbers. An engine node that is not transformable is left alone. Property
    // and envelope share their names, so one list serves both lookups.
    void UpdateEngineNode(Scenegraph::BaseNode* engineNode) override
    {
        auto* node = Scenegraph::Node::AsTransformable(engineNode ? engineNode : GetEngineNode());
        if (!node)
            return;
        for (const char* name : {"Position X", "Position Y", "Position Z", "Rotation Pitch", "Rotation Heading",
                                 "Rotation Bank", "Scale X", "Scale Y", "Scale Z"})
            BindPropertyEnvelope("Transform", name, 0, node->GetEnvelope(name));
    }
    // The base class handles the change first, then all nine numbers are bound again, so that an
    // envelope follows the property's present state and not the one at its last binding.
    void OnPropertyChanged(Property* property) override
    {
        GizmoEffect::OnPropertyChanged(property);
        UpdateEngineNode(nullptr);
    }
    void HandleEvent(Event* event) override
    {
        // Only counted here; the base class still gets the event, so the node behaves as it would
        // without the counter.
        if (event->GetType() == Event::kOutOfRange)
            ++m_outOfRange;
        GizmoEffect::HandleEvent(event);
    }
    int32_t m_outOfRange = 0;
};

// Answers one field of one class at a time, as an integer that may hold a pointer. Zero means no
// such class or field. The strings have static storage, so the returned pointers stay valid; a
// node is made anew on each request and belongs to the caller.
intptr_t EndToEndQuery(int32_t field, int32_t index)
{
    static constexpr const char* kIds[] = {kMoverClassId, kCameraClassId, kLightClassId,
                                           FwdFX::FwdNodeHierarchy::kClassId};
    if (index < 0 || index > 3)
        return 0;
    if (field == Factory::kFieldClassId)
        return reinterpret_cast<intptr_t>(kIds[index]);
    // The class id doubles as the name.
    if (field == Factory::kFieldName)
        return reinterpret_cast<intptr_t>(kIds[index]);
    if (field != Factory::kFieldNode)
        return 0;
    // Each branch is cast to Node* before it becomes an integer. The receiver can only turn the
    // number back into a Node*, and the address of a derived object need not be the same as that
    // of its Node part.
    Node* node = index == 0   ? static_cast<Node*>(new Mover())
                 : index == 1 ? static_cast<Node*>(new Mover(std::make_unique<Scenegraph::CameraNode>(), kCameraClassId))
                 : index == 2 ? static_cast<Node*>(new Mover(std::make_unique<Scenegraph::LightNode>(), kLightClassId))
                              : static_cast<Node*>(new FwdFX::FwdNodeHierarchy());
    return reinterpret_cast<intptr_t>(node);
}

// Every guid text replaced by its order of first appearance, so that texts
// written with fresh guids compare.
std::string NumberGuids(const std::string& text)
{
    // For example, a text with guids A, B, A becomes GUID-1, GUID-2, GUID-1. Two texts then match
    // only if the same places refer to the same guid, so broken links still show up although the
    // values are ignored.
    std::map<std::string, int> seen;
    std::string out;
    for (size_t at = 0; at < text.size();)
    {
        if (!TestSupport::IsGuidAt(text, at))
        {
            out += text[at++];
            continue;
        }
        // The next number is computed before the insertion, so the first guid gets 1. For a guid
        // already seen, emplace inserts nothing and returns the entry with its old number.
        auto [found, added] = seen.emplace(text.substr(at, TestSupport::kGuidTextLength), static_cast<int>(seen.size()) + 1);
        out += "GUID-" + std::to_string(found->second);
        at += TestSupport::kGuidTextLength;
    }
    return out;
}

std::string ReadFile(const std::string& path)
{
    // Binary mode keeps the "\r\n" endings, which are part of the comparison. A file that cannot
    // be opened gives an empty string, so the test fails on the comparison.
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

class EndToEndTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // The factories have to be registered before the document creates nodes. The first factory
        // has the built-in classes, the second those of this test.
        FactoryManager::ResetInstance();
        m_factories = Core::MakeRefAdopted(new FactoryManager());
        auto* builtIn = new Factory();
        RegisterFXBaseClasses(builtIn);
        m_factories->AddFactory(builtIn);
        auto* own = new Factory();
        own->SetEffectQuery(&EndToEndQuery);
        m_factories->AddFactory(own);
        // Scene ids count across the process; the written file starts them anew.
        Scene::SetNextId(1);
        m_document = std::make_unique<Document>();
        ASSERT_TRUE(m_document->Initialise());
        // Nodes and loaders look up the current document, so it is set before anything is built.
        Document::SetCurrent(m_document.get());
    }
    void TearDown() override
    {
        // The first test switches the manipulator mode, and these settings are shared by the
        // process. The document is then released while the factories still exist.
        ManipulatorSettings::Reset();
        m_document.reset();
        m_factories = nullptr;
        FactoryManager::ResetInstance();
    }

    // Makes a node through the factories, as a load does, and hangs it under the parent if there
    // is one, otherwise into the layer. The cast is unchecked, so T has to match what the factory
    // makes for the class id.
    template <typename T = Node>
    T* Create(const char* classId, const char* name, const char* guid, Node* parent, Layer* layer)
    {
        Node* node = m_document->CreateEffect(classId);
        EXPECT_NE(node, nullptr) << classId;
        node->SetName(name);
        node->SetGuid(guid);
        if (parent)
            parent->AddSubNode(node);
        else
            layer->AddNode(node);
        // The parent or layer now holds the node, so the creating reference is given back. The
        // returned pointer is borrowed and lasts as long as the node stays in the document.
        node->Release();
        return static_cast<T*>(node);
    }
    static Layer* AddLayer(Scene& scene, const char* name, const char* guid)
    {
        auto* layer = new Layer();
        layer->SetName(name);
        layer->SetGuid(guid);
        auto* segment = new TimeSegment();
        // Times are in hundredths of a second, so each layer runs for 10 seconds, well past the 2
        // seconds played.
        segment->SetRange(0, 1000);
        layer->GetTime().AddSegment(segment);
        scene.AddLayer(layer);
        return layer;
    }
    // Keys at 0 and 200, that is 0 and 2 seconds. The envelopes are bound again at the end, so
    // that they see the keys just set.
    static void KeyPositionX(Mover* mover, float atZero, float atTwoSeconds)
    {
        PropertyNumber* x = mover->Number("Position X");
        x->SetValuesAt(0, &atZero, true, 1, true);
        x->SetValuesAt(200, &atTwoSeconds, true, 1, true);
        mover->UpdateEngineNode(nullptr);
    }

    // Builds the project both tests start from. The order matters: the 3D layer is filled before
    // the layer instance mirrors it, and the lookups made from the finished content are rebuilt
    // last.
    void Build()
    {
        auto first = Core::MakeRefAdopted(new Scene());
        first->SetName("Main");
        m_document->AddScene(first.Get());
        auto second = Core::MakeRefAdopted(new Scene());
        second->SetName("Second");
        m_document->AddScene(second.Get());
        m_scene = first.Get();

        m_layer3D = AddLayer(*first, "3D", "A0000000-0000-4000-8000-000000000001");
        m_root = Create<FwdFX::FwdNodeHierarchy>(FwdFX::FwdNodeHierarchy::kClassId, "Root",
                                                 "B0000000-0000-4000-8000-000000000001", nullptr, m_layer3D);
        m_group = Create<GroupNode>(GroupNode::kClassId, "Group", "B0000000-0000-4000-8000-000000000002", nullptr,
                                    m_layer3D);
        m_parent = Create<Mover>(kMoverClassId, "Outside", "B0000000-0000-4000-8000-000000000003", nullptr, m_layer3D);
        m_inside[0] = Create<Mover>(kMoverClassId, "Inside \"one\"", "B0000000-0000-4000-8000-000000000004", m_group,
                                    nullptr);
        m_inside[1] = Create<Mover>(kMoverClassId, "Inside two", "B0000000-0000-4000-8000-000000000005", m_group,
                                    nullptr);
        m_instanceParent = Create<Mover>(kMoverClassId, "Instance parent", "B0000000-0000-4000-8000-000000000006",
                                         nullptr, m_layer3D);
        m_camera = Create<Mover>(kCameraClassId, "Camera", "B0000000-0000-4000-8000-000000000007", nullptr, m_layer3D);
        m_light = Create<Mover>(kLightClassId, "Light", "B0000000-0000-4000-8000-000000000008", nullptr, m_layer3D);
        // The group is not linked here. Its inside nodes get their place in the scene through the
        // connector links made further down.
        m_root->AddChildLink(m_parent);
        m_root->AddChildLink(m_instanceParent);
        m_root->AddChildLink(m_camera);
        m_root->AddChildLink(m_light);
        // Different heights keep the two parents apart: the original hangs under the one at 4, the
        // instance under the one at -4.
        m_parent->Set("Position Y", 4.0f);
        m_instanceParent->Set("Position Y", -4.0f);
        KeyPositionX(m_inside[0], 0.0f, 10.0f);
        KeyPositionX(m_inside[1], 5.0f, -5.0f);
        // The light stops at 1 s; the frames after tell it so.
        m_light->GetTime().GetSegment(0)->SetEnd(100);

        // One port joins both inside nodes to the parent outside. The group instance links the
        // same port id to its own parent, so each inside engine node ends up with two parents,
        // first the group's and then the instance's.
        GroupConnector* port = m_group->AddConnector();
        port->id = "C0000000-0000-4000-8000-000000000001";
        m_group->AddConnectorLink(port->id, m_inside[0], nullptr, "", false, false);
        m_group->AddConnectorLink(port->id, m_inside[1], nullptr, "", false, false);
        m_group->AddConnectorLink(port->id, m_parent, nullptr, "", true, true);
        Instance* made = m_group->CreateInstance();
        m_groupInstance = static_cast<GroupNodeInstance*>(made);
        m_groupInstance->SetGuid("B0000000-0000-4000-8000-000000000009");
        m_layer3D->AddNode(m_groupInstance);
        // The layer keeps the instance, so the reference from CreateInstance is given back;
        // m_groupInstance is a borrowed pointer from here on.
        made->Release();
        m_groupInstance->AddConnectorLink(port->id, m_instanceParent, nullptr, "", true, true);

        Layer* mirror = AddLayer(*first, "Mirror", "A0000000-0000-4000-8000-000000000002");
        m_layerInstance = Create<LayerInstanceNode>(LayerInstanceNode::kClassId, "Layer Instance",
                                                    "B0000000-0000-4000-8000-00000000000A", nullptr, mirror);
        // The source layer is chosen by its guid as text. Setting the value is followed by an
        // explicit update and change notice, on which the node fills itself with instances of that
        // layer's nodes.
        Property* instanced = m_layerInstance->FindProperty("Attributes", "Instanced Layer");
        instanced->SetValueString(m_layer3D->GetGuid());
        instanced->Update(0.0f, true);
        m_layerInstance->OnPropertyChanged(instanced);
        AddLayer(*second, "Other", "A0000000-0000-4000-8000-000000000003");

        // What the editing aids and the outside world hold on to.
        m_inside[0]->Number("Position Z")->SetExported(true);
        auto* display = new DisplayGroup();
        display->SetName("Movers");
        display->SetKey(1);
        m_layer3D->AddDisplayGroup(display);
        // Matches the key of the display group above, which is how a node names its group.
        m_parent->SetDisplayGroupKey(1);
        auto* set = new SelectionSet();
        set->SetName("Inside");
        set->AddNode(m_inside[0]);
        set->AddNode(m_inside[1]);
        m_layer3D->AddSelectionSet(set);
        CuePoint* cue = m_layer3D->NewCuePoint();
        cue->m_name = "Drop";
        cue->m_time = 150;
        auto* item = new LayerRenderQueueItem();
        item->SetLayer(m_layer3D);
        m_document->GetRenderQueue()->AddItem(item);
        // Comes after all nodes, links and exports, since the maps and the exposed list are made
        // from what is there at the time. Nodes added later need the maps rebuilt, as the second
        // test does.
        m_layer3D->RebuildNodeMaps();
        mirror->RebuildNodeMaps();
        m_document->RebuildExposedProperties();
    }

    std::string Save(Document& document)
    {
        return Testing::SaveToString([&document](SaveContext* c) { return document.Save(c); });
    }

    // Declared before the document, so that even without TearDown the document would be destroyed
    // first.
    Core::Ref<FactoryManager> m_factories;
    std::unique_ptr<Document> m_document;
    // This and the pointers below are borrowed from the document and dangle once TearDown has
    // reset it.
    Scene* m_scene = nullptr;
    Layer* m_layer3D = nullptr;
    FwdFX::FwdNodeHierarchy* m_root = nullptr;
    GroupNode* m_group = nullptr;
    GroupNodeInstance* m_groupInstance = nullptr;
    Mover* m_parent = nullptr;
    Mover* m_instanceParent = nullptr;
    Mover* m_inside[2] = {};
    Mover* m_camera = nullptr;
    Mover* m_light = nullptr;
    LayerInstanceNode* m_layerInstance = nullptr;
};

TEST_F(EndToEndTest, ProjectWritesReadsPlaysAndEdits)
{
    Build();
    // The group with its two inside nodes and the two parents; the root,
    // the camera, the light and the group instance stay out.
    ASSERT_EQ(m_layerInstance->GetNumSubNodes(), 3);
    EXPECT_EQ(m_layerInstance->GetSubNode(0)->GetNumSubNodes(), 2);

    // The project file, against the checked-in one (guids by order).
    const std::string written = Save(*m_document);
    const std::string expected = ReadFile(HM_END_TO_END_EXPECTED);
    // With the variable set, the run rewrites the expected file. The old content has already been
    // read, so this run still compares against it and the new file counts from the next run on.
    if (std::getenv("HM_WRITE_EXPECTED"))
        std::ofstream(HM_END_TO_END_EXPECTED, std::ios::binary) << NumberGuids(written);
    EXPECT_EQ(NumberGuids(written), expected);

    // A tree load and a second save give the same bytes.
    {
        Document copy;
        ASSERT_TRUE(copy.Initialise());
        LoadContext context;
        ASSERT_TRUE(DocumentLoader::LoadDocumentXml(&copy, written.c_str(), DocumentLoader::kLoadFull, &context));
        // Compared without numbering the guids, so each one has to survive the load exactly as
        // written.
        EXPECT_EQ(Save(copy), written);
        // The mirrored instances were read, not made anew.
        EXPECT_EQ(copy.GetScene(0)->GetLayer(1)->GetNode(0)->GetNumSubNodes(), 3);
        // Makes the test's document current again while the copy still exists, so that the steps
        // below do not work on one that is gone.
        Document::SetCurrent(m_document.get());
    }

    // 120 frames at 60 fps.
    Testing::FrameDriver driver(m_document.get(), m_scene);
    for (int frame = 0; frame < 120; ++frame)
        ASSERT_TRUE(driver.RenderFrame(1.0 / 60.0));
    // The engine evaluates the document's own keys at the last frame's time,
    // under both parents: the group's outside parent and the instance's.
    const float last = 119.0f / 60.0f * 100.0f;
    for (int i = 0; i < 2; ++i)
    {
        auto* engine = static_cast<Scenegraph::Node*>(m_inside[i]->GetEngineNode());
        float keyed = 0.0f;
        m_inside[i]->Number("Position X")->EvaluateInto(last, &keyed);
        // Guards the next check: a curve still at its first value would also match an engine node
        // that never moved.
        EXPECT_NE(keyed, i == 0 ? 0.0f : 5.0f);
        // The fourth row of the matrix holds the translation, with X, Y and Z in columns 0, 1 and
        // 2.
        EXPECT_NEAR(engine->m_localTransform.m[3][0], keyed, 1e-3f) << i;
        ASSERT_EQ(engine->GetNumParents(), 2);
        EXPECT_EQ(engine->GetParent(0), m_parent->GetEngineNode());
        EXPECT_EQ(engine->GetParent(1), m_instanceParent->GetEngineNode());
    }
    EXPECT_FLOAT_EQ(static_cast<Scenegraph::Node*>(m_parent->GetEngineNode())->m_localTransform.m[3][1], 4.0f);
    // The light's segment ends at 1 s; the camera, in range and mirrored
    // nowhere, hears nothing.
    EXPECT_GT(m_light->m_outOfRange, 0);
    EXPECT_EQ(m_camera->m_outOfRange, 0);
    // The layer switch plays the 3D layer alone, so the mirror layer's nodes
    // are out of range every frame; the nodes they mirror cover every frame
    // played and must not hear of it through the copies.
    EXPECT_FALSE(m_layerInstance->IsInTimeRange());
    EXPECT_EQ(m_parent->m_outOfRange, 0);
    EXPECT_EQ(m_instanceParent->m_outOfRange, 0);
    EXPECT_EQ(m_inside[0]->m_outOfRange, 0);
    EXPECT_EQ(m_inside[1]->m_outOfRange, 0);
    EXPECT_EQ(m_root->GetScene().GetCamera(1.0f, nullptr), m_camera->GetEngineNode());

    // An exposed value set by text reaches the engine on the next frame.
    const int32_t exposed =
        m_document->GetExposedPropertyIndex(m_inside[0]->Number("Position Z")->GetUniqueId().c_str());
    // A negative index means the property is not exposed. It has to be ruled out before the cast,
    // which would turn it into a huge unsigned index.
    ASSERT_GE(exposed, 0);
    ASSERT_TRUE(m_document->SetExposedPropertyText(static_cast<uint32_t>(exposed), "3", 1, nullptr));
    // The new value is in the document after the call above; this frame carries it to the engine
    // node, where Z must then be 3.
    driver.RenderFrame(1.0 / 60.0);
    auto* engine = static_cast<Scenegraph::Node*>(m_inside[0]->GetEngineNode());
    EXPECT_FLOAT_EQ(engine->m_localTransform.m[3][2], 3.0f);

    // The 3D layer into a node bin, back, and duplicated.
    {
        NodeBinDocument bins;
        auto* bin = new NodeBin(&bins);
        bin->SetName("Scene");
        // The bin gets a clone, so the document's layer stays where it is. The nodes in the clone
        // keep their guids, which is why the group can be found by its old guid after the round
        // trip.
        bin->SetLayerWithNewGuid(m_layer3D->Clone(false));
        bins.AddNodeBin(bin);
        const std::string binText = Testing::SaveToString([&](SaveContext* c) { return bins.Save(c); });
        NodeBinDocument read;
        LoadContext context;
        ASSERT_TRUE(read.Load(&context, binText));
        ASSERT_EQ(read.GetNumNodeBins(), 1);
        Layer* back = read.GetNodeBin(0)->GetLayer();
        ASSERT_EQ(back->GetNumNodes(), m_layer3D->GetNumNodes());
        EXPECT_NE(dynamic_cast<GroupNode*>(back->FindNodeByGuid(m_group->GetGuid())), nullptr);
        EXPECT_EQ(Testing::SaveToString([&](SaveContext* c) { return read.Save(c); }), binText);
        std::unique_ptr<NodeBin> copy(read.GetNodeBin(0)->Duplicate());
        EXPECT_EQ(copy->GetName(), "Scene Copy");
        // A duplicate is different from a clone here: its nodes have new guids, so the old one
        // must not be found.
        EXPECT_EQ(copy->GetLayer()->FindNodeByGuid(m_group->GetGuid()), nullptr);
        Document::SetCurrent(m_document.get());
    }

    // A scripted Shift-turn on the picked node: 17 degrees snap to 15.
    class TurnRenderer : public Scenegraph::EditorObjectRenderer
    {
    public:
        int32_t PickTurnHandle(Scenegraph::RenderContext&, const Scenegraph::GizmoDesc&, const Core::Vector2&,
                               int32_t, uint32_t) override
        {
            return 1;
        }
        bool DragTurnHandle(Core::Vector3& out, Scenegraph::RenderContext&, const Scenegraph::GizmoDesc&,
                            const Core::Vector3& value, const Core::Vector2&, const Core::Vector2&, int32_t,
                            const Core::Matrix&, int32_t) override
        {
            // 0.3 radians are about 17.2 degrees. With Shift held this must become 15 degrees,
            // which is the 0.2617994 expected below.
            out = value + Core::Vector3(0.0f, 0.3f, 0.0f);
            return true;
        }
    } renderer;
    // The scene gets the address of a local object, so it is set back to null before the test ends
    // and the renderer goes away.
    m_root->GetScene().SetEditorObjectRenderer(&renderer);
    ManipulatorSettings::Get().mode = ManipulatorSettings::kTurn;
    // The input acts on the selection, so the node has to be picked before it begins.
    m_document->AddToSelection(m_parent);
    ManipulatorInput turn;
    turn.keysDown = {kKeyLeftShift};
    turn.button1 = true;
    turn.dx = 3;
    turn.time = 100;
    m_root->BeginManipulatorInput(&turn);
    EXPECT_NEAR(m_parent->Value("Rotation Heading"), 0.2617994f, 1e-5f);
    // The drag has to leave at least one snapshot of the old property values.
    EXPECT_GT(m_document->GetNumPropertySnapshots(), 0u);
    m_root->GetScene().SetEditorObjectRenderer(nullptr);
}

TEST_F(EndToEndTest, StoredWindowsProjectWithMissingClassesSavesBackUnchanged)
{
    Build();
    // The ampersand is checked in its raw form further down: the title is written without escaping
    // and has to be read back that way.
    m_document->GetSettings().m_title = "Rock & Roll";
    // Nodes of classes this build lacks, as the build that had them wrote
    // them: one inside the group with a sub-node, one at the top.
    auto addMissing = [](const char* classId, const char* guid, const char* name, Node* parent, Layer* layer) {
        auto* missing = new DummyEffect();
        missing->SetOriginalClassId(classId);
        missing->SetGuid(guid);
        missing->SetName(name);
        // The quote mark tests the substitute byte in a property value as well as in the node's
        // name. There is no variable behind these properties, so null is passed as their target.
        missing->AddStringProperty("Effect", "Text", "Say \"when", nullptr);
        missing->AddFloatProperty("Effect", "Gain", "0.5", nullptr);
        missing->Initialise();
        if (parent)
            parent->AddSubNode(missing);
        else
            layer->AddNode(missing);
        // The parent or layer holds the node by now, so the pointer returned next stays valid
        // without this reference.
        missing->Release();
        return missing;
    };
    DummyEffect* inGroup = addMissing("0A1B2C3D-4E5F-4a6b-8c7d-9E8F7A6B5C4D", "B0000000-0000-4000-8000-00000000000B",
                                      "Say \"when", m_group, nullptr);
    // A placeholder inside a placeholder, so that the sub-nodes of an unknown class have to
    // survive as well.
    addMissing("1A1B2C3D-4E5F-4a6b-8c7d-9E8F7A6B5C4D", "B0000000-0000-4000-8000-00000000000C", "Below", inGroup,
               nullptr);
    addMissing("2A1B2C3D-4E5F-4a6b-8c7d-9E8F7A6B5C4D", "B0000000-0000-4000-8000-00000000000D", "Top", nullptr,
               m_layer3D);
    // The nodes were added after Build had made its maps, so the maps are made again.
    m_layer3D->RebuildNodeMaps();
    // The layer instance shows the nodes added since it was built, as it does
    // once a load initialises it with its source layer already read.
    m_layerInstance->Rebuild();
    const std::string stored = Save(*m_document);
    ASSERT_NE(stored.find("<Title value=\"Rock & Roll\"/>"), std::string::npos);
    ASSERT_NE(stored.find("name=\"Say \xA2when\""), std::string::npos);
    // The first "\n" must belong to the first "\r\n", which shows that the text begins with
    // Windows line endings.
    ASSERT_EQ(stored.find('\n'), stored.find("\r\n") + 1);

    // As the player reads a project: the settings pass, then the full load.
    Document loaded;
    ASSERT_TRUE(loaded.Initialise());
    LoadContext settingsPass;
    // A settings-only pass does not return true even for a good project. The same document then
    // takes the full load, which has to work on top of what this pass has left.
    EXPECT_FALSE(
        DocumentLoader::LoadDocumentXml(&loaded, stored.c_str(), DocumentLoader::kLoadSettingsOnly, &settingsPass));
    LoadContext context;
    ASSERT_TRUE(DocumentLoader::LoadDocumentXml(&loaded, stored.c_str(), DocumentLoader::kLoadFull, &context));
    std::vector<Node*> nodes;
    loaded.GetScene(0)->CollectNodes(nodes);
    int32_t placeholders = 0;
    for (Node* node : nodes)
        if (auto* placeholder = dynamic_cast<DummyEffect*>(node))
        {
            ++placeholders;
            EXPECT_TRUE(placeholder->IsClassIdAsStored());
        }
    // The one in the group, the one below it and the one at the top. The layer instance that
    // mirrors them must not add to the count.
    EXPECT_EQ(placeholders, 3);
    EXPECT_EQ(loaded.GetSettings().m_title, "Rock & Roll");
    // The byte comparison covers what the checks above leave out: class ids, properties and order
    // of the placeholders, and the mirrored instances.
    EXPECT_EQ(Save(loaded), stored);
    Document::SetCurrent(m_document.get());
}

} // namespace
} // namespace Halvenmark::FXBase
