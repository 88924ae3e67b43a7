/*
 * Imports scenes that are built in memory and follows them through the resource into a scene node.
 * The file on disk holds just a key; the memory kit maps that key to a builder, and the importer
 * runs the kit when the resource loads. The resource then joins the document under id 5, and
 * choosing that id in a scene node makes the node copy the imported objects. The tests compare the
 * file's own nodes with those copies. Registration must come before the load, and the load before
 * the choice.
 */
#include <gtest/gtest.h>

#include <fstream>
#include <string>

#include "Base/Ref.h"
#include "Core/Math/Keyframe.h"
#include "Core/Math/KeyframeKey.h"
#include "FXBase/Property/Property.h"
#include "FXBase/Resource/ResourceManager.h"
#include "Fwd/Cloners/ClonerNode.h"
#include "Fwd/Cloners/EffectorKinds.h"
#include "FwdFX/Geometry/FwdScene.h"
#include "FwdFX/Resources/C4DSceneFile.h"
#include "FwdFX/Resources/ImportedSceneResources.h"
#include "FwdFX/WrapperTestSupport.h"
#include "Resource/C4D/KitC4DFile.h"
#include "Resource/C4D/MemoryKit.h"
#include "Resource/ObjectImportProperties.h"
#include "Resource/ObjectNode.h"
#include "TestSupport/TempFolder.h"

namespace Halvenmark::FwdFX {
namespace {

namespace Mem = TestSupport::C4DMemory;
namespace Kit = HalvenmarkC4D::C4DKit;

// A Cinema 4D file on the disk whose bytes the memory kit turns into the
// registered document, imported the way the import dialog does: through the
// importer holding the kit, into a resource of the document.
class C4DSceneNodeTest : public Testing::ProjectFixture
{
protected:
    // The base fixture is set up first, because the document it provides is used by the imports.
    void SetUp() override
    {
        ProjectFixture::SetUp();
        m_path = m_temp.Path() + "/scene.c4d";
        // The stream is a temporary and closes at the end of this statement, so the text is on
        // disk before any load opens the file.
        std::ofstream(m_path) << "doc";
        m_importer->SetFileKit(&m_kit);
        // Lengths shrink to a hundredth: an imported position of 200 arrives as 2.
        m_options.m_sceneScale = 0.01f;
    }
    void TearDown() override
    {
        // Lets go of the resource while the base fixture is still set up, before its own tear-down
        // runs.
        m_resource.Reset();
        ProjectFixture::TearDown();
    }

    // Registers the builder under the text the file contains, loads it and files the result in the
    // document. It returns a reference, and gtest's ASSERT macros need a void function, so a
    // failed load is recorded with EXPECT and the steps after it still run.
    ImportedSceneResource& Import(Mem::MemoryKit::Builder builder)
    {
        m_kit.Register("doc", std::move(builder));
        m_resource = m_importer->CreateResource();
        EXPECT_TRUE(m_resource->Load(m_path, &m_options));
        // The id is set before the resource is added; the tests pick the resource by this number,
        // written as the text "5".
        m_resource->SetId(5);
        EXPECT_TRUE(m_document->GetResourceManager()->AddResource(m_resource.Get()));
        return *m_resource;
    }

    // Writes the id as text and then calls the change handler itself, which makes the node build
    // its copies. A failed ASSERT leaves this helper only, not the test that called it.
    static void Choose(FwdScene& node, const char* id)
    {
        FXBase::Property* property = node.FindProperty(Testing::kAttributes, FwdScene::kSceneProperty);
        ASSERT_NE(property, nullptr);
        property->SetValueText(id);
        node.OnPropertyChanged(property);
    }

