#include "FwdFX/Geometry/FwdScene.h"

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "Base/Ref.h"
#include "Core/File/BaseFileStream.h"
#include "Core/Math/Keyframe.h"
#include "Core/Math/KeyframeKey.h"
#include "Core/Zip/ZipUtils.h"
#include "D3D11/Texture.h"
#include "FXBase/Document/Layer.h"
#include "FXBase/Document/TimeSegment.h"
#include "FXBase/Document/UpdateContext.h"
#include "FXBase/Property/Property.h"
#include "FXBase/Property/PropertyGroup.h"
#include "FXBase/Property/PropertyNumber.h"
#include "FXBase/Property/PropertyQuery.h"
#include "FXBase/Resource/DummyResource.h"
#include "FXBase/Resource/FileDialog.h"
#include "FXBase/Resource/ImageResource.h"
#include "FXBase/Resource/ResourceManager.h"
#include "Fwd/AnimationCaches/MDDFile.h"
#include "Fwd/AnimationCaches/MDDNode.h"
#include "Fwd/Deformers/SplineDeformerNode.h"
#include "Fwd/Geometry/ObjectNode.h"
#include "Fwd/Render/BaseShader.h"
#include "Fwd/Shader.h"
#include "Fwd/Objects/ObjectLoaderHandler.h"
#include "FwdFX/NodeTypeRegistry.h"
#include "FwdFX/Resources/FwdObjectResource.h"
#include "FwdFX/Resources/EngineObjectResources.h"
#include "FwdFX/Resources/FwdSceneResource.h"
#include "FwdFX/Resources/UberShaderResource.h"
#include "FwdFX/WrapperTestSupport.h"
#include "FXBase/ProjectReaderSupport.h"
#include "Scenegraph/Graph/TransformState.h"
#include "Resource/LightWave/LwsParser.h"
#include "Resource/LightWave/LwsScene.h"
#include "Resource/Material.h"
#include "Resource/Object.h"
#include "Resource/ObjectLayer.h"
#include "Resource/SubMaterial.h"
#include "Scenegraph/Cameras/CameraNode.h"
#include "Scenegraph/Objects/Bone.h"
#include "Scenegraph/Objects/LightNode.h"
#include "Scenegraph/Objects/LWSSceneRootNode.h"
#include "Scenegraph/Objects/SplineNode.h"
#include "Scenegraph/Render/RenderContext.h"
#include "TestSupport/ReportCapture.h"
#include "TestSupport/TempFolder.h"

// The imported scene model: the LightWave scene container, the scene
// resource's sub-resources, the scene root node and the "Imported 3D Scene"
// node that copies a scene tree.

namespace Halvenmark::FwdFX {
namespace {

using Testing::Ask;
using Testing::Edit;
using Testing::kAttributes;
using HalvenmarkResource::BaseObjectLoaderHandler;

// An object named after its file, with one layer (number 0, named by the
// caller) and one surface whose colour texture has the given name.
Core::Ref<HalvenmarkResource::Object> MakeSceneObject(const std::string& file, const std::string& layerName,
                                                      const std::string& texture)
{
    // MakeRefAdopted takes over the reference the new object starts with, so the count is not
    // raised a second time. The two AdoptRef constructions below do the same for the material and
    // the surface.
    auto object = Core::MakeRefAdopted(new HalvenmarkResource::Object());
    object->SetName(file);
    Core::Ref<HalvenmarkResource::Material> material(new HalvenmarkResource::Material(), Core::AdoptRef);
    Core::Ref<HalvenmarkResource::SubMaterial> surface(new HalvenmarkResource::SubMaterial(), Core::AdoptRef);
    auto* image = new D3D11::Texture();
    image->SetName(texture);
    surface->m_importedSurface.m_textures[HalvenmarkResource::SurfaceProperties::kColourSlot].m_texture = image;
    material->AddSubMaterial(surface.Get());
    object->AddMaterial(material.Get());
    auto* layer = new HalvenmarkResource::ObjectLayer(object.Get());
    // Layer numbers start at 0, while the object nodes in these tests select a layer by an index
    // that starts at 1. Layer number 0 here is therefore the one shown after SetLayerIndex(1).
    layer->m_layerNumber = 0;
    layer->m_name = layerName;
    object->AddLayer(layer);
    return object;
}

// Gives nothing back to a cache: counts what the container returns.
class CountingLoader : public Fwd::ObjectLoaderHandler
{
public:
    // The map creates a count of 0 on first sight of a handle and then raises it, so an entry
    // given back twice shows as 2 and one never given back is absent. Handles are only used as
    // keys and never dereferenced, which lets a test pass slots that hold no object.
    void ReleaseObject(ObjectHandle handle) override { ++m_objects[handle]; }
    void ReleaseMDD(MDDHandle handle) override { ++m_caches[handle]; }

    std::map<ObjectHandle, int> m_objects;
    std::map<MDDHandle, int> m_caches;
};

// Counts destructions through a reference, so the counter must be declared before the container
// and outlive each node. This is how a test sees that the container really destroyed its nodes and
// did not just forget them.
class CountedNode : public Scenegraph::Node
{
public:
    explicit CountedNode(int& deaths) : m_deaths(deaths) {}
    ~CountedNode() override { ++m_deaths; }
    int& m_deaths;
};

// Records which reads the container asked of it.
class RecordingParser : public LwsParser
{
public:
    // The stream is ignored and the tree comes from s_fill, so the file on disk needs no real
    // scene text. The fill function is static because the resource creates its own parser inside
    // LoadScene, where a test has no instance to configure. It may be empty: the container tests
    // call Load without one and only look at the recorded call.
    bool ParseScene(Core::Stream& /*text*/, LwsScene& scene, BaseObjectLoaderHandler* loader) override
    {
        m_calls.push_back("text " + scene.GetFilename());
        if (s_fill)
            s_fill(scene, loader);
        return true;
    }
    bool ReadCompiled(Core::Stream& /*stream*/, LwsScene& scene, BaseObjectLoaderHandler* /*loader*/) override
    {
        // The name is recorded as it stands during the read. For an archived scene that is still
        // the requested .lws name, although the container reports the .lwc name once Load has
        // returned.
        m_calls.push_back("compiled " + scene.GetFilename());
        return true;
    }

    // One entry per read in call order, made of the kind of read and the scene's file name. An
    // empty list proves that Load gave up before it reached the parser.
    std::vector<std::string> m_calls;
    // What the scene text "holds": filled in by the test.
    static inline std::function<void(LwsScene&, BaseObjectLoaderHandler*)> s_fill;
};

// Every texture asked for "loads" (no files, no device).
class TextureLoader : public Fwd::ObjectLoaderHandler
{
public:
    // Each request makes a new texture, so two requests for one name give two different objects
    // that share only the name. It never returns null, which lets texture sub-resources be built
    // although no image file exists.
    D3D11::Texture* GetTexture(const std::string& name) override
    {
        auto* texture = new D3D11::Texture();
        texture->SetName(name);
        return texture;
    }
};

// Replaces the two factory methods through which the resource gets its loader and its parser. The
// rest of the loading path is the real one: opening the file, filling the container and building
// sub-resources.
class TreeSceneResource : public FwdSceneResource
{
public:
    using FwdSceneResource::FwdSceneResource;
    BaseObjectLoaderHandler* CreateObjectLoader() override { return new TextureLoader(); }
    std::unique_ptr<LwsParser> CreateSceneParser() override { return std::make_unique<RecordingParser>(); }
};

// A node of the LightWave camera item's kind: a plain node, not a camera.
class LightWaveCameraItem : public Scenegraph::Node
{
public:
    // The id is the base node's id times 337, which makes the scene node treat the copy as a
    // camera item for its colour. Since the class does not derive from CameraNode, the Use Cameras
    // switch has no hold on it.
    uint32_t GetNodeTypeId() const override { return Scenegraph::Node::m_nodeTypeId * 337; }
};

// Enters the node in two structures: the tree, through its parent, and the scene's flat list. Both
// matter, because tests reach nodes by list position as well as through the tree. The list order
// is the order of the calls, so inserting an item shifts the positions of those after it. The uid
// becomes the import id, by which FindChildNode finds the copy and by which a rebuild recognises
// it.
template <typename T>
T* AddItem(LwsScene& scene, Scenegraph::BaseNode& parent, const char* name, const char* uid)
{
    auto* node = new T();
    node->SetName(name);
    node->m_importId = uid;
    parent.AddChild(node);
    scene.AddSceneNode(node);
    return node;
}

// Base for tests that need a document to hold the resources. Each test has its own temporary
// folder with one small scene file, which exists only so that it can be opened.
class SceneWrapperTest : public Testing::ProjectFixture
{
protected:
    void SetUp() override
    {
        ProjectFixture::SetUp();
        m_scenePath = m_temp.Path() + "/s.lws";
        // The unnamed stream is destroyed at the end of the statement, so the file is written and
        // closed before a test loads it. Load returns false for a missing file without calling the
        // parser, so the fill function would never run without this.
        std::ofstream(m_scenePath) << "LWSC";
    }
    void TearDown() override
    {
        // The fill function is static and would outlive the test. Left in place, it would add its
        // items to the scene of a later test that uses RecordingParser directly and expects an
        // empty one.
        RecordingParser::s_fill = nullptr;
        ProjectFixture::TearDown();
    }

    // A scene resource (id 5 in the document) whose text holds what fill
    // puts into the container.
    Core::Ref<TreeSceneResource> LoadScene(std::function<void(LwsScene&, BaseObjectLoaderHandler*)> fill,
                                           int32_t id = 5)
    {
        // The function stays installed until the next call or TearDown. A second call with another
        // id leaves the first resource in the document, so a test can switch one node from scene 5
        // to scene 6. The checks below are EXPECT and not ASSERT because an ASSERT cannot return
        // from a function that has a return value.
        RecordingParser::s_fill = std::move(fill);
        auto resource = Core::MakeRefAdopted(new TreeSceneResource(nullptr));
        EXPECT_TRUE(resource->LoadScene(m_scenePath, HalvenmarkResource::ObjectImportProperties()));
        resource->SetId(id);
        EXPECT_TRUE(m_document->GetResourceManager()->AddResource(resource.Get()));
        return resource;
    }

    // Does what an edit does: it writes the resource id as text and then calls the change handler,
    // which builds the copies from the chosen scene. A failed ASSERT leaves only this helper, not
    // the calling test, so the child count is checked again after most calls.
    static void Choose(FwdScene& node, const char* id)
    {
        FXBase::Property* property = node.FindProperty(kAttributes, FwdScene::kSceneProperty);
        ASSERT_NE(property, nullptr);
        property->SetValueText(id);
        node.OnPropertyChanged(property);
    }

    // root -> null -> (object "ball" showing layer "Layer1" of ball.lwo,
    // camera, light, bone).
    static void FillBasicTree(LwsScene& scene, BaseObjectLoaderHandler* loader)
    {
        // The order of the calls is relied on elsewhere. In the flat list the null is item 0 and
        // the ball item 1; below the null, the ball is child 0 and the bone child 3. Adding or
        // moving an item here breaks the tests that pick nodes by these positions.
        Scenegraph::Node& root = scene.GetRoot();
        auto* null = AddItem<Scenegraph::Node>(scene, root, "Null", "1");
        auto* object = AddItem<Fwd::ObjectNode>(scene, *null, "ball", "2");
        Core::Ref<HalvenmarkResource::Object> ball = MakeSceneObject("ball.lwo", "Layer1", "y.png");
        // The scene's object list and the object node share one handle. The local reference ends
        // with this function, so the loader's entry is what keeps the object alive while the scene
        // uses it.
        BaseObjectLoaderHandler::ObjectHandle entry = loader->AddLoadedObject(ball.Get(), "ball.lwo");
        scene.AddSceneObject(entry);
        object->SetObject(entry);
        object->SetLayerIndex(1);
        AddItem<Scenegraph::CameraNode>(scene, *null, "Camera", "3");
        AddItem<Scenegraph::LightNode>(scene, *null, "Light", "4");
        AddItem<Scenegraph::Bone>(scene, *null, "Bone", "5");
    }

