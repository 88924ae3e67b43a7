/*
 * Builds a file in memory by appending bytes and going back to fill in sizes that are known only
 * later. Begin reserves the offset fields of a record and pushes it on a stack, the property
 * methods append to the innermost open record, and End patches the fields and pops it. Each Begin
 * needs its End, and a record's properties must come before its first nested record. Finish comes
 * last, once the stack is empty.
 */
#pragma once

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include <zlib.h>

namespace Halvenmark::HalvenmarkFBX::Test {

// Writes binary FBX files for tests: records with typed properties and
// nested records, 32- or 64-bit offsets, arrays raw or deflated.
class FbxBinaryWriter
{
public:
    explicit FbxBinaryWriter(uint32_t version = 7400) : m_version(version)
    {
        // sizeof counts the closing zero of the literal, which belongs to the header: 21 bytes of
        // text, then 2 bytes and the 4-byte version, so the first record starts at offset 27.
        const char magic[] = "Kaydara FBX Binary  ";
        m_bytes.assign(magic, magic + sizeof(magic));
        m_bytes.push_back(0x1A);
        m_bytes.push_back(0x00);
        Put(version);
    }

    // From version 7500 on, the three fields at the head of a record are 64 bits wide instead of
    // 32. The sizes inside properties stay 32 bits in both.
    bool Wide() const { return m_version >= 7500; }

    // Opens a record; properties follow, then nested records, then End.
    void Begin(const std::string& name)
    {
        // A record's properties end where its first child begins.
        if (!m_open.empty() && !m_open.back().propertiesEnd)
            m_open.back().propertiesEnd = m_bytes.size();
        Open open;
        open.start = m_bytes.size();
        // Placeholders for the record's end offset, its property count and the byte length of its
        // properties, in that order. End fills them in.
        PutOffset(0);
        PutOffset(0);
        PutOffset(0);
        // The length takes a single byte, so a name can have at most 255 characters.
        m_bytes.push_back(static_cast<uint8_t>(name.size()));
        m_bytes.insert(m_bytes.end(), name.begin(), name.end());
        open.propertiesStart = m_bytes.size();
        m_open.push_back(open);
    }
    void Int(int32_t v) { Property('I', v); }
    void Long(int64_t v) { Property('L', v); }
    void Double(double v) { Property('D', v); }
    void String(const std::string& s)
    {
        CountProperty();
        m_bytes.push_back('S');
        Put(static_cast<uint32_t>(s.size()));
        m_bytes.insert(m_bytes.end(), s.begin(), s.end());
    }
    // Writes the type letter, the number of values, the encoding (1 when deflated), the stored
    // byte length and the data. T has to be the type that the letter stands for, since nothing
    // here compares them.
    template <typename T>
    void Array(char type, const std::vector<T>& values, bool deflate = false)
    {
        CountProperty();
        m_bytes.push_back(static_cast<uint8_t>(type));
        std::vector<uint8_t> raw(values.size() * sizeof(T));
        if (!raw.empty())
            std::memcpy(raw.data(), values.data(), raw.size());
        std::vector<uint8_t> stored = raw;
        if (deflate)
        {
            // Room for the worst case; compress then sets size to the length really used, and the
            // second resize cuts the buffer to it. The length field written below depends on that.
            uLongf size = compressBound(static_cast<uLong>(raw.size()));
            stored.resize(size);
            compress(stored.data(), &size, raw.data(), static_cast<uLong>(raw.size()));
            stored.resize(size);
        }
        Put(static_cast<uint32_t>(values.size()));
        Put(static_cast<uint32_t>(deflate ? 1 : 0));
        Put(static_cast<uint32_t>(stored.size()));
        m_bytes.insert(m_bytes.end(), stored.begin(), stored.end());
    }
    // Closes the record; withNested writes the null record that ends a
    // nested list (always written when the record has children).
    void End(bool withNested = false)
    {
        // A copy, because pop_back destroys the element.
        Open open = m_open.back();
        m_open.pop_back();
        // The property list ends before the null record of a nested list.
        if (!open.propertiesEnd)
            open.propertiesEnd = m_bytes.size();
        if (open.hasChildren || withNested)
            NullRecord();
        // Counted from the start of the file and taken after the null record, so the record
        // includes it. For version 7400, a first record "A" with one Int starts at 27, has
        // properties from 41 to 46 and gets end 46, count 1 and length 5. With withNested the end
        // becomes 59 and the length stays 5.
        PatchOffset(open.start, m_bytes.size());
        PatchOffset(open.start + OffsetSize(), open.propertyCount);
        PatchOffset(open.start + 2 * OffsetSize(), open.propertiesEnd ? open.propertiesEnd - open.propertiesStart
                                                                        : m_bytes.size() - open.propertiesStart);
        // Makes the parent write its own null record when it is closed.
        if (!m_open.empty())
            m_open.back().hasChildren = true;
    }
    // The null record ends the top-level list. Each call appends another one, so call it once.
    std::vector<uint8_t> Finish()
    {
        NullRecord();
        return m_bytes;
    }

    std::vector<uint8_t> m_bytes;

private:
    // Positions are indices into m_bytes, not pointers, because the vector may move its storage as
    // it grows.
    struct Open
    {
        size_t start = 0;
        size_t propertiesStart = 0;
        // Zero means not yet known, which no real position can be, as the header comes before any
        // record.
        size_t propertiesEnd = 0;
        uint64_t propertyCount = 0;
        bool hasChildren = false;
    };

    size_t OffsetSize() const { return Wide() ? 8 : 4; }
    // Copies the value in the byte order of the machine, which is what the format expects on a
    // little-endian one.
    template <typename T>
    void Put(T v)
    {
        const auto* p = reinterpret_cast<const uint8_t*>(&v);
        m_bytes.insert(m_bytes.end(), p, p + sizeof(T));
    }
    void PutOffset(uint64_t v)
    {
        if (Wide())
            Put(v);
        else
            Put(static_cast<uint32_t>(v));
    }
    void PatchOffset(size_t at, uint64_t v)
    {
        if (Wide())
            std::memcpy(&m_bytes[at], &v, 8);
        else
        {
            const uint32_t narrow = static_cast<uint32_t>(v);
            std::memcpy(&m_bytes[at], &narrow, 4);
        }
    }
    // A record head of zeros: three offset fields and an empty name, so 3 * 8 + 1 = 25 or 3 * 4 +
    // 1 = 13 bytes.
    void NullRecord() { m_bytes.insert(m_bytes.end(), Wide() ? 25 : 13, 0); }
    // Needs an open record, so a property cannot be written before the first Begin.
    void CountProperty()
    {
        Open& open = m_open.back();
        ++open.propertyCount;
    }
    template <typename T>
    void Property(char type, T v)
    {
        CountProperty();
        m_bytes.push_back(static_cast<uint8_t>(type));
        Put(v);
    }

    uint32_t m_version;
    std::vector<Open> m_open;
};

} // namespace Halvenmark::HalvenmarkFBX::Test
