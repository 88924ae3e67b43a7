/*
 * Sends framed messages to a comms connection and checks what they change in the document:
 * property values, keys, layers, nodes, files and resources. The fixture builds one scene with one
 * layer and one node under known guids. The connection is not handed the document, so the fixture
 * makes the document current first. A test writes a payload, and Send frames, queues and decodes
 * it in one call, so the result can be checked on the next line. A refused message shows as a
 * failed connection.
 */
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>

#include "Core/Math/Keyframe.h"
#include "FXBase/Comms/CommsConnection.h"
#include "FXBase/Comms/CommsFileStore.h"
#include "FXBase/Document/Document.h"
#include "FXBase/Document/FactoryManager.h"
#include "FXBase/Document/Layer.h"
#include "FXBase/Document/OutputFeedManager.h"
#include "FXBase/Document/Scene.h"
#include "FXBase/Document/TimeSegment.h"
#include "FXBase/Comms/CommsTestSupport.h"
#include "FXBase/LinkTestSupport.h"
#include "FXBase/PlayTestSupport.h"
#include "FXBase/Property/PropertyGroup.h"
#include "FXBase/Property/PropertyNumber.h"
#include "FXBase/Resource/ResourceTestSupport.h"
#include "TestSupport/ReportCapture.h"
#include "TestSupport/TempFolder.h"

namespace Halvenmark::FXBase {
namespace {

using Testing::Deliver;
using Testing::Frame;
using Testing::CommsEffect;
using Testing::DataHome;

// Guids are matched as plain text here, so readable names do as well as real ones.
constexpr const char* kLayerGuid = "LAYER-GUID";
constexpr const char* kNodeGuid = "NODE-GUID";

class CommsCommandsTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // The factory manager is shared by the whole process, so factories left by an earlier test
        // must go before new ones are added.
        FactoryManager::ResetInstance();
        m_factories = Core::MakeRefAdopted(new FactoryManager());
        auto* effects = new Factory();
        // A node-added message names a class id and a resource message an importer id; these two
        // factories answer for them.
        effects->SetEffectQuery(&Testing::LinkQuery);
        m_factories->AddFactory(effects);
        auto* importers = new Factory();
        importers->SetImporterQuery(&Testing::TestImporterQuery);
        m_factories->AddFactory(importers);
        m_document = std::make_unique<Document>();
        // A fatal failure here skips the test body, but TearDown still runs, so it has to cope
        // with members that were never set.
        ASSERT_TRUE(m_document->Initialise());
        Document::SetCurrent(m_document.get());
        m_scene = new Scene();
        m_document->AddScene(m_scene);
        // The document keeps the scene alive from here on, and m_scene is merely borrowed.
        m_scene->Release();
        m_layer = AddLayerWithGuid(kLayerGuid);
        m_node = AddNode(m_layer, kNodeGuid);
        m_connection = std::make_unique<CommsConnection>(nullptr, 3776, true, "Show");
    }
    void TearDown() override
    {
        // Taken down in the reverse order of creation: the connection before the document it works
        // on, and the factories last.
        m_connection.reset();
        m_document.reset();
        m_factories = nullptr;
        FactoryManager::ResetInstance();
    }

    // Accepts a guid that is already in use, which the duplicate test needs.
    Layer* AddLayerWithGuid(const std::string& guid)
    {
        Layer* layer = Testing::AddLayer(*m_scene, "Layer", 0, 100000);
        layer->SetGuid(guid);
        return layer;
    }
    CommsEffect* AddNode(Layer* layer, const std::string& guid)
    {
        auto* node = new CommsEffect();
        node->SetGuid(guid);
        layer->AddNode(node);
        node->Release();
        // Brings the layer's guid lookup up to date, so that a message can find the new node.
        layer->RebuildNodeMaps();
        return node;
    }

    // A type 0 for the float "Main"/"Value" (or another property) with the
    // given channel value and keys.
    static CommsWriter FloatMessage(const std::string& layer, const std::string& node, float value,
                                    const std::vector<float>& keyTimes = {}, const std::string& group = "Main",
                                    const std::string& name = "Value", int32_t artnet = -1)
    {
        CommsWriter writer;
        // The header goes before the value on the wire. The "7" is the property's default text,
        // which the receiver takes over as well.
        CommsPropertyHeader{layer, node, group, name, "7", artnet, false, -1000.0f, -1000.0f}.Write(writer);
        CommsPropertyValue v;
        v.channels = {value};
        // An empty key list is sent as having no keyframes, which tells the receiver to delete the
        // keys it holds.
        v.hasKeyframes = !keyTimes.empty();
        for (float t : keyTimes)
        {
            CommsKey key;
            key.time = t;
            // A key's value is twice its time, so a key at 10 carries 20 and a mixed-up pair would
            // show.
            key.values = {t * 2.0f};
            v.keys.push_back(key);
        }
        v.Write(writer);
        return writer;
    }

