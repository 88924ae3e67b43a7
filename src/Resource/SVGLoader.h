#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <string>

#include "Core/Math/Vector.h"
#include "Core/System/Array.h"

namespace Halvenmark::HalvenmarkResource {

// Turns an SVG file into flat, coloured triangles: every visible filled
// shape a set of triangles, every visible stroked path a strip along it, in
// SVG pixel units. The object import centres and scales the points and
// gives each shape its depth.
//
// The reader (SVGFileLoader) is installed through SetFactory; the engine's
// object loader does so when it is made. Until then Create answers null and
// SVG objects do not load.
class SVGLoader
{
public:
    // One filled or stroked shape: its triangles and its points, in order,
    // and its paint colour (red, green, blue, alpha times opacity).
    struct Shape
    {
        int32_t m_firstTriangle = 0;
        int32_t m_triangleCount = 0;
        int32_t m_firstPoint = 0;
        int32_t m_pointCount = 0;
        float m_colour[4] = {1.0f, 1.0f, 1.0f, 1.0f};
    };
    using Triangle = std::array<int32_t, 3>;
    using Factory = std::unique_ptr<SVGLoader> (*)();

    SVGLoader() = default;
    virtual ~SVGLoader();
    SVGLoader(const SVGLoader&) = delete;
    SVGLoader& operator=(const SVGLoader&) = delete;

    // Reads the file into the lists; false when it does not open.
    virtual bool Load(const std::string& path) = 0;

    // A new reader, or null when this build has none.
    static std::unique_ptr<SVGLoader> Create();
    // Installs the reader's maker (null takes it away again).
    static void SetFactory(Factory factory);
    static bool HasFactory();

    std::string m_fileName;
    // Vertex indices, every triangle wound with a non-negative signed area.
    Core::Array<Triangle> m_triangles;
    // x, y in SVG pixel units (y down).
    Core::Array<Core::Vector2> m_points;
    Core::Array<Shape> m_shapes;
};

} // namespace Halvenmark::HalvenmarkResource
