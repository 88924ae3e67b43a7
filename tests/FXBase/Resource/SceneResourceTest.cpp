/*
 * Checks scene import from the file name to the lists of files a project needs. TestLoadScene
 * creates a TestSceneResource, which supplies a fake parser and a fake object loader, so the
 * results follow from file names; the last test instead loads a small text with the real scene and
 * loader classes. A scene and the object split off from it share one loader, and the object has to
 * stay usable after the scene is gone. The fixture puts the scene files on a shared search path
 * for the length of a test.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <list>
#include <memory>
#include <string>
#include <vector>

#include "Core/System/StringUtils.h"
#include "FXBase/DocumentNodeSupport.h"
#include "FXBase/Property/Property.h"
#include "FXBase/Resource/BaseObjectResource.h"
#include "FXBase/Resource/BaseSceneResource.h"
#include "FXBase/Resource/ObjectResourceTestSupport.h"
#include "FwdFX/Resources/FwdSceneResource.h"
#include "Core/File/BaseFileStream.h"
#include "Resource/LightWave/LwsParser.h"
#include "Resource/ObjectImportProperties.h"
#include "Resource/LightWave/LwsScene.h"
#include "Resource/MDDFile.h"
#include "TestSupport/ReportCapture.h"

namespace Halvenmark::FXBase {
namespace {

using Testing::FakeObjectLoader;

// A scene whose only object is a.lwo beside it (with the texture b.tga) and
// whose compiled form is "LWC"; scenes named "broken..." fail after loading
// their object, with a message.
class FakeSceneParser : public LwsParser
{
public:
    // The text is ignored and the result follows from the file name. Object and point cache take
    // the scene's folder, so scenes\s.lws leads to scenes\a.lwo and scenes\a.mdd. Both are added
    // before the name is tested, so a failing scene already has contents to release.
    bool ParseScene(Core::Stream& /*text*/, LwsScene& scene, HalvenmarkResource::BaseObjectLoaderHandler* loader) override
    {
        const std::string path = scene.GetFilename();
        std::string drive, folder, name, extension;
        Core::SplitPath(path, drive, folder, name, extension);
        const std::string objectFile = drive + folder + "a.lwo";
        scene.AddSceneObject(loader->LoadObject(objectFile, 0));
        // The scene is given the address of slot.entry. A std::list does not move its elements
        // when it grows, so addresses handed out for earlier scenes stay valid; a vector could
        // break them.
        CacheSlot& slot = m_caches.emplace_back();
        slot.cache.Reset(new HalvenmarkResource::MDDFile(), Core::AdoptRef);
        slot.cache->m_filename = drive + folder + "a.mdd";
        slot.entry = slot.cache.Get();
        scene.AddMDDFile(&slot.entry);
        // rfind with position 0 can match at the very start alone, so this is a prefix test:
        // broken1 matches, unbroken does not.
        if (name.rfind("broken", 0) == 0)
        {
            loader->AddLoadMessage("broken scene " + path);
            return false;
        }
        return true;
    }
    bool WriteCompiled(const LwsScene& /*scene*/, Core::Stream& stream) const override
    {
        return stream.WriteString("LWC") > 0;
    }

    // Point-cache entries of the fake scenes; the test loader gives nothing
    // back for them.
    struct CacheSlot
    {
        Core::Ref<HalvenmarkResource::MDDFile> cache;
        HalvenmarkResource::MDDFile* entry = nullptr;
    };
    // Static, so that the addresses held by a scene do not depend on the life of the parser that
    // made them. Entries stay from one test to the next.
    static inline std::list<CacheSlot> m_caches;
};

// The plug-in's scene resource, with the test loader and parser.
class TestSceneResource : public FwdFX::FwdSceneResource
{
public:
    using FwdSceneResource::FwdSceneResource;
    HalvenmarkResource::BaseObjectLoaderHandler* CreateObjectLoader() override { return new FakeObjectLoader(); }

protected:
    std::unique_ptr<LwsParser> CreateSceneParser() override { return std::make_unique<FakeSceneParser>(); }
};

class TestLoadScene : public BaseLoadScene
{
public:
    bool Browse(FileDialog* /*dialog*/, Resource* /*resource*/, int32_t /*flags*/) override { return false; }
    Core::Ref<BaseSceneResource> CreateResource() override
    {
        return Core::Ref<BaseSceneResource>(new TestSceneResource(this), Core::AdoptRef);
    }
};

