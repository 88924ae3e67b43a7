#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <functional>
#include <optional>
#include <vector>

namespace Halvenmark::Fwd::Testing {

// One pixel of an R32G32B32A32_FLOAT target.
struct Rgba
{
    float r, g, b, a;
};

inline std::vector<Rgba> ToPixels(const std::vector<uint8_t>& bytes, size_t count)
{
    std::vector<Rgba> pixels(count);
    EXPECT_EQ(bytes.size(), count * sizeof(Rgba));
    std::memcpy(pixels.data(), bytes.data(), std::min(bytes.size(), count * sizeof(Rgba)));
    return pixels;
}

// Every pixel the expectation decides (it answers nothing for pixels too
// near an edge to be certain) is within the tolerance; the first five that
// are not are reported. Answers how many pixels were compared.
inline int ExpectPixels(const std::vector<Rgba>& pixels, uint32_t width,
                        const std::function<std::optional<Rgba>(uint32_t, uint32_t)>& expected, float tolerance)
{
    int checked = 0, wrong = 0;
    for (uint32_t i = 0; i < pixels.size(); ++i)
    {
        const uint32_t x = i % width, y = i / width;
        const std::optional<Rgba> want = expected(x, y);
        if (!want)
            continue;
        ++checked;
        const Rgba got = pixels[i];
        if (std::fabs(got.r - want->r) > tolerance || std::fabs(got.g - want->g) > tolerance ||
            std::fabs(got.b - want->b) > tolerance || std::fabs(got.a - want->a) > tolerance)
        {
            if (++wrong <= 5)
                ADD_FAILURE() << "pixel (" << x << ", " << y << ") is (" << got.r << ", " << got.g << ", " << got.b
                              << ", " << got.a << "), want (" << want->r << ", " << want->g << ", " << want->b
                              << ", " << want->a << ")";
        }
    }
    EXPECT_EQ(wrong, 0);
    return checked;
}

} // namespace Halvenmark::Fwd::Testing
