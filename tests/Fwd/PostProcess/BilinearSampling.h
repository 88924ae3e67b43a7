#pragma once

#include <algorithm>
#include <cmath>
#include <cstdint>

#include "Fwd/PostProcess/StylisationGLTestSupport.h"

// The CPU side of a linear-filtered texture read, for the references of
// effects that sample between texels.
namespace Halvenmark::Fwd::BilinearSampling {

struct Vec2
{
    double x, y;
};

// The bilinear read of texture coordinate s, addresses clamped or wrapped.
inline StylisationTesting::Texel Sample(const StylisationTesting::Image& image, Vec2 s, bool wrap)
{
    const double fx = s.x * image.width - 0.5, fy = s.y * image.height - 0.5;
    const double x0 = std::floor(fx), y0 = std::floor(fy);
    const double ax = fx - x0, ay = fy - y0;
    auto index = [wrap](double i, uint32_t n) {
        if (wrap)
        {
            const double m = std::fmod(i, double(n));
            return uint32_t(m < 0 ? m + n : m);
        }
        return uint32_t(std::clamp(i, 0.0, double(n - 1)));
    };
    StylisationTesting::Texel out{};
    for (int dy = 0; dy < 2; ++dy)
        for (int dx = 0; dx < 2; ++dx)
        {
            const double weight = (dx == 0 ? 1 - ax : ax) * (dy == 0 ? 1 - ay : ay);
            const StylisationTesting::Texel t = image.At(index(x0 + dx, image.width), index(y0 + dy, image.height));
            for (int c = 0; c < 4; ++c)
                out[c] += float(weight * t[c]);
        }
    return out;
}

} // namespace Halvenmark::Fwd::BilinearSampling