class SceneResourceTest : public Testing::ProjectFixture
{
protected:
    void SetUp() override
    {
        // The base fixture is set up first. The two broken files have to exist as well, because
        // their import is meant to fail in the parser and not at opening the file.
        ProjectFixture::SetUp();
        // The scene files the tests name exist beside the project folder.
        for (const char* file : {"/scenes/s.lws", "/broken1.lws", "/broken2.lws", "/s.lws"})
            WriteFile(m_temp.Path() + file, "LWSC");
        Core::BaseFileStream::PushSearchPath(m_temp.Path());
    }
    void TearDown() override
    {
        // Undone in reverse order of SetUp; a path left pushed would still be there for later
        // tests in the same process.
        Core::BaseFileStream::PopSearchPath();
        ProjectFixture::TearDown();
    }

    // Sets the file name and does not import, so a test can change other options first.
    Core::Ref<TestLoadScene> MakeImporter(const std::string& filename)
    {
        Core::Ref<TestLoadScene> importer(new TestLoadScene(), Core::AdoptRef);
        importer->FindProperty("", ResourceImporter::kFilenamePropertyName)->SetValueString(filename);
        return importer;
    }
};

TEST_F(SceneResourceTest, NothingIsListedBeforeASuccessfulImport)
{
    Core::Ref<TestLoadScene> importer = MakeImporter("scenes\\s.lws");
    std::vector<std::string> files;
    // One list goes through the three calls, so an entry from any of them would show.
    importer->GetFiles(files);
    importer->GetFilesForCopy(files, 1);
    importer->GetDependencies(files);
    EXPECT_TRUE(files.empty());
    EXPECT_TRUE(importer->AcceptsExtension(".LWS"));
    EXPECT_FALSE(importer->AcceptsExtension(".lwo"));
}

TEST_F(SceneResourceTest, DependenciesListCompiledSceneObjectFilesAndTexturesOnly)
{
    Core::Ref<TestLoadScene> importer = MakeImporter("scenes\\s.lws");
    importer->FindProperty("", "Retain Vertex Data")->SetValueString("0");
    Core::Ref<Resource> resource;
    ASSERT_TRUE(importer->Import(resource));
    // The property was set to 0, yet the loader received 1: a scene import retains vertex data
    // whatever the option says.
    EXPECT_EQ(FakeObjectLoader::s_lastOptions.m_retainVertexData, 1);
    EXPECT_EQ(FakeObjectLoader::s_lastOptions.m_triangulate, 0);

    std::vector<std::string> files;
    importer->GetFiles(files);
    EXPECT_EQ(files, (std::vector<std::string>{"scenes\\s.lws", "scenes\\a.lwo", "b.tga", "scenes\\a.mdd"}));

    // Without the scene's folder in the project nothing can be written: the
    // sources stay in the list.
    files.clear();
    importer->GetDependencies(files);
    EXPECT_EQ(files, (std::vector<std::string>{"scenes\\s.lws", "scenes\\a.lwo", m_project + "\\b.tga",
                                               "scenes\\a.mdd"}));
    std::filesystem::create_directories(m_project + "/scenes");
    files.clear();
    importer->GetDependencies(files);
    // With the folder in place, scene and object are written and listed in compiled form, .lws as
    // .lwc and .lwo as .hob. The texture keeps its project path and the point cache its source
    // name.
    EXPECT_EQ(files, (std::vector<std::string>{"scenes\\s.lwc", "scenes\\a.hob", m_project + "\\b.tga",
                                               "scenes\\a.mdd"}));
    EXPECT_EQ(ReadFile(m_project + "/scenes/s.lwc"), "LWC");
    EXPECT_EQ(ReadFile(m_project + "/scenes/a.hob"), "HOB scenes\\a.lwo");

    // The scene's object became a sub-resource sharing the loaded object.
    ASSERT_EQ(resource->GetNumSubResources(), 1);
    auto* object = ResourceCast<BaseObjectResource>(resource->GetSubResource(0));
    ASSERT_NE(object, nullptr);
    EXPECT_EQ(object->GetId(), 1);
    EXPECT_EQ(object->GetName(), "scenes\\a.lwo");
    auto* scene = ResourceCast<BaseSceneResource>(resource.Get());
    EXPECT_EQ(object->GetLoader(), scene->GetLoader());
    // The scene's list holds the address of an object pointer, hence the extra dereference.
    EXPECT_EQ(object->GetObject(), *scene->GetScene()->GetSceneObjects()[0]);

    // The object outlives the scene that split it off, and the importer no
    // longer lists a scene that is gone.
    Core::Ref<Resource> kept(object);
    resource.Reset();
    EXPECT_EQ(kept->GetInfoText(), "1 Layers, 2 Materials");
    files.clear();
    importer->GetDependencies(files);
    importer->GetFiles(files);
    EXPECT_TRUE(files.empty());
    EXPECT_EQ(importer->GetLastResource(), nullptr);
}

