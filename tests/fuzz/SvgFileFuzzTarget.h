#pragma once

// Feeds arbitrary bytes to the SVG reader and, when it yields geometry,
// builds the object through the whole import pipeline. Shared by the
// libFuzzer target and by the test that replays the stored corpus.

#include <cstddef>
#include <cstdint>
#include <string>

#include "Base/Ref.h"
#include "Resource/Object.h"
#include "Resource/ObjectImportProperties.h"
#include "Resource/SVG/SVGFileLoader.h"
#include "Resource/Testing/RecordingObjectLoader.h"

namespace Halvenmark::Fuzz {

// True when the reader gave points. Every shape record must lie inside the
// lists and every triangle must name points that exist, wound with a
// non-negative area; the object built from them has one layer.
inline bool FeedSvgFile(const uint8_t* data, size_t size)
{
    using namespace HalvenmarkResource;
    const std::string text(reinterpret_cast<const char*>(data), size);
    SVGFileLoader file;
    file.LoadFromText(text.c_str(), text.size());
    const int32_t points = file.m_points.GetCount();
    const int32_t triangles = file.m_triangles.GetCount();
    for (const SVGLoader::Shape& shape : file.m_shapes)
        if (shape.m_firstTriangle < 0 || shape.m_triangleCount < 0 ||
            shape.m_firstTriangle + shape.m_triangleCount > triangles || shape.m_firstPoint < 0 ||
            shape.m_pointCount < 0 || shape.m_firstPoint + shape.m_pointCount > points)
            __builtin_trap();
    for (const SVGLoader::Triangle& t : file.m_triangles)
    {
        for (int32_t corner : t)
            if (corner < 0 || corner >= points)
                __builtin_trap();
        const Core::Vector2& p0 = file.m_points[t[0]];
        const Core::Vector2& p1 = file.m_points[t[1]];
        const Core::Vector2& p2 = file.m_points[t[2]];
        if ((p2.y - p0.y) * (p1.x - p0.x) - (p2.x - p0.x) * (p1.y - p0.y) < 0.0f)
            __builtin_trap();
    }
    if (points == 0)
        return false;
    Core::Ref<Testing::RecordingObjectLoader> loader(new Testing::RecordingObjectLoader(), Core::AdoptRef);
    ObjectImportProperties properties;
    properties.m_flipZAxis = size % 2;
    properties.m_unweldVertices = size % 3 == 0;
    loader->SetImportProperties(&properties);
    Core::Ref<Object> object(new Object(), Core::AdoptRef);
    const bool built = object->BuildFromSVG(file, *loader);
    loader->SetImportProperties(nullptr);
    if (!built || object->GetNumLayers() != 1)
        __builtin_trap();
    return true;
}

} // namespace Halvenmark::Fuzz
