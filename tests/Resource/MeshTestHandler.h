/*
 * Stands in for the real loader while mesh data is built in tests, so import code and hand-made
 * geometry get their buffers along one path. The Make helpers pack plain vectors into byte arrays
 * and pass them to the same Create methods a load calls, so their buffers count towards the totals
 * too. Each buffer request asks for the render device again and falls back to a CPU-only buffer
 * without one. The counters and the refusal switch are public, for a test to read or set directly
 * between calls.
 */
#pragma once

#include <cstdint>
#include <cstring>
#include <memory>
#include <vector>

#include "D3D11/DeviceAccess.h"
#include "D3D11/VertexBuffer.h"
#include "Fwd/Objects/Mesh.h"
#include "Fwd/Objects/MeshGeometry.h"
#include "Fwd/Objects/SubdivisionLevel.h"
#include "Resource/BaseObjectLoaderHandler.h"

namespace Halvenmark::HalvenmarkResource::Test {

// A buffer that only keeps its CPU copy, for handlers without a device.
class CpuVertexBuffer : public Core::BaseVertexBuffer
{
public:
    // The size is in bytes, not elements: the handler multiplies count by element size before
    // constructing. The bytes themselves arrive later through SetSystemMemoryData.
    explicit CpuVertexBuffer(uint32_t size) : m_size(size) {}
    uint32_t GetSize() const override { return m_size; }

private:
    uint32_t m_size;
};

// The index counterpart of CpuVertexBuffer, again reporting a byte size fixed at construction.
class CpuIndexBuffer : public Core::BaseIndexBuffer
{
public:
    explicit CpuIndexBuffer(uint32_t size) : m_size(size) {}
    uint32_t GetSize() const override { return m_size; }

private:
    uint32_t m_size;
};

// Creates the render-side mesh classes, and device buffers when a render
// device exists (CPU-only buffers otherwise), and counts what it made.
// Everything else a load might ask for is refused.
class MeshTestHandler : public BaseObjectLoaderHandler
{
public:
    Object* CreateObject() override { return nullptr; }
    MDDFile* CreateMDDFile() override { return nullptr; }
    ObjectLayer* CreateObjectLayer(Object*) override { return nullptr; }
    Mesh* CreateMesh(ObjectLayer* layer) override { return new Fwd::Mesh(layer); }
    SubdivisionLevel* CreateSubdivisionLevel(Mesh*) override
    {
        ++m_levels;
        return new Fwd::SubdivisionLevel;
    }
    // Neither argument is used, so linking the geometry to its mesh and level is left to the
    // caller.
    MeshGeometry* CreateMeshGeometry(Mesh*, SubdivisionLevel*) override
    {
        ++m_geometries;
        return new Fwd::MeshGeometry;
    }
    Material* CreateMaterial() override { return nullptr; }
    SubMaterial* CreateSubMaterial() override { return nullptr; }
    BaseMorph* CreateMorph() override { return nullptr; }
    Scenegraph::BaseNode* CreateSceneNode(Scenegraph::BaseNode*) override { return nullptr; }
    // Takes ownership of the bytes. Indices are 32 bits wide, so 3 indices give a 12-byte buffer.
    // The counter rises before anything can fail, so it counts requests rather than successes.
    Core::BaseIndexBuffer* CreateIndexBuffer(std::unique_ptr<uint8_t[]> data, uint32_t indexCount) override
    {
        ++m_indexBuffers;
        const uint32_t size = indexCount * 4;
        if (!D3D11::GpuDevice())
        {
            auto* buffer = new CpuIndexBuffer(size);
            buffer->SetSystemMemoryData(data.release());
            return buffer;
        }
        auto* buffer = new D3D11::IndexBuffer;
        // The array is only lent to Create and stays with the unique_ptr until creation has
        // succeeded. On failure the buffer is released and the array is freed on return, so the
        // caller gets null and has nothing to clean up.
        if (!buffer->Create(size, false, data.get(), false))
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
        ++m_vertexBuffers;
        const uint32_t size = vertexCount * elementSize;
        // Checked after the counter and before the device, so a refused request is still counted
        // and refusal works the same with or without a device. The data passed in is freed on
        // return.
        if (m_refuseVertexBuffers)
            return nullptr;
        if (!D3D11::GpuDevice())
        {
            auto* buffer = new CpuVertexBuffer(size);
            buffer->SetSystemMemoryData(data.release(), true);
            return buffer;
        }
        auto* buffer = new D3D11::VertexBuffer;
        if (!buffer->Create(size, false, data.get()))
        {
            buffer->Release();
            return nullptr;
        }
        buffer->SetSystemMemoryData(data.release(), true);
        return buffer;
    }
    D3D11::Texture* GetDefaultTexture() override { return nullptr; }
    D3D11::Texture* GetDefaultNormalMap() override { return nullptr; }
    D3D11::Texture* LoadObjectTexture(const std::string&, bool, const std::string&) override { return nullptr; }
    D3D11::Texture* GetTexture(const std::string&) override { return nullptr; }
    ObjectHandle FindLoadedObject(const std::string&) override { return nullptr; }
    ObjectHandle LoadObject(const std::string&, int32_t) override { return nullptr; }
    ObjectHandle AddLoadedObject(Object*, const std::string&) override { return nullptr; }
    void ReleaseObject(ObjectHandle) override {}
    MDDHandle FindLoadedMDD(const std::string&) override { return nullptr; }
    MDDHandle LoadMDD(const std::string&) override { return nullptr; }
    void ReleaseMDD(MDDHandle) override {}
    PointLevelAnimation* CreatePointLevelAnimation() override { return nullptr; }
    ObjectNode* CreateObjectNode() override { return nullptr; }
    Scenegraph::Node* CreateMorphNode() override { return nullptr; }
    Scenegraph::Node* CreateMDDNode() override { return nullptr; }
    Scenegraph::Node* CreateSplineDeformerNode() override { return nullptr; }
    Scenegraph::Node* CreateClonerNode() override { return nullptr; }
    Scenegraph::SplineNode* CreateSplineNode() override { return nullptr; }

