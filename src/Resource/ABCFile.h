#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace Halvenmark::HalvenmarkResource {
class BaseObjectLoaderHandler;
class ImportPolygonList;
class ObjectLayer;
struct ObjectLoadVertex;
}

namespace Halvenmark::HalvenmarkABC {

// One mesh of an Alembic archive as the object import needs it; its
// animated frames run evenly from the start time to the end time.
struct ABCMeshEntry
{
    std::string m_name;
    uint32_t m_polygonCount = 0;
    uint32_t m_cornerTotal = 0;
    int32_t m_frameCount = 0;
    double m_startTime = 0.0;
    double m_endTime = 0.0;
    // The reader's own record of the mesh; not read by the import.
    const void* m_source = nullptr;
};

struct ABCMaterialEntry
{
    std::string m_name;
};

// What the object import asks of a read Alembic archive; ABCSceneFile
// answers it over ABCReader and calls Object::BuildFromAlembic once the
// archive is read.
class ABCFile
{
public:
    ABCFile() = default;
    virtual ~ABCFile() = default;
    ABCFile(const ABCFile&) = delete;
    ABCFile& operator=(const ABCFile&) = delete;

    // As FBXFile::BuildLoadVertices.
    virtual void BuildLoadVertices(std::vector<HalvenmarkResource::ObjectLoadVertex>& points, const ABCMeshEntry& mesh,
                                   float sceneScale, bool flipZ) = 0;
    virtual void BuildPolygons(HalvenmarkResource::ObjectLayer& layer, HalvenmarkResource::ImportPolygonList& polyList,
                               const ABCMeshEntry& mesh, int32_t meshIndex, HalvenmarkResource::ObjectLoadVertex* points,
                               bool unweld, bool flipUVs, bool flipZ) = 0;
    // Gives the layer its point animation when the mesh is animated.
    virtual void BuildPointAnimation(HalvenmarkResource::ObjectLayer& layer, const ABCMeshEntry& mesh,
                                     HalvenmarkResource::BaseObjectLoaderHandler& handler, bool flipZ) = 0;

    int32_t GetMeshCount() const { return static_cast<int32_t>(m_meshes.size()); }
    int32_t GetMaterialCount() const { return static_cast<int32_t>(m_materials.size()); }

    std::string m_fileName;
    std::vector<ABCMeshEntry> m_meshes;
    std::vector<ABCMaterialEntry> m_materials;
};

} // namespace Halvenmark::HalvenmarkABC
