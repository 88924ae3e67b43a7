#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "Core/Math/Vector.h"

namespace Halvenmark::Core {
class Stream;
}
namespace Halvenmark::HalvenmarkResource {
class BaseObjectLoaderHandler;
class ImportPolygonList;
class ObjectLayer;
class SubMaterial;
struct ObjectLoadVertex;
}

namespace Halvenmark::HalvenmarkFBX {

// One target of a blend-shape channel: a 4-float offset per point.
struct FBXBlendShapeTarget
{
    std::string m_name;
    std::vector<Core::Vector4> m_vectors;
};

struct FBXBlendShapeChannel
{
    std::string m_name;
    std::vector<FBXBlendShapeTarget> m_targets;
};

// One mesh of an FBX file as the object import needs it.
struct FBXMesh
{
    std::string m_name;
    uint32_t m_polygonCount = 0;
    uint32_t m_cornerTotal = 0;
    std::vector<FBXBlendShapeChannel> m_blendShapeChannels;
    // The reader's own record of the mesh; not read by the import.
    const void* m_source = nullptr;
};

struct FBXMaterial
{
    std::string m_name;
    const void* m_source = nullptr;
};

// What the object import asks of a read FBX file: its meshes and materials,
// and the steps only the reader can do. Object::BuildFromFBX drives them.
class FBXFile
{
public:
    FBXFile() = default;
    virtual ~FBXFile();
    FBXFile(const FBXFile&) = delete;
    FBXFile& operator=(const FBXFile&) = delete;

    virtual bool Load(const std::string& fileName, Core::Stream& stream, bool triangulate) = 0;

    // One load vertex per point of the mesh, positions times the scale and
    // z negated when flipZ is set; the vector's size is the point count.
    virtual void BuildLoadVertices(std::vector<HalvenmarkResource::ObjectLoadVertex>& points, const FBXMesh& mesh,
                                   float sceneScale, bool flipZ) = 0;
    // Fills the allocated list from the mesh's polygons.
    virtual void BuildPolygons(HalvenmarkResource::ObjectLayer& layer, HalvenmarkResource::ImportPolygonList& polyList,
                               const FBXMesh& mesh, int32_t meshIndex, HalvenmarkResource::ObjectLoadVertex* points,
                               bool unweld, bool flipUVs, bool flipZ) = 0;
    // Fills a default sub-material from the material.
    virtual void ConvertMaterial(HalvenmarkResource::SubMaterial& subMaterial, const FBXMaterial& material,
                                 HalvenmarkResource::BaseObjectLoaderHandler& handler) = 0;

    int32_t GetMeshCount() const { return static_cast<int32_t>(m_meshes.size()); }
    int32_t GetMaterialCount() const { return static_cast<int32_t>(m_materials.size()); }

    // A new file over our own FBX reader (FBXSceneFile).
    static std::unique_ptr<FBXFile> Create();

    std::string m_fileName;
    std::vector<FBXMesh> m_meshes;
    std::vector<FBXMaterial> m_materials;
};

} // namespace Halvenmark::HalvenmarkFBX
