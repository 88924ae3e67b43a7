/*
 * Checks how ObjectLoaderHandler loads, shares and frees objects and point caches, picks importers
 * and creates scene nodes. Small object files are serialised in memory, placed in a temporary
 * folder or archive, and requested under the names a project would use. A handle points at the
 * object slot of a table entry, so the tests compare handles for sharing and look through them for
 * content. Derived handlers and objects record calls or fake reads where no real asset exists.
 * Several tests touch process-wide state (mounted archive, search path, current handler, SVG
 * factory), so set-up and undo order matters.
 */
#include "Fwd/Objects/ObjectLoaderHandler.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "Base/Ref.h"
#include "Core/File/BaseFileStream.h"
#include "Core/File/MemStream.h"
#include "Core/Zip/ZipUtils.h"
#include "Fwd/AnimationCaches/MDDChunkAnimation.h"
#include "Fwd/AnimationCaches/MDDFile.h"
#include "Fwd/AnimationCaches/MDDNode.h"
#include "Fwd/Cameras/CameraNode.h"
#include "Fwd/Cameras/LightNode.h"
#include "Fwd/Cloners/ClonerNode.h"
#include "Fwd/Cloners/EffectorKinds.h"
#include "Fwd/Deformers/MorphNode.h"
#include "Fwd/Deformers/SplineDeformerNode.h"
#include "Fwd/Geometry/ObjectNode.h"
#include "Fwd/Objects/BackslashedPath.h"
#include "Fwd/Objects/Morph.h"
#include "Fwd/Objects/ObjectLayer.h"
#include "Fwd/Objects/PointLevelAnimation.h"
#include "Resource/Object.h"
#include "Resource/ObjectLayer.h"
#include "Resource/SVG/SVGFileLoader.h"
#include "Scenegraph/Objects/Bone.h"
#include "Fwd/Geometry/SplineNode.h"
#include "Scenegraph/Objects/SplineNode.h"
#include "TestSupport/ReportCapture.h"
#include "TestSupport/TempFolder.h"

namespace Halvenmark::Fwd {
namespace {

using HalvenmarkResource::Object;
using Test::Backslashed;
using TestSupport::ReportCapture;

// The object file of an object with one empty layer of that name.
std::string ObjectFileBytes(ObjectLoaderHandler& handler, const std::string& layerName)
{
    // This goes through the handler's virtual CreateObject, so a handler that records its
    // creations also records this temporary object. The adopted reference frees it on return.
    Core::Ref<Object> object(handler.CreateObject(), Core::AdoptRef);
    HalvenmarkResource::ObjectLayer* layer = object->AddLayer(handler.CreateObjectLayer(object.Get()));
    layer->m_name = layerName;
    Core::MemStream stream;
    EXPECT_TRUE(object->Write(stream));
    // The length is passed explicitly because the data is binary and may contain zero bytes. The
    // string is a copy, so it outlives the stream.
    return std::string(reinterpret_cast<const char*>(stream.GetData()), static_cast<size_t>(stream.GetSize()));
}

std::string LayerName(ObjectLoaderHandler::ObjectHandle handle)
{
    if (!handle || !*handle || !(*handle)->GetLayer(0))
        return "<none>";
    return (*handle)->GetLayer(0)->m_name;
}

// Where the files of a test come from for the life of the object: the mounted
// archive, a search path, or straight from the disk.
enum class Storage
{
    Archive,
    SearchPath,
    Disk
};

// Sets up one storage kind in the constructor and undoes it in the destructor. Mount and search
// path are global, so two of these alive at once have to end in reverse order of creation.
class ProjectFiles
{
public:
    ProjectFiles(Storage storage, const std::vector<std::pair<std::string, std::string>>& files) : m_storage(storage)
    {
        if (storage == Storage::Archive)
        {
            const std::string path = m_temp / "project.zip";
            {
                // The inner block destroys the writer before the same path is opened for reading
                // below.
                std::unique_ptr<Core::ZipUtils::ZipFile> writer;
                EXPECT_TRUE(Core::ZipUtils::OpenZipFileForWriting(path, &writer, false));
                for (const auto& [name, bytes] : files)
                    EXPECT_TRUE(Core::ZipUtils::AddFileFromMemory(writer.get(), bytes.data(), bytes.size(), name));
            }
            EXPECT_TRUE(Core::ZipUtils::OpenZipFile(path, &m_archive));
            // The archive mounted before is remembered so that the destructor can put it back. In
            // this mode nothing is written below root/, hence the early return.
            m_previous = Core::g_mountedArchive;
            Core::g_mountedArchive = m_archive.get();
            return;
        }
        for (const auto& [name, bytes] : files)
            m_temp.Write("root/" + name, bytes);
        if (storage == Storage::SearchPath)
            Core::BaseFileStream::PushSearchPath(m_temp / "root");
    }
    // The body runs before the members are destroyed, so the global pointer has left m_archive by
    // the time the archive is freed.
    ~ProjectFiles()
    {
        if (m_storage == Storage::Archive)
            Core::g_mountedArchive = m_previous;
        if (m_storage == Storage::SearchPath)
            Core::BaseFileStream::PopSearchPath();
    }
    // A copy would restore the mount or pop the search path a second time.
    ProjectFiles(const ProjectFiles&) = delete;
    ProjectFiles& operator=(const ProjectFiles&) = delete;

