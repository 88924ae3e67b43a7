#pragma once

#include <vector>

#include "Resource/SVG/SVGImage.h"

namespace Halvenmark::HalvenmarkResource::SVG {

// Turns the cubic chains of a path into points: each cubic is halved until
// it is flat within the tolerance (or ten halvings deep), and a point that
// falls within the merge distance of the one before it is merged into it.
class SvgPathFlattener
{
public:
    struct Point
    {
        float x = 0.0f;
        float y = 0.0f;
        // The end of a path segment (strokes only).
        bool corner = false;
    };

    float m_tolerance = 0.25f;
    float m_mergeDistance = 0.01f;
    int m_maxLevel = 10;

    // The outline of one path for a fill: the first point, the flattened
    // segments, and the first point again to close it.
    void FlattenFill(const SvgPath& path);
    // The points of one path for a stroke, segment ends marked as corners;
    // not closed.
    void FlattenStroke(const SvgPath& path);
    void Reset() { m_points.clear(); }

    const std::vector<Point>& Points() const { return m_points; }

    // Appends a point, or merges it into the last one when they lie within
    // the merge distance.
    void AddPoint(float x, float y, bool corner);

private:
    void FlattenCubic(float x1, float y1, float x2, float y2, float x3, float y3, float x4, float y4, int level,
                      bool corner);
    void FlattenSegments(const SvgPath& path, bool corners);

    std::vector<Point> m_points;
};

} // namespace Halvenmark::HalvenmarkResource::SVG
