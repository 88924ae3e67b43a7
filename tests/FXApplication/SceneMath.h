// The small amount of 3D arithmetic the end-to-end tests compute their
// expected pictures with, in the engine's conventions: row vectors, a
// point transforms as p x M, rotations by pitch (x), heading (y), bank (z).
#pragma once

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>

namespace Halvenmark::FXApplication::Testing {

struct V3
{
    double x, y, z;
};

inline V3 operator+(V3 a, V3 b) { return {a.x + b.x, a.y + b.y, a.z + b.z}; }
inline V3 operator-(V3 a, V3 b) { return {a.x - b.x, a.y - b.y, a.z - b.z}; }
inline V3 operator*(V3 a, double s) { return {a.x * s, a.y * s, a.z * s}; }
inline double Dot(V3 a, V3 b) { return a.x * b.x + a.y * b.y + a.z * b.z; }

// The rows of the engine's rotation for pitch and heading, bank 0.
inline std::array<V3, 3> Rotation(double pitch, double heading)
{
    const double sx = std::sin(pitch), cx = std::cos(pitch), sy = std::sin(heading), cy = std::cos(heading);
    return {V3{cy, 0.0, -sy}, V3{sx * sy, cx, sx * cy}, V3{cx * sy, -sx, cx * cy}};
}

inline V3 Transform(V3 p, const std::array<V3, 3>& rows) { return rows[0] * p.x + rows[1] * p.y + rows[2] * p.z; }

// The distance from (px, py) to the segment a-b, in pixels.
inline double SegmentDistance(double px, double py, const std::array<double, 2>& a, const std::array<double, 2>& b)
{
    const double dx = b[0] - a[0], dy = b[1] - a[1];
    const double length2 = dx * dx + dy * dy;
    const double t = std::clamp(length2 > 0.0 ? ((px - a[0]) * dx + (py - a[1]) * dy) / length2 : 0.0, 0.0, 1.0);
    const double ex = a[0] + t * dx - px, ey = a[1] + t * dy - py;
    return std::sqrt(ex * ex + ey * ey);
}

inline uint8_t ToByte(double v)
{
    return static_cast<uint8_t>(std::lround(std::clamp(v, 0.0, 1.0) * 255.0));
}

} // namespace Halvenmark::FXApplication::Testing
