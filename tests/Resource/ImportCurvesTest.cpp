/*
 * Exercises the import curve code at two levels: the point and tangent evaluators on raw control
 * points, and the sampled tables and curve sets built on top of them. The table tests go through
 * CurveThrough, the set tests feed hand-made polygons and points to BuildCurves and check which
 * ones are kept. Straight, uneven, vertical and zero-length inputs pin down the range of the
 * tables and their degenerate results.
 */
#include "Resource/ImportCurves.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "Core/Math/MathExpect.h"
#include "Resource/LightWave/LWObject.h"
#include "Resource/ObjectLayer.h"
#include "TestSupport/ReportCapture.h"

namespace Halvenmark::HalvenmarkResource {
namespace {

using Core::Vector3;
using MathExpect::ExpectNear;

Core::Matrix Identity()
{
    Core::Matrix m;
    m.SetIdentity();
    return m;
}

// The points must be in place before BuildCurveTables, which derives the arc length and frame
// tables from them.
ImportCurve CurveThrough(std::vector<Vector3> points)
{
    ImportCurve curve;
    curve.points = std::move(points);
    BuildCurveTables(curve);
    return curve;
}

TEST(ImportCurvesTest, SplineRunsFromTheSecondToTheSecondLastPoint)
{
    // Five points leave two spans, from point 1 to point 3, so t = 0.5 falls exactly on point 2.
    // Its neighbours' chord is (3, 1, 0) - (1, 0, 0) = (2, 1, 0), which has the direction (1, 0.5,
    // 0).
    const std::vector<Vector3> points = {{0, 0, 0}, {1, 0, 0}, {2, 1, 0}, {3, 1, 0}, {4, 0, 2}};
    const int32_t n = int32_t(points.size());
    ExpectNear(EvaluateCurvePoint(points.data(), n, 0.0f, Identity()), points[1]);
    ExpectNear(EvaluateCurvePoint(points.data(), n, 0.5f, Identity()), points[2]);
    // At t = 1 the fourth control point wraps to point 0 with weight 0.
    ExpectNear(EvaluateCurvePoint(points.data(), n, 1.0f, Identity()), points[3]);
    // The tangent at a point is along its neighbours' chord.
    ExpectNear(EvaluateCurveTangent(points.data(), n, 0.5f, Identity()), Vector3(1.0f, 0.5f, 0.0f) * (1.0f / std::sqrt(1.25f)));
}

TEST(ImportCurvesTest, PointsAndTangentsAreTransformedAsRowVectors)
{
    const std::vector<Vector3> points = {{0, 0, 0}, {1, 0, 0}, {2, 0, 0}, {3, 0, 0}};
    Core::Matrix m;
    m.SetRotationZ(float(M_PI) / 2.0f);
    // Row 3 holds the translation for row vectors, so point 1 lands on (0, 1, 0) + (10, 20, 30).
    m.m[3][0] = 10.0f;
    m.m[3][1] = 20.0f;
    m.m[3][2] = 30.0f;
    // Rotating (1, 0, 0) a quarter turn about z gives (0, 1, 0) for row vectors.
    ExpectNear(EvaluateCurvePoint(points.data(), 4, 0.0f, m), {10.0f, 21.0f, 30.0f});
    // A tangent takes the rotation but not the translation, and keeps unit length.
    ExpectNear(EvaluateCurveTangent(points.data(), 4, 0.3f, m), {0.0f, 1.0f, 0.0f});
}

TEST(ImportCurvesTest, StraightSegmentHasEvenArcLengthAndUpFrames)
{
    const ImportCurve curve = CurveThrough({{0, 0, 0}, {1, 0, 0}, {2, 0, 0}, {3, 0, 0}});
    ASSERT_EQ(curve.arcLength.size(), size_t(ImportCurve::kTableSize));
    ASSERT_EQ(curve.frames.size(), size_t(ImportCurve::kTableSize));
    EXPECT_EQ(curve.arcLength[0], 0.0f);
    for (int32_t i = 0; i < ImportCurve::kTableSize; ++i)
    {
        // On an even, straight span the parameter equals the fraction of length covered, so entry
        // i is close to i / kTableSize; two table steps of sampling error are allowed.
        EXPECT_NEAR(curve.arcLength[i], float(i) / ImportCurve::kTableSize, 2.0f / ImportCurve::kTableSize) << i;
        if (i > 0)
        {
            EXPECT_GE(curve.arcLength[i], curve.arcLength[i - 1]) << i;
        }
        ExpectNear(curve.frames[i], {0.0f, 1.0f, 0.0f});
    }
}

TEST(ImportCurvesTest, ArcLengthTableEvensOutUnevenPointSpacing)
{
    // The second half of the span is much longer than the first: half the
    // length is reached well past half the parameter.
    const ImportCurve curve = CurveThrough({{0, 0, 0}, {0.1f, 0, 0}, {0.2f, 0, 0}, {3, 0, 0}, {6, 0, 0}});
    // The table is indexed by length fraction and holds the curve parameter. The span runs from x
    // = 0.1 to 3, so half its length ends near x = 1.55, between point 2 (t = 0.5) and point 3 (t
    // = 1).
    const float half = curve.arcLength[ImportCurve::kTableSize / 2];
    EXPECT_GT(half, 0.55f);
    EXPECT_LT(half, 1.0f);
}

TEST(ImportCurvesTest, TangentAlongTheUpVectorGivesZeroFrames)
{
    // The tangent is parallel to up here, which leaves no sideways direction to build a frame
    // from. The result is exactly zero, not NaN.
    const ImportCurve curve = CurveThrough({{0, 0, 0}, {0, 1, 0}, {0, 2, 0}, {0, 3, 0}});
    for (int32_t i = 0; i < ImportCurve::kTableSize; i += 512)
        EXPECT_EQ(curve.frames[i], Vector3(0.0f, 0.0f, 0.0f)) << i;
}

TEST(ImportCurvesTest, CurveWithoutLengthKeepsItsTablesInRange)
{
    // The total length is 0, so there is nothing to normalise by. The entries must still be finite
    // parameters from 0 to 1.
    const ImportCurve curve = CurveThrough({{1, 1, 1}, {1, 1, 1}, {1, 1, 1}, {1, 1, 1}});
    for (int32_t i = 0; i < ImportCurve::kTableSize; ++i)
    {
        ASSERT_TRUE(std::isfinite(curve.arcLength[i])) << i;
        EXPECT_GE(curve.arcLength[i], 0.0f);
        EXPECT_LE(curve.arcLength[i], 1.0f);
    }
}

// Indices are stored unchecked, which lets a test name a point that does not exist.
LWObjectPolygon CurvePolygon(std::vector<uint32_t> points)
{
    LWObjectPolygon polygon;
    polygon.type = kLWIdCurve;
    for (uint32_t p : points)
    {
        LWObjectPolygonCorner corner;
        corner.pointIndex = p;
        polygon.corners.push_back(corner);
    }
    return polygon;
}

// Point i lies at x = i, so a position read back from a curve tells which index it came from.
std::vector<LWObjectPoint> PointsAlongX(uint32_t count)
{
    std::vector<LWObjectPoint> points(count);
    for (uint32_t i = 0; i < count; ++i)
        points[i].position[0] = float(i);
    return points;
}

TEST(ImportCurvesTest, CurvePolygonsOfFourPointsOrMoreBecomeCurves)
{
    LWObjectPolygonList list;
    list.type = kLWIdCurve;
    // Three points are too few, as the evaluated span needs one point before it and one after it.
    // Curve 0 of the set is therefore the second polygon.
    list.polygons = {CurvePolygon({0, 1, 2}), CurvePolygon({0, 1, 2, 3}), CurvePolygon({5, 4, 3, 2, 1})};
    ImportCurveSet set;
    BuildCurves(set, list, PointsAlongX(6));
    ASSERT_EQ(set.GetNumCurves(), 2);
    EXPECT_EQ(set.curves[0].GetNumPoints(), 4);
    EXPECT_EQ(set.curves[1].GetNumPoints(), 5);
    EXPECT_EQ(set.curves[1].points[0], Vector3(5, 0, 0));
    // The set's points are those of the kept curves end to end, 4 + 5 = 9. Index 4 is thus the
    // first point of the second curve, whose corner order is kept.
    ASSERT_EQ(set.GetNumPoints(), 9);
    EXPECT_EQ(set.points[4], Vector3(5, 0, 0));
    EXPECT_EQ(set.curves[1].arcLength.size(), size_t(ImportCurve::kTableSize));
}

TEST(ImportCurvesTest, LayerWithoutLongCurvesGivesAnEmptySet)
{
    LWObjectPolygonList list;
    list.polygons = {CurvePolygon({0, 1, 2}), CurvePolygon({1, 2})};
    ImportCurveSet set;
    BuildCurves(set, list, PointsAlongX(3));
    EXPECT_EQ(set.GetNumCurves(), 0);
    EXPECT_EQ(set.GetNumPoints(), 0);
}

TEST(ImportCurvesTest, CurveNamingAMissingPointIsLeftOutWithAReport)
{
    LWObjectPolygonList list;
    // Index 40 lies outside the four points. That curve is dropped whole, its three valid points
    // included, and the next one is still built.
    list.polygons = {CurvePolygon({0, 1, 2, 40}), CurvePolygon({0, 1, 2, 3})};
    TestSupport::ReportCapture capture;
    ImportCurveSet set;
    BuildCurves(set, list, PointsAlongX(4));
    EXPECT_EQ(set.GetNumCurves(), 1);
    EXPECT_EQ(set.GetNumPoints(), 4);
    EXPECT_GT(capture.Count(), 0u);
}

} // namespace
} // namespace Halvenmark::HalvenmarkResource