    // Decoding happens inside the call; there is nothing to wait for.
    void Send(int32_t type, const CommsWriter& payload) { Deliver(*m_connection, Frame(type, payload)); }

    Core::Ref<FactoryManager> m_factories;
    std::unique_ptr<Document> m_document;
    // These three pointers are borrowed and are not valid once the document is reset.
    Scene* m_scene = nullptr;
    Layer* m_layer = nullptr;
    CommsEffect* m_node = nullptr;
    std::unique_ptr<CommsConnection> m_connection;
};

TEST_F(CommsCommandsTest, APropertyValueSetsTheFirstNodeFoundAndMaterialsSubGroups)
{
    // A second layer of the same guid holds a node of the same guid: only
    // the first found changes.
    CommsEffect* second = AddNode(AddLayerWithGuid(kLayerGuid), kNodeGuid);
    Send(kCommsPropertyValue, FloatMessage(kLayerGuid, kNodeGuid, 4.5f));
    EXPECT_FLOAT_EQ(static_cast<PropertyNumber*>(m_node->m_value)->GetChannelValue(0), 4.5f);
    EXPECT_FLOAT_EQ(m_node->m_float, 4.5f) << "written into the node's member";
    EXPECT_EQ(m_node->m_value->GetDefaultText(), "7");
    // The second node keeps its starting value of 1.
    EXPECT_FLOAT_EQ(static_cast<PropertyNumber*>(second->m_value)->GetChannelValue(0), 1.0f);
    ASSERT_FALSE(m_node->m_changed.empty());
    // Setting the value is not enough: the node must also be told which property changed.
    EXPECT_EQ(m_node->m_changed.back(), m_node->m_value);

    // The group name names a sub-group of "Materials".
    Send(kCommsPropertyValue, FloatMessage(kLayerGuid, kNodeGuid, 0.25f, {}, "Surface", "Gloss"));
    EXPECT_FLOAT_EQ(m_node->m_gloss, 0.25f);
    EXPECT_FALSE(m_connection->HasFailed());
}

TEST_F(CommsCommandsTest, OutputFeedManagerIsReachedByItsPseudoGuidOnly)
{
    int32_t width = 0;
    OutputFeedManager* feeds = m_document->GetOutputFeedManager();
    ASSERT_NE(feeds, nullptr);
    // The property writes into the local width, which stays 0 despite the default text of 5. So 0
    // later means untouched, and 9 means that the message arrived.
    Property* property = feeds->AddIntPropertyToSubGroup("Feeds", "Feed 1", "Width", "5", &width);
    ASSERT_NE(property, nullptr);
    CommsWriter viaNode;
    CommsPropertyHeader{kLayerGuid, kNodeGuid, "Feed 1", "Width", "", -1, false, 0, 0}.Write(viaNode);
    CommsPropertyValue value;
    value.channels = {9.0f};
    value.Write(viaNode);
    Send(kCommsPropertyValue, viaNode);
    EXPECT_EQ(width, 0) << "a real node guid never reaches the feeds";

    CommsWriter viaPseudo;
    // The layer guid names no layer here, yet the value arrives: the pseudo guid alone decides.
    // The float 9 is stored as the integer 9.
    CommsPropertyHeader{"anything", CommsConnection::kOutputFeedGuid, "Feed 1", "Width", "", -1, false, 0, 0}.Write(
        viaPseudo);
    value.Write(viaPseudo);
    Send(kCommsPropertyValue, viaPseudo);
    EXPECT_EQ(width, 9);
}