    // The name a project gives a file: another machine's drive in the archive
    // and under a search path, the real folder on the disk.
    std::string operator()(const std::string& drive, const std::string& relative) const
    {
        // The drive is ignored here, so callers pass "". The division binds tighter than the plus:
        // the folder is joined with "root/" first and the relative name is then appended as text,
        // which is why the literal carries its own slash.
        if (m_storage == Storage::Disk)
            return Backslashed(m_temp / "root/" + relative);
        // For example "C:" and "a/chair.lwo" give C:\a\chair.lwo, a path that need not exist on
        // the machine running the test.
        return drive + "\\" + Backslashed(relative);
    }
    // Changes the copy below root/. A mounted archive would not see it, so this suits the storages
    // that read from the folder.
    void Rewrite(const std::string& relative, const std::string& bytes) const
    {
        m_temp.Write("root/" + relative, bytes);
    }

private:
    Storage m_storage;
    // Declared before m_archive, so it is destroyed after it: the archive is closed while its
    // folder still exists.
    TestSupport::TempFolder m_temp;
    std::unique_ptr<Core::ZipUtils::ZipFile> m_archive;
    Core::ZipUtils::ZipFile* m_previous = nullptr;
};

class ObjectLoaderHandlerTest : public testing::Test
{
protected:
    // The new handler's initial reference is adopted, so m_handler is its sole owner and each test
    // starts with an empty table.
    void SetUp() override { m_handler = Core::MakeRefAdopted(new ObjectLoaderHandler()); }

