#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "Base/Ref.h"
#include "Base/RefCounter.h"
#include "Resource/BaseObjectLoaderHandler.h"

namespace Halvenmark::HalvenmarkResource {
class MDDChunkAnimation;
}

namespace Halvenmark::Fwd {

// The render side's object loader: the object library builds GPU-ready
// objects through it (render-side layers, meshes, geometries, morphs, point
// caches and engine scene nodes), and its caches share loaded objects, point
// caches, chunked point caches and textures between every resource that
// names the same file. It also owns the generated fallback textures and the
// mip pass over loaded textures.
//
// There is one handler at a time: resources take the current one with a
// reference of their own (AcquireInstance) and the last release ends it.
//
// Handles are the addresses of the object slots inside cache entries: a
// reload puts the new object into the same slot, so every holder sees it.
// An object, point-cache or chunk entry's reference count is the number of
// handles given out for it; the cache list holds none.
class ObjectLoaderHandler : public HalvenmarkResource::BaseObjectLoaderHandler
{
public:
    using ChunkAnimationHandle = HalvenmarkResource::MDDChunkAnimation**;

    // Names the generated textures are cached and named under.
    static constexpr const char* kDefaultTextureName = "_generated_default_texture_";
    static constexpr const char* kDefaultNormalMapName = "_generated_default_normalmap_";
    static constexpr uint32_t kDefaultTexel = 0xFFFFFFFFu;
    // Bytes in memory FF 80 FF 80: a flat normal in B8G8R8A8.
    static constexpr uint32_t kDefaultNormalTexel = 0x80FF80FFu;

    // What the caches share: the key's file name and every full name the
    // entry has been asked for (the first is the one it was made for).
    class BaseSharedEntry : public Core::RefCounter
    {
    public:
        BaseSharedEntry(const std::string& fileName, const std::string& name);
        // One of the names, without regard to case or slash direction.
        bool HasName(const std::string& name) const;
        // HasName, or the name's file name (with extension) is the key's.
        bool MatchesName(const std::string& name) const;
        void AddName(const std::string& name);

        std::string m_fileName;
        std::vector<std::string> m_names;
    };

    class LoadedObjectEntry : public BaseSharedEntry
    {
    public:
        // Takes over the caller's reference on the object.
        LoadedObjectEntry(const std::string& fileName, const std::string& name, HalvenmarkResource::Object* object);
        ~LoadedObjectEntry() override;
        HalvenmarkResource::Object* m_object = nullptr; // the handle addresses this slot
    };

    class LoadedTextureEntry : public BaseSharedEntry
    {
    public:
        // Takes a reference of its own on the texture.
        LoadedTextureEntry(const std::string& name, D3D11::Texture* texture);
        // Holds the new texture (a reference of its own) after releasing the
        // old one; null is refused with a report and empties the entry.
        void SetTexture(D3D11::Texture* texture);
        Core::Ref<D3D11::Texture> m_texture;
    };

    class LoadedMDDEntry : public BaseSharedEntry
    {
    public:
        LoadedMDDEntry(const std::string& fileName, const std::string& name, HalvenmarkResource::MDDFile* file);
        ~LoadedMDDEntry() override;
        HalvenmarkResource::MDDFile* m_mddFile = nullptr;
    };

    class LoadedMDDChunkAnimationEntry : public BaseSharedEntry
    {
    public:
        LoadedMDDChunkAnimationEntry(const std::string& fileName, const std::string& name,
                                     HalvenmarkResource::MDDChunkAnimation* animation);
        ~LoadedMDDChunkAnimationEntry() override;
        HalvenmarkResource::MDDChunkAnimation* m_chunkAnimation = nullptr;
    };

    // The current handler; null when there is none.
    static ObjectLoaderHandler* s_instance;
    // The current handler with one more reference for the caller, or a new
    // one (its creation reference for the caller) when there is none.
    static ObjectLoaderHandler* AcquireInstance();

    // Becomes the current handler.
    ObjectLoaderHandler();
    ~ObjectLoaderHandler() override;

