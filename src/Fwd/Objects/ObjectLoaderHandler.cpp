/*
 * Loads the objects, point caches, chunk animations and textures of a scene into four caches, and
 * creates the render-side classes the resource readers work on. A handle to an object, point cache
 * or chunk animation is the address of the pointer inside its cache entry, so a reload swaps the
 * data under every holder. The entry's reference count equals the handles given out, and each is
 * returned through the matching release method. Textures go out as counted pointers instead, and
 * the cache keeps a reference of its own. CreateSceneNode stands apart and copies a scene node
 * into the class for its kind.
 */
#include "Fwd/Objects/ObjectLoaderHandler.h"

#include <algorithm>
#include <cctype>
#include <limits>
#include <utility>

#include "Base/LogMessage.h"
#include "Base/Ref.h"
#include "Core/File/BaseFileStream.h"
#include "Core/File/FileUtils.h"
#include "Core/System/StringUtils.h"
#include "D3D11/RenderDevice.h"
#include "Fwd/Render/NodeInterfaces.h"
#include "D3D11/Texture.h"
#include "D3D11/VertexBuffer.h"
#include "Fwd/AnimationCaches/MDDChunkAnimation.h"
#include "Fwd/AnimationCaches/MDDFile.h"
#include "Fwd/AnimationCaches/MDDNode.h"
#include "Fwd/Cameras/CameraNode.h"
#include "Fwd/Cameras/LightNode.h"
#include "Fwd/Cloners/ClonerNode.h"
#include "Fwd/Cloners/EffectorKinds.h"
#include "Fwd/Deformers/MorphNode.h"
#include "Fwd/Deformers/SplineDeformerNode.h"
#include "Fwd/Geometry/Bone.h"
#include "Fwd/Geometry/ObjectNode.h"
#include "Fwd/Objects/Mesh.h"
#include "Fwd/Objects/MeshGeometry.h"
#include "Fwd/Objects/Morph.h"
#include "Fwd/Objects/ObjectLayer.h"
#include "Fwd/Objects/PointLevelAnimation.h"
#include "Fwd/Objects/SubdivisionLevel.h"
#include "Resource/Material.h"
#include "Resource/Object.h"
#include "Resource/ObjectImportProperties.h"
#include "Resource/ObjectLayer.h"
#include "Resource/SVG/SVGFileLoader.h"
#include "Resource/SubMaterial.h"
#include "Scenegraph/Objects/Bone.h"
#include "Scenegraph/Graph/Node.h"
#include "Fwd/Geometry/SplineNode.h"
#include "Scenegraph/Objects/SplineNode.h"

