/*
 * Feeds contour points to a polygon tessellator and turns the primitives it reports back into a
 * flat triangle list. Run registers this object as the listener, and the callbacks then append to
 * the same vertex list that Run fills, so an index means the same vertex on both sides. A
 * primitive arrives as a kind, a series of indices and an end, and only at the end is it split
 * into triangles.
 */
#include "Core/Font/GlyphTessellator.h"

#include <cstdint>

#include "Base/LogMessage.h"
#include "Core/Font/GlyphContour.h"
#include "Platform/Tessellator/PolygonTessellator.h"

namespace Halvenmark::Core {

bool GlyphTessellator::Run(const GlyphContour* const* contours, int32_t contourCount, bool evenOdd, float normalZ)
{
    // Cleared before anything can fail, so a false return leaves empty lists and not the previous
    // glyph's.
    m_vertices.clear();
    m_triangles.clear();
    m_tessellatedIndices.clear();

    Platform::PolygonTessellator tessellator;
    if (!tessellator.IsValid())
    {
        HM_ERROR() << "GlyphTessellator.Run: unable to create the tessellator";
        return false;
    }
    tessellator.SetWindingRule(evenOdd ? Platform::WindingRule::Odd : Platform::WindingRule::NonZero);
    tessellator.SetNormal(0.0, 0.0, normalZ);

    tessellator.BeginPolygon(*this);
    // A null array or null entries add no outline; the polygon is still opened and closed and the
    // result is true.
    for (int32_t c = 0; contours && c < contourCount; ++c)
    {
        if (!contours[c])
            continue;
        tessellator.BeginContour();
        for (const Vector2& p : contours[c]->GetPoints())
        {
            // The index is the list size before the append, and it must be the position of this
            // point because OnVertex later hands it back.
            const uint32_t index = static_cast<uint32_t>(m_vertices.size());
            m_vertices.push_back(p);
            tessellator.AddVertex(p.x, p.y, 0.0, index);
        }
        tessellator.EndContour();
    }
    tessellator.EndPolygon();
    return true;
}

// Appends the new point and returns its position, so later indices can refer to it like an input
// point. It is narrowed to float as the list requires.
uint32_t GlyphTessellator::OnCombine(double x, double y, double /*z*/)
{
    const uint32_t index = static_cast<uint32_t>(m_vertices.size());
    m_vertices.emplace_back(static_cast<float>(x), static_cast<float>(y));
    return index;
}

void GlyphTessellator::OnEndPrimitive()
{
    const std::vector<uint32_t>& v = m_tessellatedIndices;
    const size_t count = v.size();
    switch (m_primitiveKind)
    {
    case Platform::PrimitiveKind::Triangles:
        if (count % 3 != 0)
            HM_REPORT(Assert, "(caller->m_tessellatedIndices.size() % 3) == 0");
        // Leftover indices are ignored: with 7 indices, k takes 0 and 3, and the last index is
        // unused. Writing k + 2 < count also avoids unsigned wraparound for short lists.
        for (size_t k = 0; k + 2 < count; k += 3)
            AddTriangle(v[k], v[k + 1], v[k + 2]);
        break;
    case Platform::PrimitiveKind::TriangleStrip:
        // Every other strip triangle runs the other way round; swapping its
        // first two corners keeps the strip's orientation.
        for (size_t k = 0; k + 2 < count; ++k)
        {
            // Indices 0, 1, 2, 3 give (0,1,2) and then (2,1,3).
            if (k % 2 == 0)
                AddTriangle(v[k], v[k + 1], v[k + 2]);
            else
                AddTriangle(v[k + 1], v[k], v[k + 2]);
        }
        break;
    case Platform::PrimitiveKind::TriangleFan:
        // Indices 0, 1, 2, 3 give (0,1,2) and (0,2,3); fewer than three give nothing.
        for (size_t k = 2; k < count; ++k)
            AddTriangle(v[0], v[k - 1], v[k]);
        break;
    default:
        HM_REPORT(Assert, "0");
        break;
    }
    // Beginning a primitive does not empty the list, so without this the next one would start with
    // these indices.
    m_tessellatedIndices.clear();
}

// Drops triangles that repeat an index, as they cover no area. Positions are not compared.
void GlyphTessellator::AddTriangle(uint32_t a, uint32_t b, uint32_t c)
{
    if (a == b || b == c || a == c)
        return;
    m_triangles.push_back({a, b, c});
}

} // namespace Halvenmark::Core
