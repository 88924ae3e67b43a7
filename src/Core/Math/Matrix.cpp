/*
 * Builds, compares and inverts 4x4 matrices, and carries points between object space and the
 * screen. Points are row vectors: they multiply from the left, a product such as world * view *
 * projection applies in reading order, and the translation sits in row 3. The setters each rewrite
 * all sixteen elements, so nothing of the former contents survives, and several of the free
 * functions only forward to them. Inversion has an affine and a general path behind one entry
 * point, and the general one shares its 2x2 minors with the full determinant. Projection and
 * unprojection combine the three matrices first and do the divide by w themselves.
 */
#include "Core/Math/Matrix.h"

namespace Halvenmark::Core {

// Exact comparison without a tolerance: 0 and -0 count as equal, and a matrix holding a NaN is not
// equal even to itself.
bool Matrix::operator==(const Matrix& o) const
{
    for (int r = 0; r < 4; ++r)
        for (int c = 0; c < 4; ++c)
            if (m[r][c] != o.m[r][c])
                return false;
    return true;
}

void Matrix::SetZero()
{
    for (auto& row : m)
        row[0] = row[1] = row[2] = row[3] = 0.0f;
}

void Matrix::SetIdentity()
{
    SetZero();
    m[0][0] = m[1][1] = m[2][2] = m[3][3] = 1.0f;
}

void Matrix::SetTranspose(const Matrix& src)
{
    const Matrix copy = src; // src may be this matrix
    for (int r = 0; r < 4; ++r)
        for (int c = 0; c < 4; ++c)
            m[r][c] = copy.m[c][r];
}

void Matrix::SetScaling(float x, float y, float z)
{
    SetZero();
    m[0][0] = x;
    m[1][1] = y;
    m[2][2] = z;
    m[3][3] = 1.0f;
}

void Matrix::SetTranslation(float x, float y, float z)
{
    SetIdentity();
    m[3][0] = x;
    m[3][1] = y;
    m[3][2] = z;
}

// Row 1 is where the y axis lands, (0, c, s), so a positive quarter turn carries +y to +z.
void Matrix::SetRotationX(float angle)
{
    const float s = Sin(angle), c = Cos(angle);
    SetZero();
    m[0][0] = 1.0f;
    m[1][1] = c;
    m[1][2] = s;
    m[2][1] = -s;
    m[2][2] = c;
    m[3][3] = 1.0f;
}

// The minus sign sits in row 0 here, unlike in the X and Z rotations, to keep the same cyclic
// sense: a positive quarter turn carries +z to +x and +x to -z.
void Matrix::SetRotationY(float angle)
{
    const float s = Sin(angle), c = Cos(angle);
    SetZero();
    m[0][0] = c;
    m[0][2] = -s;
    m[1][1] = 1.0f;
    m[2][0] = s;
    m[2][2] = c;
    m[3][3] = 1.0f;
}

void Matrix::SetRotationZ(float angle)
{
    const float s = Sin(angle), c = Cos(angle);
    SetZero();
    m[0][0] = c;
    m[0][1] = s;
    m[1][0] = -s;
    m[1][1] = c;
    m[2][2] = 1.0f;
    m[3][3] = 1.0f;
}

// Equals Rx * Ry * Rz multiplied out, so a point turns about x first, then y, then z.
// MatrixRotationZXY uses another order, and the two are not interchangeable.
void Matrix::SetRotationXYZ(float x, float y, float z)
{
    const float sx = Sin(x), cx = Cos(x);
    const float sy = Sin(y), cy = Cos(y);
    const float sz = Sin(z), cz = Cos(z);
    SetZero();
    m[0][0] = cz * cy;
    m[0][1] = sz * cy;
    m[0][2] = -sy;
    m[1][0] = sy * sx * cz - sz * cx;
    m[1][1] = sy * sx * sz + cz * cx;
    m[1][2] = cy * sx;
    m[2][0] = sy * cx * cz + sz * sx;
    m[2][1] = sy * cx * sz - cz * sx;
    m[2][2] = cy * cx;
    m[3][3] = 1.0f;
}

void Matrix::SetRotationAxis(float angle, const Vector3& axis)
{
    const float lengthSquared = axis.LengthSquared();
    // A zero axis has no direction to normalise, so it yields no rotation instead of a division by
    // zero. The test is exact; an axis of any other length is scaled to unit length below.
    if (lengthSquared == 0.0f)
    {
        SetIdentity();
        return;
    }
    const float length = Sqrt(lengthSquared);
    const float x = axis.x / length, y = axis.y / length, z = axis.z / length;
    // With the axis (0, 0, 1) the terms below reduce to m[0][1] = s and m[1][0] = -s, the same
    // turn as SetRotationZ.
    const float s = Sin(angle), c = Cos(angle), t = 1.0f - c;
    SetZero();
    m[0][0] = x * x * t + c;
    m[0][1] = x * y * t + z * s;
    m[0][2] = x * z * t - y * s;
    m[1][0] = x * y * t - z * s;
    m[1][1] = y * y * t + c;
    m[1][2] = y * z * t + x * s;
    m[2][0] = x * z * t + y * s;
    m[2][1] = y * z * t - x * s;
    m[2][2] = z * z * t + c;
    m[3][3] = 1.0f;
}

// Expects a unit quaternion, since the length is not divided out. For z = w = 0.7071 the first row
// becomes (0, 1, 0), a quarter turn from +x to +y, matching SetRotationZ.
void Matrix::SetRotationQuaternion(const Quaternion& q)
{
    const float x = q.x, y = q.y, z = q.z, w = q.w;
    SetZero();
    m[0][0] = 1.0f - 2.0f * y * y - 2.0f * z * z;
    m[0][1] = 2.0f * x * y + 2.0f * w * z;
    m[0][2] = 2.0f * x * z - 2.0f * w * y;
    m[1][0] = 2.0f * x * y - 2.0f * w * z;
    m[1][1] = 1.0f - 2.0f * x * x - 2.0f * z * z;
    m[1][2] = 2.0f * y * z + 2.0f * w * x;
    m[2][0] = 2.0f * x * z + 2.0f * w * y;
    m[2][1] = 2.0f * y * z - 2.0f * w * x;
    m[2][2] = 1.0f - 2.0f * x * x - 2.0f * y * y;
    m[3][3] = 1.0f;
}

void Matrix::SetReflection(const Vector4& plane)
{
    float a = plane.x, b = plane.y, c = plane.z, d = plane.w;
    const float length = Sqrt(a * a + b * b + c * c);
    // d is divided along with the normal so that the plane stays where it is. The plane (0, 2, 0,
    // -6) becomes (0, 1, 0, -3), that is y = 3; m[1][1] is then -1 and m[3][1] is 6, so y = 5
    // reflects to 1. An all-zero normal skips the division and gives the identity.
    if (length > 1e-8f)
    {
        a /= length;
        b /= length;
        c /= length;
        d /= length;
    }
    *this = Matrix(1.0f - 2.0f * a * a, -2.0f * a * b, -2.0f * a * c, 0.0f,
                   -2.0f * a * b, 1.0f - 2.0f * b * b, -2.0f * b * c, 0.0f,
                   -2.0f * a * c, -2.0f * b * c, 1.0f - 2.0f * c * c, 0.0f,
                   -2.0f * a * d, -2.0f * b * d, -2.0f * c * d, 1.0f);
}

void Matrix::SetOrthographic(float width, float height, float zNear, float zFar)
{
    SetZero();
    m[0][0] = 2.0f / width;
    m[1][1] = 2.0f / height;
    m[2][2] = 1.0f / (zFar - zNear);
    m[3][2] = -zNear / (zFar - zNear);
    m[3][3] = 1.0f;
}

void Matrix::LookAt(const Vector3& target, const Vector3& eye, const Vector3& up)
{
    Vector3 z = target - eye;
    // The target must differ from the eye, and up must not be parallel to the line between them,
    // because x comes from their cross product.
    z.Normalise();
    Vector3 x = Vector3Cross(up, z);
    x.Normalise();
    // Already of unit length, as z and x are perpendicular unit vectors. The three axes go into
    // the columns below, which inverts the rotation by transposing it, and the dot products in row
    // 3 bring the eye to the origin.
    const Vector3 y = Vector3Cross(z, x);
    *this = Matrix(x.x, y.x, z.x, 0.0f,
                   x.y, y.y, z.y, 0.0f,
                   x.z, y.z, z.z, 0.0f,
                   -Vector3Dot(x, eye), -Vector3Dot(y, eye), -Vector3Dot(z, eye), 1.0f);
}

// Expands along row 0 and ignores row 3 and column 3. It equals the full determinant when column 3
// is (0, 0, 0, 1), whatever the translation.
float Matrix::GetDeterminant3x3() const
{
    return m[0][0] * (m[1][1] * m[2][2] - m[1][2] * m[2][1]) -
           m[0][1] * (m[1][0] * m[2][2] - m[1][2] * m[2][0]) +
           m[0][2] * (m[1][0] * m[2][1] - m[1][1] * m[2][0]);
}

namespace {

// The 2x2 minors of rows 0-1 (s) and rows 2-3 (c) that both the full
// determinant and the general inverse are built from.
struct RowPairMinors
{
    // The indices 0 to 5 stand for the column pairs 01, 02, 03, 12, 13 and 23, in both groups.
    // InvertGeneralInto unpacks the struct by position, so reordering the fields would silently
    // swap minors there.
    float s0, s1, s2, s3, s4, s5;
    float c0, c1, c2, c3, c4, c5;
};

RowPairMinors MinorsOf(const Matrix& src)
{
    const auto& a = src.m;
    RowPairMinors n;
    n.s0 = a[0][0] * a[1][1] - a[1][0] * a[0][1];
    n.s1 = a[0][0] * a[1][2] - a[1][0] * a[0][2];
    n.s2 = a[0][0] * a[1][3] - a[1][0] * a[0][3];
    n.s3 = a[0][1] * a[1][2] - a[1][1] * a[0][2];
    n.s4 = a[0][1] * a[1][3] - a[1][1] * a[0][3];
    n.s5 = a[0][2] * a[1][3] - a[1][2] * a[0][3];
    n.c5 = a[2][2] * a[3][3] - a[3][2] * a[2][3];
    n.c4 = a[2][1] * a[3][3] - a[3][1] * a[2][3];
    n.c3 = a[2][1] * a[3][2] - a[3][1] * a[2][2];
    n.c2 = a[2][0] * a[3][3] - a[3][0] * a[2][3];
    n.c1 = a[2][0] * a[3][2] - a[3][0] * a[2][2];
    n.c0 = a[2][0] * a[3][1] - a[3][0] * a[2][1];
    return n;
}

// Affine inverse: the 3x3 block by its adjugate, the translation row as
// -(t * R^-1), column 3 kept from the source.
void InvertAffineInto(Matrix& out, const Matrix& src, const float* reciprocalDeterminant)
{
    const auto& a = src.m;
    // A supplied value has to be the reciprocal of the 3x3 determinant, the one this path would
    // compute itself.
    const float r = reciprocalDeterminant ? *reciprocalDeterminant : 1.0f / src.GetDeterminant3x3();
    auto& o = out.m;
    o[0][0] = (a[1][1] * a[2][2] - a[1][2] * a[2][1]) * r;
    o[0][1] = (a[0][2] * a[2][1] - a[0][1] * a[2][2]) * r;
    o[0][2] = (a[0][1] * a[1][2] - a[0][2] * a[1][1]) * r;
    o[1][0] = (a[1][2] * a[2][0] - a[1][0] * a[2][2]) * r;
    o[1][1] = (a[0][0] * a[2][2] - a[0][2] * a[2][0]) * r;
    o[1][2] = (a[0][2] * a[1][0] - a[0][0] * a[1][2]) * r;
    o[2][0] = (a[1][0] * a[2][1] - a[1][1] * a[2][0]) * r;
    o[2][1] = (a[0][1] * a[2][0] - a[0][0] * a[2][1]) * r;
    o[2][2] = (a[0][0] * a[1][1] - a[0][1] * a[1][0]) * r;
    // Needs the finished 3x3 block of the result. For a scale of 2 with translation 10 on x,
    // o[0][0] is 0.5 and o[3][0] is -5, so 3 goes to 16 and back to 8 - 5 = 3.
    for (int c = 0; c < 3; ++c)
        o[3][c] = -(a[3][0] * o[0][c] + a[3][1] * o[1][c] + a[3][2] * o[2][c]);
    // With a source column of (0, 0, 0, 1) the copy is exactly the inverse's own column; the
    // affine path relies on that form.
    o[0][3] = a[0][3];
    o[1][3] = a[1][3];
    o[2][3] = a[2][3];
    o[3][3] = a[3][3];
}

// General inverse: the adjugate, built from the 2x2 minors of the upper and
// lower row pairs, scaled by the reciprocal determinant.
void InvertGeneralInto(Matrix& out, const Matrix& src, const float* reciprocalDeterminant)
{
    const auto& a = src.m;
    const auto [s0, s1, s2, s3, s4, s5, c0, c1, c2, c3, c4, c5] = MinorsOf(src);

    // Columns 0 and 1 draw on the minors of the lower rows, columns 2 and 3 on those of the upper
    // rows.
    float b[4][4];
    b[0][0] = a[1][1] * c5 - a[1][2] * c4 + a[1][3] * c3;
    b[0][1] = -a[0][1] * c5 + a[0][2] * c4 - a[0][3] * c3;
    b[0][2] = a[3][1] * s5 - a[3][2] * s4 + a[3][3] * s3;
    b[0][3] = -a[2][1] * s5 + a[2][2] * s4 - a[2][3] * s3;
    b[1][0] = -a[1][0] * c5 + a[1][2] * c2 - a[1][3] * c1;
    b[1][1] = a[0][0] * c5 - a[0][2] * c2 + a[0][3] * c1;
    b[1][2] = -a[3][0] * s5 + a[3][2] * s2 - a[3][3] * s1;
    b[1][3] = a[2][0] * s5 - a[2][2] * s2 + a[2][3] * s1;
    b[2][0] = a[1][0] * c4 - a[1][1] * c2 + a[1][3] * c0;
    b[2][1] = -a[0][0] * c4 + a[0][1] * c2 - a[0][3] * c0;
    b[2][2] = a[3][0] * s4 - a[3][1] * s2 + a[3][3] * s0;
    b[2][3] = -a[2][0] * s4 + a[2][1] * s2 - a[2][3] * s0;
    b[3][0] = -a[1][0] * c3 + a[1][1] * c1 - a[1][2] * c0;
    b[3][1] = a[0][0] * c3 - a[0][1] * c1 + a[0][2] * c0;
    b[3][2] = -a[3][0] * s3 + a[3][1] * s1 - a[3][2] * s0;
    b[3][3] = a[2][0] * s3 - a[2][1] * s1 + a[2][2] * s0;

    float r;
    // A supplied value is used as it stands and scales every element; passing 1 would return the
    // bare adjugate.
    if (reciprocalDeterminant)
    {
        r = *reciprocalDeterminant;
    }
    else
    {
        // Column 0 of the source against row 0 of its adjugate: the
        // adjugate is at hand, and this order is the one inverses have
        // always been scaled by (GetDeterminant sums the same value in
        // another order, which can differ in the last bit).
        const float det = a[0][0] * b[0][0] + a[1][0] * b[0][1] + a[2][0] * b[0][2] + a[3][0] * b[0][3];
        r = 1.0f / det;
    }
    for (int i = 0; i < 4; ++i)
        for (int j = 0; j < 4; ++j)
            out.m[i][j] = b[i][j] * r;
}

} // namespace

float Matrix::GetDeterminant() const
{
    const RowPairMinors n = MinorsOf(*this);
    // Each minor of the upper rows meets the lower minor of the two remaining columns, hence
    // indices that add up to 5. For the diagonal 2, 3, 4, 5 only s0 * c5 = 6 * 20 = 120 remains.
    return n.s0 * n.c5 - n.s1 * n.c4 + n.s2 * n.c3 + n.s3 * n.c2 - n.s4 * n.c1 + n.s5 * n.c0;
}

// The source must be invertible. A null reciprocalDeterminant makes the chosen path compute its
// own; otherwise it must belong to that path, the 3x3 determinant for affine and the full one for
// general.
void Matrix::Invert(const Matrix& src, bool affine, const float* reciprocalDeterminant)
{
    // Work into a separate result so that inverting a matrix in place reads
    // no element it has already overwritten.
    Matrix result;
    if (affine)
        InvertAffineInto(result, src, reciprocalDeterminant);
    else
        InvertGeneralInto(result, src, reciprocalDeterminant);
    *this = result;
}

Matrix& MatrixScaling(Matrix& out, float x, float y, float z)
{
    out.SetScaling(x, y, z);
    return out;
}

Matrix& MatrixTranslation(Matrix& out, float x, float y, float z)
{
    out.SetTranslation(x, y, z);
    return out;
}

Matrix& MatrixRotationX(Matrix& out, float angle)
{
    out.SetRotationX(angle);
    return out;
}

Matrix& MatrixRotationY(Matrix& out, float angle)
{
    out.SetRotationY(angle);
    return out;
}

Matrix& MatrixRotationZ(Matrix& out, float angle)
{
    out.SetRotationZ(angle);
    return out;
}

// A point turns about z first, then x, then y.
Matrix& MatrixRotationZXY(Matrix& out, float x, float y, float z)
{
    // Rz * Rx * Ry multiplied out.
    const float sx = Sin(x), cx = Cos(x);
    const float sy = Sin(y), cy = Cos(y);
    const float sz = Sin(z), cz = Cos(z);
    out = Matrix(cz * cy + sz * sx * sy, sz * cx, sz * sx * cy - cz * sy, 0.0f,
                 cz * sx * sy - sz * cy, cz * cx, sz * sy + cz * sx * cy, 0.0f,
                 cx * sy, -sx, cx * cy, 0.0f,
                 0.0f, 0.0f, 0.0f, 1.0f);
    return out;
}

Matrix& MatrixOrthographic(Matrix& out, float width, float height, float zNear, float zFar)
{
    out.SetOrthographic(width, height, zNear, zFar);
    return out;
}

Matrix& MatrixPerspectiveFov(Matrix& out, float fovY, float aspect, float zNear, float zFar)
{
    // The cotangent of half the vertical angle: 90 degrees gives 1, so a point with y = z lands on
    // the upper edge after the divide.
    const float yScale = 1.0f / Tan(fovY * 0.5f);
    out.SetZero();
    out.m[0][0] = yScale / aspect;
    out.m[1][1] = yScale;
    out.m[2][2] = zFar / (zFar - zNear);
    // Copies the view-space z into w, which makes the later divide by w shrink distant points.
    // Together with the two depth terms, zNear ends at 0 and zFar at 1 after that divide.
    out.m[2][3] = 1.0f;
    out.m[3][2] = -zNear * zFar / (zFar - zNear);
    return out;
}

// Takes the general path, so a supplied reciprocal must come from the full 4x4 determinant. The
// output may be the input matrix.
Matrix& MatrixInverse(Matrix& out, const float* reciprocalDeterminant, const Matrix& in)
{
    out.Invert(in, false, reciprocalDeterminant);
    return out;
}

Vector3& Vector3Project(Vector3& out, const Vector3& point, const ViewportRect& viewport,
                        const Matrix& projection, const Matrix& view, const Matrix& world)
{
    const Matrix M = world * view * projection;
    Vector3 q;
    Vector3TransformPoint(q, point, M);
    // The fourth component of the transformed point, worked out here because a Vector3 cannot hold
    // it.
    const float w = point.x * M.m[0][3] + point.y * M.m[1][3] + point.z * M.m[2][3] + M.m[3][3];
    const float x = q.x / w;
    // Screen y grows downward, so y changes sign before the mapping.
    const float y = -(q.y / w);
    const float z = q.z / w;
    // The viewport holds four edges, not a position and a size. With 0, 0, 800, 600, a divided
    // point of x = y = 0.5 lands at (600, 150); depth passes through unmapped.
    const float left = static_cast<float>(viewport[0]), top = static_cast<float>(viewport[1]);
    const float right = static_cast<float>(viewport[2]), bottom = static_cast<float>(viewport[3]);
    out.x = (x * 0.5f + 0.5f) * (right - left) + left;
    out.y = (y * 0.5f + 0.5f) * (bottom - top) + top;
    out.z = z;
    return out;
}

Vector3& Vector3Unproject(Vector3& out, const Vector3& screenPoint, const ViewportRect& viewport,
                          const Matrix& projection, const Matrix& view, const Matrix& world)
{
    Matrix inverse;
    // The general inverse is needed because a perspective projection does not have (0, 0, 0, 1) in
    // column 3.
    inverse.Invert(world * view * projection, false);
    const float left = static_cast<float>(viewport[0]), top = static_cast<float>(viewport[1]);
    const float right = static_cast<float>(viewport[2]), bottom = static_cast<float>(viewport[3]);
    // Reverses the viewport mapping of Vector3Project: (600, 150) in an 800 by 600 viewport gives
    // back (0.5, 0.5). The viewport must have a width and height other than zero.
    const Vector3 ndc((screenPoint.x - left) * 2.0f / (right - left) - 1.0f,
                      1.0f - (screenPoint.y - top) * 2.0f / (bottom - top),
                      screenPoint.z);
    Vector3 q;
    Vector3TransformPoint(q, ndc, inverse);
    const float w = ndc.x * inverse.m[0][3] + ndc.y * inverse.m[1][3] + ndc.z * inverse.m[2][3] + inverse.m[3][3];
    // The inverse also yields a point scaled by its w, so only this divide restores the original
    // position.
    out = q / w;
    return out;
}

} // namespace Halvenmark::Core
