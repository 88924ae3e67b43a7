/*
 * Tests how model and scene files become resources, from the options dialog through the import to
 * the sub-resources and the node that shows the scene. The real importers and resources run, while
 * small doubles take the place of the file dialog, the texture loader and the file reader. A
 * script held by the importer tells the reader double what to answer and records what it was
 * given. Ids matter throughout, as saved projects refer to resources by them: placeholders hand
 * their ids to the resources built for the same file.
 */
#include <gtest/gtest.h>

#include <fstream>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "Base/Ref.h"
#include "Core/File/Stream.h"
#include "D3D11/Texture.h"
#include "FXBase/FXBaseTestSupport.h"
#include "FXBase/Loader/LoadContext.h"
#include "FXBase/Property/Property.h"
#include "FXBase/Resource/DummyResource.h"
#include "FXBase/Resource/FileDialog.h"
#include "FXBase/Resource/ImageResource.h"
#include "FXBase/Resource/ResourceManager.h"
#include "Fwd/Objects/ObjectLoaderHandler.h"
#include "FwdFX/Resources/FwdObjectResource.h"
#include "FwdFX/Resources/FwdSceneResource.h"
#include "FwdFX/Resources/ImportOptionsProvider.h"
#include "FwdFX/ResourceTypeRegistry.h"
#include "FwdFX/Resources/ImportedSceneResources.h"
#include "FwdFX/WrapperTestSupport.h"
#include "Resource/Material.h"
#include "Resource/Object.h"
#include "Resource/ObjectLayer.h"
#include "Resource/SubMaterial.h"
#include "TestSupport/ReportCapture.h"
#include "TestSupport/TempFolder.h"

// The object, LightWave scene, Cinema 4D, FBX and Alembic importers: option
// presets and the options dialog hand-off, texture and object sub-resources
// and their ids, and the scene resources' import and node assignment.

namespace Halvenmark::FwdFX::SceneImportersTesting {
namespace {

using HalvenmarkResource::BaseObjectLoaderHandler;
using HalvenmarkResource::ObjectImportProperties;

std::string Option(const FXBase::ResourceImporter& importer, const char* name)
{
    const FXBase::Property* property = importer.FindProperty("", name);
    return property ? property->GetValueString() : "<none>";
}

// A fatal assertion leaves only the function it stands in. With an unknown name the test is marked
// as failed, but the caller carries on after this helper returns.
void SetOption(FXBase::ResourceImporter& importer, const char* name, const std::string& value)
{
    FXBase::Property* property = importer.FindProperty("", name);
    ASSERT_NE(property, nullptr) << name;
    property->SetValueString(value);
}

// Chooses the given file; when `answer` is set it is also the host's options
// editor, which records what it was shown and answers `answer`.
class HostDialog : public FXBase::FileDialog, public ImportOptionsProvider
{
public:
    bool ChooseFileToOpen(const FXBase::FileDialogRequest& /*request*/, std::string& path) override
    {
        path = m_path;
        return true;
    }
    // The options are recorded before the scale is changed, so m_shown holds what the importer
    // proposed and not what the host made of it. A scale of 0 means the host leaves the proposal
    // alone. The answer is independent of the edit, which lets a test decline after changing a
    // value.
    int32_t EditImportOptions(FXBase::ResourceImporter& /*importer*/, ObjectImportProperties& options,
                              int32_t /*flags*/) override
    {
        m_shown = options;
        ++m_asked;
        if (m_scale > 0.0f)
            options.m_sceneScale = m_scale;
        return m_answer;
    }

