/*
 * Builds resource objects on the heap without a GPU device, so object code can be run and checked
 * in tests. Buffers hold plain byte arrays, and textures are bare D3D11::Texture objects that
 * carry just a name. Calls for a texture, the two defaults included, meet in GetTexture, which
 * logs the name and shares one texture per name. The Make helpers copy a test's own data and then
 * go through the same virtual Create calls as the loader's users. The counters and lists are
 * public, so a test reads them directly afterwards.
 */
#pragma once

#include <cstdint>
#include <cstring>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "Base/Ref.h"
#include "D3D11/Texture.h"
#include "D3D11/VertexBuffer.h"
#include "Resource/BaseObjectLoaderHandler.h"
#include "Resource/Material.h"
#include "Resource/Mesh.h"
#include "Resource/MeshGeometry.h"
#include "Resource/Morph.h"
#include "Resource/Object.h"
#include "Resource/PointLevelAnimation.h"
#include "Resource/SubdivisionLevel.h"
#include "Resource/SubMaterial.h"

namespace Halvenmark::HalvenmarkResource::Testing {

// Buffers that keep only their CPU-side copy: what the object file reads and
// writes of them.
class CpuVertexBuffer : public Core::BaseVertexBuffer
{
public:
    CpuVertexBuffer(std::unique_ptr<uint8_t[]> data, uint32_t size) : m_size(size)
    {
        // release() ends the unique_ptr's hold on the array, so this constructor frees nothing and
        // the base class is left with the raw pointer.
        SetSystemMemoryData(data.release(), true);
    }
    uint32_t GetSize() const override { return m_size; }

private:
    // In bytes, not vertices: CreateVertexBuffer passes the product, so 3 vertices of 12 bytes
    // give 36.
    uint32_t m_size;
};

class CpuIndexBuffer : public Core::BaseIndexBuffer
{
public:
    CpuIndexBuffer(std::unique_ptr<uint8_t[]> data, uint32_t size) : m_size(size)
    {
        SetSystemMemoryData(data.release());
    }
    uint32_t GetSize() const override { return m_size; }

private:
    uint32_t m_size;
};

// Stands in for the GPU step by counting it. CreateMeshGeometry returns this type as a
// MeshGeometry, so a test must cast back to read m_gpuCreations.
class CountingGeometry : public MeshGeometry
{
public:
    void CreateGPUResources() override { ++m_gpuCreations; }
    int32_t m_gpuCreations = 0;
};

class TestMorph : public BaseMorph
{
public:
    void CreateGPUResources() override {}
};

// A loader that makes the resource classes, CPU-only buffers and named
// textures (shared by name), and counts what it was asked for.
class RecordingObjectLoader : public BaseObjectLoaderHandler
{
public:
    ~RecordingObjectLoader() override = default;