    Core::Ref<ObjectLoaderHandler> m_handler;
};

TEST_F(ObjectLoaderHandlerTest, FixedFilesShareOneEntryByFileNameUntilTheLastRelease)
{
    // Both passes use the same handler. That works because the releases at the end of a pass empty
    // the table again.
    for (Storage storage : {Storage::Archive, Storage::SearchPath})
    {
        SCOPED_TRACE(storage == Storage::Archive ? "archive" : "search path");
        // The stored files end in .hob while the requests below end in .lwo: the handler looks for
        // the object file that belongs to the requested name. The layer names "A" and "B" tell
        // which of the two was read.
        ProjectFiles files(storage, {{"a/chair.hob", ObjectFileBytes(*m_handler, "A")},
                                     {"b/chair.hob", ObjectFileBytes(*m_handler, "B")}});
        ObjectLoaderHandler::ObjectHandle first = m_handler->LoadObject("C:\\a\\chair.lwo");
        ASSERT_NE(first, nullptr);
        ObjectLoaderHandler::ObjectHandle second = m_handler->LoadObject("D:\\b\\chair.lwo");
        EXPECT_EQ(second, first);
        // The second file is never read: the file name decides.
        EXPECT_EQ(LayerName(second), "A");
        ASSERT_EQ(m_handler->GetNumLoadedObjects(), 1);
        // A raw pointer into the table, good until the last release below removes the entry.
        ObjectLoaderHandler::LoadedObjectEntry* entry = m_handler->m_loadedObjects[0];
        EXPECT_EQ(entry->m_fileName, "chair.lwo");
        EXPECT_EQ(entry->m_names, (std::vector<std::string>{"C:\\a\\chair.lwo", "D:\\b\\chair.lwo"}));
        // One reference per successful LoadObject call so far.
        EXPECT_EQ(entry->GetRefCount(), 2);
        // Asking again under a known name adds no name.
        EXPECT_EQ(m_handler->LoadObject("c:/A/CHAIR.lwo"), first);
        EXPECT_EQ(entry->m_names.size(), 2u);
        EXPECT_EQ(m_handler->FindLoadedObject("E:\\elsewhere\\Chair.LWO"), first);
        // The third reference comes from the LoadObject call above. FindLoadedObject takes none,
        // so its result needs no release.
        EXPECT_EQ(entry->GetRefCount(), 3);

        // first and second are the same handle, so it does not matter which is released. Three
        // loads need three releases: the count goes 3, 2, 1 and the entry survives until the
        // third.
        m_handler->ReleaseObject(first);
        m_handler->ReleaseObject(first);
        EXPECT_EQ(m_handler->GetNumLoadedObjects(), 1);
        m_handler->ReleaseObject(second);
        EXPECT_EQ(m_handler->GetNumLoadedObjects(), 0);
        EXPECT_EQ(m_handler->FindLoadedObject("C:\\a\\chair.lwo"), nullptr);
    }
}

// Unlike files in an archive or under a search path, a file on the disk may change between
// requests, so each load reads it again. The entry and its handle stay in place while the object
// behind them is swapped.
TEST_F(ObjectLoaderHandlerTest, DiskFilesAreReadAgainAndEveryHandleSeesTheNewObject)
{
    ProjectFiles files(Storage::Disk, {{"a/chair.hob", ObjectFileBytes(*m_handler, "Old")}});
    const std::string name = files("", "a/chair.lwo");
    ObjectLoaderHandler::ObjectHandle first = m_handler->LoadObject(name);
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(LayerName(first), "Old");

    files.Rewrite("a/chair.hob", ObjectFileBytes(*m_handler, "New"));
    ObjectLoaderHandler::ObjectHandle second = m_handler->LoadObject(name);
    // The first holder did nothing, yet sees the new layer name, because both handles are the
    // address of the same slot.
    EXPECT_EQ(second, first);
    EXPECT_EQ(LayerName(first), "New");
    EXPECT_EQ(m_handler->GetNumLoadedObjects(), 1);

    // A read that fails keeps what the entry held.
    files.Rewrite("a/chair.hob", "not an object file");
    {
        ReportCapture reports;
        // There is no chair.lwo to import either, so the request as a whole fails.
        EXPECT_EQ(m_handler->LoadObject(name), nullptr);
    }
    EXPECT_EQ(LayerName(first), "New");
    // Three loads but two releases: the failed one returned null and took no reference.
    m_handler->ReleaseObject(first);
    m_handler->ReleaseObject(first);
    EXPECT_EQ(m_handler->GetNumLoadedObjects(), 0);
}

// Counts the objects the handler makes; each records how its import found
// it.
class ImportRecordingObject : public Object
{
public:
    using Handler = HalvenmarkResource::BaseObjectLoaderHandler;
    // The importers ignore the file name and the handler and report success, so the tests can ask
    // for source files that do not exist.
    bool LoadLightwave(const std::string&, Handler&, int32_t flag) override { return Record("LightWave", flag); }
    bool LoadWavefront(const std::string&, Handler&, int32_t flag) override { return Record("Wavefront", flag); }
    bool LoadCinema4D(const std::string&, Handler&, int32_t flag) override { return Record("Cinema 4D", flag); }
    bool LoadFBX(const std::string&, Handler&, int32_t flag) override { return Record("FBX", flag); }
    bool LoadSVG(const std::string&, Handler&, int32_t flag) override { return Record("SVG", flag); }

