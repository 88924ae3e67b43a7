#include "Resource/ObjectLoadHelpers.h"

#include <algorithm>
#include <limits>
#include <memory>

#include "Base/LogMessage.h"
#include "Resource/BaseObjectLoaderHandler.h"
#include "Resource/Material.h"
#include "Resource/Mesh.h"
#include "Resource/MeshGeometry.h"
#include "Resource/ObjectImportProperties.h"
#include "Resource/ObjectLayer.h"
#include "Resource/ObjectLoaderAllocator.h"
#include "Resource/SubdivisionLevel.h"

namespace Halvenmark::HalvenmarkResource {

namespace {

constexpr float kLargestFloat = std::numeric_limits<float>::max();
constexpr float kEmptyBoundsMin = 100000.0f;
constexpr float kEmptyBoundsMax = -100000.0f;
constexpr uint32_t kNoEdge = 0xffffffffu;
constexpr size_t kMaxBonesPerMesh = MeshGeometry::kMaxBonesPerMesh;

// Polygons [first, first + count) of the sorted list that share a material.
struct MaterialRange
{
    Material* material = nullptr;
    uint32_t indexCount = 0;
    uint32_t first = 0;
    uint32_t count = 0;
};

// A run of a range's polygons that goes into one geometry chunk.
struct Chunk
{
    // The run [first, end) of the range; polygons of fewer than three
    // corners inside it are passed over.
    uint32_t first = 0;
    uint32_t end = 0;
    uint32_t polygons = 0;
    uint32_t corners = 0;
    uint32_t indices = 0;
    GeometryBoneList bones;
};

// The state one BuildMeshes call shares between its steps.
struct MeshBuild
{
    ObjectLoadVertex* vertices;
    ImportPolygonList& polyList;
    ObjectLayer& layer;
    BaseObjectLoaderHandler& handler;
    int32_t levelIndex;
    int32_t patchFlag;
    bool edgeQuads;
    uint32_t& triangleCounter;
    uint32_t instanceCount;
};

std::vector<MaterialRange> SplitMaterialRanges(const ImportPolygonList& polyList)
{
    std::vector<MaterialRange> ranges;
    for (uint32_t i = 0; i < polyList.m_numPolygons; ++i)
    {
        const ImportPolygon& polygon = polyList.m_polygons[i];
        if (ranges.empty() || ranges.back().material != polygon.m_material)
        {
            Material* currentMaterial = polygon.m_material;
            HM_ASSERT(currentMaterial);
            ranges.push_back({currentMaterial, 0, i, 0});
        }
        MaterialRange& range = ranges.back();
        ++range.count;
        const int32_t triangles = polygon.GetTriangleCount();
        if (triangles > 0)
            range.indexCount += 3 * static_cast<uint32_t>(triangles);
    }
    return ranges;
}

Mesh* FindOrCreateMesh(MeshBuild& build, const MaterialRange& range)
{
    for (Mesh* mesh : build.layer.m_meshes)
        if (mesh->m_material == range.material && mesh->GetNumLevels() == build.levelIndex &&
            mesh->m_isSubdivisionPatch == (build.patchFlag != 0))
            return mesh;

    Mesh* mesh = build.handler.CreateMesh(&build.layer);
    mesh->m_isSubdivisionPatch = build.patchFlag != 0;
    mesh->m_material = range.material;
    build.layer.AddMesh(mesh);

    float boundsMin[3] = {kEmptyBoundsMin, kEmptyBoundsMin, kEmptyBoundsMin};
    float boundsMax[3] = {kEmptyBoundsMax, kEmptyBoundsMax, kEmptyBoundsMax};
    float fertilizerMin = kLargestFloat;
    float fertilizerMax = -kLargestFloat;
    for (uint32_t i = range.first; i < range.first + range.count; ++i)
    {
        const ImportPolygon& polygon = build.polyList.m_polygons[i];
        for (uint32_t c = 0; c < polygon.m_numVertices; ++c)
        {
            const ObjectLoadVertex& point = build.vertices[polygon.m_vertexIndices[c]];
            for (int axis = 0; axis < 3; ++axis)
            {
                boundsMin[axis] = std::min(boundsMin[axis], point.m_position[axis]);
                boundsMax[axis] = std::max(boundsMax[axis], point.m_position[axis]);
            }
            fertilizerMin = std::min(fertilizerMin, point.m_fertilizerValue);
            fertilizerMax = std::max(fertilizerMax, point.m_fertilizerValue);
        }
    }
    std::copy(boundsMin, boundsMin + 3, mesh->m_boundsMin);
    std::copy(boundsMax, boundsMax + 3, mesh->m_boundsMax);
    mesh->m_fertilizerMin = fertilizerMin;
    mesh->m_fertilizerMax = fertilizerMax;
    mesh->m_secondRangeMin = kLargestFloat;
    mesh->m_secondRangeMax = -kLargestFloat;
    return mesh;
}

GeometryBoneList CollectPolygonBones(const MeshBuild& build, const ImportPolygon& polygon)
{
    GeometryBoneList bones;
    for (uint32_t c = 0; c < polygon.m_numVertices; ++c)
        CollectGeometryBones(build.vertices[polygon.m_vertexIndices[c]], bones);
    return bones;
}

void AddMeshBones(Mesh& mesh, const GeometryBoneList& rangeBones)
{
    mesh.m_bones.Add(MeshBone());
    for (const GeometryBone& bone : rangeBones)
    {
        MeshBone entry;
        entry.m_secondName = bone.m_name;
        entry.m_transform = bone.m_matrix;
        entry.m_pivot = {bone.m_values[1], bone.m_values[2], bone.m_values[3]};
        mesh.m_bones.Add(entry);
    }
}

// B's instance at the point of A's corner `corner`; B's corner edge must join
// A's corners `corner` and `corner + 1`.
bool FindSharedEdge(const ImportPolygon& a, uint32_t k, const ImportPolygon& b, uint32_t& atK, uint32_t& atNext)
{
    const uint32_t pk = a.m_vertexIndices[k];
    const uint32_t pn = a.m_vertexIndices[(k + 1) % a.m_numVertices];
    for (uint32_t u = 0; u < b.m_numVertices; ++u)
    {
        const uint32_t un = (u + 1) % b.m_numVertices;
        const uint32_t bu = b.m_vertexIndices[u];
        const uint32_t bn = b.m_vertexIndices[un];
        if (bu == pk && bn == pn)
        {
            atK = b.m_instanceNumbers[u];
            atNext = b.m_instanceNumbers[un];
            return true;
        }
        if (bu == pn && bn == pk)
        {
            atK = b.m_instanceNumbers[un];
            atNext = b.m_instanceNumbers[u];
            return true;
        }
    }
    return false;
}

// The zero-area quads that join polygon A to each later polygon across its
// shared edges, so that moving vertices along their normals opens them.
void AppendEdgeQuads(const MeshBuild& build, const ImportPolygon& a, Core::Array<uint32_t>& indices)
{
    if (!a.m_adjacency)
        return;
    for (uint32_t k = 0; k < a.m_numVertices; ++k)
    {
        const PolygonAdjacency* head = a.m_adjacency[k];
        if (!head || !head->m_polygon || head->m_polygon <= &a)
            continue;
        uint32_t b = 0;
        uint32_t other = 0;
        uint32_t adjEdge = FindSharedEdge(a, k, *head->m_polygon, b, other) ? k : kNoEdge;
        HM_ASSERT(adjEdge != 0xffffffff);
        const uint32_t p0 = a.m_instanceNumbers[k];
        const uint32_t p1 = a.m_instanceNumbers[(k + 1) % a.m_numVertices];
        const uint32_t quad[6] = {b, p1, p0, other, p1, b};
        for (uint32_t aa = 0; aa < 6; ++aa)
        {
            const uint32_t vertexCount = build.instanceCount;
            HM_ASSERT(quad[aa] < vertexCount);
            indices.Add(quad[aa]);
        }
    }
}

// The chunk's fan triangles, polygon corners and sizes, polygon by polygon,
// with the edge quads after each polygon's fan when the build makes them.
void WritePolygonRuns(const MeshBuild& build, const Chunk& chunk, MeshGeometry& geometry)
{
    Core::Array<uint32_t>& indices = geometry.m_triangleIndices;
    for (uint32_t i = chunk.first; i < chunk.end; ++i)
    {
        const ImportPolygon& polygon = build.polyList.m_polygons[i];
        const uint32_t n = polygon.m_numVertices;
        if (n < 3)
            continue;
        if (uint32_t* fan = indices.AddElements(static_cast<int32_t>(3 * (n - 2))))
            polygon.GetFanIndices(fan);
        if (build.edgeQuads)
            AppendEdgeQuads(build, polygon, indices);
        if (uint32_t* corners = geometry.m_polygonCorners.AddElements(static_cast<int32_t>(n)))
            std::copy(polygon.m_instanceNumbers, polygon.m_instanceNumbers + n, corners);
        geometry.m_polygonSizes.Add(n);
    }
}

// As WritePolygonRuns without edge quads: the chunk's counts, which
// BuildRangeChunks took over the same polygons, give each run's length, so
// the three runs are made once and written straight through, never past
// their ends. False, writing nothing, when the runs cannot be made.
bool WriteSizedPolygonRuns(const MeshBuild& build, const Chunk& chunk, MeshGeometry& geometry)
{
    Core::Array<uint32_t>& indices = geometry.m_triangleIndices;
    Core::Array<uint32_t>& corners = geometry.m_polygonCorners;
    Core::Array<uint32_t>& sizes = geometry.m_polygonSizes;
    if (indices.GetCount() != 0 || corners.GetCount() != 0 || sizes.GetCount() != 0)
        return false;
    uint32_t* fan = indices.AddElements(static_cast<int32_t>(chunk.indices));
    uint32_t* corner = corners.AddElements(static_cast<int32_t>(chunk.corners));
    uint32_t* size = sizes.AddElements(static_cast<int32_t>(chunk.polygons));
    if (!fan || !corner || !size)
        return false;
    const uint32_t* fanEnd = fan + chunk.indices;
    const uint32_t* cornerEnd = corner + chunk.corners;
    const uint32_t* sizeEnd = size + chunk.polygons;
    for (uint32_t i = chunk.first; i < chunk.end; ++i)
    {
        const ImportPolygon& polygon = build.polyList.m_polygons[i];
        const uint32_t n = polygon.m_numVertices;
        if (n < 3)
            continue;
        if (fanEnd - fan < 3 * (n - 2) || cornerEnd - corner < n || size == sizeEnd)
            break;
        fan += polygon.GetFanIndices(fan);
        corner = std::copy(polygon.m_instanceNumbers, polygon.m_instanceNumbers + n, corner);
        *size++ = n;
    }
    HM_ASSERT(fan == fanEnd && corner == cornerEnd && size == sizeEnd) << "Chunk counts differ from its polygons";
    return true;
}

void EmitChunk(MeshBuild& build, Mesh& mesh, SubdivisionLevel& level, const Chunk& chunk,
               const GeometryBoneList& rangeBones)
{
    MeshGeometry* geometry = build.handler.CreateMeshGeometry(&mesh, &level);
    level.m_geometries.Add(geometry);

    Core::Array<uint32_t>& indices = geometry->m_triangleIndices;
    indices.SetCapacity(static_cast<int32_t>(chunk.indices));
    geometry->m_polygonCorners.SetCapacity(static_cast<int32_t>(chunk.corners));
    geometry->m_polygonSizes.SetCapacity(static_cast<int32_t>(chunk.polygons));
    if (build.edgeQuads || !WriteSizedPolygonRuns(build, chunk, *geometry))
        WritePolygonRuns(build, chunk, *geometry);
    const GeometryBoneList& geomBones = chunk.bones;
    HM_ASSERT(geomBones.size() <= kMaxBonesPerMesh);

    geometry->m_triangleCount = static_cast<uint32_t>(indices.GetCount() / 3);
    geometry->m_polygonCount = chunk.polygons;
    geometry->m_vertexCount = build.instanceCount;
    geometry->m_cornerCount = chunk.corners;
    geometry->m_triangleBase = build.triangleCounter;
    build.triangleCounter += geometry->m_triangleCount;

    if (rangeBones.empty())
        return;
    geometry->m_bonePalette.Add(0);
    for (const GeometryBone& bone : chunk.bones)
    {
        const int32_t boneIdx = FindGeometryBone(rangeBones, bone.m_name);
        HM_ASSERT(boneIdx != -1);
        geometry->m_bonePalette.Add(boneIdx == -1 ? 0 : boneIdx + 1);
    }
}

// An empty chunk is never made into a geometry: it is reported and skipped.
void ReportEmptyChunk(const Chunk& chunk)
{
    const uint32_t numIndices = chunk.indices;
    const uint32_t numPolygons = chunk.polygons;
    const uint32_t numPolygonIndices = chunk.corners;
    HM_ASSERT(numIndices);
    HM_ASSERT(numPolygons);
    HM_ASSERT(numPolygonIndices);
}

// Cuts the range into chunks of at most kMaxBonesPerMesh bones.
void BuildRangeChunks(MeshBuild& build, Mesh& mesh, SubdivisionLevel& level, const MaterialRange& range,
                      const GeometryBoneList& rangeBones)
{
    Chunk chunk;
    chunk.first = range.first;
    for (uint32_t i = range.first; i < range.first + range.count; ++i)
    {
        const ImportPolygon& polygon = build.polyList.m_polygons[i];
        if (polygon.m_numVertices < 3)
            continue;
        if (!rangeBones.empty())
        {
            const GeometryBoneList polygonBones = CollectPolygonBones(build, polygon);
            const size_t added = static_cast<size_t>(CountNewGeometryBones(polygonBones, chunk.bones));
            if (chunk.bones.size() + added > kMaxBonesPerMesh)
            {
                if (chunk.indices == 0)
                    ReportEmptyChunk(chunk);
                else
                    EmitChunk(build, mesh, level, chunk, rangeBones);
                chunk = Chunk();
                chunk.first = i;
            }
            MergeGeometryBones(polygonBones, chunk.bones);
        }
        chunk.end = i + 1;
        ++chunk.polygons;
        chunk.corners += polygon.m_numVertices;
        chunk.indices += 3 * (polygon.m_numVertices - 2);
    }
    if (chunk.indices > 0)
        EmitChunk(build, mesh, level, chunk, rangeBones);
}

uint32_t HighestCornerPoint(const ImportPolygonList& polyList)
{
    uint32_t highest = 0;
    for (uint32_t i = 0; i < polyList.m_numPolygons; ++i)
    {
        const ImportPolygon& polygon = polyList.m_polygons[i];
        for (uint32_t c = 0; c < polygon.m_numVertices; ++c)
            highest = std::max(highest, polygon.m_vertexIndices[c] + 1);
    }
    return highest;
}

void RebuildRetainedPolygons(const ImportPolygonList& polyList, ObjectLayer& layer);

} // namespace

void SortPolygonsByMaterial(ImportPolygonList& polyList)
{
    const auto byMaterial = [](const ImportPolygon& a, const ImportPolygon& b) {
        return reinterpret_cast<uintptr_t>(a.m_material) < reinterpret_cast<uintptr_t>(b.m_material);
    };
    auto first = polyList.m_polygons.begin();
    auto last = first + polyList.m_numPolygons;
    // Most lists hold one material, or come already grouped.
    if (!std::is_sorted(first, last, byMaterial))
        std::sort(first, last, byMaterial);
}

void BuildMeshes(ObjectLoadVertex* vertices, ImportPolygonList& polyList, int32_t materialCount, ObjectLayer& layer,
                 BaseObjectLoaderHandler& handler, int32_t levelIndex, int32_t patchFlag, int32_t edgeQuads,
                 uint32_t& triangleCounter)
{
    (void)materialCount;
    const ObjectImportProperties* importProperties = handler.GetImportProperties();
    if (!importProperties)
    {
        HM_ASSERT(importProperties) << "Error: import properties must be supplied.";
        return;
    }
    polyList.m_numPolygons = std::min(polyList.m_numPolygons, polyList.GetNumAllocatedPolygons());
    if (edgeQuads)
        polyList.BuildAdjacency(std::max(static_cast<uint32_t>(std::max(layer.m_vertexCount, 0)),
                                         HighestCornerPoint(polyList)));

    const ObjectLoadTemporaryBuffers* buffers = ObjectLoadTemporaryBuffers::m_instance;
    MeshBuild build{vertices, polyList, layer, handler, levelIndex, patchFlag, edgeQuads != 0, triangleCounter,
                    buffers ? buffers->m_vertexInstanceBuffer.GetNumItems() : 0u};

    for (const MaterialRange& range : SplitMaterialRanges(polyList))
    {
        if (range.indexCount == 0)
            continue;
        const Material* material = range.material;
        HM_ASSERT(material);
        Mesh* mesh = FindOrCreateMesh(build, range);
        const bool hadLevel = mesh->GetNumLevels() > 0;
        SubdivisionLevel* level = handler.CreateSubdivisionLevel(mesh);
        mesh->m_levels.Add(level);

        GeometryBoneList rangeBones;
        for (uint32_t i = range.first; i < range.first + range.count; ++i)
        {
            const ImportPolygon& polygon = polyList.m_polygons[i];
            for (uint32_t c = 0; c < polygon.m_numVertices; ++c)
            {
                // Most points of most imports carry no weights: no call for them.
                const ObjectLoadVertex& point = vertices[polygon.m_vertexIndices[c]];
                if (point.m_boneWeights)
                    CollectGeometryBones(point, rangeBones);
            }
        }
        if (!rangeBones.empty() && !hadLevel)
            AddMeshBones(*mesh, rangeBones);
        BuildRangeChunks(build, *mesh, *level, range, rangeBones);
    }

    if (importProperties->m_retainVertexData && levelIndex == 0)
        RebuildRetainedPolygons(polyList, layer);
}

void SetRetainedVertexIndices(ObjectLayer& layer, RetainedVertexIndices* record)
{
    layer.m_retainedVertexIndices.reset(record);
}

int32_t GetNumSubdivisionLevels(const Mesh& mesh)
{
    return mesh.GetNumLevels();
}

uint32_t GetVertexBaseIndex(const MeshGeometry& geometry)
{
    return geometry.m_vertexBaseIndex;
}

namespace {

// Writes texture coordinate set `set` of every corner of the list, from
// corner `first` of the record on.
void WriteRetainedUvSet(const ImportPolygonList& polyList, int32_t set, size_t first, RetainedVertexIndices& record)
{
    size_t at = first;
    for (uint32_t i = 0; i < polyList.m_numPolygons; ++i)
    {
        const ImportPolygon& polygon = polyList.m_polygons[i];
        for (uint32_t c = 0; c < polygon.m_numVertices; ++c, ++at)
            if (const VertexInstance* instance = polygon.m_instances[c])
            {
                const float* uv = instance->Uv(set);
                record.uvs[set][2 * at] = uv[0];
                record.uvs[set][2 * at + 1] = uv[1];
            }
    }
}

// The layer's retained polygons followed by the list's, all of them, also
// those too small to draw. The previous record's arrays are taken over rather
// than copied, and every polygon re-pointed into the grown arrays.
void RebuildRetainedPolygons(const ImportPolygonList& polyList, ObjectLayer& layer)
{
    auto record = std::make_unique<RetainedVertexIndices>();
    if (layer.m_retainedVertexIndices)
        *record = std::move(*layer.m_retainedVertexIndices);
    const size_t oldCorners = record->vertexIndices.size();

    // A set past the first is kept when the earlier polygons had it or some
    // instance of the list uses it; the walk that writes the corners finds
    // the latter.
    bool present[RetainedVertexIndices::kNumUvSets] = {true, false, false, false};
    for (int32_t set = 1; set < RetainedVertexIndices::kNumUvSets; ++set)
        present[set] = !record->uvs[set].empty();

    size_t newCorners = 0;
    for (uint32_t i = 0; i < polyList.m_numPolygons; ++i)
        newCorners += polyList.m_polygons[i].m_numVertices;
    const size_t total = oldCorners + newCorners;
    // Coordinates are sized once and written in place: a set the earlier
    // polygons lacked reads as zero for them. Indices, normals and tangents
    // are appended, every corner once, so new memory is not cleared first; a
    // corner without an instance appends zeros. The earlier corners' part is
    // first brought to their count, as a record not made here may lack it.
    record->vertexIndices.resize(oldCorners);
    record->vertexIndices.reserve(total);
    for (int32_t set = 0; set < RetainedVertexIndices::kNumUvSets; ++set)
        if (present[set])
            record->uvs[set].resize(2 * total, 0.0f);
    record->normals.resize(3 * oldCorners, 0.0f);
    record->normals.reserve(3 * total);
    record->tangents.resize(4 * oldCorners, 0.0f);
    record->tangents.reserve(4 * total);
    record->polygons.reserve(record->polygons.size() + polyList.m_numPolygons);

    size_t at = oldCorners;
    for (uint32_t i = 0; i < polyList.m_numPolygons; ++i)
    {
        const ImportPolygon& polygon = polyList.m_polygons[i];
        RetainedPolygon& retained = record->polygons.emplace_back();
        retained.cornerCount = static_cast<int32_t>(polygon.m_numVertices);
        HM_ASSERT(polyList.m_polygons[i].m_material);
        if (polygon.m_material)
            retained.subMaterial = polygon.m_material->GetSubMaterial(polygon.m_subMaterialIndex);
        for (uint32_t c = 0; c < polygon.m_numVertices; ++c, ++at)
        {
            record->vertexIndices.push_back(static_cast<int32_t>(polygon.m_vertexIndices[c]));
            const VertexInstance* instance = polygon.m_instances[c];
            if (!instance)
            {
                record->normals.insert(record->normals.end(), 3, 0.0f);
                record->tangents.insert(record->tangents.end(), 4, 0.0f);
                continue;
            }
            for (int32_t set = 0; set < RetainedVertexIndices::kNumUvSets; ++set)
            {
                const float* uv = instance->Uv(set);
                if (!present[set] && (uv[0] != 0.0f || uv[1] != 0.0f))
                {
                    // The first use of the set: sized as the others (a set
                    // the earlier polygons lacked reads as zero for them),
                    // and the whole list's coordinates of it written.
                    present[set] = true;
                    record->uvs[set].resize(2 * total, 0.0f);
                    WriteRetainedUvSet(polyList, set, oldCorners, *record);
                }
                if (present[set])
                {
                    record->uvs[set][2 * at] = uv[0];
                    record->uvs[set][2 * at + 1] = uv[1];
                }
            }
            record->normals.push_back(instance->m_normal.x);
            record->normals.push_back(instance->m_normal.y);
            record->normals.push_back(instance->m_normal.z);
            // One by one, as the normals: a range insert of four floats
            // became a library call per corner.
            for (const float component : instance->m_tangent)
                record->tangents.push_back(component);
        }
    }
    record->LinkPolygons();
    SetRetainedVertexIndices(layer, record.release());
}

} // namespace

} // namespace Halvenmark::HalvenmarkResource
