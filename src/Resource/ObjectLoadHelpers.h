#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "Core/Math/Vector.h"
#include "Resource/ObjectLoaderElements.h"

namespace Halvenmark::HalvenmarkResource {

class BaseObjectLoaderHandler;
class Mesh;
class MeshGeometry;
class ObjectLayer;
struct RetainedVertexIndices;

// The common road of every import: the intermediate records (load vertices,
// corners, instances, polygon lists) become meshes per material, cut into
// chunks of at most 32 bones, with their vertex streams,
// normals, tangents, bones and the layer's retained data.
//
// Order for one polygon list: fill, SortPolygonsByMaterial, tangent frames,
// BuildMeshes, ComputeVertexNormals (and RegisterBoneNames where the source
// has bones), free the list; then GenerateVertexData, BuildRetainedVertexData
// and the layer's Finalise. Tangent frames come before BuildMeshes, which
// copies instance tangents into the retained polygons; BuildMeshes and the
// vertex normals come before GenerateVertexData, which streams them.

constexpr int32_t kMaxBonesPerVertex = 4;
constexpr int32_t kMaxBoneNames = 256;
constexpr int32_t kMaxWeightmapBones = 1024;

// The bone names an import has met, entry 0 the empty name.
struct BoneNameTable
{
    int32_t m_maxInfluences = 0;
    int32_t m_addMissing = 1;
    std::vector<std::string> m_names{std::string()};
};

// ---- The whole sequence -----------------------------------------------------

// The import roads differ in the steps they run and where.
enum class ImportRoad
{
    // OBJ and SVG: one layer of several lists; streams after the last list.
    Grouped,
    // FBX and Alembic: streams after each list.
    Mesh,
    // As Mesh, with bone names registered.
    Cinema4D,
    // Tangents accumulated without the angle limit, fertilizer values, bone
    // names and the retained data after each list.
    LightWave,
};

// One layer being imported: its load vertices and what its lists share.
struct LayerImport
{
    ImportRoad road;
    ObjectLayer& layer;
    BaseObjectLoaderHandler& handler;
    ObjectLoadVertex* points;
    uint32_t pointCount;
    BoneNameTable boneTable;
    uint32_t triangleCounter = 0;
};

// Runs every step after the filling of one polygon list, then frees the list.
void PostProcessPolygonList(LayerImport& import, ImportPolygonList& polyList, int32_t materialCount,
                            int32_t patchFlag);
// The steps after the layer's last list; the layer's Finalise comes after.
void FinishLayerImport(LayerImport& import);

// ---- Meshes (the centre of the pipeline) -----------------------------------

// Makes polygons of one material contiguous; no order is promised beyond that.
void SortPolygonsByMaterial(ImportPolygonList& polyList);
// Turns the sorted list into meshes, levels and chunks of the layer.
void BuildMeshes(ObjectLoadVertex* vertices, ImportPolygonList& polyList, int32_t materialCount, ObjectLayer& layer,
                 BaseObjectLoaderHandler& handler, int32_t levelIndex, int32_t patchFlag, int32_t edgeQuads,
                 uint32_t& triangleCounter);
void SetRetainedVertexIndices(ObjectLayer& layer, RetainedVertexIndices* record);
int32_t GetNumSubdivisionLevels(const Mesh& mesh);
uint32_t GetVertexBaseIndex(const MeshGeometry& geometry);

// ---- Bones and weight maps -------------------------------------------------

struct GeometryBone
{
    std::string m_name;
    float m_values[4] = {0.0f, 0.0f, 0.0f, 0.0f};
    Core::Matrix m_matrix;
};
using GeometryBoneList = std::vector<GeometryBone>;

void CollectGeometryBones(const ObjectLoadVertex& point, GeometryBoneList& list);
int32_t CountNewGeometryBones(const GeometryBoneList& from, const GeometryBoneList& into);
void MergeGeometryBones(const GeometryBoneList& from, GeometryBoneList& into);
int32_t FindGeometryBone(const GeometryBoneList& list, const std::string& name);
void RegisterBoneNames(uint32_t pointCount, const ObjectLoadVertex* points, BoneNameTable& table);
// The bone's slot in the chunk's palette, or -1.
int32_t FindGeometryBoneSlot(const Mesh& mesh, const MeshGeometry& geometry, const std::string& name);
int32_t FindRetainedBoneIndex(const ObjectLayer& layer, const std::string& name);
void BuildRetainedVertexData(ObjectLayer& layer, uint32_t pointCount, const ObjectLoadVertex* points,
                             BaseObjectLoaderHandler& handler);
void BuildWeightmapData(ObjectLayer& layer, uint32_t pointCount, const ObjectLoadVertex* points);
// Larger weight first.
bool CompareBoneWeights(const BoneWeightEntry& a, const BoneWeightEntry& b);
// True when some point's bucket names a bone with a name.
bool ImportHasBones(uint32_t pointCount, const ObjectLoadVertex* points);

// The four bones of one GPU vertex of a chunk.
struct VertexBones
{
    uint16_t m_indices[4] = {0, 0, 0, 0};
    float m_weights[4] = {1.0f, 0.0f, 0.0f, 0.0f};
    // Weight 0 in bits 16-23, 1 in 8-15, 2 in 0-7, 3 in 24-31.
    uint32_t m_packedWeights = 0x00FF0000u;
};
// The bones of a vertex of the point in the chunk, for an import that has
// bones. True when the point has more than four influences, which the caller
// reports once per pass ("Too many bones on vertex").
bool ComputeVertexBones(const Mesh& mesh, const MeshGeometry& chunk, const ObjectLoadVertex& point,
                        BoneNameTable& table, VertexBones& out);
uint32_t PackBoneWeights(const float weights[4]);

// ---- Steps of the normal, topology and vertex-stream files -----------------

void SetTriangleTangents(ObjectLoadVertex* a, ObjectLoadVertex* b, ObjectLoadVertex* c);
void ComputeTangentFrames(ObjectLoadVertex* points, uint32_t pointCount);
void AccumulateTangentFrames(ObjectLoadVertex* points, uint32_t pointCount);
void ComputeVertexNormals(uint32_t pointCount, ObjectLoadVertex* points, const ImportPolygonList& polyList);
void BuildFertilizerValues(float& maxDistance, ObjectLoadVertex* points, uint32_t pointCount);
void GenerateVertexData(uint32_t pointCount, ObjectLayer& layer, ObjectLoadVertex* points,
                        BaseObjectLoaderHandler& handler, BoneNameTable& boneTable);

} // namespace Halvenmark::HalvenmarkResource