    // The layer count is taken at the moment of import, which shows what the object held before an
    // importer could add anything. Returning true makes the handler keep the object.
    bool Record(const char* importer, int32_t flag)
    {
        m_layersAtImport = GetNumLayers();
        m_imported = true;
        m_importer = importer;
        m_importFlag = flag;
        return true;
    }
    // -1 means no import ran, which keeps that case apart from an import that found 0 layers.
    int32_t m_layersAtImport = -1;
    int32_t m_importFlag = -1;
    bool m_imported = false;
    std::string m_importer;
};

class RecordingHandler : public ObjectLoaderHandler
{
public:
    Object* CreateObject() override
    {
        auto* object = new ImportRecordingObject();
        m_created.push_back(object);
        return object;
    }
    // In order of creation. The pointers hold no reference, so they are good only while something
    // else keeps the objects alive.
    std::vector<ImportRecordingObject*> m_created;
};

TEST(ObjectLoaderHandlerImportTest, ADamagedObjectFileLeavesTheImportAnEmptyObject)
{
    Core::Ref<RecordingHandler> handler = Core::MakeRefAdopted(new RecordingHandler());
    const std::string bytes = ObjectFileBytes(*handler, "Half");
    // Cutting the last 3 bytes leaves a file that starts correctly and ends too early, so reading
    // can fail after part of the object has been filled.
    ProjectFiles files(Storage::Disk, {{"chair.hob", bytes.substr(0, bytes.size() - 3)}});
    // Building the bytes above already created one object through this handler. Without the clear,
    // the count and the index below would be off by one.
    handler->m_created.clear();
    ReportCapture reports;
    ObjectLoaderHandler::ObjectHandle handle = handler->LoadObject(files("", "chair.lwo"));
    ASSERT_NE(handle, nullptr);
    // The first object was made for the damaged file, the second for the import. The import gets a
    // fresh one, so nothing half read reaches it.
    ASSERT_EQ(handler->m_created.size(), 2u);
    ImportRecordingObject* imported = handler->m_created[1];
    EXPECT_EQ(*handle, imported);
    EXPECT_TRUE(imported->m_imported);
    EXPECT_EQ(imported->m_layersAtImport, 0);
    handler->ReleaseObject(handle);
}

// The folder stays empty, so there is no object file to prefer and the request falls through to an
// importer.
TEST(ObjectLoaderHandlerImportTest, WithoutAnObjectFileTheExtensionChoosesTheImporter)
{
    Core::Ref<RecordingHandler> handler = Core::MakeRefAdopted(new RecordingHandler());
    TestSupport::TempFolder folder;
    struct Case
    {
        const char* file;
        // The extension is compared without regard to case. An unknown extension, and a name
        // without one, go to the LightWave importer.
        const char* importer;
    } cases[] = {{"a.obj", "Wavefront"}, {"b.OBJ", "Wavefront"}, {"c.c4d", "Cinema 4D"}, {"d.Fbx", "FBX"},
                 {"e.svg", "SVG"},       {"f.lwo", "LightWave"}, {"g.abc", "LightWave"}, {"h", "LightWave"}};
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.file);
        handler->m_created.clear();
        ObjectLoaderHandler::ObjectHandle handle = handler->LoadObject(Backslashed(folder / c.file), 5);
        ASSERT_NE(handle, nullptr);
        // The downcast holds because RecordingHandler creates no other class of object.
        EXPECT_EQ(static_cast<ImportRecordingObject*>(*handle)->m_importer, c.importer);
        // The request's import flag reaches the importer.
        EXPECT_EQ(static_cast<ImportRecordingObject*>(*handle)->m_importFlag, 5);
        handler->ReleaseObject(handle);
    }
    EXPECT_EQ(handler->GetNumLoadedObjects(), 0);
}

