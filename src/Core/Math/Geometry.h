#pragma once

#include "Core/Math/Matrix.h"
#include "Core/Math/Vector.h"

#include <cstddef>
#include <type_traits>

namespace Halvenmark::Core {

// Geometric queries on planes, rays, segments, spheres, cones and triangles.
// A plane is a Vector4 (a, b, c, d): p lies on it when (a, b, c) . p + d = 0.
// A sphere is a Vector4 (centre x, y, z, radius).

// True when the line through the ray meets the sphere in two points; a
// sphere behind the origin counts, a tangent line does not. The direction is
// a unit vector.
bool RayHitsSphere(const Vector3& origin, const Vector3& direction, const Vector4& sphere);

// As RayHitsSphere; on a hit writes the near parameter when it is not
// negative, else the far one.
bool IntersectRaySphere(const Vector3& origin, const Vector3& direction, const Vector4& sphere, float& t);

// Distance from the point to the surface of the cone with the given apex,
// axis and half-angle (radians). Behind the apex the apex is nearest.
float PointConeDistance(const Vector3& point, const Vector3& apex, const Vector3& axis, float halfAngle);

// t = -(n.p0 + d) / (n.(p1 - p0)); -1 when the denominator is exactly 0.
float PlaneSegmentParameter(const Vector4& plane, const Vector3& p0, const Vector3& p1);

// As PlaneSegmentParameter, writing t (or -1) and returning whether the
// denominator was non-zero.
bool TryPlaneSegmentParameter(const Vector4& plane, const Vector3& p0, const Vector3& p1, float& t);

// The segment p0..p1 against the plane: t < 0 gives p0 and false, t > 1 gives
// p1 and false, otherwise the point at t and true.
bool IntersectPlaneSegment(Vector3& out, const Vector4& plane, const Vector3& p0, const Vector3& p1);

// Ray against a triangle seen from its front (the side its normal
// (B - A) x (C - A) faces); writes the ray parameter of the hit.
bool IntersectRayTriangle(const Vector3& origin, const Vector3& direction, const Vector3& a,
                          const Vector3& b, const Vector3& c, float* t = nullptr);

// Ray against the cone x^2 + y^2 = k^2 z^2 whose apex is the origin and
// whose body is -height <= z <= 0. Writes entry and exit parameters, 10000
// for an exit that does not exist; returns whether the ray meets the body.
bool IntersectRayCone(const Vector3& origin, const Vector3& direction, float k, float height,
                      float& tEntry, float& tExit);

// Sphere against the infinite cone with the given apex, unit axis and
// half-angle (radians, 0 < angle < pi/2).
bool SphereIntersectsCone(const Vector4& sphere, const Vector3& apex, const Vector3& axis, float halfAngle);

// dot(a.xyz, b.xyz) - a.w < b.w.
inline bool Vector4DotLess(const Vector4& a, const Vector4& b)
{
    return a.x * b.x + a.y * b.y + a.z * b.z - a.w < b.w;
}

// Squared distance from the point to the triangle (closed form over the
// triangle's parameter plane).
float PointTriangleDistanceSquared(const Vector3& point, const Vector3& a, const Vector3& b, const Vector3& c);

// Row-major 3x3 matrix.
struct Matrix3x3
{
    float m[9] = {1.0f, 0.0f, 0.0f, 0.0f, 1.0f, 0.0f, 0.0f, 0.0f, 1.0f};

    float operator()(int r, int c) const { return m[3 * r + c]; }
    float& operator()(int r, int c) { return m[3 * r + c]; }
};

static_assert(sizeof(Matrix3x3) == 36);

// M * v: each component is a row of M dotted with v.
Vector3 Matrix3x3Transform(const Matrix3x3& M, const Vector3& v);
// A * B^T: element (i, j) is row i of A dotted with row j of B.
Matrix3x3 Matrix3x3MultiplyTransposed(const Matrix3x3& A, const Matrix3x3& B);
// The same product in the upper block of an identity matrix.
Matrix& Matrix3x3MultiplyTransposed(Matrix& out, const Matrix3x3& A, const Matrix3x3& B);

// A box of half extents about a centre, turned by a rotation whose rows are
// the box's axes in world space.
struct OrientedBox
{
    Vector3 halfExtents;
    Vector3 centre;
    Matrix3x3 rotation;
};

// Separating-axis test on the 15 axes of two oriented boxes.
bool OrientedBoxesIntersect(const OrientedBox& a, const OrientedBox& b);

// The rotation of Matrix::SetRotationXYZ from angles given in double precision.
Matrix& MatrixRotationXYZ(Matrix& out, double x, double y, double z);

} // namespace Halvenmark::Core
