#pragma once

#include <cstdint>
#include <vector>

#include "Core/Math/Vector.h"
#include "Core/Font/TriangleIndices.h"
#include "Platform/Tessellator/TessellationListener.h"

namespace Halvenmark::Core {

class GlyphContour;

// Triangulates the contours of one glyph outline. The vertex list holds the
// contour points in order, then the points created at crossings; triangles
// keep the orientation in which the tessellator delivered them.
class GlyphTessellator : private Platform::TessellationListener
{
public:
    GlyphTessellator() = default;

    GlyphTessellator(const GlyphTessellator&) = delete;
    GlyphTessellator& operator=(const GlyphTessellator&) = delete;

    // evenOdd chooses the odd winding rule, otherwise non-zero; normalZ is the
    // z of the plane normal the outline is seen along. False only when no
    // tessellator could be created.
    [[nodiscard]] bool Run(const GlyphContour* const* contours, int32_t contourCount, bool evenOdd, float normalZ);

    std::vector<Vector2>& GetVertices() { return m_vertices; }
    std::vector<TriangleIndices>& GetTriangles() { return m_triangles; }

private:
    void OnBeginPrimitive(Platform::PrimitiveKind kind) override { m_primitiveKind = kind; }
    void OnVertex(uint32_t index) override { m_tessellatedIndices.push_back(index); }
    uint32_t OnCombine(double x, double y, double z) override;
    void OnEndPrimitive() override;

    void AddTriangle(uint32_t a, uint32_t b, uint32_t c);

    Platform::PrimitiveKind m_primitiveKind = Platform::PrimitiveKind::Triangles;
    std::vector<Vector2> m_vertices;
    std::vector<uint32_t> m_tessellatedIndices;
    std::vector<TriangleIndices> m_triangles;
};

} // namespace Halvenmark::Core
