/*
 * Saves and loads the record of one geometry and manages the references it holds on its vertex and
 * index buffers. Several stream slots may share one vertex buffer, so the record stores each
 * distinct buffer once and a table that maps slots to buffers. Save and Load must keep the same
 * order: header, slot table, bone palette, polygon corners, polygon sizes, vertex buffers,
 * indices. Load checks the counts, kinds and sizes it relies on before using them, holds new
 * buffers aside and restores the old polygon lists on failure. Only a complete record reaches the
 * slots and counts, after which the GPU resources are created.
 */
#include "Resource/MeshGeometry.h"

#include <algorithm>
#include <cstring>
#include <type_traits>
#include <memory>
#include <utility>

#include "Base/LogMessage.h"
#include "D3D11/VertexBuffer.h"
#include "Resource/BaseObjectLoaderHandler.h"
#include "Resource/MeshRecordReader.h"

namespace Halvenmark::HalvenmarkResource {

namespace {

// The largest of the indices: a million triangles' indices are checked on
// every load, and a plain scalar loop was a third of the load. A processor
// with AVX2 takes eight at a step (unsigned maximum has no SSE2 form).
__attribute__((target_clones("avx2", "default"))) uint32_t LargestIndex(const uint32_t* indices, uint32_t count)
{
    // Starting from 0 means that an empty list also yields 0, so the result says nothing about
    // whether there were indices.
    uint32_t largest = 0;
    for (uint32_t k = 0; k < count; ++k)
        largest = indices[k] > largest ? indices[k] : largest;
    return largest;
}

// Bytes per vertex, indexed by stream kind. Save stores the size and Load refuses a buffer whose
// stored size differs, so changing an entry makes existing records with that kind unreadable. A
// kind added without an entry here would silently get size 0.
constexpr uint32_t kElementSizes[StreamKindCount] = {
    12, 4, 4, 8, 8, 4, 4, 4,      // position .. tangent
    12, 4, 4,                     // 8-10
    8,                            // bone indices
    16, 12, 16, 16, 12, 12, 16, 16, 16, 16, // 12-21
    4, 12, 4, 4,                  // point normal, animation coordinate, source point, corner tag
};

// The fixed part of the record, as 32-bit words.
struct GeometryHeader
{
    uint32_t triangleCount;
    uint32_t polygonCount;
    uint32_t cornerCount;
    uint32_t vertexCount;
    uint32_t sourcePointCount;
    uint32_t paletteLength;
    uint32_t indexCount;
    // 0 when no index bytes follow; otherwise Load accepts only kIndexBytes.
    uint32_t bytesPerIndex;
    uint32_t vertexBaseIndex;
    // Bit k is set when slot k holds a buffer. Load fills the slots from the slot table, not from
    // this mask.
    uint32_t streamMask;
    uint32_t slotEntryCount;
    uint32_t bufferCount;
};
static_assert(sizeof(GeometryHeader) == MeshGeometry::kHeaderSize, "the geometry header is 48 bytes");

struct VertexBufferHeader
{
    uint32_t m_size;
    uint32_t m_elementSize;
    // The lowest slot that uses the buffer, which also decides the element size stored with it.
    uint32_t m_streamKind;
};
static_assert(sizeof(VertexBufferHeader) == 12, "a stored buffer's header is 12 bytes");

constexpr uint32_t kIndexBytes = 4;

// Writes the bytes and remembers whether all of them went out.
struct RecordWriter
{
    Core::Stream& stream;
    bool ok = true;

