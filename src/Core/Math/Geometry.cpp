/*
 * Answers intersection and distance questions about rays, segments, spheres, cones, triangles and
 * oriented boxes, and adds a few matrix helpers. The functions keep no state; the tests return a
 * bool and, where a position is wanted, write it through a reference or pointer. Spheres are
 * passed as centre in xyz and radius in w, planes as normal in xyz and offset in w. The plane
 * functions build on TryPlaneSegmentParameter, and the triangle distance falls back on segment
 * distances for degenerate triangles.
 */
#include "Core/Math/Geometry.h"

#include <algorithm>
#include <cmath>
#include <utility>

namespace Halvenmark::Core {

namespace {

// Stands in for the exit of a ray that never leaves a region.
constexpr float kUnboundedParameter = 10000.0f;

// Projects p onto the line and clamps to the segment. With a at 0, b at (4,0,0) and p at (6,3,0),
// t = 1.5 becomes 1 and the result is 13. A segment of zero length measures to a.
float PointSegmentDistanceSquared(const Vector3& p, const Vector3& a, const Vector3& b)
{
    const Vector3 ab = b - a;
    const float lengthSquared = ab.LengthSquared();
    float t = 0.0f;
    if (lengthSquared > 0.0f)
        t = Clamp(Vector3Dot(p - a, ab) / lengthSquared, 0.0f, 1.0f);
    return (a + ab * t - p).LengthSquared();
}

} // namespace

// Tests the discriminant of |m + t * direction|^2 = r^2 with a leading coefficient of 1, so
// direction must have unit length. The sign of t is not examined, so the whole line counts, and a
// tangent line is a miss.
bool RayHitsSphere(const Vector3& origin, const Vector3& direction, const Vector4& sphere)
{
    const Vector3 m = origin - sphere.XYZ();
    const float b = Vector3Dot(direction, m);
    const float c = Vector3Dot(m, m) - sphere.w * sphere.w;
    return b * b - c > 0.0f;
}

bool IntersectRaySphere(const Vector3& origin, const Vector3& direction, const Vector4& sphere, float& t)
{
    const Vector3 m = origin - sphere.XYZ();
    const float b = Vector3Dot(direction, m);
    const float c = Vector3Dot(m, m) - sphere.w * sphere.w;
    const float discriminant = b * b - c;
    if (!(discriminant > 0.0f))
        return false;
    const float root = Sqrt(discriminant);
    const float t0 = -b - root;
    // From (0,0,-5) along +z, a unit sphere at 0 gives b = -5, root = 1 and t = 4. With the origin
    // inside, the near root is negative and the exit is taken. A sphere wholly behind the origin
    // gives a negative t.
    t = t0 >= 0.0f ? t0 : root - b;
    return true;
}

// Compares the angle between the axis and the point with the half angle; the distance to the
// surface is then length times the sine of the difference. A point 2 along the axis of a 45 degree
// cone is 1.414 away. The result is unsigned, inside or out, and axis may have any nonzero length.
float PointConeDistance(const Vector3& point, const Vector3& apex, const Vector3& axis, float halfAngle)
{
    const Vector3 v = point - apex;
    const double length = std::sqrt(static_cast<double>(v.LengthSquared()));
    const double axisLength = std::sqrt(static_cast<double>(axis.LengthSquared()));
    // The apex itself lies on the surface; the angle there is undefined.
    if (length == 0.0 || axisLength == 0.0)
        return static_cast<float>(length);
    // Rounding may push the cosine a hair past +-1, where acos has no value.
    const double cosine = std::clamp(static_cast<double>(Vector3Dot(v, axis)) / (axisLength * length), -1.0, 1.0);
    const double delta = std::fabs(std::acos(cosine) - static_cast<double>(halfAngle));
    // At a right angle or more from the surface line, the apex is the nearest point.
    if (delta >= 3.14159265358979323846 / 2.0)
        return static_cast<float>(length);
    return static_cast<float>(length * std::sin(delta));
}

float PlaneSegmentParameter(const Vector4& plane, const Vector3& p0, const Vector3& p1)
{
    float t;
    // The result can be dropped because t is set either way, and -1 for a parallel segment already
    // lies outside 0..1.
    TryPlaneSegmentParameter(plane, p0, p1, t);
    return t;
}

bool TryPlaneSegmentParameter(const Vector4& plane, const Vector3& p0, const Vector3& p1, float& t)
{
    const Vector3 normal = plane.XYZ();
    const float denominator = Vector3Dot(normal, p1 - p0);
    if (denominator == 0.0f)
    {
        t = -1.0f;
        return false;
    }
    // Solves normal . (p0 + t (p1 - p0)) + w = 0, where the normal may have any length. For the
    // plane (0,0,1,-2) and z running from 0 to 8, t = 2 / 8 = 0.25.
    t = -(Vector3Dot(normal, p0) + plane.w) / denominator;
    return true;
}

// On a miss out still receives an endpoint: the one nearer the plane, or p0 for a parallel
// segment.
bool IntersectPlaneSegment(Vector3& out, const Vector4& plane, const Vector3& p0, const Vector3& p1)
{
    const float t = PlaneSegmentParameter(plane, p0, p1);
    if (t < 0.0f)
    {
        out = p0;
        return false;
    }
    if (t > 1.0f)
    {
        out = p1;
        return false;
    }
    out = p0 + (p1 - p0) * t;
    return true;
}

// Accepts hits from one side: the origin must lie on the plane or on the side from which a, b, c
// run counter-clockwise. The parameter counts in lengths of direction, and t may be null.
bool IntersectRayTriangle(const Vector3& origin, const Vector3& direction, const Vector3& a,
                          const Vector3& b, const Vector3& c, float* t)
{
    Vector3 normal = Vector3Cross(b - a, c - a);
    normal.Normalise();
    const float k = Vector3Dot(normal, a);
    const float originSide = Vector3Dot(normal, origin);
    if (originSide < k)
        return false;
    const float approach = Vector3Dot(normal, direction);
    if (approach == 0.0f)
        return false;
    const float hitParameter = (k - originSide) / approach;
    // A ray leaving the plane would otherwise "hit" behind its origin.
    if (hitParameter < 0.0f)
        return false;
    const Vector3 p = origin + direction * hitParameter;
    // For a point inside, the three cross products all point along the normal; a point on an edge
    // gives 0 and counts as a hit.
    if (Vector3Dot(Vector3Cross(b - a, p - a), normal) < 0.0f ||
        Vector3Dot(Vector3Cross(c - b, p - b), normal) < 0.0f ||
        Vector3Dot(Vector3Cross(a - c, p - c), normal) < 0.0f)
        return false;
    if (t)
        *t = hitParameter;
    return true;
}

// The cone has its apex at the origin and opens towards -z, with radius k * |z| down to z =
// -height. For k = 1, height = 2 and a ray from (-5,0,-1) along +x, the quadratic has the
// coefficients 1, -10 and 24, so the ray enters at 4 and leaves at 6.
bool IntersectRayCone(const Vector3& origin, const Vector3& direction, float k, float height,
                      float& tEntry, float& tExit)
{
    // Inside the body: f(t) = x^2 + y^2 - k^2 z^2 <= 0 with -height <= z <= 0.
    // The body is convex, so the parameters inside it form one interval.
    const float k2 = k * k;
    const float qa = direction.x * direction.x + direction.y * direction.y - k2 * direction.z * direction.z;
    const float qb = 2.0f * (origin.x * direction.x + origin.y * direction.y - k2 * origin.z * direction.z);
    const float qc = origin.x * origin.x + origin.y * origin.y - k2 * origin.z * origin.z;

    // The ray (t >= 0) limited to the slab of the body.
    float lo = 0.0f, hi = kFloatMax;
    if (direction.z != 0.0f)
    {
        float t1 = (-height - origin.z) / direction.z;
        float t2 = (0.0f - origin.z) / direction.z;
        if (t1 > t2)
            std::swap(t1, t2);
        // f also vanishes on the mirrored cone above the apex, so the slab is needed to leave just
        // the lower half.
        lo = Max(lo, t1);
        hi = Min(hi, t2);
    }
    else if (origin.z < -height || origin.z > 0.0f)
    {
        return false;
    }
    if (lo > hi)
        return false;

    // The roots of f in the stable form; both 0 when f has none.
    float r0 = 0.0f, r1 = 0.0f;
    const float discriminant = qb * qb - 4.0f * qa * qc;
    const bool hasRoots = discriminant >= 0.0f;
    if (hasRoots && qa != 0.0f)
    {
        // Giving the square root the sign of qb avoids subtracting nearly equal numbers; the other
        // root follows from the product qc / qa. For 1, -3, 2, q is 2 and the roots are 2 and 1.
        const float q = -0.5f * (qb + std::copysign(Sqrt(discriminant), qb));
        if (q != 0.0f)
        {
            r0 = q / qa;
            r1 = qc / q;
        }
        if (r0 > r1)
            std::swap(r0, r1);
    }

    // Pieces of the line where f <= 0, clipped to [lo, hi]; their hull.
    float start = kFloatMax, end = -kFloatMax;
    auto addPiece = [&](float from, float to) {
        from = Max(from, lo);
        to = Min(to, hi);
        if (from <= to)
        {
            start = Min(start, from);
            end = Max(end, to);
        }
    };
    if (qa > 0.0f)
    {
        // Between the roots is inside here; without roots f stays positive and the line misses.
        if (hasRoots)
            addPiece(r0, r1);
    }
    else if (qa < 0.0f)
    {
        // The ray is steeper than the cone's side, so f is negative outside the roots, or
        // everywhere if there are none.
        if (hasRoots)
        {
            addPiece(-kFloatMax, r0);
            addPiece(r1, kFloatMax);
        }
        else
        {
            addPiece(-kFloatMax, kFloatMax);
        }
    }
    else if (qb != 0.0f)
    {
        const float root = -qc / qb;
        if (qb > 0.0f)
            addPiece(-kFloatMax, root);
        else
            addPiece(root, kFloatMax);
    }
    else if (qc <= 0.0f)
    {
        addPiece(-kFloatMax, kFloatMax);
    }
    if (start > end)
        return false;
    tEntry = start;
    // The end stays unlimited when nothing bounds the ray, as with a zero direction starting
    // inside the body.
    tExit = end >= kFloatMax ? kUnboundedParameter : end;
    return true;
}

bool SphereIntersectsCone(const Vector4& sphere, const Vector3& apex, const Vector3& axis, float halfAngle)
{
    const float sine = Sin(halfAngle), cosine = Cos(halfAngle);
    const Vector3 centre = sphere.XYZ();
    const float radius = sphere.w;
    // Moving the apex back by radius / sin widens the cone by the radius.
    const Vector3 movedApex = apex - axis * (radius / sine);
    // The centre must lie in the widened cone. For a half angle of 30 degrees and radius 1 the
    // apex moved back by 2. The axis must have unit length.
    Vector3 d = centre - movedApex;
    float lengthSquared = d.LengthSquared();
    float e = Vector3Dot(axis, d);
    if (!(e > 0.0f && e * e >= lengthSquared * cosine * cosine))
        return false;
    // Beyond the real apex only a sphere around the apex itself can touch.
    d = centre - apex;
    lengthSquared = d.LengthSquared();
    e = -Vector3Dot(axis, d);
    // This tests the cone behind the apex whose half angle is the complement, hence the sine. For
    // centres in there the apex is the nearest point of the cone, so the sphere must reach it.
    if (e > 0.0f && e * e >= lengthSquared * sine * sine)
        return lengthSquared <= radius * radius;
    return true;
}

float PointTriangleDistanceSquared(const Vector3& point, const Vector3& a, const Vector3& b, const Vector3& c)
{
    const Vector3 diff = a - point;
    const Vector3 e0 = b - a;
    const Vector3 e1 = c - a;
    const float a00 = Vector3Dot(e0, e0);
    const float a01 = Vector3Dot(e0, e1);
    const float a11 = Vector3Dot(e1, e1);
    const float b0 = Vector3Dot(diff, e0);
    const float b1 = Vector3Dot(diff, e1);
    const float cc = Vector3Dot(diff, diff);
    // This is the squared length of e0 x e1, which is 0 when the corners lie on one line.
    const float det = std::fabs(a00 * a11 - a01 * a01);

    // A degenerate triangle has no parameter plane: it is its edges.
    if (det == 0.0f)
    {
        return Min(PointSegmentDistanceSquared(point, a, b),
                   Min(PointSegmentDistanceSquared(point, b, c), PointSegmentDistanceSquared(point, c, a)));
    }

    // (s, t) of the nearest point a + s e0 + t e1, found by region of the
    // unconstrained minimum relative to the triangle's edges.
    float s = a01 * b1 - a11 * b0;
    // Both parameters are still multiplied by det here, so the regions can be told apart without a
    // division.
    float t = a01 * b0 - a00 * b1;
    float sqr;
    auto interior = [&]() { return s * (a00 * s + a01 * t + 2.0f * b0) + t * (a01 * s + a11 * t + 2.0f * b1) + cc; };
    // Edge t = 0 (s free in 0..1) and edge s = 0 (t free in 0..1).
    auto edgeS = [&]() {
        // Along this edge the squared distance is a00 s^2 + 2 b0 s + cc, with its minimum at s =
        // -b0 / a00, clamped to the edge's ends.
        t = 0.0f;
        if (b0 >= 0.0f) { s = 0.0f; sqr = cc; }
        else if (-b0 >= a00) { s = 1.0f; sqr = a00 + 2.0f * b0 + cc; }
        else { s = -b0 / a00; sqr = b0 * s + cc; }
    };
    auto edgeT = [&]() {
        s = 0.0f;
        if (b1 >= 0.0f) { t = 0.0f; sqr = cc; }
        else if (-b1 >= a11) { t = 1.0f; sqr = a11 + 2.0f * b1 + cc; }
        else { t = -b1 / a11; sqr = b1 * t + cc; }
    };

    if (s + t <= det)
    {
        if (s < 0.0f)
        {
            // The corner region at a: a negative b0 means that the distance shrinks along e0, so
            // that edge holds the nearest point.
            if (t < 0.0f && b0 < 0.0f)
                edgeS();
            else
                edgeT();
        }
        else if (t < 0.0f)
        {
            edgeS();
        }
        else
        {
            const float invDet = 1.0f / det;
            s *= invDet;
            t *= invDet;
            sqr = interior();
        }
    }
    else
    {
        // The squared length of the edge from b to c, which is positive once det is not 0.
        const float denom = a00 - 2.0f * a01 + a11;
        if (s < 0.0f)
        {
            const float tmp0 = a01 + b0, tmp1 = a11 + b1;
            // The corner region at c: when tmp1 is greater, the distance shrinks from c towards b,
            // so the nearest point is on that edge; otherwise it is on edge s = 0.
            if (tmp1 > tmp0)
            {
                const float numer = tmp1 - tmp0;
                if (numer >= denom) { s = 1.0f; t = 0.0f; sqr = a00 + 2.0f * b0 + cc; }
                else { s = numer / denom; t = 1.0f - s; sqr = interior(); }
            }
            else
            {
                s = 0.0f;
                if (tmp1 <= 0.0f) { t = 1.0f; sqr = a11 + 2.0f * b1 + cc; }
                else if (b1 >= 0.0f) { t = 0.0f; sqr = cc; }
                else { t = -b1 / a11; sqr = b1 * t + cc; }
            }
        }
        else if (t < 0.0f)
        {
            // The same choice at corner b, with the roles of s and t exchanged.
            const float tmp0 = a01 + b1, tmp1 = a00 + b0;
            if (tmp1 > tmp0)
            {
                const float numer = tmp1 - tmp0;
                if (numer >= denom) { t = 1.0f; s = 0.0f; sqr = a11 + 2.0f * b1 + cc; }
                else { t = numer / denom; s = 1.0f - t; sqr = interior(); }
            }
            else
            {
                t = 0.0f;
                if (tmp1 <= 0.0f) { s = 1.0f; sqr = a00 + 2.0f * b0 + cc; }
                else if (b0 >= 0.0f) { s = 0.0f; sqr = cc; }
                else { s = -b0 / a00; sqr = b0 * s + cc; }
            }
        }
        else
        {
            // Nearest to edge bc. For corners (0,0,0), (1,0,0), (0,1,0) and the point (1,1,0),
            // numer = 1 and denom = 2, so s = t = 0.5 and the squared distance is 0.5.
            const float numer = a11 + b1 - a01 - b0;
            if (numer <= 0.0f) { s = 0.0f; t = 1.0f; sqr = a11 + 2.0f * b1 + cc; }
            else if (numer >= denom) { s = 1.0f; t = 0.0f; sqr = a00 + 2.0f * b0 + cc; }
            else { s = numer / denom; t = 1.0f - s; sqr = interior(); }
        }
    }
    // Rounding can leave a tiny negative value when the point lies on the triangle.
    return std::fabs(sqr);
}

Vector3 Matrix3x3Transform(const Matrix3x3& M, const Vector3& v)
{
    return {M(0, 0) * v.x + M(0, 1) * v.y + M(0, 2) * v.z,
            M(1, 0) * v.x + M(1, 1) * v.y + M(1, 2) * v.z,
            M(2, 0) * v.x + M(2, 1) * v.y + M(2, 2) * v.z};
}

// Computes A times the transpose of B by taking dot products of their rows. For a rotation B the
// transpose is the inverse.
Matrix3x3 Matrix3x3MultiplyTransposed(const Matrix3x3& A, const Matrix3x3& B)
{
    Matrix3x3 r;
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j)
            r(i, j) = A(i, 0) * B(j, 0) + A(i, 1) * B(j, 1) + A(i, 2) * B(j, 2);
    return r;
}

