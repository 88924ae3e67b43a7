/*
 * Tests the shared base of 3D object resources with small subclasses that plug in a fake loader,
 * so no object file has to exist. An importer is given a filename, Import creates a resource and
 * passes the options to the loader, and the tests look at what the loader received and what the
 * importer then lists as files, errors and dependencies. Further tests export a C header, write
 * the packaged object file into the project folder, and assign the resource to nodes. The fake
 * loader keeps its last options in a static, so they have to be checked right after the import
 * that set them.
 */
#include <gtest/gtest.h>

#include <array>
#include <filesystem>
#include <string>
#include <vector>

#include "FXBase/Document/Instance.h"
#include "FXBase/DocumentNodeSupport.h"
#include "FXBase/Property/Property.h"
#include "FXBase/Resource/BaseObjectResource.h"
#include "FXBase/Resource/ObjectResourceTestSupport.h"
#include "TestSupport/ReportCapture.h"

namespace Halvenmark::FXBase {
namespace {

using Testing::FakeObjectLoader;

// Supplies the loader that the base class asks its subclasses for; each call gives a new fake one.
class TestObjectResource : public BaseObjectResource
{
public:
    using BaseObjectResource::BaseObjectResource;
    HalvenmarkResource::BaseObjectLoaderHandler* CreateObjectLoader() override { return new FakeObjectLoader(); }
};

// Connects the importer to the test resource, so Import in the base class ends up with the fake
// loader. Browse does nothing, as these tests set the filename directly.
class TestLoadObject : public BaseLoadObject
{
public:
    bool Browse(FileDialog* /*dialog*/, Resource* /*resource*/, int32_t /*flags*/) override { return false; }
    Core::Ref<BaseObjectResource> CreateResource() override
    {
        // AdoptRef takes over the reference a new object starts with; counting another would leak
        // the resource.
        return Core::Ref<BaseObjectResource>(new TestObjectResource(this), Core::AdoptRef);
    }
};

class ObjectResourceTest : public Testing::ProjectFixture
{
protected:
    // Sets the filename as text through its property, the way a loaded project would. Nothing is
    // imported yet.
    Core::Ref<TestLoadObject> MakeImporter(const std::string& filename)
    {
        Core::Ref<TestLoadObject> importer(new TestLoadObject(), Core::AdoptRef);
        importer->FindProperty("", ResourceImporter::kFilenamePropertyName)->SetValueString(filename);
        return importer;
    }
};

TEST_F(ObjectResourceTest, ImportRetainsVertexDataWhateverTheProjectSaysAndStoresOptionsAsText)
{
    Core::Ref<TestLoadObject> importer = MakeImporter("objects\\a.lwo");
    // The project asks for no vertex data, but the loader must still be told to retain it; the
    // other two values have to arrive converted from text.
    importer->FindProperty("", "Retain Vertex Data")->SetValueString("0");
    importer->FindProperty("", "Scene Scale")->SetValueString("2.5");
    importer->FindProperty("", "Flip UVs")->SetValueString("1");
    Core::Ref<Resource> resource;
    ASSERT_TRUE(importer->Import(resource));
    EXPECT_EQ(FakeObjectLoader::s_lastOptions.m_retainVertexData, 1);
    EXPECT_EQ(FakeObjectLoader::s_lastOptions.m_flipUVs, 1);
    EXPECT_FLOAT_EQ(FakeObjectLoader::s_lastOptions.m_sceneScale, 2.5f);
    EXPECT_EQ(importer->GetLastResource(), resource.Get());
    EXPECT_EQ(resource->GetName(), "objects\\a.lwo");
    EXPECT_EQ(resource->GetInfoText(), "1 Layers, 2 Materials");
    std::vector<std::string> files;
    importer->GetFiles(files);
    EXPECT_EQ(files, (std::vector<std::string>{"objects\\a.lwo", "b.tga"}));
    files.clear();
    // With 1 the texture is listed by its full path in the project folder, with 0 as the loader
    // named it; the source name is the same both times. Each call appends, so the list grows to
    // four entries.
    importer->GetFilesForCopy(files, 1);
    importer->GetFilesForCopy(files, 0);
    EXPECT_EQ(files, (std::vector<std::string>{"objects\\a.lwo", m_project + "\\b.tga", "objects\\a.lwo", "b.tga"}));

    importer->GetImportOptions().m_sceneScale = 1.0f;
    importer->GetImportOptions().m_triangulate = 0;
    // Options travel back into the properties as text, a float with six decimals. The forced
    // vertex data setting comes along, so the "0" from above turns into "1". An option that has no
    // property does not gain one.
    importer->StoreImportOptions();
    EXPECT_EQ(importer->FindProperty("", "Scene Scale")->GetValueString(), "1.000000");
    EXPECT_EQ(importer->FindProperty("", "Retain Vertex Data")->GetValueString(), "1");
    EXPECT_EQ(importer->FindProperty("", "Triangulate")->GetValueString(), "0");
    EXPECT_EQ(importer->FindProperty("", "Fix Up Rotation Keys"), nullptr);
}

TEST_F(ObjectResourceTest, AcceptsObjObjectsAndSvgInAnyCaseOnly)
{
    Core::Ref<TestLoadObject> importer = MakeImporter("");
    // Case does not matter, but the dot does: "obj" is refused below. So are scene formats such as
    // .lws.
    for (const char* accepted : {".lwo", ".OBJ", ".Svg"})
        EXPECT_TRUE(importer->AcceptsExtension(accepted)) << accepted;
    for (const char* refused : {".c4d", ".fbx", ".lws", "", "obj"})
        EXPECT_FALSE(importer->AcceptsExtension(refused)) << refused;
}

TEST_F(ObjectResourceTest, EmptyFilenameImportsAnEmptyResourceAndAFailedLoadKeepsTheLoaderMessages)
{
    Core::Ref<TestLoadObject> empty = MakeImporter("");
    Core::Ref<Resource> resource;
    // An empty filename counts as success and gives a resource with nothing loaded, which is why
    // it lists no files and no dependencies.
    ASSERT_TRUE(empty->Import(resource));
    ASSERT_TRUE(resource);
    EXPECT_EQ(resource->GetInfoText(), "");
    std::vector<std::string> files;
    empty->GetFiles(files);
    empty->GetDependencies(files);
    EXPECT_TRUE(files.empty());

    Core::Ref<TestLoadObject> failing = MakeImporter("missing.lwo");
    TestSupport::ReportCapture reports;
    // The variable still holds the empty resource from before, so the check below shows that a
    // failed import clears it.
    EXPECT_FALSE(failing->Import(resource));
    EXPECT_FALSE(resource);
    EXPECT_EQ(failing->GetLastResource(), nullptr);
    EXPECT_TRUE(reports.Contains("unable to load Lightwave LWO object: missing.lwo"));
    std::vector<std::string> errors, missing;
    // The messages are kept by the importer, because the resource that ran the loader is gone by
    // now.
    EXPECT_EQ(failing->GetLoadErrors(errors), 1);
    EXPECT_EQ(failing->GetUnresolvedFiles(missing), 1);
    EXPECT_EQ(missing, std::vector<std::string>{"missing.lwo"});
    // Nothing imported: the source is what a package needs.
    files.clear();
    failing->GetDependencies(files);
    EXPECT_EQ(files, std::vector<std::string>{"missing.lwo"});
}

TEST_F(ObjectResourceTest, HeaderOfTheFirstLayerIsNineCrLfLines)
{
    Core::Ref<TestLoadObject> importer = MakeImporter("a.lwo");
    Core::Ref<Resource> resource;
    ASSERT_TRUE(importer->Import(resource));
    auto* object = ResourceCast<BaseObjectResource>(resource.Get());
    ASSERT_NE(object, nullptr);

    const std::string path = m_temp.Path() + "/a.h";
    ASSERT_TRUE(object->ExportHeader(path));
    // Two vertices with two floats each give the array size 4. The last item of each list has no
    // comma after it, and every line ends in CR LF, the final one included.
    EXPECT_EQ(ReadFile(path), "static const uint32 NumVertices = 2;\r\n"
                              "static const float vertices[4] = {\r\n"
                              "1.000000, 2.000000,\r\n"
                              "3.000000, 4.000000\r\n"
                              "};\r\n"
                              "static const uint32 NumIndices = 3;\r\n"
                              "static const uint32 Indices[3] = {\r\n"
                              "0, 1, 0\r\n"
                              "};\r\n");

    // The action asks where to save; a cancelled dialog writes nothing.
    std::vector<FXBase::NodeAction> actions;
    object->GetActions(actions);
    ASSERT_EQ(actions.size(), 1u);
    EXPECT_EQ(actions[0].name, "Export Header");
    EXPECT_EQ(actions[0].flags, (std::array<uint8_t, 4>{}));
    ScriptedFileDialog dialog;
    // The answers are used in order: the first run is cancelled, the second gets the path. Both
    // runs ask the dialog, hence two requests.
    dialog.AddAnswer(std::nullopt);
    dialog.AddAnswer(m_temp.Path() + "/b.h");
    object->RunAction("Export Header", &dialog);
    EXPECT_FALSE(std::filesystem::exists(m_temp.Path() + "/b.h"));
    object->RunAction("Export Header", &dialog);
    EXPECT_EQ(ReadFile(m_temp.Path() + "/b.h"), ReadFile(path));
    ASSERT_EQ(dialog.GetRequests().size(), 2u);
    EXPECT_EQ(dialog.GetRequests()[0].title, "Export Header");
    EXPECT_EQ(dialog.GetRequests()[0].defaultExtension, "h");
}

TEST_F(ObjectResourceTest, DependenciesWriteTheObjectFileInsideTheProjectFolder)
{
    struct Case
    {
        const char* filename;
        const char* listed;    // the packaged entry, or the source when refused
        const char* writtenAt; // below the project folder, or "" for nothing
    };
    // The extension .lwo is replaced by .hob. A drive is dropped for the place on disk but kept in
    // the listed entry. The last name enters one folder and climbs two, so it ends one level above
    // the project and is refused like the plain "..".
    const Case cases[] = {
        {"objects\\a.lwo", "objects\\a.hob", "objects/a.hob"},
        {"c:\\objects\\b.lwo", "c:\\objects\\b.hob", "objects/b.hob"},
        {"..\\outside\\c.lwo", "..\\outside\\c.lwo", ""},
        {"objects/../../d.lwo", "objects/../../d.lwo", ""},
    };
    // The folder is made up front, as two of the cases write into it.
    std::filesystem::create_directories(m_project + "/objects");
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.filename);
        Core::Ref<TestLoadObject> importer = MakeImporter(c.filename);
        Core::Ref<Resource> resource;
        ASSERT_TRUE(importer->Import(resource));
        std::vector<std::string> files;
        TestSupport::ReportCapture reports;
        importer->GetDependencies(files);
        // There are two entries either way: the object file, or its source when refused, and then
        // the texture. A refusal does not shorten the list.
        ASSERT_EQ(files.size(), 2u);
        EXPECT_EQ(files[0], c.listed);
        EXPECT_EQ(files[1], m_project + "\\b.tga");
        if (*c.writtenAt)
        {
            EXPECT_EQ(ReadFile(m_project + "/" + c.writtenAt), std::string("HOB ") + c.filename);
        }
        else
        {
            EXPECT_TRUE(reports.Contains("leaves the project folder"));
        }
    }
    // Nothing landed beside the project folder.
    for (const std::string& file : AllFiles())
        EXPECT_EQ(file.rfind("project/", 0), 0u) << file;
}

