#pragma once

#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "Core/Math/Matrix.h"
#include "Core/Math/Vector.h"
#include "Resource/LightWave/LWObject.h"

namespace Halvenmark::HalvenmarkResource {

class Material;
struct LWObjectPolygon;
struct LWObjectVertexMap;
struct ImportPolygon;
struct ObjectLoadVertex;
struct PolygonCorner;
struct VertexInstance;

// The intermediate records every importer turns its source into: one load
// vertex per source point, one corner per polygon corner, shared vertex
// instances (one per distinct appearance of a point) and polygon lists. They
// live in the temporary block pools, or in arrays the importer owns, and only
// while one object is being imported.

constexpr int32_t kNumVertexMapKinds = 7;
constexpr int32_t kNumImportUvSets = 4;
constexpr int32_t kMaxBoneWeightsPerPoint = 20;

enum VertexMapKind : int32_t
{
    VertexMapWeight = 0,
    VertexMapColour = 1,
    VertexMapUv = 2,
    VertexMapMorph = 3,
    VertexMapSubpatchWeight = 4,
    VertexMapNormal = 5,
    VertexMapOther = 6,
};

// A vertex-map value attached to a point or a corner; its users set every
// field.
struct VertexMapLink
{
    const LWObjectVertexMap* m_map;
    uint32_t m_valueIndex;
    VertexMapLink* m_next;
};

// The vertex-map lists of a point or a corner, one per kind.
struct VertexMapLists
{
    VertexMapLink* m_heads[kNumVertexMapKinds] = {};
};

// Only the LightWave road links vertex maps, so the point and corner records
// hold no lists of their own: the lists are made in the import's pools at the
// first link, and the records stay small for the walks of every road.
class VertexMapHeads
{
public:
    // The newest link of the kind; null when there is none.
    VertexMapLink* operator[](int32_t kind) const { return m_lists ? m_lists->m_heads[kind] : nullptr; }
    // The list of the kind, to push a link onto; the lists are made at the
    // first call, in the import's buffers, which must exist.
    VertexMapLink*& Head(int32_t kind);

private:
    VertexMapLists* m_lists = nullptr;
};

// A point joined to the owner of the list by a polygon edge.
struct VertexNeighbourLink
{
    ObjectLoadVertex* m_pAdjacency = nullptr;
    VertexNeighbourLink* m_next = nullptr;
};

// A bone as an importer makes it: its name, four values (a flag, then the
// pivot) and its matrix.
struct ImportBone
{
    std::string m_name;
    float m_values[4] = {0.0f, 0.0f, 0.0f, 0.0f};
    Core::Matrix m_matrix;
    // The importer's own record (a weight map, a weight list); not read here.
    const void* m_source = nullptr;
};

struct BoneWeightEntry
{
    const ImportBone* m_bone;
    float m_weight;
    float m_secondWeight;
};

// The bones influencing one point.
struct BoneWeightBucket
{
    uint32_t m_count;
    BoneWeightEntry m_entries[kMaxBoneWeightsPerPoint];

    // False, changing nothing, when the bucket is full.
    bool Add(const ImportBone* bone, float weight, float secondWeight);
};

// One source point.
struct ObjectLoadVertex
{
    const void* m_sourcePoint = nullptr;
    Core::Vector3 m_position;
    Core::Vector3 m_vertexNormal;
    VertexMapHeads m_vertexMaps;
    PolygonCorner* m_corners = nullptr;
    VertexNeighbourLink* m_neighbours = nullptr;
    VertexInstance* m_instances = nullptr;
    float m_fertilizerSeed = -1.0f;
    float m_fertilizerValue = -1.0f;
    ObjectLoadVertex* m_fertilizerSource = nullptr;
    // 0: none; -1: set by a positive "bounce" weight, which leaves the bones
    // alone; any other value replaces the fourth bone index.
    int32_t m_boneOverride = 0;
    float m_hairSpawnWeight = 0.0f;
    float m_xWeight = 1.0f;
    float m_subpatchWeight = 0.0f;
    BoneWeightBucket* m_boneWeights = nullptr;
};

// One polygon corner as the source gives it.
struct PolygonCorner
{
    // What the smoothing of a point's instances reads of every corner of the
    // point, once per instance, comes first and together, so that walking a
    // corner list touches two cache lines of each corner rather than three.
    Core::Vector3 m_normal;
    Core::Vector3 m_tangent;
    Core::Vector3 m_bitangent;
    uint32_t m_polygonNumber = 0;
    // The LightWave polygon of the corner; null on the other roads.
    const LWObjectPolygon* m_sourcePolygon = nullptr;
    // The next corner of the same point.
    PolygonCorner* m_next = nullptr;
    float m_uv[kNumImportUvSets][2] = {};
    float m_colour[4] = {1.0f, 1.0f, 1.0f, 1.0f};
    VertexMapHeads m_vertexMaps;

