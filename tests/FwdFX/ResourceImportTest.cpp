/*
 * Tests how resource blocks of a document turn into live resources, from the XML text through the
 * import to the loaded data. The fixture registers the plug-in's classes in a fresh factory
 * manager and makes a new document current, so tests share no resources. The loading tests put
 * source files into a temporary folder, build a matching block, parse it into a load context and
 * hand that to the document's resource manager. One test skips the text and makes a resource from
 * an object already in memory. Both ways end in the current document's resource manager, where the
 * results are looked up.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <string>

#include "FXBase/Document/Document.h"
#include "FXBase/Document/Factory.h"
#include "FXBase/Document/FactoryManager.h"
#include "FXBase/Loader/LoadContext.h"
#include "FXBase/FXBaseTestSupport.h"
#include "FXBase/Property/Property.h"
#include "FXBase/Resource/BaseObjectResource.h"
#include "FXBase/Resource/DummyResource.h"
#include "FXBase/Resource/ResourceImporter.h"
#include "FXBase/Resource/ResourceManager.h"
#include "FXBase/Resource/UberShaderResource.h"
#include "FwdFX/FwdFXClasses.h"
#include "FwdFX/ResourceTypeRegistry.h"
#include "FwdFX/Resources/FwdObjectResource.h"
#include "FwdFX/Resources/ParticleCacheResources.h"
#include "Fwd/Objects/ObjectLoaderHandler.h"
#include "Fwd/Particles/RealflowTestFiles.h"
#include "Resource/Object.h"
#include "Resource/ObjectLayer.h"
#include "Fwd/Shader.h"
#include "TestSupport/ReportCapture.h"
#include "TestSupport/TempFolder.h"

namespace Halvenmark::FwdFX {
namespace {

// A document with the plug-in's classes registered, reading resource blocks
// of files in a temporary folder.
class ResourceImportTest : public ::testing::Test
{
protected:
    // The factory is filled before it goes to the manager, and the manager is ready before the
    // document exists, so class ids can be resolved as soon as anything is loaded. The document
    // becomes current last, once it is fully built.
    void SetUp() override
    {
        FXBase::FactoryManager::ResetInstance();
        m_factories = Core::MakeRefAdopted(new FXBase::FactoryManager());
        auto* factory = new FXBase::Factory();
        RegisterFwdFXClasses(factory);
        m_factories->AddFactory(factory);
        m_document = std::make_unique<FXBase::Document>();
        FXBase::Document::SetCurrent(m_document.get());
    }
    void TearDown() override
    {
        // The current pointer is cleared first because it is a plain pointer to what m_document
        // owns and would dangle after the reset. A test may already have destroyed the document;
        // resetting an empty unique_ptr does nothing.
        FXBase::Document::SetCurrent(nullptr);
        m_document.reset();
        m_factories = nullptr;
        FXBase::FactoryManager::ResetInstance();
    }

    std::string WriteFile(const std::string& name, const std::string& bytes)
    {
        const std::string path = m_temp.Path() + "/" + name;
        // The stream is a temporary that closes at the end of the statement, so the bytes are
        // written out before the path is returned. Binary mode keeps line ends as given.
        std::ofstream(path, std::ios::binary) << bytes;
        return path;
    }

    // The block element of a resource of the row's importer with the file.
    static std::string Element(int32_t id, int32_t row, const std::string& filename)
    {
        // A throwaway importer supplies both the class id and the saved options, so the element
        // follows the registry row and no id is spelled out here.
        Core::Ref<FXBase::ResourceImporter> importer(CreateResourceType(row), Core::AdoptRef);
        importer->FindProperty("", FXBase::ResourceImporter::kFilenamePropertyName)->SetValueString(filename);
        // The qualified call bypasses any override of Save in a derived class and writes just what
        // the property manager itself saves. The Resource element around it is put together by
        // hand below.
        const std::string options = FXBase::Testing::SaveToString(
            [&](FXBase::SaveContext* c) { return importer->FXBase::PropertyManager::Save(c); });
        return "\t\t<Resource id=\"" + std::to_string(id) + "\" classId=\"" + importer->GetClassId() + "\">\r\n" +
               options + "\t\t</Resource>\r\n";
    }

    Core::Ref<FXBase::FactoryManager> m_factories;
    std::unique_ptr<FXBase::Document> m_document;
    TestSupport::TempFolder m_temp;
};

TEST_F(ResourceImportTest, FilesTheReadersCannotReadBecomePlaceholdersAndASceneAndAShaderLoad)
{
    // A truncated object, a scene, baked data and a shader.
    const std::string object = WriteFile("cut.lwo", "FORM\x00\x00");
    const std::string scene = WriteFile("a.lws", "LWSC\n3\n");
    const std::string baked = WriteFile("a.pba", "PB");
    const std::string shader = WriteFile("a.fx", "float4 main() : SV_Target { return 0; }");
    // Ids run from 1 to 5 while the checks below use positions from 0 to 4: positions 0, 2 and 3
    // are the cut object, the baked data and the element without a filename.
    const std::string block = "\t<ResourceManager numResources=\"5\">\r\n" + Element(1, 0, object) +
                              Element(2, 1, scene) + Element(3, 23, baked) + Element(4, 25, "") +
                              Element(5, 9, shader) + "\t</ResourceManager>\r\n";

    FXBase::LoadContext context;
    ASSERT_TRUE(context.LoadText(block));
    // Has to exist before Load, so that messages reported while the files are read are caught.
    TestSupport::ReportCapture reports;
    FXBase::ResourceManager& manager = *m_document->GetResourceManager();
    // An unreadable file must not fail the block: Load still succeeds and a placeholder takes the
    // element's position, so the count stays 5.
    ASSERT_TRUE(manager.Load(&context));
    ASSERT_EQ(manager.GetNumResources(), 5);
    for (int32_t i : {0, 2, 3})
    {
        SCOPED_TRACE(i);
        EXPECT_EQ(manager.GetResource(i)->GetClassId(), FXBase::DummyResource::kClassId);
    }
    EXPECT_TRUE(reports.Contains("unable to load Lightwave LWO object: " + object));
    // The scene text is read: an empty scene is still a scene.
    EXPECT_NE(manager.GetResource(1)->GetClassId(), FXBase::DummyResource::kClassId);
    EXPECT_FALSE(reports.Contains("unable to load lightwave scene: " + scene));

    auto* loaded = FXBase::ResourceCast<FXBase::UberShaderResource>(manager.GetResource(4));
    ASSERT_NE(loaded, nullptr);
    ASSERT_NE(loaded->GetShader(), nullptr);
    EXPECT_EQ(loaded->GetShader()->GetSource(), "float4 main() : SV_Target { return 0; }");
    EXPECT_EQ(loaded->GetDefaultNodeClassId(), "");
}

TEST_F(ResourceImportTest, AnExistingObjectBecomesAResourceWithTheSmallestFreeId)
{
    FXBase::ResourceManager& manager = *m_document->GetResourceManager();
    // Occupies id 1, which makes 2 the smallest free id. AdoptRef takes over the reference the new
    // object starts with instead of adding another.
    Core::Ref<FXBase::Resource> taken(new FXBase::DummyResource(nullptr), Core::AdoptRef);
    taken->SetId(1);
    manager.AddResource(taken.Get());

    Core::Ref<HalvenmarkResource::Object> object(new HalvenmarkResource::Object(), Core::AdoptRef);
    object->AddLayer(std::make_unique<HalvenmarkResource::ObjectLayer>());
    Core::Ref<FXBase::BaseObjectResource> resource =
        FXBase::BaseObjectResource::CreateObjectResource("c:\\baked\\level.lwo", object.Get());
    ASSERT_TRUE(resource);
    EXPECT_EQ(resource->GetId(), 2);
    EXPECT_EQ(manager.FindResource(2), resource.Get());
    EXPECT_EQ(resource->GetObject(), object.Get());
    // The name leaves out the leading "c:\", while the importer keeps the full path.
    EXPECT_EQ(resource->GetName(), "baked\\level.lwo");
    EXPECT_EQ(resource->GetInfoText(), "1 Layers, 0 Materials");
    EXPECT_EQ(resource->GetImporter()->GetFilename(), "c:\\baked\\level.lwo");
    EXPECT_NE(dynamic_cast<FwdObjectResource*>(resource.Get()), nullptr);
}

TEST_F(ResourceImportTest, ObjectResourcesOfADocumentLoadThroughTheOneSharedHandler)
{
    // The program's own object file beside the source is what loads.
    {
        // The inner scope drops the test's own reference before loading, so the "Seat" layer found
        // later must come from disk. The block names chair.lwo, which the test never writes;
        // chair.hob is the one file there.
        Core::Ref<HalvenmarkResource::Object> object(new HalvenmarkResource::Object(), Core::AdoptRef);
        object->AddLayer(std::make_unique<HalvenmarkResource::ObjectLayer>())->m_name = "Seat";
        ASSERT_TRUE(object->SaveToFile(m_temp.Path() + "/chair.hob"));
    }
    const std::string source = m_temp.Path() + "/chair.lwo";
    const std::string block = "\t<ResourceManager numResources=\"2\">\r\n" + Element(1, 0, source) +
                              Element(2, 0, source) + "\t</ResourceManager>\r\n";
    FXBase::LoadContext context;
    ASSERT_TRUE(context.LoadText(block));
    FXBase::ResourceManager& manager = *m_document->GetResourceManager();
    ASSERT_TRUE(manager.Load(&context));
    ASSERT_EQ(manager.GetNumResources(), 2);
    auto* first = FXBase::ResourceCast<FXBase::BaseObjectResource>(manager.GetResource(0));
    auto* second = FXBase::ResourceCast<FXBase::BaseObjectResource>(manager.GetResource(1));
    ASSERT_NE(first, nullptr);
    ASSERT_NE(second, nullptr);
    ASSERT_NE(first->GetObject(), nullptr);
    EXPECT_EQ(first->GetObject()->GetLayer(0)->m_name, "Seat");
    EXPECT_EQ(first->GetInfoText(), "1 Layers, 0 Materials");
    // One handler for the document, one cache entry for the file.
    EXPECT_EQ(first->GetLoader(), Fwd::ObjectLoaderHandler::s_instance);
    EXPECT_EQ(second->GetLoader(), first->GetLoader());
    // Both elements name the same source, so two resources share one handle and the loaded count
    // is 1, not 2.
    EXPECT_EQ(second->GetObjectHandle(), first->GetObjectHandle());
    EXPECT_EQ(Fwd::ObjectLoaderHandler::s_instance->GetNumLoadedObjects(), 1);

    // The handler goes with the last resource that holds it.
    m_document.reset();
    // The resources died with the document, so first, second and manager must not be used from
    // here on; the static pointer can still be read.
    EXPECT_EQ(Fwd::ObjectLoaderHandler::s_instance, nullptr);
}

TEST_F(ResourceImportTest, AStoredRealflowAnimationLoadsItsTracks)
{
    // Both frames hold one particle with the same fourth value, 5, and x moving from 1 to 2. The
    // block names just drops000.bin, so the second key below shows that drops001.bin was picked up
    // as well: one track with two keys, not two particles.
    WriteFile("drops000.bin", RealflowData::TestFiles::ComposeBin({{1.0f, 2.0f, 3.0f, 5}}));
    WriteFile("drops001.bin", RealflowData::TestFiles::ComposeBin({{2.0f, 2.0f, 3.0f, 5}}));
    const std::string block = "\t<ResourceManager numResources=\"1\">\r\n" +
                              Element(1, 26, m_temp.Path() + "/drops000.bin") + "\t</ResourceManager>\r\n";
    FXBase::LoadContext context;
    ASSERT_TRUE(context.LoadText(block));
    FXBase::ResourceManager& manager = *m_document->GetResourceManager();
    ASSERT_TRUE(manager.Load(&context));
    ASSERT_EQ(manager.GetNumResources(), 1);
    auto* realflow = dynamic_cast<FwdRealflowResource*>(manager.GetResource(0));
    ASSERT_NE(realflow, nullptr);
    ASSERT_EQ(realflow->GetParticles()->GetParticleCount(), 1u);
    EXPECT_EQ(realflow->GetParticles()->m_tracks[0].m_keys.size(), 2u);
}

} // namespace
} // namespace Halvenmark::FwdFX
