/*
 * Builds the body of an LWO2 file in one growing byte buffer, and Finish() returns a copy wrapped
 * in the FORM header. Opening a chunk records where it starts and writes a zero size; End() closes
 * the innermost open one and fills that size in. Calls return the writer so they chain, and every
 * Begin() or BeginSub() needs its own End() before Finish(), which closes nothing itself. The
 * whole-chunk methods are balanced and leave the stack as they found it.
 */
#pragma once

#include <array>
#include <cstdint>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

namespace Halvenmark::TestSupport {

// Assembles LightWave LWO2 object files in memory for tests: chunks (4-byte
// sizes) and sub-chunks (2-byte sizes) nest on a stack and get their sizes
// when closed; odd chunks are padded. Numbers are big-endian.
class LwoWriter
{
public:
    using Point = std::array<float, 3>;

    LwoWriter& Begin(const char* id)
    {
        // Taken before the id is written, so the size field lies at offset + 4.
        m_open.push_back({m_bytes.size(), false});
        Id(id);
        U4(0);
        return *this;
    }
    LwoWriter& BeginSub(const char* id)
    {
        m_open.push_back({m_bytes.size(), true});
        Id(id);
        U2(0);
        return *this;
    }
    LwoWriter& End()
    {
        // Needs an open chunk; back() on an empty stack is undefined.
        const Open open = m_open.back();
        m_open.pop_back();
        const size_t header = open.sub ? 6 : 8;
        // The size leaves out the chunk's own id and size field: a sub-chunk holding one U1 takes
        // 7 bytes, so 7 - 6 = 1.
        const size_t size = m_bytes.size() - open.offset - header;
        if (open.sub)
            Patch(open.offset + 4, size, 2);
        else
            Patch(open.offset + 4, size, 4);
        // Added after the size is patched, so the pad byte is missing from this chunk's size but
        // counts in the enclosing one's.
        if (size % 2 == 1)
            m_bytes.push_back(0);
        return *this;
    }

    LwoWriter& Id(const char* id)
    {
        for (int i = 0; i < 4; ++i)
            m_bytes.push_back(static_cast<uint8_t>(id[i]));
        return *this;
    }
    LwoWriter& U1(uint32_t v)
    {
        m_bytes.push_back(static_cast<uint8_t>(v));
        return *this;
    }
    LwoWriter& U2(uint32_t v) { return Number(v, 2); }
    LwoWriter& U4(uint32_t v) { return Number(v, 4); }
    LwoWriter& F4(float f)
    {
        uint32_t bits;
        std::memcpy(&bits, &f, 4);
        return U4(bits);
    }
    // A variable-length index: 0xFEFF becomes FE FF, while 0xFF00 becomes FF 00 FF 00, the leading
    // FF marking the four-byte form. Only the low 24 bits survive in that form.
    LwoWriter& VX(uint32_t v)
    {
        if (v < 0xFF00)
            return U2(v);
        U1(0xFF);
        return Number(v & 0xFFFFFF, 3);
    }
    LwoWriter& S0(const std::string& text)
    {
        m_bytes.insert(m_bytes.end(), text.begin(), text.end());
        m_bytes.push_back(0);
        // The zero counts towards the even length: "abc" takes 4 bytes without a pad, "ab" takes 3
        // and one pad, and an empty text takes 2.
        if ((text.size() + 1) % 2 == 1)
            m_bytes.push_back(0);
        return *this;
    }
    LwoWriter& Raw(const std::vector<uint8_t>& bytes)
    {
        m_bytes.insert(m_bytes.end(), bytes.begin(), bytes.end());
        return *this;
    }