TEST_F(SceneResourceTest, ErrorsAccumulateOverImportsAndAFailedSceneIsDropped)
{
    Core::Ref<TestLoadScene> importer = MakeImporter("broken1.lws");
    Core::Ref<Resource> resource;
    TestSupport::ReportCapture reports;
    EXPECT_FALSE(importer->Import(resource));
    EXPECT_FALSE(resource);
    EXPECT_TRUE(reports.Contains("unable to load lightwave scene: broken1.lws"));
    EXPECT_TRUE(reports.Contains("Failed to load LWS"));
    importer->FindProperty("", ResourceImporter::kFilenamePropertyName)->SetValueString("broken2.lws");
    EXPECT_FALSE(importer->Import(resource));
    std::vector<std::string> errors;
    // The same importer ran twice, so its list holds both messages in import order, and the return
    // value is their number.
    EXPECT_EQ(importer->GetLoadErrors(errors), 2);
    EXPECT_EQ(errors, (std::vector<std::string>{"broken scene broken1.lws", "broken scene broken2.lws"}));
    std::vector<std::string> files;
    importer->GetDependencies(files);
    EXPECT_TRUE(files.empty());
}

TEST_F(SceneResourceTest, AssignToNodeWritesTheOwnIdOnImportedSceneNodes)
{
    Core::Ref<TestLoadScene> importer = MakeImporter("");
    Core::Ref<Resource> resource;
    ASSERT_TRUE(importer->Import(resource));
    // AssignToNode writes this id into the property as text, so it has to be set before the call.
    resource->SetId(9);
    auto node = Core::MakeRefAdopted(new Testing::TestEffect());
    EffectClassInfo info;
    info.classId = BaseSceneResource::kNodeClassId;
    node->SetClassInfo(info);
    node->AddResourceProperty("Attributes", "3D Scene", "0", nullptr);
    resource->AssignToNode(node.Get());
    EXPECT_EQ(node->FindProperty("Attributes", "3D Scene")->GetValueString(), "9");
    EXPECT_EQ(node->m_changed.size(), 1u);
}

TEST_F(SceneResourceTest, SceneParserReadsTheSceneTextAndFailsOnAMissingFile)
{
    Core::Ref<HalvenmarkResource::BaseObjectLoaderHandler> loader(new Fwd::ObjectLoaderHandler(),
                                                                  Core::AdoptRef);
    LwsScene scene;
    EXPECT_FALSE(scene.Load("s.lws", loader.Get()));
    EXPECT_EQ(scene.GetSceneNodes().GetCount(), 0);

    const std::string path = ::testing::TempDir() + "scene_resource_null.lws";
    {
        std::ofstream out(path, std::ios::binary | std::ios::trunc);
        out << "LWSC\n3\n\nAddNullObject 10000001 Null\n";
    }
    // options is declared after loader and so destroyed before it. The loader is given its plain
    // address, which is why the pointer is set back to null further down.
    HalvenmarkResource::ObjectImportProperties options;
    loader->SetImportProperties(&options);
    EXPECT_TRUE(scene.Load(path, loader.Get()));
    EXPECT_EQ(scene.GetFilename(), path);
    EXPECT_EQ(scene.GetSceneNodes().GetCount(), 1);
    EXPECT_EQ(scene.GetRoot().GetNumChildren(), 1);
    loader->SetImportProperties(nullptr);
    // The contents are released through the loader they were loaded with, while it is still alive.
    // A failed EXPECT does not end the test, so this and the removal of the file still run.
    scene.ReleaseContents(loader.Get());
    std::remove(path.c_str());
}

} // namespace
} // namespace Halvenmark::FXBase
