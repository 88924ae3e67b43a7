#pragma once

#include "Core/Math/MathUtils.h"

#include <cstddef>
#include <type_traits>

namespace Halvenmark::Core {

struct Matrix;

// Rotation quaternion, laid out as HLSL's float4 with the scalar part w last.
// Its rotation matrix is the one Matrix::SetRotationQuaternion builds.
struct Quaternion
{
    float x = 0.0f;
    float y = 0.0f;
    float z = 0.0f;
    float w = 1.0f;

    Quaternion() = default;
    Quaternion(float x_, float y_, float z_, float w_) : x(x_), y(y_), z(z_), w(w_) {}

    bool operator==(const Quaternion& o) const { return x == o.x && y == o.y && z == o.z && w == o.w; }
    bool operator!=(const Quaternion& o) const { return !(*this == o); }

    // Hamilton product this (x) q.
    Quaternion operator*(const Quaternion& q) const
    {
        return {w * q.x + x * q.w + y * q.z - z * q.y,
                w * q.y + y * q.w + z * q.x - x * q.z,
                w * q.z + z * q.w + x * q.y - y * q.x,
                w * q.w - x * q.x - y * q.y - z * q.z};
    }

    float LengthSquared() const { return x * x + y * y + z * z + w * w; }

    void SetIdentity() { x = y = z = 0.0f; w = 1.0f; }

    // Scales to unit length; a quaternion of squared length 0 becomes the
    // identity, the only rotation it could sensibly stand for.
    void Normalise()
    {
        const float lengthSquared = LengthSquared();
        if (lengthSquared == 0.0f)
        {
            SetIdentity();
            return;
        }
        const float scale = 1.0f / Sqrt(lengthSquared);
        x *= scale;
        y *= scale;
        z *= scale;
        w *= scale;
    }

    // (-x, -y, -z, w) / |q|^2: the inverse of any non-zero quaternion.
    void Invert()
    {
        const float scale = 1.0f / LengthSquared();
        x = -x * scale;
        y = -y * scale;
        z = -z * scale;
        w = w * scale;
    }

    // The rotation in the upper 3x3 block of m (defined in Quaternion.cpp).
    void SetFromMatrix(const Matrix& m);

    // Spherical interpolation from 'from' to 'to'. 'to' is never negated, so
    // the blend follows the arc the two quaternions span as given.
    static Quaternion& Slerp(Quaternion& out, const Quaternion& from, const Quaternion& to, float t);
};

static_assert(sizeof(Quaternion) == 16 && offsetof(Quaternion, w) == 12);
static_assert(std::is_trivially_copyable_v<Quaternion> && std::is_standard_layout_v<Quaternion>);

inline float QuaternionDot(const Quaternion& a, const Quaternion& b)
{
    return a.x * b.x + a.y * b.y + a.z * b.z + a.w * b.w;
}

// out = the inverse of q; out may be q.
inline Quaternion& QuaternionInverse(Quaternion& out, const Quaternion& q)
{
    out = q;
    out.Invert();
    return out;
}

} // namespace Halvenmark::Core
