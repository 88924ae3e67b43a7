// Build-time tool: draws the colour wheel behind the web control page's
// colour control and writes it, encoded as PNG by the engine's own writer,
// into a C++ source file that the program embeds.
//   hm_colour_wheel <output.cpp> [size]

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "Core/Image/PNGFile.h"

namespace {

// Hue around the circle (red at the right, counter-clockwise as the page's
// hue arithmetic expects), saturation from the centre out, full value.
void DrawWheel(std::vector<uint8_t>& pixels, uint32_t size)
{
    const double centre = (size - 1) * 0.5;
    const double radius = size * 0.5;
    for (uint32_t y = 0; y < size; ++y)
        for (uint32_t x = 0; x < size; ++x)
        {
            const double dx = x - centre;
            const double dy = centre - y;
            const double distance = std::sqrt(dx * dx + dy * dy) / radius;
            double hue = std::atan2(dy, dx) / (2.0 * M_PI);
            if (hue < 0.0)
                hue += 1.0;
            const double saturation = std::fmin(distance, 1.0);
            double rgb[3];
            for (int c = 0; c < 3; ++c)
            {
                // Each channel is a clamped triangle wave of the hue.
                const double offset = std::fmod(hue * 6.0 + (c == 0 ? 0.0 : c == 1 ? 4.0 : 2.0), 6.0);
                const double pure = std::fmin(std::fmax(std::fabs(offset - 3.0) - 1.0, 0.0), 1.0);
                rgb[c] = 1.0 - saturation * (1.0 - pure);
            }
            // A one-pixel soft edge keeps the rim smooth.
            const double alpha = std::fmin(std::fmax((1.0 - distance) * radius, 0.0), 1.0);
            uint8_t* pixel = &pixels[(static_cast<size_t>(y) * size + x) * 4];
            for (int c = 0; c < 3; ++c)
                pixel[c] = static_cast<uint8_t>(std::lround(rgb[c] * 255.0));
            pixel[3] = static_cast<uint8_t>(std::lround(alpha * 255.0));
        }
}

} // namespace

int main(int argc, char** argv)
{
    if (argc < 2)
    {
        std::fprintf(stderr, "usage: %s <output.cpp> [size]\n", argv[0]);
        return 2;
    }
    const uint32_t size = argc > 2 ? static_cast<uint32_t>(std::atoi(argv[2])) : 256;
    if (size < 8 || size > 2048)
    {
        std::fprintf(stderr, "size must be 8 to 2048\n");
        return 2;
    }
    std::vector<uint8_t> pixels(static_cast<size_t>(size) * size * 4);
    DrawWheel(pixels, size);
    Halvenmark::Core::PNGFile png;
    std::vector<uint8_t> encoded(pixels.size() * 2 + 4096);
    size_t length = encoded.size();
    if (!png.SetImage(pixels.data(), size, size, 8, 4) || !png.Encode(encoded.data(), length))
    {
        std::fprintf(stderr, "cannot encode the colour wheel\n");
        return 1;
    }
    const std::string temporary = std::string(argv[1]) + ".tmp";
    FILE* out = std::fopen(temporary.c_str(), "w");
    if (!out)
        return 1;
    std::fprintf(out, "// Drawn by hm_colour_wheel at build time.\n#include <cstddef>\n#include <cstdint>\n"
                      "namespace Halvenmark::FXBase::WebPage {\nextern const uint8_t kColourWheelPng[];\n"
                      "extern const size_t kColourWheelPngSize;\nconst uint8_t kColourWheelPng[] = {");
    for (size_t i = 0; i < length; ++i)
        std::fprintf(out, "%s%u,", i % 24 == 0 ? "\n" : "", encoded[i]);
    std::fprintf(out, "\n};\nconst size_t kColourWheelPngSize = %zu;\n}\n", length);
    const bool written = std::fclose(out) == 0;
    return written && std::rename(temporary.c_str(), argv[1]) == 0 ? 0 : 1;
}