TEST_F(ObjectResourceTest, AssignToNodeSetsObjectAndFirstLayerOnObjectNodesOnly)
{
    Core::Ref<TestLoadObject> importer = MakeImporter("a.lwo");
    Core::Ref<Resource> resource;
    ASSERT_TRUE(importer->Import(resource));
    resource->SetId(5);
    Manager().AddResource(resource.Get());

    // Both attributes start at "0" and are present whatever the class id is, so only the class
    // decides whether AssignToNode writes them.
    const auto makeNode = [](const char* classId) {
        auto node = Core::MakeRefAdopted(new Testing::TestEffect());
        EffectClassInfo info;
        info.classId = classId;
        node->SetClassInfo(info);
        node->AddResourceProperty("Attributes", "Object", "0", nullptr);
        node->AddIntProperty("Attributes", "Layer Index", "0", nullptr);
        return node;
    };
    auto objectNode = makeNode(BaseObjectResource::kNodeClassId);
    resource->AssignToNode(objectNode.Get());
    EXPECT_EQ(objectNode->FindProperty("Attributes", "Object")->GetValueString(), "5");
    // The first layer is written as 1, so the attribute counts layers from one and the initial "0"
    // is overwritten.
    EXPECT_EQ(objectNode->FindProperty("Attributes", "Layer Index")->GetValueString(), "1");
    EXPECT_EQ(objectNode->m_changed.size(), 2u);

    auto other = makeNode("00000000-0000-0000-0000-000000000000");
    resource->AssignToNode(other.Get());
    EXPECT_EQ(other->FindProperty("Attributes", "Object")->GetValueString(), "0");

    // A sub-resource is referred to with its parent.
    Core::Ref<Resource> sub = Core::MakeRefAdopted<Resource>(new TestObjectResource(nullptr));
    // The reference puts the sub-resource's id above the parent's: 2 * 65536 + 5 = 131077. The id
    // of the parent alone would point at the whole object.
    sub->SetId(2);
    resource->AddSubResource(sub.Get());
    sub->AssignToNode(objectNode.Get());
    EXPECT_EQ(objectNode->FindProperty("Attributes", "Object")->GetValueString(), "131077");

    // The instance has the class id of an object node but none of the attributes, so the call has
    // to get by without them.
    auto instance = Core::MakeRefAdopted(new Instance());
    EffectClassInfo info;
    info.classId = BaseObjectResource::kNodeClassId;
    instance->SetClassInfo(info);
    resource->AssignToNode(instance.Get()); // nothing to set, nothing to crash
}

} // namespace
} // namespace Halvenmark::FXBase
