#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace Halvenmark::HalvenmarkResource {

// Writes LWO2 object files: chunks are assembled in memory on a stack of
// open chunks whose sizes are patched when they close, and the result is
// saved in one write. Numbers are big-endian.
class LwoBuilder
{
public:
    static constexpr const char* kColourMapName = "ParticleColours";

    // Bytes with their own stack of open chunks.
    struct Buffer
    {
        struct Open
        {
            uint32_t m_id = 0;
            size_t m_offset = 0;
            bool m_subChunk = false;
        };
        std::vector<uint8_t> m_bytes;
        std::vector<Open> m_chunkStack;

        void BeginChunk(uint32_t id, bool subChunk = false);
        void EndChunk();
        void WriteU2(uint16_t value);
        void WriteU4(uint32_t value);
        void WriteF4(float value);
        // Up to 0xFEFF in two bytes, larger as 0xFF and the low 24 bits.
        void WriteVX(uint32_t value);
        // The text, its terminator and a pad to an even length.
        void WriteS0(const char* text);
        void WriteBytes(const Buffer& other);
    };

    static constexpr uint32_t Id(const char (&id)[5])
    {
        return uint32_t(uint8_t(id[0])) << 24 | uint32_t(uint8_t(id[1])) << 16 | uint32_t(uint8_t(id[2])) << 8 |
               uint32_t(uint8_t(id[3]));
    }

    // A point cloud layer: positions are four floats a particle (the
    // fourth its life: only particles with life above 0 are written),
    // colours four 16-bit values a particle, red, green and blue on a
    // 0..255 scale first.
    bool AddParticleLayer(const float* positions, const uint16_t* colours, uint32_t count, uint16_t layer);
    // Builds the file's bytes.
    void Finish();
    // Writes them whole or not at all; false when the file cannot be written.
    bool Save(const std::string& path) const;

    const std::vector<uint8_t>& GetBytes() const { return m_output.m_bytes; }

private:
    Buffer m_a;
    Buffer m_b;
    Buffer m_c;
    std::vector<std::string> m_tags;
    Buffer m_output;
};

} // namespace Halvenmark::HalvenmarkResource
