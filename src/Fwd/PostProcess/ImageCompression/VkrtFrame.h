#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace Halvenmark::Fwd {

// The block grid and the word offsets of a `vkrt` frame of width x height
// pixels: 4x4 luma blocks, 16x16 chroma blocks, and where each table
// starts. The decoder derives them from words 0 and 1 alone.
struct VkrtFrameLayout
{
    static constexpr uint32_t kHeaderWords = 8;
    static constexpr uint32_t kWidthWord = 0;
    static constexpr uint32_t kHeightWord = 1;
    static constexpr uint32_t kLumaBytesWord = 5;
    static constexpr uint32_t kChromaWordsWord = 6;
    static constexpr uint32_t kFrameBytesWord = 7;
    // The largest chroma group: mask and sixteen 4x4 records.
    static constexpr uint32_t kMaxGroupWords = 33;

    uint32_t width = 0;
    uint32_t height = 0;
    uint32_t blocksX = 0;
    uint32_t blocksY = 0;
    uint32_t chromaX = 0;
    uint32_t chromaY = 0;
    uint32_t chromaBlocks = 0;
    uint32_t chromaOffsetDataOffset = 0;
    uint32_t lumaControlDataOffset = 0;
    uint32_t chromaDataOffset = 0;

    // Sides up to 2^16 keep every offset inside 32 bits.
    static VkrtFrameLayout Of(uint32_t width, uint32_t height);
    // Words of the header and the two offset tables.
    uint32_t TableWords() const { return chromaOffsetDataOffset + chromaBlocks; }
};

// The words a frame group with this mask takes: 3 for one 16x16 record,
// else 1 + 2 per 8x8 quadrant record and 8 per split quadrant.
uint32_t VkrtGroupWords(uint32_t mask);

// Checks a frame before it is decoded. `words` holds at least the header
// and both offset tables (`knownWords` of them, more is fine); the frame
// lives in a buffer of `capacityWords` words. Refused: a width or height of
// 0 or above `maxSide`, tables that do not fit the buffer, a chroma or luma
// size (words 5-6) or byte count (word 7) past the buffer or disagreeing
// with each other, a row offset that is not a multiple of 4 or starts past
// the luma data, a chroma group that starts or ends past the chroma data,
// and a mask whose split bits disagree with its quadrant bits. The reason
// goes into `problem`.
bool CheckVkrtFrame(const uint32_t* words, size_t knownWords, uint64_t capacityWords, uint32_t maxSide,
                    std::string& problem);

} // namespace Halvenmark::Fwd
