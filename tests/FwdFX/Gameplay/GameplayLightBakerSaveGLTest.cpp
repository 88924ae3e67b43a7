/*
 * Runs the light baker's save against a real document and checks both halves of the result: the
 * file in a temporary folder and the resource that the node's property then refers to. The fixture
 * first points the document at that folder, then each test gives the engine node something to
 * save, calls SaveBakedData, and follows the property's text through the resource manager to the
 * typed resource. Saving again must give the same property value.
 */
#include "FwdFX/Gameplay/FwdGameplayLightingNode.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>

#include "D3D11/D3D11TestDevice.h"
#include "D3D11/RenderTarget.h"
#include "D3D11/Texture.h"
#include "FXBase/Document/Document.h"
#include "FXBase/Document/Factory.h"
#include "FXBase/Property/Property.h"
#include "FXBase/Resource/BaseObjectResource.h"
#include "FXBase/Resource/FXBaseClasses.h"
#include "FXBase/Resource/ImageResource.h"
#include "FXBase/Resource/NodeGeneratedResource.h"
#include "FXBase/Resource/ResourceManager.h"
#include "Fwd/Gameplay/Interface/LevelScene.h"
#include "Resource/Object.h"
#include "Resource/ObjectLayer.h"
#include "Resource/ObjectNode.h"
#include "TestSupport/ProjectGLTest.h"
#include "FwdFX/Gameplay/GameplaySaveTestSupport.h"
#include "TestSupport/TempFolder.h"

// The lightmap part of the light baker's save on the software device: the
// bake's lightmap is written as a DDS file beside the document and becomes
// the node's "Baked Lightmap" image, which a second save keeps.
namespace Halvenmark::FwdFX {
namespace {

class GameplayLightBakerSaveGLTest : public Testing::ProjectOnDevice<D3D11::Test::D3D11GLTest>
{
protected:
    // The base SetUp runs first because it provides the document and the factories. It can leave
    // m_document null, in which case nothing is registered and the tests skip themselves.
    void SetUp() override
    {
        ProjectOnDevice::SetUp();
        if (!m_document)
            return;
        Testing::UseDocumentImporters(*m_factories, *m_document, m_folder.Path());
    }

    std::string Value(FwdGameplayLightingNode& node, const char* name)
    {
        FXBase::Property* property = node.FindProperty(FwdGameplayLightingNode::kResources, name);
        return property ? property->GetValueString() : "<none>";
    }

    TestSupport::TempFolder m_folder;
};

TEST_F(GameplayLightBakerSaveGLTest, TheLightmapIsSavedAsADdsImageBesideTheDocument)
{
    if (IsSkipped() || NoDevice() || !m_document)
        GTEST_SKIP();
    auto object = Core::MakeRefAdopted(new HalvenmarkResource::Object);
    auto layer = std::make_unique<HalvenmarkResource::ObjectLayer>(object.Get());
    layer->m_boundsMax = Core::Vector3(2, 1, 2);
    object->AddLayer(std::move(layer));
    HalvenmarkResource::Object* slot = object.Get();
    HalvenmarkResource::ObjectNode level;
    // The level node takes the address of the local pointer, not the object itself, so slot has to
    // stay alive as long as level is used.
    level.m_object = &slot;
    level.m_layerIndex = 1;
    level.SetActiveFlag(true);
    Gameplay::LevelSceneRoot root;
    root.m_entries.Add({&level});

    auto baker = Core::MakeRefAdopted(new FwdGameplayLightingNode());
    baker->SetName("Baker");
    // The sides are set straight on the engine node, without the properties, and fix the smallest
    // file size expected below.
    baker->GetNode().m_lightmapWidth = baker->GetNode().m_lightmapHeight = 8;
    baker->GetNode().SetLevelScene(&root);
    ASSERT_NE(baker->GetNode().GetLightmapTexture(), nullptr);
    baker->SaveBakedData();
    const std::string id = Value(*baker, "Baked Lightmap");
    ASSERT_NE(id, "0");
    auto* image = dynamic_cast<FXBase::Image*>(m_document->GetResourceManager()->FindResource(std::stoi(id)));
    ASSERT_NE(image, nullptr);
    // The image must share the baker's own texture object; a texture read back from the file would
    // fail here.
    EXPECT_EQ(image->GetTexture(), baker->GetNode().GetLightmapTexture());
    const std::filesystem::path file =
        std::filesystem::path(m_folder.Path()) /
        FXBase::NodeGeneratedResource::MakeFileName("Baker", baker->GetGuid(), ".dds");
    ASSERT_TRUE(std::filesystem::exists(file));
    // A DDS file starts with a 4-byte magic and a 124-byte header, 128 in all. Four bytes for each
    // of 8 x 8 texels add 256, so at least 384 bytes are expected.
    EXPECT_GE(std::filesystem::file_size(file), 128u + 8u * 8u * 4u);
    // The image already shows the lightmap: a second save keeps it.
    const int32_t resources = m_document->GetResourceManager()->GetNumResources();
    baker->SaveBakedData();
    EXPECT_EQ(Value(*baker, "Baked Lightmap"), id);
    EXPECT_EQ(m_document->GetResourceManager()->GetNumResources(), resources);
}

// A baked level object is written as a ".hob" beside the document and
// becomes the node's "Baked Level Geometry" resource; a second save rewrites
// the file and keeps the resource.
TEST_F(GameplayLightBakerSaveGLTest, TheBakedObjectIsSavedBesideTheDocument)
{
    if (IsSkipped() || NoDevice() || !m_document)
        GTEST_SKIP();
    auto object = Core::MakeRefAdopted(new HalvenmarkResource::Object);
    object->AddLayer(std::make_unique<HalvenmarkResource::ObjectLayer>(object.Get()));
    auto baker = Core::MakeRefAdopted(new FwdGameplayLightingNode());
    baker->SetName("Baker");
    // The object is handed over directly, so this save needs neither a level scene nor a lightmap.
    baker->GetNode().SetBakedObject(object.Get());
    baker->SaveBakedData();
    const std::string id = Value(*baker, "Baked Level Geometry");
    ASSERT_NE(id, "0");
    auto* resource =
        dynamic_cast<FXBase::BaseObjectResource*>(m_document->GetResourceManager()->FindResource(std::stoi(id)));
    ASSERT_NE(resource, nullptr);
    EXPECT_TRUE(std::filesystem::exists(std::filesystem::path(m_folder.Path()) /
                                        FXBase::NodeGeneratedResource::MakeFileName("Baker", baker->GetGuid(), ".hob")));
    baker->SaveBakedData();
    EXPECT_EQ(Value(*baker, "Baked Level Geometry"), id);
    // Detaches the object from the node before the locals are released.
    baker->GetNode().SetBakedObject(nullptr);
}

} // namespace
} // namespace Halvenmark::FwdFX