TEST_F(CommsCommandsTest, KeysEndWithExactlyTheCountReceived)
{
    struct Case
    {
        int before;
        int received;
    };
    // Fewer, more, equally many and no keys. Old keys start at time 100 and new ones end at 50 or
    // earlier, so a leftover key cannot pass for a received one.
    const Case cases[] = {{5, 3}, {3, 5}, {4, 4}, {2, 0}};
    for (const Case& c : cases)
    {
        SCOPED_TRACE(std::to_string(c.before) + " -> " + std::to_string(c.received));
        std::vector<float> before;
        for (int i = 0; i < c.before; ++i)
            before.push_back(100.0f * static_cast<float>(i + 1));
        // From the second row on, this message replaces keys too: the first row leaves 3 and the
        // second sends 3, then 5 are cut to 4.
        Send(kCommsPropertyValue, FloatMessage(kLayerGuid, kNodeGuid, 1.0f, before));
        ASSERT_NE(m_node->m_value->GetKeyframes(), nullptr);
        ASSERT_EQ(m_node->m_value->GetKeyframes()->GetNumKeys(), static_cast<uint32_t>(c.before));

        std::vector<float> received;
        for (int i = 0; i < c.received; ++i)
            received.push_back(10.0f * static_cast<float>(i + 1));
        Send(kCommsPropertyValue, FloatMessage(kLayerGuid, kNodeGuid, 1.0f, received));
        Core::Keyframe* keys = m_node->m_value->GetKeyframes();
        if (c.received == 0)
        {
            EXPECT_EQ(keys, nullptr) << "no keys deletes the set";
            continue;
        }
        ASSERT_NE(keys, nullptr);
        ASSERT_EQ(keys->GetNumKeys(), static_cast<uint32_t>(c.received));
        // For 5 to 3 the last key must be at 30; an old key kept at the end would be at 100 or
        // later.
        EXPECT_FLOAT_EQ(keys->GetKey(static_cast<uint32_t>(c.received - 1))->GetFTime(),
                        10.0f * static_cast<float>(c.received));
        EXPECT_FLOAT_EQ(keys->GetKey(0)->GetValue(0), 20.0f);
    }
    EXPECT_FALSE(m_connection->HasFailed());
}

// The message carries a layer guid but no scene, so it applies to both scenes. A guid that is
// already present does not stop it, and the first scene ends up with two layers of the same guid.
TEST_F(CommsCommandsTest, LayerAddedGoesToEveryScene)
{
    auto* other = new Scene();
    m_document->AddScene(other);
    other->Release();
    CommsWriter writer;
    WriteSingleString(writer, kLayerGuid);
    Send(kCommsLayerAdded, writer);
    EXPECT_EQ(m_scene->GetNumLayers(), 2) << "added also where the guid exists";
    ASSERT_EQ(other->GetNumLayers(), 1);
    EXPECT_EQ(other->GetLayer(0)->GetGuid(), kLayerGuid);
    ASSERT_EQ(other->GetLayer(0)->GetTime().GetNumSegments(), 1);
    // The new layer comes with a single time segment that ends at 500.
    EXPECT_EQ(other->GetLayer(0)->GetTime().GetSegment(0)->GetEnd(), 500);
}

TEST_F(CommsCommandsTest, NodeStateMovesTheSegmentEitherWay)
{
    struct Case
    {
        int32_t start;
        int32_t end;
    };
    // Later and wholly after, then back before, then a span inside.
    const Case cases[] = {{600, 700}, {0, 500}, {100, 200}};
    for (const Case& c : cases)
    {
        SCOPED_TRACE(std::to_string(c.start) + ".." + std::to_string(c.end));
        CommsWriter writer;
        CommsNodeState{kLayerGuid, kNodeGuid, false, c.start, c.end, {1, 2, 3, 4}}.Write(writer);
        Send(kCommsNodeState, writer);
        TimeSegment* segment = m_node->GetTime().GetSegment(0);
        EXPECT_EQ(segment->GetStart(), c.start);
        EXPECT_EQ(segment->GetEnd(), c.end);
    }
    EXPECT_FALSE(m_node->IsVisible());
    // The wire order 1, 2, 3, 4 is left, right, top, bottom, while the rectangle takes left, top,
    // right, bottom, hence 1, 3, 2, 4.
    const Rect expected{1, 3, 2, 4};
    EXPECT_EQ(m_node->GetOwnRect(), expected) << "left, right, top, bottom on the wire";
}

TEST_F(CommsCommandsTest, NodesAreAddedAndRemovedByGuid)
{
    CommsWriter added;
    CommsNodeAdded{kLayerGuid, Testing::kTestClassId, "NEW-NODE", {10, 20, 30, 40}}.Write(added);
    Send(kCommsNodeAdded, added);
    // The test does not rebuild the node maps itself, so handling the message must leave the node
    // findable by guid.
    Node* node = m_layer->FindNodeByGuid("NEW-NODE");
    ASSERT_NE(node, nullptr);
    EXPECT_EQ(m_layer->GetNumNodes(), 2);

    CommsWriter removed;
    CommsNodeRef{kLayerGuid, "NEW-NODE", false}.Write(removed, false);
    Send(kCommsNodeRemoved, removed);
    // The layer may have held the last reference, so the earlier node pointer is not used again;
    // the check goes by guid.
    EXPECT_EQ(m_layer->FindNodeByGuid("NEW-NODE"), nullptr);
    EXPECT_EQ(m_layer->GetNumNodes(), 1);
}

