#pragma once

#include <cstdint>
#include <vector>

#include "Core/Math/Vector.h"
#include "Core/Font/TriangleIndices.h"

struct FT_GlyphSlotRec_;

namespace Halvenmark::Core {

class GlyphContour;

// One character of a font: its flattened outline, the outline's triangles,
// the extruded mesh the text nodes draw, its metrics and coverage bitmap.
// Geometry is in the font's 26.6 units (64 per pixel), y up.
class Glyph
{
public:
    // An outline edge used by one triangle only, as (lower index, other index).
    struct Edge
    {
        uint32_t first = 0;
        uint32_t second = 0;
    };

    // The bevel copy of the mesh is pushed back along z by this much.
    static constexpr float kBevelDepth = 0.01f;
    // A normal component below this magnitude gives no bevel direction.
    static constexpr float kBevelThreshold = 0.1f;
    // Rendered bitmaps wider or taller than this many pixels are skipped:
    // no text is drawn that large, and a bad outline must not allocate
    // gigabytes.
    static constexpr int64_t kMaxBitmapSide = 8192;

    Glyph();
    ~Glyph();

    Glyph(const Glyph&) = delete;
    Glyph& operator=(const Glyph&) = delete;

    // Triangulates the contours (odd winding when the outline flags ask for
    // even-odd fill, otherwise non-zero) and builds normals, boundary edges
    // and the mesh. The mesh holds three copies of the n outline vertices:
    // [0, n) at z 0, the front ring of the side walls; [n, 2n) at z 1, the
    // back face; [2n, 3n) at z 0 with bevel directions, the front face.
    [[nodiscard]] bool Tessellate(float normalZ, const GlyphContour* const* contours, int32_t contourCount,
                                  int32_t outlineFlags);

    // Renders the slot's outline to an 8-bit coverage bitmap and keeps a copy.
    [[nodiscard]] bool CopyBitmap(FT_GlyphSlotRec_* slot);

    // Moves the outline, the mesh (x and y) and the bounds.
    void Shift(float dx, float dy);

    // Bounds over the outline vertices; min above max while there are none.
    float GetMinX() const { return m_minX; }
    float GetMinY() const { return m_minY; }
    float GetMaxX() const { return m_maxX; }
    float GetMaxY() const { return m_maxY; }

    const std::vector<Vector2>& GetVertices() const { return m_vertices; }
    const std::vector<Vector2>& GetNormals() const { return m_normals; }
    const std::vector<Edge>& GetBoundaryEdges() const { return m_boundaryEdges; }
    const std::vector<TriangleIndices>& GetTriangles() const { return m_triangles; }
    const std::vector<Vector3>& GetMeshPositions() const { return m_meshPositions; }
    const std::vector<Vector3>& GetMeshDirections() const { return m_meshDirections; }
    const std::vector<TriangleIndices>& GetMeshTriangles() const { return m_meshTriangles; }

    // A slot for whoever draws the glyph (a GPU buffer); never touched here.
    void* GetUserData() const { return m_userData; }
    void SetUserData(void* data) { m_userData = data; }

    uint8_t GetCharacter() const { return m_character; }
    uint32_t GetGlyphIndex() const { return m_glyphIndex; }
    int32_t GetAdvanceX() const { return m_advanceX; }
    int32_t GetAdvanceY() const { return m_advanceY; }
    int32_t GetLsbDelta() const { return m_lsbDelta; }
    int32_t GetRsbDelta() const { return m_rsbDelta; }

    void SetCharacter(uint8_t character) { m_character = character; }
    void SetGlyphIndex(uint32_t index) { m_glyphIndex = index; }
    void SetMetrics(int32_t advanceX, int32_t advanceY, int32_t lsbDelta, int32_t rsbDelta);

    // width x rows bytes, row 0 at the top.
    const std::vector<uint8_t>& GetBitmap() const { return m_bitmap; }
    uint32_t GetBitmapWidth() const { return m_bitmapWidth; }
    uint32_t GetBitmapRows() const { return m_bitmapRows; }

private:
    void ComputeBounds();
    void BuildEdgesAndNormals(std::vector<Edge>& runEdges);
    void BuildMesh(const std::vector<Edge>& runEdges);

    float m_minX;
    float m_minY;
    float m_maxX;
    float m_maxY;

    std::vector<Vector2> m_vertices;
    std::vector<Vector2> m_normals;
    std::vector<Edge> m_boundaryEdges;
    std::vector<TriangleIndices> m_triangles;
    std::vector<Vector3> m_meshPositions;
    std::vector<Vector3> m_meshDirections;
    std::vector<TriangleIndices> m_meshTriangles;

    void* m_userData = nullptr;
    uint8_t m_character = 0;
    uint32_t m_glyphIndex = 0;
    int32_t m_advanceX = 0;
    int32_t m_advanceY = 0;
    int32_t m_lsbDelta = 0;
    int32_t m_rsbDelta = 0;

    std::vector<uint8_t> m_bitmap;
    uint32_t m_bitmapWidth = 0;
    uint32_t m_bitmapRows = 0;
};

} // namespace Halvenmark::Core
