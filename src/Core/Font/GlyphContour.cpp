/*
 * Flattens one outline contour, given as points with tags, into a plain list of points.
 * FromOutline walks the points once, taking on-curve points as they are and handing curves to
 * AddQuadratic or AddCubic, which sample them and append through AddPoint. Points are added to
 * what m_points already holds, and the curve code reads its first and last entries to find where a
 * curve starts or closes, so points must arrive in outline order.
 */
#include "Core/Font/GlyphContour.h"

#include <ft2build.h>
#include FT_FREETYPE_H

namespace Halvenmark::Core {

namespace {

Vector2 ToVector(const FT_Vector& v)
{
    return Vector2(static_cast<float>(v.x), static_cast<float>(v.y));
}

Vector2 Lerp(const Vector2& a, const Vector2& b, float t)
{
    return Vector2(a.x + (b.x - a.x) * t, a.y + (b.y - a.y) * t);
}

Vector2 Midpoint(const Vector2& a, const Vector2& b)
{
    return Vector2((a.x + b.x) * 0.5f, (a.y + b.y) * 0.5f);
}

} // namespace

// Compares with the previous point only, so a later return to an earlier position is kept. The
// comparison is exact, which suffices because a curve's sample at t = 0 equals its start point.
void GlyphContour::AddPoint(const Vector2& p)
{
    if (m_points.empty() || m_points.back() != p)
        m_points.push_back(p);
}

void GlyphContour::FromOutline(const FT_Vector_* points, const char* tags, int32_t count)
{
    if (!points || !tags || count <= 0)
        return;
    for (int32_t i = 0; i < count; ++i)
    {
        const Vector2 p = ToVector(points[i]);
        const uint8_t tag = static_cast<uint8_t>(tags[i]) & 3;
        // A contour of a single point is kept as a point whatever its tag, since it has no
        // neighbour to form a curve with.
        if (tag == kTagOn || count < 2)
        {
            AddPoint(p);
        }
        else if (tag == kTagConic)
        {
            // A run of conic controls has an on-curve point implied halfway
            // between each two of them.
            Vector2 start = LastOr(ToVector(points[count - 1]));
            int32_t current = i;
            // Each pass emits one curve. For on (0,0), conic (10,0), conic (10,10), on (0,10) the
            // first pass ends at the midpoint (10,5), and the second runs from there to (0,10).
            for (;;)
            {
                const int32_t following = current + 1;
                const bool wraps = following >= count;
                const Vector2 control = ToVector(points[current]);
                const Vector2 next = wraps ? FirstOr(ToVector(points[0])) : ToVector(points[following]);
                if (!wraps && (static_cast<uint8_t>(tags[following]) & 3) == kTagConic)
                {
                    const Vector2 middle = Midpoint(control, next);
                    AddQuadratic(start, control, middle);
                    start = middle;
                    current = following;
                    continue;
                }
                AddQuadratic(start, control, next);
                break;
            }
            // Skips the controls already used. The on-curve point that ended the run is still
            // visited by the outer loop, which adds it as the curve's missing end.
            i = current;
        }
        else if (tag == kTagCubic)
        {
            const Vector2 start = LastOr(ToVector(points[count - 1]));
            const Vector2 first = FirstOr(p);
            // A cubic that runs off the end of the arrays closes on the contour's first point.
            // With 6 points and controls at 4 and 5, the end index 6 is past the last one, so the
            // first point is used.
            const Vector2 control2 = i + 1 < count ? ToVector(points[i + 1]) : first;
            const Vector2 end = i + 2 < count ? ToVector(points[i + 2]) : first;
            AddCubic(start, p, control2, end);
            // Steps over the second control only, so that the end point is added by the next pass.
            ++i;
        }
    }
}

void GlyphContour::AddQuadratic(const Vector2& start, const Vector2& control, const Vector2& end)
{
    m_controls[0] = start;
    m_controls[1] = control;
    m_controls[2] = end;
    // Repeated interpolation between neighbouring controls. For (0,0), (10,20), (20,0) at t = 0.5,
    // a is (5,10), b is (15,10) and the point is (10,10).
    for (int step = 0; step < kCurveSteps; ++step)
    {
        const float t = static_cast<float>(step) / kCurveSteps;
        const Vector2 a = Lerp(m_controls[0], m_controls[1], t);
        const Vector2 b = Lerp(m_controls[1], m_controls[2], t);
        AddPoint(Lerp(a, b, t));
    }
}

void GlyphContour::AddCubic(const Vector2& start, const Vector2& control1, const Vector2& control2,
                            const Vector2& end)
{
    m_controls[0] = start;
    m_controls[1] = control1;
    m_controls[2] = control2;
    m_controls[3] = end;
    // Same scheme with one more level: x values 0, 0, 10, 10 at t = 0.5 give 0, 5, 10, then 2.5
    // and 7.5, then 5.
    for (int step = 0; step < kCurveSteps; ++step)
    {
        const float t = static_cast<float>(step) / kCurveSteps;
        const Vector2 a = Lerp(m_controls[0], m_controls[1], t);
        const Vector2 b = Lerp(m_controls[1], m_controls[2], t);
        const Vector2 c = Lerp(m_controls[2], m_controls[3], t);
        const Vector2 ab = Lerp(a, b, t);
        const Vector2 bc = Lerp(b, c, t);
        AddPoint(Lerp(ab, bc, t));
    }
}

} // namespace Halvenmark::Core