    HalvenmarkResource::Object* CreateObject() override;
    HalvenmarkResource::MDDFile* CreateMDDFile() override;
    HalvenmarkResource::ObjectLayer* CreateObjectLayer(HalvenmarkResource::Object* object) override;
    HalvenmarkResource::Mesh* CreateMesh(HalvenmarkResource::ObjectLayer* layer) override;
    HalvenmarkResource::SubdivisionLevel* CreateSubdivisionLevel(HalvenmarkResource::Mesh* mesh) override;
    HalvenmarkResource::MeshGeometry* CreateMeshGeometry(HalvenmarkResource::Mesh* mesh,
                                                         HalvenmarkResource::SubdivisionLevel* level) override;
    HalvenmarkResource::Material* CreateMaterial() override;
    HalvenmarkResource::SubMaterial* CreateSubMaterial() override;
    HalvenmarkResource::BaseMorph* CreateMorph() override;
    // The first kind of the source in the fixed table order decides; a kind
    // whose engine node this build lacks answers null.
    Scenegraph::BaseNode* CreateSceneNode(Scenegraph::BaseNode* source) override;
    Core::BaseIndexBuffer* CreateIndexBuffer(std::unique_ptr<uint8_t[]> data, uint32_t indexCount) override;
    Core::BaseVertexBuffer* CreateVertexBuffer(std::unique_ptr<uint8_t[]> data, uint32_t vertexCount,
                                               uint32_t elementSize) override;
    D3D11::Texture* GetDefaultTexture() override;
    D3D11::Texture* GetDefaultNormalMap() override;
    D3D11::Texture* LoadObjectTexture(const std::string& name, bool normalMap,
                                      const std::string& referencingFile) override;
    D3D11::Texture* GetTexture(const std::string& name) override;

    ObjectHandle FindLoadedObject(const std::string& filename) override;
    ObjectHandle LoadObject(const std::string& filename, int32_t importFlag = 0) override;
    ObjectHandle AddLoadedObject(HalvenmarkResource::Object* object, const std::string& name) override;
    void ReleaseObject(ObjectHandle handle) override;
    // One more reference on the entry of a handle already given out, for a
    // second holder; nothing is read again. Null for a handle no entry owns.
    ObjectHandle AddObjectReference(ObjectHandle handle);
    MDDHandle FindLoadedMDD(const std::string& filename) override;
    MDDHandle LoadMDD(const std::string& filename) override;
    void ReleaseMDD(MDDHandle handle) override;

    HalvenmarkResource::PointLevelAnimation* CreatePointLevelAnimation() override;
    HalvenmarkResource::ObjectNode* CreateObjectNode() override;
    Scenegraph::Node* CreateMorphNode() override;
    Scenegraph::Node* CreateMDDNode() override;
    Scenegraph::Node* CreateSplineDeformerNode() override;
    Scenegraph::Node* CreateClonerNode() override;
    Scenegraph::Node* CreatePlainEffectorNode() override;
    Scenegraph::Node* CreateRandomiseEffectorNode() override;
    Scenegraph::SplineNode* CreateSplineNode() override;
    Scenegraph::LightNode* CreateLightNode() override;
    Scenegraph::CameraNode* CreateCameraNode() override;
    // Gives every cached texture of one level, larger than 4 x 4, a full mip
    // chain from the device layer's generator; block-compressed textures and
    // those with unordered access are left alone.
    void GenerateMipMaps() override;

    virtual HalvenmarkResource::MDDChunkAnimation* CreateMDDChunkAnimation();
    virtual ChunkAnimationHandle FindLoadedMDDChunkAnimation(const std::string& filename);
    virtual ChunkAnimationHandle LoadMDDChunkAnimation(const std::string& filename);
    virtual void ReleaseMDDChunkAnimation(ChunkAnimationHandle handle);

    // The first texture entry that has the name.
    LoadedTextureEntry* FindTextureEntry(const std::string& name) const;

    int32_t GetNumLoadedObjects() const { return static_cast<int32_t>(m_loadedObjects.size()); }
    int32_t GetNumLoadedTextures() const { return static_cast<int32_t>(m_loadedTextures.size()); }
    int32_t GetNumLoadedMDDs() const { return static_cast<int32_t>(m_loadedMDDs.size()); }
    int32_t GetNumLoadedMDDChunkAnimations() const { return static_cast<int32_t>(m_loadedMDDChunkAnimations.size()); }

    std::vector<LoadedObjectEntry*> m_loadedObjects;
    std::vector<LoadedTextureEntry*> m_loadedTextures;
    std::vector<LoadedMDDEntry*> m_loadedMDDs;
    std::vector<LoadedMDDChunkAnimationEntry*> m_loadedMDDChunkAnimations;

protected:
    // Reads the object a request names: the program's own object file of the
    // same drive, folder and stem first, else the importer the extension
    // chooses. A new object with one reference, or null.
    virtual HalvenmarkResource::Object* ReadObject(const std::string& filename, int32_t importFlag);
    // Reads a point cache or a chunked point cache with its reader; a new
    // object with one reference, or null.
    virtual HalvenmarkResource::MDDFile* ReadMDD(const std::string& filename);
    virtual HalvenmarkResource::MDDChunkAnimation* ReadMDDChunkAnimation(const std::string& filename);

private:
    D3D11::Texture* GetGeneratedTexture(const char* name, uint32_t texel);
    // Loads the texture file and names the texture with the path; null with
    // no report when it does not load.
    static D3D11::Texture* LoadTextureFile(const std::string& path);
    // The path a texture name written in an object resolves to, after the
    // fix-ups of names from other machines; "" when nothing is found.
    std::string ResolveObjectTexture(std::string& name, const std::string& referencingFile) const;
};

} // namespace Halvenmark::Fwd