    // A vertex buffer of the values through this handler, as import does.
    template <typename T>
    Core::BaseVertexBuffer* MakeStream(const std::vector<T>& values, uint32_t elementSize)
    {
        // The vertex count comes from the byte total: nine floats are 36 bytes, which at an
        // element size of 12 make 3 vertices. elementSize must not be zero and should divide the
        // total, as the division drops any remainder.
        const size_t bytes = values.size() * sizeof(T);
        std::unique_ptr<uint8_t[]> data(new uint8_t[bytes]);
        // An empty vector may hand out a null data pointer, which memcpy must not be given even
        // for zero bytes.
        if (bytes > 0)
            std::memcpy(data.get(), values.data(), bytes);
        return CreateVertexBuffer(std::move(data), static_cast<uint32_t>(bytes / elementSize), elementSize);
    }
    Core::BaseIndexBuffer* MakeIndices(const std::vector<uint32_t>& indices)
    {
        std::unique_ptr<uint8_t[]> data(new uint8_t[indices.size() * 4]);
        std::memcpy(data.get(), indices.data(), indices.size() * 4);
        return CreateIndexBuffer(std::move(data), static_cast<uint32_t>(indices.size()));
    }

    // A geometry of the level whose three corners have the positions (three
    // floats each) and source points, repeated as `triangles` triangles.
    Fwd::MeshGeometry* MakeTriangles(Mesh& mesh, SubdivisionLevel& level, const std::vector<float>& positions,
                                     const std::vector<uint32_t>& sources, uint32_t triangles)
    {
        // The cast holds because CreateMeshGeometry above makes nothing but Fwd::MeshGeometry; an
        // override returning another type would break it.
        auto* geometry = static_cast<Fwd::MeshGeometry*>(CreateMeshGeometry(&mesh, &level));
        Core::BaseVertexBuffer* positionStream = MakeStream(positions, 12);
        Core::BaseVertexBuffer* sourceStream = MakeStream(sources, 4);
        geometry->SetStream(positionStream, StreamPosition);
        geometry->SetStream(sourceStream, StreamSourcePoint);
        // Drops the references held since creation, now that the geometry has been given both
        // streams. Both must therefore have been created, so m_refuseVertexBuffers has to be off
        // here.
        positionStream->Release();
        sourceStream->Release();
        std::vector<uint32_t> indices;
        for (uint32_t t = 0; t < triangles; ++t)
            indices.insert(indices.end(), {0, 1, 2});
        geometry->SetIndexBuffer(MakeIndices(indices));
        // The counts are set by hand to match the buffers. With triangles = 2 the indices are 0,
        // 1, 2, 0, 1, 2, while the vertex count stays 3 because the corners are shared.
        geometry->m_triangleCount = triangles;
        geometry->m_vertexCount = 3;
        return geometry;
    }

    // These start at zero and are never reset here, so a test that reuses a handler should compare
    // differences. One MakeTriangles call adds one geometry, two vertex buffers and one index
    // buffer.
    int32_t m_levels = 0;
    int32_t m_geometries = 0;
    int32_t m_vertexBuffers = 0;
    int32_t m_indexBuffers = 0;
    bool m_refuseVertexBuffers = false;
};

} // namespace Halvenmark::HalvenmarkResource::Test
