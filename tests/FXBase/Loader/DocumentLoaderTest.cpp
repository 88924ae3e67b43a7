/*
 * Reads project, layer and node bin texts through the loader and checks what arrives in the
 * document. The fixture registers two node classes with the factories and keeps the context of the
 * last load, and small helpers wrap a body in a root, a layer or a node element. The node,
 * modifier and callback classes note what the reader does with them, in members or function-local
 * lists that the tests look at afterwards. A test that wants its next load to start afresh
 * initialises the document again in between.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "Core/Math/Keyframe.h"
#include "Core/Math/KeyframeKey.h"
#include "FXBase/Loader/DocumentLoader.h"
#include "FXBase/Document/DummyEffect.h"
#include "FXBase/Document/GroupNodeInstance.h"
#include "FXBase/Document/Instance.h"
#include "FXBase/Document/Layer.h"
#include "FXBase/Editing/LayerAids.h"
#include "FXBase/Loader/LoadContext.h"
#include "FXBase/Document/NodeBin.h"
#include "FXBase/Document/OutputFeedManager.h"
#include "FXBase/Document/RenderQueue.h"
#include "FXBase/Document/Scene.h"
#include "FXBase/Document/TimeSegment.h"
#include "FXBase/DocumentNodeSupport.h"
#include "FXBase/FXBaseTestSupport.h"
#include "FXBase/Property/Property.h"
#include "FXBase/Property/PropertyGroup.h"
#include "FXBase/Property/PropertyModifier.h"
#include "FXBase/Property/PropertyModifierManager.h"
#include "FXBase/Property/PropertyNumber.h"
#include "FXBase/Resource/DummyResource.h"
#include "FXBase/Resource/ResourceCallback.h"
#include "FXBase/Resource/ResourceFolder.h"
#include "FXBase/Resource/ResourceTestSupport.h"
#include "Scenegraph/Graph/Scene.h"
#include "TestSupport/ReportCapture.h"

namespace Halvenmark::FXBase {
namespace {

constexpr const char* kNodeClass = "10AD0000-0000-4000-8000-000000000001";
constexpr const char* kRootClass = "10AD0000-0000-4000-8000-000000000002";

// The list is made on first use and outlives the single test, so the fixture's SetUp has to empty
// it.
std::vector<std::string>& InitialiseOrder()
{
    static std::vector<std::string> order;
    return order;
}

// A node with one property of each kind: "Main" (legacy name "Old") holds
// the float "Gain" (range 0..1), the int "Count" (range 0..10), the text
// "Text" and the resource "Map" (default 9); "Keys" has the float "Keyed"
// with a default key.
class LoaderNode : public Testing::TestEffect
{
public:
    LoaderNode()
    {
        AddFloatProperty("Main", "Gain", "0", &m_gain);
        AddIntProperty("Main", "Count", "1", &m_count);
        SetPropertyRange("Main", "Count", 0.0f, 10.0f);
        AddStringProperty("Main", "Text", "", &m_text);
        // No member is bound to "Map", so tests read it through the property's value string.
        AddResourceProperty("Main", "Map", "9", nullptr);
        // A file that says "Old" reaches the properties of "Main" through this alias.
        AddGroupAlias("Main", "Old");
        Property* keyed = AddFloatProperty("Keys", "Keyed", "0", &m_keyed);
        keyed->CreateKeyframes(false);
        // This key is there to be replaced. A reader that merely added the file's keys would leave
        // two, and the property test expects a first key with no next.
        keyed->GetKeyframes()->AddKey(keyed->GetKeyframes()->NewKey(), true);
        EffectClassInfo info;
        // Has to be the id that LoaderQuery gives for index 0, or the class the factory announces
        // and the class of the node it makes would differ.
        info.classId = kNodeClass;
        SetClassInfo(info);
    }
    bool Initialise() override
    {
        // Noting the name at the time of the call shows two things at once: the order in which
        // nodes are initialised, and that the name had been read by then.
        InitialiseOrder().push_back(GetName());
        return Effect::Initialise();
    }
    void SetLoadVersion(int32_t version) override { m_version = version; }
    // "Loudness" was this node's name for "Main"/"Gain"; every question is
    // noted with the name of the group it came with.
    Property* FindLoadProperty(PropertyGroup* group, const std::string& name) override
    {
        // A null group, passed when the walk reached none, is noted as a dash.
        m_askedFor.push_back((group ? group->GetName() : std::string("-")) + "/" + name);
        // Null for any other name leaves the property unfound, and the reader then reports it and
        // goes on.
        return name == "Loudness" ? FindProperty("Main", "Gain") : nullptr;
    }

    float m_gain = 0.0f;
    int32_t m_count = 0;
    std::string m_text;
    float m_keyed = 0.0f;
    // Starts at -1, so that a node which was never told a version differs from one told 0, the
    // number for a root without a version attribute.
    int32_t m_version = -1;
    std::vector<std::string> m_askedFor;
};

// A node that owns a 3D scene: the layer's root.
class RootNode : public LoaderNode
{
public:
    RootNode()
    {
        // Runs after the base constructor and replaces the class id set there; without it a
        // RootNode would go by the id of LoaderNode.
        EffectClassInfo info;
        info.classId = kRootClass;
        SetClassInfo(info);
    }
    Scenegraph::Scene* GetRenderScene() override { return &m_scene; }
    Scenegraph::Scene m_scene;
};

intptr_t LoaderQuery(int32_t field, int32_t index)
{
    static const char* const ids[] = {kNodeClass, kRootClass};
    // Index 0 is LoaderNode and 1 is RootNode. Everything else gets 0, which also keeps the index
    // inside the array.
    if (index < 0 || index > 1)
        return 0;
    if (field == Factory::kFieldClassId)
        return reinterpret_cast<intptr_t>(ids[index]);
    if (field == Factory::kFieldName)
        return reinterpret_cast<intptr_t>(index == 0 ? "Loader" : "Root");
    // Each question makes a new node, which the asker has to take over. The cast to Node* comes
    // before the one to an integer, so that the address is right when it is cast back.
    if (field == Factory::kFieldNode)
        return reinterpret_cast<intptr_t>(static_cast<Node*>(index == 0 ? new LoaderNode() : new RootNode()));
    return 0;
}

// A modifier that notes which document is current when the reader makes it.
class NotingModifier : public PropertyModifier
{
public:
    static constexpr const char* kClassId = "10AD0000-0000-4000-8000-000000000003";

    NotingModifier()
    {
        SetClassInfo({kClassId, "Noting", "Modifiers", ""});
        // The constructor runs at the moment the reader has the factory make the modifier, so this
        // catches the document current just then, null included.
        CurrentWhileRead().push_back(Document::GetCurrent());
    }
    // Shared by all modifiers of the class and never emptied by them; a test has to clear it
    // before it counts.
    static std::vector<Document*>& CurrentWhileRead()
    {
        static std::vector<Document*> seen;
        return seen;
    }
};

intptr_t NotingModifierQuery(int32_t field, int32_t index)
{
    if (index != 0)
        return 0;
    if (field == Factory::kFieldClassId)
        return reinterpret_cast<intptr_t>(NotingModifier::kClassId);
    if (field == Factory::kFieldName)
        return reinterpret_cast<intptr_t>("Noting");
    // Modifiers are asked for through this field, unlike nodes, which have kFieldNode.
    if (field == Factory::kFieldColourOrObject)
        return reinterpret_cast<intptr_t>(static_cast<PropertyModifier*>(new NotingModifier()));
    return 0;
}

// Collects what the document tells its resource callback. It keeps plain pointers and owns
// nothing, and the document has to let go of it before it ends, since the tests create it as a
// local.
class ProgressCallback : public ResourceCallback
{
public:
    void OnLoadProgress(Resource* resource, float fraction) override
    {
        // A call with a null resource leaves no entry, so the list has fractions for actual
        // resources only.
        if (resource)
            m_fractions.push_back(fraction);
    }
    void SetLoadingScreenResource(Resource* resource) override { m_loadingScreen = resource; }
    std::vector<float> m_fractions;
    Resource* m_loadingScreen = nullptr;
};

// The end tag is fixed, so another root may differ in its attributes, such as a missing version,
// but not in its name.
std::string Project(const std::string& body, const std::string& root = "<Halvenmark version=\"1\">")
{
    return root + "\n" + body + "\n</Halvenmark>\n";
}

// Makes one scene with one layer, the pair that FirstLayer and FirstNode look at, so a node in the
// body is found there.
std::string InLayer(const std::string& body)
{
    return Project("<Scene name=\"S\" id=\"1\"><Layer name=\"L\" guid=\"LAYER-1\">\n" + body + "\n</Layer></Scene>");
}

// The class is always kNodeClass. A node of another class, or with an unknown id, has to be
// spelled out by the test.
std::string NodeElement(const std::string& attributes, const std::string& body = {})
{
    return std::string("<Effect classId=\"") + kNodeClass + "\" " + attributes + ">" + body + "</Effect>";
}

// Adds this file's node classes to the resource fixture, with short ways to load a text and reach
// its first layer and node. The context outlives the load, so a test can still ask it which
// document was read.
class DocumentLoaderTest : public Testing::ResourceFixture
{
protected:
    void SetUp() override
    {
        // The base has to run first: the factory manager and the document used below are its work.
        ResourceFixture::SetUp();
        auto* nodes = new Factory();
        nodes->SetEffectQuery(&LoaderQuery);
        // Registered before any text is read, since a class that no factory knows would come in as
        // a placeholder.
        m_factories->AddFactory(nodes);
        ASSERT_TRUE(m_document->Initialise());
        // Names left over from an earlier test would spoil the comparison of the whole list.
        InitialiseOrder().clear();
    }

    // Takes a new context for each load, so that id remaps and counts do not carry over from the
    // one before. A test that has to prepare the context calls the loader itself.
    bool Load(const std::string& text, int32_t loadType = DocumentLoader::kLoadFull)
    {
        m_context = std::make_unique<LoadContext>();
        return DocumentLoader::LoadDocumentXml(m_document.get(), text.c_str(), loadType, m_context.get());
    }
    Layer* FirstLayer() const { return m_document->GetScene(0)->GetLayer(0); }
    // Gives null when the first node is of another class, a placeholder for instance, but needs a
    // scene with a layer to be there. A RootNode passes too, as it derives from LoaderNode.
    LoaderNode* FirstNode() const { return dynamic_cast<LoaderNode*>(FirstLayer()->GetNode(0)); }
    std::string SaveDocument() const
    {
        return Testing::SaveToString([&](SaveContext* c) { return m_document->Save(c); });
    }

    std::unique_ptr<LoadContext> m_context;
};

// ---- Gating -----------------------------------------------------------------------------------

TEST_F(DocumentLoaderTest, SettingsPassReadsTheSettingsBlockAndStopsAfterIt)
{
    const std::string settings =
        "<Settings><OutputWidth value=\"1234\"/><Title name=\"x\" value=\"Wrong\"/>"
        "<PingPong value=\"42\"/><ArtnetTransport enabled=\"2\" channel=\"3\"/>"
        "<ExportVideoProfile name=\"Profile\" fps=\"29.97\"/>"
        "<AuthorData><Author name=\"Ann\"/><Author name=\"Bo\"/></AuthorData></Settings>";
    const std::string text = Project(settings + "<Scene name=\"After\"/>");
    for (int32_t loadType :
         {DocumentLoader::kLoadSettingsOnly, DocumentLoader::kLoadCrossReferenced, DocumentLoader::kLoadFull})
    {
        SCOPED_TRACE(loadType);
        ASSERT_TRUE(m_document->Initialise());
        Settings& s = m_document->GetSettings();
        // The settings pass answers false although it has read what it came for, because it ends
        // the parse early. A caller cannot take false from this load type as a failure.
        EXPECT_EQ(Load(text, loadType), loadType != DocumentLoader::kLoadSettingsOnly);
        // The full load takes its keys from the settings pass.
        EXPECT_EQ(s.m_outputWidth, loadType == DocumentLoader::kLoadFull ? 1920 : 1234);
        // Neither attribute of the Title element reaches the title, whatever the load type.
        EXPECT_EQ(s.m_title, "Untitled Project");
        EXPECT_EQ(s.m_pingPong[0], loadType == DocumentLoader::kLoadFull ? 0 : 42);
        // The text gives a single number, which goes to element 0; element 1 keeps its 500 in all
        // three passes.
        EXPECT_EQ(s.m_pingPong[1], 500);
        EXPECT_EQ(s.m_artnet.m_transportEnabled, loadType == DocumentLoader::kLoadFull ? 0 : 2);
        // Authors and the profile are read in every load type, and a second
        // pass does not double the authors.
        EXPECT_EQ(s.m_authors, std::vector<std::string>({"Ann", "Bo"}));
        EXPECT_EQ(s.m_exportVideoProfile.m_name, "Profile");
        // The scene stands behind the settings block and so shows where reading stopped: the
        // settings pass never gets to it, the other two make it.
        EXPECT_EQ(m_document->GetNumScenes(), loadType == DocumentLoader::kLoadSettingsOnly ? 0u : 1u);
    }
    // A settings block without author data ends the pass at its own end.
    ASSERT_TRUE(m_document->Initialise());
    EXPECT_FALSE(Load(Project("<Settings><EndBehavior value=\"2\"/></Settings><Scene name=\"S\"/>"),
                      DocumentLoader::kLoadSettingsOnly));
    EXPECT_EQ(m_document->GetSettings().m_endBehavior, 2);
    EXPECT_EQ(m_document->GetNumScenes(), 0u);
    Settings& s = m_document->GetSettings();
    // The same author is in the document before the load and in the text. Appending without a
    // check would leave two entries.
    s.m_authors = {"Ann"};
    EXPECT_TRUE(Load(Project("<Settings><AuthorData><Author name=\"Ann\"/></AuthorData></Settings>")));
    EXPECT_EQ(s.m_authors, std::vector<std::string>({"Ann"}));
}

// The settings pass ends the parse itself once it has the settings; that is
// not reported as an aborted parse. A stop the reader did not plan still is.
TEST_F(DocumentLoaderTest, SettingsPassEndsWithoutReportingAnAbort)
{
    TestSupport::ReportCapture reports;
    for (const char* settings : {"<Settings><AuthorData/></Settings>", "<Settings/>"})
    {
        SCOPED_TRACE(settings);
        // A scene follows the settings in each text, so the parse really is cut short and does not
        // just reach its end.
        EXPECT_FALSE(Load(Project(std::string(settings) + "<Scene name=\"S\"/>"), DocumentLoader::kLoadSettingsOnly));
        EXPECT_EQ(reports.Count(), 0u);
    }
    // Project puts its own root around this one, so the text has a root inside a root. Both the
    // cause and the place of the stop have to be reported.
    EXPECT_FALSE(Load(Project("<Halvenmark/>"), DocumentLoader::kLoadFull));
    EXPECT_TRUE(reports.Contains("Multiple doc root nodes"));
    EXPECT_TRUE(reports.Contains("stopped at line"));
}

TEST_F(DocumentLoaderTest, DocumentVersionReachesEveryNode)
{
    ASSERT_TRUE(Load(InLayer(NodeElement("name=\"a\""))));
    EXPECT_EQ(FirstNode()->m_version, 1);
    ASSERT_TRUE(m_document->Initialise());
    // With no version on the root the nodes are still told one, 0; a node left out would show -1.
    ASSERT_TRUE(Load(Project("<Scene name=\"S\"><Layer name=\"L\">" + NodeElement("name=\"a\"") + "</Layer></Scene>",
                             "<Halvenmark>")));
    EXPECT_EQ(FirstNode()->m_version, 0);
}

// ---- Dispatch ------------------------------------------------------------------------------------

TEST_F(DocumentLoaderTest, NamesInAnyCaseContainersAndSkippedSubtrees)
{
    // Elements and attributes are in lower case here, and the property manager has its short name.
    // "Missing" holds keyframes, which have to be skipped together with it, as there is no
    // property to take them. "Gain" behind it shows that reading then goes on in the right group.
    const std::string text = "<halvenmark version=\"1\"><scene name=\"S\"><layer name=\"L\">"
                             "<effect classid=\"" + std::string(kNodeClass) + "\" name=\"n\"><time>"
                             "<segment start=\"100\" end=\"900\"/></time><pman><grp name=\"Main\">"
                             "<prp name=\"Missing\" value=\"1\"><Keyframe pre=\"0\" post=\"0\"><Key time=\"0\"/>"
                             "</Keyframe></prp><prp name=\"Gain\" value=\"0.25\"/></grp></pman></effect>"
                             "</layer></scene></halvenmark>";
    TestSupport::ReportCapture reports;
    ASSERT_TRUE(Load(text));
    LoaderNode* node = FirstNode();
    ASSERT_NE(node, nullptr);
    EXPECT_EQ(node->GetTime().GetSegment(0)->GetStart(), 100);
    EXPECT_EQ(node->GetTime().GetSegment(0)->GetEnd(), 900);
    EXPECT_FLOAT_EQ(node->m_gain, 0.25f);
    EXPECT_TRUE(reports.Contains("unable to find property: Missing"));
}

TEST_F(DocumentLoaderTest, EmptyTextFailsAndStillRebuildsExposedProperties)
{
    ASSERT_TRUE(Load(InLayer(NodeElement("name=\"n\"", "<PMAN><GRP name=\"Main\"><PRP name=\"Gain\" value=\"0.5\">"
                                                        "<ExposedParameterSettings isExported=\"1\"/></PRP>"
                                                        "</GRP></PMAN>"))));
    EXPECT_GE(m_document->GetNumExposedProperties(), 1u);
    const uint32_t before = m_document->GetNumExposedProperties();
    // The count was taken before this mark. The load of an empty text fails, yet the list has to
    // be built anew and then holds "Count" on top of what was there.
    m_document->GetScene(0)->GetLayer(0)->GetNode(0)->FindProperty("Main", "Count")->SetExported(true);
    EXPECT_FALSE(Load(""));
    EXPECT_EQ(m_document->GetNumExposedProperties(), before + 1);
}

// ---- Structure ------------------------------------------------------------------------------------

TEST_F(DocumentLoaderTest, ScenesLayersAndSegments)
{
    // The id counter is shared by all scenes, so it is set to a known start. Reading a scene with
    // id 7 then has to move it to 8 or beyond, or the next new scene could get an id already in
    // use.
    Scene::SetNextId(1);
    const std::string text = Project(
        "<Scene name=\"S\" id=\"7\"><Layer name=\"L\"><Time>"
        "<Segment start=\"1000\" end=\"2000\" name=\"A\"/><Segment start=\"1000\" end=\"2000\"/>"
        "<Segment start=\"3000\" localOffset=\"5\"/></Time>"
        "<Effect classId=\"" + std::string(kRootClass) + "\" rect=\"0 0 200 100\"><Time>"
        "<Segment start=\"10\" end=\"600\" localOffset=\"4\" anchors=\"7\"/>"
        "<Segment start=\"20\" end=\"700\" localOffset=\"9\" anchors=\"2\"/></Time></Effect></Layer></Scene>");
    ASSERT_TRUE(Load(text));
    EXPECT_GE(Scene::GetNextId(), 8);
    Layer* layer = FirstLayer();
    Time& time = layer->GetTime();
    // Three elements give two segments: the second starts at 1000 like the first and is dropped,
    // so the third moves up to index 1.
    ASSERT_EQ(time.GetNumSegments(), 2);
    EXPECT_EQ(time.GetSegment(0)->GetStart(), 1000);
    EXPECT_EQ(time.GetSegment(0)->GetEnd(), 2000);
    // The element has no end, and 10000 is what the segment gets instead.
    EXPECT_EQ(time.GetSegment(1)->GetEnd(), 10000);
    EXPECT_EQ(time.GetSegment(1)->GetLocalOffset(), 5);
    // A node keeps one segment: the second element's span, the first's offset.
    Time& nodeTime = layer->GetNode(0)->GetTime();
    ASSERT_EQ(nodeTime.GetNumSegments(), 1);
    EXPECT_EQ(nodeTime.GetSegment(0)->GetStart(), 20);
    EXPECT_EQ(nodeTime.GetSegment(0)->GetEnd(), 700);
    EXPECT_EQ(nodeTime.GetSegment(0)->GetLocalOffset(), 4);
    // The anchors, 2, come from the second element like the span, while the offset of 4 above is
    // the first one's and the second's 9 is lost.
    EXPECT_EQ(nodeTime.GetSegment(0)->GetAnchors(), 2);
    EXPECT_FLOAT_EQ(layer->GetGraphView().positionX, -924.0f);
    EXPECT_FLOAT_EQ(layer->GetGraphView().positionY, -100.0f);
}

// ---- Nodes ----------------------------------------------------------------------------------------

TEST_F(DocumentLoaderTest, NodesLinksAndRecords)
{
    const std::string text = InLayer(
        "<DisplayGroup name=\"G\" key=\"3\"/>" +
        NodeElement("name=\"outer\" displayGroupKey=\"3\" rect=\"10 20 110 50\"",
                    NodeElement("name=\"inner\" displayGroupKey=\"99\"") +
                        "<CNS><CN name=\"c\" uid=\"u1\"><ILS><IL guid=\"G1\" inputName=\"In\"/></ILS></CN></CNS>"
                        "<InputLinks><IL guid=\"G2\" inputName=\"\"/><IL guid=\"G3\" nodeInputName=\"Out\" "
                        "inputName=\"In\"/></InputLinks>") +
        "<Instance origClassId=\"39B6FC7B-4FEA-45A7-834E-82F18C38F620\" name=\"inst\" origGuid=\"X\">"
        "<GroupConnector id=\"C1\"><GCLink mode=\"4\" id=\"A\" inputName=\"In\"/><GCLink mode=\"2\" id=\"B\"/>"
        "</GroupConnector></Instance>");
    ASSERT_TRUE(Load(text));
    // The inner element ends before the outer one does, and a node is initialised when it has been
    // read whole, so children come before their parent.
    EXPECT_EQ(InitialiseOrder(), std::vector<std::string>({"inner", "outer"}));
    Layer* layer = FirstLayer();
    auto* outer = dynamic_cast<LoaderNode*>(layer->GetNode(0));
    ASSERT_NE(outer, nullptr);
    EXPECT_EQ(outer->GetDisplayGroupKey(), 3);
    // The layer has a display group with key 3 but none with 99, so the inner node falls back to
    // 0.
    EXPECT_EQ(outer->GetSubNode(0)->GetDisplayGroupKey(), 0);
    const Rect& r = outer->GetOwnRect();
    EXPECT_EQ(std::vector<int32_t>({r.left, r.top, r.right, r.bottom}), std::vector<int32_t>({10, 20, 110, 50}));
    ASSERT_EQ(outer->GetNumChildNodes(), 1);
    // The CN element has no rect attribute, so these numbers are worked out by the code and not
    // read from the text.
    const Rect& cr = outer->GetChildNode(0)->m_rect;
    EXPECT_EQ(std::vector<int32_t>({cr.left, cr.top, cr.right, cr.bottom}), std::vector<int32_t>({0, 30, 130, 60}));
    EXPECT_EQ(outer->GetChildNode(0)->m_inputLinks.size(), 1u);
    // The link without an input name is dropped; the node input name is kept.
    ASSERT_EQ(outer->GetNumInputLinks(), 1);
    EXPECT_EQ(outer->GetInputLink(0).nodeInputName, "Out");
    // No guid in the file: a fresh one on every load.
    const std::string firstGuid = outer->GetGuid();
    EXPECT_FALSE(firstGuid.empty());
    auto* instance = dynamic_cast<GroupNodeInstance*>(layer->GetNode(1));
    ASSERT_NE(instance, nullptr);
    // No node in the text has the guid "X". The load succeeds all the same, and the instance keeps
    // the guid.
    EXPECT_EQ(instance->GetSourceGuid(), "X");
    ASSERT_EQ(instance->GetNumConnectors(), 1);
    EXPECT_TRUE(instance->GetConnectorRecord(0)->outsideInputs.empty());
    EXPECT_EQ(instance->GetConnectorRecord(0)->outsideChildren.size(), 1u);
    ASSERT_TRUE(m_document->Initialise());
    ASSERT_TRUE(Load(text));
    // Both loads read the same text, so the guid can differ only because it is made anew each
    // time.
    EXPECT_NE(FirstNode()->GetGuid(), firstGuid);
}

// The reader hands the document it reads to the element readers in its
// context: a modifier, which needs a document to be made, is read whichever
// document is current, or none, and the current one stays as it was.
TEST_F(DocumentLoaderTest, TheDocumentReadTravelsInTheContextAndNoneIsMadeCurrent)
{
    auto* modifiers = new Factory();
    modifiers->SetModifierQuery(&NotingModifierQuery);
    m_factories->AddFactory(modifiers);
    const std::string modified = "<PMAN><GRP name=\"Main\"><PRP name=\"Gain\" value=\"1\"><PropertyModifierManager>"
                                 "<PropertyModifier classId=\"" + std::string(NotingModifier::kClassId) +
                                 "\" expanded=\"0\" channels=\"1\"/></PropertyModifierManager></PRP></GRP></PMAN>";
    // Null and this document take turns as the current one; the document being read is current in
    // neither round.
    Document other;
    for (Document* current : {static_cast<Document*>(nullptr), &other})
    {
        SCOPED_TRACE(current ? "another document current" : "no document current");
        ASSERT_TRUE(m_document->Initialise());
        // Without this the second round would also find the entries of the first.
        NotingModifier::CurrentWhileRead().clear();
        // Comes after Initialise and right before the load, so whatever initialising does to the
        // current document has no say in the result.
        Document::SetCurrent(current);
        ASSERT_TRUE(Load(InLayer(NodeElement("name=\"n\" guid=\"N-1\"", modified))));
        EXPECT_EQ(m_context->GetDocument(), m_document.get());
        EXPECT_EQ(Document::GetCurrent(), current);
        ASSERT_NE(FirstNode(), nullptr);
        EXPECT_EQ(FirstNode()->FindProperty("Main", "Gain")->GetModifiers().GetNumModifiers(), 1);

        // A layer's text the same way.
        std::string text = NodeElement("name=\"second\"", modified);
        // A context of its own, so that the document found in it was put there by this call and
        // not by the load above.
        LoadContext context;
        ASSERT_TRUE(DocumentLoader::LoadLayerXml(&context, m_document.get(), FirstLayer(), text.data(), text.size()));
        EXPECT_EQ(context.GetDocument(), m_document.get());
        EXPECT_EQ(Document::GetCurrent(), current);
        ASSERT_EQ(FirstLayer()->GetNumNodes(), 2);
        EXPECT_EQ(FirstLayer()->GetNode(1)->FindProperty("Main", "Gain")->GetModifiers().GetNumModifiers(), 1);
        // Each of the two loads in a round makes one modifier, hence two entries. Both name the
        // document the test made current, which shows that the reader did not switch it even for a
        // moment while making a modifier.
        EXPECT_EQ(NotingModifier::CurrentWhileRead(), std::vector<Document*>({current, current}));
    }
}

TEST_F(DocumentLoaderTest, UnknownClassAndNodeBinNodesStayPlaceholdersThatSaveBackUnchanged)
{
    // Spelled exactly as the saver writes it, with its tabs, line ends and full attribute lists,
    // because whole texts are compared below. A change to the save format has to be repeated here.
    const std::string unknown =
        "<Effect classId=\"0BADC1A5-0000-4000-8000-000000000000\" expanded=\"0\" thumbExpanded=\"0\" visible=\"1\" "
        "name=\"gone\" guid=\"G-1\" displayGroupKey=\"0\" rect=\"1 2 3 4\" colour=\"255\" keyframeColour=\"255\" >\r\n"
        "\t<Time>\r\n\t<Segment start=\"0\" end=\"500\" localOffset=\"0\" anchors=\"0\" name=\"S1\"/>\r\n\t</Time>\r\n"
        "\t<PropertyManager>\r\n\t\t<GRP name=\"Effect\" expand=\"0\">\r\n"
        "\t\t\t<PRP name=\"Gain\" propertyType=\"1\" numChannels=\"1\" value=\"0.123400\" locked=\"0\" "
        "groupVisible=\"0\">\r\n\t\t\t</PRP>\r\n"
        "\t\t\t<PRP name=\"Text\" propertyType=\"0\" numChannels=\"1\" value=\"hi\" locked=\"1\" groupVisible=\"0\">"
        "\r\n\t\t\t</PRP>\r\n\t\t</GRP>\r\n\t</PropertyManager>\r\n</Effect>\r\n";
    {
        TestSupport::ReportCapture reports;
        ASSERT_TRUE(Load(InLayer(unknown)));
        EXPECT_TRUE(reports.Contains("unable to create effect"));
    }
    // No factory answers this class id, so the reader makes a placeholder in the node's place and
    // the load still succeeds.
    auto* placeholder = dynamic_cast<DummyEffect*>(FirstLayer()->GetNode(0));
    ASSERT_NE(placeholder, nullptr);
    const std::string saved =
        Testing::SaveToString([&](SaveContext* c) { return placeholder->Save(c); });
    EXPECT_EQ(saved, unknown);

    // A node bin keeps a node of a known class as a placeholder too.
    NodeBinDocument bins;
    LoadContext context;
    const std::string bin = "<Halvenmark><NodeBinDocument><NodeBin name=\"B\" guid=\"BIN\"><Layer name=\"L\">" +
                            NodeElement("name=\"n\"", "<PMAN><GRP name=\"Main\"><PRP name=\"Gain\" propertyType=\"1\" "
                                                      "value=\"0.5\"/></GRP></PMAN>") +
                            "</Layer></NodeBin></NodeBinDocument></Halvenmark>";
    ASSERT_TRUE(DocumentLoader::LoadNodeBinXml(&context, &bins, bin.c_str(), bin.size(), DocumentLoader::kLoadImport));
    ASSERT_EQ(bins.GetNumNodeBins(), 1);
    auto* binNode = dynamic_cast<DummyEffect*>(bins.GetNodeBin(0)->GetLayer()->GetNode(0));
    ASSERT_NE(binNode, nullptr);
    // The placeholder is of another class than the node it stands for, so the class id from the
    // file is kept separately.
    EXPECT_EQ(binNode->GetSavedClassId(), kNodeClass);
    // "Main"/"Gain" is declared by LoaderNode, which was not made here, so the property exists
    // only because the text describes it.
    ASSERT_NE(binNode->FindProperty("Main", "Gain"), nullptr);
    EXPECT_EQ(binNode->FindProperty("Main", "Gain")->GetValueString(), "0.5");
}

// ---- Properties ----------------------------------------------------------------------------------

TEST_F(DocumentLoaderTest, PropertiesFollowLegacyNamesRangesAndResourceIds)
{
    // Made here and not by Load, because the remap has to be in the context before reading starts.
    m_context = std::make_unique<LoadContext>();
    // A resource value can carry a second number above its low 16 bits. The text has 7 + 2 * 65536
    // = 131079, and the remap of 7 to 3 has to give 131075, with the 2 left as it was.
    m_context->AddResourceIdRemap(7, 3);
    const std::string text = InLayer(NodeElement(
        "name=\"n\"", "<PMAN><GRP name=\"Old\"><PRP name=\"Gain\" value=\"5\"/><PRP name=\"Count\" value=\"20\"/>"
                      "</GRP><GRP name=\"Main\"><GRP name=\"Sub\"><PRP name=\"Text\" value=\"say \xA2hi\xA2 \xC2\xA2\"/>"
                      "</GRP><PRP name=\"Map\" value=\"" + std::to_string(7 + 2 * 65536) + "\"/></GRP>"
                      "<GRP name=\"Keys\"><PRP name=\"Keyed\" value=\"0\"><Keyframe pre=\"1\" post=\"2\">"
                      "<Key time=\"100\" value=\"4\" tangents=\"3\" tcb=\"0.5\"/></Keyframe></PRP></GRP></PMAN>"));
    ASSERT_TRUE(
        DocumentLoader::LoadDocumentXml(m_document.get(), text.c_str(), DocumentLoader::kLoadFull, m_context.get()));
    LoaderNode* node = FirstNode();
    ASSERT_NE(node, nullptr);
    // The group known by its legacy name; the float widens its range, the
    // integer keeps its own.
    EXPECT_FLOAT_EQ(node->m_gain, 5.0f);
    auto* gain = static_cast<PropertyNumber*>(node->FindProperty("Main", "Gain"));
    EXPECT_FLOAT_EQ(gain->GetRangeMin(), 0.0f);
    EXPECT_FLOAT_EQ(gain->GetRangeMax(), 5.0f);
    // The text gives 20 for a maximum of 10, and unlike the range of "Gain" this one does not
    // follow.
    EXPECT_FLOAT_EQ(static_cast<PropertyNumber*>(node->FindProperty("Main", "Count"))->GetRangeMax(), 10.0f);
    // Found at the parent level; a lone 0xA2 of a UTF-8 file is a quote,
    // the one inside a UTF-8 sequence is not.
    EXPECT_EQ(node->m_text, "say \"hi\" \xC2\xA2");
    EXPECT_EQ(node->FindProperty("Main", "Map")->GetValueString(), std::to_string(3 + 2 * 65536));
    // The file's keys replace the default one; one tangent is no pair, and
    // a short tcb keeps the rest.
    Core::Keyframe* keys = node->FindProperty("Keys", "Keyed")->GetKeyframes();
    ASSERT_NE(keys, nullptr);
    EXPECT_EQ(keys->GetPreBehaviour(), 1);
    ASSERT_NE(keys->GetFirstKey(), nullptr);
    EXPECT_EQ(keys->GetFirstKey()->GetNext(), nullptr);
    EXPECT_EQ(keys->GetFirstKey()->GetFrame(), 100);
    EXPECT_FLOAT_EQ(keys->GetFirstKey()->GetValue(0), 4.0f);
    // The tangents attribute holds a single 3; taken as the incoming tangent it would show up
    // here.
    EXPECT_FLOAT_EQ(keys->GetFirstKey()->GetInTangent(), 0.0f);
    EXPECT_FLOAT_EQ(keys->GetFirstKey()->GetTension(), 0.5f);
    EXPECT_FLOAT_EQ(keys->GetFirstKey()->GetContinuity(), 0.0f);

    // A resource value of 0 leaves the declared default.
    ASSERT_TRUE(m_document->Initialise());
    ASSERT_TRUE(Load(InLayer(NodeElement("", "<PMAN><GRP name=\"Main\"><PRP name=\"Map\" value=\"0\"/></GRP></PMAN>"))));
    EXPECT_EQ(FirstNode()->FindProperty("Main", "Map")->GetValueString(), "9");
}

TEST_F(DocumentLoaderTest, PropertiesNoNameFindsAreLeftToTheNode)
{
    // The node is asked only for what neither names nor legacy names find,
    // with the last group the walk reached: "Old" is "Main", "Gone" is not
    // there, and nothing is reached for "Nowhere".
    const std::string text = InLayer(NodeElement(
        "name=\"n\"", "<PMAN><GRP name=\"Old\"><PRP name=\"Loudness\" value=\"0.25\"/>"
                      "<PRP name=\"Count\" value=\"3\"/><GRP name=\"Gone\"><PRP name=\"Lost\" value=\"1\"/></GRP>"
                      "</GRP><GRP name=\"Nowhere\"><PRP name=\"Stray\" value=\"1\"><Keyframe/></PRP></GRP></PMAN>"));
    TestSupport::ReportCapture reports;
    ASSERT_TRUE(Load(text));
    LoaderNode* node = FirstNode();
    ASSERT_NE(node, nullptr);
    // "Count" is not in the list, since its name was found in "Main" and the node had no need to
    // be asked.
    EXPECT_EQ(node->m_askedFor, (std::vector<std::string>{"Main/Loudness", "Main/Lost", "-/Stray"}));
    // The answer is read as the property it is: value, range and the write
    // into the node at the property's end.
    EXPECT_FLOAT_EQ(node->m_gain, 0.25f);
    EXPECT_TRUE(node->FindProperty("Main", "Gain")->GetLoadedFromFile());
    EXPECT_EQ(node->m_count, 3);
    // What nobody answers is reported and skipped with what it holds.
    EXPECT_TRUE(reports.Contains("unable to find property: Lost"));
    EXPECT_TRUE(reports.Contains("unable to find property: Stray"));
    EXPECT_FALSE(reports.Contains("unable to find property: Loudness"));
}

// ---- Resources ------------------------------------------------------------------------------------

std::string ResourceElement(int32_t id, const std::string& file, const char* classId = Testing::kPictureImporterId)
{
    // The file name is the only property given. It also becomes the resource's name, which is how
    // tests tell one resource from another.
    return "<Resource id=\"" + std::to_string(id) + "\" classId=\"" + classId +
           "\"><PropertyManager><GRP name=\"\"><PRP name=\"Filename\" propertyType=\"0\" value=\"" + file +
           "\"/></GRP></PropertyManager></Resource>";
}

TEST_F(DocumentLoaderTest, ResourcesTakeFreshIdsAndReferencesFollow)
{
    ProgressCallback progress;
    m_document->SetResourceCallback(&progress);
    // As the settings pass read them: file ids.
    m_document->GetSettings().m_loadingScreenResource = 5;
    m_document->GetSettings().m_exeIconResource = 2;
    // The file ids 1, 2 and 5 become 1, 2 and 3. Everything that names 5 has to follow: the folder
    // entry, the loading screen setting and the "Map" property, whose 131077 turns into 131075.
    const std::string text = Project(
        "<ResourceManager numResources=\"0\">" + ResourceElement(1, "a.pic") + ResourceElement(2, "b.pic") +
        ResourceElement(5, "c.pic") + "<Folder name=\"F\"><FolderResource id=\"5\"/></Folder></ResourceManager>"
        "<Scene name=\"S\"><Layer name=\"L\">" +
        NodeElement("", "<PMAN><GRP name=\"Main\"><PRP name=\"Map\" value=\"" + std::to_string(5 + 2 * 65536) +
                            "\"/></GRP></PMAN>") +
        "</Layer></Scene>");
    ASSERT_TRUE(Load(text));
    ResourceManager& manager = Manager();
    ASSERT_EQ(manager.GetNumResources(), 3);
    EXPECT_EQ(manager.GetResource(2)->GetId(), 3);
    EXPECT_EQ(manager.GetResource(2)->GetName(), "c.pic");
    EXPECT_EQ(FirstNode()->FindProperty("Main", "Map")->GetValueString(), std::to_string(3 + 2 * 65536));
    ASSERT_EQ(manager.GetNumFolders(), 1);
    EXPECT_EQ(manager.GetFolder(0)->GetResource(0), manager.GetResource(2));
    // The text gives the number of resources as 0, so there is no total to work out a share from,
    // and each of the three is reported with 0.5.
    EXPECT_EQ(progress.m_fractions, std::vector<float>({0.5f, 0.5f, 0.5f}));
    // The settings' references follow the renumbering, so a save names the
    // same resources.
    EXPECT_EQ(m_document->GetSettings().m_loadingScreenResource, 3);
    // Stays 2, because the second resource happens to get the same number again.
    EXPECT_EQ(m_document->GetSettings().m_exeIconResource, 2);
    // The callback is a local, so the document has to let go of it before the test returns.
    m_document->SetResourceCallback(nullptr);

    // Merging: a resource named like one of the same class (any case) is
    // not loaded again, and its file id points at the one there.
    LoadContext merge;
    merge.SetFlags(2);
    const std::string again = Project("<ResourceManager>" + ResourceElement(4, "C.PIC") + "</ResourceManager>");
    ASSERT_TRUE(DocumentLoader::LoadDocumentXml(m_document.get(), again.c_str(), DocumentLoader::kLoadImport, &merge));
    EXPECT_EQ(manager.GetNumResources(), 3);
    EXPECT_EQ(merge.GetRemappedResourceId(4), 3);
}

TEST_F(DocumentLoaderTest, ALayerTextJoinsTheLayerItIsReadInto)
{
    ASSERT_TRUE(Load(InLayer(NodeElement("name=\"first\" guid=\"N-1\""))));
    Layer* layer = FirstLayer();
    // Another document is current; the text's nodes still reach theirs.
    Document other;
    // The instance names its source by "N-1", a node that is not in this text but came into the
    // layer with the first load.
    std::string text = NodeElement("name=\"second\"") + "<Instance origClassId=\"" + kNodeClass +
                       "\" name=\"copy\" guid=\"I-1\" origGuid=\"N-1\"></Instance>";
    LoadContext context;
    ASSERT_TRUE(DocumentLoader::LoadLayerXml(&context, m_document.get(), layer, text.data(), text.size()));
    EXPECT_EQ(Document::GetCurrent(), &other);
    // One node from the first load and two from the text: the text adds to the layer and replaces
    // nothing.
    ASSERT_EQ(layer->GetNumNodes(), 3);
    EXPECT_EQ(layer->GetNode(1)->GetName(), "second");
    EXPECT_EQ(layer->GetNode(1)->GetLayer(), layer);
    // The layer knows the new nodes at once, and the instance its source.
    auto* instance = static_cast<Instance*>(layer->GetNode(2));
    EXPECT_EQ(layer->FindNodeByGuid("I-1"), instance);
    EXPECT_EQ(instance->GetSource(), layer->GetNode(0));
    instance->SetSource(nullptr);
}

TEST_F(DocumentLoaderTest, NodeBinResourcesArePlaceholdersUntilTheBinJoinsADocument)
{
    // In the bin the picture stays a placeholder of its class, renumbered
    // like any resource, and the node's reference follows it.
    NodeBinDocument bins;
    LoadContext context;
    const std::string text =
        "<Halvenmark><NodeBinDocument><ResourceManager>" + ResourceElement(4, "a.pic") +
        "</ResourceManager><NodeBin name=\"B\"><Layer name=\"L\">" +
        NodeElement("name=\"n\"", "<PMAN><GRP name=\"Main\"><PRP name=\"Map\" propertyType=\"2\" value=\"4\"/>"
                                  "</GRP></PMAN>") +
        "</Layer></NodeBin></NodeBinDocument></Halvenmark>";
    // The counter is static and runs on through all tests, so the checks compare with its value at
    // this point.
    const int importsBefore = Testing::PictureImporter::s_imports;
    ASSERT_TRUE(bins.Load(&context, text));
    ResourceManager* binResources = bins.GetResourceManager();
    ASSERT_EQ(binResources->GetNumResources(), 1);
    EXPECT_EQ(binResources->GetResource(0)->GetClassId(), DummyResource::kClassId);
    // Though the resource itself is of the dummy class, its importer still tells which class it
    // stands for, and joining a document depends on that.
    EXPECT_EQ(binResources->GetResource(0)->GetImporter()->GetClassInfo().classId, Testing::kPictureImporterId);
    EXPECT_EQ(binResources->GetResource(0)->GetId(), 1);
    // No import has run: reading a bin does not touch the picture itself.
    EXPECT_EQ(Testing::PictureImporter::s_imports, importsBefore);
    ASSERT_EQ(bins.GetNumNodeBins(), 1);
    NodeBin* bin = bins.GetNodeBin(0);
    Node* node = bin->GetLayer()->GetNode(0);
    ASSERT_NE(dynamic_cast<DummyEffect*>(node), nullptr);
    // The text refers to 4, and the bin's only resource was renumbered to 1.
    EXPECT_EQ(node->FindProperty("Main", "Map")->GetValueString(), "1");

    // Joining the document, the bin's options make a picture of the class
    // it stands for there, and the reference names it.
    Manager().AddResource(AddPicture(1, "other.pic", false).Get());
    // The document already has "other.pic" under 1, so "a.pic" cannot bring its own 1 along. It
    // gets 2, and the node's "Map" has to go from 1 to 2 or it would show the wrong picture.
    ASSERT_TRUE(bin->RemapResources(binResources, &Manager()));
    ASSERT_EQ(Manager().GetNumResources(), 2);
    Resource* joined = Manager().GetResource(1);
    EXPECT_EQ(joined->GetClassId(), Testing::PictureResource::kClassId);
    EXPECT_EQ(joined->GetName(), "a.pic");
    EXPECT_EQ(joined->GetId(), 2);
    // Two since the start of the test: one for "other.pic", made by the helper, and one for
    // "a.pic" on joining.
    EXPECT_EQ(Testing::PictureImporter::s_imports, importsBefore + 2);
    EXPECT_EQ(node->FindProperty("Main", "Map")->GetValueString(), "2");
}

TEST_F(DocumentLoaderTest, ResourcesOfOtherDocumentsAreSharedOnlyForTheSameClassAndFile)
{
    // Another live document holds resource 1, "a.pic".
    Document other;
    ASSERT_TRUE(other.Initialise());
    Core::Ref<Resource> theirs = AddPicture(1, "a.pic", false);
    other.GetResourceManager()->AddResource(theirs.Get());
    // Back to the fixture's document, now that the other one has been set up.
    Document::SetCurrent(m_document.get());
    // Read after the other document's picture was made, so that its import is not counted.
    const int before = Testing::PictureImporter::s_imports;

    ASSERT_TRUE(Load(Project("<ResourceManager>" + ResourceElement(1, "b.pic") + "</ResourceManager>")));
    ASSERT_EQ(Manager().GetNumResources(), 1);
    // Id and class agree with the other document's resource but the file does not, so a new one is
    // made.
    EXPECT_NE(Manager().GetResource(0), theirs.Get());
    EXPECT_EQ(Manager().GetResource(0)->GetName(), "b.pic");

    ASSERT_TRUE(m_document->Initialise());
    ASSERT_TRUE(Load(Project("<ResourceManager>" + ResourceElement(1, "a.pic") + "</ResourceManager>")));
    ASSERT_EQ(Manager().GetNumResources(), 1);
    // The very same object, not an equal copy: class, id and file all agree this time.
    EXPECT_EQ(Manager().GetResource(0), theirs.Get());
    // Two loads but a single import, for "b.pic"; the shared "a.pic" needs none.
    EXPECT_EQ(Testing::PictureImporter::s_imports, before + 1);
}

// A shared resource keeps the id it has in the other document; whatever the
// file names by the resource's file id (a folder entry, a resource property,
// the loading-screen setting) reaches it there. Where this document already
// gives that id to another resource, the file is loaded afresh instead.
TEST_F(DocumentLoaderTest, SharedResourcesAreReachedByTheirFileIds)
{
    Document other;
    ASSERT_TRUE(other.Initialise());
    Core::Ref<Resource> theirs = AddPicture(2, "a.pic", false);
    other.GetResourceManager()->AddResource(theirs.Get());
    Document::SetCurrent(m_document.get());
    // The folder entry and the "Map" property both name fileId, so one text tests both ways of
    // reaching a resource.
    auto project = [](const std::string& resources, int32_t fileId) {
        return Project("<ResourceManager numResources=\"2\">" + resources + "<Folder name=\"F\"><FolderResource id=\"" +
                       std::to_string(fileId) + "\"/></Folder></ResourceManager><Scene name=\"S\"><Layer name=\"L\">" +
                       NodeElement("", "<PMAN><GRP name=\"Main\"><PRP name=\"Map\" value=\"" +
                                           std::to_string(fileId) + "\"/></GRP></PMAN>") +
                       "</Layer></Scene>");
    };

    {
        ProgressCallback callback;
        m_document->SetResourceCallback(&callback);
        m_document->GetSettings().m_loadingScreenResource = 2;
        TestSupport::ReportCapture reports;
        ASSERT_TRUE(Load(project(ResourceElement(1, "b.pic") + ResourceElement(2, "a.pic"), 2)));
        // The callback ends with this block, so the document lets go of it once the load is done.
        m_document->SetResourceCallback(nullptr);
        ASSERT_EQ(Manager().GetNumResources(), 2);
        EXPECT_EQ(Manager().GetResource(1), theirs.Get());
        EXPECT_EQ(theirs->GetId(), 2);
        ASSERT_EQ(Manager().GetNumFolders(), 1);
        EXPECT_EQ(Manager().GetFolder(0)->GetResource(0), theirs.Get());
        EXPECT_FALSE(reports.Contains("Invalid resource for folder"));
        EXPECT_EQ(FirstNode()->FindProperty("Main", "Map")->GetValueString(), "2");
        EXPECT_EQ(callback.m_loadingScreen, theirs.Get());
        // One of two and two of two. A shared resource counts towards the progress like a loaded
        // one.
        EXPECT_EQ(callback.m_fractions, std::vector<float>({0.5f, 1.0f}));
        EXPECT_EQ(m_document->GetSettings().m_loadingScreenResource, 2);
    }

    // "c.pic", saved as 3, loads first and takes id 1; another document
    // holds "a.pic" under 1, which here is taken: "a.pic" loads afresh as 2.
    ASSERT_TRUE(m_document->Initialise());
    Core::Ref<Resource> taken = AddPicture(1, "a.pic", false);
    Document third;
    ASSERT_TRUE(third.Initialise());
    third.GetResourceManager()->AddResource(taken.Get());
    Document::SetCurrent(m_document.get());
    const int before = Testing::PictureImporter::s_imports;
    // "c.pic" goes from 3 to 1 and "a.pic" from 1 to 2, while folder and property name the file id
    // 1. Taken as a new id, that 1 would lead to "c.pic", so the checks below ask for the second
    // resource.
    ASSERT_TRUE(Load(project(ResourceElement(3, "c.pic") + ResourceElement(1, "a.pic"), 1)));
    ASSERT_EQ(Manager().GetNumResources(), 2);
    EXPECT_NE(Manager().GetResource(1), taken.Get());
    EXPECT_EQ(Manager().GetResource(1)->GetId(), 2);
    // Both pictures are imported here, as neither could be shared.
    EXPECT_EQ(Testing::PictureImporter::s_imports, before + 2);
    EXPECT_EQ(Manager().GetFolder(0)->GetResource(0), Manager().GetResource(1));
    EXPECT_EQ(FirstNode()->FindProperty("Main", "Map")->GetValueString(), "2");
}

TEST_F(DocumentLoaderTest, FailedImportIsWrittenBackIdentical)
{
    // In the saver's exact form, since whole texts are compared. The file name "fail" makes the
    // test importer give up, and the placeholder then has to carry every property with its type,
    // value and flags, including the "Extra" group.
    const std::string block =
        "\t<ResourceManager numResources=\"1\">\r\n\t\t<Resource id=\"1\" classId=\"" +
        std::string(Testing::kPictureImporterId) +
        "\">\r\n\t<PropertyManager>\r\n\t\t<GRP name=\"\" expand=\"1\">\r\n"
        "\t\t\t<PRP name=\"Filename\" propertyType=\"0\" numChannels=\"1\" value=\"fail\" locked=\"0\" "
        "groupVisible=\"0\">\r\n\t\t\t</PRP>\r\n"
        "\t\t\t<PRP name=\"Level\" propertyType=\"1\" numChannels=\"1\" value=\"4\" locked=\"0\" groupVisible=\"0\">"
        "\r\n\t\t\t</PRP>\r\n\t\t</GRP>\r\n\t\t<GRP name=\"Extra\" expand=\"0\">\r\n"
        "\t\t\t<PRP name=\"Scale\" propertyType=\"1\" numChannels=\"1\" value=\"0.250000\" locked=\"0\" "
        "groupVisible=\"0\">\r\n\t\t\t</PRP>\r\n"
        "\t\t\t<PRP name=\"Map\" propertyType=\"2\" numChannels=\"1\" value=\"0\" locked=\"0\" groupVisible=\"0\">"
        "\r\n\t\t\t</PRP>\r\n\t\t</GRP>\r\n\t</PropertyManager>\r\n\t\t</Resource>\r\n\t</ResourceManager>\r\n";
    TestSupport::ReportCapture reports;
    ASSERT_TRUE(Load(Project(block)));
    EXPECT_TRUE(reports.Contains("unable to create resource"));
    ASSERT_EQ(Manager().GetNumResources(), 1);
    // A failed import leaves a placeholder and not a gap. The load succeeds, and the next save can
    // still write what the file had.
    EXPECT_NE(dynamic_cast<DummyResource*>(Manager().GetResource(0)), nullptr);
    EXPECT_EQ(Testing::SaveToString([&](SaveContext* c) { return Manager().Save(c); }), block);
}

// ---- Render queue and feeds --------------------------------------------------------------------------

TEST_F(DocumentLoaderTest, RenderQueueProfilesFeedsAndCache)
{
    const std::string profile = "<ExportVideoProfile name=\"P\" fps=\"29.97\" simulationRateScale=\"2.5\"/>";
    const std::string text = Project(
        "<Settings><ExportVideoProfile name=\"Own\" width=\"64\"/></Settings>"
        "<OutputFeedManager><OutputFeed id=\"2\"></OutputFeed></OutputFeedManager>"
        "<RenderTargetCache><RenderTargetCacheEntry width=\"0\" height=\"10\" format=\"28\"/></RenderTargetCache>"
        "<ResourceManager>" + ResourceElement(1, "a.pic") + "</ResourceManager>"
        "<Scene name=\"A\"><Layer name=\"L1\" guid=\"L-1\"/></Scene><Scene name=\"B\"><Layer name=\"L2\" guid=\"L-2\"/>"
        "</Scene><RenderQueue>"
        "<LayerRenderQueueItem enabled=\"1\" layerId=\"L-1\">" + profile + "</LayerRenderQueueItem>"
        "<LayerRenderQueueItem enabled=\"1\" layerId=\"L-2\"><ExportVideoProfile name=\"Lost\"/>"
        "</LayerRenderQueueItem>"
        "<TranscodeRenderQueueItem enabled=\"1\" resId=\"0\"/><TranscodeRenderQueueItem resId=\"1\"/>"
        "</RenderQueue>");
    TestSupport::ReportCapture reports;
    ASSERT_TRUE(Load(text, DocumentLoader::kLoadCrossReferenced));
    EXPECT_FALSE(reports.Contains("No render target cache support"));
    RenderQueue* queue = m_document->GetRenderQueue();
    // Four items are in the text and two remain: the one for layer "L-1" and the transcode of
    // resource 1. The one for "L-2" and the transcode of resource 0 are dropped.
    ASSERT_EQ(queue->GetNumItems(), 2);
    EXPECT_EQ(queue->GetItem(0)->m_profile.m_name, "P");
    EXPECT_DOUBLE_EQ(queue->GetItem(0)->m_profile.m_fps, 29.97);
    // The text says 2.5, but the scale is kept as a whole number.
    EXPECT_EQ(queue->GetItem(0)->m_profile.m_simulationRateScale, 2);
    EXPECT_EQ(queue->GetItem(1)->GetType(), RenderQueueItem::kTranscode);
    // Tells the two transcode items apart: the one for resource 0 is marked as enabled, while the
    // one for resource 1 has no such attribute and so comes in switched off.
    EXPECT_FALSE(queue->GetItem(1)->m_enabled);
    // The dropped item's profile stays out of the document's own.
    EXPECT_EQ(m_document->GetSettings().m_exportVideoProfile.m_name, "Own");
    EXPECT_EQ(m_document->GetSettings().m_exportVideoProfile.m_width, 64);
    ASSERT_EQ(m_document->GetOutputFeedManager()->GetOutputFeedCount(), 1);
    const Core::OutputFeed* feed = m_document->GetOutputFeedManager()->GetOutputFeed(0);
    EXPECT_EQ(feed->m_id, 2);
    // The feed element has nothing but an id, so both rectangles show what a feed starts with, 640
    // by 480 from the origin.
    for (const Core::OutputFeedRect* rect : {&feed->m_srcRect, &feed->m_destRect})
        EXPECT_EQ(std::vector<float>({rect->m_left, rect->m_top, rect->m_right, rect->m_bottom}),
                  std::vector<float>({0.0f, 0.0f, 640.0f, 480.0f}));
}

// ---- Bad inputs ---------------------------------------------------------------------------------------

std::string Nested(const char* open, const char* close, int depth)
{
    // All start tags come before all end tags, so depth is the real nesting and not a row of
    // siblings. Elements that the caller wraps around the text add to it.
    std::string text;
    for (int i = 0; i < depth; ++i)
        text += open;
    for (int i = 0; i < depth; ++i)
        text += close;
    return text;
}

TEST_F(DocumentLoaderTest, BadInputsReportAndFailOrSkipNeverCrash)
{
    // The pieces around a keyed property, so that a case has to spell out only the keys between
    // them.
    const std::string prp = "<PMAN><GRP name=\"Keys\"><PRP name=\"Keyed\" value=\"1\">";
    const std::string prpEnd = "</PRP></GRP></PMAN>";
    struct Case
    {
        const char* name;
        std::string text;
        // Not every bad text fails to load: a wrong device index, a short tcb or an instance
        // inside its own source costs just that detail, while faults in the structure end the
        // load.
        bool loads;
        // Null where no particular report is asked for; the case then checks the result alone.
        const char* report;
        // The full load takes no keys from the settings block, so the MIDI case has to ask for a
        // type that does.
        int32_t loadType = DocumentLoader::kLoadFull;
    };
    const Case cases[] = {
        {"1025 nested elements", Project(Nested("<a>", "</a>", 1025)), false, "nesting too deep"},
        {"33 nested groups",
         InLayer(NodeElement("", "<PMAN>" + Nested("<GRP name=\"g\">", "</GRP>", 33) + "</PMAN>")), false,
         "nesting too deep"},
        {"MIDI device index 9",
         Project("<Settings><AudioSettings><MIDIMapDevice index=\"9\" device=\"3\"/></AudioSettings></Settings>"),
         true, "MIDI map device index out of range", DocumentLoader::kLoadCrossReferenced},
        {"key outside a property", InLayer(NodeElement("", "<Key time=\"0\"/>")), false, "key outside a property"},
        {"key without a keyframe set",
         InLayer(NodeElement("", "<PMAN><GRP name=\"Main\"><PRP name=\"Gain\" value=\"1\"><Key time=\"0\"/>" +
                                     std::string("</PRP></GRP></PMAN>"))),
         false, "key without a keyframe set"},
        {"short tcb", InLayer(NodeElement("", prp + "<Keyframe><Key tcb=\"0.5\" value=\"\"/></Keyframe>" + prpEnd)),
         true, nullptr},
        {"second root", Project("<Halvenmark/>"), false, "Multiple doc root nodes"},
        {"no root", "<Other/>", false, "not a valid Halvenmark document"},
        {"element end first", "</a>", false, "element end without a start"},
        {"cut off", Project("<Scene name=\"S\">"), false, nullptr},
        {"layer outside a scene", Project("<Layer/>"), false, "No scene or bin for layer"},
        {"segment with one attribute", InLayer("<Segment start=\"1\"/>"), false, "No node for timesegment"},
        {"resource inside a resource",
         Project("<ResourceManager><Resource id=\"1\" classId=\"" + std::string(Testing::kPictureImporterId) +
                 "\"><Resource id=\"2\"/></Resource></ResourceManager>"),
         false, "Resource inside a resource"},
        {"layer inside a layer", InLayer("<Layer name=\"inner\"/>"), false, "Layer inside a layer"},
        {"instance inside its source",
         InLayer(NodeElement("guid=\"SRC\"", "<Instance origGuid=\"SRC\" name=\"self\"/>")), true,
         "would show itself through its source"},
        {"resource without an id", Project("<ResourceManager><Resource classId=\"" +
                                           std::string(Testing::kPictureImporterId) + "\"/></ResourceManager>"),
         false, "resource without an id or class"},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        // A load that failed halfway may leave scenes or nodes behind, so each case begins with a
        // fresh document.
        ASSERT_TRUE(m_document->Initialise());
        TestSupport::ReportCapture reports;
        // Not an assertion, so that one case with a wrong result does not keep the others from
        // running.
        EXPECT_EQ(Load(c.text, c.loadType), c.loads);
        if (c.report)
        {
            EXPECT_TRUE(reports.Contains(c.report));
        }
    }
    EXPECT_EQ(m_document->GetSettings().m_audio.m_midiMap[7], 7);
}

} // namespace
} // namespace Halvenmark::FXBase
