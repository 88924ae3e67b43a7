#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "Core/Math/Vector.h"
#include "Core/System/Array.h"

namespace Halvenmark::Core {
class Stream;
}
namespace Halvenmark::Fwd {
class RenderContext;
}

namespace Halvenmark::HalvenmarkResource {

class BaseMorph;
class BaseObjectLoaderHandler;
class Material;
class Mesh;
class Object;
class ObjectFileReader;
class PointLevelAnimation;
class SubMaterial;
struct MeshBone;

// One weight of a weighted vertex: the bone's position in the layer's bone
// names and the weight; 8 bytes, as GPU buffers take them.
struct LayerBoneWeight
{
    uint32_t slot = 0;
    float weight = 0.0f;
};

// The per-point data a layer keeps when vertex data is retained: 72 bytes,
// position first, stored in the object file as held in memory.
struct RetainedVertex
{
    float position[3] = {0.0f, 0.0f, 0.0f};
    float normal[3] = {0.0f, 0.0f, 1.0f};
    uint32_t colour = 0xFFFFFFFFu;
    float fertilizer = 0.0f;
    float hairSpawnWeight = 0.0f;
    float xWeight = 0.0f;
    float subpatchWeight = 0.0f;
    uint32_t reserved = 0;
    float weights[4] = {0.0f, 0.0f, 0.0f, 0.0f};
    int16_t bones[4] = {0, 0, 0, 0};
};
static_assert(sizeof(RetainedVertex) == 72, "retained vertices are 72-byte records");

// One polygon of the retained polygon list: its corner count, its
// sub-material and its first corner in each per-corner array (null for an
// array the list does not have).
struct RetainedPolygon
{
    int32_t cornerCount = 0;
    SubMaterial* subMaterial = nullptr;
    const int32_t* vertexIndices = nullptr;
    const float* uvs[4] = {nullptr, nullptr, nullptr, nullptr};
    const float* normals = nullptr;
    const float* tangents = nullptr;
};

// The layer's polygons kept for retained vertex data, and seven per-corner
// arrays: the source point of each corner, up to four texture coordinate
// sets (two floats a corner; an empty set is absent), the corner normal
// (three floats) and tangent (four). Polygon k starts in every array where
// polygon k-1 ends.
struct RetainedVertexIndices
{
    static constexpr int32_t kNumUvSets = 4;

    std::vector<RetainedPolygon> polygons;
    std::vector<int32_t> vertexIndices;
    std::vector<float> uvs[kNumUvSets];
    std::vector<float> normals;
    std::vector<float> tangents;

    // Fills the polygons and the index array from corner counts and the
    // corners, one after the other; false, leaving the record empty, when
    // the counts do not add up to the corners given or a count is negative.
    bool Assign(const std::vector<int32_t>& cornerCounts, const std::vector<int32_t>& corners);
    // Points every polygon at its first corner in each array present, from
    // the corner counts; false when they do not add up to the corners.
    bool LinkPolygons();

    int32_t GetNumPolygons() const { return static_cast<int32_t>(polygons.size()); }
    int32_t GetNumCorners() const { return static_cast<int32_t>(vertexIndices.size()); }
};

// One curve made from a curve polygon: a uniform Catmull-Rom spline through
// its points, with tables that let effects walk it at even speed and with a
// stable orientation. Entry i of the arc-length table is the curve parameter
// at which the normalised length first reaches i / kTableSize; entry i of the
// frame table is the up vector at parameter i / kTableSize.
struct ImportCurve
{
    static constexpr int32_t kTableSize = 4096;

    std::vector<Core::Vector3> points;
    std::vector<float> arcLength;
    std::vector<Core::Vector3> frames;

    int32_t GetNumPoints() const { return static_cast<int32_t>(points.size()); }
};

// The curves of one source layer, and every curve's points one after the
// other.
struct ImportCurveSet
{
    std::vector<ImportCurve> curves;
    std::vector<Core::Vector3> points;

