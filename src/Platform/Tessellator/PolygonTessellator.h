#pragma once

#include <cstdint>

#include "Platform/Tessellator/TessellationListener.h"

class GLUtesselator;

namespace Halvenmark::Platform {

enum class WindingRule
{
    NonZero,
    Odd,
};

// Fills polygons made of any number of contours, crossing or not, with
// triangles. One polygon at a time: BeginPolygon, then contours of vertices,
// then EndPolygon, which delivers the whole fill to the listener before it
// returns. Calls out of that order are reported and ignored. Tolerance is 0 by
// default (SetTolerance), so no vertices are merged.
class PolygonTessellator
{
public:
    PolygonTessellator();
    ~PolygonTessellator();

    PolygonTessellator(const PolygonTessellator&) = delete;
    PolygonTessellator& operator=(const PolygonTessellator&) = delete;

    // False when the tessellator could not be created; every other call is
    // then ignored.
    bool IsValid() const { return m_tessellator != nullptr; }

    void SetWindingRule(WindingRule rule);
    // The normal the polygon is seen along; it decides which way round the
    // delivered triangles run.
    void SetNormal(double x, double y, double z);
    // Vertices closer than this may be merged (0 keeps every vertex).
    void SetTolerance(double tolerance);

    // The listener must outlive the polygon (until EndPolygon returns).
    void BeginPolygon(TessellationListener& listener);
    void BeginContour();
    // The coordinates are copied; index is what the listener receives for
    // this vertex.
    void AddVertex(double x, double y, double z, uint32_t index);
    void EndContour();
    void EndPolygon();

private:
    GLUtesselator* m_tessellator = nullptr;
    TessellationListener* m_listener = nullptr;
    bool m_inContour = false;
};

} // namespace Halvenmark::Platform