    std::string m_path;
    // 1 accepts the options and 0 declines them.
    int32_t m_answer = 1;
    float m_scale = 0.0f;
    int32_t m_asked = 0;
    ObjectImportProperties m_shown;
};

// A file dialog that is no options editor: the player's case.
class PlainDialog : public FXBase::FileDialog
{
public:
    bool ChooseFileToOpen(const FXBase::FileDialogRequest& /*request*/, std::string& path) override
    {
        path = m_path;
        return true;
    }
    std::string m_path;
};

// Every texture asked for "loads" (no files, no device).
class TextureLoader : public Fwd::ObjectLoaderHandler
{
public:
    // Names containing "missing" fail to load; for others each call makes a new texture, with no
    // cache in between.
    D3D11::Texture* GetTexture(const std::string& name) override
    {
        if (name.find("missing") != std::string::npos)
            return nullptr;
        auto* texture = new D3D11::Texture();
        texture->SetName(name);
        return texture;
    }
};

// An object with one layer and one surface per texture name.
Core::Ref<HalvenmarkResource::Object> MakeTexturedObject(BaseObjectLoaderHandler& loader, const std::string& name,
                                                         const std::vector<std::string>& textures)
{
    // AdoptRef takes over the reference a new object starts with instead of adding another one.
    Core::Ref<HalvenmarkResource::Object> object(loader.CreateObject(), Core::AdoptRef);
    object->SetName(name);
    Core::Ref<HalvenmarkResource::Material> material(new HalvenmarkResource::Material(), Core::AdoptRef);
    for (const std::string& texture : textures)
    {
        Core::Ref<HalvenmarkResource::SubMaterial> surface(new HalvenmarkResource::SubMaterial(), Core::AdoptRef);
        auto* image = new D3D11::Texture();
        image->SetName(texture);
        // The colour slot is the only one filled, so each name in the list yields one texture on
        // one surface, in list order. The id tests depend on that order.
        surface->m_importedSurface.m_textures[HalvenmarkResource::SurfaceProperties::kColourSlot].m_texture = image;
        material->AddSubMaterial(surface.Get());
    }
    object->AddMaterial(material.Get());
    auto* layer = new HalvenmarkResource::ObjectLayer(object.Get());
    layer->m_name = "Layer1";
    object->AddLayer(layer);
    return object;
}

// Stands for a sub-resource as a saved project leaves it: a file name and an id with nothing
// loaded. Those two values are what a rebuild uses to give the id back.
Core::Ref<FXBase::Resource> Placeholder(int32_t id, const std::string& filename)
{
    auto placeholder = Core::MakeRefAdopted(new FXBase::DummyResource(nullptr));
    placeholder->SetFilename(filename);
    placeholder->SetDisplayName(filename);
    placeholder->SetId(id);
    return placeholder;
}

// Lists file name and id in list order, so that comparing the result checks the order as well. A
// child without an importer appears with an empty name.
std::vector<std::pair<std::string, int32_t>> SubResources(const FXBase::Resource& resource)
{
    std::vector<std::pair<std::string, int32_t>> out;
    for (int32_t i = 0; i < resource.GetNumSubResources(); ++i)
    {
        const FXBase::Resource* child = resource.GetSubResource(i);
        out.emplace_back(child->GetImporter() ? child->GetImporter()->GetFilename() : "", child->GetId());
    }
    return out;
}

// Adds a temporary folder and the texture loader to the project fixture.
class SceneImportersTest : public Testing::ProjectFixture
{
protected:
    // The stream is a temporary that closes at the end of its statement, so the bytes are on disk
    // when the path is returned. The content decides how the reader double behaves: "ok" loads,
    // while the default "x" is too short.
    std::string WriteFile(const std::string& name, const std::string& bytes = "x")
    {
        const std::string path = m_temp.Path() + "/" + name;
        std::ofstream(path, std::ios::binary) << bytes;
        return path;
    }

