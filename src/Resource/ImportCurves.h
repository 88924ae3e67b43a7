#pragma once

#include <cstdint>

#include <vector>

#include "Core/Math/Matrix.h"
#include "Core/Math/Vector.h"

namespace Halvenmark::HalvenmarkResource {

struct ImportCurve;
struct ImportCurveSet;
struct LWObjectPoint;
struct LWObjectPolygonList;

// The uniform Catmull-Rom spline through `count` points (at least one) at
// t in 0..1, every point first transformed by the row-vector matrix. The
// curve runs from point 1 to point count - 2; the first and last points only
// shape its ends.
Core::Vector3 EvaluateCurvePoint(const Core::Vector3* points, int32_t count, float t, const Core::Matrix& matrix);
// The spline's unit tangent at t (a zero derivative stays zero).
Core::Vector3 EvaluateCurveTangent(const Core::Vector3* points, int32_t count, float t,
                                   const Core::Matrix& matrix);

// Fills the arc-length and frame tables of a curve from its points (four or
// more).
void BuildCurveTables(ImportCurve& curve);

// Fills an empty set with one curve per polygon of more than three corners
// (fewer cannot make a span), in order, and the set's point array. A polygon
// naming a point outside the layer is left out with a report.
void BuildCurves(ImportCurveSet& curveSet, const LWObjectPolygonList& sourcePolygons,
                 const std::vector<LWObjectPoint>& sourcePoints);

} // namespace Halvenmark::HalvenmarkResource
