#pragma once

#include <cstdint>

#include "Core/Math/Vector.h"
#include "Core/Font/TriangleIndices.h"
#include "Core/System/Array.h"
#include "Platform/Tessellator/TessellationListener.h"

namespace Halvenmark::Core {

// Fills 2D regions: closed outlines go in, the region they enclose under the
// non-zero winding rule comes out as counter-clockwise triangles (y up).
class RegionTessellator : private Platform::TessellationListener
{
public:
    // A closed outline; the last point joins the first.
    struct Contour
    {
        const Vector2* points = nullptr;
        int32_t count = 0;
    };

    RegionTessellator() = default;
    ~RegionTessellator() = default;

    RegionTessellator(const RegionTessellator&) = delete;
    RegionTessellator& operator=(const RegionTessellator&) = delete;

    // Replaces the triangles and vertices with the triangulation of the
    // contours. The vertices are the input points in input order, followed by
    // the points created where outlines cross.
    void Tessellate(const Contour* contours, int32_t contourCount);

    // Appends a triangle turned counter-clockwise; a triangle that repeats an
    // index is dropped, one of zero area is kept as given.
    void AddTriangle(uint32_t a, uint32_t b, uint32_t c);

    const Array<TriangleIndices>& GetTriangles() const { return m_triangles; }
    const Array<Vector2>& GetVertices() const { return m_vertices; }

    // The steps each tessellated primitive goes through; type is a
    // Platform::PrimitiveKind number, and any other is reported at the end.
    void BeginPrimitive(uint32_t type) { m_primitiveType = type; }
    void AddIndex(uint32_t index) { m_tessellatedIndices.Add(index); }
    uint32_t AddCrossing(double x, double y);
    void EndPrimitive();

private:
    void OnBeginPrimitive(Platform::PrimitiveKind kind) override { BeginPrimitive(static_cast<uint32_t>(kind)); }
    void OnVertex(uint32_t index) override { AddIndex(index); }
    uint32_t OnCombine(double x, double y, double /*z*/) override { return AddCrossing(x, y); }
    void OnEndPrimitive() override { EndPrimitive(); }

    Array<TriangleIndices> m_triangles;
    Array<Vector2> m_vertices;
    Array<uint32_t> m_tessellatedIndices;
    uint32_t m_primitiveType = 0;
};

} // namespace Halvenmark::Core