TEST_F(ObjectLoaderHandlerTest, FailedImportCachesNothingAndRegisteredObjectsAreFoundByName)
{
    {
        ReportCapture reports;
        EXPECT_EQ(m_handler->LoadObject("C:\\nowhere\\chair.lwo"), nullptr);
        EXPECT_EQ(m_handler->LoadObject("C:\\nowhere\\table.obj"), nullptr);
    }
    EXPECT_EQ(m_handler->GetNumLoadedObjects(), 0);

    Core::Ref<Object> object(m_handler->CreateObject(), Core::AdoptRef);
    // Registers an object that was not read from a file. The name given here is the key for later
    // lookups.
    ObjectLoaderHandler::ObjectHandle handle = m_handler->AddLoadedObject(object.Get(), "baked\\level.geo");
    ASSERT_NE(handle, nullptr);
    EXPECT_EQ(*handle, object.Get());
    // One reference is the local Ref, the other belongs to the table entry.
    EXPECT_EQ(object->GetRefCount(), 2);
    // The folder stays part of the key, whereas a loaded file is filed under "chair.lwo" alone.
    // Lookup still ignores case and the kind of slash, as the next check shows.
    EXPECT_EQ(m_handler->m_loadedObjects[0]->m_fileName, "baked\\level.geo");
    EXPECT_EQ(m_handler->FindLoadedObject("BAKED/level.geo"), handle);
    // A second holder takes a reference without a read.
    EXPECT_EQ(m_handler->AddObjectReference(handle), handle);
    EXPECT_EQ(m_handler->AddObjectReference(nullptr), nullptr);
    m_handler->ReleaseObject(handle);
    // A handle no entry owns is ignored.
    Object* stray = nullptr;
    m_handler->ReleaseObject(&stray);
    EXPECT_EQ(m_handler->GetNumLoadedObjects(), 1);
    // Registration and AddObjectReference each counted once, so this second release removes the
    // entry. The object itself lives on through the local Ref.
    m_handler->ReleaseObject(handle);
    EXPECT_EQ(m_handler->GetNumLoadedObjects(), 0);
    EXPECT_EQ(object->GetRefCount(), 1);
}

TEST(ObjectLoaderHandlerInstanceTest, ResourcesShareTheCurrentHandlerWhileAnyHoldsIt)
{
    // The shared instance is static, so this needs any earlier holder in the process to have
    // released it.
    ASSERT_EQ(ObjectLoaderHandler::s_instance, nullptr);
    ObjectLoaderHandler* first = ObjectLoaderHandler::AcquireInstance();
    EXPECT_EQ(ObjectLoaderHandler::s_instance, first);
    ObjectLoaderHandler* second = ObjectLoaderHandler::AcquireInstance();
    EXPECT_EQ(second, first);
    EXPECT_EQ(first->GetRefCount(), 2);
    // AcquireInstance adds a reference that the caller has to release by hand. The static pointer
    // is cleared with the last one, after which first must not be used.
    second->Release();
    EXPECT_EQ(ObjectLoaderHandler::s_instance, first);
    first->Release();
    EXPECT_EQ(ObjectLoaderHandler::s_instance, nullptr);
}

// A maker installed before the handler, as a test or a tool would.
class InstalledSVGLoader : public HalvenmarkResource::SVGLoader
{
public:
    bool Load(const std::string&) override { return true; }
};

// A plain function, so that its address can serve as the factory.
std::unique_ptr<HalvenmarkResource::SVGLoader> MakeInstalledSVGLoader()
{
    return std::make_unique<InstalledSVGLoader>();
}

