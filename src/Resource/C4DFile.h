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
struct ObjectLoadVertex;
struct SurfaceProperties;
}

namespace Halvenmark::HalvenmarkC4D {

// A named weight list of a polygon object: one weight per point.
struct C4DWeightList
{
    std::string m_name;
    std::vector<float> m_weights;
};

// One polygon object of a Cinema 4D file as the object import needs it.
struct C4DLayer
{
    std::string m_name;
    std::vector<Core::Vector3> m_points;
    std::vector<C4DWeightList> m_weightLists;
    uint32_t m_polygonCount = 0;
    uint32_t m_cornerTotal = 0;
    // The reader's own record of the object; not read by the import.
    const void* m_source = nullptr;
};

struct C4DMaterial
{
    std::string m_name;
    const void* m_source = nullptr;
};

// What the object import asks of a read Cinema 4D file: its polygon objects
// and materials, and the steps that only the reader can do (filling polygon
// lists, point animation, surfaces). Object::BuildFromCinema4D drives them.
//
// The reader needs the vendor's file kit, which this build does not have;
// a reader installs its maker through SetFactory. Until then Create answers
// null and Cinema 4D files do not load.
class C4DFile
{
public:
    using Factory = std::unique_ptr<C4DFile> (*)();

    C4DFile() = default;
    virtual ~C4DFile();
    C4DFile(const C4DFile&) = delete;
    C4DFile& operator=(const C4DFile&) = delete;

    // Reads the file from the stream opened on it.
    virtual bool Load(const std::string& fileName, Core::Stream& stream) = 0;

    // Fills the allocated list from the source layer's polygons.
    virtual void BuildPolygons(HalvenmarkResource::ObjectLayer& layer, HalvenmarkResource::ImportPolygonList& polyList,
                               const C4DLayer& source, int32_t layerIndex, HalvenmarkResource::ObjectLoadVertex* points,
                               bool unweld, bool flipUVs, HalvenmarkResource::BaseObjectLoaderHandler& handler,
                               bool flipZ) = 0;
    // Gives the layer its point animation when the source's points move.
    virtual void BuildPointAnimation(HalvenmarkResource::ObjectLayer& layer, const C4DLayer& source,
                                     HalvenmarkResource::BaseObjectLoaderHandler& handler, bool flipZ) = 0;
    // Fills a sub-material's imported surface from the material.
    virtual void ConvertMaterial(HalvenmarkResource::SurfaceProperties& surface, const C4DMaterial& material,
                                 HalvenmarkResource::BaseObjectLoaderHandler& handler) = 0;

    int32_t GetLayerCount() const { return static_cast<int32_t>(m_layers.size()); }
    int32_t GetMaterialCount() const { return static_cast<int32_t>(m_materials.size()); }

    // A new reader, or null when this build has none.
    static std::unique_ptr<C4DFile> Create();
    static void SetFactory(Factory factory);

    std::string m_fileName;
    std::vector<C4DLayer> m_layers;
    std::vector<C4DMaterial> m_materials;
};

} // namespace Halvenmark::HalvenmarkC4D
