#pragma once

#include <cstdint>
#include <vector>

#include "Core/Math/Vector.h"

struct FT_Vector_;

namespace Halvenmark::Core {

// One closed contour of a glyph outline, its curves flattened to points.
// Coordinates are the outline's 26.6 values taken as floats.
class GlyphContour
{
public:
    // Points per flattened curve segment: t = 0, 0.1 ... 0.9; the end point
    // comes from whatever follows.
    static constexpr int kCurveSteps = 10;

    // Tag values (low two bits of an outline point's tag).
    static constexpr uint8_t kTagConic = 0;
    static constexpr uint8_t kTagOn = 1;
    static constexpr uint8_t kTagCubic = 2;

    // Flattens count points with their tags. Conic runs get their implied
    // on-curve midpoints; the contour closes from its last point to its first.
    void FromOutline(const FT_Vector_* points, const char* tags, int32_t count);

    void AddQuadratic(const Vector2& start, const Vector2& control, const Vector2& end);
    void AddCubic(const Vector2& start, const Vector2& control1, const Vector2& control2, const Vector2& end);

    // Appends unless the point repeats the last one.
    void AddPoint(const Vector2& p);

    const std::vector<Vector2>& GetPoints() const { return m_points; }

private:
    Vector2 LastOr(const Vector2& fallback) const { return m_points.empty() ? fallback : m_points.back(); }
    Vector2 FirstOr(const Vector2& fallback) const { return m_points.empty() ? fallback : m_points.front(); }

    std::vector<Vector2> m_points;
    // The curve being flattened: start, controls, end.
    Vector2 m_controls[4];
};

} // namespace Halvenmark::Core