    TestSupport::TempFolder m_temp;
    // The document's shared handler, whose textures always load.
    Core::Ref<TextureLoader> m_loader = Core::MakeRefAdopted(new TextureLoader());
};

// ---- Object and LightWave scene importers ---------------------------------------------------

TEST_F(SceneImportersTest, BrowsingPresetsTheOptionsByExtensionAndWritesThemBack)
{
    struct Case
    {
        const char* file;
        const char* flipUVs;
        const char* flipZ;
        const char* format;
    };
    // Unchanged options keep what was there before ("0").
    for (const Case& c : {Case{"a.obj", "1", "1", "OBJ"}, Case{"a.OBJ", "1", "1", "OBJ"},
                          Case{"a.lwo", "0", "0", "Lightwave"}, Case{"a.c4d", "1", "0", "Cinema 4D"},
                          Case{"a.fbx", "1", "0", "FBX"}, Case{"a.svg", "0", "0", "SVG"}})
    {
        SCOPED_TRACE(c.file);
        // A new importer for each file keeps the flips of one format out of the next case;
        // otherwise a.svg could show values left by a.fbx.
        auto importer = Core::MakeRefAdopted(new LoadFwdObject());
        HostDialog host;
        host.m_path = m_temp.Path() + "/" + c.file;
        EXPECT_TRUE(importer->Browse(&host, nullptr, 0));
        EXPECT_EQ(host.m_asked, 1);
        // The format name reaches the dialog together with the preset. It follows from the
        // extension alone, in either case of letters, as none of these files is written to disk.
        EXPECT_EQ(host.m_shown.m_sourceFormat, c.format);
        EXPECT_EQ(importer->GetFilename(), host.m_path);
        EXPECT_EQ(Option(*importer, "Flip UVs"), c.flipUVs);
        EXPECT_EQ(Option(*importer, "Flip Z Axis"), c.flipZ);
    }
}

// The return value and the written options are separate results. Browse and ShowImportOptions
// answer false without a provider or when it declines, yet the file name and the options are
// stored in both situations.
TEST_F(SceneImportersTest, WithoutAProviderTheOptionsAreWrittenBackButTheAnswerIsFalse)
{
    auto object = Core::MakeRefAdopted(new LoadFwdObject());
    PlainDialog plain;
    plain.m_path = m_temp.Path() + "/b.obj";
    // Set directly in the options, not through the property. It shows up as 2.500000 afterwards,
    // which proves that Browse writes the options back to the properties.
    object->GetImportOptions().m_sceneScale = 2.5f;
    EXPECT_FALSE(object->Browse(&plain, nullptr, 0));
    EXPECT_EQ(object->GetFilename(), plain.m_path);
    EXPECT_EQ(Option(*object, "Flip Z Axis"), "1");
    EXPECT_EQ(Option(*object, "Scene Scale"), "2.500000");
    EXPECT_FALSE(object->ShowImportOptions(nullptr));

    // A provider that declines: false, but what it edited is kept.
    HostDialog declining;
    declining.m_answer = 0;
    declining.m_scale = 4.0f;
    // HostDialog has two bases, and the cast passes the address of its ImportOptionsProvider part.
    EXPECT_FALSE(object->ShowImportOptions(static_cast<ImportOptionsProvider*>(&declining)));
    EXPECT_EQ(Option(*object, "Scene Scale"), "4.000000");

    auto scene = Core::MakeRefAdopted(new LoadFwdScene());
    plain.m_path = m_temp.Path() + "/s.lws";
    EXPECT_FALSE(scene->Browse(&plain, nullptr, 0));
    EXPECT_EQ(scene->GetFilename(), plain.m_path);
    HostDialog host;
    host.m_path = plain.m_path;
    // The same importer and path as before; only the dialog differs, and with a provider that
    // accepts the answer turns true.
    EXPECT_TRUE(scene->Browse(&host, nullptr, 0));
    EXPECT_EQ(host.m_shown.m_sourceFormat, "Lightwave Scene");
}

// Covers the three ways a texture gets its id: from a placeholder with the same name, from the
// next number after the largest id, or not at all because the texture doesn't load.
TEST_F(SceneImportersTest, TexturesBecomeImagesWithPlaceholderIdsOrIdsAfterTheLargest)
{
    auto resource = Core::MakeRefAdopted(new FwdObjectResource(nullptr));
    // Nothing loaded: the list is left alone.
    resource->AddSubResource(Placeholder(1, "other.png").Get());
    resource->CreateTextureResources();
    ASSERT_EQ(resource->GetNumSubResources(), 1);

    resource->AddSubResource(Placeholder(2, "a.png").Get());
    resource->AddSubResource(Placeholder(7, "c.png").Get());
    // Two placeholders for one file: the last one's id; names compare
    // exactly.
    resource->AddSubResource(Placeholder(5, "c.png").Get());
    resource->AddSubResource(Placeholder(3, "B.PNG").Get());
    TextureLoader& loader = *m_loader;
    Core::Ref<HalvenmarkResource::Object> object =
        MakeTexturedObject(loader, "o.lwo", {"b.png", "c.png", "missing.png", "d.png", "a.png"});
    loader.AddRef();
    // The object is first entered in the loader under its name, and the resource receives the
    // entry together with the loader it came from.
    resource->SetObject("o.lwo", loader.AddLoadedObject(object.Get(), "o.lwo"), &loader);
    resource->CreateTextureResources();

    using Row = std::pair<std::string, int32_t>;
    // The largest id held is 7. b.png differs in case from B.PNG, finds no placeholder and takes
    // 8; c.png takes 5 from its second placeholder; missing.png gives no row; d.png takes 9 and
    // a.png gets its 2 back. The placeholders for other.png and B.PNG are gone.
    EXPECT_EQ(SubResources(*resource),
              (std::vector<Row>{{"b.png", 8}, {"c.png", 5}, {"d.png", 9}, {"a.png", 2}}));
    for (int32_t i = 0; i < resource->GetNumSubResources(); ++i)
        EXPECT_NE(dynamic_cast<FXBase::Image*>(resource->GetSubResource(i)), nullptr);
    // A rebuild takes ids after the largest held.
    resource->CreateTextureResources();
    // The list now holds images and no placeholders, so no id is handed back, not even for a.png.
    // The largest id is 9 and the four textures take 10 to 13.
    EXPECT_EQ(SubResources(*resource),
              (std::vector<Row>{{"b.png", 10}, {"c.png", 11}, {"d.png", 12}, {"a.png", 13}}));
}

// ---- Cinema 4D, FBX and Alembic scenes --------------------------------------------------------

// What the record double saw and is to answer.
struct RecordScript
{
    double endTime = 1.0;
    double frameRate = 25.0;
    std::vector<std::string> textures{"t.png"};
    std::string message;
    // Seen at the last build.
    ObjectImportProperties options;
    bool triangulate = false;
};

// A file record whose file is readable when it starts with "ok" and whose
// scene is one small textured object made through the loader.
class RecordDouble : public ImportedSceneFile
{
public:
    // The script is held by reference, because the test reads back what the record noted. It has
    // to live longer than the record.
    explicit RecordDouble(RecordScript& script) : m_script(script) {}
    // The entry goes back to the loader that issued it, and m_loader keeps that loader alive until
    // then. After a failed Load there is no entry, as only BuildScene makes one, and nothing is
    // released.
    ~RecordDouble() override
    {
        if (m_entry)
            m_loader->ReleaseObject(m_entry);
    }
    // Accepts a file by its first two bytes, so a shorter file fails as well. The path is kept for
    // BuildScene, which names the object after it; Load therefore has to come first.
    bool Load(const std::string& path, Core::Stream& stream, bool triangulate) override
    {
        char bytes[2] = {};
        m_path = path;
        m_script.triangulate = triangulate;
        return stream.Read(bytes, 2) == 2 && bytes[0] == 'o' && bytes[1] == 'k';
    }
    // Runs after a successful Load and does the work of a real reader: it notes the import
    // properties, passes on the scripted message and enters one object in the loader. The object
    // carries the file's path as its name, which is why that path appears as the first
    // sub-resource.
    void BuildScene(BaseObjectLoaderHandler& loader) override
    {
        // Built without AdoptRef, so the record takes a reference of its own next to the caller's.
        m_loader = Core::Ref<BaseObjectLoaderHandler>(&loader);
        if (loader.GetImportProperties())
            m_script.options = *loader.GetImportProperties();
        if (!m_script.message.empty())
            loader.AddLoadMessage(m_script.message);
        Core::Ref<HalvenmarkResource::Object> object = MakeTexturedObject(loader, m_path, m_script.textures);
        m_entry = loader.AddLoadedObject(object.Get(), m_path);
    }
    BaseObjectLoaderHandler::ObjectHandle GetObjectEntry() const override { return m_entry; }
    double GetEndTime() const override { return m_script.endTime; }
    double GetFrameRate() const override { return m_script.frameRate; }

private:
    RecordScript& m_script;
    std::string m_path;
    Core::Ref<BaseObjectLoaderHandler> m_loader;
    BaseObjectLoaderHandler::ObjectHandle m_entry = nullptr;
};

// Replaces just the creation of the file record. The loading, the sub-resources and the node
// assignment are those of the real resource class given as the parameter.
template <typename Resource>
class ScriptedResource : public Resource
{
public:
    ScriptedResource(FXBase::ResourceImporter* importer, RecordScript& script) : Resource(importer), m_script(script)
    {
    }

protected:
    std::unique_ptr<ImportedSceneFile> CreateSceneFile() override { return std::make_unique<RecordDouble>(m_script); }

private:
    RecordScript& m_script;
};

// Makes the importer under test create scripted resources. The script is a member here and is only
// referred to by the resource and its record, so the importer must outlive the resources it
// creates. The tests declare the importer first for that reason.
template <typename Importer, typename Resource>
class ScriptedImporter : public Importer
{
public:
    Core::Ref<ImportedSceneResource> CreateResource() override
    {
        return Core::MakeRefAdopted<ImportedSceneResource>(new ScriptedResource<Resource>(this, m_script));
    }
    RecordScript m_script;
};

using C4DImporter = ScriptedImporter<LoadFwdC4DResource, FwdC4DResource>;
using FBXImporter = ScriptedImporter<LoadFwdFBXResource, FwdFBXResource>;
using ABCImporter = ScriptedImporter<LoadFwdABCResource, FwdABCResource>;

// Reads the options from new importers, before a file or a dialog has touched them.
TEST_F(SceneImportersTest, TheThreeImportersDeclareTheirOptionsAndDefaults)
{
    auto c4d = Core::MakeRefAdopted(new LoadFwdC4DResource());
    auto fbx = Core::MakeRefAdopted(new LoadFwdFBXResource());
    auto abc = Core::MakeRefAdopted(new LoadFwdABCResource());
    EXPECT_EQ(Option(*c4d, "Scene Scale"), "0.010000");
    EXPECT_EQ(Option(*fbx, "Scene Scale"), "1.000000");
    EXPECT_EQ(Option(*abc, "Scene Scale"), "1.000000");
    EXPECT_EQ(Option(*c4d, "ResolveFilenameList"), "");
    EXPECT_EQ(Option(*abc, "ResolveFilenameList"), "<none>");
    EXPECT_EQ(Option(*abc, "Resource Offline"), "0");
    EXPECT_EQ(Option(*fbx, "Retain Vertex Data"), "0");
    EXPECT_TRUE(abc->AcceptsExtension(".abc"));
    EXPECT_TRUE(c4d->AcceptsExtension(".C4D"));
    EXPECT_FALSE(fbx->AcceptsExtension(".c4d"));
    EXPECT_EQ(c4d->CreateResource()->GetTypeName(), "Cinema 4D Scene");
    EXPECT_STREQ(abc->CreateResource()->GetClassId(), FwdABCResource::kClassId);
    EXPECT_EQ(fbx->CreateResource()->GetDefaultNodeClassId(), "323A7C44-458B-45A9-B568-61458E37AA3D");
}

// Follows one import from the options to the sub-resources, then repeats the last step with
// placeholders as a saved project has them.
TEST_F(SceneImportersTest, AnImportBuildsTheSceneWithVertexDataAndGivesObjectAndTextureSubResources)
{
    auto importer = Core::MakeRefAdopted(new FBXImporter());
    const std::string path = WriteFile("s.fbx", "ok");
    SetOption(*importer, "Filename", path);
    // Vertex data is turned off here and still arrives as 1 in the loader's options: a scene
    // import retains it whatever the option says. Triangulate, by contrast, passes through as set.
    SetOption(*importer, "Retain Vertex Data", "0");
    SetOption(*importer, "Triangulate", "0");
    importer->m_script.textures = {"t.png", "u.png"};
    Core::Ref<FXBase::Resource> out;
    ASSERT_TRUE(importer->Import(out));
    auto* scene = dynamic_cast<ImportedSceneResource*>(out.Get());
    ASSERT_NE(scene, nullptr);
    EXPECT_EQ(importer->GetLastResource(), scene);
    EXPECT_EQ(importer->m_script.options.m_retainVertexData, 1);
    EXPECT_FALSE(importer->m_script.triangulate);
    // An FBX importer storing no scale of its own uses 1.0.
    EXPECT_FLOAT_EQ(importer->m_script.options.m_sceneScale, 1.0f);
    EXPECT_EQ(scene->GetLoaderHandler(), Fwd::ObjectLoaderHandler::s_instance);

    using Row = std::pair<std::string, int32_t>;
    // The object comes first with id 1 and the textures follow in surface order.
    EXPECT_EQ(SubResources(*scene), (std::vector<Row>{{path, 1}, {"t.png", 2}, {"u.png", 3}}));
    auto* object = dynamic_cast<FwdObjectResource*>(scene->GetSubResource(0));
    ASSERT_NE(object, nullptr);
    // The entry is a pointer to the object pointer, so it is dereferenced once to compare with the
    // resource's object.
    EXPECT_EQ(object->GetObject(), *scene->GetSceneFile()->GetObjectEntry());

    std::vector<std::string> files;
    importer->GetFiles(files);
    EXPECT_EQ(files, (std::vector<std::string>{path, "t.png", "u.png"}));

    // A saved project's placeholders give their ids back to the same files.
    scene->ClearSubResources();
    scene->AddSubResource(Placeholder(4, "u.png").Get());
    scene->AddSubResource(Placeholder(6, path).Get());
    scene->RebuildSubResources();
    // The order follows the scene and not the placeholders. The path gets 6 and u.png gets 4,
    // while t.png has no placeholder and takes 7, one more than the largest.
    EXPECT_EQ(SubResources(*scene), (std::vector<Row>{{path, 6}, {"t.png", 7}, {"u.png", 4}}));
}

TEST_F(SceneImportersTest, TheResolveListSplitsAtSemicolonsSkippingEmptyPieces)
{
    auto importer = Core::MakeRefAdopted(new C4DImporter());
    SetOption(*importer, "Filename", WriteFile("s.c4d", "ok"));
    // Splitting gives a.png, an empty piece, b.png and another empty piece after the last
    // semicolon; the two empty ones are dropped.
    SetOption(*importer, "ResolveFilenameList", "c:\\a.png;;d:\\b.png;");
    Core::Ref<FXBase::Resource> out;
    ASSERT_TRUE(importer->Import(out));
    EXPECT_EQ(importer->m_script.options.m_resolvedFiles, (std::vector<std::string>{"c:\\a.png", "d:\\b.png"}));
    EXPECT_FLOAT_EQ(importer->m_script.options.m_sceneScale, 0.01f);
}

// Three different causes must end alike: wrong content, no such file, and a format without a
// reader. Each time Import answers false, hands out nothing, keeps no last resource and reports
// the format's text followed by the path.
TEST_F(SceneImportersTest, FailuresDropTheResourceWithTheFormatsText)
{
    struct Case
    {
        Core::Ref<ImportedSceneImporter> importer;
        std::string file;
        std::string text;
    };
    const std::string unreadable = WriteFile("bad.fbx", "no");
    const std::string missing = m_temp.Path() + "/missing.c4d";
    // The plain resources have no reader in this build.
    const std::string readable = WriteFile("s.abc", "ok");
    std::vector<Case> cases;
    // The importers are made as references to their common base, so that the three classes fit
    // into one table.
    cases.push_back({Core::MakeRefAdopted<ImportedSceneImporter>(new FBXImporter()), unreadable,
                     "unable to load FBX file: "});
    cases.push_back({Core::MakeRefAdopted<ImportedSceneImporter>(new C4DImporter()), missing,
                     "unable to load c4d file: "});
    cases.push_back({Core::MakeRefAdopted<ImportedSceneImporter>(new LoadFwdABCResource()), readable,
                     "unable to load ABC file: "});
    for (Case& c : cases)
    {
        SCOPED_TRACE(c.file);
        SetOption(*c.importer, "Filename", c.file);
        // The capture must exist before Import runs, since the report is made during that call.
        TestSupport::ReportCapture reports;
        Core::Ref<FXBase::Resource> out;
        EXPECT_FALSE(c.importer->Import(out));
        EXPECT_FALSE(out);
        EXPECT_EQ(c.importer->GetLastResource(), nullptr);
        EXPECT_TRUE(reports.Contains(c.text + c.file));
    }
    // No file: a resource without a scene.
    auto empty = Core::MakeRefAdopted(new LoadFwdFBXResource());
    Core::Ref<FXBase::Resource> out;
    // An empty file name is not a failure: Import succeeds and gives a resource with no
    // sub-resources.
    EXPECT_TRUE(empty->Import(out));
    ASSERT_TRUE(out);
    EXPECT_EQ(out->GetNumSubResources(), 0);
}

TEST_F(SceneImportersTest, LoadErrorsAccumulateAcrossImports)
{
    auto importer = Core::MakeRefAdopted(new FBXImporter());
    SetOption(*importer, "Filename", WriteFile("s.fbx", "ok"));
    importer->m_script.message = "texture not found";
    Core::Ref<FXBase::Resource> first;
    Core::Ref<FXBase::Resource> second;
    ASSERT_TRUE(importer->Import(first));
    ASSERT_TRUE(importer->Import(second));
    std::vector<std::string> errors{"earlier"};
    // Two imports with one message each add two entries. The return value counts what was added,
    // not the three strings now in the list, and the text already there stays in front.
    EXPECT_EQ(importer->GetLoadErrors(errors), 2);
    EXPECT_EQ(errors, (std::vector<std::string>{"earlier", "texture not found", "texture not found"}));
}

// The remembered scale is kept apart from the importer objects, since a new importer of the same
// format sees it. The order of the steps matters: each dialog is compared with what earlier ones
// accepted.
TEST_F(SceneImportersTest, EachFormatRemembersTheScaleItsDialogLastAccepted)
{
    auto c4d = Core::MakeRefAdopted(new LoadFwdC4DResource());
    auto fbx = Core::MakeRefAdopted(new LoadFwdFBXResource());
    HostDialog host;
    host.m_path = m_temp.Path() + "/a.c4d";
    ASSERT_TRUE(c4d->Browse(&host, nullptr, 0));
    // The first Cinema 4D dialog has to propose 0.01, so no other scale may be on record for this
    // format when the test starts.
    EXPECT_FLOAT_EQ(host.m_shown.m_sceneScale, 0.01f);
    EXPECT_EQ(host.m_shown.m_flipUVs, 1);
    EXPECT_EQ(host.m_shown.m_sourceFormat, "Cinema 4D");

    // From here on the host changes the scale to 0.1 and accepts it, which is the step that makes
    // the format remember it.
    host.m_scale = 0.1f;
    ASSERT_TRUE(c4d->ShowImportOptions(static_cast<ImportOptionsProvider*>(&host)));
    EXPECT_EQ(Option(*c4d, "Scene Scale"), "0.100000");
    EXPECT_EQ(Option(*c4d, "Flip UVs"), "1");

    // The next Cinema 4D import proposes 0.1, the next FBX one still 0.01;
    // without a provider the answer is false.
    auto next = Core::MakeRefAdopted(new LoadFwdC4DResource());
    EXPECT_FALSE(next->ShowImportOptions(nullptr));
    EXPECT_EQ(Option(*next, "Scene Scale"), "0.100000");
    // Back to leaving the scale alone, so that the FBX dialog shows its own proposal. That is
    // 0.01, although the FBX option itself starts at 1.000000.
    host.m_scale = 0.0f;
    host.m_path = m_temp.Path() + "/a.fbx";
    ASSERT_TRUE(fbx->Browse(&host, nullptr, 0));
    EXPECT_FLOAT_EQ(host.m_shown.m_sceneScale, 0.01f);
    EXPECT_EQ(host.m_shown.m_sourceFormat, "FBX");
}

// Assigning a resource to a scene node writes three properties: the resource's id, the loop end
// and the locked frame rate. The frame rate depends on the format, so the table states the
// expected text for each.
TEST_F(SceneImportersTest, AssigningWritesTheSceneLoopEndAndTheFormatsFrameRate)
{
    struct Case
    {
        Core::Ref<ImportedSceneImporter> importer;
        // The importer is held as its base class, which has no script, so the script is reached
        // through this pointer.
        RecordScript* script;
        const char* file;
        double endTime;
        double frameRate;
        const char* loopEnd;
        const char* lockedRate;
    };
    auto c4d = Core::MakeRefAdopted(new C4DImporter());
    auto fbx = Core::MakeRefAdopted(new FBXImporter());
    auto abc = Core::MakeRefAdopted(new ABCImporter());
    auto fbxLong = Core::MakeRefAdopted(new FBXImporter());
    // An end time of 0.05 is raised to 0.1, while 12.5 and 3.0 stay. FBX rounds to the nearest
    // whole rate, 29.97 to 30 and 23.4 to 23. The same 29.97 gives 25 for Cinema 4D, and Alembic
    // turns 60 into 30.
    const std::vector<Case> cases = {
        {c4d, &c4d->m_script, "a.c4d", 0.05, 29.97, "0.100000", "25"},
        {fbx, &fbx->m_script, "a.fbx", 0.05, 29.97, "0.100000", "30"},
        {fbxLong, &fbxLong->m_script, "b.fbx", 12.5, 23.4, "12.500000", "23"},
        {abc, &abc->m_script, "a.abc", 3.0, 60.0, "3.000000", "30"},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.file);
        // The script must be filled before Import, which is when the record is created and read.
        c.script->endTime = c.endTime;
        c.script->frameRate = c.frameRate;
        SetOption(*c.importer, "Filename", WriteFile(c.file, "ok"));
        Core::Ref<FXBase::Resource> out;
        ASSERT_TRUE(c.importer->Import(out));
        // The id is given by hand because no resource manager does it here. The node stores this
        // number, which then reads back as 12.
        out->SetId(12);
        Core::Ref<FXBase::Node> node = Testing::CreateRowOf(ImportedSceneResource::kNodeClassId);
        ASSERT_TRUE(node);
        out->AssignToNode(node.Get());
        EXPECT_EQ(node->FindProperty(Testing::kAttributes, "3D Scene")->GetValueString(), "12");
        EXPECT_EQ(node->FindProperty(Testing::kAttributes, "Loop End")->GetValueString(), c.loopEnd);
        EXPECT_EQ(node->FindProperty(Testing::kAttributes, "Locked Frame Rate")->GetValueString(), c.lockedRate);

        // A node of another class gets nothing.
        Core::Ref<FXBase::Node> other = Testing::CreateRowOf(FXBase::BaseObjectResource::kNodeClassId);
        ASSERT_TRUE(other);
        // The value is taken before the call and compared after it, so the check does not depend
        // on the property's default.
        const std::string before = other->FindProperty(Testing::kAttributes, "Object")->GetValueString();
        out->AssignToNode(other.Get());
        EXPECT_EQ(other->FindProperty(Testing::kAttributes, "Object")->GetValueString(), before);
    }
}

// Builds a resource block as a project file holds it and loads it into the document's manager.
// None of the three formats can be read by its plain resource, but loading the block still
// succeeds and each entry keeps its place, so the project loses neither the resources nor the ids
// of their textures.
TEST_F(SceneImportersTest, ASavedProjectsScenesWithoutAReaderStayAsPlaceholdersWithTheirSubResources)
{
    // Rows 3 to 5: the Cinema 4D, FBX and Alembic importers.
    const std::string file = WriteFile("old.c4d", "ok");
    std::string block = "\t<ResourceManager numResources=\"3\">\r\n";
    // The rows are positions in the table of resource types. The cast below stops the test if
    // another kind of importer turns up in one of them.
    for (int32_t row = 3; row <= 5; ++row)
    {
        Core::Ref<FXBase::ResourceImporter> importer(CreateResourceType(row), Core::AdoptRef);
        ASSERT_NE(dynamic_cast<ImportedSceneImporter*>(importer.Get()), nullptr) << row;
        SetOption(*importer, "Filename", file);
        // The qualified call saves the property part alone, even if the importer overrides Save;
        // the enclosing Resource element is written by hand around it.
        const std::string options = FXBase::Testing::SaveToString(
            [&](FXBase::SaveContext* c) { return importer->FXBase::PropertyManager::Save(c); });
        // The element carries the importer's class id, which tells the manager which importer to
        // create. The texture is given id 5 inside each resource, and the three do not clash
        // because a sub-resource is looked up within its own parent.
        block += "\t\t<Resource id=\"" + std::to_string(row) + "\" classId=\"" + importer->GetClassId() + "\">\r\n" +
                 options + "\t\t<SubResource id=\"5\" filename=\"t.png\" />\r\n\t\t</Resource>\r\n";
    }
    block += "\t</ResourceManager>\r\n";
    FXBase::LoadContext context;
    ASSERT_TRUE(context.LoadText(block));
    TestSupport::ReportCapture reports;
    FXBase::ResourceManager& manager = *m_document->GetResourceManager();
    // Load answers true although each of the three scenes fails, as a failed resource is replaced
    // and does not end the loading.
    ASSERT_TRUE(manager.Load(&context));
    ASSERT_EQ(manager.GetNumResources(), 3);
    for (int32_t i = 0; i < 3; ++i)
    {
        SCOPED_TRACE(i);
        const FXBase::Resource* resource = manager.GetResource(i);
        // The entry now has the placeholder's class instead of the importer's, and the
        // sub-resource with id 5 can still be found under it.
        EXPECT_STREQ(resource->GetClassId(), FXBase::DummyResource::kClassId);
        ASSERT_NE(resource->FindSubResource(5), nullptr);
    }
    // The three entries name the same .c4d file, so the differing texts come from the importer's
    // class and not from the extension.
    EXPECT_TRUE(reports.Contains("unable to load c4d file: " + file));
    EXPECT_TRUE(reports.Contains("unable to load FBX file: " + file));
    EXPECT_TRUE(reports.Contains("unable to load ABC file: " + file));
}

} // namespace
} // namespace Halvenmark::FwdFX::SceneImportersTesting