    int32_t GetNumCurves() const { return static_cast<int32_t>(curves.size()); }
    int32_t GetNumPoints() const { return static_cast<int32_t>(points.size()); }
};

// One layer of an object: its meshes with their materials and bones, morph
// targets, per-point animation, curves, bone weights and the retained
// per-point data.
class ObjectLayer
{
public:
    explicit ObjectLayer(Object* object = nullptr);
    virtual ~ObjectLayer();
    ObjectLayer(const ObjectLayer&) = delete;
    ObjectLayer& operator=(const ObjectLayer&) = delete;

    // Binds the layer's GPU buffers to a render context; the render side
    // does this, a resource layer has nothing to bind.
    virtual void BindToRenderContext(Fwd::RenderContext* context);
    // Completes a layer that an import has filled: bounds, used materials,
    // then the GPU resources of every mesh and of the point animation.
    virtual void Finalise();
    // Takes ownership of the mesh.
    virtual void AddMesh(Mesh* mesh);

    // Box over the meshes' boxes; a layer without meshes gets the empty box
    // (100000 ... -100000).
    void UpdateBounds();
    // The distinct materials of the meshes, in first-use order.
    void CollectMeshMaterials();
    // A copy of every bone entry of every mesh, meshes in order.
    void CollectBones();
    // Adds the sub-material with a reference, once.
    void AddSubMaterial(SubMaterial* subMaterial);
    // Releases the curve sets with their curves.
    void FreeCurves();

    int32_t GetNumMeshes() const { return m_meshes.GetCount(); }
    Mesh* GetMesh(int32_t index) const
    {
        return index >= 0 && index < m_meshes.GetCount() ? m_meshes[index] : nullptr;
    }
    int32_t GetNumSubMaterials() const { return m_subMaterials.GetCount(); }

    // The weightmap names, in the layer's order (the distinct bones of its
    // weight maps).
    int32_t GetNumWeightmaps() const { return static_cast<int32_t>(m_boneNames.size()); }
    const std::string& GetWeightmapName(int32_t index) const;
    const std::vector<std::string>& GetWeightmapNames() const { return m_boneNames; }

    // The retained vertices (null when none) and their count.
    const RetainedVertex* GetRetainedVertices() const
    {
        return m_retainedVertices.empty() ? nullptr : m_retainedVertices.data();
    }
    int32_t GetNumRetainedVertices() const { return static_cast<int32_t>(m_retainedVertices.size()); }
    // The retained polygon list, or null when the layer keeps none.
    const RetainedVertexIndices* GetRetainedVertexIndices() const { return m_retainedVertexIndices.get(); }

    // The layer record of the object file, with its mesh records.
    bool Write(Core::Stream& stream) const;
    // Reads a layer record. Sub-material positions refer to the list given.
    // A layer record of another version or with a bad sub-material position
    // is reported and answers false with what was read so far; a record cut
    // short or otherwise damaged sets the reader's failure.
    bool Read(ObjectFileReader& reader, BaseObjectLoaderHandler& handler,
              const Core::Array<SubMaterial*>& subMaterials);

    Object* m_object = nullptr;
    int32_t m_vertexCount = 0;
    Core::Vector3 m_boundsMin;
    Core::Vector3 m_boundsMax;
    int32_t m_layerNumber = 0;
    std::string m_name;
    Core::Array<Mesh*> m_meshes;
    // not referenced: the meshes' materials
    Core::Array<Material*> m_usedMaterials;
    // one reference each
    Core::Array<SubMaterial*> m_subMaterials;
    std::vector<ImportCurveSet> m_curves;
    Core::Array<BaseMorph*> m_morphs;
    std::vector<RetainedVertex> m_retainedVertices;
    std::unique_ptr<RetainedVertexIndices> m_retainedVertexIndices;
    // Bone weights: for each weighted vertex its weight count and first
    // weight (two words a vertex), the weights (bone slot, weight) and the
    // bone names.
    std::vector<int32_t> m_boneWeightRanges;
    std::vector<LayerBoneWeight> m_boneWeights;
    std::vector<std::string> m_boneNames;
    int32_t m_numBoneWeights = 0;
    int32_t m_numWeightedVertices = 0;
    int32_t m_numBones = 0;
    Core::Array<MeshBone> m_bones;
    Core::Vector3 m_pivot;
    std::unique_ptr<PointLevelAnimation> m_pointLevelAnimation;
};

} // namespace Halvenmark::HalvenmarkResource