    void Write(const void* data, uint64_t size)
    {
        // Empty arrays are skipped, so their data pointer is never handed to the stream. A failure
        // sticks in ok, while later writes are still attempted.
        if (size != 0 && stream.Write(data, size) != size)
            ok = false;
    }
    void WriteZeros(uint64_t size)
    {
        static const uint8_t zeros[256] = {};
        while (size > 0)
        {
            // Goes out in pieces of at most 256 bytes: 600 zeros become 256, 256 and 88.
            const uint64_t chunk = size < sizeof(zeros) ? size : sizeof(zeros);
            Write(zeros, chunk);
            size -= chunk;
        }
    }
};

void ReleaseBuffer(Core::BaseVertexBuffer* buffer)
{
    if (buffer)
        buffer->Release();
}

// Reads the array in chunks and adds them: no zero fill first.
template <typename T>
bool ReadArray(MeshRecordReader& reader, Core::Array<T>& out, uint32_t count)
{
    static_assert(std::is_trivially_copyable_v<T>, "records hold plain values");
    // The old content is gone from here on, and a failed read can leave the array partly filled.
    // The caller has to restore it, which Load does through KeptArrays.
    out.Clear();
    // The count is checked before it sizes the allocation and is cast to a signed capacity.
    if (!reader.Holds(count, sizeof(T)))
        return false;
    out.SetCapacity(static_cast<int32_t>(count));
    T chunk[4096];
    for (uint32_t done = 0; done < count;)
    {
        // 10000 values are read as 4096, 4096 and 1808.
        const uint32_t n = count - done < 4096 ? count - done : 4096;
        if (!reader.Read(chunk, uint64_t(n) * sizeof(T)))
            return false;
        for (uint32_t i = 0; i < n; ++i)
            out.Add(chunk[i]);
        done += n;
    }
    return true;
}

// The arrays of a geometry, kept aside while a record is read into their
// places, so that a failed read puts them back.
struct KeptArrays
{
    // References to the geometry's own arrays; the old ones below are copies taken at
    // construction, so this must be constructed before the first array is read.
    Core::Array<int32_t>& palette;
    Core::Array<uint32_t>& corners;
    Core::Array<uint32_t>& sizes;
    Core::Array<int32_t> oldPalette;
    Core::Array<uint32_t> oldCorners;
    Core::Array<uint32_t> oldSizes;
    bool committed = false;

