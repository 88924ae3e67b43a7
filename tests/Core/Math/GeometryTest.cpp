/*
 * Checks intersection and distance queries on planes, spheres, cones, triangles and oriented
 * boxes, along with a few small matrix products. Most tests use shapes placed so that the answer
 * can be worked out by hand, and they name each case in the failure trace. The triangle distance
 * and the box overlap are also run on random input, where a slower sampling function in the test
 * supplies a one-sided bound on the answer.
 */
#include "Core/Math/Geometry.h"

#include "Core/Math/MathExpect.h"

#include <gtest/gtest.h>

#include <cmath>
#include <random>

namespace Halvenmark::Core {
namespace {

using MathExpect::ExpectNear;

TEST(GeometryTest, PlaneSegmentClampsToItsEnds)
{
    const Vector4 plane(0, 0, 1, -2); // z = 2
    Vector3 out;
    EXPECT_TRUE(IntersectPlaneSegment(out, plane, Vector3(1, 1, 0), Vector3(1, 1, 4)));
    ExpectNear(out, Vector3(1, 1, 2));
    // The ends lie 2 below and 2 above the plane, so the crossing is at 2 / 4 = 0.5.
    EXPECT_FLOAT_EQ(PlaneSegmentParameter(plane, Vector3(1, 1, 0), Vector3(1, 1, 4)), 0.5f);

    // Ending exactly on the plane: t = 1 counts.
    EXPECT_TRUE(IntersectPlaneSegment(out, plane, Vector3(0, 0, 0), Vector3(3, 0, 2)));
    EXPECT_EQ(out, Vector3(3, 0, 2));
    // Short of the plane: the far end, false.
    EXPECT_FALSE(IntersectPlaneSegment(out, plane, Vector3(0, 0, 0), Vector3(5, 0, 1)));
    // Going from z = 0 to z = 1, the line would meet z = 2 at t = 2, which is clamped to 1.
    EXPECT_EQ(out, Vector3(5, 0, 1));
    // Pointing away: the start, false.
    EXPECT_FALSE(IntersectPlaneSegment(out, plane, Vector3(0, 0, 1), Vector3(5, 0, 0)));
    // Here t is (2 - 1) / (0 - 1) = -1, which is clamped to 0.
    EXPECT_EQ(out, Vector3(0, 0, 1));
    // Parallel: -1, the start, false.
    EXPECT_EQ(PlaneSegmentParameter(plane, Vector3(0, 0, 1), Vector3(5, 0, 1)), -1.0f);
    EXPECT_FALSE(IntersectPlaneSegment(out, plane, Vector3(0, 0, 1), Vector3(5, 0, 1)));
    EXPECT_EQ(out, Vector3(0, 0, 1));

    // A parameter of -1 is ambiguous: it marks a parallel segment, but it is also a real crossing
    // for the segment from z = 4 to z = 6. The returned flag tells the two apart.
    float t = 0.0f;
    EXPECT_FALSE(TryPlaneSegmentParameter(plane, Vector3(0, 0, 1), Vector3(5, 0, 1), t));
    EXPECT_EQ(t, -1.0f);
    EXPECT_TRUE(TryPlaneSegmentParameter(plane, Vector3(0, 0, 4), Vector3(0, 0, 6), t));
    EXPECT_FLOAT_EQ(t, -1.0f); // the line, not only the segment
}

struct SphereCase
{
    const char* name;
    Vector3 origin;
    Vector3 direction;
    bool hit;
    float t;
};

TEST(GeometryTest, RayAgainstSphereNeedsTwoCrossings)
{
    // The first three components are the centre and the last is the radius, so the sphere spans z
    // = 8 to 12 on its axis.
    const Vector4 sphere(0, 0, 10, 2);
    // A tangent ray touches once and counts as a miss. From inside, the result is the exit at t =
    // 2. A sphere behind the origin is still a hit, with t = -8 from z = 20 to z = 12, so a caller
    // that wants only hits ahead must test the sign.
    const SphereCase cases[] = {
        {"through the centre", {0, 0, 0}, {0, 0, 1}, true, 8.0f},
        {"tangent", {2, 0, 0}, {0, 0, 1}, false, 0},
        {"just inside tangent", {1.99f, 0, 0}, {0, 0, 1}, true, 10.0f - std::sqrt(4.0f - 1.99f * 1.99f)},
        {"from inside", {0, 0, 10}, {0, 0, 1}, true, 2.0f},
        {"sphere behind", {0, 0, 20}, {0, 0, 1}, true, -8.0f},
        {"missing", {5, 0, 0}, {0, 0, 1}, false, 0},
    };
    for (const SphereCase& c : cases)
    {
        SCOPED_TRACE(c.name);
        // The yes-or-no query and the one that returns t must agree on each case.
        EXPECT_EQ(RayHitsSphere(c.origin, c.direction, sphere), c.hit);
        float t = 0.0f;
        ASSERT_EQ(IntersectRaySphere(c.origin, c.direction, sphere, t), c.hit);
        if (c.hit)
        {
            EXPECT_NEAR(t, c.t, 1e-3f);
        }
    }
}

struct ConeCase
{
    const char* name;
    Vector3 point;
    float distance;
};

TEST(GeometryTest, PointConeDistanceMeasuresToTheSurface)
{
    // The axis has length 2, so the function may not assume a unit vector.
    const Vector3 apex(0, 0, 0), axis(0, 0, 2);
    // Distances are positive on both sides of the surface. With a 45 degree half angle, the axis
    // point at height 2 is 2 * sin(45) = 1.414 away, and the outside point at x = 3 is 3 * cos(45)
    // = 2.121 away. Behind the apex the nearest point is the apex itself.
    const ConeCase cases[] = {
        {"on the surface", {1, 0, 1}, 0.0f},
        {"on the axis", {0, 0, 2}, std::sqrt(2.0f)},
        {"behind the apex", {0, 0, -2}, 2.0f},
        {"beside the apex", {3, 0, 0}, 3.0f / std::sqrt(2.0f)},
        {"at the apex", {0, 0, 0}, 0.0f},
    };
    for (const ConeCase& c : cases)
    {
        SCOPED_TRACE(c.name);
        EXPECT_NEAR(PointConeDistance(c.point, apex, axis, kPi / 4.0f), c.distance, 1e-5f);
    }
}

struct TriangleCase
{
    const char* name;
    Vector3 origin;
    Vector3 direction;
    bool hit;
    float t;
};

TEST(GeometryTest, RayHitsTriangleOnlyFromTheFront)
{
    const Vector3 a(0, 0, 0), b(2, 0, 0), c(0, 2, 0); // normal +z
    // The parameter counts multiples of the direction, so a height of 1 with a direction of length
    // 2 gives 0.5. A point on an edge belongs to the triangle. A ray that meets the back face is a
    // miss, even though it crosses the same area.
    const TriangleCase cases[] = {
        {"straight down", {0.5f, 0.5f, 3}, {0, 0, -1}, true, 3.0f},
        {"on an edge", {1, 0, 1}, {0, 0, -2}, true, 0.5f},
        {"from behind", {0.5f, 0.5f, -1}, {0, 0, 1}, false, 0},
        {"pointing away", {0.5f, 0.5f, 1}, {0, 0, 1}, false, 0},
        {"outside the edges", {1.5f, 1.5f, 1}, {0, 0, -1}, false, 0},
        {"parallel", {0.5f, 0.5f, 1}, {1, 0, 0}, false, 0},
    };
    for (const TriangleCase& tc : cases)
    {
        SCOPED_TRACE(tc.name);
        float t = -1.0f;
        ASSERT_EQ(IntersectRayTriangle(tc.origin, tc.direction, a, b, c, &t), tc.hit);
        if (tc.hit)
        {
            EXPECT_FLOAT_EQ(t, tc.t);
        }
    }
    // The three corners lie on one line, so there is no area to hit, although the ray passes
    // straight through that line. This call also leaves out the optional output for t.
    EXPECT_FALSE(IntersectRayTriangle(Vector3(0.5f, 0, 1), Vector3(0, 0, -1), a, b, Vector3(4, 0, 0)));
}

TEST(GeometryTest, RayAgainstConeBody)
{
    // The body has its apex at the origin and opens along -z to a flat base at z = -2, with a
    // radius equal to the depth.
    float entry = 0.0f, exit = 0.0f;
    // Down the axis: in at the apex, out at the base.
    EXPECT_TRUE(IntersectRayCone(Vector3(0, 0, 1), Vector3(0, 0, -1), 1.0f, 2.0f, entry, exit));
    EXPECT_FLOAT_EQ(entry, 1.0f);
    EXPECT_FLOAT_EQ(exit, 3.0f);
    // Across at z = -1 the radius is 1.
    EXPECT_TRUE(IntersectRayCone(Vector3(-5, 0, -1), Vector3(1, 0, 0), 1.0f, 2.0f, entry, exit));
    EXPECT_FLOAT_EQ(entry, 4.0f);
    EXPECT_FLOAT_EQ(exit, 6.0f);
    // Up through the base and out of the side.
    EXPECT_TRUE(IntersectRayCone(Vector3(0.5f, 0, -3), Vector3(0, 0, 1), 1.0f, 2.0f, entry, exit));
    // The ray enters through the base at z = -2 after 1 unit. At x = 0.5 it leaves where the
    // radius has shrunk to 0.5, at z = -0.5, after 2.5 units.
    EXPECT_FLOAT_EQ(entry, 1.0f);
    EXPECT_FLOAT_EQ(exit, 2.5f);
    // The upper nappe is not part of the body.
    EXPECT_FALSE(IntersectRayCone(Vector3(-5, 0, 1), Vector3(1, 0, 0), 1.0f, 2.0f, entry, exit));
    // The body lies wholly behind this ray, and unlike the sphere query that counts as a miss.
    EXPECT_FALSE(IntersectRayCone(Vector3(-5, 0, -1), Vector3(-1, 0, 0), 1.0f, 2.0f, entry, exit));
}

TEST(GeometryTest, SphereAgainstCone)
{
    const Vector3 apex(0, 0, 0), axis(0, 0, 1);
    const float angle = kPi / 4.0f;
    EXPECT_TRUE(SphereIntersectsCone(Vector4(0, 0, 5, 1), apex, axis, angle));
    EXPECT_TRUE(SphereIntersectsCone(Vector4(2, 0, 1, 1), apex, axis, angle)); // 0.71 from the surface
    EXPECT_FALSE(SphereIntersectsCone(Vector4(10, 0, 1, 1), apex, axis, angle));
    // The centre is behind the apex, but only 0.5 away with a radius of 1, so the sphere covers
    // the apex. In the next case the distance is 3 and nothing touches.
    EXPECT_TRUE(SphereIntersectsCone(Vector4(0, 0, -0.5f, 1), apex, axis, angle));
    EXPECT_FALSE(SphereIntersectsCone(Vector4(0, 0, -3, 1), apex, axis, angle));
}

// Takes the smallest squared distance from p to a grid of points a + (b - a) * s + (c - a) * t.
// Keeping i + j within kSteps holds s + t at 1 or less, so each sample lies on the triangle. Apart
// from rounding, the result can be too large but not too small.
float BruteForceDistanceSquared(const Vector3& p, const Vector3& a, const Vector3& b, const Vector3& c)
{
    constexpr int kSteps = 200;
    float best = kFloatMax;
    for (int i = 0; i <= kSteps; ++i)
    {
        for (int j = 0; i + j <= kSteps; ++j)
        {
            const float s = static_cast<float>(i) / kSteps, t = static_cast<float>(j) / kSteps;
            best = Min((a + (b - a) * s + (c - a) * t - p).LengthSquared(), best);
        }
    }
    return best;
}

TEST(GeometryTest, PointTriangleDistanceMatchesBruteForceInEveryRegion)
{
    const Vector3 a(0, 0, 0), b(2, 0.2f, 0), c(0.5f, 1.5f, 0.3f);
    EXPECT_NEAR(PointTriangleDistanceSquared(Vector3(0.6f, 0.5f, 1.0f), a, b, Vector3(0, 2, 0)),
                1.0f, 1e-5f);
    // The fixed seed repeats the same points on each run, so a failure can be reproduced.
    std::mt19937 random(1234);
    std::uniform_real_distribution<float> coordinate(-2.0f, 3.0f);
    for (int i = 0; i < 60; ++i)
    {
        const Vector3 p(coordinate(random), coordinate(random), coordinate(random));
        SCOPED_TRACE(testing::Message() << p.x << ", " << p.y << ", " << p.z);
        const float exact = PointTriangleDistanceSquared(p, a, b, c);
        const float brute = BruteForceDistanceSquared(p, a, b, c);
        // No sample can be closer than the true nearest point, so the exact result may exceed the
        // sampled one only by rounding. The longest edge is about 2, which makes the grid spacing
        // about 0.01 and keeps the two distances within 0.02.
        EXPECT_LE(exact, brute + 1e-4f);
        EXPECT_NEAR(std::sqrt(exact), std::sqrt(brute), 0.02f);
    }
    // A degenerate triangle is measured to its edges.
    EXPECT_NEAR(PointTriangleDistanceSquared(Vector3(1, 1, 0), a, Vector3(2, 0, 0), Vector3(4, 0, 0)), 1.0f, 1e-6f);
}

TEST(GeometryTest, SmallMatrixProductsAndFourFloatComparison)
{
    Matrix3x3 m;
    const float values[9] = {1, 2, 3, 4, 5, 6, 7, 8, 10};
    std::copy(values, values + 9, m.m);
    // Each row is multiplied with the column vector: 1 - 3 = -2, 4 - 6 = -2 and 7 - 10 = -3.
    ExpectNear(Matrix3x3Transform(m, Vector3(1, 0, -1)), Vector3(-2, -2, -3));

    // With the second factor transposed, each element is the dot product of a row of the first and
    // a row of the second. Element (0, 1) is 4 + 10 + 18 = 32.
    const Matrix3x3 product = Matrix3x3MultiplyTransposed(m, m);
    EXPECT_EQ(product(0, 1), 1 * 4 + 2 * 5 + 3 * 6);
    EXPECT_EQ(product(2, 0), 7 * 1 + 8 * 2 + 10 * 3);
    Matrix full;
    // This stale value shows that the 4 x 4 form also writes the fourth row, resetting it to that
    // of an identity. Element (1, 2) keeps its 6 because a default Matrix3x3 acts as the identity.
    full.m[3][0] = 9.0f;
    Matrix3x3MultiplyTransposed(full, m, Matrix3x3());
    EXPECT_EQ(full.m[1][2], 6.0f);
    EXPECT_EQ(full.m[3][0], 0.0f);
    EXPECT_EQ(full.m[3][3], 1.0f);

    EXPECT_TRUE(Vector4DotLess(Vector4(1, 0, 0, 0.5f), Vector4(2, 0, 0, 1.6f)));
    EXPECT_FALSE(Vector4DotLess(Vector4(1, 0, 0, 0.5f), Vector4(2, 0, 0, 1.5f)));
}

// Builds a box from a unit quaternion by copying the upper 3 x 3 part of its matrix. Row r of the
// rotation is the box's own axis r in world space, which is how SampledPointInside reads it.
OrientedBox MakeBox(const Vector3& halfExtents, const Vector3& centre, const Quaternion& rotation)
{
    Matrix m;
    m.SetRotationQuaternion(rotation);
    OrientedBox box;
    box.halfExtents = halfExtents;
    box.centre = centre;
    for (int r = 0; r < 3; ++r)
        for (int c = 0; c < 3; ++c)
            box.rotation(r, c) = m.m[r][c];
    return box;
}

// Tests a 9 x 9 x 9 grid of points of a, corners and faces included, against b. True proves an
// overlap, but false proves nothing, because the boxes may meet between samples.
bool SampledPointInside(const OrientedBox& a, const OrientedBox& b)
{
    constexpr int kSteps = 8;
    for (int i = 0; i <= kSteps; ++i)
        for (int j = 0; j <= kSteps; ++j)
            for (int k = 0; k <= kSteps; ++k)
            {
                // Maps each step to the range -1 to 1: step 0 gives -1, step 4 the centre and step
                // 8 the opposite face.
                const float f[3] = {2.0f * i / kSteps - 1.0f, 2.0f * j / kSteps - 1.0f, 2.0f * k / kSteps - 1.0f};
                Vector3 p = a.centre;
                for (int axis = 0; axis < 3; ++axis)
                    p += Vector3(a.rotation(axis, 0), a.rotation(axis, 1), a.rotation(axis, 2)) *
                         (f[axis] * a.halfExtents[axis]);
                const Vector3 local = p - b.centre;
                bool inside = true;
                for (int axis = 0; axis < 3; ++axis)
                {
                    // Projecting onto b's axes turns the test into three comparisons with its half
                    // extents. This works because the axes have unit length.
                    const Vector3 bAxis(b.rotation(axis, 0), b.rotation(axis, 1), b.rotation(axis, 2));
                    inside = inside && std::fabs(Vector3Dot(local, bAxis)) <= b.halfExtents[axis];
                }
                if (inside)
                    return true;
            }
    return false;
}

TEST(GeometryTest, OrientedBoxesSeparateOnlyWhenApart)
{
    const Quaternion identity;
    // A quaternion stores the sine and cosine of half the angle, so pi / 8 gives a turn of 45
    // degrees.
    const float s = std::sin(kPi / 8.0f), c = std::cos(kPi / 8.0f);
    const Quaternion turnZ(0, 0, s, c); // 45 degrees about z
    const OrientedBox a = MakeBox(Vector3(1, 1, 1), Vector3(0, 0, 0), identity);
    EXPECT_TRUE(OrientedBoxesIntersect(a, a));
    // Turned by 45 degrees, the second box reaches 1.414 along x, and the first reaches 1. They
    // meet while the centres are less than 2.414 apart, so 2.3 overlaps and 2.5 does not.
    EXPECT_TRUE(OrientedBoxesIntersect(a, MakeBox(Vector3(1, 1, 1), Vector3(2.3f, 0, 0), turnZ)));
    EXPECT_FALSE(OrientedBoxesIntersect(a, MakeBox(Vector3(1, 1, 1), Vector3(2.5f, 0, 0), turnZ)));
    EXPECT_FALSE(OrientedBoxesIntersect(a, MakeBox(Vector3(1, 1, 1), Vector3(0, 0, 5), turnZ)));

    // Whenever a point of one box lies in the other, they must intersect.
    std::mt19937 random(99);
    std::uniform_real_distribution<float> unit(-1.0f, 1.0f), extent(0.2f, 1.5f), position(-2.5f, 2.5f);
    for (int i = 0; i < 100; ++i)
    {
        Quaternion qa(unit(random), unit(random), unit(random), unit(random));
        Quaternion qb(unit(random), unit(random), unit(random), unit(random));
        // The components are random, so the length must be brought to 1 before MakeBox treats the
        // quaternion as a rotation.
        qa.Normalise();
        qb.Normalise();
        const OrientedBox boxA = MakeBox(Vector3(extent(random), extent(random), extent(random)),
                                         Vector3(position(random), position(random), position(random)), qa);
        const OrientedBox boxB = MakeBox(Vector3(extent(random), extent(random), extent(random)),
                                         Vector3(position(random), position(random), position(random)), qb);
        const bool intersects = OrientedBoxesIntersect(boxA, boxB);
        // The answer may not depend on the order of the boxes.
        EXPECT_EQ(intersects, OrientedBoxesIntersect(boxB, boxA));
        // Sampling runs both ways, since a small box can fall between the grid points of a large
        // one. Pairs without a sampled point inside are not judged, because crossing edges can
        // still overlap.
        if (SampledPointInside(boxA, boxB) || SampledPointInside(boxB, boxA))
        {
            EXPECT_TRUE(intersects) << "pair " << i;
        }
    }
}

} // namespace
} // namespace Halvenmark::Core
