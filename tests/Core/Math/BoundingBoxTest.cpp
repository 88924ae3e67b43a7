/*
 * Checks the bounding-box functions against boxes worked out by hand, and the box transform also
 * against a slow reference that transforms each corner. The tests share only constants and small
 * helpers, so they can run in any order. Two conventions run through the expected values: a matrix
 * holds its translation in row 3, and corners are numbered in the fixed order that GetCorners
 * gives. Changing either would alter results in many of the tests.
 */
#include "Core/Math/BoundingBox.h"

#include "Core/Math/MathExpect.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <iterator>
#include <limits>
#include <string>
#include <vector>

namespace Halvenmark::Core {
namespace {

using MathExpect::ExpectNear;

// One unit wide and centred on the origin, so each corner is sqrt(0.75) from the origin.
const BoundingBox kUnit(Vector3(-0.5f, -0.5f, -0.5f), Vector3(0.5f, 0.5f, 0.5f));

// Compares min and max separately. Callers pass a tolerance of zero where the result merely
// selects input coordinates and no rounding can occur.
void ExpectBoxNear(const BoundingBox& actual, const BoundingBox& expected, float tolerance = 1e-5f)
{
    ExpectNear(actual.min, expected.min, tolerance);
    ExpectNear(actual.max, expected.max, tolerance);
}

TEST(BoundingBoxTest, EmptyBoxIsNeutralForUnionAndTransform)
{
    // The default box is inverted, with min at the largest float and max at its negative, so the
    // first point or box merged into it replaces both.
    const BoundingBox empty;
    EXPECT_TRUE(empty.IsEmpty());
    EXPECT_EQ(empty.min.x, 3.4028235e38f);
    EXPECT_EQ(empty.max.z, -3.4028235e38f);
    EXPECT_FALSE(kUnit.IsEmpty());
    // One axis is enough: only min.y holds kFloatMax here, yet the whole box counts as empty.
    EXPECT_TRUE(BoundingBox(Vector3(0, kFloatMax, 0), Vector3(1, 1, 1)).IsEmpty());

    BoundingBox out;
    BoundingBoxUnion(out, kUnit, empty);
    ExpectBoxNear(out, kUnit, 0.0f);
    BoundingBoxUnion(out, empty, kUnit);
    ExpectBoxNear(out, kUnit, 0.0f);

    Matrix m;
    m.SetRotationXYZ(0.3f, 0.2f, 0.1f);
    m.m[3][0] = 100.0f;
    // An empty box must come back unchanged. Boxing its transformed corners would turn the
    // inverted limits into a huge box that no longer reads as empty.
    TransformBoundingBox(out, empty, m);
    EXPECT_EQ(out.min, empty.min);
    EXPECT_EQ(out.max, empty.max);

    BoundingBox grown;
    grown.AddPoint(Vector3(1, 2, 3));
    ExpectBoxNear(grown, BoundingBox(Vector3(1, 2, 3), Vector3(1, 2, 3)), 0.0f);
    // Each axis grows on its own: x extends min to -1, y extends max to 5, and z stays at 3.
    grown.AddPoint(Vector3(-1, 5, 3));
    ExpectBoxNear(grown, BoundingBox(Vector3(-1, 2, 3), Vector3(1, 5, 3)), 0.0f);
}

TEST(BoundingBoxTest, UnionSpansBothBoxes)
{
    BoundingBox a(Vector3(0, 0, 0), Vector3(1, 1, 1));
    const BoundingBox b(Vector3(-1, 0.5f, 2), Vector3(0.5f, 3, 4));
    // The output is also the first input, so the union must work in place. On y, the ranges 0 to 1
    // and 0.5 to 3 give 0 to 3.
    BoundingBoxUnion(a, a, b);
    ExpectBoxNear(a, BoundingBox(Vector3(-1, 0, 0), Vector3(1, 3, 4)), 0.0f);
}

TEST(BoundingBoxTest, TransformBoxesTheTransformedCorners)
{
    Matrix rotation;
    rotation.SetRotationY(kPi / 4.0f);
    BoundingBox out;
    TransformBoundingBox(out, kUnit, rotation);
    // A quarter of pi about y swings the corners onto the x and z axes, at 0.5 * sqrt(2), about
    // 0.707. The box therefore grows in x and z, while y keeps its range.
    const float h = std::sqrt(2.0f) / 2.0f;
    ExpectBoxNear(out, BoundingBox(Vector3(-h, -0.5f, -h), Vector3(h, 0.5f, h)));

    Matrix moved;
    moved.SetScaling(2, 1, 1);
    moved.m[3][1] = 10.0f;
    BoundingBox inPlace = kUnit;
    // Runs in place. On x, -0.5 to 0.5 doubles to -1 to 1; on y, the row 3 offset moves -0.5 to
    // 0.5 up to 9.5 to 10.5.
    TransformBoundingBox(inPlace, inPlace, moved);
    ExpectBoxNear(inPlace, BoundingBox(Vector3(-1, 9.5f, -0.5f), Vector3(1, 10.5f, 0.5f)));

    // A mirror swaps min and max; the result stays ordered.
    Matrix mirror;
    mirror.SetScaling(-1, 1, 1);
    TransformBoundingBox(out, BoundingBox(Vector3(1, 0, 0), Vector3(2, 1, 1)), mirror);
    ExpectBoxNear(out, BoundingBox(Vector3(-2, 0, 0), Vector3(-1, 1, 1)));

    // This variant carries min and max over without sorting them again. The mirror sends 1 to -1
    // and 2 to -2, leaving min.x above max.x, so callers must not expect an ordered box.
    TransformBoundingBoxMinMax(out, BoundingBox(Vector3(1, 0, 0), Vector3(2, 1, 1)), mirror);
    EXPECT_EQ(out.min.x, -1.0f);
    EXPECT_EQ(out.max.x, -2.0f);
}

// The box of the eight transformed corners, corner by corner: the
// definition the shared-product transform must match bit for bit, including
// which signed zero survives a tie and where a NaN survives.
BoundingBox CornerByCornerTransform(const BoundingBox& box, const Matrix& matrix)
{
    Vector3 corners[BoundingBox::kCornerCount];
    box.GetCorners(corners);
    // Starts empty and takes the corners in GetCorners order. That order matters, because 0.0f and
    // -0.0f compare equal and the one kept can depend on which came first.
    BoundingBox result;
    for (Vector3& corner : corners)
        result.AddPoint(Vector3TransformPoint(corner, corner, matrix));
    return result;
}

TEST(BoundingBoxTest, TransformMatchesTheCornerByCornerBoxBitForBit)
{
    const float inf = std::numeric_limits<float>::infinity();
    const float nan = std::numeric_limits<float>::quiet_NaN();
    // Values that make ties, signed zeros, overflow and NaNs likely.
    const float values[] = {0.0f, -0.0f, 1.0f, -1.0f, 0.5f, 3.0e38f, -3.0e38f, 1e-30f, inf, -inf, nan, 7.25f};
    // A fixed seed makes the sequence repeatable, so a failing case number can be run again.
    uint32_t state = 2024;
    auto pick = [&] {
        state = state * 1664525u + 1013904223u;
        // The low bits of this kind of generator repeat quickly, and the lowest simply alternates,
        // so they are shifted out before use. Ordinary values run from -10 to 10 in steps of 0.01.
        const uint32_t r = state >> 8;
        // Half the time a special value, otherwise an ordinary one.
        return (r & 1) ? values[(r >> 1) % std::size(values)] : static_cast<float>(int(r % 2001) - 1000) * 0.01f;
    };
    // Bit patterns, with every NaN alike: which NaN operand an addition
    // passes on is the compiler's choice (it may swap the operands), so
    // NaN signs and payloads are not part of the result.
    auto bits = [](const Vector3& v) {
        std::vector<uint32_t> out;
        for (int axis = 0; axis < 3; ++axis)
        {
            const float value = v[axis];
            uint32_t b;
            // Copying the bytes exposes what float comparison hides: 0.0f equals -0.0f, and a NaN
            // does not equal itself.
            std::memcpy(&b, &value, sizeof(b));
            out.push_back(std::isnan(value) ? 0x7FC00000u : b);
        }
        return out;
    };
    for (int i = 0; i < 20000; ++i)
    {
        SCOPED_TRACE("case " + std::to_string(i));
        // The compiler chooses the order in which these arguments are evaluated, so a case number
        // may stand for a different box under another compiler.
        BoundingBox box(Vector3(pick(), pick(), pick()), Vector3(pick(), pick(), pick()));
        // The transform returns an empty box untouched while the reference would box its corners,
        // so the two are not comparable here.
        if (box.IsEmpty())
            continue;
        Matrix matrix;
        for (auto& row : matrix.m)
            for (float& element : row)
                element = pick();
        // Must be computed before the in-place call below overwrites box.
        const BoundingBox expected = CornerByCornerTransform(box, matrix);
        BoundingBox out;
        TransformBoundingBox(out, box, matrix);
        ASSERT_EQ(bits(out.min), bits(expected.min));
        ASSERT_EQ(bits(out.max), bits(expected.max));
        TransformBoundingBox(box, box, matrix);
        ASSERT_EQ(bits(box.min), bits(expected.min)) << "in place";
        ASSERT_EQ(bits(box.max), bits(expected.max)) << "in place";
    }
}

TEST(BoundingBoxTest, CornersFollowTheFixedOrder)
{
    const BoundingBox box(Vector3(1, 2, 3), Vector3(4, 5, 6));
    Vector3 c[8];
    box.GetCorners(c);
    // Corners 0 to 3 have the lower y and 4 to 7 repeat them at the upper y. Within each four, the
    // order is min x and min z, then max z, then max x, then back to min z. Later tests rely on
    // these indices.
    const Vector3 expected[8] = {{1, 2, 3}, {1, 2, 6}, {4, 2, 6}, {4, 2, 3},
                                 {1, 5, 3}, {1, 5, 6}, {4, 5, 6}, {4, 5, 3}};
    for (int i = 0; i < 8; ++i)
        EXPECT_EQ(c[i], expected[i]) << "corner " << i;
}

TEST(BoundingBoxTest, BoundariesCountForContainsAndIntersects)
{
    // The point lies on the max face in x and the min face in z, so both limits are inclusive.
    EXPECT_TRUE(kUnit.Contains(Vector3(0.5f, 0.0f, -0.5f)));
    EXPECT_FALSE(kUnit.Contains(Vector3(0.5f, 0.0f, -0.5001f)));
    const BoundingBox sharingFace(Vector3(0.5f, -1, -1), Vector3(2, 1, 1));
    EXPECT_TRUE(kUnit.Intersects(sharingFace));
    EXPECT_TRUE(sharingFace.Intersects(kUnit));
    const BoundingBox apart(Vector3(0.51f, -1, -1), Vector3(2, 1, 1));
    EXPECT_FALSE(kUnit.Intersects(apart));
    EXPECT_FALSE(apart.Intersects(kUnit));

    EXPECT_TRUE(BoundingBoxesOverlap(kUnit, sharingFace));
    EXPECT_FALSE(BoundingBoxesOverlap(kUnit, apart));
    EXPECT_FALSE(BoundingBoxesOverlap(apart, kUnit));
    // A box that encloses the other overlaps it too, although none of its own corners lies inside.
    EXPECT_TRUE(BoundingBoxesOverlap(kUnit, BoundingBox(Vector3(-2, -2, -2), Vector3(2, 2, 2))));
}

// One box and the expected answer. The matrix used is a projection without a view, so the boxes
// are given in eye space with z pointing forward.
struct FrustumCase
{
    const char* name;
    BoundingBox box;
    bool visible;
};

TEST(BoundingBoxTest, FrustumRejectsOnlyBoxesWhollyOutsideOnePlane)
{
    // Field of view pi/2: the side planes are |x| = z and |y| = z.
    Matrix viewProjection;
    MatrixPerspectiveFov(viewProjection, kPi / 2.0f, 1.0f, 1.0f, 100.0f);
    // A box is rejected when all its corners lie outside the same plane. The box at x from 8 to 12
    // stays because x = 8 is inside at z = 9, while x up to -11 is outside even at z = 10.
    // Touching the near plane at z = 1 is not enough to be visible. The enclosing box has no
    // corner inside, yet no single plane excludes it.
    const FrustumCase cases[] = {
        {"inside", {{-1, -1, 5}, {1, 1, 6}}, true},
        {"behind the eye", {{-1, -1, -5}, {1, 1, 0}}, false},
        {"ending on the near plane", {{-1, -1, -5}, {1, 1, 1}}, false},
        {"straddling the near plane", {{-1, -1, -5}, {1, 1, 2}}, true},
        {"straddling a side plane", {{8, -1, 9}, {12, 1, 10}}, true},
        {"wholly left", {{-20, -1, 9}, {-11, 1, 10}}, false},
        {"wholly above", {{-1, 11, 9}, {1, 20, 10}}, false},
        {"beyond far", {{-1, -1, 101}, {1, 1, 120}}, false},
        {"enclosing the frustum", {{-500, -500, -500}, {500, 500, 500}}, true},
    };
    for (const FrustumCase& c : cases)
    {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(BoundingBoxInFrustum(c.box, viewProjection), c.visible);
    }
}

TEST(BoundingBoxTest, NearestCornerDistanceIsZeroAroundTheOrigin)
{
    Matrix identity;
    // The box surrounds the origin, so the result is 0 and not the 0.866 to its corners.
    EXPECT_EQ(BoundingBoxNearestCornerDistance(kUnit, identity), 0.0f);
    const BoundingBox box(Vector3(1, 1, 1), Vector3(2, 2, 2));
    EXPECT_FLOAT_EQ(BoundingBoxNearestCornerDistance(box, identity), std::sqrt(3.0f));
    Matrix translation;
    translation.SetTranslation(2, 0, 0);
    // The moved box spans x from 1.5 to 2.5. Its nearest corner is 1.5, 0.5 and 0.5 away along the
    // axes, giving sqrt(2.75), about 1.66, although the face itself is only 1.5 away.
    EXPECT_FLOAT_EQ(BoundingBoxNearestCornerDistance(kUnit, translation), std::sqrt(1.5f * 1.5f + 0.5f));
}

// Distances are counted in multiples of direction, and tNear and tFar are compared only when a hit
// is expected.
struct RayCase
{
    const char* name;
    Vector3 origin;
    Vector3 direction;
    bool hit;
    float tNear;
    float tFar;
};

TEST(BoundingBoxTest, RaySlabTestFindsEntryAndExit)
{
    const BoundingBox box(Vector3(5, -1, -1), Vector3(6, 1, 1));
    // From inside, this form gives 0 and kFloatMax instead of the real exit. A direction of length
    // 2 halves the parameters, so faces at 5 and 6 give 2.5 and 3. For the diagonal ray, x allows
    // 1 to 2 and y allows 1 to 3, and their overlap is 1 to 2.
    const RayCase cases[] = {
        {"inside", {5.5f, 0, 0}, {1, 0, 0}, true, 0.0f, kFloatMax},
        {"towards along x", {0, 0, 0}, {1, 0, 0}, true, 5.0f, 6.0f},
        {"non-unit direction", {0, 0, 0}, {2, 0, 0}, true, 2.5f, 3.0f},
        {"pointing away", {0, 0, 0}, {-1, 0, 0}, false, 0, 0},
        {"passing above", {0, 2, 0}, {1, 0, 0}, false, 0, 0},
        {"grazing the min face", {0, -1, 0}, {1, 0, 0}, true, 5.0f, 6.0f},
        {"grazing the max face", {0, 1, 1}, {1, 0, 0}, true, 5.0f, 6.0f},
        {"diagonal", {4, -2, 0}, {1, 1, 0}, true, 1.0f, 2.0f},
        {"parallel and outside", {5.5f, 0, 3}, {0, 1, 0}, false, 0, 0},
        {"box behind", {7, 0, 0}, {1, 0, 0}, false, 0, 0},
        {"from behind, negative direction", {7, 0, 0}, {-1, 0, 0}, true, 1.0f, 2.0f},
    };
    for (const RayCase& c : cases)
    {
        SCOPED_TRACE(c.name);
        // No case expects -7, so an output left unwritten on a hit fails the comparison.
        float tNear = -7.0f, tFar = -7.0f;
        ASSERT_EQ(IntersectRayBoundingBox(box, c.origin, c.direction, &tNear, &tFar), c.hit);
        if (c.hit)
        {
            EXPECT_FLOAT_EQ(tNear, c.tNear);
            EXPECT_FLOAT_EQ(tFar, c.tFar);
        }
    }
    // The distance outputs are optional.
    EXPECT_TRUE(IntersectRayBoundingBox(box, Vector3(0, 0, 0), Vector3(1, 0, 0)));

    // The entry-exit form gives the real exit from inside.
    float entry = -1.0f, exit = -1.0f;
    // The ray starts at x = 5.25 and leaves at x = 6, so the exit is 0.75.
    EXPECT_TRUE(BoundingBox::IntersectRay(box, Vector3(5.25f, 0, 0), Vector3(1, 0, 0), &entry, &exit));
    EXPECT_EQ(entry, 0.0f);
    EXPECT_FLOAT_EQ(exit, 0.75f);
    EXPECT_FALSE(BoundingBox::IntersectRay(box, Vector3(7, 0, 0), Vector3(1, 0, 0), &entry, &exit));
}

TEST(BoundingBoxTest, SphereAndPlanesOfABox)
{
    const BoundingBox box(Vector3(1, 2, 3), Vector3(3, 4, 5));
    // The centre is in xyz and the radius in w. The box has sides of 2, so half its diagonal is
    // sqrt(3).
    ExpectNear(BoundingBoxSphere(box), Vector4(2, 3, 4, std::sqrt(3.0f)));

    Vector4 planes[6];
    BoundingBoxPlanes(box, planes);
    // The planes come in the order min x, max x, min y, max y, min z, max z. A point's dot product
    // with the normal plus w is zero on the plane.
    const Vector3 faceCentres[6] = {{1, 3, 4}, {3, 3, 4}, {2, 2, 4}, {2, 4, 4}, {2, 3, 3}, {2, 3, 5}};
    for (int i = 0; i < 6; ++i)
    {
        SCOPED_TRACE(i);
        EXPECT_FLOAT_EQ(Vector3Dot(planes[i].XYZ(), faceCentres[i]) + planes[i].w, 0.0f);
        // Normals face outwards: the centre is behind every plane.
        EXPECT_LT(Vector3Dot(planes[i].XYZ(), Vector3(2, 3, 4)) + planes[i].w, 0.0f);
    }

    // The sphere centre is exactly 1 from the face at x = 1. Touching counts, a radius of 0.99
    // falls short, and a small sphere wholly inside also intersects.
    EXPECT_TRUE(SphereIntersectsBoundingBox(box, Vector3(0, 3, 4), 1.0f));
    EXPECT_FALSE(SphereIntersectsBoundingBox(box, Vector4(0, 3, 4, 0.99f)));
    EXPECT_TRUE(SphereIntersectsBoundingBox(box, Vector4(2, 3, 4, 0.1f)));
}

TEST(BoundingBoxTest, LineHitsNearestFaceWithinTolerance)
{
    Vector3 point;
    // The line is not limited to the segment between its points.
    EXPECT_TRUE(IntersectLineBoundingBox(kUnit, Vector3(-3, 0, 0), Vector3(-2, 0, 0), &point));
    ExpectNear(point, Vector3(-0.5f, 0, 0));
    EXPECT_TRUE(IntersectLineBoundingBox(kUnit, Vector3(3, 0.2f, 0), Vector3(2, 0.2f, 0), &point));
    ExpectNear(point, Vector3(0.5f, 0.2f, 0)); // the face reached first along the line
    // The line misses the top face at y = 0.5 by 0.0005 and still counts, while a miss of 0.002
    // does not.
    EXPECT_TRUE(IntersectLineBoundingBox(kUnit, Vector3(-3, 0.5005f, 0), Vector3(3, 0.5005f, 0)));
    EXPECT_FALSE(IntersectLineBoundingBox(kUnit, Vector3(-3, 0.502f, 0), Vector3(3, 0.502f, 0)));
}

TEST(BoundingBoxTest, PlaneSideOfTransformedCorners)
{
    Matrix identity;
    const Vector4 plane(0, 1, 0, -0.25f); // y = 0.25
    Vector3 nearest;
    int index = -1;
    // The index reported is the first corner on the other side from corner 0. Here corners 0 to 3
    // give -0.5 - 0.25 = -0.75, and corner 4 gives +0.25.
    EXPECT_TRUE(BoundingBoxStraddlesPlane(kUnit, identity, plane, &nearest, &index));
    EXPECT_EQ(index, 4); // first corner with y = 0.5
    // True although half the corners are in front: some corner behind the plane is enough, so this
    // does not mean that the box is wholly behind.
    EXPECT_TRUE(BoundingBoxBehindPlane(kUnit, identity, plane));

    Matrix up;
    up.SetTranslation(0, 1, 0);
    EXPECT_FALSE(BoundingBoxStraddlesPlane(kUnit, up, plane, &nearest, &index));
    EXPECT_FALSE(BoundingBoxBehindPlane(kUnit, up, plane));
    // The outputs are written even when the result is false. Corners 0 to 3 are equally close,
    // 0.25 above the plane, and corner 0 is given in its transformed position.
    EXPECT_EQ(index, 0);
    ExpectNear(nearest, Vector3(-0.5f, 0.5f, -0.5f));
    // A corner exactly on the plane counts as behind for the side change.
    const Vector4 touching(0, 1, 0, -0.5f);
    EXPECT_TRUE(BoundingBoxStraddlesPlane(kUnit, up, touching));
    // Here a corner must be strictly behind, so the corners at exactly 0 do not count, unlike in
    // the call above.
    EXPECT_FALSE(BoundingBoxBehindPlane(kUnit, up, touching));
}

TEST(BoundingBoxTest, TouchPointsOfTransformedBoxes)
{
    Matrix aWorld, bWorld;
    bWorld.SetTranslation(0.8f, 0.8f, 0.8f);
    Vector3 points[2];
    bool found[2];
    EXPECT_TRUE(BoundingBoxTouchPoints(kUnit, aWorld, kUnit, bWorld, points, found));
    EXPECT_TRUE(found[0] && found[1]);
    // Box b spans 0.3 to 1.3 on each axis. The first point is the corner of a inside b, and the
    // second is the corner of b inside a.
    ExpectNear(points[0], Vector3(0.5f, 0.5f, 0.5f));
    ExpectNear(points[1], Vector3(0.3f, 0.3f, 0.3f));

    // A thin plank through a box: no corner inside either, edges cross faces.
    const BoundingBox plank(Vector3(-2, -0.1f, -0.1f), Vector3(2, 0.1f, 0.1f));
    EXPECT_TRUE(BoundingBoxTouchPoints(plank, aWorld, kUnit, Matrix(), points, found));
    EXPECT_TRUE(found[0]);
    // The plank runs along x and cuts the faces at both -0.5 and 0.5. Either crossing is
    // acceptable, so the sign is ignored.
    EXPECT_NEAR(std::fabs(points[0].x), 0.5f, 1e-4f);

    bWorld.SetTranslation(3, 0, 0);
    EXPECT_FALSE(BoundingBoxTouchPoints(kUnit, aWorld, kUnit, bWorld, points, found));
    // The flags set by the earlier calls must be cleared on a miss.
    EXPECT_FALSE(found[0] || found[1]);
}

TEST(BoundingBoxTest, RangesAndExtremeCorners)
{
    Matrix projection, view;
    MatrixPerspectiveFov(projection, kPi / 2.0f, 1.0f, 1.0f, 100.0f);
    // The range starts inverted, so the first visible box sets both ends. Depth is the eye-space
    // z, here 5 to 7.
    float minDepth = kFloatMax, maxDepth = -kFloatMax;
    const BoundingBox ahead(Vector3(-1, -1, 5), Vector3(1, 1, 7));
    EXPECT_TRUE(BoundingBoxDepthRange(ahead, view * projection, view, minDepth, maxDepth));
    EXPECT_FLOAT_EQ(minDepth, 5.0f);
    EXPECT_FLOAT_EQ(maxDepth, 7.0f);
    // At x of -20 or less and z of at most 7, the box lies outside the left plane, so the call
    // returns false.
    EXPECT_FALSE(BoundingBoxDepthRange(BoundingBox(Vector3(-30, -1, 5), Vector3(-20, 1, 7)), view * projection,
                                       view, minDepth, maxDepth));
    EXPECT_FLOAT_EQ(minDepth, 5.0f);

    float minDistance = kFloatMax, maxDistance = 0.0f;
    BoundingBoxDistanceRange(kUnit, Vector3(0, 0, 0), minDistance, maxDistance);
    // The distances are measured to corners, which are all equally far from the origin, so both
    // ends of the range agree. The faces are only 0.5 away.
    EXPECT_FLOAT_EQ(minDistance, std::sqrt(0.75f));
    EXPECT_FLOAT_EQ(maxDistance, std::sqrt(0.75f));

    // Ties go to the first corner in corner order.
    EXPECT_EQ(BoundingBoxNearestCorner(kUnit, Vector3(0, 0, 0)), 0);
    EXPECT_EQ(BoundingBoxFarthestCorner(kUnit, Vector3(0, 0, 0)), 0);
    Vector3 corner;
    // Corner 6 is the one with max x, y and z. The farthest from (1, -1, 1) is (-0.5, 0.5, -0.5),
    // which is corner 4.
    EXPECT_EQ(BoundingBoxNearestCorner(kUnit, Vector3(1, 1, 1), &corner), 6);
    EXPECT_EQ(corner, Vector3(0.5f, 0.5f, 0.5f));
    EXPECT_EQ(BoundingBoxFarthestCorner(kUnit, Vector3(1, -1, 1)), 4);
}

TEST(BoundingBoxTest, ScreenBoundClampsToScreenLimits)
{
    Matrix projection;
    MatrixPerspectiveFov(projection, kPi / 2.0f, 1.0f, 1.0f, 100.0f);
    BoundingBox bound;
    float nearestW = 0.0f;
    EXPECT_TRUE(BoundingBoxScreenBound(bound, BoundingBox(Vector3(-1, -1, 4), Vector3(1, 1, 4)), projection, &nearestW));
    // With this field of view, screen x is x / z, so 1 at a depth of 4 gives 0.25. Passing the
    // result's own z leaves depth out of the comparison.
    ExpectNear(bound.min, Vector3(-0.25f, -0.25f, bound.min.z));
    ExpectNear(bound.max, Vector3(0.25f, 0.25f, bound.max.z));
    // The nearest w is the smallest eye-space depth among the corners.
    EXPECT_FLOAT_EQ(nearestW, 4.0f);

    // At z = 2 the edges would land at -5 and 5, so both are clamped to the screen limits.
    EXPECT_TRUE(BoundingBoxScreenBound(bound, BoundingBox(Vector3(-10, -1, 2), Vector3(10, 1, 4)), projection));
    EXPECT_EQ(bound.min.x, -1.0f);
    EXPECT_EQ(bound.max.x, 1.0f);

    // Even the least extreme corner gives 10 / 4 = 2.5, beyond the right edge, so there is no
    // bound to report.
    EXPECT_FALSE(BoundingBoxScreenBound(bound, BoundingBox(Vector3(10, -1, 2), Vector3(12, 1, 4)), projection));
}

} // namespace
} // namespace Halvenmark::Core