TEST(ObjectLoaderHandlerInstanceTest, TheHandlerInstallsTheSvgReaderUnlessOneIsThere)
{
    using HalvenmarkResource::SVGLoader;
    // The factory is global to the process. Clearing it makes the next constructor face the case
    // where no reader is installed.
    SVGLoader::SetFactory(nullptr);
    {
        Core::Ref<ObjectLoaderHandler> handler = Core::MakeRefAdopted(new ObjectLoaderHandler());
        const std::unique_ptr<SVGLoader> reader = SVGLoader::Create();
        EXPECT_NE(dynamic_cast<HalvenmarkResource::SVGFileLoader*>(reader.get()), nullptr);
    }
    // Set before the second handler is constructed, since it is the constructor that decides
    // whether to install a reader.
    SVGLoader::SetFactory(&MakeInstalledSVGLoader);
    {
        Core::Ref<ObjectLoaderHandler> handler = Core::MakeRefAdopted(new ObjectLoaderHandler());
        const std::unique_ptr<SVGLoader> reader = SVGLoader::Create();
        EXPECT_NE(dynamic_cast<InstalledSVGLoader*>(reader.get()), nullptr);
    }
    // Leaves the file reader installed, so that later tests in the process do not get the stub.
    SVGLoader::SetFactory(&HalvenmarkResource::SVGFileLoader::Make);
}

// A handler whose point-cache reader "reads" every file: two frames of one
// point.
class FilledCacheHandler : public ObjectLoaderHandler
{
protected:
    HalvenmarkResource::MDDFile* ReadMDD(const std::string& filename) override
    {
        HalvenmarkResource::MDDFile* file = CreateMDDFile();
        file->m_filename = filename;
        file->m_numFrames = 2;
        file->m_numPoints = 1;
        // 2 frames of 1 point with 3 coordinates make 6 values.
        file->m_points = {1, 2, 3, 4, 5, 6};
        return file;
    }
    // Makes the plain resource class instead of the render-side one, which is enough for tests
    // about entries and references.
    HalvenmarkResource::MDDFile* CreateMDDFile() override { return new HalvenmarkResource::MDDFile(); }
};

// A cache that does not load leaves no entry behind; the resource that asked
// for it reports the failure.
TEST(ObjectLoaderHandlerCacheTest, PointCachesThatDoNotLoadLeaveNoEntry)
{
    Core::Ref<ObjectLoaderHandler> handler = Core::MakeRefAdopted(new ObjectLoaderHandler());
    ReportCapture reports;
    EXPECT_EQ(handler->LoadMDD("C:\\caches\\wave.mdd"), nullptr);
    EXPECT_EQ(handler->LoadMDDChunkAnimation("C:\\caches\\wave.mddchk"), nullptr);
    EXPECT_EQ(handler->GetNumLoadedMDDs(), 0);
    EXPECT_EQ(handler->GetNumLoadedMDDChunkAnimations(), 0);
    // The handler makes the render-side classes the readers fill.
    std::unique_ptr<HalvenmarkResource::BaseMorph> morph(handler->CreateMorph());
    EXPECT_NE(dynamic_cast<Morph*>(morph.get()), nullptr);
    EXPECT_EQ(morph->m_name, "");
    std::unique_ptr<HalvenmarkResource::PointLevelAnimation> animation(handler->CreatePointLevelAnimation());
    EXPECT_NE(dynamic_cast<PointLevelAnimation*>(animation.get()), nullptr);
    EXPECT_EQ(animation->m_loop, 1);
    // Cache files are reference counted, so the reference they are created with is adopted
    // instead.
    Core::Ref<HalvenmarkResource::MDDFile> file(handler->CreateMDDFile(), Core::AdoptRef);
    EXPECT_NE(dynamic_cast<MDDFile*>(file.Get()), nullptr);
    Core::Ref<HalvenmarkResource::MDDChunkAnimation> chunks(handler->CreateMDDChunkAnimation(), Core::AdoptRef);
    EXPECT_NE(dynamic_cast<MDDChunkAnimation*>(chunks.Get()), nullptr);
}

