#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "Resource/C4D/C4DKit.h"

namespace Halvenmark::HalvenmarkC4D {

class SceneReader;
struct TextureTagRecord;

struct PointWeights
{
    std::string name;
    std::vector<float> values;
};

struct PointFrame
{
    std::vector<std::array<float, 3>> points;
    float time = 0.0f;
};

// One mesh of the document as the import needs it.
class PolygonObject
{
public:
    using Float3 = std::array<float, 3>;
    using Matrix = std::array<float, 16>;

    PolygonObject();
    ~PolygonObject();
    PolygonObject(const PolygonObject&) = delete;
    PolygonObject& operator=(const PolygonObject&) = delete;

    // Copies the kit's polygon object; inherited is the texture tag the
    // polygons fall back to when the object has none of its own.
    bool Read(const C4DKit::Object& object, const TextureTagRecord* inherited, const SceneReader& reader);
    // Drops the points no polygon uses and renumbers the rest in the order
    // the index list first meets them.
    void CompactPoints();
    // An axis-aligned box of the half-extents.
    void BuildBox(float hx, float hy, float hz, const TextureTagRecord* textureTag);
    // Every mesh placed by its matrix, one after another.
    void Merge(const std::vector<std::pair<const PolygonObject*, Matrix>>& parts);

    int32_t GetPointCount() const { return static_cast<int32_t>(m_points.size()); }
    int32_t GetPolygonCount() const { return static_cast<int32_t>(m_cornerCounts.size()); }

    std::string m_name;
    std::vector<Float3> m_points;
    std::vector<int32_t> m_pointRemap;
    std::vector<int32_t> m_cornerCounts;
    std::vector<int32_t> m_indices;
    // Per corner; empty when the mesh has none.
    std::vector<Float3> m_uvs;
    std::vector<Float3> m_normals;
    std::vector<PointWeights> m_pointValues;
    std::vector<PointFrame> m_pointFrames;
    // Per polygon; none when no tag covers it.
    std::vector<const TextureTagRecord*> m_polygonTextures;
    std::vector<const TextureTagRecord*> m_textureTags;

private:
    // The tag records made from the object's own tags.
    std::vector<std::unique_ptr<TextureTagRecord>> m_ownTags;
};

} // namespace Halvenmark::HalvenmarkC4D
