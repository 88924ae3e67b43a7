/*
 * Small float vectors with value semantics: the binary operators return new vectors, while the
 * compound ones and Normalise change the object in place. The free functions that fill an out
 * parameter also return it, so calls can be nested. Default construction gives zeros. The
 * assertions after the types pin down size, member offsets and copyability, so a member added or
 * reordered there stops the build instead of corrupting buffer contents.
 */
#pragma once

#include "Core/Math/MathUtils.h"

#include <cstddef>
#include <type_traits>

namespace Halvenmark::Core {

// The vector records are copied into constant and structured buffers as they
// stand: their layout is that of HLSL's float2, float3 and float4.

struct Vector2
{
    float x = 0.0f;
    float y = 0.0f;

    Vector2() = default;
    Vector2(float x_, float y_) : x(x_), y(y_) {}

    Vector2 operator+(const Vector2& o) const { return {x + o.x, y + o.y}; }
    Vector2 operator-(const Vector2& o) const { return {x - o.x, y - o.y}; }
    Vector2 operator*(float s) const { return {x * s, y * s}; }
    Vector2 operator-() const { return {-x, -y}; }
    Vector2& operator+=(const Vector2& o) { x += o.x; y += o.y; return *this; }
    Vector2& operator-=(const Vector2& o) { x -= o.x; y -= o.y; return *this; }
    Vector2& operator*=(float s) { x *= s; y *= s; return *this; }
    // Exact comparison with no tolerance: 0 equals -0, and a vector holding a NaN differs even
    // from itself.
    bool operator==(const Vector2& o) const { return x == o.x && y == o.y; }
    bool operator!=(const Vector2& o) const { return !(*this == o); }

    // Enough for comparing lengths, since it grows with the length and saves the square root.
    float LengthSquared() const { return x * x + y * y; }
    float Length() const { return Sqrt(LengthSquared()); }

    // Divides by the length; a vector of length 0 is left unchanged.
    void Normalise()
    {
        const float length = Length();
        // Only an exact zero is skipped. Components near 1e-23 also end up here, because their
        // squares underflow to 0.
        if (length != 0.0f)
        {
            x /= length;
            y /= length;
        }
    }
};

struct Vector3
{
    float x = 0.0f;
    float y = 0.0f;
    float z = 0.0f;

    Vector3() = default;
    Vector3(float x_, float y_, float z_) : x(x_), y(y_), z(z_) {}

    Vector3 operator+(const Vector3& o) const { return {x + o.x, y + o.y, z + o.z}; }
    Vector3 operator-(const Vector3& o) const { return {x - o.x, y - o.y, z - o.z}; }
    Vector3 operator*(float s) const { return {x * s, y * s, z * s}; }
    // Needs a non-zero s; no test is made here, unlike in Normalise.
    Vector3 operator/(float s) const { return {x / s, y / s, z / s}; }
    Vector3 operator-() const { return {-x, -y, -z}; }
    Vector3& operator+=(const Vector3& o) { x += o.x; y += o.y; z += o.z; return *this; }
    Vector3& operator-=(const Vector3& o) { x -= o.x; y -= o.y; z -= o.z; return *this; }
    Vector3& operator*=(float s) { x *= s; y *= s; z *= s; return *this; }
    bool operator==(const Vector3& o) const { return x == o.x && y == o.y && z == o.z; }
    bool operator!=(const Vector3& o) const { return !(*this == o); }

    // Component i (0..2).
    float operator[](int i) const { return i == 0 ? x : i == 1 ? y : z; }
    // Returns a reference, so v[i] can be assigned. An index other than 0 or 1 selects z, so the
    // caller must keep to the range.
    float& operator[](int i) { return i == 0 ? x : i == 1 ? y : z; }

    float LengthSquared() const { return x * x + y * y + z * z; }
    float Length() const { return Sqrt(LengthSquared()); }

    // Divides by the length; a vector of length 0 is left unchanged.
    void Normalise()
    {
        const float length = Length();
        if (length != 0.0f)
        {
            x /= length;
            y /= length;
            z /= length;
        }
    }

    // out = (1 - t) a + t b per component.
    static Vector3& Lerp(Vector3& out, const Vector3& a, const Vector3& b, float t)
    {
        // Weighting both ends returns a at t = 0 and b at t = 1 for finite input; t outside 0..1
        // extrapolates. With a = 2, b = 6 and t = 0.25 a component becomes 1.5 + 1.5 = 3. Each
        // component reads only its own inputs, so out may be a or b.
        const float s = 1.0f - t;
        out.x = s * a.x + t * b.x;
        out.y = s * a.y + t * b.y;
        out.z = s * a.z + t * b.z;
        return out;
    }
};

struct Vector4
{
    float x = 0.0f;
    float y = 0.0f;
    float z = 0.0f;
    float w = 0.0f;