    TestSupport::TempFolder m_temp;
    std::string m_scenePath;
};

// ---- The container -------------------------------------------------------------------------

TEST_F(SceneWrapperTest, ReferencedFilesListEachObjectWithItsTexturesThenThePointCaches)
{
    // Covers both ways of listing files: one call that puts each object's textures right behind
    // it, and two separate calls that list objects and textures apart. The cache is a local
    // variable, so it must not reach a loader that would really release it.
    Core::Ref<BaseObjectLoaderHandler> loader(new Fwd::ObjectLoaderHandler(), Core::AdoptRef);
    Core::Ref<HalvenmarkResource::Object> first = MakeSceneObject("o1.lwo", "", "t1.png");
    Core::Ref<HalvenmarkResource::Object> second = MakeSceneObject("o2.lwo", "", "t2.png");
    Fwd::MDDFile cache;
    cache.m_filename = "p.mdd";
    HalvenmarkResource::MDDFile* cacheSlot = &cache;
    {
        LwsScene scene;
        scene.AddSceneObject(loader->AddLoadedObject(first.Get(), "o1.lwo"));
        // A null entry is skipped in the file lists but keeps its place in the container, which is
        // why the second object is found at index 2 further down.
        scene.AddSceneObject(nullptr);
        scene.AddSceneObject(loader->AddLoadedObject(second.Get(), "o2.lwo"));
        scene.AddMDDFile(&cacheSlot);
        std::vector<std::string> files;
        scene.GetReferencedFiles(files, "");
        EXPECT_EQ(files, (std::vector<std::string>{"o1.lwo", "t1.png", "o2.lwo", "t2.png", "p.mdd"}));
        // The two calls below append to the vector without clearing it: the second leaves the
        // object names in place. Without this clear, the five names from the first check would
        // still be at the front.
        files.clear();
        scene.GetObjectFilenames(files);
        scene.GetTextureFilenames(files);
        EXPECT_EQ(files, (std::vector<std::string>{"o1.lwo", "o2.lwo", "t1.png", "t2.png"}));
        // The point cache belongs to the test: only the objects go back.
        loader->ReleaseObject(scene.GetSceneObjects()[0]);
        loader->ReleaseObject(scene.GetSceneObjects()[2]);
        CountingLoader counting;
        // Empties the container before its destructor runs, which would otherwise report the
        // entries left in it. The counting loader takes the handles and does nothing more with
        // them, so the local cache is left alone.
        scene.ReleaseContents(&counting);
    }
}

// The first block checks that releasing hands each entry over exactly once, the second that a
// container destroyed while it still holds entries reports each of its three lists.
TEST_F(SceneWrapperTest, ReleasingGivesEveryEntryBackOnceAndSkippingItIsReported)
{
    CountingLoader loader;
    // The slots hold null on purpose. A handle is the address of a slot, so two empty slots are
    // still two different handles, and the container can return them without looking inside.
    HalvenmarkResource::Object* objects[2] = {};
    HalvenmarkResource::MDDFile* caches[1] = {};
    int deaths = 0;
    {
        LwsScene scene;
        scene.AddSceneNode(new CountedNode(deaths));
        // Null entries among the nodes and the objects must be passed over: two nodes die, not
        // three, and the loader's map gets no null key.
        scene.AddSceneNode(nullptr);
        scene.AddSceneNode(new CountedNode(deaths));
        scene.AddSceneObject(&objects[0]);
        scene.AddSceneObject(nullptr);
        scene.AddSceneObject(&objects[1]);
        scene.AddMDDFile(&caches[0]);
        TestSupport::ReportCapture reports;
        scene.ReleaseContents(&loader);
        EXPECT_EQ(deaths, 2);
        EXPECT_EQ(scene.GetSceneNodes().GetCount(), 0);
        EXPECT_EQ(scene.GetSceneObjects().GetCount(), 0);
        EXPECT_EQ(scene.GetMDDFiles().GetCount(), 0);
        EXPECT_EQ(loader.m_objects, (std::map<BaseObjectLoaderHandler::ObjectHandle, int>{{&objects[0], 1},
                                                                                         {&objects[1], 1}}));
        // The size is checked before the lookup because operator[] inserts a missing key, which
        // would hide a handle that was never returned.
        EXPECT_EQ(loader.m_caches.size(), 1u);
        EXPECT_EQ(loader.m_caches[&caches[0]], 1);
        // Released again: nothing left to give back.
        scene.ReleaseContents(&loader);
        EXPECT_EQ(loader.m_objects[&objects[0]], 1);
        // Read while the scene still exists, so it covers the two releases only. The capture is
        // declared after the scene and is gone before the scene's destructor runs.
        EXPECT_EQ(reports.Count(), 0u);
    }

    // The node lives on the stack, so this case also depends on the container's destructor leaving
    // its nodes alone: only ReleaseContents gives entries back. The capture is declared outside
    // the block below so that it is still listening when the scene is destroyed at the block's
    // end.
    Scenegraph::Node kept;
    TestSupport::ReportCapture reports;
    {
        LwsScene scene;
        scene.AddSceneNode(&kept);
        scene.AddSceneObject(&objects[0]);
        scene.AddMDDFile(&caches[0]);
    }
    std::vector<TestSupport::CapturedReport> taken = reports.Take();
    // Must be an ASSERT, since the loop reads three entries. The order is fixed too: nodes, then
    // objects, then point caches.
    ASSERT_EQ(taken.size(), 3u);
    const char* conditions[] = {"m_sceneNodes.size() == 0", "m_sceneObjects.size() == 0", "m_mddFiles.size() == 0"};
    for (size_t i = 0; i < 3; ++i)
    {
        EXPECT_EQ(taken[i].condition, conditions[i]);
        EXPECT_EQ(taken[i].file, "LwsParser");
        EXPECT_EQ(taken[i].severity, Core::Assert);
    }
}

// Goes through the cases of Load: a text file on disk, a missing file, a file over the size limit,
// and a compiled scene in a mounted archive. The recorded parser calls show which reader was used,
// or that none was.
TEST_F(SceneWrapperTest, AMountedArchivesCompiledSceneIsReadInsteadOfTheText)
{
    Core::Ref<BaseObjectLoaderHandler> loader(new Fwd::ObjectLoaderHandler(), Core::AdoptRef);
    std::ofstream(m_temp.Path() + "/a.lws") << "LWSC";
    // The compiled file lies right beside the text, yet the first case reads the text. A compiled
    // file on disk alone is not taken; it has to be in the mounted archive.
    std::ofstream(m_temp.Path() + "/a.lwc") << "LWC";
    {
        RecordingParser parser;
        LwsScene scene;
        EXPECT_TRUE(scene.Load(m_temp.Path() + "/a.lws", loader.Get(), &parser));
        EXPECT_EQ(parser.m_calls, std::vector<std::string>{"text " + m_temp.Path() + "/a.lws"});
        EXPECT_EQ(scene.GetFilename(), m_temp.Path() + "/a.lws");
        scene.ReleaseContents(loader.Get());
    }
    {
        RecordingParser parser;
        LwsScene scene;
        EXPECT_FALSE(scene.Load(m_temp.Path() + "/missing.lws", loader.Get(), &parser));
        EXPECT_TRUE(parser.m_calls.empty());
    }
    {
        // Larger than one buffer may be: refused before anything is read
        // (the file is sparse, so it costs no disk).
        const std::string huge = m_temp.Path() + "/huge.lws";
        std::ofstream(huge) << "LWSC";
        // One byte over the limit, so the size alone causes the refusal. The parser is not called
        // and the failure is reported.
        std::filesystem::resize_file(huge, LwsScene::kMaxSceneFileSize + 1);
        RecordingParser parser;
        LwsScene scene;
        TestSupport::ReportCapture reports;
        EXPECT_FALSE(scene.Load(huge, loader.Get(), &parser));
        EXPECT_TRUE(parser.m_calls.empty());
        EXPECT_TRUE(reports.Contains("Failed to load LWS"));
    }

    std::unique_ptr<Core::ZipUtils::ZipFile> writer;
    ASSERT_TRUE(Core::ZipUtils::OpenZipFileForWriting(m_temp.Path() + "/project.zip", &writer, false));
    ASSERT_TRUE(Core::ZipUtils::AddFileFromMemory(writer.get(), "LWC", 3, "a.lwc"));
    // The writer is destroyed before the same path is opened for reading, so that the archive is
    // closed first.
    writer.reset();
    std::unique_ptr<Core::ZipUtils::ZipFile> archive;
    ASSERT_TRUE(Core::ZipUtils::OpenZipFile(m_temp.Path() + "/project.zip", &archive));
    // The mounted archive is a global that other code reads, and this one belongs to a local
    // pointer. The old value is put back straight after Load and before the checks, so no later
    // test can meet a pointer to a closed archive.
    Core::ZipUtils::ZipFile* previous = Core::g_mountedArchive;
    Core::g_mountedArchive = archive.get();
    RecordingParser parser;
    LwsScene scene;
    // The scene text is not in the archive: it is never opened.
    const bool loaded = scene.Load("a.lws", loader.Get(), &parser);
    Core::g_mountedArchive = previous;
    EXPECT_TRUE(loaded);
    // Together these lines show when the name changes: during the compiled read the scene is still
    // called a.lws, and afterwards it reports a.lwc, the file that was really read.
    EXPECT_EQ(parser.m_calls, std::vector<std::string>{"compiled a.lws"});
    EXPECT_EQ(scene.GetFilename(), "a.lwc");
    scene.ReleaseContents(loader.Get());
}

// ---- Sub-resources ---------------------------------------------------------------------------

TEST_F(SceneWrapperTest, PlaceholdersHandTheirIdsToTheSubResourcesOfTheirFiles)
{
    // Sets the fill function directly rather than through the fixture's LoadScene, because the
    // placeholders have to be in the resource before it loads. They stand for the ids a stored
    // project remembers, which must survive a load so that references to them keep working.
    RecordingParser::s_fill = [](LwsScene& scene, BaseObjectLoaderHandler* loader) {
        Core::Ref<HalvenmarkResource::Object> ball = MakeSceneObject("ball.lwo", "Layer1", "y.png");
        scene.AddSceneObject(loader->AddLoadedObject(ball.Get(), "ball.lwo"));
    };
    auto resource = Core::MakeRefAdopted(new TreeSceneResource(nullptr));
    resource->SetId(2);
    for (const auto& [name, id] : std::vector<std::pair<const char*, int32_t>>{{"ball.lwo", 7}, {"x.png", 3}})
    {
        auto placeholder = Core::MakeRefAdopted(new FXBase::DummyResource(nullptr));
        placeholder->SetFilename(name);
        placeholder->SetDisplayName(name);
        placeholder->SetId(id);
        resource->AddSubResource(placeholder.Get());
    }
    ASSERT_TRUE(resource->LoadScene(m_scenePath, HalvenmarkResource::ObjectImportProperties()));
    // Two, not four: the placeholders are gone after the load and only the sub-resources of the
    // scene's own files remain, the object first and its texture second.
    ASSERT_EQ(resource->GetNumSubResources(), 2);
    FXBase::Resource* object = resource->GetSubResource(0);
    FXBase::Resource* texture = resource->GetSubResource(1);
    EXPECT_STREQ(object->GetClassId(), FwdObjectResource::kClassId);
    EXPECT_EQ(object->GetId(), 7);
    EXPECT_EQ(object->GetImporter()->FindProperty("", "Filename")->GetValueString(), "ball.lwo");
    EXPECT_NE(dynamic_cast<FXBase::Image*>(texture), nullptr);
    // The scene's texture is y.png, which has no placeholder, so it gets a new id: 8, the next
    // after the 7 held by the object. The 3 stored for x.png matches no file of the scene and is
    // not passed on to another one.
    EXPECT_EQ(texture->GetId(), 8);
    // A reference to a sub-resource packs two ids into one number: the sub-resource's id times
    // 65536 plus the id of the owning resource. Here 7 * 65536 = 458752, plus 2 gives 458754, and
    // SubResourceIdOf takes the 7 back out. The packing only works while the owner's id stays
    // below 65536.
    EXPECT_EQ(FXBase::SubResourceIdOf(7 * 65536 + 2), 7);
    EXPECT_EQ(7 * 65536 + resource->GetId(), 458754);
}

// ---- The scene root ------------------------------------------------------------------------

TEST(SceneRootNodeTest, NamedInputsSortWithoutCaseAndExposeTheFirstEight)
{
    // The type id 93 is 3 * 31, and the node answers to both factors as kinds. The targets are
    // nine separate inputs because the root stores their addresses.
    Scenegraph::LWSSceneRootNode root;
    EXPECT_EQ(root.GetNodeTypeId(), 93u);
    EXPECT_TRUE(root.IsAKindOf(31));
    EXPECT_TRUE(root.IsAKindOf(3));
    Core::NodeInput targets[9] = {Core::NodeInput(1000), Core::NodeInput(1000), Core::NodeInput(1000),
                                  Core::NodeInput(1000), Core::NodeInput(1000), Core::NodeInput(1000),
                                  Core::NodeInput(1000), Core::NodeInput(1000), Core::NodeInput(1000)};
    const char* names[] = {"b", "A", "c", "h", "G", "e", "f", "D", "i"};
    for (int i = 0; i < 9; ++i)
        root.AddNamedInput(names[i], &targets[i]);
    // Inputs are kept in the order they were added until this call, which also decides which of
    // them are exposed. Comparing without case gives AbcDefGhi; a plain byte comparison would put
    // the capitals first and give ADGbcefhi. The names keep their spelling.
    root.SortNamedInputs();
    std::string order;
    for (int32_t i = 0; i < root.GetNumNamedInputs(); ++i)
    {
        order += root.GetNamedInput(i)->m_name;
        EXPECT_EQ(root.GetNamedInput(i)->m_exposed, i < 8) << i;
    }
    EXPECT_EQ(order, "AbcDefGhi");
    // The number passed is the capacity of the array and the result is how many inputs were
    // written. The sorted named inputs come first, and the fixed ones checked below follow from
    // index 9. Index 8 is not checked here.
    Core::NodeInput* inputs[32];
    const int32_t count = root.GetInputs(inputs, 32);
    ASSERT_GE(count, 12);
    EXPECT_STREQ(inputs[0]->GetName(), "A");
    EXPECT_STREQ(inputs[9]->GetName(), "Transform Modifiers");
    EXPECT_STREQ(inputs[10]->GetName(), "Target Node");
    EXPECT_STREQ(inputs[11]->GetName(), "Local Transform Override");

    // A clone is a fresh root.
    std::unique_ptr<Core::BaseNode> clone(root.CreateClone());
    auto* copy = dynamic_cast<Scenegraph::LWSSceneRootNode*>(clone.get());
    ASSERT_NE(copy, nullptr);
    // Named inputs hold addresses of inputs that belong to other nodes, and the clone does not
    // take them over. Whoever uses a clone has to add its own.
    EXPECT_EQ(copy->GetNumNamedInputs(), 0);
    root.ClearNamedInputs();
    EXPECT_EQ(root.GetNumNamedInputs(), 0);
}

// Follows a connection from the root's named input to the targets behind it, with a target listed
// twice and with the forwarding run twice. Neither may connect the node more than once.
TEST(SceneRootNodeTest, AConnectedNodeReachesEveryTargetOnce)
{
    Scenegraph::LWSSceneRootNode root;
    Core::NodeInput first(1000);
    Core::NodeInput second(1000);
    root.AddNamedInput("Metal", &first);
    root.AddNamedInput("Metal", &first);
    root.AddNamedInput("Metal", &second);
    root.AddNamedInput("metal", &second);
    ASSERT_EQ(root.GetNumNamedInputs(), 2);
    // Names are matched with their case, so Metal and metal are two inputs, although sorting
    // ignores case. The list of targets is not reduced: it holds first, first and second. The
    // protection against double connections therefore has to come when the nodes are forwarded.
    EXPECT_EQ(root.GetNamedInput(0)->m_targets.size(), 3u);
    Scenegraph::Node material;
    root.GetNamedInput(0)->m_input.AddNode(&material);
    root.OnConnectionsRebuilt();
    // The second run stands for a graph whose links are rebuilt again. Each target must still hold
    // one node, so forwarding has to notice a node that is already connected.
    root.OnConnectionsRebuilt();
    EXPECT_EQ(first.GetNumNodes(), 1);
    EXPECT_EQ(second.GetNumNodes(), 1);
    EXPECT_EQ(first.GetNode(0), &material);
}

// Remembers the fade it was rendered under.
class FadeProbe : public Scenegraph::Node
{
public:
    void RenderSelf(BaseNode* /*parent*/, Scenegraph::RenderContext& ctx, Scenegraph::BaseRenderManager*) override
    {
        m_seen = ctx.m_visibilityMultiplier;
    }
    // A value that no fade in the test can produce, so a probe that was never rendered fails the
    // comparison instead of passing by chance.
    float m_seen = -1.0f;
};

TEST(SceneRootNodeTest, VisibleFadesTheChildrenAndNotTheSiblingsAfter)
{
    Scenegraph::Node parent;
    Scenegraph::LWSSceneRootNode root;
    FadeProbe inside;
    FadeProbe after;
    for (Scenegraph::BaseNode* node : std::vector<Scenegraph::BaseNode*>{&parent, &root, &inside, &after})
        node->m_endTime = 100000;
    parent.AddChild(&root);
    parent.AddChild(&after);
    root.AddChild(&inside);
    root.m_visibleEnvelope.SetValue(0.5f);
    // Gives the root a matrix that differs from the default. Without it, the last check, that the
    // context's scene root matrix is the default again after rendering, would hold even if the
    // root never restored it.
    root.m_worldMatrix.SetTranslation(1.0f, 2.0f, 3.0f);
    parent.BuildTransformPaths(nullptr);
    Scenegraph::RenderContext ctx;
    parent.Render(nullptr, ctx, nullptr);
    EXPECT_FLOAT_EQ(inside.m_seen, 0.5f);
    EXPECT_FLOAT_EQ(after.m_seen, 1.0f);
    EXPECT_FLOAT_EQ(ctx.m_visibilityMultiplier, 1.0f);
    EXPECT_EQ(ctx.m_sceneRootMatrix, Core::Matrix());
}

// ---- The time controller ---------------------------------------------------------------------

TEST(SceneTimeTest, LayerTimeMapsOntoSceneTime)
{
    // Each row gives the loop settings, a layer time and the expected scene time. In repeat mode
    // time wraps, 150 - 100 = 50; in one-shot mode it stays at the end, 100. A start above the end
    // runs backwards, so 5 in a pass from 10 to 0 gives 5. The speed scales the length of a pass:
    // 100 at speed 2 lasts 200 of layer time, so 50 gives 25. The sign of the speed is dropped,
    // and speed 0 holds the start.
    struct Case
    {
        float start, end, speed;
        int loopMode;
        float layerTime, sceneTime;
    } cases[] = {
        {0, 100, 1, 0, 50, 50},    {0, 100, 1, 0, 150, 50},  {10, 0, 1, 0, 0, 10},   {10, 0, 1, 0, 5, 5},
        {0, 100, 2, 0, 50, 25},    {0, 100, 1, 1, 150, 100}, {0, 100, -2, 0, 50, 25},
        // An empty pass holds the start instead of stacking both keys.
        {10, 10, 1, 0, 5, 10},     {10, 10, 1, 0, 150, 10},  {0, 100, 0, 0, 50, 0},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(testing::Message() << c.start << ".." << c.end << " x" << c.speed << " mode " << c.loopMode
                                        << " at " << c.layerTime);
        // A new node for each row, so no setting carries over. Each Edit below takes effect by
        // itself, in between with a mix of new and default values, and only the state after the
        // last one is checked.
        FwdScene node;
        ASSERT_TRUE(node.Initialise());
        Edit(node, kAttributes, "Loop Start", c.start);
        Edit(node, kAttributes, "Loop End", c.end);
        Edit(node, kAttributes, "Playback Speed", c.speed);
        Edit(node, kAttributes, "Loop Mode", static_cast<float>(c.loopMode));
        Scenegraph::Envelope& controller = node.GetRoot().m_timeController;
        // Exactly two keys remain after four edits, so each edit replaces the pass instead of
        // adding to it. This also holds for the rows whose pass is empty.
        ASSERT_EQ(controller.GetKeyframes()->GetNumKeys(), 2u);
        // The envelope is evaluated by Update, which leaves the result in m_currentValue; reading
        // that field without the call would give an old value.
        controller.Update(c.layerTime);
        EXPECT_NEAR(controller.m_currentValue, c.sceneTime, 1e-3f);
    }
}

// The step is the length of one locked frame in seconds, and 0 means that time is not rounded. The
// default step of 0.04 matches 25 frames per second, since 1 / 25 = 0.04. The flag queried for the
// rate property follows the lock switch.
TEST(SceneTimeTest, TheFrameRateLockSetsTheQuantiserStep)
{
    FwdScene node;
    ASSERT_TRUE(node.Initialise());
    EXPECT_FLOAT_EQ(node.GetQuantiser().m_step, 0.0f);
    EXPECT_FALSE(Ask(node, FXBase::kQueryFlag12, kAttributes, "Locked Frame Rate").m_kind12Flag);
    Edit(node, kAttributes, "Lock to Frame Rate", 1.0f);
    EXPECT_FLOAT_EQ(node.GetQuantiser().m_step, 0.04f);
    EXPECT_TRUE(Ask(node, FXBase::kQueryFlag12, kAttributes, "Locked Frame Rate").m_kind12Flag);
    for (float rate : {0.0f, 1.0f})
    {
        // A rate of 0 gives the same step as a rate of 1, namely 1 second, instead of dividing by
        // zero.
        Edit(node, kAttributes, "Locked Frame Rate", rate);
        EXPECT_FLOAT_EQ(node.GetQuantiser().m_step, 1.0f) << rate;
    }
    // Connected to the controller once, however often it is written.
    Edit(node, kAttributes, "Loop End", 50.0f);
    Core::Envelope& controller = node.GetRoot().m_timeController;
    // Each of the edits above writes the controller again. If writing also connected the quantiser
    // each time, the input would hold several nodes and time would be rounded more than once.
    EXPECT_EQ(controller.GetInput().GetNumNodes(), 1);
}

TEST(SceneTimeTest, TheRootHandsItsSubtreeTheControllersTimeAndVisibleIsBound)
{
    FwdScene node;
    ASSERT_TRUE(node.Initialise());
    Edit(node, kAttributes, "Visible", 0.25f);
    Scenegraph::LWSSceneRootNode& root = node.GetRoot();
    // The property is bound to the envelope, but the current value only changes when the envelope
    // is evaluated, so it is updated by hand before the check.
    root.m_visibleEnvelope.Update(0.0f);
    EXPECT_FLOAT_EQ(root.m_visibleEnvelope.m_currentValue, 0.25f);
    EXPECT_EQ(root.m_remapsChildTime, 1);

    // The start time counts hundredths of a second, so 200 is 2 seconds. The controller's value is
    // set directly, without Update. The subtree's time becomes 20 + 2 = 22. The previous time
    // keeps its distance of 7.0 - 6.5 = 0.5 and becomes 21.5, so anything measured between two
    // frames still sees the right interval.
    root.m_startTime = 200;
    root.m_timeController.m_currentValue = 20.0f;
    Scenegraph::TransformState ctx = Scenegraph::TransformState::AtTime(7.0, 0.04);
    root.ApplyTimeRemap(ctx, 7.0f, 6.5f);
    EXPECT_FLOAT_EQ(ctx.m_time, 22.0f);
    EXPECT_FLOAT_EQ(ctx.m_prevTime, 21.5f);
}

// ---- The copy of a scene ---------------------------------------------------------------------

TEST_F(SceneWrapperTest, TheTreeIsCopiedDepthFirstWithColoursAndInfoTexts)
{
    LoadScene([](LwsScene& scene, BaseObjectLoaderHandler* loader) {
        FillBasicTree(scene, loader);
        AddItem<LightWaveCameraItem>(scene, scene.GetRoot(), "LW Camera", "6");
        auto* cache = AddItem<Fwd::MDDNode>(scene, scene.GetRoot(), "Deform", "7");
        // Held by reference, so that it goes with its last reference at exit.
        static const Core::Ref<Fwd::MDDFile> file = Core::MakeRefAdopted(new Fwd::MDDFile);
        // The cache node stores the address of this pointer, not only its value. It has to be
        // static because the scene lives on after the function that fills it has returned.
        static HalvenmarkResource::MDDFile* slot = file.Get();
        // The path uses backslashes on purpose. The info text below shows only a.mdd, so the
        // folder must be cut off at this separator too.
        file->m_filename = "C:\\caches\\a.mdd";
        cache->SetMDDFile(&slot);
    });
    FwdScene node;
    ASSERT_TRUE(node.Initialise());
    EXPECT_EQ(node.GetName(), "Scene");
    EXPECT_STREQ(node.GetNodeTypeName(), "LWS Scene");
    Choose(node, "5");
    // The root has a record of its own at index 0, followed by the five items of the basic tree
    // and the two added here. Depth first means that the null's four children come before the
    // LightWave camera.
    ASSERT_EQ(node.GetNumChildNodes(), 8);
    const std::vector<std::pair<std::string, uint32_t>> expected = {
        {"", 0x626262},       {"Null", 0x626262},  {"ball", 0x8C8CE1},      {"Camera", 0xE18C8C},
        {"Light", 0x8CE18C}, {"Bone", 0x626262},  {"LW Camera", 0xE18C8C}, {"Deform", 0x626262}};
    for (size_t i = 0; i < expected.size(); ++i)
    {
        const FXBase::Node::ChildNode* record = node.GetChildNode(static_cast<int32_t>(i));
        EXPECT_EQ(record->m_name, expected[i].first) << i;
        EXPECT_EQ(record->m_colour, expected[i].second) << i;
        ASSERT_NE(record->m_lightwaveNode, nullptr) << i;
        // The copies hang under no other copy: each has no children of its own. The hierarchy is
        // kept as links on the records instead, which are checked further down.
        EXPECT_EQ(record->m_lightwaveNode->GetNumChildren(), 0) << i;
    }
    EXPECT_EQ(node.GetChildNode(2)->m_infoText, " : Layer1, ball");
    EXPECT_EQ(node.GetChildNode(7)->m_infoText, "MDD: a.mdd");
    EXPECT_TRUE(node.GetChildNode(2)->m_lightwaveNode->IsAKindOf(211));
    // A copy takes its time from the scene node's root, and only the root converts layer time into
    // scene time. If a copy did so as well, the conversion would be applied twice.
    EXPECT_EQ(node.GetChildNode(2)->m_lightwaveNode->m_timeOwner, &node.GetRoot());
    EXPECT_EQ(node.GetChildNode(2)->m_lightwaveNode->m_remapsChildTime, 0);
    // Cameras and lights take part only when asked; the LightWave camera
    // item is a plain node and always does.
    EXPECT_FALSE(node.GetChildNode(3)->m_lightwaveNode->HasActiveFlag());
    EXPECT_FALSE(node.GetChildNode(4)->m_lightwaveNode->HasActiveFlag());
    EXPECT_TRUE(node.GetChildNode(6)->m_lightwaveNode->HasActiveFlag());
    // The switches are still off, so an Update must leave the camera as it was. After the two
    // edits another Update follows, and the flags are read only after that.
    node.Update(FXBase::UpdateContext());
    EXPECT_FALSE(node.GetChildNode(3)->m_lightwaveNode->HasActiveFlag());
    Edit(node, kAttributes, "Use Cameras", 1.0f);
    Edit(node, kAttributes, "Use Lights", 1.0f);
    node.Update(FXBase::UpdateContext());
    EXPECT_TRUE(node.GetChildNode(3)->m_lightwaveNode->HasActiveFlag());
    EXPECT_TRUE(node.GetChildNode(4)->m_lightwaveNode->HasActiveFlag());
    EXPECT_TRUE(node.GetChildNode(6)->m_lightwaveNode->HasActiveFlag());
    // The walk's links: the root's child is the null, the null's four items.
    ASSERT_EQ(node.GetChildNode(1)->m_sceneChildLinks.size(), 4u);
    // A link names the document node by its guid and the item inside it by its import id. Here the
    // guid is the node's own, because the child is another record of the same scene.
    EXPECT_EQ(node.GetChildNode(1)->m_sceneChildLinks[0], (FXBase::ChildLink{node.GetGuid(), "2"}));
    std::string info;
    EXPECT_EQ(node.GetInfoText(info), " : s");

    // An object node without a name: the info has no leading separator.
    LoadScene(
        [](LwsScene& scene, BaseObjectLoaderHandler* loader) {
            FillBasicTree(scene, loader);
            scene.GetSceneNodes()[1]->m_enabled = 1;
            // Item 1 of the flat list is the ball. With its name gone, the text still ends in
            // ball, so that part comes from the file ball.lwo and not from the node. The separator
            // is written only when there is a name to separate from.
            static_cast<Scenegraph::Node*>(scene.GetSceneNodes()[1])->SetName("");
        },
        6);
    Choose(node, "6");
    ASSERT_EQ(node.GetNumChildNodes(), 6);
    EXPECT_EQ(node.GetChildNode(2)->m_infoText, "Layer1, ball");
}

// Fills each kind of reference between items and checks that the copies point at each other and no
// longer at the loaded scene. A copy that kept an old pointer would follow the motion of the
// original instead.
TEST_F(SceneWrapperTest, CrossReferencesPointAtTheCopies)
{
    // The pointer to this node stays in the loaded scene, which the document still holds when the
    // test body ends. A static node remains valid for as long as that pointer does.
    static Scenegraph::Node outside;
    LoadScene([](LwsScene& scene, BaseObjectLoaderHandler* loader) {
        FillBasicTree(scene, loader);
        Scenegraph::Node& root = scene.GetRoot();
        auto* a = AddItem<Scenegraph::Node>(scene, root, "A", "10");
        auto* b = AddItem<Scenegraph::Node>(scene, root, "B", "11");
        auto* spline = AddItem<Fwd::SplineDeformerNode>(scene, root, "Spline", "12");
        auto* object = static_cast<Fwd::ObjectNode*>(scene.GetSceneNodes()[1]);
        // The item a refers to b, which comes after it in the tree, so this link cannot be settled
        // while a itself is being copied. It needs the copy of b to exist first.
        a->m_goalNode = b;
        a->m_motionSource = b;
        // Plain numbers travel unchanged beside the references. Index 2 is used so that a copy of
        // the first entry alone would not pass.
        a->m_channelMap[2].m_source = 5;
        a->m_channelMap[2].m_factor = 2.0f;
        a->m_channelMapTimeOffset = 0.5f;
        a->m_lookAtTarget = object;
        a->m_poleNode = b;
        a->m_positionNode = b;
        a->m_springNodes[0] = b;
        a->m_springNodes[2] = object;
        object->m_skeletonRootOverride = a;
        Fwd::SplineDeformerNode::SplinePoint point;
        // A spline point has both a number and a pointer. The number must arrive as it is, and the
        // pointer must be exchanged for the copy.
        point.m_itemId = 3;
        point.m_item = b;
        spline->AddPoint(point);
        b->m_goalNode = &outside;
    });
    FwdScene node;
    ASSERT_TRUE(node.Initialise());
    // Created before the scene is chosen, because the report is made while the copies are being
    // linked.
    TestSupport::ReportCapture reports;
    Choose(node, "5");
    ASSERT_EQ(node.GetNumChildNodes(), 9);
    auto* object = dynamic_cast<Fwd::ObjectNode*>(node.GetChildNode(2)->m_lightwaveNode);
    auto* a = dynamic_cast<Scenegraph::Node*>(node.GetChildNode(6)->m_lightwaveNode);
    auto* b = dynamic_cast<Scenegraph::Node*>(node.GetChildNode(7)->m_lightwaveNode);
    auto* spline = dynamic_cast<Fwd::SplineDeformerNode*>(node.GetChildNode(8)->m_lightwaveNode);
    ASSERT_TRUE(object && a && b && spline);
    EXPECT_EQ(a->m_goalNode, b);
    EXPECT_EQ(a->m_motionSource, b);
    EXPECT_EQ(a->m_channelMap[2].m_source, 5);
    EXPECT_FLOAT_EQ(a->m_channelMap[2].m_factor, 2.0f);
    EXPECT_FLOAT_EQ(a->m_channelMapTimeOffset, 0.5f);
    EXPECT_EQ(a->m_lookAtTarget, object);
    EXPECT_EQ(a->m_poleNode, b);
    EXPECT_EQ(a->m_positionNode, b);
    EXPECT_EQ(a->m_springNodes[0], b);
    // An empty reference stays empty and is not reported: the only report expected below belongs
    // to the goal outside the scene. A reference to an unknown item is therefore treated
    // differently from having none.
    EXPECT_EQ(a->m_springNodes[1], nullptr);
    EXPECT_EQ(a->m_springNodes[2], object);
    EXPECT_EQ(object->m_skeletonRootOverride, a);
    ASSERT_EQ(spline->GetPointCount(), 1);
    EXPECT_EQ(spline->GetPoint(0)->m_item, b);
    EXPECT_EQ(spline->GetPoint(0)->m_itemId, 3);
    // The item outside the scene: reported, and no link.
    EXPECT_EQ(b->m_goalNode, nullptr);
    std::vector<TestSupport::CapturedReport> taken = reports.Take();
    ASSERT_EQ(taken.size(), 1u);
    EXPECT_EQ(taken[0].condition, "goalIdx != -1");
    EXPECT_EQ(taken[0].file, "FwdScene");
}

// Choosing the same scene a second time rebuilds the copies. What the user set on a record has to
// move to the new record with the same import id.
TEST_F(SceneWrapperTest, ARebuildKeepsWhatTheUserDidToSurvivingChildNodes)
{
    LoadScene(&FillBasicTree);
    FwdScene node;
    node.GenerateNewGuid();
    ASSERT_TRUE(node.Initialise());
    Choose(node, "5");
    ASSERT_EQ(node.GetNumChildNodes(), 6);
    // The default layout: boxes are 140 wide and 22 high, and each level starts 42 lower, 60 to
    // 102. The first child starts at its parent's right edge, 320, and each further sibling
    // another 140 to the right, 460.
    EXPECT_EQ(node.GetChildNode(1)->m_rect, (FXBase::Rect{180, 60, 320, 82}));
    EXPECT_EQ(node.GetChildNode(2)->m_rect, (FXBase::Rect{320, 102, 460, 124}));
    EXPECT_EQ(node.GetChildNode(3)->m_rect, (FXBase::Rect{460, 102, 600, 124}));
    FXBase::Node::ChildNode* camera = node.GetChildNode(3);
    camera->m_rect = FXBase::Rect{5, 6, 145, 28};
    camera->m_visible = false;
    camera->m_childLinks.push_back({"GUID-OF-A-NODE", ""});
    camera->m_inputLinks.push_back({"GUID-OF-A-NODE", "", "", "Target Node"});
    Choose(node, "5");
    ASSERT_EQ(node.GetNumChildNodes(), 6);
    // The record is fetched again because the rebuild replaces the copies. A pointer taken before
    // it must not be used afterwards.
    camera = node.GetChildNode(3);
    EXPECT_EQ(camera->m_rect, (FXBase::Rect{5, 6, 145, 28}));
    EXPECT_FALSE(camera->m_visible);
    EXPECT_EQ(camera->m_childLinks, (std::vector<FXBase::ChildLink>{{"GUID-OF-A-NODE", ""}}));
    EXPECT_EQ(camera->m_inputLinks.size(), 1u);
    // The lookup by import id must give the new record, not one left from before the rebuild.
    EXPECT_EQ(node.FindChildNode("3"), camera);
    node.Update(FXBase::UpdateContext());
    EXPECT_FALSE(camera->m_lightwaveNode->HasActiveFlag());
}

// Choosing something that gives no scene must leave no records, and queries about properties must
// still be answered. The loop uses one node, so each choice also has to cope with the one before
// it.
TEST_F(SceneWrapperTest, WithoutASceneTheInstanceIsEmptyAndStillAnswers)
{
    // A resource of another class, and a scene resource that holds nothing.
    Core::Ref<D3D11::Texture> texture(new D3D11::Texture(), Core::AdoptRef);
    auto image = FXBase::Image::CreateFromTexture("i.png", texture.Get());
    ASSERT_TRUE(image);
    // This resource is never loaded. It has the right class and can be found by its id, so the
    // node must handle a scene resource without a scene.
    auto empty = Core::MakeRefAdopted(new TreeSceneResource(nullptr));
    empty->SetId(9);
    ASSERT_TRUE(m_document->GetResourceManager()->AddResource(empty.Get()));
    FwdScene node;
    ASSERT_TRUE(node.Initialise());
    for (const std::string& id : {std::to_string(image->GetId()), std::string("9"), std::string("0")})
    {
        Choose(node, id.c_str());
        EXPECT_EQ(node.GetNumChildNodes(), 0) << id;
        EXPECT_EQ(Testing::Options(node, kAttributes, "Loop Mode"), "0:Repeat|1:One Shot");
    }
}

// ---- Queries, actions and legacy names ---------------------------------------------------

TEST(SceneQueryTest, OptionsWidgetsClassesAndActions)
{
    // The node is not initialised here: these answers must be available before a scene, a document
    // or Initialise exists. Without a scene, the list of animation sets still offers its default
    // entry.
    FwdScene node;
    EXPECT_EQ(Testing::Options(node, kAttributes, "Loop Mode"), "0:Repeat|1:One Shot");
    EXPECT_EQ(Testing::Options(node, kAttributes, "Animation Set"), "0:<Default>");
    EXPECT_EQ(Testing::Options(node, kAttributes, "Reload Materials From File"), "0:No|1:Yes");
    for (const auto& [name, widget] : std::vector<std::pair<const char*, int32_t>>{
             {"Lock to Frame Rate", 7}, {"Use Cameras", 7}, {"Use Lights", 7}, {"Reload Materials From File", 7},
             {"Loop Mode", 3}, {"Animation Set", 3}})
        EXPECT_EQ(Ask(node, FXBase::kQueryWidget, kAttributes, name).m_widget, widget) << name;
    // The vector is compared as a whole, so the order of the accepted classes counts as well as
    // their number.
    EXPECT_EQ(Ask(node, FXBase::kQueryResourceClasses, kAttributes, "3D Scene").m_resourceClassIds,
              (std::vector<std::string>{"AFAE406C-8FBD-4407-AFF9-3EE57EEBD242", "A32FB26E-BD3D-4D7C-B2C3-9E85B2C8F91B",
                                        "15FC53CD-F9BD-4953-9DCC-F343AB046BE9",
                                        "D24360AA-D2BA-422B-B0E0-EC1C18A47DC1"}));
    for (const char* name : {"3D Scene", "Shader"})
        EXPECT_FALSE(Ask(node, FXBase::kQueryExposable, kAttributes, name).m_kind15Flag) << name;
    EXPECT_TRUE(Ask(node, FXBase::kQueryExposable, kAttributes, "Loop End").m_kind15Flag);

    std::vector<std::string> actions;
    node.GetActions(actions);
    EXPECT_EQ(actions, (std::vector<std::string>{"Create Nodes from Scene", "Append dummy node to all objects",
                                                 "Append mesh emitter node to all objects",
                                                 "Bake Scene to OBJ and MDD"}));
    // The flag is looked up by the action's name. The three actions that make document nodes carry
    // it; the bake, listed last, does not.
    for (size_t i = 0; i < actions.size(); ++i)
        EXPECT_EQ(FwdScene::IsActionFlagged(actions[i]), i < 3) << actions[i];
    // This name is not in the list of actions. Running it must change nothing and must not use the
    // missing dialog.
    node.RunAction("Record Rest Pose", nullptr);
    EXPECT_EQ(node.GetNumChildNodes(), 0);

    FXBase::PropertyGroup* group = node.FindGroup(kAttributes);
    ASSERT_NE(group, nullptr);
    // The pointers are compared, so the old name leads to the same property and not to a second
    // one of its own. Stored projects that use the old names depend on this.
    EXPECT_EQ(group->FindPropertyByAlias("Lightwave Scene"), node.FindProperty(kAttributes, "3D Scene"));
    EXPECT_EQ(group->FindPropertyByAlias("Reload Materials From LWS"),
              node.FindProperty(kAttributes, "Reload Materials From File"));
}

TEST_F(SceneWrapperTest, ProjectsWithTheLegacyNamesLoadAndBuildTheInstance)
{
    // The scene must be in the document before the project text is read, because reading the text
    // already looks up resource 5 and builds the copies. No property is edited afterwards.
    LoadScene(&FillBasicTree);
    const std::string text = std::string("<Effect classId=\"") + FwdScene::kClassId +
                             "\" name=\"Scene\" guid=\"N-1\" rect=\"0 0 130 22\">\n"
                             "<Time><Segment start=\"0\" end=\"1000\" localOffset=\"0\" anchors=\"0\" name=\"S1\"/></Time>\n"
                             "<PropertyManager><GRP name=\"Attributes\" expand=\"1\">\n"
                             "<PRP name=\"Lightwave Scene\" propertyType=\"2\" numChannels=\"1\" value=\"5\" "
                             "locked=\"0\" groupVisible=\"0\"></PRP>\n"
                             "<PRP name=\"Reload Materials From LWS\" propertyType=\"1\" numChannels=\"1\" value=\"1\" "
                             "locked=\"0\" groupVisible=\"0\"></PRP>\n"
                             "</GRP></PropertyManager>\n</Effect>\n";
    Core::Ref<FXBase::Node> loaded = FXBase::Testing::ReadNode(m_document.get(), text);
    auto* node = dynamic_cast<FwdScene*>(loaded.Get());
    ASSERT_NE(node, nullptr);
    EXPECT_EQ(node->FindProperty(kAttributes, "3D Scene")->GetValueString(), "5");
    // The stored 1 is kept while a project loads. This differs from setting the property on a live
    // node, where a 1 starts the reload and then reads 0 again.
    EXPECT_EQ(node->FindProperty(kAttributes, "Reload Materials From File")->GetValueString(), "1");
    EXPECT_EQ(node->GetSceneResource(), m_document->GetResourceManager()->FindResource(5));
    EXPECT_EQ(node->GetNumChildNodes(), 6);
}

TEST(SceneQueryTest, TheRegistryRowCreatesTheSceneNode)
{
    Core::Ref<FXBase::Node> node = Testing::CreateRowOf(FwdScene::kClassId);
    ASSERT_NE(dynamic_cast<FwdScene*>(node.Get()), nullptr);
}


// ---- The bake to OBJ and MDD ---------------------------------------------------------------

// An object of one layer (number 0) with these vertices and polygons; each
// polygon lists its corners and its material, every corner a texture
// coordinate (corner number / 10, layer-wide, 0.5).
struct BakePolygon
{
    // Each entry is an index into the positions of the same object, counted from 0. The material
    // is given by name and turned into a shared surface by MakeBakeObject.
    std::vector<int32_t> corners;
    const char* material;
};

// The vector of surfaces is passed in and out so that several objects can share them: a second
// object that names A gets the surface made for the first. The caller has to keep that vector
// alive as long as the objects. The order of the steps is corners first, then texture coordinates,
// then LinkPolygons, and last the surface of each polygon.
Core::Ref<HalvenmarkResource::Object> MakeBakeObject(const std::vector<Core::Vector3>& positions,
                                                     const std::vector<BakePolygon>& polygons,
                                                     std::vector<Core::Ref<HalvenmarkResource::SubMaterial>>& keep)
{
    auto object = Core::MakeRefAdopted(new HalvenmarkResource::Object());
    auto* layer = new HalvenmarkResource::ObjectLayer(object.Get());
    layer->m_layerNumber = 0;
    layer->m_retainedVertices.resize(positions.size());
    for (size_t i = 0; i < positions.size(); ++i)
    {
        layer->m_retainedVertices[i].position[0] = positions[i].x;
        layer->m_retainedVertices[i].position[1] = positions[i].y;
        layer->m_retainedVertices[i].position[2] = positions[i].z;
        // An index of -1 marks an unused bone slot. With all four unused, the vertex is not
        // skinned and stays at its place in the layer.
        layer->m_retainedVertices[i].bones[0] = -1;
        layer->m_retainedVertices[i].bones[1] = -1;
        layer->m_retainedVertices[i].bones[2] = -1;
        layer->m_retainedVertices[i].bones[3] = -1;
    }
    // The polygons are stored flat: one list of corner counts and one list of all corners in a
    // row. A quad and a triangle give the counts 4, 3 and seven corners.
    std::vector<int32_t> counts;
    std::vector<int32_t> corners;
    for (const BakePolygon& polygon : polygons)
    {
        counts.push_back(int32_t(polygon.corners.size()));
        corners.insert(corners.end(), polygon.corners.begin(), polygon.corners.end());
    }
    auto indices = std::make_unique<HalvenmarkResource::RetainedVertexIndices>();
    EXPECT_TRUE(indices->Assign(counts, corners));
    for (size_t c = 0; c < corners.size(); ++c)
    {
        // The numbering runs through the whole object and does not restart at each polygon, so the
        // first corner of a triangle that follows a quad gets 4 / 10 = 0.4. Two floats are stored
        // per corner.
        indices->uvs[0].push_back(float(c) / 10.0f);
        indices->uvs[0].push_back(0.5f);
    }
    EXPECT_TRUE(indices->LinkPolygons());
    for (size_t p = 0; p < polygons.size(); ++p)
    {
        HalvenmarkResource::SubMaterial* found = nullptr;
        for (auto& surface : keep)
            if (surface->GetName() == polygons[p].material)
                found = surface.Get();
        if (!found)
        {
            keep.push_back(Core::MakeRefAdopted(new HalvenmarkResource::SubMaterial()));
            keep.back()->m_name = polygons[p].material;
            found = keep.back().Get();
        }
        indices->polygons[p].subMaterial = found;
    }
    layer->m_retainedVertexIndices = std::move(indices);
    object->AddLayer(layer);
    return object;
}

// Splits the file at line feeds and tells whether it uses Windows line ends. A file that ends with
// a line break gives no extra empty line: a, CR, LF, b, CR, LF gives two lines.
std::vector<std::string> ReadLines(const std::string& path, bool& crlf)
{
    // Binary mode matters: in text mode some platforms drop the carriage return, and the line ends
    // could not be checked.
    std::ifstream in(path, std::ios::binary);
    const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    std::vector<std::string> lines;
    // Starts as true for a file with content and falls to false at the first line without a
    // carriage return, so one wrong line end is enough. An empty or missing file gives false.
    crlf = !text.empty();
    size_t start = 0;
    while (start < text.size())
    {
        const size_t end = text.find('\n', start);
        const size_t stop = end == std::string::npos ? text.size() : end;
        std::string line = text.substr(start, stop - start);
        if (line.empty() || line.back() != '\r')
            crlf = false;
        else
            line.pop_back();
        lines.push_back(line);
        start = stop + 1;
    }
    return lines;
}

// The first byte is the highest, so 00 00 00 64 in hex gives 100. The cast to an unsigned byte
// comes first because a plain char may be signed, and a byte such as 0x80 would then fill the
// upper bits with ones. The caller must make sure that four bytes follow the position.
uint32_t BigEndianWord(const std::string& bytes, size_t at)
{
    return uint32_t(uint8_t(bytes[at])) << 24 | uint32_t(uint8_t(bytes[at + 1])) << 16 |
           uint32_t(uint8_t(bytes[at + 2])) << 8 | uint32_t(uint8_t(bytes[at + 3]));
}

float BigEndianFloat(const std::string& bytes, size_t at)
{
    const uint32_t word = BigEndianWord(bytes, at);
    float value = 0.0f;
    // Copies the bits into the float without changing them. A cast would convert the number, and
    // reading through a pointer of another type is not allowed by the language.
    std::memcpy(&value, &word, 4);
    return value;
}

// A file that cannot be opened gives an empty string and no error, so the callers check the size
// before they read at a position.
std::string ReadBytes(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// Builds object nodes without a scene or a document, for the parts of the bake that can be called
// on their own. The members are destroyed in reverse order, so the nodes go before the slots they
// point into, and the slots before the objects.
class SceneBakeTest : public ::testing::Test
{
protected:
    HalvenmarkResource::ObjectNode& AddObject(Core::Ref<HalvenmarkResource::Object> object, const Core::Matrix& world)
    {
        m_objects.push_back(object);
        // A node refers to its object through a pointer to a pointer. Each slot is allocated
        // separately so that its address stays the same when the vector grows; the nodes are
        // allocated for the same reason, which keeps the returned reference valid.
        m_slots.push_back(std::make_unique<HalvenmarkResource::Object*>(object.Get()));
        m_nodes.push_back(std::make_unique<Fwd::ObjectNode>());
        m_nodes.back()->m_object = m_slots.back().get();
        m_nodes.back()->m_layerIndex = 1;
        m_nodes.back()->m_worldMatrix = world;
        return *m_nodes.back();
    }
    std::vector<HalvenmarkResource::ObjectNode*> Nodes()
    {
        std::vector<HalvenmarkResource::ObjectNode*> nodes;
        for (auto& node : m_nodes)
            nodes.push_back(node.get());
        return nodes;
    }

    std::vector<Core::Ref<HalvenmarkResource::SubMaterial>> m_surfaces;
    std::vector<Core::Ref<HalvenmarkResource::Object>> m_objects;
    std::vector<std::unique_ptr<HalvenmarkResource::Object*>> m_slots;
    std::vector<std::unique_ptr<Fwd::ObjectNode>> m_nodes;
    TestSupport::TempFolder m_temp;
};

// Two objects share material A, and the first also has a face of material B. The first object is
// moved by 10 in x to show that positions are written in world space.
TEST_F(SceneBakeTest, TheObjFileGroupsFacesByMaterialAndNumbersCornersAcrossObjects)
{
    Core::Matrix moved;
    moved.SetTranslation(10.0f, 0.0f, 0.0f);
    AddObject(MakeBakeObject({{0, 0, 0}, {1, 0, 0}, {1, 1, 0}, {0, 1, 0}}, {{{0, 1, 2, 3}, "A"}, {{1, 2, 3}, "B"}},
                             m_surfaces),
              moved);
    AddObject(MakeBakeObject({{0, 0, 1}, {1, 0, 1}, {0, 1, 1}}, {{{0, 1, 2}, "A"}}, m_surfaces), Core::Matrix());
    const std::string path = m_temp.Path() + "/bake.obj";
    uint32_t vertexCount = 0;
    // The function also returns the number of vertices through its third argument, 4 + 3 = 7. The
    // point cache writer takes this number, so both files agree on the vertices.
    ASSERT_TRUE(FwdScene::WriteObj(path, Nodes(), vertexCount, true));
    EXPECT_EQ(vertexCount, 7u);
    bool crlf = false;
    const std::vector<std::string> lines = ReadLines(path, crlf);
    EXPECT_TRUE(crlf);
    // Faces are sorted by material across objects, so the second object's triangle comes before
    // the first object's B face. Numbers start at 1 and go on from object to object: the
    // triangle's vertices follow the first four, giving 5, 6, 7, and its texture corners follow
    // the first seven, giving 8, 9, 10. The B face reuses vertices 2, 3, 4 but has texture corners
    // of its own, 5, 6, 7.
    const std::vector<std::string> expected = {
        "####", "#", "#    OBJ File Generated by Halvenmark Tovrick", "#", "####", "o ExportedOBJ", "g default",
        "v 10.000000 0.000000 0.000000", "v 11.000000 0.000000 0.000000", "v 11.000000 1.000000 0.000000",
        "v 10.000000 1.000000 0.000000", "v 0.000000 0.000000 1.000000", "v 1.000000 0.000000 1.000000",
        "v 0.000000 1.000000 1.000000", "vt 0.000000 0.500000", "vt 0.100000 0.500000", "vt 0.200000 0.500000",
        "vt 0.300000 0.500000", "vt 0.400000 0.500000", "vt 0.500000 0.500000", "vt 0.600000 0.500000",
        "vt 0.000000 0.500000", "vt 0.100000 0.500000", "vt 0.200000 0.500000", "g A", "usemtl A",
        "f 1/1 2/2 3/3 4/4", "f 5/8 6/9 7/10", "g B", "usemtl B", "f 2/5 3/6 4/7"};
    EXPECT_EQ(lines, expected);

    // Missing folders are not created; the function returns false.
    EXPECT_FALSE(FwdScene::WriteObj(m_temp.Path() + "/no/such/folder/bake.obj", Nodes(), vertexCount, true));
}

TEST_F(SceneBakeTest, SkinningWeighsBonesByWeightAndUnweightedBonesByDistance)
{
    // The one polygon repeats vertex 0 three times because only the vertex matters here. The
    // skinning function is called directly with a vertex that the test changes.
    HalvenmarkResource::ObjectNode& node =
        AddObject(MakeBakeObject({{0, 0, 0}}, {{{0, 0, 0}, "A"}}, m_surfaces), Core::Matrix());
    HalvenmarkResource::ObjectLayer& layer = *node.GetActiveLayer();
    Scenegraph::Bone right;
    Scenegraph::Bone left;
    right.m_worldMatrix.SetTranslation(1.0f, 0.0f, 0.0f);
    left.m_worldMatrix.SetTranslation(-1.0f, 0.0f, 0.0f);
    layer.m_bones.Add(HalvenmarkResource::MeshBone());
    layer.m_bones.Add(HalvenmarkResource::MeshBone());
    layer.m_bones[0].m_boneNode = &right;
    layer.m_bones[1].m_boneNode = &left;
    // The bone count is a field of its own beside the list, and indices are checked against it.
    // Adding a bone without raising it would leave that bone without effect.
    layer.m_numBones = 2;
    // A copy, so the layer's vertex stays as it was. The lambda below captures it by reference and
    // therefore sees each later change to its bones and weights.
    HalvenmarkResource::RetainedVertex vertex = layer.m_retainedVertices[0];
    vertex.position[1] = 2.0f;
    auto skin = [&](const std::vector<Scenegraph::Bone*>& unweighted) {
        return FwdScene::SkinPosition(node, layer, vertex, unweighted);
    };
    // Without any bone the position comes back unchanged, at y = 2. The result is not a sum over
    // zero weights.
    EXPECT_FLOAT_EQ(skin({}).y, 2.0f);
    EXPECT_FLOAT_EQ(skin({}).x, 0.0f);

    // Two bones of weight 0.5 moved +1 and -1 leave the vertex in place.
    vertex.bones[0] = 0;
    vertex.bones[1] = 1;
    vertex.weights[0] = 0.5f;
    vertex.weights[1] = 0.5f;
    EXPECT_FLOAT_EQ(skin({}).x, 0.0f);
    // An index of -1 or past the bone count adds nothing.
    vertex.bones[1] = 2;
    // The result is divided by the weight that was used. Only the first bone counts, with 0.5, so
    // x is 0.5 * 1 / 0.5 = 1 and not 0.5. Without the division, vertices with incomplete weights
    // would be pulled towards the origin.
    EXPECT_FLOAT_EQ(skin({}).x, 1.0f);
    vertex.bones[1] = -1;
    EXPECT_FLOAT_EQ(skin({}).x, 1.0f);

    // At the rest position of an unweighted bone (falloff 1, strength 1):
    // weight 1 beside the weighted 0.5.
    vertex.bones[0] = 0;
    vertex.weights[0] = 1.0f;
    Scenegraph::Bone reach;
    reach.m_restMatrix.SetTranslation(0.0f, 2.0f, 0.0f);
    // Set by hand as the exact inverse of the rest matrix above. The pair must match, since the
    // inverse carries the vertex into the bone's space before the world matrix moves it on.
    reach.m_inverseRestMatrix.SetTranslation(0.0f, -2.0f, 0.0f);
    reach.m_worldMatrix.SetTranslation(0.0f, 5.0f, 0.0f);
    reach.m_restLength = 1.0f;
    reach.m_falloffType = 1;
    reach.m_strength = 1.0f;
    // Both bones count with weight 1. The first moves the vertex to (1, 2, 0). The second takes it
    // from (0, 2, 0) to its own origin and from there to (0, 5, 0). The average is x = (1 + 0) / 2
    // = 0.5 and y = (2 + 5) / 2 = 3.5.
    const Core::Vector3 blended = skin({&reach});
    EXPECT_FLOAT_EQ(blended.x, 0.5f);
    EXPECT_FLOAT_EQ(blended.y, 2.0f + 0.5f * 3.0f);
    // A bone of no length reaches nothing.
    reach.m_restLength = 0.0f;
    EXPECT_FLOAT_EQ(skin({&reach}).x, 1.0f);
}

// Runs the bake as a user would, with a prepared answer in place of the file dialog, and then
// checks both files by size and by single values.
TEST_F(SceneWrapperTest, TheBakeActionWritesTheMeshAndAPointCacheOverTheTimeRange)
{
    LoadScene([](LwsScene& scene, BaseObjectLoaderHandler* loader) {
        Scenegraph::Node& root = scene.GetRoot();
        auto* object = AddItem<Fwd::ObjectNode>(scene, root, "quad", "2");
        // Static because the loaded scene goes on using these surfaces after the fill function has
        // returned.
        static std::vector<Core::Ref<HalvenmarkResource::SubMaterial>> surfaces;
        Core::Ref<HalvenmarkResource::Object> quad =
            MakeBakeObject({{0, 0, 0}, {1, 0, 0}, {1, 1, 0}, {0, 1, 0}, {2, 2, 2}, {3, 3, 3}, {4, 4, 4}},
                           {{{0, 1, 2, 3}, "A"}}, surfaces);
        BaseObjectLoaderHandler::ObjectHandle entry = loader->AddLoadedObject(quad.Get(), "quad.lwo");
        scene.AddSceneObject(entry);
        object->SetObject(entry);
        object->SetLayerIndex(1);
    });
    FwdScene node;
    ASSERT_TRUE(node.Initialise());
    auto* segment = new FXBase::TimeSegment();
    // The range is in hundredths of a second, so 400 is 4 seconds. At the bake's step of 0.04
    // seconds that gives 100 frames.
    segment->SetRange(0, 400);
    node.GetTime().AddSegment(segment);
    Choose(node, "5");
    ASSERT_EQ(node.CollectBakeObjects().size(), 1u);

    FXBase::ScriptedFileDialog dialog;
    const std::string path = m_temp.Path() + "/baked.obj";
    dialog.AddAnswer(path);
    node.RunAction(FwdScene::kBakeAction, &dialog);
    ASSERT_EQ(dialog.GetRequests().size(), 1u);
    EXPECT_EQ(dialog.GetRequests()[0].title, "Bake Scene to OBJ + MDD");
    EXPECT_EQ(dialog.GetRequests()[0].defaultExtension, ".obj");
    EXPECT_TRUE(dialog.GetRequests()[0].overwritePrompt);
    bool crlf = false;
    // Seven header lines, seven vertices, four texture corners, and three lines for the group, its
    // material and its one face. The three vertices that no polygon uses are written as well,
    // because the point cache has to list the same vertices.
    EXPECT_EQ(ReadLines(path, crlf).size(), 7u + 7u + 4u + 3u);

    const std::string cache = ReadBytes(m_temp.Path() + "/baked.mdd");
    // The cache starts with two words, the number of frames and of points. One float per frame
    // follows for its time, and then three floats for each point in each frame: 8 + 400 + 8400 =
    // 8808 bytes. The name is the OBJ path with its extension exchanged.
    ASSERT_EQ(cache.size(), 8u + 4u * 100u + 100u * 7u * 12u);
    EXPECT_EQ(BigEndianWord(cache, 0), 100u);
    EXPECT_EQ(BigEndianWord(cache, 4), 7u);
    EXPECT_FLOAT_EQ(BigEndianFloat(cache, 8 + 4), 0.04f);
    EXPECT_FLOAT_EQ(BigEndianFloat(cache, 8 + 4 * 99), 3.96f);
    // Unskinned vertices keep their layer place in every frame.
    const size_t lastFrame = 8 + 4 * 100 + 99 * 7 * 12;
    EXPECT_FLOAT_EQ(BigEndianFloat(cache, lastFrame + 12 * 6 + 8), 4.0f);
    EXPECT_FLOAT_EQ(BigEndianFloat(cache, lastFrame + 12 * 1), 1.0f);

    // A range that ends before it starts (a node without segments) bakes no
    // frame, not billions.
    node.GetTime().RemoveAllSegments();
    uint32_t count = 0;
    ASSERT_TRUE(FwdScene::WriteObj(path, node.CollectBakeObjects(), count, true));
    // Gets the .obj path and changes the extension itself. The file shrinks to its 8-byte header,
    // so the earlier cache is replaced and not added to. A negative length taken as an unsigned
    // frame count would be enormous.
    ASSERT_TRUE(node.WriteMdd(path, node.CollectBakeObjects(), count, FwdScene::kBakeFramesPerSecond));
    EXPECT_EQ(ReadBytes(m_temp.Path() + "/baked.mdd").size(), 8u);

    // An OBJ path that cannot be written writes neither file; cancelling
    // writes nothing.
    dialog.AddAnswer(m_temp.Path() + "/missing/folder/b.obj");
    node.RunAction(FwdScene::kBakeAction, &dialog);
    // The cache is written only after the OBJ file has succeeded, so a failure there leaves no
    // cache without its mesh.
    EXPECT_FALSE(std::filesystem::exists(m_temp.Path() + "/missing/folder/b.mdd"));
    dialog.AddAnswer(std::nullopt);
    node.RunAction(FwdScene::kBakeAction, &dialog);
    // One request for each run, including the failed and the cancelled one: the action does not
    // ask again.
    EXPECT_EQ(dialog.GetRequests().size(), 3u);
}

// ---- Per-node groups and shared materials --------------------------------------------------

namespace SceneProps {

// An object of one layer whose sub-materials carry the given names; the
// imported colour of each is (0.5, 0.25, 0.125, 1).
Core::Ref<HalvenmarkResource::Object> MakeMaterialObject(const std::string& file,
                                                         const std::vector<std::string>& materials)
{
    // Here the sub-materials are attached to the layer, in the given order. That order becomes the
    // numbering of the material overlays on an object node, so for the ball Metal is overlay 0 and
    // Glass overlay 1.
    auto object = Core::MakeRefAdopted(new HalvenmarkResource::Object());
    object->SetName(file);
    auto* layer = new HalvenmarkResource::ObjectLayer(object.Get());
    layer->m_layerNumber = 0;
    for (const std::string& name : materials)
    {
        Core::Ref<HalvenmarkResource::SubMaterial> surface(new HalvenmarkResource::SubMaterial(), Core::AdoptRef);
        surface->m_name = name;
        surface->m_importedSurface.m_colour = Core::Vector4(0.5f, 0.25f, 0.125f, 1.0f);
        layer->AddSubMaterial(surface.Get());
    }
    object->AddLayer(layer);
    return object;
}

Fwd::ObjectNode* AddMaterialObject(LwsScene& scene, BaseObjectLoaderHandler* loader, Scenegraph::BaseNode& parent,
                                   const char* name, const char* uid, const std::vector<std::string>& materials)
{
    auto* object = AddItem<Fwd::ObjectNode>(scene, parent, name, uid);
    // The temporary reference lives until the end of this statement. After that the loader's entry
    // keeps the object alive, so the handle must be the one stored in the scene and the node.
    BaseObjectLoaderHandler::ObjectHandle entry =
        loader->AddLoadedObject(MakeMaterialObject(std::string(name) + ".lwo", materials).Get(),
                                std::string(name) + ".lwo");
    scene.AddSceneObject(entry);
    object->SetObject(entry);
    object->SetLayerIndex(1);
    return object;
}

// root -> ball (level 5; "Metal", "Glass"), cube (level 3; "Metal"; keyed
// fertilizer time), path (a spline).
void FillMaterialTree(LwsScene& scene, BaseObjectLoaderHandler* loader)
{
    Scenegraph::Node& root = scene.GetRoot();
    AddMaterialObject(scene, loader, root, "ball", "2", {"Metal", "Glass"})->m_subpatchLevel = 5;
    Fwd::ObjectNode* cube = AddMaterialObject(scene, loader, root, "cube", "3", {"Metal"});
    cube->m_subpatchLevel = 3;
    // The envelope has no keys until they are created, and a single key is enough to count as
    // keyed. The scene node then offers no fertilizer overrides for the cube, so the file's
    // animation stays in charge.
    cube->m_fertilizerTimeEnvelope.CreateKeyframes();
    Core::Keyframe* keys = cube->m_fertilizerTimeEnvelope.GetKeyframes();
    Core::KeyframeKey* key = keys->NewKey();
    key->SetTime(0.0f);
    keys->AddKey(key);
    AddItem<Scenegraph::SplineNode>(scene, root, "path", "4");
}

// Groups are named by the record's number and the item's name, such as 1: ball, with the root as
// number 0. The name changes when an item is inserted before it. Null is returned if either level
// is missing, and the helpers below accept that null, so calls can be nested without checks.
FXBase::PropertyGroup* NodeGroup(FwdScene& node, const std::string& name)
{
    FXBase::PropertyGroup* nodes = node.FindGroup(FwdScene::kNodesGroup);
    return nodes ? nodes->FindSubGroupByString(name) : nullptr;
}

FXBase::PropertyGroup* OverlayGroup(FwdScene& node, const std::string& nodeGroup, const std::string& material)
{
    FXBase::PropertyGroup* group = NodeGroup(node, nodeGroup);
    FXBase::PropertyGroup* materials = group ? group->FindSubGroup(FwdScene::kMaterialsGroup) : nullptr;
    return materials ? materials->FindSubGroupByString(material) : nullptr;
}

FXBase::PropertyGroup* SharedGroup(FwdScene& node, const std::string& material)
{
    FXBase::PropertyGroup* shared = node.FindGroup(FwdScene::kSharedMaterialsGroup);
    return shared ? shared->FindSubGroupByString(material) : nullptr;
}

// Checks the type before the cast, because a group also holds properties that are not numbers,
// such as a shader reference. A missing group, a missing name and a wrong type all give null.
FXBase::PropertyNumber* NumberIn(FXBase::PropertyGroup* group, const char* name)
{
    FXBase::Property* property = group ? group->FindProperty(name) : nullptr;
    return property && property->GetPropertyType() == FXBase::Property::kTypeNumber
               ? static_cast<FXBase::PropertyNumber*>(property)
               : nullptr;
}

// A missing property fails the test but does not stop it; the -1 then keeps the caller from using
// a null pointer.
float ValueIn(FXBase::PropertyGroup* group, const char* name, uint32_t channel = 0)
{
    FXBase::PropertyNumber* number = NumberIn(group, name);
    EXPECT_NE(number, nullptr) << name;
    return number ? number->GetChannelValue(channel) : -1.0f;
}

// An edit as the editor makes it: the value, then the change handler.
void EditIn(FwdScene& node, FXBase::PropertyGroup* group, const char* name, float value, uint32_t channel = 0)
{
    FXBase::PropertyNumber* number = NumberIn(group, name);
    ASSERT_NE(number, nullptr) << name;
    // The handler comes after the value, since it passes on what it finds in the property at that
    // moment.
    number->SetChannelValue(value, channel);
    node.OnPropertyChanged(number);
}

// Adds keys without calling the change handler, so the node is not told about them. A test that
// needs the keys on a copy makes a normal edit afterwards and then calls Update.
void AddKeys(FXBase::PropertyNumber* property, std::initializer_list<std::pair<float, float>> keys)
{
    ASSERT_NE(property, nullptr);
    ASSERT_TRUE(property->CreateKeyframes(false));
    for (const auto& [time, value] : keys)
    {
        Core::KeyframeKey* key = property->GetKeyframes()->NewKey();
        key->SetTime(time);
        key->SetValue(0, value);
        property->GetKeyframes()->AddKey(key);
    }
}

std::vector<std::string> PropertyNames(const FXBase::PropertyGroup* group)
{
    std::vector<std::string> names;
    for (int32_t i = 0; group && i < group->GetNumProperties(); ++i)
        names.push_back(group->GetProperty(i)->GetName());
    return names;
}

// Finds the copy by import id and gives null for an unknown id or an item that is not an object.
// The pointer is good only until the next rebuild, which replaces the copies.
Fwd::ObjectNode* ObjectCopy(FwdScene& node, const char* uid)
{
    FXBase::Node::ChildNode* record = node.FindChildNode(uid);
    return record ? dynamic_cast<Fwd::ObjectNode*>(record->m_lightwaveNode) : nullptr;
}

} // namespace SceneProps

// Checks which overrides each kind of item gets, then changes the scene so that the items move to
// other numbers. The edits must follow the import ids, because the group names no longer match.
TEST_F(SceneWrapperTest, NodeGroupsDeclareTheOverridesAndSurviveARebuildByIdentifier)
{
    using namespace SceneProps;
    LoadScene(&FillMaterialTree);
    FwdScene node;
    ASSERT_TRUE(node.Initialise());
    Choose(node, "5");
    ASSERT_EQ(node.GetNumChildNodes(), 4);
    FXBase::PropertyGroup* nodes = node.FindGroup(FwdScene::kNodesGroup);
    ASSERT_NE(nodes, nullptr);
    EXPECT_FALSE(nodes->GetExpanded());
    // Four records but three groups: the root is an item of the tree and has no overrides.
    ASSERT_EQ(nodes->GetNumGroups(), 3);
    FXBase::PropertyGroup* ball = NodeGroup(node, "1: ball");
    FXBase::PropertyGroup* cube = NodeGroup(node, "2: cube");
    FXBase::PropertyGroup* path = NodeGroup(node, "3: path");
    ASSERT_TRUE(ball && cube && path);
    // Level 5 of the scene is GPU level 2; level 3 is none.
    EXPECT_EQ(NumberIn(ball, "Subdivision Levels")->GetValueString(), "2");
    EXPECT_FLOAT_EQ(ValueIn(ball, "Smoothing Iterations"), 2.0f);
    EXPECT_EQ(NumberIn(cube, "Subdivision Levels")->GetValueString(), "0");
    EXPECT_FLOAT_EQ(ValueIn(cube, "Smoothing Iterations"), 0.0f);
    const std::vector<std::string> declared = {
        "Shader", "Subpatch Distance", "Casts Shadows", "Lit", "Normal Map Mode", "Subdivision Levels",
        "Lightmap Width", "Lightmap Height", "Fertilizer Value", "Fertilizer Back Value", "Smoothing Iterations",
        "Visible", "Normal Smoothing", "Tessellation Enabled", "Max Tessellation Factor", "Subdivision Distance",
        "Colour Texture UV Set", "Diffuse Texture UV Set"};
    EXPECT_EQ(PropertyNames(ball), declared);
    // The cube's file keys its fertilizer time: no fertilizer overrides.
    std::vector<std::string> keyed = declared;
    // Removes positions 8 and 9, the two fertilizer properties; the rest keep their order.
    // Changing the list above means checking these numbers again.
    keyed.erase(keyed.begin() + 8, keyed.begin() + 10);
    EXPECT_EQ(PropertyNames(cube), keyed);
    EXPECT_EQ(PropertyNames(path), (std::vector<std::string>{"Show Spline", "Spline Time Mode"}));
    EXPECT_FLOAT_EQ(ValueIn(path, "Show Spline"), 1.0f);
    FXBase::PropertyGroup* materials = ball->FindSubGroup(FwdScene::kMaterialsGroup);
    ASSERT_NE(materials, nullptr);
    EXPECT_FALSE(materials->GetExpanded());
    ASSERT_EQ(materials->GetNumGroups(), 2);
    EXPECT_EQ(materials->GetSubGroup(0)->GetName(), "Metal");
    EXPECT_EQ(materials->GetSubGroup(1)->GetName(), "Glass");
    EXPECT_FALSE(materials->GetSubGroup(0)->GetExpanded());
    // The overlay answers for its own properties, the node for the rest.
    FXBase::PropertyQuery query;
    query.m_kind = FXBase::kQueryOptions;
    query.m_property = materials->GetSubGroup(0)->FindProperty("Blend Mode");
    // The question goes to the node although the property belongs to an overlay deep in its
    // groups. The node has to pass it on to the owner, while questions about its own properties
    // are answered as before.
    ASSERT_TRUE(node.QueryProperty(query));
    ASSERT_EQ(query.m_options.size(), 8u);
    EXPECT_EQ(query.m_options[0].label, "Solid");
    EXPECT_EQ(Testing::Options(node, kAttributes, "Loop Mode"), "0:Repeat|1:One Shot");

    // The user's edits: a switch, keys, a plain value and an overlay.
    EditIn(node, ball, "Lit", 0.0f);
    // Only the keys are added here, without the handler. They must survive the rebuild all the
    // same, so what is kept is read from the properties and not from a list of edits.
    AddKeys(NumberIn(ball, "Visible"), {{0.0f, 1.0f}, {100.0f, 0.0f}});
    EditIn(node, ball, "Subpatch Distance", 30.0f);
    EditIn(node, OverlayGroup(node, "1: ball", "Glass"), "Brightness", 0.25f);
    EditIn(node, path, "Spline Time Mode", 1.0f);

    // The same items under other numbers: an item before them.
    LoadScene(
        [](LwsScene& scene, BaseObjectLoaderHandler* loader) {
            AddItem<Scenegraph::Node>(scene, scene.GetRoot(), "Extra", "9");
            FillMaterialTree(scene, loader);
        },
        6);
    Choose(node, "6");
    ASSERT_EQ(node.GetNumChildNodes(), 5);
    // The extra item takes number 1, so the ball becomes 2, the cube 3 and the path 4. No group
    // may remain under the old name.
    EXPECT_EQ(NodeGroup(node, "1: ball"), nullptr);
    ball = NodeGroup(node, "2: ball");
    ASSERT_NE(ball, nullptr);
    EXPECT_FLOAT_EQ(ValueIn(ball, "Lit"), 0.0f);
    EXPECT_FLOAT_EQ(ValueIn(ball, "Subpatch Distance"), 30.0f);
    ASSERT_NE(NumberIn(ball, "Visible")->GetKeyframes(), nullptr);
    EXPECT_EQ(NumberIn(ball, "Visible")->GetKeyframes()->GetNumKeys(), 2u);
    EXPECT_FLOAT_EQ(ValueIn(OverlayGroup(node, "2: ball", "Glass"), "Brightness"), 0.25f);
    // Only Glass was edited, so Metal on the same object must keep its default. The values are
    // carried over per material and not for the object as a whole.
    EXPECT_FLOAT_EQ(ValueIn(OverlayGroup(node, "2: ball", "Metal"), "Brightness"), 1.0f);
    EXPECT_FLOAT_EQ(ValueIn(NodeGroup(node, "4: path"), "Spline Time Mode"), 1.0f);
    // The cube was not edited and starts afresh.
    EXPECT_FLOAT_EQ(ValueIn(NodeGroup(node, "3: cube"), "Lit"), 1.0f);
    // The extra item is a plain node and gets no record of overrides, so the number stays at three
    // although the tree has grown.
    EXPECT_EQ(node.GetNodeProperties().size(), 3u);
}

// Follows values from the property groups to the copied nodes: shaders, keyed and plain numbers,
// and the mark that delays the transfer to the next Update.
TEST_F(SceneWrapperTest, TheRecordsReachTheCopiesAndAMarkedNodeAppliesAtItsNextUpdate)
{
    using namespace SceneProps;
    LoadScene(&FillMaterialTree);
    const std::string source = m_temp.Path() + "/a.fx";
    std::ofstream(source) << "float4 main() { return 1; }";
    // Both resources load the same file but are separate objects under the ids 7 and 8. This lets
    // the test tell the node's shader from the cube's own by comparing pointers.
    Core::Ref<FwdFX::UberShaderResource> shaders[2];
    for (int32_t i = 0; i < 2; ++i)
    {
        shaders[i] = Core::MakeRefAdopted(new FwdFX::UberShaderResource(nullptr));
        ASSERT_TRUE(shaders[i]->Load(source));
        shaders[i]->SetId(7 + i);
        ASSERT_TRUE(m_document->GetResourceManager()->AddResource(shaders[i].Get()));
    }
    Core::Ref<ShaderResource> deformer = Core::MakeRefAdopted(new ShaderResource());
    Core::Ref<Fwd::BaseShader> deform = Core::MakeRefAdopted(new Fwd::BaseShader());
    deformer->SetShaderInstance(deform.Get());
    deformer->SetId(9);
    ASSERT_TRUE(m_document->GetResourceManager()->AddResource(deformer.Get()));

    FwdScene node;
    ASSERT_TRUE(node.Initialise());
    Choose(node, "5");
    Testing::Load(node, "Shader", "7");
    Testing::Load(node, "Deformer Shader", "9");
    FXBase::PropertyGroup* ball = NodeGroup(node, "1: ball");
    FXBase::PropertyGroup* cube = NodeGroup(node, "2: cube");
    FXBase::PropertyGroup* path = NodeGroup(node, "3: path");
    FXBase::Property* own = cube->FindProperty("Shader");
    ASSERT_NE(own, nullptr);
    own->SetValueString("8");
    node.OnPropertyChanged(own);
    Fwd::ObjectNode* ballCopy = ObjectCopy(node, "2");
    Fwd::ObjectNode* cubeCopy = ObjectCopy(node, "3");
    ASSERT_TRUE(ballCopy && cubeCopy);
    // The node's shader reaches every copy; a group's own wins for its copy.
    EXPECT_EQ(ballCopy->m_defaultShader.m_defaultShader, shaders[0]->GetShader());
    // No Update has run yet, so shaders reach the copies with the change itself. The ball's group
    // names no shader and falls back to the node's; the cube's names 8, which wins.
    EXPECT_EQ(cubeCopy->m_defaultShader.m_defaultShader, shaders[1]->GetShader());
    EXPECT_EQ(ballCopy->m_deformShader, deform.Get());
    EXPECT_EQ(cubeCopy->m_deformShader, deform.Get());

    // Envelopes share the properties' keys; plain values arrive as values.
    AddKeys(NumberIn(ball, "Visible"), {{0.0f, 1.0f}, {100.0f, 0.0f}});
    AddKeys(NumberIn(ball, "Fertilizer Value"), {{0.0f, 0.0f}, {50.0f, 1.0f}});
    EditIn(node, ball, "Smoothing Iterations", 3.0f);
    EditIn(node, ball, "Max Tessellation Factor", 8.0f);
    EditIn(node, ball, "Subdivision Distance", 40.0f);
    EditIn(node, ball, "Fertilizer Back Value", 0.5f);
    EditIn(node, ball, "Lightmap Width", 128.0f);
    EditIn(node, ball, "Subdivision Levels", 1.0f);
    EditIn(node, path, "Show Spline", 0.0f);
    EditIn(node, path, "Spline Time Mode", 1.0f);
    node.Update(FXBase::UpdateContext());
    // The pointers are the same, so the copy uses the property's own keys and not a duplicate. A
    // later change to a key is seen by the copy without another transfer.
    EXPECT_EQ(ballCopy->m_visible.GetKeyframes(), NumberIn(ball, "Visible")->GetKeyframes());
    EXPECT_EQ(ballCopy->m_fertilizerTimeEnvelope.GetKeyframes(), NumberIn(ball, "Fertilizer Value")->GetKeyframes());
    EXPECT_FLOAT_EQ(ballCopy->m_smoothingIterations.GetValue(), 3.0f);
    EXPECT_FLOAT_EQ(ballCopy->m_maxTessellationFactor.GetValue(), 8.0f);
    EXPECT_FLOAT_EQ(ballCopy->m_subdivisionDistance.GetValue(), 40.0f);
    EXPECT_FLOAT_EQ(ballCopy->m_fertilizerBackTimeEnvelope.GetValue(), 0.5f);
    EXPECT_EQ(ballCopy->m_lightmapWidth, 128);
    EXPECT_EQ(ballCopy->m_subdivisionLevels, 1);
    // The cube's keyed fertilizer time stays the file's.
    ASSERT_NE(cubeCopy->m_fertilizerTimeEnvelope.GetKeyframes(), nullptr);
    // The one key is that of the file. The cube's group has no fertilizer properties, so nothing
    // is there to replace it.
    EXPECT_EQ(cubeCopy->m_fertilizerTimeEnvelope.GetKeyframes()->GetNumKeys(), 1u);
    auto* spline = dynamic_cast<Scenegraph::SplineNode*>(node.FindChildNode("4")->m_lightwaveNode);
    ASSERT_NE(spline, nullptr);
    EXPECT_FALSE(spline->m_showSpline);
    EXPECT_EQ(spline->m_timeMode, 1);

    // An edit marks the node; the next Update applies and clears the mark.
    EditIn(node, ball, "Lit", 0.0f);
    EXPECT_TRUE(node.HasPendingPropertyChanges());
    // Sets the copy against the edit by hand. It reads false after the next line only if Update
    // really writes the value; a transfer made by the handler alone would have been undone here.
    ballCopy->m_lit = true;
    node.Update(FXBase::UpdateContext());
    EXPECT_FALSE(ballCopy->m_lit);
    EXPECT_FALSE(node.HasPendingPropertyChanges());
    // The node's own timing properties do not mark it.
    Edit(node, kAttributes, "Loop End", 50.0f);
    // Timing goes straight to the root's time controller and needs no transfer to the copies, so
    // it must not cause one.
    EXPECT_FALSE(node.HasPendingPropertyChanges());
}

// A shared entry stands for all materials of one name. The test checks both directions of editing
// and then the root's named inputs, which feed the same slots.
TEST_F(SceneWrapperTest, SharedMaterialsFeedEveryMemberAndTheRootHasOneInputPerName)
{
    using namespace SceneProps;
    LoadScene(&FillMaterialTree);
    FwdScene node;
    ASSERT_TRUE(node.Initialise());
    Choose(node, "5");
    ASSERT_EQ(node.GetSharedMaterials().size(), 2u);
    // Metal is found on the ball and the cube, Glass on the ball alone. The entries are in the
    // order in which the names first appear, while the root's inputs below are sorted, so Metal is
    // entry 0 here and input 1 there.
    EXPECT_EQ(node.GetSharedMaterials()[0]->m_members.size(), 2u);
    EXPECT_EQ(node.GetSharedMaterials()[1]->m_members.size(), 1u);
    FXBase::PropertyGroup* shared = node.FindGroup(FwdScene::kSharedMaterialsGroup);
    ASSERT_NE(shared, nullptr);
    EXPECT_FALSE(shared->GetExpanded());
    ASSERT_EQ(shared->GetNumGroups(), 2);
    FXBase::PropertyGroup* metal = SharedGroup(node, "Metal");
    ASSERT_NE(metal, nullptr);
    Fwd::ObjectNode* ballCopy = ObjectCopy(node, "2");
    Fwd::ObjectNode* cubeCopy = ObjectCopy(node, "3");
    ASSERT_TRUE(ballCopy && cubeCopy);

    // An edit of the shared entry reaches both members and their slots.
    EditIn(node, metal, "Brightness", 0.5f);
    EXPECT_FLOAT_EQ(ValueIn(OverlayGroup(node, "1: ball", "Metal"), "Brightness"), 0.5f);
    EXPECT_FLOAT_EQ(ValueIn(OverlayGroup(node, "2: cube", "Metal"), "Brightness"), 0.5f);
    EXPECT_FLOAT_EQ(ValueIn(OverlayGroup(node, "1: ball", "Glass"), "Brightness"), 1.0f);
    EXPECT_TRUE(node.HasPendingPropertyChanges());
    node.Update(FXBase::UpdateContext());
    EXPECT_FLOAT_EQ(ballCopy->GetMaterialOverlay(0)->m_parameters.m_brightness.GetValue(), 0.5f);
    EXPECT_FLOAT_EQ(cubeCopy->GetMaterialOverlay(0)->m_parameters.m_brightness.GetValue(), 0.5f);
    EXPECT_FLOAT_EQ(ballCopy->GetMaterialOverlay(1)->m_parameters.m_brightness.GetValue(), 1.0f);
    // The first member's edit shows in the entry; another member's does not.
    EditIn(node, OverlayGroup(node, "1: ball", "Metal"), "Brightness", 0.7f);
    EXPECT_FLOAT_EQ(ValueIn(metal, "Brightness"), 0.7f);
    // The entry shows its first member only. After this edit the cube's Metal is at 0.9 while the
    // entry and the ball stay at 0.7, so members may differ until the entry itself is edited
    // again.
    EditIn(node, OverlayGroup(node, "2: cube", "Metal"), "Brightness", 0.9f);
    EXPECT_FLOAT_EQ(ValueIn(metal, "Brightness"), 0.7f);
    // Editing another name leaves Metal's members as they are.
    EditIn(node, SharedGroup(node, "Glass"), "Brightness", 0.3f);
    // If an edit wrote out all entries and not just the one changed, the cube's Metal would fall
    // back to the entry's 0.7 here.
    EXPECT_FLOAT_EQ(ValueIn(OverlayGroup(node, "2: cube", "Metal"), "Brightness"), 0.9f);
    EXPECT_FLOAT_EQ(ValueIn(OverlayGroup(node, "1: ball", "Glass"), "Brightness"), 0.3f);

    // One named input per material name, sorted, feeding every slot.
    Scenegraph::LWSSceneRootNode& root = node.GetRoot();
    ASSERT_EQ(root.GetNumNamedInputs(), 2);
    EXPECT_EQ(root.GetNamedInput(0)->m_name, "Glass");
    EXPECT_EQ(root.GetNamedInput(1)->m_name, "Metal");
    // The targets are the inputs inside the copies' overlays, so the list has to be made anew
    // whenever the copies are.
    EXPECT_EQ(root.GetNamedInput(1)->m_targets,
              (std::vector<Core::NodeInput*>{&ballCopy->GetMaterialOverlay(0)->m_input,
                                             &cubeCopy->GetMaterialOverlay(0)->m_input}));

    // Nine names: all listed, eight exposed.
    LoadScene(
        [](LwsScene& scene, BaseObjectLoaderHandler* loader) {
            AddMaterialObject(scene, loader, scene.GetRoot(), "many", "2",
                              {"i", "B", "c", "H", "e", "f", "G", "d", "A"});
        },
        6);
    Choose(node, "6");
    // Nine and not eleven: the names of the former scene are gone. The reference to the root is
    // still good, because the root belongs to the node and is not replaced by a rebuild.
    ASSERT_EQ(root.GetNumNamedInputs(), 9);
    int32_t exposed = 0;
    for (int32_t i = 0; i < root.GetNumNamedInputs(); ++i)
        exposed += root.GetNamedInput(i)->m_exposed ? 1 : 0;
    EXPECT_EQ(exposed, 8);
    EXPECT_EQ(root.GetNamedInput(0)->m_name, "A");
    EXPECT_FALSE(root.GetNamedInput(8)->m_exposed);
    EXPECT_EQ(node.GetSharedMaterials().size(), 9u);
}

TEST_F(SceneWrapperTest, ReloadingMaterialsRestoresTheStoredSurfacesAndReadsZeroAgain)
{
    using namespace SceneProps;
    LoadScene(&FillMaterialTree);
    FwdScene node;
    ASSERT_TRUE(node.Initialise());
    Choose(node, "5");
    // These pointers are taken once and used again after the reload, so the reload must reset the
    // values in place and may not rebuild the groups.
    FXBase::PropertyGroup* ballMetal = OverlayGroup(node, "1: ball", "Metal");
    FXBase::PropertyGroup* cubeMetal = OverlayGroup(node, "2: cube", "Metal");
    FXBase::PropertyGroup* ballGlass = OverlayGroup(node, "1: ball", "Glass");
    ASSERT_TRUE(ballMetal && cubeMetal && ballGlass);
    EXPECT_FLOAT_EQ(ValueIn(ballMetal, "Colour", 1), 0.25f);
    EditIn(node, ballMetal, "Brightness", 0.3f);
    EditIn(node, ballMetal, "Colour", 0.9f, 1);
    EditIn(node, cubeMetal, "Brightness", 0.6f);
    AddKeys(NumberIn(ballGlass, "Alpha"), {{0.0f, 0.0f}, {100.0f, 1.0f}});
    // Shows the ball's 0.3 and not the cube's later 0.6, because the ball is the first member.
    EXPECT_FLOAT_EQ(ValueIn(SharedGroup(node, "Metal"), "Brightness"), 0.3f);

    // Setting 1 works like pressing a button: the surfaces are restored and the property goes back
    // to 0, so it can be used again. Values return to those of the file, such as 0.25 for channel
    // 1 of the colour.
    Testing::Load(node, FwdScene::kReloadMaterialsProperty, "1");
    EXPECT_EQ(node.FindProperty(kAttributes, FwdScene::kReloadMaterialsProperty)->GetValueString(), "0");
    for (FXBase::PropertyGroup* group : {ballMetal, cubeMetal, ballGlass})
    {
        EXPECT_FLOAT_EQ(ValueIn(group, "Brightness"), 1.0f) << group->GetName();
        EXPECT_FLOAT_EQ(ValueIn(group, "Colour", 1), 0.25f) << group->GetName();
    }
    // Keys are removed as well. A value restored under keys that are still there would have no
    // effect.
    EXPECT_EQ(NumberIn(ballGlass, "Alpha")->GetKeyframes(), nullptr);
    EXPECT_FLOAT_EQ(ValueIn(SharedGroup(node, "Metal"), "Brightness"), 1.0f);
    EXPECT_FLOAT_EQ(ValueIn(SharedGroup(node, "Metal"), "Colour", 1), 0.25f);
    Fwd::ObjectNode* ballCopy = ObjectCopy(node, "2");
    ASSERT_NE(ballCopy, nullptr);
    EXPECT_FLOAT_EQ(ballCopy->GetMaterialOverlay(0)->m_parameters.m_brightness.GetValue(), 1.0f);
    // "0" does nothing.
    EditIn(node, ballMetal, "Brightness", 0.4f);
    Testing::Load(node, FwdScene::kReloadMaterialsProperty, "0");
    EXPECT_FLOAT_EQ(ValueIn(ballMetal, "Brightness"), 0.4f);
}

// The text holds only the values that differ and leaves the rest to the defaults. Its groups are
// matched by name, so the scene must be loaded first and must have the ball as record 1.
TEST_F(SceneWrapperTest, AStoredProjectGivesTheNodeGroupsAndSharedMaterialsTheirValues)
{
    LoadScene(&SceneProps::FillMaterialTree);
    const std::string text =
        std::string("<Effect classId=\"") + FwdScene::kClassId +
        "\" name=\"Scene\" guid=\"N-1\" rect=\"0 0 130 22\">\n"
        "<Time><Segment start=\"0\" end=\"1000\" localOffset=\"0\" anchors=\"0\" name=\"S1\"/></Time>\n"
        "<PropertyManager><GRP name=\"Attributes\" expand=\"1\">\n"
        "<PRP name=\"3D Scene\" propertyType=\"2\" numChannels=\"1\" value=\"5\"></PRP>\n"
        "</GRP>\n"
        "<GRP name=\"Nodes\" expand=\"0\"><GRP name=\"1: ball\" expand=\"1\">\n"
        "<PRP name=\"Lit\" propertyType=\"1\" numChannels=\"1\" value=\"0\"></PRP>\n"
        "<GRP name=\"Materials\" expand=\"0\"><GRP name=\"Glass\" expand=\"0\">\n"
        "<PRP name=\"Brightness\" propertyType=\"1\" numChannels=\"1\" value=\"0.25\"></PRP>\n"
        "</GRP></GRP></GRP></GRP>\n"
        "<GRP name=\"Shared Materials\" expand=\"0\"><GRP name=\"Glass\" expand=\"0\">\n"
        "<PRP name=\"Brightness\" propertyType=\"1\" numChannels=\"1\" value=\"0.25\"></PRP>\n"
        "</GRP></GRP>\n"
        "</PropertyManager>\n</Effect>\n";
    Core::Ref<FXBase::Node> loaded = FXBase::Testing::ReadNode(m_document.get(), text);
    auto* node = dynamic_cast<FwdScene*>(loaded.Get());
    ASSERT_NE(node, nullptr);
    // Called after the values have been read, and it must not set them back to their defaults.
    ASSERT_TRUE(node->Initialise());
    EXPECT_FLOAT_EQ(SceneProps::ValueIn(SceneProps::NodeGroup(*node, "1: ball"), "Lit"), 0.0f);
    EXPECT_FLOAT_EQ(SceneProps::ValueIn(SceneProps::OverlayGroup(*node, "1: ball", "Glass"), "Brightness"), 0.25f);
    EXPECT_FLOAT_EQ(SceneProps::ValueIn(SceneProps::SharedGroup(*node, "Glass"), "Brightness"), 0.25f);
    node->Update(FXBase::UpdateContext());
    Fwd::ObjectNode* ball = SceneProps::ObjectCopy(*node, "2");
    ASSERT_NE(ball, nullptr);
    EXPECT_FALSE(ball->m_lit);
    EXPECT_FLOAT_EQ(ball->GetMaterialOverlay(1)->m_parameters.m_brightness.GetValue(), 0.25f);
}

// ---- The actions that make document nodes -------------------------------------------------

void AddEngineKey(Scenegraph::Envelope& envelope, float seconds, float value)
{
    // The first key creates the track; later calls add to the same one. Creating it each time
    // could lose the earlier keys.
    if (!envelope.GetKeyframes())
        envelope.CreateKeyframes();
    Core::Keyframe* keys = envelope.GetKeyframes();
    Core::KeyframeKey* key = keys->NewKey();
    key->SetTime(seconds);
    key->SetValue(0, value);
    // The same value is looked for on the created node's key, to show that the kind of
    // interpolation is carried over.
    key->SetInterpolation(2);
    keys->AddKey(key);
}

// Puts the scene node in a layer at a known place, because the actions tested here add their new
// nodes to that layer. The tree is the basic one with keys added to it.
class SceneActionsTest : public SceneWrapperTest
{
protected:
    // root -> null (x keyed at 0.5 s and 2 s, y with one key) -> (object
    // "ball" keyed at 1.5 s, camera, light, bone of rest length 2).
    static void FillAnimatedTree(LwsScene& scene, BaseObjectLoaderHandler* loader)
    {
        FillBasicTree(scene, loader);
        auto* null = static_cast<Scenegraph::Node*>(scene.GetRoot().GetChild(0));
        AddEngineKey(null->m_transform[Scenegraph::Node::PositionX], 0.5f, 1.0f);
        AddEngineKey(null->m_transform[Scenegraph::Node::PositionX], 2.0f, 4.0f);
        // One key only, on purpose. The action turns it into a plain value, while the two keys of
        // Position X stay keys.
        AddEngineKey(null->m_transform[Scenegraph::Node::PositionY], 1.0f, 3.0f);
        auto* ball = static_cast<Scenegraph::Node*>(null->GetChild(0));
        // The first key of the ball is at 1.5 seconds, later than the null's first at 0.5. The
        // appended nodes must start at the ball's, which these different times make visible.
        AddEngineKey(ball->m_transform[Scenegraph::Node::PositionZ], 1.5f, 2.0f);
        AddEngineKey(ball->m_transform[Scenegraph::Node::PositionZ], 3.0f, 5.0f);
        auto* bone = static_cast<Scenegraph::Bone*>(null->GetChild(3));
        bone->m_restLength = 2.0f;
        bone->m_restDirection = Core::Vector3(0.5f, 0.0f, 0.0f);
    }
    FwdScene& PlacedScene()
    {
        m_layer = Core::MakeRefAdopted(new FXBase::Layer());
        m_layer->GenerateGuid();
        auto* node = new FwdScene();
        node->GenerateNewGuid();
        EXPECT_TRUE(m_layer->AddNode(node));
        // The layer has taken its own reference, so the one from new is given up here. From then
        // on the layer keeps the node alive, and the returned reference is good until the layer is
        // dropped.
        node->Release();
        EXPECT_TRUE(node->Initialise());
        node->SetRect(FXBase::Rect{1000, 2000, 1130, 2022});
        auto* segment = new FXBase::TimeSegment();
        segment->SetRange(0, 400);
        node->GetTime().AddSegment(segment);
        return *node;
    }
    FXBase::Node* Created(const std::string& name)
    {
        // Starts at 1 because node 0 is the scene node itself. Returns the first node of that
        // name, or null.
        for (int32_t i = 1; i < m_layer->GetNumNodes(); ++i)
            if (std::string name2; m_layer->GetNode(i)->GetName(name2) == name)
                return m_layer->GetNode(i);
        return nullptr;
    }
    void TearDown() override
    {
        // The layer and its nodes go before the base class takes down the document and its
        // resources, which the nodes may still refer to.
        m_layer = nullptr;
        SceneWrapperTest::TearDown();
    }

    Core::Ref<FXBase::Layer> m_layer;
};

// Turns the scene's items into nodes of the document and checks keys, values, links and places.
// The expected count includes the scene node, which stays in the layer.
TEST_F(SceneActionsTest, CreateNodesRebuildsTheHierarchyWithValuesKeysAndLayout)
{
    Core::Ref<TreeSceneResource> resource = LoadScene(FillAnimatedTree);
    FwdScene& node = PlacedScene();
    Choose(node, "5");
    node.RunAction(FwdScene::kCreateNodesAction, nullptr);
    // The root, the null and its four children.
    ASSERT_EQ(m_layer->GetNumNodes(), 1 + 6);

    FXBase::Node* null = Created("Null");
    ASSERT_NE(null, nullptr);
    FXBase::Property* x = null->FindProperty("Transform", "Position X");
    ASSERT_NE(x, nullptr);
    ASSERT_NE(x->GetKeyframes(), nullptr);
    ASSERT_EQ(x->GetKeyframes()->GetNumKeys(), 2u);
    // Seconds become frames at 100 per second: 0.5 gives 50 and 2 gives 200.
    EXPECT_EQ(x->GetKeyframes()->GetKey(0)->GetFrame(), 50);
    EXPECT_EQ(x->GetKeyframes()->GetKey(1)->GetFrame(), 200);
    EXPECT_EQ(x->GetKeyframes()->GetKey(1)->GetInterpolation(), 2);
    FXBase::Property* y = null->FindProperty("Transform", "Position Y");
    ASSERT_NE(y, nullptr);
    // Accepts both no track at all and an empty one. The value is compared by its first character
    // only, so the number of decimals in the text does not matter.
    EXPECT_EQ(y->GetKeyframes() ? y->GetKeyframes()->GetNumKeys() : 0u, 0u);
    EXPECT_EQ(y->GetValueString().substr(0, 1), "3");

    FXBase::Node* bone = Created("Bone");
    ASSERT_NE(bone, nullptr);
    FXBase::Property* rest = bone->FindProperty("Attributes", "Rest Length");
    ASSERT_NE(rest, nullptr);
    EXPECT_EQ(rest->GetValueString().substr(0, 1), "2");
    // The object names the scene's object sub-resource (index 0) and the
    // layer shown.
    FXBase::Node* object = Created("ball");
    ASSERT_NE(object, nullptr);
    // A reference to a sub-resource is its number times 65536 plus the scene's id. For the first
    // object that is 0 * 65536 + 5, which is why the text is just 5.
    EXPECT_EQ(object->FindProperty("Attributes", "Object")->GetValueString(), "5");
    EXPECT_EQ(object->FindProperty("Attributes", "Layer Index")->GetValueString().substr(0, 1), "1");
    ASSERT_EQ(null->GetNumChildLinks(), 4);
    // The links keep the order of the children in the scene, with the ball first.
    EXPECT_EQ(null->GetChildLinkConst(0).guid, Created("ball")->GetGuid());

    // Laid out from the root: the null stays at 0, 0; its children start at
    // its right edge + 10 and bottom + 30; all move by the scene node's place.
    EXPECT_EQ(null->GetOwnRect().left, 1000);
    EXPECT_EQ(null->GetOwnRect().top, 2000);
    const FXBase::Rect ball = Created("ball")->GetOwnRect();
    EXPECT_EQ(ball.left, 1000 + null->GetOwnRect().right - null->GetOwnRect().left + 10);
    // The scene node is at 2000, the null is 22 high and the gap is 30, so the children start at
    // 2052.
    EXPECT_EQ(ball.top, 2000 + 22 + 30);
    EXPECT_GT(Created("Camera")->GetOwnRect().left, ball.right);
}

TEST_F(SceneActionsTest, AppendedNodesSitBesideTheirObjectsAndStartAtTheFirstKey)
{
    Core::Ref<TreeSceneResource> resource = LoadScene(FillAnimatedTree);
    FwdScene& node = PlacedScene();
    Choose(node, "5");
    FXBase::Node::ChildNode* ball = nullptr;
    for (int32_t i = 0; i < node.GetNumChildNodes(); ++i)
        if (node.GetChildNode(i)->m_name == "ball")
            ball = node.GetChildNode(i);
    ASSERT_NE(ball, nullptr);
    // The record's place is set by hand so that the positions expected below do not depend on the
    // default layout.
    ball->m_rect = FXBase::Rect{10, 20, 140, 42};

    node.RunAction(FwdScene::kAppendDummyAction, nullptr);
    ASSERT_EQ(m_layer->GetNumNodes(), 2);
    FXBase::Node* dummy = m_layer->GetNode(1);
    // The ball's first key at 1.5 seconds gives frame 150, and the new node lasts 500 frames, to
    // 650. The length does not come from the scene node, whose own range is 400.
    EXPECT_EQ(dummy->GetTime().GetStartFrame(), 150);
    EXPECT_EQ(dummy->GetTime().GetEndFrame(), 650);
    // The record's place is relative to the scene node, so both are added: 10 + 1000, and 100 more
    // to stand to the right. In y it is 20 + 2000 - 20 = 2000.
    EXPECT_EQ(dummy->GetOwnRect().left, 10 + 1000 + 100);
    EXPECT_EQ(dummy->GetOwnRect().top, 20 + 2000 - 20);
    ASSERT_FALSE(ball->m_childLinks.empty());
    // The dummy hangs below the object, so the link is stored on the object's record and names the
    // dummy.
    EXPECT_EQ(ball->m_childLinks.back().guid, dummy->GetGuid());

    node.RunAction(FwdScene::kAppendEmitterAction, nullptr);
    ASSERT_EQ(m_layer->GetNumNodes(), 3);
    FXBase::Node* emitter = m_layer->GetNode(2);
    ASSERT_EQ(emitter->GetNumInputLinks(), 1);
    EXPECT_EQ(emitter->GetInputLink(0).inputName, "Object Nodes");
    // The emitter is linked the other way round: it holds the link itself, and its input names the
    // object by import id. The object's record is the source and not the parent.
    EXPECT_EQ(emitter->GetInputLink(0).childId, ball->m_uid);
}

TEST_F(SceneActionsTest, WithoutASceneOrALayerNothingIsMade)
{
    FwdScene loose;
    ASSERT_TRUE(loose.Initialise());
    // Neither a scene nor a layer. The next case adds the scene, so there the missing layer alone
    // stops the action. Both give 0, the number of nodes made, and no layer is created on the way.
    EXPECT_EQ(loose.CreateNodesFromScene(), 0);
    LoadScene(FillAnimatedTree);
    Choose(loose, "5");
    EXPECT_EQ(loose.CreateNodesFromScene(), 0);
    EXPECT_EQ(loose.AppendNodesToObjects(false), 0);
}

} // namespace
} // namespace Halvenmark::FwdFX
