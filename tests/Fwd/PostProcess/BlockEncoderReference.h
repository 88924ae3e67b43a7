#pragma once

#include <array>
#include <cstdint>
#include <vector>

// The block encoders of the GPU compressor written again on the CPU, step by
// step in the same single-precision order, for tests to compare blocks with.
// Float evaluation may differ between the two where a choice is a near tie
// (a rounding at one half, two palette entries equally near); such a block
// is flagged rather than trusted.
namespace Halvenmark::Fwd::Test {

// The 16 x 16 ordered-dither matrix, B[y][x] at y * 16 + x, built by the
// recursion B1 = (0), B2n = [[4Bn, 4Bn + 2], [4Bn + 3, 4Bn + 1]].
std::array<uint32_t, 256> BayerMatrix16();

struct ReferenceBlock
{
    uint64_t bits = 0;
    // Some choice of the encoder was within rounding of another.
    bool nearTie = false;
};

// An RGBA8 image whose sides are multiples of 4, rows packed.
struct ReferenceImage
{
    uint32_t width = 0;
    uint32_t height = 0;
    std::vector<uint8_t> rgba;

    const uint8_t* Pixel(uint32_t x, uint32_t y) const { return &rgba[(size_t(y) * width + x) * 4]; }
};

// BC1 of block (bx, by); pixels whose alpha is below the threshold force
// three-colour mode, which `threeColour` false never takes (BC3's colour).
ReferenceBlock EncodeColourBlock(const ReferenceImage& image, uint32_t bx, uint32_t by, float alphaThreshold,
                                 bool threeColour = true);
// BC4 of one channel (0 red .. 3 alpha) of block (bx, by).
ReferenceBlock EncodeValueBlock(const ReferenceImage& image, uint32_t bx, uint32_t by, uint32_t channel);

} // namespace Halvenmark::Fwd::Test
