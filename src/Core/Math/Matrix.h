#pragma once

#include "Core/Math/MathUtils.h"
#include "Core/Math/Quaternion.h"
#include "Core/Math/Vector.h"

#include <cstddef>
#include <cstdint>
#include <type_traits>

namespace Halvenmark::Core {

// 4x4 float matrix laid out as HLSL's float4x4 (row-major, 16 floats).
//
// Conventions every caller relies on:
// - m[r][c] is the element of row r and column c, the (4r + c)-th float;
// - vectors are rows multiplied from the left: a point transforms as
//   (x, y, z, 1) * M, a direction as (x, y, z, 0) * M;
// - the translation is row 3; an affine matrix has column 3 = (0, 0, 0, 1);
// - A * B applies A first, then B;
// - rotations are left-handed, projections map view depth +z to 0 at the near
//   plane and 1 at the far plane.
//
// A default-constructed matrix is the identity.
struct Matrix
{
    float m[4][4] = {{1.0f, 0.0f, 0.0f, 0.0f},
                     {0.0f, 1.0f, 0.0f, 0.0f},
                     {0.0f, 0.0f, 1.0f, 0.0f},
                     {0.0f, 0.0f, 0.0f, 1.0f}};

    Matrix() = default;
    Matrix(float m00, float m01, float m02, float m03,
           float m10, float m11, float m12, float m13,
           float m20, float m21, float m22, float m23,
           float m30, float m31, float m32, float m33)
        : m{{m00, m01, m02, m03}, {m10, m11, m12, m13}, {m20, m21, m22, m23}, {m30, m31, m32, m33}}
    {
    }

    float* Data() { return &m[0][0]; }
    const float* Data() const { return &m[0][0]; }

    bool operator==(const Matrix& o) const;
    bool operator!=(const Matrix& o) const { return !(*this == o); }

    void Assign(const Matrix& other) { *this = other; }

    void SetZero();
    void SetIdentity();

    // The product this * other: this is applied first.
    Matrix operator*(const Matrix& other) const;

    // this = this * other, row by row in place.
    Matrix& operator*=(const Matrix& other);

    void SetTranspose(const Matrix& src);
    void SetScaling(float x, float y, float z);
    void SetTranslation(float x, float y, float z);
    void SetRotationX(float angle);
    void SetRotationY(float angle);
    void SetRotationZ(float angle);
    // RotationX(x) * RotationY(y) * RotationZ(z): X is applied first.
    void SetRotationXYZ(float x, float y, float z);
    // Rotation by angle about the axis; a zero axis gives the identity.
    void SetRotationAxis(float angle, const Vector3& axis);
    // Rotation of a unit quaternion.
    void SetRotationQuaternion(const Quaternion& q);
    // Reflection about the plane a x + b y + c z + d = 0; a normal longer than
    // 1e-8 is scaled to unit length first (d with it).
    void SetReflection(const Vector4& plane);
    void SetOrthographic(float width, float height, float zNear, float zFar);
    // Left-handed view matrix: z looks from the eye towards the target.
    void LookAt(const Vector3& target, const Vector3& eye, const Vector3& up);

    // Determinant of the upper-left 3x3 block.
    float GetDeterminant3x3() const;
    // Determinant of the whole 4x4 matrix, from the 2x2 minors of the upper
    // and lower row pairs.
    float GetDeterminant() const;

    // this = inverse of src. The affine path inverts the 3x3 block and the
    // translation and keeps column 3; the general path is the full 4x4
    // inverse. Neither tests for a singular matrix: a caller that may pass
    // one supplies the reciprocal of a determinant it has kept away from 0.
    // src may be this matrix.
    void Invert(const Matrix& src, bool affine, const float* reciprocalDeterminant = nullptr);

    // Inverts this affine matrix in place.
    void InvertAffine() { Invert(*this, true); }

