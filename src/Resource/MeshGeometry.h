#pragma once

#include <cstdint>

#include "Core/System/Array.h"

namespace Halvenmark::Core {
class BaseIndexBuffer;
class BaseVertexBuffer;
class Stream;
} // namespace Halvenmark::Core

namespace Halvenmark::HalvenmarkResource {

class BaseObjectLoaderHandler;

// The kinds of vertex stream a mesh geometry holds, one slot each. Kinds
// without a name have a size and a binding on the render side but nothing
// writes them.
enum StreamKind : uint32_t
{
    StreamPosition = 0,
    StreamNormal = 1,
    StreamColour = 2,
    StreamUV0 = 3,
    StreamUV1 = 4,
    StreamFertilizer = 5,
    StreamBoneWeights = 6,
    StreamTangent = 7,
    StreamBoneIndices = 11,
    StreamPointNormal = 22,
    StreamPointAnimationCoord = 23,
    StreamSourcePoint = 24,
    StreamCornerTag = 25,
    StreamKindCount = 26,
};

// One drawable portion of a subdivision level: its vertex streams by kind, its
// 32-bit triangle indices, its polygons as corner lists and its bone palette.
// Every stream and the index buffer keep their CPU-side copy, which saving
// writes.
class MeshGeometry
{
public:
    static constexpr uint32_t kSlotCount = 32;
    static constexpr uint32_t kHeaderSize = 48;
    // The slot table a record stores: one entry per defined kind.
    static constexpr uint32_t kStoredSlotCount = StreamKindCount;
    static constexpr uint32_t kMaxBonesPerMesh = 32;

    MeshGeometry();
    virtual ~MeshGeometry();
    MeshGeometry(const MeshGeometry&) = delete;
    MeshGeometry& operator=(const MeshGeometry&) = delete;

    // Builds what drawing needs from the streams; the render side's work.
    virtual void CreateGPUResources() = 0;
    // Writes the geometry record; always true.
    virtual bool Save(Core::Stream& stream) const;
    // Reads a geometry record, creating the buffers through the handler, then
    // builds the GPU resources. False, with a report and the geometry as it
    // was, when the record is cut short or holds what no writer makes.
    virtual bool Load(Core::Stream& stream, BaseObjectLoaderHandler& handler);
    virtual void EmptyHook() {}

    // Puts the buffer (null allowed) in the kind's slot with a reference of
    // its own; the slot's previous buffer is released.
    void SetStream(Core::BaseVertexBuffer* buffer, uint32_t kind);
    Core::BaseVertexBuffer* GetStream(uint32_t kind) const
    {
        return kind < kSlotCount ? m_streams[kind] : nullptr;
    }
    // Takes over the caller's reference (null allowed); the previous buffer is
    // released.
    void SetIndexBuffer(Core::BaseIndexBuffer* buffer);

    // Bytes of one element of the kind; 0, with the report "unknown stream",
    // for a kind above 25.
    static uint32_t GetStreamElementSize(uint32_t kind);

    uint32_t GetVertexCount() const { return m_vertexCount; }

    Core::BaseVertexBuffer* m_streams[kSlotCount] = {};
    Core::BaseIndexBuffer* m_indexBuffer = nullptr;
    uint32_t m_triangleCount = 0;
    uint32_t m_polygonCount = 0;
    uint32_t m_vertexCount = 0;
    uint32_t m_sourcePointCount = 0;
    uint32_t m_cornerCount = 0;
    uint32_t m_vertexBaseIndex = 0;
    // Not stored: a geometry read from a file starts at triangle 0.
    uint32_t m_triangleBase = 0;
    // The triangles of an import until its vertex streams are made: three
    // instance numbers a triangle, handed to the index buffer (and emptied)
    // once renumbered. Not stored.
    Core::Array<uint32_t> m_triangleIndices;
    Core::Array<uint32_t> m_polygonCorners;
    Core::Array<uint32_t> m_polygonSizes;
    // Entry 0 is the mesh's root bone; then positions in the mesh's bone list.
    Core::Array<int32_t> m_bonePalette;
    uint32_t m_uniqueId = 0;
};

} // namespace Halvenmark::HalvenmarkResource
