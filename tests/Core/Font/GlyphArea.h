#pragma once

#include <cmath>

#include "Core/Font/Glyph.h"

namespace Halvenmark::TestSupport {

// The area a glyph's triangles cover, each triangle counted once whichever
// way it winds.
inline float FilledArea(const Core::Glyph& glyph)
{
    const auto& v = glyph.GetVertices();
    float area = 0.0f;
    for (const Core::TriangleIndices& t : glyph.GetTriangles())
        area += 0.5f * std::abs((v[t.b].x - v[t.a].x) * (v[t.c].y - v[t.a].y) -
                                (v[t.b].y - v[t.a].y) * (v[t.c].x - v[t.a].x));
    return area;
}

} // namespace Halvenmark::TestSupport