    Vector4() = default;
    Vector4(float x_, float y_, float z_, float w_) : x(x_), y(y_), z(z_), w(w_) {}
    // Extends a vector by w: 1 makes a point that a 4x4 transform translates, 0 a direction that
    // it does not.
    Vector4(const Vector3& v, float w_) : x(v.x), y(v.y), z(v.z), w(w_) {}

    // Drops w without dividing by it, so a projected position must be divided by the caller.
    Vector3 XYZ() const { return {x, y, z}; }

    Vector4 operator+(const Vector4& o) const { return {x + o.x, y + o.y, z + o.z, w + o.w}; }
    Vector4 operator-(const Vector4& o) const { return {x - o.x, y - o.y, z - o.z, w - o.w}; }
    Vector4 operator*(float s) const { return {x * s, y * s, z * s, w * s}; }
    bool operator==(const Vector4& o) const { return x == o.x && y == o.y && z == o.z && w == o.w; }
    bool operator!=(const Vector4& o) const { return !(*this == o); }

    // Component i (0..3).
    float operator[](int i) const { return i == 0 ? x : i == 1 ? y : i == 2 ? z : w; }
    float& operator[](int i) { return i == 0 ? x : i == 1 ? y : i == 2 ? z : w; }
};

// Offsets are checked as well as sizes, because swapping two members would keep the size and still
// break the shader's view of the data.
static_assert(sizeof(Vector2) == 8 && offsetof(Vector2, y) == 4);
static_assert(sizeof(Vector3) == 12 && offsetof(Vector3, y) == 4 && offsetof(Vector3, z) == 8);
static_assert(sizeof(Vector4) == 16 && offsetof(Vector4, z) == 8 && offsetof(Vector4, w) == 12);
// Permits copying with memcpy. The member initialisers do not affect this, but a user-written copy
// constructor or destructor would end it.
static_assert(std::is_trivially_copyable_v<Vector2> && std::is_trivially_copyable_v<Vector3> &&
              std::is_trivially_copyable_v<Vector4>);
static_assert(std::is_standard_layout_v<Vector3> && std::is_standard_layout_v<Vector4>);

inline float Vector2Dot(const Vector2& a, const Vector2& b) { return a.x * b.x + a.y * b.y; }
inline float Vector3Dot(const Vector3& a, const Vector3& b) { return a.x * b.x + a.y * b.y + a.z * b.z; }
inline float Vector4Dot(const Vector4& a, const Vector4& b)
{
    // With a plane stored as normal and offset and a point with w = 1, this is the plane
    // equation's value, whose sign tells the side.
    return a.x * b.x + a.y * b.y + a.z * b.z + a.w * b.w;
}

inline Vector3 Vector3Cross(const Vector3& a, const Vector3& b)
{
    // Perpendicular to both inputs: (1, 0, 0) with (0, 1, 0) gives (0, 0, 1). Swapping the
    // arguments flips the sign, and parallel inputs give zero.
    return {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x};
}

inline float Vector3Length(const Vector3& v) { return v.Length(); }

// out = in / length, or in unchanged when the length is 0; out may be in.
inline Vector3& Vector3Normalise(Vector3& out, const Vector3& in)
{
    // The whole input is copied before out is scaled, which is why both may be the same object.
    out = in;
    out.Normalise();
    return out;
}

inline Vector2& Vector2Normalise(Vector2& out, const Vector2& in)
{
    out = in;
    out.Normalise();
    return out;
}

// Per component: a when a < b, else b (the rule of Min).
inline Vector3& Vector3Minimize(Vector3& out, const Vector3& a, const Vector3& b)
{
    // (1, 5, 2) and (3, 4, 2) give (1, 4, 2). By the rule above, a NaN in a yields b, while a NaN
    // in b is kept, so an accumulated bound belongs in b.
    out.x = Min(a.x, b.x);
    out.y = Min(a.y, b.y);
    out.z = Min(a.z, b.z);
    return out;
}

inline Vector3& Vector3Maximize(Vector3& out, const Vector3& a, const Vector3& b)
{
    // Works component by component, so the result may equal neither input: (1, 5, 2) and (3, 4, 2)
    // give (3, 5, 2).
    out.x = Max(a.x, b.x);
    out.y = Max(a.y, b.y);
    out.z = Max(a.z, b.z);
    return out;
}

inline Vector2& Vector2Minimize(Vector2& out, const Vector2& a, const Vector2& b)
{
    out.x = Min(a.x, b.x);
    out.y = Min(a.y, b.y);
    return out;
}

inline Vector2& Vector2Maximize(Vector2& out, const Vector2& a, const Vector2& b)
{
    out.x = Max(a.x, b.x);
    out.y = Max(a.y, b.y);
    return out;
}

} // namespace Halvenmark::Core
