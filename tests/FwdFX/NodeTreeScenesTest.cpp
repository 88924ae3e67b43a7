/*
 * Imports scenes as document resources and checks them at two stages: the record that the importer
 * fills, and the child nodes that a scene node copies once the resource's id is chosen on it. The
 * fixture writes the FBX file, sets the importer's options, imports and registers the result, and
 * the tests then reach it by pointer or by id. The Alembic test bypasses the importer and calls
 * the record's Load directly. The last test covers the answers given when there is no scene at
 * all.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <string>
#include <vector>

#include "Base/Ref.h"
#include "Core/File/FileStream.h"
#include "Core/File/MemStream.h"
#include "FXBase/FXBaseTestSupport.h"
#include "FXBase/Property/Property.h"
#include "FXBase/Resource/ResourceManager.h"
#include "Fwd/Objects/ObjectLoaderHandler.h"
#include "FwdFX/Geometry/FwdScene.h"
#include "FwdFX/Resources/ImportedSceneResources.h"
#include "FwdFX/Resources/NodeTreeSceneFiles.h"
#include "FwdFX/WrapperTestSupport.h"
#include "Resource/FbxTestScenes.h"
#include "Resource/Object.h"
#include "Resource/ObjectNode.h"
#include "Scenegraph/Cameras/CameraNode.h"
#include "Scenegraph/Graph/TransformChannel.h"
#include "TestSupport/ReportCapture.h"
#include "TestSupport/TempFolder.h"

// FBX scenes through the product's own path: the importer loads a written
// file into its resource, and the "Imported 3D Scene" node copies the
// engine nodes the file built.

namespace Halvenmark::FwdFX::NodeTreeScenesTesting {
namespace {

// Adds to the project fixture a temporary folder, an object loader handler held for the length of
// the test, and the FBX importer. ImportFbx has to run before Choose can name a resource.
class NodeTreeScenesTest : public Testing::ProjectFixture
{
protected:
    // The FBX scene of the file tests (two takes, a skin, poses, a camera)
    // imported as resource `id` of the document.
    ImportedSceneResource* ImportFbx(int32_t id, const char* scale = "1")
    {
        const std::vector<uint8_t> bytes = HalvenmarkFBX::Test::SceneFile(7500, true);
        const std::string path = m_temp.Path() + "/walk.fbx";
        // The stream is a temporary that is destroyed at the end of this statement, so the file is
        // flushed and closed before the importer opens it.
        std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()),
                                                    static_cast<std::streamsize>(bytes.size()));
        // Options are looked up on m_importer, so it is made before SetOption runs, and both
        // options are set before Import reads them.
        m_importer = Core::MakeRefAdopted(new LoadFwdFBXResource());
        SetOption("Filename", path);
        SetOption("Scene Scale", scale);
        Core::Ref<FXBase::Resource> out;
        // The ASSERT macros return without a value and can't be used in a function that returns a
        // pointer. A failed import is therefore recorded here and handed on as null, which the
        // callers assert on.
        EXPECT_TRUE(m_importer->Import(out));
        auto* scene = dynamic_cast<ImportedSceneResource*>(out.Get());
        if (!scene)
            return nullptr;
        // The id is set before the resource is added; Choose later names the resource by the same
        // number as text. The caller gets a plain pointer and no reference: out lets go at return,
        // so the resource then lives by what the manager keeps.
        scene->SetId(id);
        EXPECT_TRUE(m_document->GetResourceManager()->AddResource(scene));
        return scene;
    }
    void SetOption(const char* name, const std::string& value)
    {
        // An ASSERT in a helper leaves only the helper, so the test runs on after an unknown
        // option name, with the failure recorded.
        FXBase::Property* property = m_importer->FindProperty("", name);
        ASSERT_NE(property, nullptr) << name;
        property->SetValueString(value);
    }
    static void Choose(FwdScene& node, const char* id)
    {
        FXBase::Property* property = node.FindProperty(Testing::kAttributes, FwdScene::kSceneProperty);
        ASSERT_NE(property, nullptr);
        // The value is stored before the node is told of the change, so its handler finds the new
        // id.
        property->SetValueText(id);
        node.OnPropertyChanged(property);
    }
    // Compares names exactly and returns the first match, or null when no child has the name, so
    // callers assert before they use it.
    static const FXBase::Node::ChildNode* FindChild(const FwdScene& node, const std::string& name)
    {
        for (int32_t i = 0; i < node.GetNumChildNodes(); ++i)
            if (node.GetChildNode(i)->m_name == name)
                return node.GetChildNode(i);
        return nullptr;
    }

    TestSupport::TempFolder m_temp;
    Core::Ref<Fwd::ObjectLoaderHandler> m_loader = Core::MakeRefAdopted(new Fwd::ObjectLoaderHandler());
    // Filled by ImportFbx; SetOption dereferences it and can't be called earlier.
    Core::Ref<LoadFwdFBXResource> m_importer;
};

TEST_F(NodeTreeScenesTest, AnFbxResourceKeepsItsFilesObjectNodesAndTakes)
{
    ImportedSceneResource* scene = ImportFbx(5, "0.01");
    ASSERT_NE(scene, nullptr);
    auto* record = dynamic_cast<FBXSceneRecord*>(scene->GetSceneFile());
    ASSERT_NE(record, nullptr);
    EXPECT_EQ(record->GetTakeNames(), (std::vector<std::string>{"walk", "idle"}));
    EXPECT_DOUBLE_EQ(record->GetFrameRate(), 24.0);
    // The entry is a pointer to a pointer, so both levels are checked before the double
    // dereference below.
    ASSERT_NE(record->GetObjectEntry(), nullptr);
    ASSERT_NE(*record->GetObjectEntry(), nullptr);
    EXPECT_EQ((*record->GetObjectEntry())->GetNumLayers(), 1);
    // The group folds into its child; meshA, meshB, the locator and the
    // camera remain, meshA's keys scaled by the import's 0.01.
    Scenegraph::Node& root = record->GetSceneRoot();
    EXPECT_EQ(root.GetNumChildren(), 4);
    // The addresses are compared: the lookup has to return the record's own root, not an equal
    // copy.
    EXPECT_EQ(FindNodeTreeSceneRoot(scene), &root);
    EXPECT_EQ(FindNodeTreeSceneLoader(scene), scene->GetLoaderHandler());
    const auto& nodes = record->GetFile().GetNodes();
    const auto meshA = std::find_if(nodes.begin(), nodes.end(), [](const auto& node) {
        // The file's list holds base pointers, while the name is a member of Scenegraph::Node. The
        // cast is unchecked and relies on the listed nodes being of that class.
        return static_cast<Scenegraph::Node*>(node.get())->m_name == "meshA";
    });
    ASSERT_NE(meshA, nodes.end());
    auto* a = static_cast<Scenegraph::Node*>(meshA->get());
    // One channel for each take, in the order of the take names: channel 0 is "walk" and channel 1
    // is "idle".
    ASSERT_EQ(a->GetNumTransformChannels(), 2);
    const Scenegraph::TransformChannel& walk = *a->GetTransformChannel(0);
    ASSERT_EQ(walk.GetKeyCount(), 10);
    // Row 3 of the key's matrix holds the translation. Key 5 lies at 5 file units on both axes,
    // and 5 * 0.01 gives 0.05.
    EXPECT_NEAR(walk.m_keys[5].m[3][0], 0.05f, 1e-6f);
    EXPECT_NEAR(walk.m_keys[5].m[3][1], 0.05f, 1e-6f);
    EXPECT_FLOAT_EQ(walk.m_rate, 24.0f);
}

TEST_F(NodeTreeScenesTest, TheImportedSceneNodeCopiesTheFbxNodesAndListsTheTakes)
{
    ASSERT_NE(ImportFbx(7), nullptr);
    FwdScene node;
    ASSERT_TRUE(node.Initialise());
    Choose(node, "7");
    // The options carry the take's index before its name; that index is the value edited in below.
    EXPECT_EQ(Testing::Options(node, Testing::kAttributes, "Animation Set"), "0:walk|1:idle");
    const FXBase::Node::ChildNode* meshA = FindChild(node, "meshA");
    ASSERT_NE(meshA, nullptr);
    ASSERT_NE(meshA->m_lightwaveNode, nullptr);
    EXPECT_TRUE(meshA->m_lightwaveNode->IsAKindOf(HalvenmarkResource::ObjectNode::m_nodeTypeId));
    auto* copy = Scenegraph::Node::AsTransformable(meshA->m_lightwaveNode);
    ASSERT_NE(copy, nullptr);
    ASSERT_EQ(copy->GetNumTransformChannels(), 2);
    EXPECT_EQ(copy->m_selectedChannel, 0);
    // The second take is chosen through "Animation Set".
    Testing::Edit(node, Testing::kAttributes, "Animation Set", 1.0f);
    // The new choice is checked after this call, which applies the time ranges to the child nodes,
    // and then the copy's selected channel has gone from 0 to 1.
    node.ApplyTimeRangesToChildren(static_cast<FXBase::Node*>(nullptr));
    EXPECT_EQ(copy->m_selectedChannel, 1);
    const FXBase::Node::ChildNode* camera = FindChild(node, "camera");
    ASSERT_NE(camera, nullptr);
    auto* cameraCopy = dynamic_cast<Scenegraph::CameraNode*>(camera->m_lightwaveNode);
    ASSERT_NE(cameraCopy, nullptr);
    EXPECT_NEAR(cameraCopy->m_fieldOfViewY.GetValue(), 54.43f, 0.01f);
}

// No archive backend is built in, so both roads fail; their reports show
// which road each file took.
TEST_F(NodeTreeScenesTest, AlembicFilesInMemoryOpenAsStreamsAndOthersByName)
{
    const std::string path = m_temp.Path() + "/s.abc";
    std::ofstream(path, std::ios::binary) << "Ogawa";
    {
        // The block ends the first capture before the second begins, so the reports of the two
        // roads can't mix.
        Core::FileStream disk;
        ASSERT_TRUE(disk.Open(path));
        AlembicSceneRecord record;
        TestSupport::ReportCapture reports;
        EXPECT_FALSE(record.Load(path, disk, true));
        EXPECT_TRUE(reports.Contains("Error opening " + path));
        // The absence matters as much as the report above: a disk file must not take the stream
        // road.
        EXPECT_FALSE(reports.Contains("Error opening alembic stream"));
    }
    // Built from single characters, the array has no terminating zero, so sizeof gives exactly the
    // 5 bytes.
    char bytes[] = {'O', 'g', 'a', 'w', 'a'};
    Core::MemStream memory;
    memory.Open(bytes, sizeof bytes, 0);
    AlembicSceneRecord record;
    TestSupport::ReportCapture reports;
    EXPECT_FALSE(record.Load("inside.abc", memory, true));
    EXPECT_TRUE(reports.Contains("Error opening alembic stream"));
    // No file of this name is written to disk. It serves as a label here, and the record keeps it
    // although the load failed.
    EXPECT_EQ(record.GetFile().m_fileName, "inside.abc");
}

TEST_F(NodeTreeScenesTest, OtherScenesListTheDefaultAnimationSetOnly)
{
    FwdScene node;
    ASSERT_TRUE(node.Initialise());
    // No scene is chosen on this node, so the list falls back to a single entry and isn't left
    // empty.
    EXPECT_EQ(Testing::Options(node, Testing::kAttributes, "Animation Set"), "0:<Default>");
    // Both lookups accept a null resource and answer with null and an empty list.
    EXPECT_EQ(FindNodeTreeSceneRoot(nullptr), nullptr);
    EXPECT_TRUE(FindNodeTreeSceneTakes(nullptr).empty());
}

} // namespace
} // namespace Halvenmark::FwdFX::NodeTreeScenesTesting
