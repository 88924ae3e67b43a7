// The flat arithmetic the end-to-end tests share for what lies on the
// output itself: pixel boxes, where an Image 2D quad lands, and the
// four-quarter picture (apps/player/demo/TilePattern.h) as the Image 2D
// shader samples it.
#pragma once

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>

#include "TilePattern.h"

namespace Halvenmark::FXApplication::Testing {

// A box in pixels from the output's top left, x to the right, y down.
struct Box
{
    double x0, y0, x1, y1;

    Box Grown(double by) const { return {x0 - by, y0 - by, x1 + by, y1 + by}; }
    bool HoldsCentreOf(uint32_t x, uint32_t y) const
    {
        return x + 0.5 >= x0 && x + 0.5 <= x1 && y + 0.5 >= y0 && y + 0.5 <= y1;
    }
    // The whole pixel, give or take rounding in the box's own numbers.
    bool HoldsAllOf(uint32_t x, uint32_t y) const
    {
        constexpr double e = 1e-3;
        return x + e >= x0 && x + 1.0 - e <= x1 && y + e >= y0 && y + 1.0 - e <= y1;
    }
    bool Overlaps(const Box& b) const { return !(x1 < b.x0 || b.x1 < x0 || y1 < b.y0 || b.y1 < y0); }
};

// Where a point of the z = 0 plane shows under an orthographic camera
// looking along +z with an image 2 / zoom units high centred on the origin,
// in pixels from the output's top left.
struct OrthographicScreen
{
    uint32_t width, height;
    double zoom;

    constexpr double PixelsPerUnit() const { return height * zoom / 2.0; }
    constexpr double PixelX(double x) const { return width * 0.5 + x * PixelsPerUnit(); }
    constexpr double PixelY(double y) const { return height * 0.5 - y * PixelsPerUnit(); }
};

// Where a point of the z = 0 plane shows under a perspective camera at
// (0, 0, -distance) looking along +z whose vertical field of view spans
// halfHeight units above and below the centre at that plane, in pixels
// from the output's top left.
struct PerspectiveScreen
{
    uint32_t width, height;
    double distance, halfHeight;

    constexpr double PixelsPerUnit() const { return height / (2.0 * halfHeight); }
    constexpr double PixelX(double x) const { return width * 0.5 + x * PixelsPerUnit(); }
    constexpr double PixelY(double y) const { return height * 0.5 - y * PixelsPerUnit(); }
    double FieldOfViewYDegrees() const { return 2.0 * std::atan(halfHeight / distance) * 180.0 / M_PI; }
};

// An Image 2D's quad: centre and half size in clip coordinates (y up) on an
// output of the given size.
inline Box Image2DBox(double centreX, double centreY, double halfX, double halfY, uint32_t width, uint32_t height)
{
    const double cx = (centreX + 1.0) * 0.5 * width, cy = (1.0 - centreY) * 0.5 * height;
    const double hx = halfX * 0.5 * width, hy = halfY * 0.5 * height;
    return {cx - hx, cy - hy, cx + hx, cy + hy};
}

// The texture coordinate at the centre of pixel (x, y) of a quad drawn
// over the box, (0, 0) at its top left.
inline std::array<double, 2> QuadUv(const Box& box, uint32_t x, uint32_t y)
{
    return {(x + 0.5 - box.x0) / (box.x1 - box.x0), (y + 0.5 - box.y0) / (box.y1 - box.y0)};
}

// The picture at a texture coordinate, 0 to 1 a channel: filtered linearly
// between texel centres and clamped at its edges.
inline std::array<double, 3> TileColour(double u, double v)
{
    const int side = int(Demo::kTileSide);
    const double s = u * side - 0.5, t = v * side - 0.5;
    const int i = int(std::floor(s)), j = int(std::floor(t));
    const double fs = s - i, ft = t - j;
    std::array<double, 3> c{};
    for (int dj = 0; dj < 2; ++dj)
        for (int di = 0; di < 2; ++di)
        {
            const uint8_t* texel =
                Demo::TileTexel(uint32_t(std::clamp(i + di, 0, side - 1)), uint32_t(std::clamp(j + dj, 0, side - 1)));
            const double weight = (di ? fs : 1.0 - fs) * (dj ? ft : 1.0 - ft);
            for (int k = 0; k < 3; ++k)
                c[size_t(k)] += weight * texel[k] / 255.0;
        }
    return c;
}

} // namespace Halvenmark::FXApplication::Testing