    Vector3 GetRow3(int r) const { return {m[r][0], m[r][1], m[r][2]}; }
    Vector3 GetTranslation() const { return GetRow3(3); }
};

static_assert(sizeof(Matrix) == 64);
static_assert(offsetof(Matrix, m) == 0);
static_assert(std::is_trivially_copyable_v<Matrix> && std::is_standard_layout_v<Matrix>);

// --- Transforms of vectors ---------------------------------------------------
// Every transform reads its input before writing, so out may be the input.

// (v, 1) * M, first three components; no division by w.
inline Vector3& Vector3TransformPoint(Vector3& out, const Vector3& v, const Matrix& M)
{
    const float x = v.x, y = v.y, z = v.z;
    const auto& m = M.m;
    out.x = x * m[0][0] + y * m[1][0] + z * m[2][0] + m[3][0];
    out.y = x * m[0][1] + y * m[1][1] + z * m[2][1] + m[3][1];
    out.z = x * m[0][2] + y * m[1][2] + z * m[2][2] + m[3][2];
    return out;
}

// (v, 0) * M: rotation and scale only.
inline Vector3& Vector3TransformNormal(Vector3& out, const Vector3& v, const Matrix& M)
{
    const float x = v.x, y = v.y, z = v.z;
    const auto& m = M.m;
    out.x = x * m[0][0] + y * m[1][0] + z * m[2][0];
    out.y = x * m[0][1] + y * m[1][1] + z * m[2][1];
    out.z = x * m[0][2] + y * m[1][2] + z * m[2][2];
    return out;
}

// The full row v * M; no division by w.
inline Vector4& Vector4Transform(Vector4& out, const Vector4& v, const Matrix& M)
{
    const float x = v.x, y = v.y, z = v.z, w = v.w;
    const auto& m = M.m;
    out.x = x * m[0][0] + y * m[1][0] + z * m[2][0] + w * m[3][0];
    out.y = x * m[0][1] + y * m[1][1] + z * m[2][1] + w * m[3][1];
    out.z = x * m[0][2] + y * m[1][2] + z * m[2][2] + w * m[3][2];
    out.w = x * m[0][3] + y * m[1][3] + z * m[2][3] + w * m[3][3];
    return out;
}

// A viewport as four integers: left, top, right, bottom.
using ViewportRect = int32_t[4];

// The point's screen position: x and y in viewport pixels (y downwards),
// z the projected depth. M = world * view * projection.
Vector3& Vector3Project(Vector3& out, const Vector3& point, const ViewportRect& viewport,
                        const Matrix& projection, const Matrix& view, const Matrix& world);

// The inverse of Vector3Project; the screen z is taken as the projected depth.
Vector3& Vector3Unproject(Vector3& out, const Vector3& screenPoint, const ViewportRect& viewport,
                          const Matrix& projection, const Matrix& view, const Matrix& world);

// --- Free forms of the matrix builders: they write out and return it --------

Matrix& MatrixScaling(Matrix& out, float x, float y, float z);
Matrix& MatrixTranslation(Matrix& out, float x, float y, float z);
Matrix& MatrixRotationX(Matrix& out, float angle);
Matrix& MatrixRotationY(Matrix& out, float angle);
Matrix& MatrixRotationZ(Matrix& out, float angle);
// RotationZ(z) * RotationX(x) * RotationY(y): the rotation order of node
// transforms (Z applied first, then X, then Y).
Matrix& MatrixRotationZXY(Matrix& out, float x, float y, float z);
Matrix& MatrixOrthographic(Matrix& out, float width, float height, float zNear, float zFar);
Matrix& MatrixPerspectiveFov(Matrix& out, float fovY, float aspect, float zNear, float zFar);
// The general inverse of in; out may be in.
Matrix& MatrixInverse(Matrix& out, const float* reciprocalDeterminant, const Matrix& in);
Matrix& MatrixMultiply(Matrix& out, const Matrix& a, const Matrix& b);

// --- Inline bodies of the hot operations -------------------------------------

inline Matrix Matrix::operator*(const Matrix& other) const
{
    Matrix r;
    MatrixMultiply(r, *this, other);
    return r;
}

// One row of a product: row * b. The row is read in full before the result is
// written, so result may be the row itself.
inline void MatrixMultiplyRow(float* result, const float* row, const Matrix& b)
{
    const float x = row[0], y = row[1], z = row[2], w = row[3];
    const auto& m = b.m;
    result[0] = x * m[0][0] + y * m[1][0] + z * m[2][0] + w * m[3][0];
    result[1] = x * m[0][1] + y * m[1][1] + z * m[2][1] + w * m[3][1];
    result[2] = x * m[0][2] + y * m[1][2] + z * m[2][2] + w * m[3][2];
    result[3] = x * m[0][3] + y * m[1][3] + z * m[2][3] + w * m[3][3];
}

inline Matrix& MatrixMultiply(Matrix& out, const Matrix& a, const Matrix& b)
{
    if (&out == &b)
    {
        // The rows of b are read by every row of the result.
        const Matrix copy = b;
        return MatrixMultiply(out, a, copy);
    }
    MatrixMultiplyRow(out.m[0], a.m[0], b);
    MatrixMultiplyRow(out.m[1], a.m[1], b);
    MatrixMultiplyRow(out.m[2], a.m[2], b);
    MatrixMultiplyRow(out.m[3], a.m[3], b);
    return out;
}

inline Matrix& Matrix::operator*=(const Matrix& other)
{
    return MatrixMultiply(*this, *this, other);
}

} // namespace Halvenmark::Core
