/*
 * Triangulates closed outlines through a polygon tessellator and gives the resulting triangles one
 * common orientation. Tessellate numbers the input points by their place in m_vertices, and the
 * listener callbacks forward to the public step methods, which collect indices until EndPrimitive
 * splits them. Every triangle then passes through AddTriangle, which reads vertex positions, so a
 * vertex must be in the list before a triangle uses it.
 */
#include "Core/Font/RegionTessellator.h"

#include <cmath>
#include <cstdint>
#include <utility>

#include "Base/LogMessage.h"
#include "Platform/Tessellator/PolygonTessellator.h"

namespace Halvenmark::Core {

namespace {

bool IsFinite(const Vector2& p)
{
    return std::isfinite(p.x) && std::isfinite(p.y);
}

} // namespace

void RegionTessellator::Tessellate(const Contour* contours, int32_t contourCount)
{
    // Emptied first, so if no tessellator can be created the caller finds empty results and not
    // those of an earlier call.
    m_triangles.Clear();
    m_vertices.Clear();
    m_tessellatedIndices.Clear();
    m_primitiveType = 0;

    Platform::PolygonTessellator tessellator;
    if (!tessellator.IsValid())
    {
        HM_ERROR() << "RegionTessellator.Tessellate: unable to create the tessellator";
        return;
    }
    tessellator.SetWindingRule(Platform::WindingRule::NonZero);
    tessellator.SetNormal(0.0, 0.0, 1.0);

    tessellator.BeginPolygon(*this);
    for (int32_t c = 0; contours && c < contourCount; ++c)
    {
        const Contour& contour = contours[c];
        // Skipped contours use up no indices, so the following contour's points take the next free
        // positions.
        if (!contour.points || contour.count <= 0)
            continue;
        tessellator.BeginContour();
        for (int32_t i = 0; i < contour.count; ++i)
        {
            const Vector2& p = contour.points[i];
            // Taken before the finite test, so numbering follows the input. If the middle one of
            // three points is NaN, the tessellator sees indices 0 and 2.
            const uint32_t index = static_cast<uint32_t>(m_vertices.GetCount());
            m_vertices.Add(p);
            // A point at infinity or NaN would derail the sweep; it keeps its
            // place in the vertex list but takes no part in the outline.
            if (!IsFinite(p))
                continue;
            tessellator.AddVertex(p.x, p.y, 0.0, index);
        }
        tessellator.EndContour();
    }
    tessellator.EndPolygon();
}

// Crossing points share the list and numbering of the input points. The returned index is what the
// tessellator passes back when a triangle uses the point.
uint32_t RegionTessellator::AddCrossing(double x, double y)
{
    const uint32_t index = static_cast<uint32_t>(m_vertices.GetCount());
    m_vertices.Add(Vector2(static_cast<float>(x), static_cast<float>(y)));
    return index;
}

void RegionTessellator::EndPrimitive()
{
    const Array<uint32_t>& v = m_tessellatedIndices;
    const int32_t count = v.GetCount();
    switch (static_cast<Platform::PrimitiveKind>(m_primitiveType))
    {
    case Platform::PrimitiveKind::Triangles:
        if (count % 3 != 0)
            HM_REPORT(Assert, "(caller->m_tessellatedIndices.size() % 3) == 0");
        // Takes whole groups of three only; one or two leftover indices after the report are
        // ignored.
        for (int32_t k = 0; k + 2 < count; k += 3)
            AddTriangle(v[k], v[k + 1], v[k + 2]);
        break;
    case Platform::PrimitiveKind::TriangleStrip:
        for (int32_t k = 0; k + 2 < count; ++k)
        {
            // Indices 0, 1, 2, 3 give (0,2,1) and (1,2,3), both opposite to the strip's own
            // orientation. The order chosen here matters only for zero-area triangles, because
            // AddTriangle turns the others by their measured orientation.
            if (k % 2 == 0)
                AddTriangle(v[k], v[k + 2], v[k + 1]);
            else
                AddTriangle(v[k], v[k + 1], v[k + 2]);
        }
        break;
    case Platform::PrimitiveKind::TriangleFan:
        for (int32_t k = 2; k < count; ++k)
            AddTriangle(v[0], v[k - 1], v[k]);
        break;
    default:
        HM_REPORT(Assert, "0");
        break;
    }
    // Must happen at the end of each primitive, since BeginPrimitive only stores the type and
    // leaves old indices in place.
    m_tessellatedIndices.Clear();
}

void RegionTessellator::AddTriangle(uint32_t a, uint32_t b, uint32_t c)
{
    if (a == b || b == c || a == c)
        return;
    const uint32_t count = static_cast<uint32_t>(m_vertices.GetCount());
    // This method is public, so indices can come from outside a tessellation. One past the vertex
    // list drops the triangle before the positions are read.
    if (a >= count || b >= count || c >= count)
        return;
    const Vector2& pa = m_vertices[static_cast<int32_t>(a)];
    const Vector2& pb = m_vertices[static_cast<int32_t>(b)];
    const Vector2& pc = m_vertices[static_cast<int32_t>(c)];
    // Twice the signed area, positive for counter-clockwise. Corners (0,0), (0,1), (1,0) give 0 *
    // 0 - 1 * 1 = -1, so the first and last are swapped, and the same formula then gives 1.
    const float orientation = (pb.x - pa.x) * (pc.y - pa.y) - (pb.y - pa.y) * (pc.x - pa.x);
    TriangleIndices triangle{a, b, c};
    if (orientation < 0.0f)
        std::swap(triangle.a, triangle.c);
    m_triangles.Add(triangle);
}

} // namespace Halvenmark::Core
