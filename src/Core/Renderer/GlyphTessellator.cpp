/*
 * Turns a glyph's contours into indexed triangles with the GLU tessellator. Run hands over each
 * contour point under its index in m_vertices, and GLU calls back with primitives made of those
 * indices. When a primitive ends, EndPrimitive breaks it into separate triangles. Points that GLU
 * creates itself join the same vertex list, so triangles may use vertices that no contour had.
 */
#include "Core/Renderer/GlyphTessellator.h"

#include <cstdint>

#include "Core/Renderer/GlyphContour.h"
#include "Core/System/LogMessage.h"

// The tessellator's callback type carries a calling-convention macro on some
// platforms; here it is empty.
#ifndef CALLBACK
#define CALLBACK
#endif
#include <GL/glu.h>

namespace Halvenmark::Core {

namespace {

// Vertex data travels through the tessellator as index + 1: a null pointer
// there means "no data" to it, so index 0 must not be null.
void* ToVertexData(uint32_t index)
{
    return reinterpret_cast<void*>(static_cast<uintptr_t>(index) + 1);
}

uint32_t FromVertexData(void* data)
{
    return static_cast<uint32_t>(reinterpret_cast<uintptr_t>(data) - 1);
}

GlyphTessellator* Caller(void* polygonData)
{
    return static_cast<GlyphTessellator*>(polygonData);
}

void CALLBACK OnBegin(GLenum type, void* polygonData)
{
    Caller(polygonData)->BeginPrimitive(type);
}

void CALLBACK OnVertex(void* vertexData, void* polygonData)
{
    Caller(polygonData)->AddIndex(FromVertexData(vertexData));
}

// GLU asks for a vertex where edges cross or points coincide; the index of the new one goes back
// through outData.
void CALLBACK OnCombine(GLdouble coords[3], void* /*vertexData*/[4], GLfloat /*weights*/[4], void** outData,
                        void* polygonData)
{
    *outData = ToVertexData(Caller(polygonData)->AddCrossing(coords[0], coords[1]));
}

void CALLBACK OnEnd(void* polygonData)
{
    Caller(polygonData)->EndPrimitive();
}

} // namespace

bool GlyphTessellator::Run(const GlyphContour* const* contours, int32_t contourCount, bool evenOdd, float normalZ)
{
    m_vertices.clear();
    m_triangles.clear();
    m_tessellatedIndices.clear();
    m_primitiveType = 0;

    GLUtesselator* tess = gluNewTess();
    if (!tess)
    {
        HM_ERROR() << "GlyphTessellator.Run: unable to create the tessellator";
        return false;
    }
    // The _DATA callbacks receive the pointer given to gluTessBeginPolygon, which is how they find
    // this object. No edge-flag callback is set, so GLU may emit strips and fans as well as plain
    // triangles.
    gluTessCallback(tess, GLU_TESS_BEGIN_DATA, reinterpret_cast<_GLUfuncptr>(&OnBegin));
    gluTessCallback(tess, GLU_TESS_VERTEX_DATA, reinterpret_cast<_GLUfuncptr>(&OnVertex));
    gluTessCallback(tess, GLU_TESS_COMBINE_DATA, reinterpret_cast<_GLUfuncptr>(&OnCombine));
    gluTessCallback(tess, GLU_TESS_END_DATA, reinterpret_cast<_GLUfuncptr>(&OnEnd));
    gluTessProperty(tess, GLU_TESS_WINDING_RULE, evenOdd ? GLU_TESS_WINDING_ODD : GLU_TESS_WINDING_NONZERO);
    gluTessProperty(tess, GLU_TESS_TOLERANCE, 0.0);
    // A given normal spares GLU from deriving one from the points; its sign decides which way
    // round the triangles run.
    gluTessNormal(tess, 0.0, 0.0, normalZ);

    gluTessBeginPolygon(tess, this);
    // A null contour array still opens and closes the polygon: the result is true with no
    // triangles.
    for (int32_t c = 0; contours && c < contourCount; ++c)
    {
        if (!contours[c])
            continue;
        gluTessBeginContour(tess);
        for (const Vector2& p : contours[c]->GetPoints())
        {
            // The index is passed rather than the point's address because m_vertices may
            // reallocate as it grows.
            const uint32_t index = static_cast<uint32_t>(m_vertices.size());
            m_vertices.push_back(p);
            GLdouble coords[3] = {p.x, p.y, 0.0};
            gluTessVertex(tess, coords, ToVertexData(index));
        }
        gluTessEndContour(tess);
    }
    // GLU may hold its work back until this call, so the triangles are complete only once it
    // returns.
    gluTessEndPolygon(tess);
    gluDeleteTess(tess);
    return true;
}

uint32_t GlyphTessellator::AddCrossing(double x, double y)
{
    const uint32_t index = static_cast<uint32_t>(m_vertices.size());
    m_vertices.emplace_back(static_cast<float>(x), static_cast<float>(y));
    return index;
}

void GlyphTessellator::EndPrimitive()
{
    const std::vector<uint32_t>& v = m_tessellatedIndices;
    const size_t count = v.size();
    switch (m_primitiveType)
    {
    case GL_TRIANGLES:
        if (count % 3 != 0)
            HM_REPORT(Assert, "(caller->m_tessellatedIndices.size() % 3) == 0");
        // Leftover indices are dropped: seven give triangles at k = 0 and 3, and the last one is
        // unused.
        for (size_t k = 0; k + 2 < count; k += 3)
            AddTriangle(v[k], v[k + 1], v[k + 2]);
        break;
    case GL_TRIANGLE_STRIP:
        // Every other strip triangle runs the other way round; swapping its
        // first two corners keeps the strip's orientation.
        for (size_t k = 0; k + 2 < count; ++k)
        {
            // Strip entries 0 to 4 give (0,1,2), (2,1,3) and (2,3,4).
            if (k % 2 == 0)
                AddTriangle(v[k], v[k + 1], v[k + 2]);
            else
                AddTriangle(v[k + 1], v[k], v[k + 2]);
        }
        break;
    case GL_TRIANGLE_FAN:
        // All triangles share the first entry: 0 to 3 give (0,1,2) and (0,2,3).
        for (size_t k = 2; k < count; ++k)
            AddTriangle(v[0], v[k - 1], v[k]);
        break;
    default:
        HM_REPORT(Assert, "0");
        break;
    }
    m_tessellatedIndices.clear();
}

void GlyphTessellator::AddTriangle(uint32_t a, uint32_t b, uint32_t c)
{
    // Compares indices, not positions, so distinct vertices at the same place still form a
    // triangle.
    if (a == b || b == c || a == c)
        return;
    m_triangles.push_back({a, b, c});
}

} // namespace Halvenmark::Core