    Object* CreateObject() override { return new Object(); }
    // Null here and in the scene node creators below means that nothing was made; callers under
    // test must not need one of these objects.
    MDDFile* CreateMDDFile() override { return nullptr; }
    ObjectLayer* CreateObjectLayer(Object* object) override
    {
        ++m_layersMade;
        return new ObjectLayer(object);
    }
    Mesh* CreateMesh(ObjectLayer* layer) override { return new Mesh(layer); }
    SubdivisionLevel* CreateSubdivisionLevel(Mesh*) override { return new SubdivisionLevel(); }
    MeshGeometry* CreateMeshGeometry(Mesh*, SubdivisionLevel*) override { return new CountingGeometry(); }
    Material* CreateMaterial() override { return new Material(); }
    SubMaterial* CreateSubMaterial() override
    {
        ++m_subMaterialsMade;
        return new SubMaterial();
    }
    BaseMorph* CreateMorph() override { return new TestMorph(); }
    Scenegraph::BaseNode* CreateSceneNode(Scenegraph::BaseNode*) override { return nullptr; }
    Core::BaseIndexBuffer* CreateIndexBuffer(std::unique_ptr<uint8_t[]> data, uint32_t indexCount) override
    {
        // An index takes 4 bytes, so 6 indices make a buffer whose GetSize is 24.
        return new CpuIndexBuffer(std::move(data), indexCount * 4);
    }
    Core::BaseVertexBuffer* CreateVertexBuffer(std::unique_ptr<uint8_t[]> data, uint32_t vertexCount,
                                               uint32_t elementSize) override
    {
        return new CpuVertexBuffer(std::move(data), vertexCount * elementSize);
    }
    D3D11::Texture* GetDefaultTexture() override { return GetTexture("_generated_default_texture_"); }
    D3D11::Texture* GetDefaultNormalMap() override { return GetTexture("_generated_default_normalmap_"); }
    D3D11::Texture* LoadObjectTexture(const std::string& name, bool, const std::string&) override
    {
        return GetTexture(name);
    }
    // Returns the texture of that name, making it on the first request. Asking for "a" twice logs
    // two entries in m_texturesAskedFor but leaves one in m_textures, and both calls return the
    // same pointer.
    D3D11::Texture* GetTexture(const std::string& name) override
    {
        m_texturesAskedFor.push_back(name);
        Core::Ref<D3D11::Texture>& texture = m_textures[name];
        if (!texture)
        {
            // AdoptRef takes over the reference the new texture starts with, so the map's entry
            // holds exactly that one.
            texture = Core::Ref<D3D11::Texture>(new D3D11::Texture(), Core::AdoptRef);
            texture->SetName(name);
        }
        // This extra reference belongs to the caller, who has to release it; without it, the
        // caller's release would use up the map's own.
        texture->AddRef();
        return texture.Get();
    }
    // Lookups and loads of other objects and MDD files find nothing, and AddLoadedObject neither
    // stores nor takes over the object it is given.
    ObjectHandle FindLoadedObject(const std::string&) override { return nullptr; }
    ObjectHandle LoadObject(const std::string&, int32_t) override { return nullptr; }
    ObjectHandle AddLoadedObject(Object*, const std::string&) override { return nullptr; }
    void ReleaseObject(ObjectHandle) override {}
    MDDHandle FindLoadedMDD(const std::string&) override { return nullptr; }
    MDDHandle LoadMDD(const std::string&) override { return nullptr; }
    void ReleaseMDD(MDDHandle) override {}
    PointLevelAnimation* CreatePointLevelAnimation() override
    {
        auto* animation = new PointLevelAnimation();
        animation->m_loop = 1;
        return animation;
    }
    ObjectNode* CreateObjectNode() override { return nullptr; }
    Scenegraph::Node* CreateMorphNode() override { return nullptr; }
    Scenegraph::Node* CreateMDDNode() override { return nullptr; }
    Scenegraph::Node* CreateSplineDeformerNode() override { return nullptr; }
    Scenegraph::Node* CreateClonerNode() override { return nullptr; }
    Scenegraph::SplineNode* CreateSplineNode() override { return nullptr; }

    // A new vertex buffer holding a copy of the bytes.
    Core::BaseVertexBuffer* MakeVertexBuffer(const void* bytes, uint32_t vertexCount, uint32_t elementSize)
    {
        // The source must hold at least this many bytes, since the copy below reads them all.
        const uint32_t size = vertexCount * elementSize;
        std::unique_ptr<uint8_t[]> data(new uint8_t[size]);
        std::memcpy(data.get(), bytes, size);
        return CreateVertexBuffer(std::move(data), vertexCount, elementSize);
    }
    // The vector's values are copied as 4-byte indices, so the caller may change or drop the
    // vector afterwards.
    Core::BaseIndexBuffer* MakeIndexBuffer(const std::vector<uint32_t>& indices)
    {
        const uint32_t count = static_cast<uint32_t>(indices.size());
        std::unique_ptr<uint8_t[]> data(new uint8_t[count * 4]);
        std::memcpy(data.get(), indices.data(), count * 4);
        return CreateIndexBuffer(std::move(data), count);
    }

    int32_t m_layersMade = 0;
    int32_t m_subMaterialsMade = 0;
    // Every name passed to GetTexture, in order and with repeats.
    std::vector<std::string> m_texturesAskedFor;
    std::map<std::string, Core::Ref<D3D11::Texture>> m_textures;
};

} // namespace Halvenmark::HalvenmarkResource::Testing
