/*
 * Checks matrix builders, products, inverses, determinants and projections, mainly by moving
 * points through them or by multiplying a matrix with its inverse. Short helpers build matrices
 * that can be chained in an expression. Points are row vectors, so in a product the left factor
 * acts first; many expected values here depend on that order.
 */
#include "Core/Math/Matrix.h"

#include "Core/Math/Geometry.h"
#include "Core/Math/MathExpect.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>

namespace Halvenmark::Core {
namespace {

using MathExpect::ExpectNear;

constexpr float kHalfPi = kPi / 2.0f;

// Returns the point by value, so the call can be nested in an expectation although the library
// function writes through its first argument.
Vector3 TransformPoint(const Matrix& m, const Vector3& p)
{
    Vector3 out;
    return Vector3TransformPoint(out, p, m);
}

Matrix RotationX(float a) { Matrix m; m.SetRotationX(a); return m; }
Matrix RotationY(float a) { Matrix m; m.SetRotationY(a); return m; }
Matrix RotationZ(float a) { Matrix m; m.SetRotationZ(a); return m; }
Matrix Translation(float x, float y, float z) { Matrix m; m.SetTranslation(x, y, z); return m; }
Matrix Scaling(float x, float y, float z) { Matrix m; m.SetScaling(x, y, z); return m; }

// A general affine matrix with rotation, non-uniform scale and translation.
Matrix SampleAffine()
{
    // The product scales first, then rotates, then moves. A rotation has determinant 1, so the 3x3
    // determinant is 2 * 0.5 * 3 = 3, which a later test relies on.
    Matrix r;
    r.SetRotationXYZ(0.3f, -1.1f, 2.0f);
    return Scaling(2.0f, 0.5f, 3.0f) * r * Translation(4.0f, -5.0f, 6.0f);
}

struct PointCase
{
    const char* name;
    Matrix matrix;
    Vector3 point;
    Vector3 expected;
};

TEST(MatrixTest, BuildersMapPointsAsTheConventionsSay)
{
    Matrix perspective;
    MatrixPerspectiveFov(perspective, kHalfPi, 1.0f, 1.0f, 100.0f);
    // The two mixed rows pin down the order of a product. Translating first takes x = 1 to 2 and
    // then 4; scaling first takes it to 2 and then 3. In the last row x turns to y, and the second
    // rotation turns y to z.
    const PointCase cases[] = {
        {"rotation z", RotationZ(kHalfPi), {1, 0, 0}, {0, 1, 0}},
        {"rotation x", RotationX(kHalfPi), {0, 1, 0}, {0, 0, 1}},
        {"rotation y", RotationY(kHalfPi), {0, 0, 1}, {1, 0, 0}},
        {"translation", Translation(1, 2, 3), {1, 1, 1}, {2, 3, 4}},
        {"scaling", Scaling(2, 3, 4), {1, 1, 1}, {2, 3, 4}},
        {"translate then scale", Translation(1, 0, 0) * Scaling(2, 2, 2), {1, 0, 0}, {4, 0, 0}},
        {"scale then translate", Scaling(2, 2, 2) * Translation(1, 0, 0), {1, 0, 0}, {3, 0, 0}},
        {"rotate z then x", RotationZ(kHalfPi) * RotationX(kHalfPi), {1, 0, 0}, {0, 0, 1}},
    };
    for (const PointCase& c : cases)
    {
        SCOPED_TRACE(c.name);
        ExpectNear(TransformPoint(c.matrix, c.point), c.expected);
    }
}

TEST(MatrixTest, CompositeRotationsEqualTheirProducts)
{
    const float x = 0.7f, y = -0.4f, z = 1.9f;
    Matrix xyz;
    xyz.SetRotationXYZ(x, y, z);
    // The name lists the axes in the order they are applied: x first, so RotationX is the leftmost
    // factor.
    ExpectNear(xyz, RotationX(x) * RotationY(y) * RotationZ(z));

    Matrix zxy;
    MatrixRotationZXY(zxy, x, y, z);
    ExpectNear(zxy, RotationZ(z) * RotationX(x) * RotationY(y));

    Matrix precise;
    // The double overload must agree with the float one, and is held to a tighter tolerance than
    // the default.
    MatrixRotationXYZ(precise, static_cast<double>(x), static_cast<double>(y), static_cast<double>(z));
    ExpectNear(precise, xyz, 1e-6f);
}

TEST(MatrixTest, RotationAxisNormalisesAxisAndIgnoresZeroAxis)
{
    for (float angle : {0.0f, 0.5f, -2.5f})
    {
        SCOPED_TRACE(angle);
        Matrix m;
        // A zero axis cannot be normalised, so the matrix is expected to stay the identity at any
        // angle.
        m.SetRotationAxis(angle, Vector3(0, 0, 0));
        EXPECT_EQ(m, Matrix());
        const Vector3 axis(0, 0, 2);
        // The length of 2 shows that the axis is normalised inside, and the comparison after the
        // call shows that the caller's vector is not changed by it.
        m.SetRotationAxis(angle, axis);
        ExpectNear(m, RotationZ(angle));
        EXPECT_EQ(axis, Vector3(0, 0, 2));
        m.SetRotationAxis(angle, Vector3(-3, 0, 0));
        // Turning about -x by an angle equals turning about x by its negative.
        ExpectNear(m, RotationX(-angle));
        m.SetRotationAxis(angle, Vector3(0, 0.5f, 0));
        ExpectNear(m, RotationY(angle));
    }
}

struct DepthCase
{
    const char* name;
    bool perspective;
    float viewZ;
    float depth;
};

TEST(MatrixTest, ProjectionsMapNearToZeroAndFarToOne)
{
    const float zNear = 0.5f, zFar = 200.0f;
    Matrix perspective, orthographic;
    MatrixPerspectiveFov(perspective, 1.0f, 1.5f, zNear, zFar);
    MatrixOrthographic(orthographic, 8.0f, 6.0f, zNear, zFar);
    const DepthCase cases[] = {
        {"perspective near", true, zNear, 0.0f},
        {"perspective far", true, zFar, 1.0f},
        {"orthographic near", false, zNear, 0.0f},
        {"orthographic far", false, zFar, 1.0f},
    };
    for (const DepthCase& c : cases)
    {
        SCOPED_TRACE(c.name);
        Vector4 clip;
        Vector4Transform(clip, Vector4(0.0f, 0.0f, c.viewZ, 1.0f), c.perspective ? perspective : orthographic);
        // Depth is only comparable after dividing by w. The perspective matrix puts the view-space
        // z into w, while the orthographic one leaves w at 1.
        EXPECT_NEAR(clip.z / clip.w, c.depth, 1e-6f);
        if (c.perspective)
        {
            EXPECT_FLOAT_EQ(clip.w, c.viewZ);
        }
    }

    // The field of view spans -1..1 vertically; the aspect divides x.
    Vector4 clip;
    const float z = 10.0f;
    // The full angle is 1 radian, so the upper edge at z = 10 lies at 10 * tan(0.5), about 5.46.
    // The aspect of 1.5 makes the right edge 1.5 times as far out.
    const float edge = z * std::tan(0.5f);
    Vector4Transform(clip, Vector4(edge * 1.5f, edge, z, 1.0f), perspective);
    EXPECT_NEAR(clip.x / clip.w, 1.0f, 1e-5f);
    EXPECT_NEAR(clip.y / clip.w, 1.0f, 1e-5f);
    // The volume is 8 wide and 6 high, so x = 4 and y = -3 lie on its right and lower edges.
    Vector4Transform(clip, Vector4(4.0f, -3.0f, zNear, 1.0f), orthographic);
    EXPECT_NEAR(clip.x, 1.0f, 1e-6f);
    EXPECT_NEAR(clip.y, -1.0f, 1e-6f);
}

TEST(MatrixTest, LookAtBuildsLeftHandedView)
{
    Matrix view;
    // The arguments are target, eye, up. With the eye at z = -5 the origin ends up 5 units in
    // front of the camera.
    view.LookAt(Vector3(0, 0, 0), Vector3(0, 0, -5), Vector3(0, 1, 0));
    ExpectNear(TransformPoint(view, Vector3(0, 0, 0)), Vector3(0, 0, 5));
    ExpectNear(TransformPoint(view, Vector3(1, 2, 0)), Vector3(1, 2, 5));

    // Looking along +x with y up, the right-hand side is -z.
    view.LookAt(Vector3(1, 0, 0), Vector3(0, 0, 0), Vector3(0, 1, 0));
    ExpectNear(TransformPoint(view, Vector3(2, 0, 0)), Vector3(0, 0, 2));
    ExpectNear(TransformPoint(view, Vector3(0, 0, -1)), Vector3(1, 0, 0));
    EXPECT_EQ(view.m[0][3], 0.0f);
    EXPECT_EQ(view.m[3][3], 1.0f);

    // Looking straight along +z needs no rotation, so the view only subtracts the eye position (1,
    // 2, 3).
    view.LookAt(Vector3(1, 2, 10), Vector3(1, 2, 3), Vector3(0, 1, 0));
    ExpectNear(view, Translation(-1, -2, -3));
}

TEST(MatrixTest, AffineAndGeneralInverseOfTranslationNegateIt)
{
    Matrix affine, general;
    // The second argument selects the affine path. A zero tolerance is possible because inverting
    // a translation by whole numbers needs no rounding.
    affine.Invert(Translation(1, -2, 3), true);
    general.Invert(Translation(1, -2, 3), false);
    ExpectNear(affine, Translation(-1, 2, -3), 0.0f);
    ExpectNear(general, Translation(-1, 2, -3), 0.0f);
}

TEST(MatrixTest, InversesUndoTheirSource)
{
    Matrix perspective;
    MatrixPerspectiveFov(perspective, 0.9f, 1.3f, 0.1f, 50.0f);
    // The three sources are an affine matrix, one whose column 3 is changed by a projection, and a
    // scaling whose factors differ by 10,000.
    const Matrix sources[] = {SampleAffine(), SampleAffine() * perspective, RotationZ(0.3f) * Scaling(1e-2f, 1.0f, 1e2f)};
    for (size_t i = 0; i < std::size(sources); ++i)
    {
        SCOPED_TRACE(i);
        Matrix general;
        general.Invert(sources[i], false);
        // Both products are checked, with the inverse on the right and on the left.
        ExpectNear(sources[i] * general, Matrix(), 1e-4f);
        ExpectNear(general * sources[i], Matrix(), 1e-4f);
    }
    Matrix affine;
    // The affine path is tried only on the affine sample: it carries column 3 over unchanged and
    // so cannot undo a projection.
    affine.Invert(SampleAffine(), true);
    ExpectNear(SampleAffine() * affine, Matrix(), 1e-5f);
}

TEST(MatrixTest, AffineInverseKeepsColumnThreeOfTheSource)
{
    Matrix source = Translation(1, 2, 3);
    // These two entries make the source non-affine on purpose. They must reappear as they are in
    // the result, and the translation must still come out as the plain negative.
    source.m[0][3] = 0.25f;
    source.m[3][3] = 2.0f;
    Matrix inverse;
    inverse.Invert(source, true);
    EXPECT_EQ(inverse.m[0][3], 0.25f);
    EXPECT_EQ(inverse.m[1][3], 0.0f);
    EXPECT_EQ(inverse.m[3][3], 2.0f);
    ExpectNear(inverse.GetTranslation(), Vector3(-1, -2, -3));
}

TEST(MatrixTest, InverseUsesSuppliedReciprocalDeterminant)
{
    // det 8: with a supplied reciprocal of 1 the result is the adjugate.
    const Matrix source = Scaling(2, 2, 2);
    // Dividing by the real determinant 8 would give 0.5 on the diagonal. With a reciprocal of 1
    // the bare cofactors remain: 2 * 2 = 4 for the first element and 2 * 2 * 2 = 8 for the last.
    const float one = 1.0f;
    Matrix affine, general;
    affine.Invert(source, true, &one);
    general.Invert(source, false, &one);
    EXPECT_FLOAT_EQ(affine.m[0][0], 4.0f);
    EXPECT_FLOAT_EQ(general.m[0][0], 4.0f);
    EXPECT_FLOAT_EQ(general.m[3][3], 8.0f);
    EXPECT_FLOAT_EQ(source.GetDeterminant3x3(), 8.0f);
    EXPECT_FLOAT_EQ(SampleAffine().GetDeterminant3x3(), 2.0f * 0.5f * 3.0f);
}

TEST(MatrixTest, DeterminantCoversTheWholeMatrix)
{
    struct Case
    {
        const char* name;
        Matrix matrix;
        float expected;
    };
    // Swapping two rows flips the sign. The projective matrix has a 3x3 determinant of 1, but its
    // last element doubles the full one. In the dependent case the third row is twice the first.
    const Case cases[] = {
        {"identity", Matrix(), 1.0f},
        {"scaling", Scaling(2, 3, 4), 24.0f},
        {"translation", Translation(4, -5, 6), 1.0f},
        {"rotation", RotationZ(0.7f), 1.0f},
        {"two rows swapped", Matrix(0, 1, 0, 0, 1, 0, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1), -1.0f},
        {"general", Matrix(2, 0, 1, 3, 1, 1, 0, 2, 0, 3, 1, 1, 4, 1, 2, 0), -32.0f},
        // Column 3 counts, unlike in the 3x3 block's determinant.
        {"projective", Matrix(1, 0, 0, 0.5f, 0, 1, 0, 0, 0, 0, 1, 0.25f, 0, 0, 0, 2), 2.0f},
        {"dependent rows", Matrix(1, 2, 3, 4, 5, 6, 7, 8, 2, 4, 6, 8, 0, 1, 0, 1), 0.0f},
    };
    for (const Case& c : cases)
        EXPECT_NEAR(c.matrix.GetDeterminant(), c.expected, 1e-5f) << c.name;
}

TEST(MatrixTest, InPlaceOperationsMatchSeparateResults)
{
    const Matrix a = SampleAffine();
    Matrix expected;
    expected.Invert(a, false);

    Matrix m = a;
    // Source and destination are the same object, so writing an element before all reads are done
    // would spoil the rest of the result. The zero tolerance requires the same values as with
    // separate objects.
    m.Invert(m, false);
    ExpectNear(m, expected, 0.0f);
    m = a;
    MatrixInverse(m, nullptr, m);
    ExpectNear(m, expected, 0.0f);
    m = a;
    m.InvertAffine();
    // The affine path computes the inverse differently from the general one, so a small difference
    // is allowed here.
    ExpectNear(m, expected, 1e-5f);

    const Matrix squared = a * a;
    m = a;
    // Both operands and the result are one matrix, the hardest case for a product that writes as
    // it goes.
    m *= m;
    ExpectNear(m, squared, 0.0f);
    m = a;
    m *= RotationX(1.0f);
    ExpectNear(m, a * RotationX(1.0f), 0.0f);

    m = a;
    m.SetTranspose(m);
    // Elements from both sides of the diagonal are checked, because a transpose in place that
    // overwrites one before saving it would leave both equal.
    EXPECT_EQ(m.m[3][0], a.m[0][3]);
    EXPECT_EQ(m.m[0][3], a.m[3][0]);
    EXPECT_EQ(m.m[1][2], a.m[2][1]);
}

TEST(MatrixTest, ReflectionMirrorsAcrossNormalisedPlane)
{
    Matrix m;
    m.SetReflection(Vector4(0, 1, 0, 0));
    ExpectNear(TransformPoint(m, Vector3(1, 2, 3)), Vector3(1, -2, 3));
    // The plane is 2y - 2 = 0. Divided by its normal's length of 2 it becomes y = 1, so a point at
    // y = 3 lands at 2 * 1 - 3 = -1.
    m.SetReflection(Vector4(0, 2, 0, -2)); // y = 1, unnormalised
    ExpectNear(TransformPoint(m, Vector3(5, 3, 0)), Vector3(5, -1, 0));
}

TEST(MatrixTest, ProjectAndUnprojectAreInverse)
{
    // The fields are left, top, right and bottom edges, not a size: the area is 640 by 480 and its
    // centre is (330, 260).
    const ViewportRect viewport = {10, 20, 650, 500};
    Matrix projection, view, world;
    MatrixPerspectiveFov(projection, 1.0f, 640.0f / 480.0f, 0.5f, 100.0f);
    view.LookAt(Vector3(0, 0, 0), Vector3(0, 0, -10), Vector3(0, 1, 0));
    world = Translation(0, 0, 0);

    Vector3 screen;
    Vector3Project(screen, Vector3(0, 0, 0), viewport, projection, view, world);
    // The expected z is the actual one, so only x and y are compared here; the depth just has to
    // lie strictly between 0 and 1.
    ExpectNear(screen, Vector3(330.0f, 260.0f, screen.z), 1e-3f);
    EXPECT_GT(screen.z, 0.0f);
    EXPECT_LT(screen.z, 1.0f);

    // Screen y grows downwards.
    Vector3 above;
    Vector3Project(above, Vector3(0, 1, 0), viewport, projection, view, world);
    EXPECT_LT(above.y, screen.y);

    // The round trip uses a world matrix with rotation, uneven scale and translation, so a missing
    // or misplaced factor in either direction would show.
    world = SampleAffine();
    const Vector3 points[] = {{0, 0, 0}, {0.3f, -0.2f, 0.1f}, {-1, 1, 0.5f}};
    for (const Vector3& p : points)
    {
        Vector3 s, back;
        Vector3Project(s, p, viewport, projection, view, world);
        // Unprojecting must get the same viewport and matrices, and needs the depth in s.z as
        // well, since x and y alone describe a whole ray.
        Vector3Unproject(back, s, viewport, projection, view, world);
        ExpectNear(back, p, 1e-3f);
    }
}

} // namespace
} // namespace Halvenmark::Core
