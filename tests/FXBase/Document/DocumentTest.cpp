/*
 * Exercises a document with its scenes, resources, snapshots, playback and cross references,
 * mostly through the fixture's m_document. The list of live documents, the current document, the
 * resource re-importer and the mounted archive are process-wide state. Building a Document makes
 * it current, and destroying one leaves none current, so order matters where a test builds
 * several. Events recorded by test nodes show what scenes and the frame driver send.
 */
#include "FXBase/Document/Document.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "Core/File/BaseFileStream.h"
#include "Core/Zip/ZipUtils.h"
#include "FXBase/Comms/CommsManager.h"
#include "FXBase/Document/Event.h"
#include "FXBase/Document/Layer.h"
#include "FXBase/Loader/LoadContext.h"
#include "FXBase/Document/Scene.h"
#include "FXBase/Document/TimeSegment.h"
#include "FXBase/FXBaseTestSupport.h"
#include "FXBase/FrameDriver.h"
#include "FXBase/PlayTestSupport.h"
#include "FXBase/Property/Property.h"
#include "FXBase/Resource/Resource.h"
#include "FXBase/Resource/ResourceManager.h"
#include "TestSupport/ReportCapture.h"
#include "TestSupport/TempFolder.h"
#include "TestSupport/ZipFixtures.h"

namespace Halvenmark::FXBase {
namespace {

using Testing::AddLayer;
using Testing::AddTimed;
using Testing::SaveToString;
using Testing::TimedEffect;

// The base SetUp must run first, as m_document is used right after it.
class DocumentTest : public Testing::LinkFixture
{
protected:
    void SetUp() override
    {
        LinkFixture::SetUp();
        ASSERT_TRUE(m_document->Initialise());
    }

