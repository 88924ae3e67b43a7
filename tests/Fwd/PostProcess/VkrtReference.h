#pragma once

#include <array>
#include <cstdint>
#include <vector>

// A CPU encoder and decoder of `vkrt` frames written from the frame format,
// for checking the GPU passes: the same float steps in the same order.

namespace Halvenmark::Fwd::Test {

// An RGB image of floats in 0..1 (alpha is not coded).
struct RgbImage
{
    uint32_t width = 0;
    uint32_t height = 0;
    std::vector<std::array<float, 3>> pixels;

    // Edge pixels repeat beyond the image.
    const std::array<float, 3>& At(int32_t x, int32_t y) const;
};

// One luma block: its control word and 64-bit field.
struct LumaBlock
{
    uint32_t control = 0;
    uint64_t bits = 0;
};

LumaBlock EncodeLumaBlock(const RgbImage& image, uint32_t bx, uint32_t by, float threshold);
// The record group of 16x16 chroma block (bx, by): mask word, then records.
std::vector<uint32_t> EncodeChromaGroup(const RgbImage& image, uint32_t bx, uint32_t by, float threshold);
// A whole frame, groups in block order. Thresholds as the node's
// properties (the luma one is scaled by 0.1 inside).
std::vector<uint32_t> EncodeFrame(const RgbImage& image, float lumaThreshold, float chromaThreshold);
// The RGBA8 picture of a frame (words 0-1 give its size), luma rounded
// through half floats as the GPU's luma plane holds it.
std::vector<uint8_t> DecodeFrame(const std::vector<uint32_t>& frame);

} // namespace Halvenmark::Fwd::Test
