#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <utility>

#include "Resource/C4DFile.h"

namespace Halvenmark::HalvenmarkC4D {

namespace C4DKit {
class FileKit;
}
class SceneReader;
struct AlienCounters;

// Heading and pitch of the direction (a, b, c), as the spherical projection
// takes them.
std::pair<float, float> DirectionToAngles(float a, float b, float c);

// A Cinema 4D file read through a file kit: the scene reader's
// polygon-object records become the layers of the object and its material
// records the sub-materials.
class KitC4DFile : public C4DFile
{
public:
    KitC4DFile(C4DKit::FileKit& kit, AlienCounters& counters);
    ~KitC4DFile() override;

    // Loads the stream through the reader; the reader's result.
    bool Load(const std::string& fileName, Core::Stream& stream) override;

    void BuildPolygons(HalvenmarkResource::ObjectLayer& layer, HalvenmarkResource::ImportPolygonList& polyList,
                       const C4DLayer& source, int32_t layerIndex, HalvenmarkResource::ObjectLoadVertex* points,
                       bool unweld, bool flipUVs, HalvenmarkResource::BaseObjectLoaderHandler& handler,
                       bool flipZ) override;
    void BuildPointAnimation(HalvenmarkResource::ObjectLayer& layer, const C4DLayer& source,
                             HalvenmarkResource::BaseObjectLoaderHandler& handler, bool flipZ) override;
    void ConvertMaterial(HalvenmarkResource::SurfaceProperties& surface, const C4DMaterial& material,
                         HalvenmarkResource::BaseObjectLoaderHandler& handler) override;

    int32_t GetMeshCount() const;
    SceneReader* GetReader() const { return m_reader.get(); }

private:
    C4DKit::FileKit& m_kit;
    AlienCounters& m_counters;
    std::unique_ptr<SceneReader> m_reader;
};

} // namespace Halvenmark::HalvenmarkC4D
