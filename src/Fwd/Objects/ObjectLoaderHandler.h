#pragma once

#include <cstdint>
#include <list>
#include <string>

#include "Resource/BaseObjectLoaderHandler.h"

namespace Halvenmark::Fwd {

// Stand-in of the render-side object loader: the shared cache of loaded
// objects (handles are the addresses of the entries' object slots), the
// render-side meshes, levels and geometries, the model classes and the GPU
// buffers. It reads no object files, textures or point caches and makes no
// morphs or scene nodes: LoadObject of a file not in the cache answers null
// with a message, so resources that need a load stay placeholders. The
// loading work replaces it with the full handler.
class ObjectLoaderHandler : public HalvenmarkResource::BaseObjectLoaderHandler
{
public:
    ObjectLoaderHandler() = default;
    ~ObjectLoaderHandler() override;

    HalvenmarkResource::Object* CreateObject() override;
    HalvenmarkResource::MDDFile* CreateMDDFile() override { return nullptr; }
    HalvenmarkResource::ObjectLayer* CreateObjectLayer(HalvenmarkResource::Object* object) override;
    HalvenmarkResource::Mesh* CreateMesh(HalvenmarkResource::ObjectLayer* layer) override;
    HalvenmarkResource::SubdivisionLevel* CreateSubdivisionLevel(HalvenmarkResource::Mesh* mesh) override;
    HalvenmarkResource::MeshGeometry* CreateMeshGeometry(HalvenmarkResource::Mesh* mesh,
                                                         HalvenmarkResource::SubdivisionLevel* level) override;
    HalvenmarkResource::Material* CreateMaterial() override;
    HalvenmarkResource::SubMaterial* CreateSubMaterial() override;
    HalvenmarkResource::BaseMorph* CreateMorph() override { return nullptr; }
    Scenegraph::BaseNode* CreateSceneNode(Scenegraph::BaseNode*) override { return nullptr; }
    Core::BaseIndexBuffer* CreateIndexBuffer(std::unique_ptr<uint8_t[]> data, uint32_t indexCount) override;
    Core::BaseVertexBuffer* CreateVertexBuffer(std::unique_ptr<uint8_t[]> data, uint32_t vertexCount,
                                               uint32_t elementSize) override;
    D3D11::Texture* GetDefaultTexture() override { return nullptr; }
    D3D11::Texture* GetDefaultNormalMap() override { return nullptr; }
    D3D11::Texture* LoadObjectTexture(const std::string&, bool, const std::string&) override { return nullptr; }
    D3D11::Texture* GetTexture(const std::string&) override { return nullptr; }

    // Names compare without case and with either slash.
    ObjectHandle FindLoadedObject(const std::string& filename) override;
    ObjectHandle LoadObject(const std::string& filename, int32_t importFlag = 0) override;
    // The entry takes a reference to the object.
    ObjectHandle AddLoadedObject(HalvenmarkResource::Object* object, const std::string& name) override;
    // The last reference frees the entry and releases its object.
    void ReleaseObject(ObjectHandle handle) override;
    MDDHandle FindLoadedMDD(const std::string&) override { return nullptr; }
    MDDHandle LoadMDD(const std::string&) override { return nullptr; }
    void ReleaseMDD(MDDHandle) override {}

    HalvenmarkResource::PointLevelAnimation* CreatePointLevelAnimation() override;
    HalvenmarkResource::ObjectNode* CreateObjectNode() override { return nullptr; }
    Scenegraph::Node* CreateMorphNode() override { return nullptr; }
    Scenegraph::Node* CreateMDDNode() override { return nullptr; }
    Scenegraph::Node* CreateSplineDeformerNode() override { return nullptr; }
    Scenegraph::Node* CreateClonerNode() override { return nullptr; }
    Scenegraph::SplineNode* CreateSplineNode() override { return nullptr; }

    int32_t GetNumLoadedObjects() const { return static_cast<int32_t>(m_entries.size()); }

private:
    struct Entry
    {
        HalvenmarkResource::Object* object = nullptr; // first member: the handle points here
        std::string name;
        int32_t references = 0;
    };

    std::list<Entry> m_entries;
};

} // namespace Halvenmark::Fwd