    // The source polygon's group; corners without one are in group 1.
    // Inline: the smoothing steps ask it of every corner of every instance.
    int32_t GetSmoothingGroup() const { return m_sourcePolygon ? m_sourcePolygon->smoothingGroup : 1; }
};

// What only some roads give an instance: texture coordinate sets 1 and up and
// the colour. A record in the import's buffers is never changed once an
// instance points at it (the setters point the instance at a fresh one), so
// instances copied from one another may share it; the welding candidate
// alone points at a record of the filler's that each corner rewrites.
struct VertexInstanceExtras
{
    float m_uv[kNumImportUvSets - 1][2] = {};
    float m_colour[4] = {1.0f, 1.0f, 1.0f, 1.0f};

    // Bit for bit the values of an instance without a record, so that a
    // negative zero or a NaN keeps its record. Inline: welding asks it of
    // every corner.
    bool IsDefault() const;
};

inline constexpr VertexInstanceExtras kDefaultInstanceExtras{};

inline bool VertexInstanceExtras::IsDefault() const
{
    // Compared as words, which the compiler keeps inline where a memcmp of
    // the record became a library call per corner.
    constexpr size_t kWords = sizeof(VertexInstanceExtras) / sizeof(uint64_t);
    static_assert(kWords * sizeof(uint64_t) == sizeof(VertexInstanceExtras));
    uint64_t mine[kWords];
    uint64_t defaults[kWords];
    std::memcpy(mine, this, sizeof mine);
    std::memcpy(defaults, &kDefaultInstanceExtras, sizeof defaults);
    uint64_t differ = 0;
    for (size_t w = 0; w < kWords; ++w)
        differ |= mine[w] ^ defaults[w];
    return differ == 0;
}

// One distinct appearance of a point: corners of a point that agree on all of
// these share an instance, which becomes one GPU vertex.
struct VertexInstance
{
    static constexpr float kUvTolerance = 0.0001f;

    // The walks over a point's instances (welding, tangent frames, owners)
    // read the link, the normal, the group and the tangent first: they come
    // first and together. Every instance is written once per corner and read
    // again by the streams and the retained data, so what only some roads
    // use lives in a record of its own: the instances stay small.
    VertexInstance* m_next = nullptr;
    ObjectLoadVertex* m_owner = nullptr;
    Core::Vector3 m_normal;
    int32_t m_smoothingGroup = 1;
    int32_t m_sourceLayer = 0;
    int32_t m_subMaterial = -1;
    float m_tangent[4] = {0.0f, 0.0f, 0.0f, 0.0f};
    // Texture coordinate set 0, which every road gives.
    float m_uv0[2] = {};
    // Null for the values of kDefaultInstanceExtras. Never written through:
    // the setters below point the instance at a fresh record.
    const VertexInstanceExtras* m_extras = nullptr;
    uint32_t m_polygonNumber = 0;
    // The instance's position in the instance pool, kept so that a reused
    // instance need not be searched for.
    uint32_t m_number = 0;

    const VertexInstanceExtras& Extras() const { return m_extras ? *m_extras : kDefaultInstanceExtras; }
    // The texture coordinate pair of the set, below kNumImportUvSets.
    const float* Uv(int32_t set) const { return set == 0 ? m_uv0 : Extras().m_uv[set - 1]; }
    const float* Colour() const { return Extras().m_colour; }

    // These make the instance a record of its own in the import's buffers,
    // which must exist; an instance copied earlier keeps its values.
    void SetExtras(const VertexInstanceExtras& extras);
    void SetUv(int32_t set, float u, float v);
    void SetColour(const float colour[4]);

    // Same layer, normal, colour, smoothing group and sub-material, and every
    // texture coordinate pair within kUvTolerance. Inline: welding asks it
    // of every candidate against each instance of its point.
    bool IsEqual(const VertexInstance& other) const;
};

inline bool VertexInstance::IsEqual(const VertexInstance& other) const
{
    const auto uvClose = [](const float* a, const float* b) {
        const float du = a[0] - b[0];
        const float dv = a[1] - b[1];
        // Squared, to spare the root on the hot welding path.
        return !(du * du + dv * dv > kUvTolerance * kUvTolerance);
    };
    if (m_sourceLayer != other.m_sourceLayer || m_normal != other.m_normal ||
        m_smoothingGroup != other.m_smoothingGroup || m_subMaterial != other.m_subMaterial)
        return false;
    // Two instances without records hold the same default values. Shared
    // records are still compared: a NaN colour never equals itself.
    if (m_extras || other.m_extras)
    {
        const VertexInstanceExtras& mine = Extras();
        const VertexInstanceExtras& theirs = other.Extras();
        for (int32_t c = 0; c < 4; ++c)
            if (mine.m_colour[c] != theirs.m_colour[c])
                return false;
        for (int32_t set = 0; set + 1 < kNumImportUvSets; ++set)
            if (!uvClose(mine.m_uv[set], theirs.m_uv[set]))
                return false;
    }
    return uvClose(m_uv0, other.m_uv0);
}

// An entry of a polygon edge's list of the other polygons sharing the edge.
struct PolygonAdjacency
{
    ImportPolygon* m_polygon = nullptr;
    uint32_t m_edgeNumber = 0;
    PolygonAdjacency* m_next = nullptr;
};

struct ImportPolygon
{
    // The per-corner arrays are slices of the list's storage.
    uint32_t* m_vertexIndices = nullptr;
    uint32_t* m_instanceNumbers = nullptr;
    VertexInstance** m_instances = nullptr;
    uint32_t* m_extra = nullptr;
    uint32_t m_numVertices = 0;
    const void* m_sourcePolygon = nullptr;
    // Per corner edge (corner k to k + 1): the other polygons on it, and its
    // number in the list's edge table.
    PolygonAdjacency** m_adjacency = nullptr;
    uint32_t* m_edgeNumbers = nullptr;
    Material* m_material = nullptr;
    int32_t m_subMaterialIndex = -1;