TEST_F(CommsCommandsTest, FilesLandUnderTheCommsFolderWithoutTheirDrive)
{
    // Provides the data folder that received files are written to, so it must exist before the
    // message is sent.
    DataHome home;
    CommsWriter writer;
    CommsFile{"C:\\data\\tex.png", {1, 2, 3, 4}}.Write(writer);
    Send(kCommsFile, writer);
    EXPECT_FALSE(m_connection->HasFailed());
    // The drive is dropped and backslashes become folders: C:\data\tex.png lands at data/tex.png.
    EXPECT_EQ(TestSupport::TempFolder::Read(home.Comms("data/tex.png")), std::string("\x01\x02\x03\x04"));
    struct stat info = {};
    ASSERT_EQ(stat(home.Comms("").c_str(), &info), 0);
    // Mode 0700 gives access to the owner alone, and it must hold for the comms folder and for the
    // folders made beneath it.
    EXPECT_EQ(info.st_mode & 0777, 0700u);
    ASSERT_EQ(stat(home.Comms("data").c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0700u);
    // No temporary file is left beside it.
    int entries = 0;
    for ([[maybe_unused]] const auto& entry : std::filesystem::directory_iterator(home.Comms("data")))
        ++entries;
    EXPECT_EQ(entries, 1);
}

// The file has to be sent before the resource that names it. The resource then takes the place of
// the one with id 3, and nodes that refer to that id are told, so they do not go on using the old
// one.
TEST_F(CommsCommandsTest, AResourceReplacesItsIdAndTellsItsUsers)
{
    DataHome home;
    auto* old = new Testing::NamedResource(3, "old");
    m_document->GetResourceManager()->AddResource(old);
    old->Release();
    auto* user = new Testing::ResourceUser(3);
    user->SetGuid("USER");
    m_layer->AddNode(user);
    user->Release();
    m_layer->RebuildNodeMaps();

    CommsWriter file;
    CommsFile{"C:\\data\\tex.png", {1}}.Write(file);
    Send(kCommsFile, file);
    CommsWriter resource;
    CommsResourceHeader{Testing::kPictureImporterId, 3, 1}.Write(resource);
    CommsPropertyValue name;
    name.kind = CommsPropertyValue::kString;
    // This is the sender's path, exactly as in the file message, and not the local place where the
    // file was stored.
    name.text = "C:\\data\\tex.png";
    WriteResourceEntry(resource, {"Filename", "", name});
    Send(kCommsResource, resource);

    EXPECT_FALSE(m_connection->HasFailed());
    ResourceManager* manager = m_document->GetResourceManager();
    // Still one resource: the old one was replaced, not joined by a second with the same id.
    ASSERT_EQ(manager->GetNumResources(), 1);
    EXPECT_EQ(manager->GetResource(0)->GetId(), 3);
    EXPECT_EQ(manager->GetResource(0)->GetName(), "C:\\data\\tex.png");
    EXPECT_FALSE(user->m_changed.empty()) << "the property that refers to the id is told";
}

TEST_F(CommsCommandsTest, AResourceWhoseFilesAreElsewhereIsRefused)
{
    DataHome home;
    TestSupport::TempFolder outside;
    // The file really exists, so the refusal comes from where it lies and not from a missing file.
    const std::string secret = outside.Write("secret.txt", "x");
    TestSupport::ReportCapture reports;
    CommsWriter resource;
    CommsResourceHeader{Testing::kPictureImporterId, 4, 1}.Write(resource);
    CommsPropertyValue name;
    name.kind = CommsPropertyValue::kString;
    name.text = secret;
    WriteResourceEntry(resource, {"Filename", "", name});
    Send(kCommsResource, resource);
    // A refused resource fails the connection as well as making a report, and nothing is added to
    // the manager.
    EXPECT_TRUE(m_connection->HasFailed());
    EXPECT_TRUE(reports.Contains("refused resource 4"));
    EXPECT_EQ(m_document->GetResourceManager()->GetNumResources(), 0);
}

} // namespace
} // namespace Halvenmark::FXBase
