#pragma once

// The PNG files the image benchmarks decode, made once per run, and the
// decoders they compare: ours and the peers that were found, each writing
// 8-bit RGBA rows into a buffer the caller gives.

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace HalvenmarkBench {

struct BenchImage
{
    std::string name;
    uint32_t width = 0;
    uint32_t height = 0;
    std::vector<uint8_t> file;
};

// The bench image (1080p RGBA gradients with noise), photograph-like images
// (value noise over gradients, RGB and RGBA) and large flat images.
const std::vector<BenchImage>& BenchImages();

struct PngDecoder
{
    const char* name;
    // Decodes into rows of width * 4 bytes; false on failure. Decoders that
    // can only return their own buffer copy nothing and leave it unused.
    bool (*decode)(const BenchImage& image, uint8_t* destination);
    // Whether the rows land in the destination (stb returns its own buffer).
    bool usesDestination;
};

// Ours first, then the peers compiled in.
const std::vector<PngDecoder>& PngDecoders();

} // namespace HalvenmarkBench
