#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "Base/RefCounter.h"
#include "Core/System/Array.h"

namespace Halvenmark::Core {
class BaseIndexBuffer;
class BaseVertexBuffer;
}
namespace Halvenmark::D3D11 {
class Texture;
}
namespace Halvenmark::Scenegraph {
class BaseNode;
class Bone;
class CameraNode;
class LightNode;
class Node;
class SplineNode;
}

namespace Halvenmark::HalvenmarkResource {

class BaseMorph;
class Material;
class MDDFile;
class Mesh;
class MeshGeometry;
class Object;
class ObjectImportProperties;
class ObjectLayer;
class ObjectNode;
class PointLevelAnimation;
class SubdivisionLevel;
class SubMaterial;

// The factory through which the object library creates everything it builds
// (objects, layers, meshes, geometry, materials, morphs, point caches, GPU
// buffers, textures and scene nodes), so that the render side can hand out
// its own GPU-ready subclasses and share loaded files between resources. It
// also carries the state of the load in progress: the import options lent for
// it, its messages and the files it could not find.
//
// "New" objects come with one reference for the caller (or, for classes
// without a reference count, owned by the caller). Everything runs on the main
// thread; nothing here is locked.
class BaseObjectLoaderHandler : public Core::RefCounter
{
public:
    // The address of the object slot inside a shared cache entry. It stays
    // valid while the entry lives; reloading the file puts the new object
    // into the same slot, so every holder sees it.
    using ObjectHandle = Object**;
    using MDDHandle = MDDFile**;

    // The bones that deform one layer of an object a scene shows: the layer
    // index and the bone nodes below the first object node showing it,
    // parents before children.
    struct LayerSkeleton
    {
        int32_t m_layerIndex = 0;
        Core::Array<Scenegraph::Bone*> m_bones;
    };
    // One entry per distinct layer index, in the order the scene shows them.
    using SkeletonList = std::vector<LayerSkeleton>;

    BaseObjectLoaderHandler() = default;
    ~BaseObjectLoaderHandler() override;
    BaseObjectLoaderHandler(const BaseObjectLoaderHandler&) = delete;
    BaseObjectLoaderHandler& operator=(const BaseObjectLoaderHandler&) = delete;

    virtual Object* CreateObject() = 0;
    virtual MDDFile* CreateMDDFile() = 0;
    // A new layer of the object (not yet added to it).
    virtual ObjectLayer* CreateObjectLayer(Object* object) = 0;
    // A new mesh of the layer (not yet added to it).
    virtual Mesh* CreateMesh(ObjectLayer* layer) = 0;
    virtual SubdivisionLevel* CreateSubdivisionLevel(Mesh* mesh) = 0;
    virtual MeshGeometry* CreateMeshGeometry(Mesh* mesh, SubdivisionLevel* level) = 0;
    virtual Material* CreateMaterial() = 0;
    virtual SubMaterial* CreateSubMaterial() = 0;
    virtual BaseMorph* CreateMorph() = 0;
    // An engine node of the source's kind with the source's settings copied
    // into it, or null when the kind is not one the handler makes.
    virtual Scenegraph::BaseNode* CreateSceneNode(Scenegraph::BaseNode* source) = 0;
    // A buffer of `indexCount` 32-bit indices made from `data` (indexCount x 4
    // bytes), which the buffer keeps as its CPU-side copy.
    virtual Core::BaseIndexBuffer* CreateIndexBuffer(std::unique_ptr<uint8_t[]> data, uint32_t indexCount) = 0;
    // A buffer of vertexCount x elementSize bytes made from `data`, which the
    // buffer keeps as its CPU-side copy.
    virtual Core::BaseVertexBuffer* CreateVertexBuffer(std::unique_ptr<uint8_t[]> data, uint32_t vertexCount,
                                                       uint32_t elementSize) = 0;
    // The shared white texture and flat normal map (one reference each).
    virtual D3D11::Texture* GetDefaultTexture() = 0;
    virtual D3D11::Texture* GetDefaultNormalMap() = 0;
    // The texture a loaded file names, found by the resolution rules below
    // relative to `referencingFile` (the object or scene naming it); one
    // reference, or null when it is not found or does not load. `normalMap`
    // is set when the texture is asked for a normal-map slot.
    virtual D3D11::Texture* LoadObjectTexture(const std::string& name, bool normalMap,
                                              const std::string& referencingFile) = 0;
    // The texture of that name, loaded or shared (one reference).
    virtual D3D11::Texture* GetTexture(const std::string& name) = 0;