TEST(ObjectLoaderHandlerCacheTest, PointCachesShareTheirEntryLikeObjects)
{
    Core::Ref<FilledCacheHandler> handler = Core::MakeRefAdopted(new FilledCacheHandler());
    // The file in the archive is a filler, since ReadMDD above opens nothing. Mounting an archive
    // gives the requests the fixed-file treatment, where a second request shares the entry.
    ProjectFiles files(Storage::Archive, {{"x.txt", "x"}});
    ObjectLoaderHandler::MDDHandle first = handler->LoadMDD("C:\\a\\wave.mdd");
    ASSERT_NE(first, nullptr);
    EXPECT_EQ((*first)->m_numFrames, 2);
    EXPECT_EQ(handler->LoadMDD("D:\\b\\WAVE.mdd"), first);
    EXPECT_EQ(handler->FindLoadedMDD("wave.mdd"), first);
    EXPECT_EQ(handler->FindLoadedMDD("other.mdd"), nullptr);
    // The two loads came from different folders and so left two names. The lookups, found or not,
    // added none.
    EXPECT_EQ(handler->m_loadedMDDs[0]->m_names.size(), 2u);
    handler->ReleaseMDD(first);
    EXPECT_EQ(handler->GetNumLoadedMDDs(), 1);
    handler->ReleaseMDD(first);
    EXPECT_EQ(handler->GetNumLoadedMDDs(), 0);
}

// A node of one kind (its own prime times the transformable node's), named
// so that the copy shows.
class KindNode : public Scenegraph::Node
{
public:
    // Kinds combine by multiplication, and 3 is the factor of a transformable node. 211 becomes
    // 633, while 3 stays 3 instead of becoming 9. A product of primes may be passed too, which
    // gives a node of several kinds.
    explicit KindNode(uint32_t prime) : m_code(prime == 3 ? 3 : 3 * prime) { SetName("Source"); }
    uint32_t GetNodeTypeId() const override { return m_code; }
    uint32_t m_code;
};

// None stands for no node at all, Plain for a node that matches none of the classes KindOf tests.
enum class Made
{
    None,
    Morph,
    SplineDeformer,
    Object,
    Light,
    Camera,
    PointCache,
    Bone,
    Spline,
    Cloner,
    PlainEffector,
    RandomiseEffector,
    Plain
};

// dynamic_cast also succeeds for derived classes, so the first match decides. A class derived from
// another one in this chain has to be tested before its base.
Made KindOf(Scenegraph::BaseNode* node)
{
    if (!node)
        return Made::None;
    if (dynamic_cast<MorphNode*>(node))
        return Made::Morph;
    if (dynamic_cast<SplineDeformerNode*>(node))
        return Made::SplineDeformer;
    if (dynamic_cast<ObjectNode*>(node))
        return Made::Object;
    if (dynamic_cast<LightNode*>(node))
        return Made::Light;
    if (dynamic_cast<CameraNode*>(node))
        return Made::Camera;
    if (dynamic_cast<MDDNode*>(node))
        return Made::PointCache;
    if (dynamic_cast<Scenegraph::Bone*>(node))
        return Made::Bone;
    if (dynamic_cast<SplineNode*>(node))
        return Made::Spline;
    if (dynamic_cast<ClonerNode*>(node))
        return Made::Cloner;
    if (dynamic_cast<PlainEffectorNode*>(node))
        return Made::PlainEffector;
    if (dynamic_cast<RandomiseEffectorNode*>(node))
        return Made::RandomiseEffector;
    return Made::Plain;
}

