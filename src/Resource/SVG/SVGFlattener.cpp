/*
 * Flattens cubic chains into a single point list that each FlattenFill or FlattenStroke call
 * clears and refills, so a caller that needs the points longer must copy them. Every point passes
 * through AddPoint, which merges near neighbours.
 */
#include "Resource/SVG/SVGFlattener.h"

#include <cmath>

namespace Halvenmark::HalvenmarkResource::SVG {

void SvgPathFlattener::AddPoint(float x, float y, bool corner)
{
    if (!m_points.empty())
    {
        Point& last = m_points.back();
        const float dx = x - last.x;
        const float dy = y - last.y;
        if (dx * dx + dy * dy < m_mergeDistance * m_mergeDistance)
        {
            // The earlier position is kept, but a corner mark from either point survives.
            last.corner = last.corner || corner;
            return;
        }
    }
    m_points.push_back({x, y, corner});
}

void SvgPathFlattener::FlattenCubic(float x1, float y1, float x2, float y2, float x3, float y3, float x4, float y4,
                                    int level, bool corner)
{
    if (level > m_maxLevel)
        return;
    const float dx = x4 - x1;
    const float dy = y4 - y1;
    // How far the controls stand off the chord, against its length.
    const float d2 = std::fabs((x2 - x4) * dy - (y2 - y4) * dx);
    const float d3 = std::fabs((x3 - x4) * dy - (y3 - y4) * dx);
    // Each d is a distance from the chord times the chord's length, so squaring avoids a root and
    // a division. A chord of 10 with controls 0.2 off it gives d2 = d3 = 2, and 16 < 0.25 * 100
    // counts as flat. A chord of zero length never passes, so a loop is split.
    if ((d2 + d3) * (d2 + d3) < m_tolerance * (dx * dx + dy * dy))
    {
        AddPoint(x4, y4, corner);
        return;
    }
    // Halving by midpoints: both halves meet at x1234, y1234 and together trace the same curve.
    const float x12 = (x1 + x2) * 0.5f, y12 = (y1 + y2) * 0.5f;
    const float x23 = (x2 + x3) * 0.5f, y23 = (y2 + y3) * 0.5f;
    const float x34 = (x3 + x4) * 0.5f, y34 = (y3 + y4) * 0.5f;
    const float x123 = (x12 + x23) * 0.5f, y123 = (y12 + y23) * 0.5f;
    const float x234 = (x23 + x34) * 0.5f, y234 = (y23 + y34) * 0.5f;
    const float x1234 = (x123 + x234) * 0.5f, y1234 = (y123 + y234) * 0.5f;
    // This half ends inside the segment, so only the second half may carry the corner mark.
    FlattenCubic(x1, y1, x12, y12, x123, y123, x1234, y1234, level + 1, false);
    FlattenCubic(x1234, y1234, x234, y234, x34, y34, x4, y4, level + 1, corner);
}

void SvgPathFlattener::FlattenSegments(const SvgPath& path, bool corners)
{
    const float* p = path.points.data();
    // Six floats on, not eight: the end point of one segment is the start of the next.
    for (int i = 0; i < path.SegmentCount(); ++i, p += 6)
        FlattenCubic(p[0], p[1], p[2], p[3], p[4], p[5], p[6], p[7], 0, corners);
}

void SvgPathFlattener::FlattenFill(const SvgPath& path)
{
    m_points.clear();
    if (path.points.size() < 2)
        return;
    AddPoint(path.points[0], path.points[1], false);
    FlattenSegments(path, false);
    // Merged away when the outline already ends at its start.
    AddPoint(path.points[0], path.points[1], false);
}

void SvgPathFlattener::FlattenStroke(const SvgPath& path)
{
    m_points.clear();
    if (path.points.size() < 2)
        return;
    AddPoint(path.points[0], path.points[1], true);
    FlattenSegments(path, true);
}

} // namespace Halvenmark::HalvenmarkResource::SVG
