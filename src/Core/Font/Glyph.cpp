/*
 * Turns a glyph's contours into flat triangles and then into a solid mesh with walls and a bevel,
 * and separately renders the glyph to a grey bitmap. Tessellate fixes the order: the triangles
 * yield the bounds, the outline edges and the vertex normals, and the mesh is built from all but
 * the bounds. Shift moves the finished geometry, so it belongs after Tessellate. CopyBitmap works
 * from the FreeType slot alone and shares no data with the mesh.
 */
#include "Core/Font/Glyph.h"

#include <algorithm>
#include <cstdlib>

#include <ft2build.h>
#include FT_FREETYPE_H
#include FT_OUTLINE_H

#include "Core/Math/MathUtils.h"
#include "Core/Font/FreeTypeHandler.h"
#include "Core/Font/GlyphContour.h"
#include "Core/Font/GlyphTessellator.h"
#include "Base/LogMessage.h"

namespace Halvenmark::Core {

namespace {

// Bit of the outline flags that asks for even-odd filling.
constexpr int32_t kEvenOddFillFlag = 2;

// An edge as the mesh builder files it: under its lower vertex, with the
// other vertex, how many triangles use it, and whether the first triangle
// that used it ran from the other vertex to the lower one.
struct FiledEdge
{
    uint32_t other;
    uint32_t uses;
    bool reversed;
    Vector2 direction;
};

// Reduces a normal's component to -1, 0 or 1, so a bevel corner moves by whole steps and small
// deviations from an axis count as none.
float BevelSign(float component)
{
    if (std::abs(component) <= Glyph::kBevelThreshold)
        return 0.0f;
    return component > 0.0f ? 1.0f : -1.0f;
}

} // namespace

// The bounds start inside out so that the first point replaces them; a glyph without vertices
// keeps minimum above maximum.
Glyph::Glyph()
    : m_minX(kFloatMax), m_minY(kFloatMax), m_maxX(-kFloatMax), m_maxY(-kFloatMax)
{
}

Glyph::~Glyph() = default;

void Glyph::SetMetrics(int32_t advanceX, int32_t advanceY, int32_t lsbDelta, int32_t rsbDelta)
{
    m_advanceX = advanceX;
    m_advanceY = advanceY;
    m_lsbDelta = lsbDelta;
    m_rsbDelta = rsbDelta;
}

bool Glyph::Tessellate(float normalZ, const GlyphContour* const* contours, int32_t contourCount,
                       int32_t outlineFlags)
{
    GlyphTessellator tessellator;
    // Nothing is swapped in until the run succeeds, so a failure leaves the earlier geometry as it
    // was.
    if (!tessellator.Run(contours, contourCount, (outlineFlags & kEvenOddFillFlag) != 0, normalZ))
        return false;
    m_vertices.swap(tessellator.GetVertices());
    m_triangles.swap(tessellator.GetTriangles());
    ComputeBounds();

    // Boundary edges in the direction their triangle ran them, for the walls.
    std::vector<Edge> runEdges;
    BuildEdgesAndNormals(runEdges);
    BuildMesh(runEdges);
    return true;
}

void Glyph::ComputeBounds()
{
    m_minX = m_minY = kFloatMax;
    m_maxX = m_maxY = -kFloatMax;
    for (const Vector2& p : m_vertices)
    {
        m_minX = std::min(m_minX, p.x);
        m_minY = std::min(m_minY, p.y);
        m_maxX = std::max(m_maxX, p.x);
        m_maxY = std::max(m_maxY, p.y);
    }
}

// Filing each edge under its lower vertex lets two triangles that run it in opposite directions
// meet at one entry. For triangles (0,1,2) and (0,2,3), edge 0-2 is used twice and is inner; 0-1,
// 0-3, 1-2 and 2-3 are used once and form the outline.
void Glyph::BuildEdgesAndNormals(std::vector<Edge>& runEdges)
{
    const size_t n = m_vertices.size();
    std::vector<std::vector<FiledEdge>> filed(n);
    for (const TriangleIndices& t : m_triangles)
    {
        const uint32_t corners[3] = {t.a, t.b, t.c};
        for (int k = 0; k < 3; ++k)
        {
            const uint32_t a = corners[k];
            const uint32_t b = corners[(k + 1) % 3];
            if (a == b)
                continue;
            const uint32_t lower = std::min(a, b);
            const uint32_t other = std::max(a, b);
            std::vector<FiledEdge>& list = filed[lower];
            auto it = std::find_if(list.begin(), list.end(), [other](const FiledEdge& e) { return e.other == other; });
            if (it != list.end())
                ++it->uses;
            else
                list.push_back({other, 1, b < a, m_vertices[b] - m_vertices[a]});
        }
    }

    // Edges used by one triangle only are the outline; each adds its outward
    // (right-hand) normal to both of its vertices.
    m_normals.assign(n, Vector2());
    m_boundaryEdges.clear();
    for (uint32_t lower = 0; lower < n; ++lower)
    {
        for (const FiledEdge& e : filed[lower])
        {
            if (e.uses != 1)
                continue;
            // An edge running along (1, 0) gets the normal (0, -1), which points outward when the
            // triangle lies on its left. Vertices at the same position give a zero normal instead
            // of a division by zero.
            Vector2 normal(e.direction.y, -e.direction.x);
            const float length = normal.Length();
            normal = length > 0.0f ? normal * (1.0f / length) : Vector2();
            m_normals[lower] += normal;
            m_normals[e.other] += normal;
            m_boundaryEdges.push_back({lower, e.other});
            runEdges.push_back(e.reversed ? Edge{e.other, lower} : Edge{lower, e.other});
        }
    }
    for (Vector2& normal : m_normals)
        normal.Normalise();
}

// Each vertex gets three copies: i at depth 0, n + i at depth 1, and 2n + i for the bevel. With n
// = 4, vertex 1 becomes 1, 5 and 9.
void Glyph::BuildMesh(const std::vector<Edge>& runEdges)
{
    const uint32_t n = static_cast<uint32_t>(m_vertices.size());
    m_meshPositions.resize(3 * static_cast<size_t>(n));
    m_meshDirections.resize(3 * static_cast<size_t>(n));
    for (uint32_t i = 0; i < n; ++i)
    {
        const Vector2& p = m_vertices[i];
        const Vector2& normal = m_normals[i];
        m_meshPositions[i] = Vector3(p.x, p.y, 0.0f);
        m_meshDirections[i] = Vector3();
        m_meshPositions[n + i] = Vector3(p.x, p.y, 1.0f);
        m_meshDirections[n + i] = Vector3();
        m_meshPositions[2 * n + i] = Vector3(p.x, p.y, 0.0f);
        // The bevel copy keeps the outline position; its inward offset, against the normal, is
        // held only in the direction.
        m_meshDirections[2 * n + i] = Vector3(-BevelSign(normal.x), -BevelSign(normal.y), -kBevelDepth);
    }

    m_meshTriangles.clear();
    m_meshTriangles.reserve(2 * m_triangles.size() + 4 * runEdges.size());
    for (const TriangleIndices& t : m_triangles)
        m_meshTriangles.push_back({t.a + 2 * n, t.b + 2 * n, t.c + 2 * n});
    // The face at depth 1 reverses the corner order so that it looks the opposite way from the
    // bevel face.
    for (const TriangleIndices& t : m_triangles)
        m_meshTriangles.push_back({t.c + n, t.b + n, t.a + n});
    for (const Edge& e : runEdges)
    {
        // The winding of walls and bevel follows the direction the triangle ran the edge. With n =
        // 4, edge 0 to 1 gives walls (4,1,0) and (5,1,4) and bevel (0,1,8) and (8,1,9).
        const uint32_t w = e.first;
        const uint32_t d = e.second;
        // Side wall from depth 0 to depth 1.
        m_meshTriangles.push_back({w + n, d, w});
        m_meshTriangles.push_back({d + n, d, w + n});
        // The outline at depth 0 joined to the bevel copy.
        m_meshTriangles.push_back({w, d, w + 2 * n});
        m_meshTriangles.push_back({w + 2 * n, d, d + 2 * n});
    }
}

// Mesh positions are copies of the vertices, so both move; normals and bevel directions are
// relative and stay.
void Glyph::Shift(float dx, float dy)
{
    for (Vector2& p : m_vertices)
    {
        p.x += dx;
        p.y += dy;
    }
    for (Vector3& p : m_meshPositions)
    {
        p.x += dx;
        p.y += dy;
    }
    m_minX += dx;
    m_minY += dy;
    m_maxX += dx;
    m_maxY += dy;
}

bool Glyph::CopyBitmap(FT_GlyphSlotRec_* slot)
{
    if (!slot)
        return false;
    if (slot->format == FT_GLYPH_FORMAT_OUTLINE)
    {
        FT_BBox box;
        // The control box encloses the outline without rendering it, so an oversized glyph is
        // turned away before FreeType allocates its bitmap.
        FT_Outline_Get_CBox(&slot->outline, &box);
        const int64_t width = (static_cast<int64_t>(box.xMax) - box.xMin) / 64;
        const int64_t height = (static_cast<int64_t>(box.yMax) - box.yMin) / 64;
        if (width > kMaxBitmapSide || height > kMaxBitmapSide)
        {
            HM_WARNING() << "Glyph.CopyBitmap: glyph too large to render (" << width << " x " << height << ")";
            return false;
        }
    }
    if (FreeTypeHandler::RenderGlyph(slot, FT_RENDER_MODE_NORMAL) != 0)
        return false;

    const FT_Bitmap& source = slot->bitmap;
    // Cleared only after a successful render, so a failure keeps the earlier bitmap, while a glyph
    // without pixels succeeds with an empty one.
    m_bitmap.clear();
    m_bitmapWidth = 0;
    m_bitmapRows = 0;
    // A bitmap without columns has nothing to copy (and no column step).
    if (source.rows == 0 || source.width == 0 || !source.buffer)
        return true;

    const uint32_t width = source.width;
    const uint32_t rows = source.rows;
    // A negative pitch stores the bottom row first.
    const uint64_t pitch = static_cast<uint64_t>(std::abs(source.pitch));
    // Bytes from one column to the next: pitch 30 at width 10 gives 3, and pitch 12 gives 1,
    // leaving the row padding unread.
    const uint64_t columnStep = pitch / width;
    m_bitmap.assign(static_cast<size_t>(width) * rows, 0);
    for (uint32_t r = 0; r < rows; ++r)
    {
        // With 5 rows and a negative pitch, row 0 is read from memory row 4, so the copy starts
        // with the top row either way.
        const uint32_t memoryRow = source.pitch < 0 ? rows - 1 - r : r;
        const uint8_t* row = source.buffer + memoryRow * pitch;
        for (uint32_t j = 0; j < width; ++j)
            m_bitmap[static_cast<size_t>(r) * width + j] = row[j * columnStep];
    }
    m_bitmapWidth = width;
    m_bitmapRows = rows;
    return true;
}

} // namespace Halvenmark::Core