    // ---- Whole chunks ----------------------------------------------------------------
    LwoWriter& Layer(uint32_t number, const std::string& name, bool withParent = true, int16_t parent = -1)
    {
        // Without a parent the chunk ends right after the name; a parent of -1 is written as FF
        // FF.
        Begin("LAYR").U2(number).U2(0).F4(0).F4(0).F4(0).S0(name);
        if (withParent)
            U2(static_cast<uint16_t>(parent));
        return End();
    }
    LwoWriter& Points(const std::vector<Point>& points)
    {
        Begin("PNTS");
        for (const Point& p : points)
            F4(p[0]).F4(p[1]).F4(p[2]);
        return End();
    }
    // Each polygon: its point indices; `flags` go into the count word.
    LwoWriter& Polygons(const char* type, const std::vector<std::vector<uint32_t>>& polygons, uint32_t flags = 0)
    {
        Begin("POLS").Id(type);
        for (const auto& polygon : polygons)
        {
            // Count and flags share 16 bits, so the count must stay clear of the flag bits: 3
            // points with flags 0x0400 give 0x0403.
            U2(static_cast<uint32_t>(polygon.size()) | flags);
            for (uint32_t index : polygon)
                VX(index);
        }
        return End();
    }
    LwoWriter& Tags(const std::vector<std::string>& tags)
    {
        Begin("TAGS");
        for (const std::string& tag : tags)
            S0(tag);
        return End();
    }
    LwoWriter& PolygonTags(const char* type, const std::vector<std::pair<uint32_t, uint32_t>>& pairs)
    {
        Begin("PTAG").Id(type);
        for (const auto& [polygon, tag] : pairs)
            VX(polygon).U2(tag);
        return End();
    }
    struct MapEntry
    {
        uint32_t point;
        std::vector<float> values;
        // Written only for a per-polygon map (VMAD).
        uint32_t polygon = 0;
    };
    LwoWriter& VertexMap(const char* type, uint32_t dimension, const std::string& name,
                         const std::vector<MapEntry>& entries, bool perPolygon = false)
    {
        Begin(perPolygon ? "VMAD" : "VMAP").Id(type).U2(dimension).S0(name);
        for (const MapEntry& entry : entries)
        {
            VX(entry.point);
            if (perPolygon)
                VX(entry.polygon);
            // Each entry must carry `dimension` values, since a reader finds the next entry by
            // that number.
            for (float v : entry.values)
                F4(v);
        }
        return End();
    }
    LwoWriter& BoundingBox(const std::array<float, 6>& box)
    {
        Begin("BBOX");
        for (float v : box)
            F4(v);
        return End();
    }
    LwoWriter& StillClip(uint32_t index, const std::string& file)
    {
        // This End() closes STIL and the next CLIP. For file "a", STIL has size 2 and CLIP 4 + 6 +
        // 2 = 12.
        Begin("CLIP").U4(index).BeginSub("STIL").S0(file).End();
        return End();
    }

    // The file: "FORM", its size and "LWO2" around everything written.
    std::vector<uint8_t> Finish() const
    {
        std::vector<uint8_t> file = {'F', 'O', 'R', 'M', 0, 0, 0, 0, 'L', 'W', 'O', '2'};
        file.insert(file.end(), m_bytes.begin(), m_bytes.end());
        // Counts "LWO2" but not "FORM" and the size itself, so an empty writer gives 4.
        const size_t size = file.size() - 8;
        for (int i = 0; i < 4; ++i)
            file[4 + static_cast<size_t>(i)] = static_cast<uint8_t>(size >> (24 - 8 * i));
        return file;
    }
    const std::vector<uint8_t>& Bytes() const { return m_bytes; }

private:
    // An offset, not a pointer, because m_bytes may reallocate while the chunk is open.
    struct Open
    {
        size_t offset;
        bool sub;
    };

    LwoWriter& Number(uint32_t v, int bytes)
    {
        for (int i = bytes - 1; i >= 0; --i)
            m_bytes.push_back(static_cast<uint8_t>(v >> (8 * i)));
        return *this;
    }
    // Overwrites in place, most significant byte first; a sub-chunk's size must fit 16 bits, as
    // higher bits are dropped.
    void Patch(size_t at, size_t value, int bytes)
    {
        for (int i = 0; i < bytes; ++i)
            m_bytes[at + static_cast<size_t>(i)] = static_cast<uint8_t>(value >> (8 * (bytes - 1 - i)));
    }

    std::vector<uint8_t> m_bytes;
    std::vector<Open> m_open;
};

} // namespace Halvenmark::TestSupport
