/*
 * Assembles a small 32-bit PE file in memory, so that a test can hand image bytes to the code it
 * checks. A caller fills in the fields, or starts from WithData, and then calls Build, which
 * writes fixed headers, one table entry for each section and the raw data in the same order. Build
 * changes none of the fields and checks none of them, so a malformed image can be described too.
 */
#pragma once

#include <cstdint>
#include <cstring>
#include <vector>

namespace Halvenmark::FXBase::Testing {

// A PE32 image: DOS header, NT headers, section table, then each section's
// raw data. Directories point into the sections.
struct InMemoryPeImage
{
    struct Section
    {
        uint32_t address = 0;
        uint32_t virtualSize = 0;
        std::vector<uint8_t> raw;
        uint32_t characteristics = 0x60000020; // code, execute, read
    };

    uint32_t imageBase = 0x3A000000;
    uint16_t magic = 0x10B;
    uint16_t characteristics = 0;
    uint32_t directories[16][2] = {};
    std::vector<Section> sections;

    static void Put16(std::vector<uint8_t>& b, size_t at, uint32_t v)
    {
        b[at] = uint8_t(v);
        b[at + 1] = uint8_t(v >> 8);
    }
    static void Put32(std::vector<uint8_t>& b, size_t at, uint32_t v)
    {
        for (int i = 0; i < 4; ++i)
            b[at + size_t(i)] = uint8_t(v >> (8 * i));
    }

    std::vector<uint8_t> Build() const
    {
        const size_t table = 64 + 248;
        // The headers own the first 1024 bytes. The section table starts at 312 and takes 40 bytes
        // an entry, so 17 sections end at 992, while an 18th entry would overlap the first
        // section's raw data.
        size_t rawAt = 0x400;
        std::vector<uint8_t> bytes(rawAt);
        bytes[0] = 'M';
        bytes[1] = 'Z';
        Put32(bytes, 0x3C, 64);
        std::memcpy(&bytes[64], "PE\0\0", 4);
        Put16(bytes, 64 + 4, 0x14C);
        Put16(bytes, 64 + 6, uint32_t(sections.size()));
        Put16(bytes, 64 + 20, 224);
        Put16(bytes, 64 + 22, characteristics);
        // The optional header follows the 4 signature bytes and the 20-byte file header, so it
        // starts at 88.
        const size_t optional = 64 + 24;
        Put16(bytes, optional, magic);
        Put32(bytes, optional + 28, imageBase);
        Put32(bytes, optional + 32, 0x1000);
        Put32(bytes, optional + 36, 0x200);
        Put32(bytes, optional + 56, 0x10000);
        Put32(bytes, optional + 60, 0x400);
        Put32(bytes, optional + 92, 16);
        for (size_t d = 0; d < 16; ++d)
        {
            Put32(bytes, optional + 96 + d * 8, directories[d][0]);
            Put32(bytes, optional + 100 + d * 8, directories[d][1]);
        }
        for (size_t i = 0; i < sections.size(); ++i)
        {
            const Section& s = sections[i];
            const size_t header = table + i * 40;
            std::memcpy(&bytes[header], ".sect", 5);
            Put32(bytes, header + 8, s.virtualSize);
            Put32(bytes, header + 12, s.address);
            Put32(bytes, header + 16, uint32_t(s.raw.size()));
            Put32(bytes, header + 20, uint32_t(rawAt));
            Put32(bytes, header + 36, s.characteristics);
            // Growing comes before the copy because resize may move the buffer; the target address
            // is taken afresh afterwards.
            bytes.resize(rawAt + s.raw.size());
            std::memcpy(&bytes[rawAt], s.raw.data(), s.raw.size());
            rawAt += s.raw.size();
        }
        return bytes;
    }

    // One section at 0x1000 of 0x1000 bytes, its raw data given.
    static InMemoryPeImage WithData(std::vector<uint8_t> raw)
    {
        InMemoryPeImage image;
        Section section;
        section.address = 0x1000;
        section.virtualSize = 0x1000;
        section.raw = std::move(raw);
        image.sections.push_back(std::move(section));
        return image;
    }
};

} // namespace Halvenmark::FXBase::Testing