    // The entry already loaded under the name, or null; no reference taken.
    virtual ObjectHandle FindLoadedObject(const std::string& filename) = 0;
    // The entry of the file's object with one reference on it, or null.
    virtual ObjectHandle LoadObject(const std::string& filename, int32_t importFlag = 0) = 0;
    // The same load for a scene whose bones deform the listed layers. The
    // object's data does not depend on them (a layer's bones are bound to
    // bone nodes by name when its object node renders), so the entry is the
    // one the plain load answers; a handler that keeps per-layer bones
    // overrides it.
    virtual ObjectHandle LoadObject(const std::string& filename, const SkeletonList& skeletons);
    // Registers an existing object under the name; its entry, one reference.
    virtual ObjectHandle AddLoadedObject(Object* object, const std::string& name) = 0;
    // Gives back one reference on the entry; unknown handles are ignored.
    virtual void ReleaseObject(ObjectHandle handle) = 0;
    virtual MDDHandle FindLoadedMDD(const std::string& filename) = 0;
    virtual MDDHandle LoadMDD(const std::string& filename) = 0;
    virtual void ReleaseMDD(MDDHandle handle) = 0;

    virtual PointLevelAnimation* CreatePointLevelAnimation() = 0;
    virtual ObjectNode* CreateObjectNode() = 0;
    virtual Scenegraph::Node* CreateMorphNode() = 0;
    virtual Scenegraph::Node* CreateMDDNode() = 0;
    virtual Scenegraph::Node* CreateSplineDeformerNode() = 0;
    virtual Scenegraph::Node* CreateClonerNode() = 0;
    // Effectors exist only where the render side makes them; null here.
    virtual Scenegraph::Node* CreatePlainEffectorNode();
    virtual Scenegraph::Node* CreateTargetEffectorNode();
    virtual Scenegraph::Node* CreateRandomiseEffectorNode();
    virtual Scenegraph::Node* CreateSineEffectorNode();
    virtual Scenegraph::SplineNode* CreateSplineNode() = 0;
    // Plain scene-graph lights and cameras unless the render side has its own.
    virtual Scenegraph::LightNode* CreateLightNode();
    virtual Scenegraph::CameraNode* CreateCameraNode();
    // Gives the cached textures their mip chains; nothing to do here.
    virtual void GenerateMipMaps();

    // Empties both lists, keeping their storage, before a load.
    void ClearLoadMessages();
    void AddLoadMessage(const std::string& message);
    void AddMissingFile(const std::string& filename);
    const std::vector<std::string>& GetLoadMessages() const { return m_loadMessages; }
    const std::vector<std::string>& GetMissingFiles() const { return m_missingFiles; }

    ObjectImportProperties* GetImportProperties() const { return m_importProperties; }
    void SetImportProperties(ObjectImportProperties* properties) { m_importProperties = properties; }

    // The options of the load in progress, lent by the resource that starts
    // it and taken back afterwards; null between loads.
    ObjectImportProperties* m_importProperties = nullptr;
    // The error messages of the current load.
    std::vector<std::string> m_loadMessages;
    // The file names the current load could not find or read.
    std::vector<std::string> m_missingFiles;
};

// ---- Finding the files a loaded file names -----------------------------------
// Names written inside imported files were valid on the machine that made
// them. They are looked for, in order: as written; relative to the folder of
// the referencing file and to its parent; by their file name in "tex\",
// "texture\" and "textures\" beside the referencing file; relative to each
// further ancestor folder, nearest first; and last by their file name beside
// the referencing file. Candidates keep the backslash form and are opened
// through the file stream, so the mounted archive, the search paths and
// case-insensitive disk lookup all apply.

// The first candidate that exists, or "" when none does.
std::string ResolveFilePath(const std::string& name, const std::string& referencingFile);
// The name with its extension replaced by `extension` (dot included) is
// resolved, then the name as it is; the first when found, else the second.
std::string ResolveFilePathPreferExtension(const std::string& name, const std::string& referencingFile,
                                           const std::string& extension);
// True when the path opens for reading and has a folder part: a bare file
// name never counts, whatever the current folder holds.
bool IsExistingFile(const std::string& path);
// The drive ("c:" or ""), the folder with its trailing separator, and the file
// name with its extension.
std::string GetPathDrive(const std::string& path);
std::string GetPathFolder(const std::string& path);
std::string GetPathFileName(const std::string& path);
// The folder one level up, always rooted: \a\b\c\ gives \a\b\, a\b\ gives \a\,
// and \a\, \ and "" give \. Only backslashes separate, and a run of them
// counts as one.
std::string GetParentFolder(const std::string& folder);

} // namespace Halvenmark::HalvenmarkResource