    TestSupport::TempFolder m_temp;
    std::string m_path;
    // Declared ahead of the importer, which holds its address. Members are destroyed in reverse
    // order, so the kit outlives the importer.
    Mem::MemoryKit m_kit;
    HalvenmarkResource::ObjectImportProperties m_options;
    Core::Ref<LoadFwdC4DResource> m_importer = Core::MakeRefAdopted(new LoadFwdC4DResource());
    Core::Ref<ImportedSceneResource> m_resource;
};

TEST_F(C4DSceneNodeTest, AKeyedNullOverACubeShowsInTheSceneNodeWithItsKeys)
{
    Import([](Mem::MemDocument& doc) {
        Mem::MemObject& null = doc.AddObject(5140, "Null");
        null.position = {100, 0, 0};
        Mem::MemTrack& track = null.AddTrack("Position . X");
        // The keys at 0.5 and 2.0 seconds differ from the resting position of 100, so the values
        // found later can only come from the track.
        track.AddKey(0.5, 200.0, 1);
        track.AddKey(2.0, 300.0, 1);
        Mem::MemObject& cube = null.AddChild(5100, "Cube");
        cube.points = {{0, 0, 0}, {1, 0, 0}, {1, 1, 0}, {0, 1, 0}};
        cube.polygons = {{0, 1, 2, 3}};
    });
    ASSERT_NE(m_resource->GetSceneFile(), nullptr);
    // The end time is that of the last key.
    EXPECT_DOUBLE_EQ(m_resource->GetSceneFile()->GetEndTime(), 2.0);
    ASSERT_NE(m_resource->GetSceneFile()->GetObjectEntry(), nullptr);

    Core::Ref<FwdScene> scene = Core::MakeRefAdopted(new FwdScene());
    FwdScene& node = *scene;
    ASSERT_TRUE(node.Initialise());
    Choose(node, "5");
    // The root of the copy, then the null and the cube below it.
    ASSERT_EQ(node.GetNumChildNodes(), 3);
    EXPECT_EQ(node.GetChildNode(1)->m_name, "Null");
    EXPECT_EQ(node.GetChildNode(2)->m_name, "Cube");
    auto* null = dynamic_cast<Scenegraph::Node*>(node.GetChildNode(1)->m_lightwaveNode);
    ASSERT_NE(null, nullptr);
    const Core::Keyframe* keys = null->GetTransformEnvelope(Scenegraph::Node::PositionX)->GetKeyframes();
    ASSERT_NE(keys, nullptr);
    ASSERT_EQ(keys->GetNumKeys(), 2);
    // Key values are scaled and key times are not: 200 and 300 become 2 and 3, while the second
    // key stays at 2.0.
    EXPECT_FLOAT_EQ(keys->GetFirstKey()->GetValue(0), 2.0f);
    EXPECT_FLOAT_EQ(keys->GetFirstKey()->GetNext()->GetValue(0), 3.0f);
    EXPECT_FLOAT_EQ(keys->GetFirstKey()->GetNext()->GetFTime(), 2.0f);
    // The cube's copy shows the first layer of the resource's object.
    auto* cube = dynamic_cast<HalvenmarkResource::ObjectNode*>(node.GetChildNode(2)->m_lightwaveNode);
    ASSERT_NE(cube, nullptr);
    // The copy points at the same object entry as the file, so the geometry is shared and not
    // duplicated.
    EXPECT_EQ(cube->m_object, m_resource->GetSceneFile()->GetObjectEntry());
    EXPECT_EQ(cube->m_layerIndex, 1);
}

TEST_F(C4DSceneNodeTest, ClonersAndEffectorsBecomeTheRenderCoresNodesWithTheirSettings)
{
    // Lives outside the builder because the cloner is given its address; it has to last until the
    // import has read it.
    Kit::ObjectList list;
    Import([&](Mem::MemDocument& doc) {
        Mem::MemObject& plain = doc.AddObject(1021337, "Plain");
        plain.AddId(1, {0xE1});
        plain.SetBool(1060, true);
        plain.SetBool(1061, true);
        Mem::MemObject& random = doc.AddObject(1018643, "Random");
        random.AddId(1, {0xE2});
        // The order in this list is the order expected in the cloner's input: plain first, random
        // second.
        list.objects = {&plain, &random};
        Mem::MemObject& cloner = doc.AddObject(1018544, "Cloner");
        cloner.AddId(1, {0xC1});
        cloner.SetInt(2010, 3);
        cloner.SetInt(1203, 2);
        cloner.SetInt(1270, 4);
        cloner.SetCustom(2009, Kit::kTypeObjectList, &list);
    });
    auto* file = dynamic_cast<C4DSceneFile*>(m_resource->GetSceneFile());
    ASSERT_NE(file, nullptr);
    Fwd::ClonerNode* cloner = nullptr;
    Fwd::PlainEffectorNode* plain = nullptr;
    Fwd::RandomiseEffectorNode* random = nullptr;
    for (const auto& made : file->GetFile().GetNodes())
    {
        // Each pointer keeps its first match, so the search does not depend on the order in which
        // the file made its nodes.
        cloner = cloner ? cloner : dynamic_cast<Fwd::ClonerNode*>(made.get());
        plain = plain ? plain : dynamic_cast<Fwd::PlainEffectorNode*>(made.get());
        random = random ? random : dynamic_cast<Fwd::RandomiseEffectorNode*>(made.get());
    }
    ASSERT_NE(cloner, nullptr);
    ASSERT_NE(plain, nullptr);
    ASSERT_NE(random, nullptr);
    EXPECT_EQ(cloner->m_mode, Fwd::ClonerNode::kMode3DGrid);
    EXPECT_EQ(cloner->m_nodeSpawnMode, Fwd::ClonerNode::kSpawnIterate);
    EXPECT_EQ(cloner->m_gridType, Fwd::ClonerNode::kGridCylindrical);
    // The clone count is a float envelope and must hold exactly 4.5, here and again in the copy.
    EXPECT_FLOAT_EQ(cloner->GetEnvelope("Num Clones")->GetValue(), 4.5f);
    Core::NodeInput* effectors = cloner->GetInput("Effectors");
    ASSERT_NE(effectors, nullptr);
    ASSERT_EQ(effectors->GetNumNodes(), 2);
    EXPECT_EQ(effectors->GetNode(0), plain);
    EXPECT_EQ(effectors->GetNode(1), random);
    // The input takes effector kinds and nothing else.
    EXPECT_TRUE(effectors->AllowsNodeType(plain->GetNodeTypeId()));
    EXPECT_TRUE(effectors->AllowsNodeType(random->GetNodeTypeId()));
    EXPECT_FALSE(effectors->AllowsNodeType(cloner->GetNodeTypeId()));
    // Each effector answers to its own kind and to 1753, the kind they have in common. The cloner
    // is refused by the input.
    EXPECT_TRUE(plain->IsAKindOf(1759) && plain->IsAKindOf(1753));
    EXPECT_TRUE(random->IsAKindOf(1777) && random->IsAKindOf(1753));
    // Compared as a whole, so any further bit in the mask would fail.
    EXPECT_EQ(plain->m_applyMask, Scenegraph::BaseMoEffectorNode::kApplyPosition |
                                      Scenegraph::BaseMoEffectorNode::kApplyScale);

    // The scene node's copies keep the kinds and the settings.
    Core::Ref<FwdScene> scene = Core::MakeRefAdopted(new FwdScene());
    FwdScene& node = *scene;
    ASSERT_TRUE(node.Initialise());
    Choose(node, "5");
    Fwd::ClonerNode* clonerCopy = nullptr;
    const Fwd::PlainEffectorNode* plainCopy = nullptr;
    const Fwd::RandomiseEffectorNode* randomCopy = nullptr;
    // The copies hang on the scene node's children, in m_lightwaveNode. The same first-match
    // search finds them whatever their order.
    for (int32_t i = 0; i < node.GetNumChildNodes(); ++i)
    {
        Scenegraph::BaseNode* copy = node.GetChildNode(i)->m_lightwaveNode;
        clonerCopy = clonerCopy ? clonerCopy : dynamic_cast<Fwd::ClonerNode*>(copy);
        plainCopy = plainCopy ? plainCopy : dynamic_cast<const Fwd::PlainEffectorNode*>(copy);
        randomCopy = randomCopy ? randomCopy : dynamic_cast<const Fwd::RandomiseEffectorNode*>(copy);
    }
    ASSERT_NE(clonerCopy, nullptr);
    ASSERT_NE(plainCopy, nullptr);
    ASSERT_NE(randomCopy, nullptr);
    // The copied cloner is moved by the copies of the effectors, in order,
    // and the file's own effectors stay on the file's cloner alone.
    Core::NodeInput* copiedEffectors = clonerCopy->GetInput("Effectors");
    ASSERT_NE(copiedEffectors, nullptr);
    ASSERT_EQ(copiedEffectors->GetNumNodes(), 2);
    EXPECT_EQ(copiedEffectors->GetNode(0), plainCopy);
    EXPECT_EQ(copiedEffectors->GetNode(1), randomCopy);
    // Reads the file's input again after the copying: rewiring the copy must not have touched the
    // original links.
    EXPECT_EQ(effectors->GetNode(0), plain);
    EXPECT_EQ(effectors->GetNode(1), random);
    EXPECT_NE(clonerCopy, cloner);
    EXPECT_EQ(clonerCopy->m_mode, Fwd::ClonerNode::kMode3DGrid);
    EXPECT_EQ(clonerCopy->m_gridType, Fwd::ClonerNode::kGridCylindrical);
    EXPECT_FLOAT_EQ(clonerCopy->m_numClones.GetValue(), 4.5f);
    EXPECT_EQ(plainCopy->m_applyMask, plain->m_applyMask);
}

TEST_F(C4DSceneNodeTest, WithoutAKitTheLoadFailsAndTheNodeStaysEmpty)
{
    // Takes away the kit that SetUp installed. The scene is still registered, so the missing kit
    // is what makes the load fail.
    m_importer->SetFileKit(nullptr);
    m_kit.Register("doc", [](Mem::MemDocument& doc) { doc.AddObject(5140, "Null"); });
    Core::Ref<ImportedSceneResource> resource = m_importer->CreateResource();
    EXPECT_FALSE(resource->Load(m_path, &m_options));
    // A failed load leaves no half-made scene file behind.
    EXPECT_EQ(resource->GetSceneFile(), nullptr);
}

} // namespace
} // namespace Halvenmark::FwdFX
