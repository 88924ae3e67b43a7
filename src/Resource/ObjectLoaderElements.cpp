/*
 * Carries out the steps of the import records that need the scratch pools or a polygon's corner
 * arrays. Vertex-map lists and instance extras come from ObjectLoadTemporaryBuffers::m_instance,
 * which must exist before they are first made. Polygon lists borrow their storage from the same
 * buffers in Allocate and offer it back in Free, so successive lists can reuse one set of memory.
 */
#include "Resource/ObjectLoaderElements.h"

#include <cmath>
#include <cstring>

#include "Base/LogMessage.h"
#include "Resource/LightWave/LWObject.h"
#include "Resource/ObjectLoaderAllocator.h"

namespace Halvenmark::HalvenmarkResource {

// Returns a reference to the head itself, so the caller can push a link by assigning to it. The
// kind indexes the array directly and must be below kNumVertexMapKinds.
VertexMapLink*& VertexMapHeads::Head(int32_t kind)
{
    if (!m_lists)
        m_lists = ObjectLoadTemporaryBuffers::m_instance->m_vertexMapListBuffer.Allocate();
    return m_lists->m_heads[kind];
}

void VertexInstance::SetExtras(const VertexInstanceExtras& extras)
{
    m_extras = ObjectLoadTemporaryBuffers::m_instance->m_instanceExtrasBuffer.Allocate(extras);
}

void VertexInstance::SetUv(int32_t set, float u, float v)
{
    if (set == 0)
    {
        m_uv0[0] = u;
        m_uv0[1] = v;
        return;
    }
    // Changes a copy, since other instances may share the current record. Set 2 lands in m_uv[1],
    // because set 0 is kept in the instance. Each call takes a new pool record, so several values
    // are cheaper to set through one SetExtras.
    VertexInstanceExtras extras = Extras();
    extras.m_uv[set - 1][0] = u;
    extras.m_uv[set - 1][1] = v;
    SetExtras(extras);
}

void VertexInstance::SetColour(const float colour[4])
{
    VertexInstanceExtras extras = Extras();
    std::memcpy(extras.m_colour, colour, sizeof extras.m_colour);
    SetExtras(extras);
}

bool BoneWeightBucket::Add(const ImportBone* bone, float weight, float secondWeight)
{
    if (m_count >= static_cast<uint32_t>(kMaxBoneWeightsPerPoint))
        return false;
    m_entries[m_count++] = {bone, weight, secondWeight};
    return true;
}

int32_t ImportPolygon::GetTriangleCount() const
{
    HM_ASSERT(m_numVertices > 2) << "Error: polygon with 2 vertices or less cant be tessellated.";
    return static_cast<int32_t>(m_numVertices) - 2;
}

// `out` needs room for 3 * (m_numVertices - 2) indices. Five corners give (0, 1, 2), (0, 2, 3) and
// (0, 3, 4), nine in all. The fan covers the polygon properly only when it is convex as seen from
// corner 0.
uint32_t ImportPolygon::GetFanIndices(uint32_t* out) const
{
    if (m_numVertices <= 2)
        return 0;
    uint32_t written = 0;
    for (uint32_t i = 1; i + 1 < m_numVertices; ++i)
    {
        out[written++] = m_instanceNumbers[0];
        out[written++] = m_instanceNumbers[i];
        out[written++] = m_instanceNumbers[i + 1];
    }
    return written;
}

Core::Vector3 ImportPolygon::GetNormal(const ObjectLoadVertex* vertices) const
{
    if (m_numVertices == 0)
        return {};
    const Core::Vector3& p0 = vertices[m_vertexIndices[0]].m_position;
    // With one corner p1 equals p0, and with two it equals pl, so the cross product is zero in
    // both cases.
    const Core::Vector3& p1 = vertices[m_vertexIndices[m_numVertices > 1 ? 1 : 0]].m_position;
    const Core::Vector3& pl = vertices[m_vertexIndices[m_numVertices - 1]].m_position;
    Core::Vector3 n = Core::Vector3Cross(p1 - p0, pl - p0);
    n.Normalise();
    return n;
}

namespace {

// Exchanges both sides, so it serves for borrowing and for handing back. The adjacency arrays are
// not part of it.
void SwapStorage(ImportPolygonList& list, ImportListStorage& storage)
{
    list.m_polygons.swap(storage.polygons);
    list.m_vertexIndexStorage.Swap(storage.vertexIndices);
    list.m_instanceNumberStorage.Swap(storage.instanceNumbers);
    list.m_instanceStorage.Swap(storage.instances);
    list.m_extraStorage.Swap(storage.extra);
}

} // namespace

void ImportPolygonList::Allocate(uint32_t polygonCount, uint32_t cornerTotal)
{
    // Must come first: it offers the list's own storage to the scratch buffers, so the swap below
    // gets the larger of the two.
    Free();
    if (ObjectLoadTemporaryBuffers* buffers = ObjectLoadTemporaryBuffers::m_instance)
        SwapStorage(*this, buffers->m_spareListStorage);
    // The polygons' slice pointers start out null, and the corner arrays hold leftover values
    // until the filling step writes them.
    m_polygons.assign(polygonCount, ImportPolygon{});
    m_numPolygons = polygonCount;
    m_numCorners = cornerTotal;
    m_vertexIndexStorage.Allocate(cornerTotal);
    m_instanceNumberStorage.Allocate(cornerTotal);
    m_instanceStorage.Allocate(cornerTotal);
    m_extraStorage.Allocate(cornerTotal);
}

void ImportPolygonList::Free()
{
    ObjectLoadTemporaryBuffers* buffers = ObjectLoadTemporaryBuffers::m_instance;
    // Only polygon capacity decides. A list with room for 500 against a spare of 200 swaps, and
    // the 200 it receives is released below; a smaller list keeps its own storage and releases
    // that.
    if (buffers && m_polygons.capacity() >= buffers->m_spareListStorage.polygons.capacity())
    {
        // Handed back to the scratch buffers, which keep the larger storage.
        m_polygons.clear();
        SwapStorage(*this, buffers->m_spareListStorage);
    }
    // Swapping with empty vectors gives the memory back, as a cleared vector
    // would not.
    std::vector<ImportPolygon>().swap(m_polygons);
    m_vertexIndexStorage.Free();
    m_instanceNumberStorage.Free();
    m_instanceStorage.Free();
    m_extraStorage.Free();
    std::vector<PolygonAdjacency>().swap(m_adjacencyStorage);
    std::vector<PolygonAdjacency*>().swap(m_adjacencyHeads);
    std::vector<uint32_t>().swap(m_edgeNumberStorage);
    m_numPolygons = 0;
    m_numCorners = 0;
    m_numEdges = 0;
}

} // namespace Halvenmark::HalvenmarkResource