Matrix& Matrix3x3MultiplyTransposed(Matrix& out, const Matrix3x3& A, const Matrix3x3& B)
{
    const Matrix3x3 product = Matrix3x3MultiplyTransposed(A, B);
    // The identity fills the fourth row and column, so out carries no translation.
    out.SetIdentity();
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j)
            out.m[i][j] = product(i, j);
    return out;
}

// Tries the 15 candidate axes for separating two boxes: three face axes from either box and nine
// edge cross products. The rows of rotation are the box axes and must have unit length for the
// radii to be right.
bool OrientedBoxesIntersect(const OrientedBox& a, const OrientedBox& b)
{
    Vector3 axesA[3], axesB[3];
    for (int i = 0; i < 3; ++i)
    {
        axesA[i] = Vector3(a.rotation(i, 0), a.rotation(i, 1), a.rotation(i, 2));
        axesB[i] = Vector3(b.rotation(i, 0), b.rotation(i, 1), b.rotation(i, 2));
    }
    const Vector3 between = b.centre - a.centre;

    // Separated along the axis when the centres' distance exceeds the sum of
    // the boxes' projected radii.
    auto separates = [&](const Vector3& axis) {
        float ra = 0.0f, rb = 0.0f;
        for (int i = 0; i < 3; ++i)
        {
            ra += a.halfExtents[i] * std::fabs(Vector3Dot(axesA[i], axis));
            rb += b.halfExtents[i] * std::fabs(Vector3Dot(axesB[i], axis));
        }
        // The axis needs no unit length, as both sides scale with it. Boxes that merely touch
        // count as intersecting.
        return std::fabs(Vector3Dot(between, axis)) > ra + rb;
    };

    for (int i = 0; i < 3; ++i)
    {
        if (separates(axesA[i]) || separates(axesB[i]))
            return false;
    }
    // Edge pairs; a nearly parallel pair gives no axis of its own (the face
    // axes already cover that case).
    for (int i = 0; i < 3; ++i)
    {
        for (int j = 0; j < 3; ++j)
        {
            const Vector3 axis = Vector3Cross(axesA[i], axesB[j]);
            if (axis.LengthSquared() > 1e-10f && separates(axis))
                return false;
        }
    }
    return true;
}

// Takes radians and computes in double, narrowing at the end. Read as rows for row vectors, the
// values turn about x first, then y, then z; with z alone at 90 degrees the first row is (0, 1,
// 0).
Matrix& MatrixRotationXYZ(Matrix& out, double x, double y, double z)
{
    const double sx = std::sin(x), cx = std::cos(x);
    const double sy = std::sin(y), cy = std::cos(y);
    const double sz = std::sin(z), cz = std::cos(z);
    auto f = [](double v) { return static_cast<float>(v); };
    out = Matrix(f(cz * cy), f(sz * cy), f(-sy), 0.0f,
                 f(sy * sx * cz - sz * cx), f(sy * sx * sz + cz * cx), f(cy * sx), 0.0f,
                 f(sy * cx * cz + sz * sx), f(sy * cx * sz - cz * sx), f(cy * cx), 0.0f,
                 0.0f, 0.0f, 0.0f, 1.0f);
    return out;
}

} // namespace Halvenmark::Core