    // n - 2; a polygon of two corners or less is reported and still gives
    // n - 2, which its callers skip.
    int32_t GetTriangleCount() const;
    // Writes the fan (corner 0, corner i, corner i + 1) as instance numbers;
    // returns the index count, 0 for fewer than three corners.
    uint32_t GetFanIndices(uint32_t* out) const;
    // The normalised (P1 - P0) x (Plast - P0) of the corner points; zero for
    // a degenerate polygon.
    Core::Vector3 GetNormal(const ObjectLoadVertex* vertices) const;
};

// Storage that the filling step writes before anything reads it, so it is
// handed out without being cleared first.
template <typename T>
class ScratchArray
{
public:
    // Keeps the block it has when that is large enough.
    void Allocate(size_t count)
    {
        if (count > m_capacity)
        {
            m_items.reset(new T[count]);
            m_capacity = count;
        }
        m_size = count;
    }
    void Free()
    {
        m_items.reset();
        m_size = 0;
        m_capacity = 0;
    }
    void Swap(ScratchArray& other)
    {
        m_items.swap(other.m_items);
        std::swap(m_size, other.m_size);
        std::swap(m_capacity, other.m_capacity);
    }
    T* data() { return m_items.get(); }
    const T* data() const { return m_items.get(); }
    size_t size() const { return m_size; }
    T& operator[](size_t index) { return m_items[index]; }
    const T& operator[](size_t index) const { return m_items[index]; }

private:
    std::unique_ptr<T[]> m_items;
    size_t m_size = 0;
    size_t m_capacity = 0;
};

// The storage of a polygon list, kept by the import's scratch buffers while
// no list uses it, so that the next list, and the next import, reuse it.
struct ImportListStorage
{
    std::vector<ImportPolygon> polygons;
    ScratchArray<uint32_t> vertexIndices;
    ScratchArray<uint32_t> instanceNumbers;
    ScratchArray<VertexInstance*> instances;
    ScratchArray<uint32_t> extra;
};

// The polygons of one source group, with their per-corner storage and the
// edge adjacency built from them.
class ImportPolygonList
{
public:
    ImportPolygonList() = default;
    ~ImportPolygonList() = default;
    ImportPolygonList(const ImportPolygonList&) = delete;
    ImportPolygonList& operator=(const ImportPolygonList&) = delete;

    // Room for the polygons (sub-material -1, all else empty) and their
    // corners. m_numPolygons becomes the polygon count, which the filling
    // step replaces by the number it emits. While the import's scratch
    // buffers exist, the storage comes from them and goes back to them.
    void Allocate(uint32_t polygonCount, uint32_t cornerTotal);
    // Releases everything, adjacency included.
    void Free();
    // (Re)builds every corner edge's list of the other polygons that share it.
    // vertexCount must exceed every corner's point index.
    void BuildAdjacency(uint32_t vertexCount);

    uint32_t GetNumAllocatedPolygons() const { return static_cast<uint32_t>(m_polygons.size()); }

    std::vector<ImportPolygon> m_polygons;
    uint32_t m_numPolygons = 0;
    uint32_t m_numCorners = 0;
    ScratchArray<uint32_t> m_vertexIndexStorage;
    ScratchArray<uint32_t> m_instanceNumberStorage;
    ScratchArray<VertexInstance*> m_instanceStorage;
    ScratchArray<uint32_t> m_extraStorage;
    std::vector<PolygonAdjacency> m_adjacencyStorage;
    std::vector<PolygonAdjacency*> m_adjacencyHeads;
    uint32_t m_numEdges = 0;
    std::vector<uint32_t> m_edgeNumberStorage;
};

} // namespace Halvenmark::HalvenmarkResource