    // A new scene starts with one reference, the document takes its own, and Release drops the
    // first. The returned pointer is therefore borrowed and good only while the document keeps the
    // scene.
    Scene* AddScene(Document& document, const std::string& name = "Main")
    {
        auto* scene = new Scene();
        scene->SetName(name);
        document.AddScene(scene);
        scene->Release();
        return scene;
    }
};

// Positions count from before, as other documents may already be alive. Destroying first clears
// the current document even though second was current, and second moves down to first's place in
// the list.
TEST(DocumentListTest, CurrentDocumentFollowsCreationAndDestruction)
{
    const uint32_t before = Document::GetNumDocuments();
    auto first = std::make_unique<Document>();
    EXPECT_EQ(Document::GetCurrent(), first.get());
    auto second = std::make_unique<Document>();
    EXPECT_EQ(Document::GetCurrent(), second.get());
    EXPECT_EQ(Document::GetNumDocuments(), before + 2);
    first.reset();
    EXPECT_EQ(Document::GetCurrent(), nullptr);
    EXPECT_EQ(Document::GetDocument(before), second.get());
    EXPECT_EQ(Document::GetDocument(before + 1), nullptr);
    Document::SetCurrent(second.get());
    second.reset();
    EXPECT_EQ(Document::GetCurrent(), nullptr);
    EXPECT_EQ(Document::GetNumDocuments(), before);
}

// Both scenes outlive the document through their own references, so the document has to clear
// their back pointers, on removal and in its destructor; otherwise GetDocument would return a
// dangling pointer.
TEST(DocumentListTest, SceneHeldPastItsDocument)
{
    auto scene = Core::MakeRefAdopted(new Scene());
    auto removed = Core::MakeRefAdopted(new Scene());
    {
        Document document;
        document.AddScene(scene.Get());
        document.AddScene(removed.Get());
        EXPECT_TRUE(document.RemoveScene(removed.Get()));
        // RemoveScene leaves the document's reference to the caller, who drops it here. The one
        // held by removed remains.
        removed->Release();
    }
    EXPECT_EQ(scene->GetDocument(), nullptr);
    EXPECT_EQ(removed->GetDocument(), nullptr);
}

TEST_F(DocumentTest, ScenesAndLayerLookups)
{
    Scene* main = AddScene(*m_document);
    Layer* layer = AddLayer(*main, "L", 0, 100);
    EXPECT_EQ(main->GetDocument(), m_document.get());
    EXPECT_EQ(m_document->GetSceneById(main->GetId()), main);
    EXPECT_EQ(m_document->GetSceneById(-5), nullptr);
    EXPECT_EQ(m_document->FindLayerByGuid(layer->GetGuid()), layer);
    EXPECT_EQ(m_document->FindLayerByGuid("none"), nullptr);

    Scene stranger;
    EXPECT_FALSE(m_document->RemoveScene(&stranger));
    TestSupport::ReportCapture reports;
    EXPECT_FALSE(m_document->AddScene(nullptr));
    EXPECT_TRUE(reports.Contains("invalid scene"));
    EXPECT_EQ(m_document->GetScene(3), nullptr);
    EXPECT_TRUE(reports.Contains("index out of bounds"));

    // A node of a scene that leaves the document hears that it stops.
    Core::Ref<Node> node(AddTimed(layer));
    // main and layer are borrowed pointers and may be gone after this. The reference in node keeps
    // the effect alive, so its recorded events can still be read.
    m_document->ClearScenes();
    const auto& events = static_cast<TimedEffect*>(node.Get())->m_events;
    ASSERT_FALSE(events.empty());
    EXPECT_EQ(events[0].type, Event::kStop);
}

TEST_F(DocumentTest, CreateEffect)
{
    TestSupport::ReportCapture reports;
    EXPECT_EQ(m_document->CreateEffect("00000000-0000-0000-0000-00000000FFFF"), nullptr);
    EXPECT_TRUE(reports.Contains("unable to create effect: 00000000-0000-0000-0000-00000000FFFF"));

    // The caller owns the reference it gets, hence the Release at the end of the test.
    Node* node = m_document->CreateEffect(Testing::kTestClassId);
    ASSERT_NE(node, nullptr);
    ASSERT_EQ(node->GetTime().GetNumSegments(), 1);
    EXPECT_EQ(node->GetTime().GetSegment(0)->GetStart(), 0);
    EXPECT_EQ(node->GetTime().GetSegment(0)->GetEnd(), 500);
    EXPECT_EQ(node->GetGuid().size(), 36u);
    node->Release();
}

TEST_F(DocumentTest, SnapshotsSelectionAndRequests)
{
    auto node = Make("n");
    Property* level = node->FindPropertyByString("Main", "Level");
    int keyA = 0;
    int keyB = 0;
    // Only the addresses of keyA and keyB matter. The same key and property count once; another
    // key for that property adds a second snapshot.
    m_document->SnapshotProperty(&keyA, level);
    m_document->SnapshotProperty(&keyA, level);
    EXPECT_EQ(m_document->GetNumPropertySnapshots(), 1u);
    m_document->SnapshotProperty(&keyB, level);
    EXPECT_EQ(m_document->GetNumPropertySnapshots(), 2u);
    m_document->ReleasePropertySnapshots(true);
    EXPECT_EQ(m_document->GetNumPropertySnapshots(), 0u);
    m_document->SnapshotEffect(node.Get());
    m_document->SnapshotEffect(node.Get());
    m_document->SnapshotEffect(nullptr);
    EXPECT_EQ(m_document->GetNumEffectSnapshots(), 1u);

    int subObject = 0;
    m_document->SelectOnly(node.Get());
    // A selection entry is a node with an optional sub-object. The node alone and the node with
    // subObject are two entries, and the repeated add changes nothing, which gives 2.
    m_document->AddToSelection(node.Get(), &subObject);
    m_document->AddToSelection(node.Get(), &subObject);
    EXPECT_EQ(m_document->GetSelectionSize(), 2u);
    EXPECT_TRUE(m_document->IsSelected(node.Get()));
    EXPECT_TRUE(m_document->IsSelected(node.Get(), &subObject));
    m_document->SetLastFolder("images", "/tmp/a");
    EXPECT_EQ(m_document->GetLastFolder("images"), "/tmp/a");
    EXPECT_EQ(m_document->GetLastFolder("other"), "");

    // Jumps are given in seconds and kept in hundredths: 2.5 becomes 250.
    m_document->JumpGlobalTime(2.5);
    EXPECT_TRUE(m_document->IsJumpRequested());
    EXPECT_EQ(m_document->GetJumpTime(), 250);

    // No scene: the flag is kept, nothing is sent.
    m_document->SetPlaybackPaused(true);
    EXPECT_TRUE(m_document->IsPlaybackPaused());
    // Unpaused again so that the next call is a change. The listener joins afterwards and hears
    // one event from two calls, since setting the state it already has sends nothing.
    m_document->SetPlaybackPaused(false);
    Scene* scene = AddScene(*m_document);
    TimedEffect* listener = AddTimed(AddLayer(*scene, "L", 0, 100));
    m_document->SetPlaybackPaused(true);
    m_document->SetPlaybackPaused(true);
    ASSERT_EQ(listener->m_events.size(), 1u);
    EXPECT_EQ(listener->m_events[0].type, Event::kState);
}

// A project archive holding a script with one scene, one layer of the given
// guid and cross references to the given files.
void WriteProject(const std::string& path, const std::string& layerGuid, const std::vector<std::string>& xrefs)
{
    std::string text;
    {
        Document document;
        ASSERT_TRUE(document.Initialise());
        auto* scene = new Scene();
        scene->SetName("S");
        document.AddScene(scene);
        scene->Release();
        Layer* layer = AddLayer(*scene, "Referenced", 0, 100);
        layer->SetGuid(layerGuid);
        // These documents load nothing and serve only to carry the file names. They have to live
        // until Save has read them.
        std::vector<std::unique_ptr<Document>> references;
        for (const std::string& xref : xrefs)
        {
            references.push_back(std::make_unique<Document>());
            references.back()->SetFileName(xref);
            document.AddXRefDocument(references.back().get());
        }
        text = SaveToString([&](SaveContext* c) { return document.Save(c); });
        // Cuts the text at its first null byte. One must be there, as resize would throw on npos.
        text.resize(text.find('\0'));
    }
    ASSERT_TRUE(TestSupport::WriteRawZip(path, {{"Halvenmark.script", text}}));
}

TEST_F(DocumentTest, CrossReferencedDocuments)
{
    TestSupport::TempFolder folder;
    const std::string a = folder.Path() + "/a.zip";
    WriteProject(a, "AAAAAAAA-0000-0000-0000-000000000001", {"b.zip"});
    WriteProject(folder.Path() + "/b.zip", "BBBBBBBB-0000-0000-0000-000000000002", {"a.zip"});
    WriteProject(folder.Path() + "/c.zip", "CCCCCCCC-0000-0000-0000-000000000003", {"c.zip"});
    ASSERT_TRUE(TestSupport::WriteRawZip(folder.Path() + "/bad.zip", {{"Halvenmark.script", "<Nope/>"}}));
    // The documents built by WriteProject left none current, and the checks below expect
    // m_document to stay current through each load.
    Document::SetCurrent(m_document.get());

    std::unique_ptr<Core::ZipUtils::ZipFile> mounted;
    ASSERT_TRUE(Core::ZipUtils::OpenZipFile(a, &mounted));
    // With a known archive mounted, the checks can tell whether a load, failed or not, puts this
    // pointer back.
    Core::g_mountedArchive = mounted.get();
    m_document->SetPath(folder.Path());
    const uint32_t documents = Document::GetNumDocuments();
    {
        TestSupport::ReportCapture reports;
        EXPECT_FALSE(m_document->LoadXRefDocument("missing.zip"));
        EXPECT_TRUE(reports.Contains("Unable to open project file."));
        EXPECT_EQ(Core::g_mountedArchive, mounted.get());
        EXPECT_EQ(Document::GetCurrent(), m_document.get());
        EXPECT_EQ(Document::GetNumDocuments(), documents);
        EXPECT_TRUE(m_document->GetXRefDocuments().empty());
        // A script that is no project leaves no document behind.
        EXPECT_FALSE(m_document->LoadXRefDocument("bad.zip"));
        EXPECT_TRUE(reports.Contains("Invalid script in project file."));
        EXPECT_EQ(Document::GetNumDocuments(), documents);
        EXPECT_EQ(Core::g_mountedArchive, mounted.get());
        EXPECT_EQ(Document::GetCurrent(), m_document.get());
    }
    {
        // a refers to b, which refers back to a: b's reference is refused.
        TestSupport::ReportCapture reports;
        // The refused reference doesn't fail the load: a and b are both loaded, and b just ends up
        // without references.
        EXPECT_TRUE(m_document->LoadXRefDocument("a.zip"));
        EXPECT_TRUE(reports.Contains("refers back to itself"));
        EXPECT_EQ(Core::g_mountedArchive, mounted.get());
        EXPECT_EQ(Document::GetCurrent(), m_document.get());
        ASSERT_EQ(m_document->GetXRefDocuments().size(), 1u);
        Document* loadedA = m_document->GetXRefDocuments()[0];
        ASSERT_EQ(loadedA->GetXRefDocuments().size(), 1u);
        EXPECT_TRUE(loadedA->GetXRefDocuments()[0]->GetXRefDocuments().empty());
    }
    {
        // A file that names itself.
        TestSupport::ReportCapture reports;
        EXPECT_TRUE(m_document->LoadXRefDocument("c.zip"));
        EXPECT_TRUE(reports.Contains("refers back to itself"));
        ASSERT_EQ(m_document->GetXRefDocuments().size(), 2u);
        EXPECT_TRUE(m_document->GetXRefDocuments()[1]->GetXRefDocuments().empty());
    }
    // FindLayerByGuid looks in the document's own scenes. FindLayerByGuidInAll also looks in the
    // documents it refers to, one level deep: a's layer is found, but b's, reached only through a,
    // is not.
    EXPECT_EQ(m_document->FindLayerByGuid("AAAAAAAA-0000-0000-0000-000000000001"), nullptr);
    Layer* found = m_document->FindLayerByGuidInAll("AAAAAAAA-0000-0000-0000-000000000001");
    ASSERT_NE(found, nullptr);
    EXPECT_EQ(found->GetName(), "Referenced");
    EXPECT_EQ(m_document->FindLayerByGuidInAll("BBBBBBBB-0000-0000-0000-000000000002"), nullptr);

    // Only direct references are saved, in load order and under the names they were loaded by, so
    // b is missing.
    const std::string text = SaveToString([&](SaveContext* c) { return m_document->Save(c); });
    EXPECT_NE(text.find("\t<XRefDocuments>\r\n\t\t<XRefDocument filename=\"a.zip\"/>\r\n"
                        "\t\t<XRefDocument filename=\"c.zip\"/>\r\n\t</XRefDocuments>\r\n"),
              std::string::npos);
    // mounted closes the archive when the test ends, so the global pointer must be cleared before
    // that.
    Core::g_mountedArchive = nullptr;
}

TEST_F(DocumentTest, FrameDriverSendsOutOfRangeEventsAndJumpsAtFrameEnd)
{
    Scene* scene = AddScene(*m_document);
    Layer* layer = AddLayer(*scene, "L", 0, 1000);
    TimedEffect* shortNode = AddTimed(layer);
    shortNode->GetTime().RemoveAllSegments();
    shortNode->AddSegment(0, 100);
    TimedEffect* longNode = AddTimed(layer);

    Testing::FrameDriver driver(m_document.get(), scene);
    driver.SetTime(150);
    EXPECT_TRUE(driver.RenderFrame(0.5));
    // Once after the update, once after the render.
    ASSERT_EQ(shortNode->m_events.size(), 2u);
    EXPECT_EQ(shortNode->m_events[0].type, Event::kOutOfRange);
    EXPECT_EQ(shortNode->m_events[1].type, Event::kOutOfRange);
    EXPECT_TRUE(longNode->m_events.empty());
    // Half a second is 50 units, so 150 becomes 200. The status fields keep the time the frame was
    // rendered at.
    EXPECT_EQ(driver.GetTime(), 200);
    EXPECT_EQ(m_document->m_statusTime, 150.0f);
    EXPECT_EQ(m_document->m_statusFrameTime, 0.5f);

    // The jump happens after the frame, which still renders at the old time.
    m_document->JumpGlobalTime(7.0);
    EXPECT_TRUE(driver.RenderFrame(0.5));
    EXPECT_EQ(longNode->m_renders.back(), 200);
    // Without the jump the step would have given 250. The request replaces that step and is then
    // cleared, so it acts once.
    EXPECT_EQ(driver.GetTime(), 700);
    EXPECT_FALSE(m_document->IsJumpRequested());

    m_document->SetPlaybackPaused(true);
    EXPECT_TRUE(driver.RenderFrame(0.5));
    EXPECT_EQ(driver.GetTime(), 700);
    m_document->RequestExit();
    EXPECT_FALSE(driver.RenderFrame(0.5));
    EXPECT_TRUE(driver.IsDone());
}

TEST_F(DocumentTest, FrameDriverEndBehaviour)
{
    Scene* scene = AddScene(*m_document);
    TimedEffect* node = AddTimed(AddLayer(*scene, "L", 0, 100));
    Testing::FrameDriver looping(m_document.get(), scene);
    // 90 plus 0.1 seconds gives 100, the end of the only layer, and reaching it already counts as
    // the end: the time goes back to 0 and the node hears of it.
    looping.SetTime(90);
    EXPECT_TRUE(looping.RenderFrame(0.1));
    EXPECT_EQ(looping.GetTime(), 0);
    ASSERT_FALSE(node->m_events.empty());
    EXPECT_EQ(node->m_events.back().type, Event::kTimeLooped);

    m_document->GetSettings().m_endBehavior = 2;
    Testing::FrameDriver ending(m_document.get(), scene);
    ending.SetTime(90);
    EXPECT_FALSE(ending.RenderFrame(0.1));
    EXPECT_TRUE(ending.IsDone());
}

TEST_F(DocumentTest, CopyFromSharesResourcesAndClonesScenes)
{
    auto* resource = new Testing::NamedResource(3, "a.png");
    m_document->GetResourceManager()->AddResource(resource);
    resource->Release();
    Scene* scene = AddScene(*m_document, "Show");
    Layer* layer = AddLayer(*scene, "L", 0, 100);
    auto node = Make("n");
    layer->AddNode(node.Get());

    Document second;
    ASSERT_TRUE(second.Initialise());
    // Resources are shared, so the same pointer is found in both documents. Scenes are new objects
    // that keep their ids and node guids, and belong to second.
    second.CopyFrom(m_document.get());
    EXPECT_EQ(second.GetResourceManager()->FindResource(3), resource);
    ASSERT_EQ(second.GetNumScenes(), 1u);
    Scene* copy = second.GetScene(0);
    EXPECT_NE(copy, scene);
    EXPECT_EQ(copy->GetDocument(), &second);
    EXPECT_EQ(copy->GetId(), scene->GetId());
    ASSERT_EQ(copy->GetNumLayers(), 1);
    EXPECT_NE(copy->GetLayer(0)->FindNodeByGuid(node->GetGuid()), nullptr);
    Document::SetCurrent(m_document.get());
}

TEST_F(DocumentTest, ReloadResourceReplacesAndNotifies)
{
    auto* old = new Testing::NamedResource(4, "tex.png");
    m_document->GetResourceManager()->AddResource(old);
    old->Release();
    Scene* scene = AddScene(*m_document);
    auto* user = new Testing::ResourceUser(4);
    AddLayer(*scene, "L", 0, 100)->AddNode(user);
    user->Release();

    // Nothing can re-import yet: the resource stays.
    EXPECT_FALSE(m_document->ReloadResource(old));
    EXPECT_EQ(m_document->GetResourceManager()->GetResource(0), old);

    // The importer returns a resource with id 99. ReloadResource has to give it the old id 4, or
    // nodes that refer to the resource by id, like user, would lose it.
    Document::SetResourceReimporter([](Resource* source) -> Resource* { return new Testing::NamedResource(99, source->GetName()); });
    // Keeps old alive after the manager drops it. Otherwise its memory could be reused for the new
    // resource, and comparing the two pointers would mean nothing.
    Core::Ref<Resource> keep(old);
    EXPECT_TRUE(m_document->ReloadResource(old));
    // The importer is static and would stay set for later tests.
    Document::SetResourceReimporter({});
    Resource* fresh = m_document->GetResourceManager()->GetResource(0);
    EXPECT_NE(fresh, old);
    EXPECT_EQ(fresh->GetId(), 4u);
    ASSERT_FALSE(user->m_changed.empty());
    EXPECT_EQ(user->m_changed.back(), user->m_property);
}

TEST(CommsManagerTest, CallersFindNoServerUntilOneExists)
{
    EXPECT_EQ(CommsManager::GetInstance(), nullptr);
    {
        // The instance exists as long as the manager object does. A null property must be
        // tolerated by the send.
        CommsManager server;
        EXPECT_EQ(CommsManager::GetInstance(), &server);
        EXPECT_EQ(server.GetPort(), 3776);
        server.SendPropertyChange(nullptr);
    }
    EXPECT_EQ(CommsManager::GetInstance(), nullptr);
}

} // namespace
} // namespace Halvenmark::FXBase