    KeptArrays(Core::Array<int32_t>& p, Core::Array<uint32_t>& c, Core::Array<uint32_t>& s)
        : palette(p), corners(c), sizes(s), oldPalette(p), oldCorners(c), oldSizes(s)
    {
    }
    ~KeptArrays()
    {
        // Without the commit flag, leaving Load by any return puts the old lists back.
        if (committed)
            return;
        palette = oldPalette;
        corners = oldCorners;
        sizes = oldSizes;
    }
};

// Always returns false, so that a caller can report and fail in one statement.
bool Refuse(const char* why)
{
    HM_WARNING() << "Bad mesh geometry record: " << why;
    return false;
}

} // namespace

MeshGeometry::MeshGeometry() = default;

MeshGeometry::~MeshGeometry()
{
    if (m_indexBuffer)
        m_indexBuffer->Release();
    m_indexBuffer = nullptr;
    // Each filled slot holds its own reference, so a buffer shared by three slots is released
    // three times.
    for (Core::BaseVertexBuffer*& slot : m_streams)
    {
        ReleaseBuffer(slot);
        slot = nullptr;
    }
}

void MeshGeometry::SetStream(Core::BaseVertexBuffer* buffer, uint32_t kind)
{
    if (kind >= kSlotCount)
    {
        HM_REPORT(Core::Assert, "0") << "unknown stream";
        return;
    }
    // The new reference is taken before the old one is dropped. If the slot already holds this
    // buffer with its last reference, the reverse order would destroy it. A null buffer just
    // empties the slot, and the caller keeps its own reference.
    if (buffer)
        buffer->AddRef();
    ReleaseBuffer(m_streams[kind]);
    m_streams[kind] = buffer;
}

void MeshGeometry::SetIndexBuffer(Core::BaseIndexBuffer* buffer)
{
    // Unlike SetStream, this takes over the caller's reference and adds none. Setting the buffer
    // already held releases nothing.
    if (m_indexBuffer && m_indexBuffer != buffer)
        m_indexBuffer->Release();
    m_indexBuffer = buffer;
}

uint32_t MeshGeometry::GetStreamElementSize(uint32_t kind)
{
    if (kind >= StreamKindCount)
    {
        HM_REPORT(Core::Assert, "0") << "unknown stream";
        return 0;
    }
    return kElementSizes[kind];
}

bool MeshGeometry::Save(Core::Stream& stream) const
{
    // Distinct buffers in the order slots 0..25 first use them.
    Core::BaseVertexBuffer* distinct[kStoredSlotCount] = {};
    int32_t slotTable[kStoredSlotCount];
    uint32_t firstKind[kStoredSlotCount] = {};
    uint32_t bufferCount = 0;
    uint32_t mask = 0;
    for (uint32_t kind = 0; kind < kStoredSlotCount; ++kind)
    {
        slotTable[kind] = -1;
        Core::BaseVertexBuffer* buffer = m_streams[kind];
        if (!buffer)
            continue;
        mask |= 1u << kind;
        // Looks for the buffer among those already listed. With slot 0 on one buffer, slots 1 and
        // 2 sharing a second and slot 4 on a third, the table starts 0, 1, 1, -1, 2; the mask is
        // 23 and bufferCount 3.
        uint32_t position = 0;
        while (position < bufferCount && distinct[position] != buffer)
            ++position;
        if (position == bufferCount)
        {
            distinct[bufferCount] = buffer;
            firstKind[bufferCount] = kind;
            ++bufferCount;
        }
        slotTable[kind] = static_cast<int32_t>(position);
    }

    // The index width is derived from the buffer: 2 triangles give 6 indices, and a buffer of 24
    // bytes gives 4 bytes each. Without a buffer or triangles it is 0 and no index bytes are
    // written.
    const uint32_t indexCount = m_triangleCount * 3;
    const uint32_t bytesPerIndex =
        m_indexBuffer && indexCount > 0 ? m_indexBuffer->GetSize() / indexCount : 0;

    GeometryHeader header{};
    header.triangleCount = m_triangleCount;
    // Polygon and corner counts come from the arrays rather than the count members, because they
    // must match the number of entries written below.
    header.polygonCount = static_cast<uint32_t>(m_polygonSizes.GetCount());
    header.cornerCount = static_cast<uint32_t>(m_polygonCorners.GetCount());
    header.vertexCount = m_vertexCount;
    header.sourcePointCount = m_sourcePointCount;
    header.paletteLength = static_cast<uint32_t>(m_bonePalette.GetCount());
    header.indexCount = indexCount;
    header.bytesPerIndex = bytesPerIndex;
    header.vertexBaseIndex = m_vertexBaseIndex;
    header.streamMask = mask;
    header.slotEntryCount = kStoredSlotCount;
    header.bufferCount = bufferCount;

    RecordWriter out{stream};
    out.Write(&header, sizeof(header));
    out.Write(slotTable, sizeof(slotTable));
    out.Write(m_bonePalette.GetData(), uint64_t(header.paletteLength) * 4);
    out.Write(m_polygonCorners.GetData(), uint64_t(header.cornerCount) * 4);
    out.Write(m_polygonSizes.GetData(), uint64_t(header.polygonCount) * 4);
    for (uint32_t i = 0; i < bufferCount; ++i)
    {
        const VertexBufferHeader vbHeader{distinct[i]->GetSize(), kElementSizes[firstKind[i]], firstKind[i]};
        out.Write(&vbHeader, sizeof(vbHeader));
        const uint8_t* vbData = distinct[i]->GetSystemMemoryData();
        HM_ASSERT(vbData) << "A mesh stream without its CPU copy is saved as zeros.";
        // The record promises the bytes: zeros keep it readable.
        if (vbData)
            out.Write(vbData, vbHeader.m_size);
        else
            out.WriteZeros(vbHeader.m_size);
    }
    if (bytesPerIndex != 0)
    {
        const uint64_t indexBytes = uint64_t(indexCount) * bytesPerIndex;
        const uint8_t* ibData = m_indexBuffer->GetSystemMemoryData();
        HM_ASSERT(ibData) << "A mesh index buffer without its CPU copy is saved as zeros.";
        if (ibData)
            out.Write(ibData, indexBytes);
        else
            out.WriteZeros(indexBytes);
    }
    return out.ok;
}

bool MeshGeometry::Load(Core::Stream& stream, BaseObjectLoaderHandler& handler)
{
    MeshRecordReader reader(stream);
    GeometryHeader header{};
    if (!reader.Read(&header, sizeof(header)))
        return Refuse("cut short in its header");
    // Only what the writer makes: one slot entry per defined kind, at most
    // one stored buffer per slot, 32-bit indices or none.
    if (header.slotEntryCount != kStoredSlotCount)
        return Refuse("slot table of another size");
    // Bounds the arrays further down that are indexed by buffer number and have kStoredSlotCount
    // places.
    if (header.bufferCount > kStoredSlotCount)
        return Refuse("more buffers than slots");
    if (header.bytesPerIndex != 0 && header.bytesPerIndex != kIndexBytes)
        return Refuse("indices of another size");
    // Multiplied in 64 bits: 1431655766 triangles would wrap to an index count of 2 in 32 bits and
    // pass.
    if (uint64_t(header.indexCount) != uint64_t(header.triangleCount) * 3)
        return Refuse("index count not three per triangle");

    int32_t slotTable[kStoredSlotCount];
    if (!reader.Read(slotTable, sizeof(slotTable)))
        return Refuse("cut short in its slot table");
    for (int32_t entry : slotTable)
    {
        // -1 marks an empty slot. Other entries later index held.buffers and bufferElementSizes,
        // so they must lie below bufferCount.
        if (entry < -1 || entry >= static_cast<int32_t>(header.bufferCount))
            return Refuse("a slot names no stored buffer");
    }

    // Read in place (a load usually fills a new geometry, so keeping the
    // old arrays costs nothing); a failure below restores them.
    KeptArrays kept(m_bonePalette, m_polygonCorners, m_polygonSizes);
    if (!ReadArray(reader, m_bonePalette, header.paletteLength) ||
        !ReadArray(reader, m_polygonCorners, header.cornerCount) ||
        !ReadArray(reader, m_polygonSizes, header.polygonCount))
        return Refuse("cut short in its polygon lists");

    // The buffers, each held once here until the slots take theirs.
    struct Held
    {
        Core::BaseVertexBuffer* buffers[kStoredSlotCount] = {};
        Core::BaseIndexBuffer* indices = nullptr;
        ~Held()
        {
            // Runs on success too: by then each slot has added its own reference, so this drops
            // only the one from creation. A stored buffer that no slot names is let go here.
            for (Core::BaseVertexBuffer* buffer : buffers)
                ReleaseBuffer(buffer);
            if (indices)
                indices->Release();
        }
    } held;
    uint32_t bufferElementSizes[kStoredSlotCount] = {};
    for (uint32_t i = 0; i < header.bufferCount; ++i)
    {
        VertexBufferHeader vbHeader{};
        if (!reader.Read(&vbHeader, sizeof(vbHeader)))
            return Refuse("cut short in a buffer header");
        // Must come before the kind is used as an index into kElementSizes.
        if (vbHeader.m_streamKind >= StreamKindCount)
            return Refuse("a buffer of no known kind");
        const uint32_t requiredElementSize = kElementSizes[vbHeader.m_streamKind];
        if (vbHeader.m_elementSize != requiredElementSize)
        {
            HM_ASSERT(vbHeader.m_elementSize == requiredElementSize);
            return Refuse("a buffer's element size is not its kind's");
        }
        // Also computed in 64 bits so that a large vertex count cannot wrap. 100 vertices of kind
        // 0 need exactly 1200 bytes.
        if (uint64_t(vbHeader.m_size) != uint64_t(header.vertexCount) * requiredElementSize)
            return Refuse("a buffer's size is not one element per vertex");
        if (!reader.Holds(vbHeader.m_size, 1))
            return Refuse("cut short in a buffer");
        // Recorded before the empty case skips ahead, so that slots naming an empty buffer still
        // pass the element size check below. Such slots end up null.
        bufferElementSizes[i] = requiredElementSize;
        if (vbHeader.m_size == 0)
            continue; // nothing to create: no vertices
        std::unique_ptr<uint8_t[]> data(new uint8_t[vbHeader.m_size]);
        if (!reader.Read(data.get(), vbHeader.m_size))
            return Refuse("cut short in a buffer");
        Core::BaseVertexBuffer* vb =
            handler.CreateVertexBuffer(std::move(data), header.vertexCount, requiredElementSize);
        HM_ASSERT(vb);
        held.buffers[i] = vb;
    }
    for (uint32_t kind = 0; kind < kStoredSlotCount; ++kind)
    {
        const int32_t entry = slotTable[kind];
        // Checks every slot that shares a buffer, not just the kind stored with it: slots 1 and 2
        // may share one of 4-byte elements, but slot 3 needs 8 bytes and is refused.
        if (entry >= 0 && bufferElementSizes[entry] != kElementSizes[kind])
            return Refuse("a slot holds a buffer of another element size");
    }

    // When this is skipped, held.indices stays null and the geometry ends up without an index
    // buffer.
    if (header.bytesPerIndex != 0 && header.indexCount > 0)
    {
        const uint64_t indexBytes = uint64_t(header.indexCount) * kIndexBytes;
        if (!reader.Holds(indexBytes, 1))
            return Refuse("cut short in its indices");
        std::unique_ptr<uint8_t[]> data(new uint8_t[indexBytes]);
        if (!reader.Read(data.get(), indexBytes))
            return Refuse("cut short in its indices");
        // Drawing and the source buffers read vertices by these indices.
        // new[] blocks are aligned for any fundamental type.
        if (LargestIndex(reinterpret_cast<const uint32_t*>(data.get()), header.indexCount) >= header.vertexCount)
            return Refuse("an index past the vertices");
        // Reached only when the largest index is below vertexCount, so with 100 vertices the
        // highest index accepted is 99.
        held.indices = handler.CreateIndexBuffer(std::move(data), header.indexCount);
    }

    // The record is whole: it replaces what the geometry held.
    for (uint32_t kind = 0; kind < kSlotCount; ++kind)
    {
        // Slots beyond the stored ones have no table entry and are emptied, so no stream of the
        // former content stays behind.
        const int32_t entry = kind < kStoredSlotCount ? slotTable[kind] : -1;
        SetStream(entry >= 0 ? held.buffers[entry] : nullptr, kind);
    }
    SetIndexBuffer(held.indices);
    // SetIndexBuffer took over this reference; keeping it here would release the buffer a second
    // time on return.
    held.indices = nullptr;
    m_triangleCount = header.triangleCount;
    m_polygonCount = header.polygonCount;
    m_cornerCount = header.cornerCount;
    m_vertexCount = header.vertexCount;
    m_sourcePointCount = header.sourcePointCount;
    m_vertexBaseIndex = header.vertexBaseIndex;
    // Not part of the record, so it starts again from 0.
    m_triangleBase = 0;
    // Without this the destructor would put the old lists back beside the new counts and buffers.
    kept.committed = true;

    // Comes last, when the streams, index buffer and counts already describe the loaded geometry.
    CreateGPUResources();
    return true;
}

} // namespace Halvenmark::HalvenmarkResource
