#pragma once

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <vector>

#include "Fwd/TextureGenerators/GeneratorRandom.h"

// The pattern generators' values computed on the CPU from their formulas,
// with the identity transform and a square image (aspect 1), in double
// precision where the formula is a plain sum.
namespace Halvenmark::Fwd::PatternReference {

using GeneratorRandom::Hash;

inline double HashUnit(int32_t n) { return double(Hash(n)) / 2147483648.0; }

// Wrapping 32-bit products and sums of the hash keys.
inline int32_t Key(int64_t a, int64_t b, int64_t c = 0)
{
    return int32_t(uint32_t(uint64_t(a) + uint64_t(b) + uint64_t(c)));
}
inline int32_t Mul(int32_t c, int32_t k) { return int32_t(uint32_t(c) * uint32_t(k)); }

inline int32_t CellsWrap(int32_t c, double s)
{
    const double a = double(c) + s + 1.0, b = 2.0 * s;
    const double m = a - b * std::trunc(a / b);
    return int32_t(std::floor(m) - s - 1.0);
}

// The Cells value at pattern point (px, py): the soft minimum over the 25
// cells around it.
inline double Cells2D(double px, double py, double scaleX, double scaleY, double hardness, bool wrap)
{
    const double sx = px * scaleX, sy = py * scaleY;
    const double fx0 = std::floor(sx), fy0 = std::floor(sy);
    const double fx = sx - fx0, fy = sy - fy0;
    double sum = 0.0;
    for (int32_t j = -2; j <= 2; ++j)
        for (int32_t i = -2; i <= 2; ++i)
        {
            int32_t cx = int32_t(fx0) + i, cy = int32_t(fy0) + j;
            if (wrap)
            {
                cx = CellsWrap(cx, scaleX);
                cy = CellsWrap(cy, scaleY);
            }
            const double ox = i + HashUnit(Key(Mul(cy, 133791), Mul(cx, 8257)));
            const double oy = j + HashUnit(Key(Mul(cy, 2139121), Mul(cx, 98133)));
            sum += std::exp(-hardness * std::hypot(fx - ox, fy - oy));
        }
    return -std::log(sum) / hardness;
}

// The same over the 27 cells around a point of a volume.
inline double Cells3D(const double p[3], const double scale[3], double hardness)
{
    double s[3], cell[3], f[3];
    for (int a = 0; a < 3; ++a)
    {
        s[a] = p[a] * scale[a];
        cell[a] = std::floor(s[a]);
        f[a] = s[a] - cell[a];
    }
    double sum = 0.0;
    for (int32_t l = -1; l <= 1; ++l)
        for (int32_t j = -1; j <= 1; ++j)
            for (int32_t i = -1; i <= 1; ++i)
            {
                const int32_t cx = int32_t(cell[0]) + i, cy = int32_t(cell[1]) + j, cz = int32_t(cell[2]) + l;
                const double ox = i + HashUnit(Key(Mul(cz, 1312381), Mul(cy, 133791), Mul(cx, 8257)));
                const double oy = j + HashUnit(Key(Mul(cy, 2139121), Mul(cz, 776123), Mul(cx, 98133)));
                const double oz = l + HashUnit(Key(Mul(cz, 12385), Mul(cy, 139117), Mul(cx, 14137)));
                const double dx = f[0] - ox, dy = f[1] - oy, dz = f[2] - oz;
                sum += std::exp(-hardness * std::sqrt(dx * dx + dy * dy + dz * dz));
            }
    return -std::log(sum) / hardness;
}

} // namespace Halvenmark::Fwd::PatternReference

namespace Halvenmark::Fwd::PatternReference {

// The Plasma value of mode `mode` at pattern point q (before the clamp to 1
// the formulas give it after it).
inline double Plasma(int32_t mode, double qx, double qy, double qz, double p0, double p1)
{
    const double sx = 0.5 + 0.5 * std::sin(qx), sy = 0.5 + 0.5 * std::sin(qy);
    const double l = std::sqrt(qx * qx + qy * qy + qz * qz);
    const double s = 0.5 + 0.5 * std::sin(p0 * l + 10.0 * p1);
    double value = 0.0;
    switch (mode)
    {
    case 0: value = 0.4 * (sx + sy + 0.5 + 0.5 * std::sin(qz)); break;
    case 1: value = s; break;
    case 2: value = (sx + s) / 2.0; break;
    case 3: value = (s * sy + sx) / 2.0; break;
    case 4: value = 0.5 + 0.5 * std::sin(p0 * l + qx + 10.0 * p1); break;
    case 5: value = 0.5 + 0.5 * std::cos(qx / (0.2 * std::sin(qy) + 0.8) + p0); break;
    case 6: value = 0.5 + 0.5 * std::cos(qx / (0.2 * std::sin(0.5 * qy) + 0.8) + p0) * std::sin(qx + p1); break;
    case 7: value = 0.5 + 0.5 * std::sin(p0 * std::sin(qy) + qx); break;
    default: value = 0.0; break;
    }
    return std::min(value, 1.0);
}

// The random shade of tile (tx, ty) with k = speed x time x 100 truncated.
inline double TileShade(uint32_t tx, uint32_t ty, uint32_t wholeTilesX, float speed, float time)
{
    const int32_t k = int32_t(speed * time * 100.0f);
    return HashUnit(int32_t(uint32_t((ty * wholeTilesX + tx) * 100u) + uint32_t(k)));
}

} // namespace Halvenmark::Fwd::PatternReference

namespace Halvenmark::Fwd::PatternReference {

// One Gray-Scott step of a W x H state (a, b interleaved, row 0 at the
// top) with wrapped neighbours, as the update pass computes it.
inline std::vector<float> ReactionStep(const std::vector<float>& state, uint32_t width, uint32_t height)
{
    std::vector<float> next(state.size());
    auto at = [&](int64_t x, int64_t y, int c) {
        const int64_t wx = ((x % width) + width) % width, wy = ((y % height) + height) % height;
        return double(state[(size_t(wy) * width + size_t(wx)) * 2 + size_t(c)]);
    };
    for (uint32_t y = 0; y < height; ++y)
        for (uint32_t x = 0; x < width; ++x)
        {
            double lap[2];
            for (int c = 0; c < 2; ++c)
                lap[c] = at(x - 1, y, c) + at(x + 1, y, c) + at(x, y - 1, c) + at(x, y + 1, c) +
                         0.5 * (at(x - 1, y - 1, c) + at(x + 1, y - 1, c) + at(x - 1, y + 1, c) + at(x + 1, y + 1, c)) -
                         6.0 * at(x, y, c);
            const double a = at(x, y, 0), b = at(x, y, 1);
            const double u = (x + 0.5) / width, v = (y + 0.5) / height;
            const double feed = 0.05 * v, kill = 0.025 + 0.05 * u;
            const double da = 0.07 * lap[0] - a * b * b + feed * (1.0 - a);
            const double db = 0.035 * lap[1] + a * b * b - (feed + kill) * b;
            next[(size_t(y) * width + x) * 2] = float(std::clamp(a + 2.0 * da, 0.0, 1.0));
            next[(size_t(y) * width + x) * 2 + 1] = float(std::clamp(b + 2.0 * db, 0.0, 1.0));
        }
    return next;
}

} // namespace Halvenmark::Fwd::PatternReference
