#pragma once

#include <lzf.h>

#include <cstdint>
#include <string>
#include <vector>

namespace Halvenmark::Test {

// Builds the bytes of a ".dxv" movie: the header, the record sizes and one
// record per frame (8 marker bytes, then the LZF-compressed blocks).
struct DxvFileBuilder
{
    uint32_t width = 8;
    uint32_t height = 8;
    uint32_t rowPitch = 16;
    uint32_t blockRows = 2;
    uint32_t framesPerSecond = 25;
    // The decoded blocks of each frame, rowPitch x blockRows bytes.
    std::vector<std::vector<uint8_t>> frames;

    static void PutWord(std::string& bytes, size_t at, uint32_t value)
    {
        for (int i = 0; i < 4; ++i)
            bytes[at + size_t(i)] = char(uint8_t(value >> (8 * i)));
    }

    // Frame f's blocks: a pattern that differs from frame to frame.
    std::vector<uint8_t> Pattern(uint32_t frame) const
    {
        std::vector<uint8_t> blocks(size_t(rowPitch) * blockRows);
        for (size_t i = 0; i < blocks.size(); ++i)
            blocks[i] = uint8_t((i / 7) * 3 + frame * 29 + (i % 5));
        return blocks;
    }

    void AddPatternFrames(uint32_t count)
    {
        for (uint32_t f = 0; f < count; ++f)
            frames.push_back(Pattern(uint32_t(frames.size())));
    }

    static std::string Record(const std::vector<uint8_t>& blocks)
    {
        std::string packed(blocks.size() + blocks.size() / 16 + 64, '\0');
        const unsigned size = lzf_compress(blocks.data(), unsigned(blocks.size()), packed.data(), unsigned(packed.size()));
        return std::string(8, 'M') + packed.substr(0, size);
    }

    std::vector<std::string> Records() const
    {
        std::vector<std::string> records;
        for (const auto& blocks : frames)
            records.push_back(Record(blocks));
        return records;
    }

    std::string Bytes() const { return BytesOf(Records()); }

    // The file with the header of this builder and the records given.
    std::string BytesOf(const std::vector<std::string>& records) const
    {
        const size_t first = 52 + 4 * records.size();
        std::string bytes(first, '\0');
        PutWord(bytes, 4, uint32_t(first));
        PutWord(bytes, 24, width);
        PutWord(bytes, 28, height);
        PutWord(bytes, 36, rowPitch);
        PutWord(bytes, 40, blockRows);
        PutWord(bytes, 44, uint32_t(records.size()));
        PutWord(bytes, 48, framesPerSecond);
        for (size_t i = 0; i < records.size(); ++i)
            PutWord(bytes, 52 + 4 * i, uint32_t(records[i].size()));
        for (const auto& record : records)
            bytes += record;
        return bytes;
    }

    // The file offset where frame's record starts.
    size_t RecordOffset(uint32_t frame) const
    {
        size_t at = 52 + 4 * frames.size();
        for (uint32_t f = 0; f < frame; ++f)
            at += Record(frames[f]).size();
        return at;
    }
};

} // namespace Halvenmark::Test
