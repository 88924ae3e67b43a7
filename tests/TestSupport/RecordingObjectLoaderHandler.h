#pragma once

#include <cstdint>
#include <list>
#include <memory>
#include <string>
#include <vector>

#include "Base/Ref.h"
#include "Core/System/StringUtils.h"
#include "D3D11/DeviceAccess.h"
#include "D3D11/Texture.h"
#include "D3D11/VertexBuffer.h"
#include "Resource/BaseObjectLoaderHandler.h"
#include "Resource/Material.h"
#include "Resource/Object.h"

namespace Halvenmark::TestSupport {

// A loader handler for tests of the object library: it makes the classes the
// render side makes, keeps a plain object cache, and writes down every
// factory call and every texture it was asked to resolve. Textures are
// empty texture objects (no pixels), so reference counts can be checked
// without a device; vertex and index buffers are real device buffers when a
// device is open and CPU-only buffers otherwise.
class RecordingObjectLoaderHandler : public HalvenmarkResource::BaseObjectLoaderHandler
{
public:
    using Object = HalvenmarkResource::Object;

    // A buffer that only keeps its CPU-side copy.
    class CpuVertexBuffer : public Core::BaseVertexBuffer
    {
    public:
        explicit CpuVertexBuffer(uint32_t size) : m_size(size) {}
        uint32_t GetSize() const override { return m_size; }

    private:
        uint32_t m_size;
    };
    class CpuIndexBuffer : public Core::BaseIndexBuffer
    {
    public:
        explicit CpuIndexBuffer(uint32_t size) : m_size(size) {}
        uint32_t GetSize() const override { return m_size; }

    private:
        uint32_t m_size;
    };

    // One texture look-up: the name as written, the referencing file, and
    // the path it resolved to ("" when not found).
    struct TextureRequest
    {
        std::string name;
        std::string referencingFile;
        std::string resolved;
        bool normalMap = false;
    };

    RecordingObjectLoaderHandler()
    {
        m_defaultTexture.Reset(new D3D11::Texture(), Core::AdoptRef);
        m_defaultNormalMap.Reset(new D3D11::Texture(), Core::AdoptRef);
    }
    ~RecordingObjectLoaderHandler() override
    {
        for (Entry& entry : m_entries)
            if (entry.object)
                entry.object->Release();
    }

    Object* CreateObject() override { return Record("CreateObject", new Object()); }
    HalvenmarkResource::MDDFile* CreateMDDFile() override { return Record("CreateMDDFile", Null<HalvenmarkResource::MDDFile>()); }
    HalvenmarkResource::ObjectLayer* CreateObjectLayer(Object* object) override
    {
        auto* layer = new HalvenmarkResource::ObjectLayer();
        layer->m_object = object;
        return Record("CreateObjectLayer", layer);
    }
    HalvenmarkResource::Mesh* CreateMesh(HalvenmarkResource::ObjectLayer*) override
    {
        return Record("CreateMesh", Null<HalvenmarkResource::Mesh>());
    }
    HalvenmarkResource::SubdivisionLevel* CreateSubdivisionLevel(HalvenmarkResource::Mesh*) override
    {
        return Record("CreateSubdivisionLevel", Null<HalvenmarkResource::SubdivisionLevel>());
    }
    HalvenmarkResource::MeshGeometry* CreateMeshGeometry(HalvenmarkResource::Mesh*,
                                                         HalvenmarkResource::SubdivisionLevel*) override
    {
        return Record("CreateMeshGeometry", Null<HalvenmarkResource::MeshGeometry>());
    }
    HalvenmarkResource::Material* CreateMaterial() override
    {
        return Record("CreateMaterial", new HalvenmarkResource::Material());
    }
    HalvenmarkResource::SubMaterial* CreateSubMaterial() override
    {
        return Record("CreateSubMaterial", new HalvenmarkResource::SubMaterial());
    }
    HalvenmarkResource::BaseMorph* CreateMorph() override { return Record("CreateMorph", Null<HalvenmarkResource::BaseMorph>()); }
    Scenegraph::BaseNode* CreateSceneNode(Scenegraph::BaseNode*) override
    {
        return Record("CreateSceneNode", Null<Scenegraph::BaseNode>());
    }

    Core::BaseIndexBuffer* CreateIndexBuffer(std::unique_ptr<uint8_t[]> data, uint32_t indexCount) override
    {
        m_calls.push_back("CreateIndexBuffer");
        const uint32_t size = indexCount * 4u;
        if (!D3D11::GpuDevice())
        {
            auto* cpu = new CpuIndexBuffer(size);
            cpu->SetSystemMemoryData(data.release());
            return cpu;
        }
        auto* buffer = new D3D11::IndexBuffer();
        if (!buffer->Create(size, false, data.get()))
        {
            buffer->Release();
            return nullptr;
        }
        buffer->SetSystemMemoryData(data.release());
        return buffer;
    }
    Core::BaseVertexBuffer* CreateVertexBuffer(std::unique_ptr<uint8_t[]> data, uint32_t vertexCount,
                                               uint32_t elementSize) override
    {
        m_calls.push_back("CreateVertexBuffer");
        const uint32_t size = vertexCount * elementSize;
        if (!D3D11::GpuDevice())
        {
            auto* cpu = new CpuVertexBuffer(size);
            cpu->SetSystemMemoryData(data.release(), true);
            return cpu;
        }
        auto* buffer = new D3D11::VertexBuffer();
        if (!buffer->Create(size, false, data.get()))
        {
            buffer->Release();
            return nullptr;
        }
        buffer->SetSystemMemoryData(data.release(), true);
        return buffer;
    }