TEST_F(ObjectLoaderHandlerTest, SceneNodesFollowTheKindTableInOrder)
{
    struct Row
    {
        uint32_t prime;
        Made made;
    } rows[] = {
        {211, Made::Object},  {223, Made::Morph},       {29, Made::Light},  {5, Made::Camera},   {19, Made::Bone},
        {227, Made::PointCache}, {1429, Made::SplineDeformer},   {1447, Made::Cloner}, {1759, Made::PlainEffector},  {1777, Made::RandomiseEffector},
        {1889, Made::None},   {1901, Made::None},      {1783, Made::None}, {1553, Made::Spline}, {3, Made::Plain},
    };
    for (const Row& row : rows)
    {
        SCOPED_TRACE(row.prime);
        KindNode source(row.prime);
        // The caller owns the node that CreateSceneNode returns.
        std::unique_ptr<Scenegraph::BaseNode> node(m_handler->CreateSceneNode(&source));
        EXPECT_EQ(KindOf(node.get()), row.made);
        // For the rows that make nothing the pointer is null, the cast gives null and the name
        // check is skipped.
        if (auto* made = dynamic_cast<Scenegraph::Node*>(node.get()))
        {
            EXPECT_EQ(made->m_name, "Source");
        }
    }
    // The first kind of the table wins: an object that is also a light is an
    // object; a light that is also a bone is a light.
    KindNode objectLight(211 * 29);
    std::unique_ptr<Scenegraph::BaseNode> node(m_handler->CreateSceneNode(&objectLight));
    EXPECT_EQ(KindOf(node.get()), Made::Object);
    KindNode lightBone(29 * 19);
    node.reset(m_handler->CreateSceneNode(&lightBone));
    EXPECT_EQ(KindOf(node.get()), Made::Light);
    // A bone of an imported scene keeps what its skeleton reads.
    Scenegraph::Bone bone;
    bone.SetWeightMapName("Arm");
    bone.m_restLength = 2.5f;
    node.reset(m_handler->CreateSceneNode(&bone));
    auto* madeBone = dynamic_cast<Scenegraph::Bone*>(node.get());
    ASSERT_NE(madeBone, nullptr);
    EXPECT_EQ(madeBone->m_weightMapName, "Arm");
    EXPECT_EQ(madeBone->m_restLength, 2.5f);
    // A node that is not transformable is of no kind.
    Scenegraph::BaseNode bare;
    EXPECT_EQ(m_handler->CreateSceneNode(&bare), nullptr);
    EXPECT_EQ(m_handler->CreateSceneNode(nullptr), nullptr);
}

TEST_F(ObjectLoaderHandlerTest, BufferSizesPast32BitsAreRefused)
{
    ReportCapture reports;
    // 0x40000001 elements of 4 bytes are 4294967300 bytes. Cut to 32 bits that is 4, which would
    // pass for a small buffer, so the size has to be judged before it is narrowed. The 16-byte
    // array is far smaller than the count claims, so the refusal must come before the data is
    // read.
    EXPECT_EQ(m_handler->CreateVertexBuffer(std::make_unique<uint8_t[]>(16), 0x40000001u, 4), nullptr);
    EXPECT_EQ(m_handler->CreateIndexBuffer(std::make_unique<uint8_t[]>(16), 0x40000001u), nullptr);
    EXPECT_TRUE(reports.Contains("1073741825 vertices of 4 bytes are too many for one buffer"));
    EXPECT_TRUE(reports.Contains("1073741825 indices of 4 bytes are too many for one buffer"));
}

TEST_F(ObjectLoaderHandlerTest, LayersAndMeshesAreTheRenderSideClasses)
{
    Core::Ref<Object> object(m_handler->CreateObject(), Core::AdoptRef);
    // This layer is not added to the object, so the test owns it. Declared after object, it is
    // destroyed first.
    std::unique_ptr<HalvenmarkResource::ObjectLayer> layer(m_handler->CreateObjectLayer(object.Get()));
    EXPECT_NE(dynamic_cast<ObjectLayer*>(layer.get()), nullptr);
    // Without a render device there are no textures to give.
    EXPECT_EQ(m_handler->LoadObjectTexture("wood.png", false, "C:\\chair.lwo"), nullptr);
}

} // namespace
} // namespace Halvenmark::Fwd
