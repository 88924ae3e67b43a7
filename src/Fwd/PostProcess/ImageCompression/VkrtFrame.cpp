/*
 * Works out where each part of a `vkrt` frame lies and tests a frame's words against that before
 * anything decodes them. CheckVkrtFrame gets its offsets from VkrtFrameLayout::Of and goes from
 * the outside in: header, table sizes, section sizes, then the single offsets and masks. Each test
 * makes the reads after it possible, so their order must stay.
 */
#include "Fwd/PostProcess/ImageCompression/VkrtFrame.h"

namespace Halvenmark::Fwd {

// For 40 x 24 pixels: 10 x 6 luma blocks and 3 x 2 chroma blocks. The row table starts at word 8,
// chroma offsets at 14, control words at 20 and chroma groups at 116.
VkrtFrameLayout VkrtFrameLayout::Of(uint32_t width, uint32_t height)
{
    VkrtFrameLayout layout;
    layout.width = width;
    layout.height = height;
    // Rounds up, so a partly filled block at the right or bottom edge still counts.
    layout.blocksX = (width + 3) / 4;
    layout.blocksY = (height + 3) / 4;
    layout.chromaX = (width + 15) / 16;
    layout.chromaY = (height + 15) / 16;
    layout.chromaBlocks = layout.chromaX * layout.chromaY;
    layout.chromaOffsetDataOffset = layout.blocksY + kHeaderWords;
    layout.lumaControlDataOffset = layout.blocksY + layout.chromaBlocks + kHeaderWords;
    // 17 words per chroma block: one offset and sixteen control words.
    layout.chromaDataOffset = layout.blocksY + 17 * layout.chromaBlocks + kHeaderWords;
    return layout;
}

uint32_t VkrtGroupWords(uint32_t mask)
{
    // The mask word and a single two-word record.
    if (mask == 0)
        return 3;
    uint32_t records = 0;
    // Looks at the low four bits alone and takes a clear bit as a split quadrant. With quadrant 0
    // whole and the others split there are 1 + 3 x 4 = 13 records, or 27 words; with all four
    // split, 33.
    for (uint32_t q = 0; q < 4; ++q)
        records += (mask >> q) & 1u ? 1 : 4;
    return 1 + 2 * records;
}

namespace {

bool Refuse(std::string& problem, const std::string& why)
{
    problem = why;
    return false;
}

// A quadrant is either one record (bit q) or split (bits 16 + 4q .. 19 + 4q),
// never both or neither; a mask of 0 is the unsplit block.
bool MaskIsConsistent(uint32_t mask)
{
    if (mask == 0)
        return true;
    // Bits 4 to 15 belong to neither group and must be clear.
    if (mask & 0x0000FFF0u)
        return false;
    for (uint32_t q = 0; q < 4; ++q)
    {
        const bool whole = (mask >> q) & 1u;
        const uint32_t split = (mask >> (16 + 4 * q)) & 0xFu;
        // A whole quadrant has no split bits and a split one has all four. 0xFFF00001 passes:
        // quadrant 0 is whole, 1 to 3 are split.
        if (whole ? split != 0 : split != 0xFu)
            return false;
    }
    return true;
}

} // namespace

bool CheckVkrtFrame(const uint32_t* words, size_t knownWords, uint64_t capacityWords, uint32_t maxSide,
                    std::string& problem)
{
    if (!words || knownWords < VkrtFrameLayout::kHeaderWords || capacityWords < VkrtFrameLayout::kHeaderWords)
        return Refuse(problem, "the frame is shorter than its header");
    const uint32_t width = words[VkrtFrameLayout::kWidthWord];
    const uint32_t height = words[VkrtFrameLayout::kHeightWord];
    if (width == 0 || height == 0 || width > maxSide || height > maxSide)
        return Refuse(problem, "a frame of " + std::to_string(width) + " x " + std::to_string(height) +
                                   " pixels is outside 1.." + std::to_string(maxSide));
    const VkrtFrameLayout layout = VkrtFrameLayout::Of(width, height);
    if (layout.chromaDataOffset > capacityWords)
        return Refuse(problem, "the tables of a " + std::to_string(width) + " x " + std::to_string(height) +
                                   " frame need " + std::to_string(layout.chromaDataOffset) +
                                   " words; the buffer holds " + std::to_string(capacityWords));
    if (knownWords < layout.TableWords())
        return Refuse(problem, "the frame's offset tables are cut short");

    // Held in 64 bits so that the sums and the factor 4 below cannot wrap and let a huge size
    // pass.
    const uint64_t chromaWords = words[VkrtFrameLayout::kChromaWordsWord];
    const uint64_t lumaBytes = words[VkrtFrameLayout::kLumaBytesWord];
    const uint64_t frameBytes = words[VkrtFrameLayout::kFrameBytesWord];
    const uint64_t lumaStart = uint64_t(layout.chromaDataOffset) + chromaWords;
    // With the 40 x 24 layout, 18 chroma words and 120 luma bytes, luma starts at word 116 + 18 =
    // 134 and the byte count must be 536 + 120 = 656.
    if (lumaBytes % 4 != 0 || frameBytes != 4 * lumaStart + lumaBytes)
        return Refuse(problem, "the frame's section sizes do not add up to its byte count " +
                                   std::to_string(frameBytes));
    if (frameBytes > 4 * capacityWords)
        return Refuse(problem, "the frame's byte count " + std::to_string(frameBytes) + " is past its buffer of " +
                                   std::to_string(4 * capacityWords) + " bytes");

    for (uint32_t row = 0; row < layout.blocksY; ++row)
    {
        const uint32_t offset = words[VkrtFrameLayout::kHeaderWords + row];
        // Row offsets are bytes within the luma data. One equal to its length is accepted.
        if (offset % 4 != 0 || offset > lumaBytes)
            return Refuse(problem, "row " + std::to_string(row) + "'s luma offset " + std::to_string(offset) +
                                       " is past the luma data");
    }
    for (uint32_t block = 0; block < layout.chromaBlocks; ++block)
    {
        const uint64_t offset = words[layout.chromaOffsetDataOffset + block];
        // Chroma offsets are words from chromaDataOffset. Equality is refused here, as a group has
        // at least its mask word.
        if (offset >= chromaWords)
            return Refuse(problem, "chroma block " + std::to_string(block) + "'s offset " + std::to_string(offset) +
                                       " is past the chroma data");
        // Masks are only seen when the caller has the chroma data too.
        const uint64_t at = layout.chromaDataOffset + offset;
        if (at < knownWords)
        {
            const uint32_t mask = words[at];
            // The mask is tested first because VkrtGroupWords counts correctly only when split
            // bits and quadrant bits agree.
            if (!MaskIsConsistent(mask) || offset + VkrtGroupWords(mask) > chromaWords)
                return Refuse(problem, "chroma block " + std::to_string(block) + "'s group is malformed");
        }
    }
    return true;
}

} // namespace Halvenmark::Fwd