    D3D11::Texture* GetDefaultTexture() override { return Share(m_defaultTexture.Get()); }
    D3D11::Texture* GetDefaultNormalMap() override { return Share(m_defaultNormalMap.Get()); }
    // Resolves the name as texture loading does (preferring a ".dds" beside
    // the source image) and answers an empty texture for a file that exists.
    D3D11::Texture* LoadObjectTexture(const std::string& name, bool normalMap,
                                      const std::string& referencingFile) override
    {
        TextureRequest request{name, referencingFile, std::string(), normalMap};
        if (!name.empty())
            request.resolved = HalvenmarkResource::ResolveFilePathPreferExtension(name, referencingFile, ".dds");
        m_textureRequests.push_back(request);
        if (request.resolved.empty())
        {
            AddMissingFile(name);
            return nullptr;
        }
        return new D3D11::Texture();
    }
    D3D11::Texture* GetTexture(const std::string& name) override
    {
        m_textureRequests.push_back(TextureRequest{name, std::string(), name, false});
        return new D3D11::Texture();
    }

    ObjectHandle FindLoadedObject(const std::string& filename) override
    {
        for (Entry& entry : m_entries)
            if (Core::CompareNoCase(entry.name, filename) == 0)
                return &entry.object;
        return nullptr;
    }
    ObjectHandle LoadObject(const std::string& filename, int32_t) override
    {
        m_calls.push_back("LoadObject " + filename);
        for (Entry& entry : m_entries)
        {
            if (Core::CompareNoCase(entry.name, filename) == 0)
            {
                ++entry.references;
                return &entry.object;
            }
        }
        return nullptr;
    }
    ObjectHandle AddLoadedObject(Object* object, const std::string& name) override
    {
        if (!object)
            return nullptr;
        object->AddRef();
        m_entries.push_back(Entry{object, name, 1});
        return &m_entries.back().object;
    }
    void ReleaseObject(ObjectHandle handle) override
    {
        for (auto it = m_entries.begin(); it != m_entries.end(); ++it)
        {
            if (&it->object != handle)
                continue;
            if (--it->references <= 0)
            {
                if (it->object)
                    it->object->Release();
                m_entries.erase(it);
            }
            return;
        }
    }
    MDDHandle FindLoadedMDD(const std::string&) override { return nullptr; }
    MDDHandle LoadMDD(const std::string&) override { return nullptr; }
    void ReleaseMDD(MDDHandle) override {}

    HalvenmarkResource::PointLevelAnimation* CreatePointLevelAnimation() override
    {
        return Record("CreatePointLevelAnimation", Null<HalvenmarkResource::PointLevelAnimation>());
    }
    HalvenmarkResource::ObjectNode* CreateObjectNode() override { return Null<HalvenmarkResource::ObjectNode>(); }
    Scenegraph::Node* CreateMorphNode() override { return nullptr; }
    Scenegraph::Node* CreateMDDNode() override { return nullptr; }
    Scenegraph::Node* CreateSplineDeformerNode() override { return nullptr; }
    Scenegraph::Node* CreateClonerNode() override { return nullptr; }
    Scenegraph::SplineNode* CreateSplineNode() override { return nullptr; }

    D3D11::Texture* DefaultTexture() const { return m_defaultTexture.Get(); }
    D3D11::Texture* DefaultNormalMap() const { return m_defaultNormalMap.Get(); }
    const std::vector<std::string>& Calls() const { return m_calls; }
    const std::vector<TextureRequest>& TextureRequests() const { return m_textureRequests; }

private:
    struct Entry
    {
        Object* object = nullptr; // first member: the handle points here
        std::string name;
        int32_t references = 0;
    };

    template <typename T>
    static T* Null()
    {
        return nullptr;
    }
    template <typename T>
    T* Record(const char* call, T* created)
    {
        m_calls.push_back(call);
        return created;
    }
    static D3D11::Texture* Share(D3D11::Texture* texture)
    {
        texture->AddRef();
        return texture;
    }

    Core::Ref<D3D11::Texture> m_defaultTexture;
    Core::Ref<D3D11::Texture> m_defaultNormalMap;
    std::vector<std::string> m_calls;
    std::vector<TextureRequest> m_textureRequests;
    std::list<Entry> m_entries;
};

} // namespace Halvenmark::TestSupport