namespace Halvenmark::Fwd {

using ResourceMDDFile = HalvenmarkResource::MDDFile;
using ResourceChunkAnimation = HalvenmarkResource::MDDChunkAnimation;
using HalvenmarkResource::Object;

// The current handler, as an uncounted pointer: the constructor sets it and the destructor clears
// it, so it keeps no handler alive by itself.
ObjectLoaderHandler* ObjectLoaderHandler::s_instance = nullptr;

namespace {

// Names compare without case and with either slash.
std::string Backslashed(std::string path)
{
    Core::FileUtils::ToBackslashes(path);
    return path;
}

bool SameName(const std::string& a, const std::string& b)
{
    // "Maps/Wood.png" and "maps\wood.PNG", both 13 characters, are one name. The length test
    // spares two string copies, and holds only while ToBackslashes swaps characters one for one.
    return a.size() == b.size() && Core::CompareNoCase(Backslashed(a), Backslashed(b)) == 0;
}

std::string FileNameOf(const std::string& path)
{
    // Slashes are unified before the split, so "maps/wood.png" and "maps\wood.png" both give
    // "wood.png".
    return HalvenmarkResource::GetPathFileName(Backslashed(path));
}

// Files come from the mounted project archive or through search paths: they
// cannot change while the project runs, so a cached entry is shared as it is.
// Straight from the disk a file may have changed, and a request reads it again.
bool FilesAreFixed()
{
    return Core::GetActiveArchive() != nullptr || Core::BaseFileStream::GetSearchPathCount() > 0;
}

// An entry whose handle may still be held when the handler ends: every
// reference goes with it.
void DestroyEntry(Core::RefCounter* entry)
{
    // Release returns the references left. The one that reaches zero deletes the entry, so the
    // pointer is dead after the loop.
    while (entry->Release() > 0)
    {
    }
}

template <typename Entry>
Entry* LastMatching(const std::vector<Entry*>& cache, const std::string& name)
{
    // The newest entry wins. This matters once AddLoadedObject has put a second entry under a name
    // already cached: LoadShared then reuses the later one.
    for (auto it = cache.rbegin(); it != cache.rend(); ++it)
        if ((*it)->MatchesName(name))
            return *it;
    return nullptr;
}

template <typename Entry>
Entry* FirstMatching(const std::vector<Entry*>& cache, const std::string& name)
{
    // The oldest entry wins. With two entries of one name, the Find methods therefore return the
    // earlier one.
    for (Entry* entry : cache)
        if (entry->MatchesName(name))
            return entry;
    return nullptr;
}

// Gives back one handle: the entry leaves the cache with its last one.
template <typename Entry, typename Handle, typename Slot>
void ReleaseHandle(std::vector<Entry*>& cache, Handle handle, Slot Entry::*slot)
{
    if (!handle)
        return;
    for (auto it = cache.begin(); it != cache.end(); ++it)
    {
        Entry* entry = *it;
        // A handle is recognised by its address and is not dereferenced, so one that belongs to no
        // entry of this cache runs through the loop without effect.
        if (&(entry->*slot) != handle)
            continue;
        // The entry has to leave the vector before Release deletes it, or the cache would keep a
        // dangling pointer. The erase also invalidates the iterator, hence the copy in entry and
        // the return right after.
        if (entry->GetRefCount() == 1)
            cache.erase(it);
        entry->Release();
        return;
    }
}

// The shared load of the three handle caches: a fixed file's cached entry is
// shared; otherwise the file is read again and, when that works, every
// holder of the entry sees the new data.
template <typename Entry, typename T, typename Read>
T** LoadShared(std::vector<Entry*>& cache, const std::string& name, T* Entry::*slot, Read read)
{
    Entry* candidate = LastMatching(cache, name);
    if (candidate && FilesAreFixed())
    {
        candidate->AddName(name);
        candidate->AddRef();
        return &(candidate->*slot);
    }
    // The match may rest on the file name alone. Recording the full name lets the entry answer to
    // it directly from now on, even if the read below fails.
    if (candidate)
        candidate->AddName(name);
    // The read comes before the entry's data is touched: if it fails the caller gets null, no
    // reference is added and the present holders keep the old data.
    Core::Ref<T> loaded(read(), Core::AdoptRef);
    if (!loaded)
        return nullptr;
    if (candidate)
    {
        // The slot takes the new object's reference; the old one's ends here.
        Core::Ref<T> old(std::exchange(candidate->*slot, loaded.Detach()), Core::AdoptRef);
        // With two handles out, the count rises to 3, and all three are the same address and lead
        // to the new data. A caller that keeps the pointer found behind a handle across a load
        // needs its own reference, since the old data may just have been deleted.
        candidate->AddRef();
        return &(candidate->*slot);
    }
    // The entry's first reference stands for the returned handle, so no AddRef follows. Each entry
    // is a separate allocation, which keeps the slot's address fixed while the vector grows.
    auto* entry = new Entry(FileNameOf(name), name, loaded.Detach());
    cache.push_back(entry);
    return &(entry->*slot);
}

// The two texture warnings name the referencing file, the texture as
// written and, for a failed load, the path it resolved to.
std::string TextureNotFound(const std::string& referencingFile, const std::string& name)
{
    return Core::FormatString("Error: while loading object %s:\n\tunable to find texture filename %s - failed to "
                              "locate and resolve filename\n",
                              referencingFile.c_str(), name.c_str());
}

std::string TextureNotLoaded(const std::string& referencingFile, const std::string& name, const std::string& path)
{
    return Core::FormatString("Error: while loading object %s:\n\tunable to load texture filename %s (resolved to "
                              "%s) - texture load failed\n",
                              referencingFile.c_str(), name.c_str(), path.c_str());
}

} // namespace

// ---- Entries -----------------------------------------------------------------------------

ObjectLoaderHandler::BaseSharedEntry::BaseSharedEntry(const std::string& fileName, const std::string& name)
    : m_fileName(fileName), m_names{name}
{
}

bool ObjectLoaderHandler::BaseSharedEntry::HasName(const std::string& name) const
{
    return std::any_of(m_names.begin(), m_names.end(), [&](const std::string& n) { return SameName(n, name); });
}

bool ObjectLoaderHandler::BaseSharedEntry::MatchesName(const std::string& name) const
{
    // The file name is enough: an entry loaded from "a\ship.obj" also answers to "b\ship.obj".
    // Texture lookups call HasName instead, where the whole path has to agree.
    return HasName(name) || SameName(FileNameOf(name), m_fileName);
}

void ObjectLoaderHandler::BaseSharedEntry::AddName(const std::string& name)
{
    // Spellings that differ only in case or slashes count as present, so repeated loads of one
    // file do not lengthen the list.
    if (!HasName(name))
        m_names.push_back(name);
}

// Takes over the caller's reference to the object without adding one, and the destructor gives it
// back. A caller that wants to keep its own has to add one first, as AddLoadedObject does.
ObjectLoaderHandler::LoadedObjectEntry::LoadedObjectEntry(const std::string& fileName, const std::string& name,
                                                          Object* object)
    : BaseSharedEntry(fileName, name), m_object(object)
{
}

ObjectLoaderHandler::LoadedObjectEntry::~LoadedObjectEntry()
{
    if (m_object)
        m_object->Release();
}

ObjectLoaderHandler::LoadedTextureEntry::LoadedTextureEntry(const std::string& name, D3D11::Texture* texture)
    : BaseSharedEntry(name, name)
{
    SetTexture(texture);
}

// Unlike the entries with handles, this one adds a reference of its own. The caller still owns the
// one it came with, and LoadObjectTexture returns that same reference after caching the texture.
void ObjectLoaderHandler::LoadedTextureEntry::SetTexture(D3D11::Texture* texture)
{
    m_texture.Reset(texture);
    HM_ASSERT(texture) << "a texture entry was given no texture";
}

// Takes over the reference handed in, as LoadedObjectEntry does. LoadShared exchanges this pointer
// directly on a reload and releases the old file itself, so the destructor only ever sees the
// latest one.
ObjectLoaderHandler::LoadedMDDEntry::LoadedMDDEntry(const std::string& fileName, const std::string& name,
                                                    ResourceMDDFile* file)
    : BaseSharedEntry(fileName, name), m_mddFile(file)
{
}

ObjectLoaderHandler::LoadedMDDEntry::~LoadedMDDEntry()
{
    if (m_mddFile)
        m_mddFile->Release();
}

ObjectLoaderHandler::LoadedMDDChunkAnimationEntry::LoadedMDDChunkAnimationEntry(const std::string& fileName,
                                                                                const std::string& name,
                                                                                ResourceChunkAnimation* animation)
    : BaseSharedEntry(fileName, name), m_chunkAnimation(animation)
{
}

ObjectLoaderHandler::LoadedMDDChunkAnimationEntry::~LoadedMDDChunkAnimationEntry()
{
    if (m_chunkAnimation)
        m_chunkAnimation->Release();
}

// ---- The handler -------------------------------------------------------------------------

ObjectLoaderHandler* ObjectLoaderHandler::AcquireInstance()
{
    // Either way the caller ends up with one reference to release: an existing handler gets one
    // more, a new one comes with its first.
    if (s_instance)
    {
        s_instance->AddRef();
        return s_instance;
    }
    return new ObjectLoaderHandler();
}

ObjectLoaderHandler::ObjectLoaderHandler()
{
    // The handler constructed last is the one AcquireInstance gives out, including one made
    // through MakeObjectLoaderHandler.
    s_instance = this;
    // SVG objects load through the reader of our own unless another is installed.
    if (!HalvenmarkResource::SVGLoader::HasFactory())
        HalvenmarkResource::SVGLoader::SetFactory(&HalvenmarkResource::SVGFileLoader::Make);
}

ObjectLoaderHandler::~ObjectLoaderHandler()
{
    // The entries go whether or not handles are still out, so no handle may be used or released
    // once the handler is gone.
    for (LoadedObjectEntry* entry : m_loadedObjects)
        DestroyEntry(entry);
    for (LoadedTextureEntry* entry : m_loadedTextures)
        DestroyEntry(entry);
    for (LoadedMDDEntry* entry : m_loadedMDDs)
        DestroyEntry(entry);
    for (LoadedMDDChunkAnimationEntry* entry : m_loadedMDDChunkAnimations)
        DestroyEntry(entry);
    // A handler made while another was current leaves that one in place.
    if (s_instance == this)
        s_instance = nullptr;
}

// ---- Factory -----------------------------------------------------------------------------

Object* ObjectLoaderHandler::CreateObject()
{
    // Object is the resource class itself, through the using declaration above. ReadObject adopts
    // the reference it is created with.
    return new Object();
}

ResourceMDDFile* ObjectLoaderHandler::CreateMDDFile()
{
    return new Fwd::MDDFile();
}

ResourceChunkAnimation* ObjectLoaderHandler::CreateMDDChunkAnimation()
{
    return new Fwd::MDDChunkAnimation();
}

HalvenmarkResource::ObjectLayer* ObjectLoaderHandler::CreateObjectLayer(Object* object)
{
    // Inside this namespace the bare name means the Fwd class, which goes out as its resource
    // base. The same holds for the mesh, subdivision level, geometry, morph and animation below,
    // while materials are plain resource classes.
    return new ObjectLayer(object);
}

HalvenmarkResource::Mesh* ObjectLoaderHandler::CreateMesh(HalvenmarkResource::ObjectLayer* layer)
{
    return new Mesh(layer);
}

HalvenmarkResource::SubdivisionLevel* ObjectLoaderHandler::CreateSubdivisionLevel(HalvenmarkResource::Mesh*)
{
    return new SubdivisionLevel();
}

HalvenmarkResource::MeshGeometry* ObjectLoaderHandler::CreateMeshGeometry(HalvenmarkResource::Mesh*,
                                                                          HalvenmarkResource::SubdivisionLevel*)
{
    return new MeshGeometry();
}

HalvenmarkResource::Material* ObjectLoaderHandler::CreateMaterial()
{
    return new HalvenmarkResource::Material();
}

HalvenmarkResource::SubMaterial* ObjectLoaderHandler::CreateSubMaterial()
{
    return new HalvenmarkResource::SubMaterial();
}

HalvenmarkResource::BaseMorph* ObjectLoaderHandler::CreateMorph()
{
    return new Morph();
}

HalvenmarkResource::PointLevelAnimation* ObjectLoaderHandler::CreatePointLevelAnimation()
{
    auto* animation = new PointLevelAnimation();
    animation->m_loop = 1;
    return animation;
}

namespace {

// Counts come from files: a byte size past 32 bits would wrap into a small
// buffer that holds the wrong data.
bool FitsInBuffer(uint64_t count, uint64_t elementSize, const char* what)
{
    // The product is formed in 64 bits, where two 32-bit factors cannot overflow. 1,073,741,823
    // indices of 4 bytes make 4,294,967,292 and pass; one index more makes 4,294,967,296 and is
    // refused.
    if (count * elementSize <= std::numeric_limits<uint32_t>::max())
        return true;
    HM_WARNING() << "Error: " << count << " " << what << " of " << elementSize << " bytes are too many for one buffer";
    return false;
}

} // namespace

Core::BaseIndexBuffer* ObjectLoaderHandler::CreateIndexBuffer(std::unique_ptr<uint8_t[]> data, uint32_t indexCount)
{
    if (!FitsInBuffer(indexCount, 4, "indices"))
        return nullptr;
    Core::Ref<D3D11::IndexBuffer> buffer(new D3D11::IndexBuffer(), Core::AdoptRef);
    if (!buffer->Create(indexCount * 4u, false, data.get()))
        return nullptr;
    // Ownership of the data passes on only after Create has succeeded. On the earlier returns the
    // unique_ptr still holds it and frees it.
    buffer->SetSystemMemoryData(data.release());
    return buffer.Detach();
}

Core::BaseVertexBuffer* ObjectLoaderHandler::CreateVertexBuffer(std::unique_ptr<uint8_t[]> data,
                                                                uint32_t vertexCount, uint32_t elementSize)
{
    // 200,000,000 vertices of 24 bytes need 4,800,000,000 bytes and are refused here. The 32-bit
    // product passed to Create would have wrapped to 505,032,704.
    if (!FitsInBuffer(vertexCount, elementSize, "vertices"))
        return nullptr;
    Core::Ref<D3D11::VertexBuffer> buffer(new D3D11::VertexBuffer(), Core::AdoptRef);
    if (!buffer->Create(vertexCount * elementSize, false, data.get()))
        return nullptr;
    buffer->SetSystemMemoryData(data.release(), true);
    return buffer.Detach();
}

// ---- Scene nodes -------------------------------------------------------------------------

Scenegraph::BaseNode* ObjectLoaderHandler::CreateSceneNode(Scenegraph::BaseNode* source)
{
    if (!source)
        return nullptr;
    using Maker = Scenegraph::BaseNode* (*)(ObjectLoaderHandler&);
    struct Row
    {
        uint32_t prime;
        // A plain function pointer, so the lambdas in the table cannot capture anything and get
        // the handler as an argument.
        Maker make;
    };
    // Kinds are tested in this order, so a node of several kinds becomes the
    // first of them; every transformable node is of the last kind.
    static const Row kRows[] = {
        {211, [](ObjectLoaderHandler& h) -> Scenegraph::BaseNode* { return h.CreateObjectNode(); }},
        {223, [](ObjectLoaderHandler& h) -> Scenegraph::BaseNode* { return h.CreateMorphNode(); }},
        {29, [](ObjectLoaderHandler& h) -> Scenegraph::BaseNode* { return h.CreateLightNode(); }},
        {5, [](ObjectLoaderHandler& h) -> Scenegraph::BaseNode* { return h.CreateCameraNode(); }},
        // The scene-graph bone carries all a skeleton needs; the render side
        // adds only the bone's editor drawing.
        {19, [](ObjectLoaderHandler&) -> Scenegraph::BaseNode* { return new Bone(); }},
        {227, [](ObjectLoaderHandler& h) -> Scenegraph::BaseNode* { return h.CreateMDDNode(); }},
        {1429, [](ObjectLoaderHandler& h) -> Scenegraph::BaseNode* { return h.CreateSplineDeformerNode(); }},
        {1447, [](ObjectLoaderHandler& h) -> Scenegraph::BaseNode* { return h.CreateClonerNode(); }},
        {1759, [](ObjectLoaderHandler& h) -> Scenegraph::BaseNode* { return h.CreatePlainEffectorNode(); }},
        {1777, [](ObjectLoaderHandler& h) -> Scenegraph::BaseNode* { return h.CreateRandomiseEffectorNode(); }},
        {1889, [](ObjectLoaderHandler& h) -> Scenegraph::BaseNode* { return h.CreateSineEffectorNode(); }},
        {1901, [](ObjectLoaderHandler& h) -> Scenegraph::BaseNode* { return h.CreateTargetEffectorNode(); }},
        // The fracture node's family is not built yet.
        {1783, [](ObjectLoaderHandler&) -> Scenegraph::BaseNode* { return nullptr; }},
        {1553, [](ObjectLoaderHandler& h) -> Scenegraph::BaseNode* { return h.CreateSplineNode(); }},
        {Scenegraph::kTransformablePrime,
         [](ObjectLoaderHandler&) -> Scenegraph::BaseNode* { return new Scenegraph::Node(); }},
    };
    for (const Row& row : kRows)
    {
        // A new kind that is also transformable needs its row above the last one, or it would
        // become a plain Scenegraph::Node.
        if (!source->IsAKindOf(row.prime))
            continue;
        // The first matching row decides even when it makes nothing: the fracture row's null is
        // returned as it is, and the search does not go on to the transformable row.
        Scenegraph::BaseNode* node = row.make(*this);
        // The maker returns a node with its defaults, and the source then copies itself into it.
        // The makers therefore need to know nothing of the source.
        if (node)
            source->CopyTo(node);
        return node;
    }
    // Reached only by a node of none of the listed kinds, which also means one that is not
    // transformable.
    return nullptr;
}

HalvenmarkResource::ObjectNode* ObjectLoaderHandler::CreateObjectNode()
{
    return new ObjectNode();
}

Scenegraph::Node* ObjectLoaderHandler::CreateMorphNode()
{
    return new MorphNode();
}

Scenegraph::Node* ObjectLoaderHandler::CreateMDDNode()
{
    return new MDDNode();
}

Scenegraph::Node* ObjectLoaderHandler::CreateSplineDeformerNode()
{
    return new SplineDeformerNode();
}

// Imported cloners and effectors keep their settings and links; the
// cloner draws its children with its own clone records.
Scenegraph::Node* ObjectLoaderHandler::CreateClonerNode()
{
    return new ClonerNode();
}

Scenegraph::Node* ObjectLoaderHandler::CreatePlainEffectorNode()
{
    return new PlainEffectorNode();
}

Scenegraph::Node* ObjectLoaderHandler::CreateRandomiseEffectorNode()
{
    return new RandomiseEffectorNode();
}

// Imported splines are drawable and share their knots with the GPU.
Scenegraph::SplineNode* ObjectLoaderHandler::CreateSplineNode()
{
    return new SplineNode();
}

Scenegraph::LightNode* ObjectLoaderHandler::CreateLightNode()
{
    // The bare name is this namespace's light, returned as its scene-graph base. CreateCameraNode
    // and CreateSplineNode work the same way.
    return new LightNode();
}

Scenegraph::CameraNode* ObjectLoaderHandler::CreateCameraNode()
{
    return new CameraNode();
}

// ---- Objects -----------------------------------------------------------------------------

ObjectLoaderHandler::ObjectHandle ObjectLoaderHandler::FindLoadedObject(const std::string& filename)
{
    // The handle is only lent, with no reference added. A caller that wants to keep it passes it
    // to AddObjectReference, and must not release it otherwise.
    LoadedObjectEntry* entry = FirstMatching(m_loadedObjects, filename);
    return entry ? &entry->m_object : nullptr;
}

Object* ObjectLoaderHandler::ReadObject(const std::string& filename, int32_t importFlag)
{
    std::string drive, folder, stem, extension;
    // The split works on the backslashed copy, while the importers further down get the name as
    // the caller wrote it.
    const std::string path = Backslashed(filename);
    Core::SplitPath(path, drive, folder, stem, extension);
    Core::Ref<Object> object(CreateObject(), Core::AdoptRef);
    // A ".hob" file beside the requested one comes first, whatever extension was asked for:
    // "C:/props/Ship.FBX" tries "C:\props\Ship.hob", and only if that fails does LoadFBX read the
    // file itself.
    if (object->LoadFromFile(drive + folder + stem + ".hob", *this))
        return object.Detach();
    // A damaged object file may have left part of itself behind: the import
    // starts on an empty object.
    object.Reset(CreateObject(), Core::AdoptRef);
    // Lower case lets ".FBX" find its importer. Any extension not listed, a missing one, or a
    // ".hob" that has just failed to load ends at LoadLightwave.
    const std::string lower = Core::ToLower(extension);
    bool loaded = false;
    if (lower == ".obj")
        loaded = object->LoadWavefront(filename, *this, importFlag);
    else if (lower == ".c4d")
        loaded = object->LoadCinema4D(filename, *this, importFlag);
    else if (lower == ".fbx")
        loaded = object->LoadFBX(filename, *this, importFlag);
    else if (lower == ".svg")
        loaded = object->LoadSVG(filename, *this, importFlag);
    else
        loaded = object->LoadLightwave(filename, *this, importFlag);
    // After a failed import the Ref still owns the object and drops it, so a half-filled one does
    // not reach the cache.
    return loaded ? object.Detach() : nullptr;
}

ObjectLoaderHandler::ObjectHandle ObjectLoaderHandler::LoadObject(const std::string& filename, int32_t importFlag)
{
    // importFlag takes effect only when the file is really read. A shared entry keeps the data of
    // its earlier import whatever flag is passed now, and a reload gives all holders the data read
    // with the latest flag.
    return LoadShared(m_loadedObjects, filename, &LoadedObjectEntry::m_object,
                      [&] { return ReadObject(filename, importFlag); });
}

ObjectLoaderHandler::ObjectHandle ObjectLoaderHandler::AddLoadedObject(Object* object, const std::string& name)
{
    // A null object makes no entry. An existing entry of the same name is not looked for, so
    // adding a name twice leaves two entries with separate handles.
    if (!object)
        return nullptr;
    // The entry holds a reference of its own.
    auto* entry = new LoadedObjectEntry(name, name, Core::Ref<Object>(object).Detach());
    // The entry's first reference belongs to the handle returned here, so ReleaseObject on it
    // removes the entry, unless AddObjectReference or a load has added more.
    m_loadedObjects.push_back(entry);
    return &entry->m_object;
}

void ObjectLoaderHandler::ReleaseObject(ObjectHandle handle)
{
    ReleaseHandle(m_loadedObjects, handle, &LoadedObjectEntry::m_object);
}

ObjectLoaderHandler::ObjectHandle ObjectLoaderHandler::AddObjectReference(ObjectHandle handle)
{
    for (LoadedObjectEntry* entry : m_loadedObjects)
    {
        // Only the address is compared, so a null handle or one whose entry has gone gives null
        // and changes no count. A handle that is found comes back unchanged and needs one more
        // ReleaseObject.
        if (&entry->m_object == handle)
        {
            entry->AddRef();
            return handle;
        }
    }
    return nullptr;
}

// ---- Point caches ------------------------------------------------------------------------

ObjectLoaderHandler::MDDHandle ObjectLoaderHandler::FindLoadedMDD(const std::string& filename)
{
    // Lent without a reference, like the result of FindLoadedObject. A caller that wants to hold
    // the file asks LoadMDD, which counts the handle.
    LoadedMDDEntry* entry = FirstMatching(m_loadedMDDs, filename);
    return entry ? &entry->m_mddFile : nullptr;
}

ObjectLoaderHandler::MDDHandle ObjectLoaderHandler::LoadMDD(const std::string& filename)
{
    return LoadShared(m_loadedMDDs, filename, &LoadedMDDEntry::m_mddFile, [&] { return ReadMDD(filename); });
}

ResourceMDDFile* ObjectLoaderHandler::ReadMDD(const std::string& filename)
{
    Core::Ref<ResourceMDDFile> file(CreateMDDFile(), Core::AdoptRef);
    // Detach passes the reference on to the cache entry only after a successful load; otherwise
    // the Ref drops the file and LoadShared gets null.
    return file && file->Load(filename) ? file.Detach() : nullptr;
}

void ObjectLoaderHandler::ReleaseMDD(MDDHandle handle)
{
    ReleaseHandle(m_loadedMDDs, handle, &LoadedMDDEntry::m_mddFile);
}

ObjectLoaderHandler::ChunkAnimationHandle ObjectLoaderHandler::FindLoadedMDDChunkAnimation(
    const std::string& filename)
{
    LoadedMDDChunkAnimationEntry* entry = FirstMatching(m_loadedMDDChunkAnimations, filename);
    return entry ? &entry->m_chunkAnimation : nullptr;
}

ObjectLoaderHandler::ChunkAnimationHandle ObjectLoaderHandler::LoadMDDChunkAnimation(const std::string& filename)
{
    // Same steps as LoadMDD but over a cache of its own, so a point cache and a chunk animation
    // with the same file name never share an entry.
    return LoadShared(m_loadedMDDChunkAnimations, filename, &LoadedMDDChunkAnimationEntry::m_chunkAnimation,
                      [&] { return ReadMDDChunkAnimation(filename); });
}

ResourceChunkAnimation* ObjectLoaderHandler::ReadMDDChunkAnimation(const std::string& filename)
{
    Core::Ref<ResourceChunkAnimation> animation(CreateMDDChunkAnimation(), Core::AdoptRef);
    return animation && animation->Load(filename) ? animation.Detach() : nullptr;
}

void ObjectLoaderHandler::ReleaseMDDChunkAnimation(ChunkAnimationHandle handle)
{
    ReleaseHandle(m_loadedMDDChunkAnimations, handle, &LoadedMDDChunkAnimationEntry::m_chunkAnimation);
}

// ---- Textures ----------------------------------------------------------------------------

ObjectLoaderHandler::LoadedTextureEntry* ObjectLoaderHandler::FindTextureEntry(const std::string& name) const
{
    // Whole names are compared, without the file-name shortcut of MatchesName, so "a\wood.dds" and
    // "b\wood.dds" stay two textures.
    for (LoadedTextureEntry* entry : m_loadedTextures)
        if (entry->HasName(name))
            return entry;
    return nullptr;
}

D3D11::Texture* ObjectLoaderHandler::GetGeneratedTexture(const char* name, uint32_t texel)
{
    if (LoadedTextureEntry* entry = FindTextureEntry(name); entry && entry->m_texture)
    {
        // The temporary Ref adds a reference and Detach leaves it with the caller, who has to
        // release it. The entry keeps its own.
        return Core::Ref<D3D11::Texture>(entry->m_texture).Detach();
    }
    Core::Ref<D3D11::Texture> texture(new D3D11::Texture(), Core::AdoptRef);
    // One texel of 4 bytes, so the row length is 4 as well. If creation fails nothing is cached,
    // and the next call tries again.
    if (!texture->Create(1, 1, 1, D3D11::Texture::Format::B8G8R8A8_Unorm, false, &texel, 4))
        return nullptr;
    texture->SetName(name);
    // The entry adds its reference to the lent pointer, then Detach hands over the first one.
    // After this call the texture has two: one in the cache and one with the caller.
    m_loadedTextures.push_back(new LoadedTextureEntry(name, texture.Get()));
    return texture.Detach();
}

D3D11::Texture* ObjectLoaderHandler::GetDefaultTexture()
{
    return GetGeneratedTexture(kDefaultTextureName, kDefaultTexel);
}

D3D11::Texture* ObjectLoaderHandler::GetDefaultNormalMap()
{
    return GetGeneratedTexture(kDefaultNormalMapName, kDefaultNormalTexel);
}

D3D11::Texture* ObjectLoaderHandler::LoadTextureFile(const std::string& path)
{
    Core::Ref<D3D11::Texture> texture(new D3D11::Texture(), Core::AdoptRef);
    if (!texture->LoadFromFile(path))
        return nullptr;
    texture->SetName(path);
    return texture.Detach();
}

D3D11::Texture* ObjectLoaderHandler::GetTexture(const std::string& name)
{
    // The name is used as given, with no search relative to another file; that is what
    // LoadObjectTexture does.
    if (LoadedTextureEntry* entry = FindTextureEntry(name); entry && entry->m_texture)
    {
        return Core::Ref<D3D11::Texture>(entry->m_texture).Detach();
    }
    // The two built-in names are tested before the disk, so neither is ever opened as a file. This
    // test is exact in case, unlike the cache lookup above.
    if (name == kDefaultTextureName)
        return GetDefaultTexture();
    if (name == kDefaultNormalMapName)
        return GetDefaultNormalMap();
    if (D3D11::Texture* texture = LoadTextureFile(name))
    {
        m_loadedTextures.push_back(new LoadedTextureEntry(name, texture));
        return texture;
    }
    HM_REPORT(Core::Assert, "false") << "unable to load texture: " << name;
    // The failure is not cached under the name, so the next request tries the file again. The
    // result is null only if the default texture cannot be created either.
    return GetDefaultTexture();
}

std::string ObjectLoaderHandler::ResolveObjectTexture(std::string& name, const std::string& referencingFile) const
{
    // A file the user has located for this resource stands for the name.
    if (const HalvenmarkResource::ObjectImportProperties* properties = GetImportProperties())
    {
        // Folders are ignored here: with "e:\new\wood.png" among the located files,
        // "c:\maps\wood.png" becomes "e:\new\wood.png", and the first match wins. The name is
        // changed in place, so the caller's warnings and missing-file list show the replacement.
        const std::string wanted = FileNameOf(name);
        for (const std::string& resolved : properties->m_resolvedFiles)
        {
            if (SameName(FileNameOf(resolved), wanted))
            {
                name = resolved;
                break;
            }
        }
    }
    // "c:maps\wood.png" is relative to the drive's current folder on the
    // machine that wrote it; here it can only mean the drive's root.
    if (name.size() > 2 && name[1] == ':' && name[2] != '\\' && name[2] != '/')
    {
        const char drive = static_cast<char>(std::tolower(static_cast<unsigned char>(name[0])));
        // In "c:maps\wood.png" the character after the colon is 'm', so a backslash goes in at
        // index 2 and gives "c:\maps\wood.png". Other drive letters are left as they are.
        if (drive >= 'c' && drive <= 'g')
            name.insert(2, 1, '\\');
    }
    Core::FileUtils::ToBackslashes(name);

    const std::string preferred = HalvenmarkResource::ResolveFilePathPreferExtension(name, referencingFile, ".dds");
    // An empty path means the texture was not found. LoadObjectTexture answers it with a warning
    // and an entry in the missing files.
    if (preferred.empty())
        return preferred;
    // Resolved again without the preference, to get the file as it was named. For "wood.png" the
    // two results may be "wood.dds" and "wood.png", and the compressed one is used only if it is
    // newer.
    const std::string source = HalvenmarkResource::ResolveFilePath(name, referencingFile);
    // A compressed copy made before its source was last edited is stale. The
    // archive keeps no times worth comparing.
    if (!source.empty() && preferred != source && !Core::GetActiveArchive() &&
        !Core::FileUtils::IsFileNewer(preferred, source))
        return source;
    // Also reached when both results are the same path, or when only the preferred file was found
    // and there is nothing to compare it with.
    return preferred;
}

D3D11::Texture* ObjectLoaderHandler::LoadObjectTexture(const std::string& textureName, bool /*normalMap*/,
                                                       const std::string& referencingFile)
{
    // Without a device, or for an empty name, the result is null with no warning and no missing
    // file recorded.
    if (!D3D11::g_renderDevice || textureName.empty())
        return nullptr;
    std::string name = textureName;
    const std::string path = ResolveObjectTexture(name, referencingFile);
    if (path.empty())
    {
        HM_WARNING() << TextureNotFound(referencingFile, name);
        AddMissingFile(name);
        return nullptr;
    }
    // The key is the resolved path and not the name as written, so different references that lead
    // to one file share an entry.
    LoadedTextureEntry* entry = FindTextureEntry(path);
    // Only an archive makes a cached texture final here. Search paths, which count in
    // FilesAreFixed, do not, and the file is read again.
    if (entry && entry->m_texture && Core::GetActiveArchive())
    {
        return Core::Ref<D3D11::Texture>(entry->m_texture).Detach();
    }
    D3D11::Texture* texture = LoadTextureFile(path);
    if (!texture)
    {
        HM_REPORT(Core::Assert, "false") << "unable to load texture: " << path;
        HM_WARNING() << TextureNotLoaded(referencingFile, name, path);
        AddMissingFile(name);
        // Unlike GetTexture, no default texture stands in, so callers have to handle null. An
        // entry that already existed keeps its earlier texture.
        return nullptr;
    }
    if (entry)
        entry->SetTexture(texture);
    else
        m_loadedTextures.push_back(new LoadedTextureEntry(path, texture));
    return texture;
}

void ObjectLoaderHandler::GenerateMipMaps()
{
    // The device layer's pass leaves alone what needs no chain: textures of
    // several levels, of 4 texels or fewer on a side, block-compressed ones,
    // and those with unordered access (with a warning).
    constexpr uint32_t kAllLevels = 32;
    // Covers the textures cached at the time of the call; those loaded later need another one. 32
    // is above the 15 levels of a 16384-texel side, the largest Direct3D 11 allows.
    for (LoadedTextureEntry* entry : m_loadedTextures)
        if (entry->m_texture)
            entry->m_texture->GenerateMipMaps(kAllLevels);
}

Core::Ref<HalvenmarkResource::BaseObjectLoaderHandler> MakeObjectLoaderHandler()
{
    // Makes a new handler even if one is current, where AcquireInstance would share it. The
    // returned Ref adopts the first reference, so dropping it ends the handler unless others hold
    // it.
    return Core::Ref<HalvenmarkResource::BaseObjectLoaderHandler>(new ObjectLoaderHandler, Core::AdoptRef);
}

} // namespace Halvenmark::Fwd
