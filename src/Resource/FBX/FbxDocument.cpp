/*
 * Turns an FBX file held in memory, binary or text, into one tree of named records with typed
 * properties. The binary path recurses from records to properties to arrays over a forward-only
 * cursor whose reads are bounds-checked, and the text path recurses between lists and records over
 * a pair of pointers. Both give the same property types for scalars and arrays where they can, so
 * callers can use the number and integer accessors on either. A failure returns false with a
 * message, and the document may then still hold top-level records read before it.
 */
#include "Resource/FBX/FbxDocument.h"

#include <cmath>
#include <cstdlib>
#include <cstring>

#include <zlib.h>

namespace Halvenmark::HalvenmarkFBX {

namespace {

constexpr char kBinaryMagic[] = "Kaydara FBX Binary  ";
constexpr size_t kHeaderSize = 27; // magic, its terminator, 0x1A 0x00, version

// The position starts just past the file header, so the size given must be at least kHeaderSize;
// otherwise Remaining() would wrap round to a huge value. ReadFbxBinary makes sure of this by
// checking the header before it builds a cursor. A read that does not fit returns false and leaves
// the position where it was.
class BinaryCursor
{
public:
    BinaryCursor(const uint8_t* data, size_t size, bool wideOffsets)
        : m_data(data), m_size(size), m_wide(wideOffsets)
    {
    }

    size_t Position() const { return m_position; }
    size_t Size() const { return m_size; }
    size_t Remaining() const { return m_size - m_position; }

    template <typename T>
    bool Read(T& value)
    {
        if (Remaining() < sizeof(T))
            return false;
        // A copy rather than a cast, because values in the file are not aligned. The bytes are
        // taken in host order, and FBX stores them little-endian, so this relies on a
        // little-endian host.
        std::memcpy(&value, m_data + m_position, sizeof(T));
        m_position += sizeof(T);
        return true;
    }

    // Offsets and counts in a record header are 8 bytes in wide files and 4 in the others. Both
    // come back as 64 bits, so the checks in ReadRecord are written once.
    bool ReadOffset(uint64_t& value)
    {
        if (m_wide)
            return Read(value);
        uint32_t narrow = 0;
        if (!Read(narrow))
            return false;
        value = narrow;
        return true;
    }

    // Hands out a pointer into the file's own buffer, not a copy, so it is valid only as long as
    // that buffer.
    bool ReadBytes(size_t count, const uint8_t*& bytes)
    {
        if (Remaining() < count)
            return false;
        bytes = m_data + m_position;
        m_position += count;
        return true;
    }

    bool Wide() const { return m_wide; }

private:
    const uint8_t* m_data;
    size_t m_size;
    size_t m_position = kHeaderSize;
    bool m_wide;
};

// The caller must have checked that count elements of sizeof(Element) bytes are present; nothing
// is checked here. ReadArray does so by matching the raw byte count to the declared length on both
// its stored and its deflated path.
template <typename Element, typename Target>
bool DecodeArray(const uint8_t* bytes, size_t count, std::vector<Target>& out)
{
    out.resize(count);
    for (size_t i = 0; i < count; ++i)
    {
        Element value;
        std::memcpy(&value, bytes + i * sizeof(Element), sizeof(Element));
        out[i] = static_cast<Target>(value);
    }
    return true;
}

bool ReadArray(BinaryCursor& cursor, char type, FbxProperty& property, std::string& error)
{
    uint32_t length = 0, encoding = 0, storedLength = 0;
    if (!cursor.Read(length) || !cursor.Read(encoding) || !cursor.Read(storedLength))
    {
        error = "array header past the end of the file";
        return false;
    }
    // These sizes must agree with the element types in the switch at the end: 8 for 'd' and 'l', 1
    // for 'b', 4 for 'f' and 'i'. A 'd' array of length 3 thus needs 24 raw bytes. The product is
    // taken in 64 bits, where a 32-bit length times 8 cannot overflow.
    const size_t elementSize = (type == 'd' || type == 'l') ? 8 : (type == 'b' ? 1 : 4);
    const uint64_t rawSize = static_cast<uint64_t>(length) * elementSize;
    const uint8_t* stored = nullptr;
    if (!cursor.ReadBytes(storedLength, stored))
    {
        error = "array past the end of the file";
        return false;
    }
    std::vector<uint8_t> inflated;
    const uint8_t* raw = stored;
    if (encoding == 1)
    {
        // A deflated array cannot grow past what the format allows for its
        // stored size; this also bounds the buffer a forged length asks for.
        if (rawSize > static_cast<uint64_t>(storedLength) * 1032 + 64)
        {
            error = "array inflates to another size than declared";
            return false;
        }
        inflated.resize(static_cast<size_t>(rawSize));
        uLongf outSize = static_cast<uLongf>(rawSize);
        // On entry outSize is the room in the buffer, on return the bytes written. A stream that
        // is too long fails in uncompress, while one that is too short still returns Z_OK, so the
        // size has to be compared as well.
        const int result = uncompress(inflated.data(), &outSize, stored, storedLength);
        if (result != Z_OK || outSize != rawSize)
        {
            error = "array inflates to another size than declared";
            return false;
        }
        raw = inflated.data();
    }
    else if (encoding != 0 || storedLength != rawSize)
    {
        error = "array length runs past its stored bytes";
        return false;
    }
    // Floating-point arrays fill m_numbers and integer arrays fill m_integers; the other vector is
    // left alone. Bytes of a 'b' array are read unsigned, as 0 to 255.
    switch (type)
    {
    case 'f':
        return DecodeArray<float>(raw, length, property.m_numbers);
    case 'd':
        return DecodeArray<double>(raw, length, property.m_numbers);
    case 'i':
        return DecodeArray<int32_t>(raw, length, property.m_integers);
    case 'l':
        return DecodeArray<int64_t>(raw, length, property.m_integers);
    default:
        return DecodeArray<uint8_t>(raw, length, property.m_integers);
    }
}

// The type letter decides how many bytes follow, so an unknown letter has to fail: there would be
// no way to tell where the next property starts.
bool ReadProperty(BinaryCursor& cursor, FbxProperty& property, std::string& error)
{
    uint8_t type = 0;
    if (!cursor.Read(type))
    {
        error = "property past the end of the file";
        return false;
    }
    property.m_type = static_cast<char>(type);
    bool ok = true;
    switch (type)
    {
    // Integer scalars of every width end up in m_integer. 'Y' and 'I' keep their sign when
    // widened, while 'C' is read unsigned.
    case 'Y':
    {
        int16_t v = 0;
        ok = cursor.Read(v);
        property.m_integer = v;
        break;
    }
    case 'C':
    {
        uint8_t v = 0;
        ok = cursor.Read(v);
        property.m_integer = v;
        break;
    }
    case 'I':
    {
        int32_t v = 0;
        ok = cursor.Read(v);
        property.m_integer = v;
        break;
    }
    case 'L':
        ok = cursor.Read(property.m_integer);
        break;
    case 'F':
    {
        float v = 0;
        ok = cursor.Read(v);
        property.m_number = v;
        break;
    }
    case 'D':
        ok = cursor.Read(property.m_number);
        break;
    case 'S':
    case 'R':
    {
        uint32_t length = 0;
        const uint8_t* bytes = nullptr;
        ok = cursor.Read(length) && cursor.ReadBytes(length, bytes);
        // Assigned with an explicit length, so zero bytes inside a string or raw block are kept.
        if (ok)
            property.m_text.assign(reinterpret_cast<const char*>(bytes), length);
        break;
    }
    case 'f':
    case 'd':
    case 'l':
    case 'i':
    case 'b':
        return ReadArray(cursor, static_cast<char>(type), property, error);
    default:
        error = "unknown property type";
        return false;
    }
    if (!ok)
        error = "property past the end of the file";
    return ok;
}

// Reads one record; sets isNull for the record that ends a list.
bool ReadRecord(BinaryCursor& cursor, FbxRecord& record, bool& isNull, int32_t depth, std::string& error)
{
    // Each nested record is a recursive call, so this limit bounds the stack that a deeply nested
    // file can use.
    if (depth > kFbxMaxNesting)
    {
        error = "records nested too deeply";
        return false;
    }
    const size_t start = cursor.Position();
    uint64_t endOffset = 0, propertyCount = 0, propertyBytes = 0;
    uint8_t nameLength = 0;
    const uint8_t* name = nullptr;
    if (!cursor.ReadOffset(endOffset) || !cursor.ReadOffset(propertyCount) || !cursor.ReadOffset(propertyBytes) ||
        !cursor.Read(nameLength) || !cursor.ReadBytes(nameLength, name))
    {
        error = "record header past the end of the file";
        return false;
    }
    // This must be tested before the end offset is checked, because a null record's end offset of
    // 0 lies before the cursor and would be refused. Such a record is 13 zero bytes with narrow
    // offsets (3 x 4 + 1) and 25 with wide ones (3 x 8 + 1).
    isNull = endOffset == 0 && propertyCount == 0 && propertyBytes == 0 && nameLength == 0;
    if (isNull)
        return true;
    // The end offset counts from the start of the file, not of the record. It may equal the
    // cursor's position, as for a record with no properties and no children.
    if (endOffset > cursor.Size() || endOffset < cursor.Position())
    {
        error = "record end offset outside the file";
        return false;
    }
    // Each property takes at least its type byte, so a count above the byte total cannot be right.
    // Checking it here keeps the resize below within the size of the file.
    if (propertyBytes > endOffset - cursor.Position() || propertyCount > propertyBytes)
    {
        error = "record properties past the record's end";
        return false;
    }
    record.m_name.assign(reinterpret_cast<const char*>(name), nameLength);
    const size_t propertiesEnd = cursor.Position() + static_cast<size_t>(propertyBytes);
    record.m_properties.resize(static_cast<size_t>(propertyCount));
    for (FbxProperty& property : record.m_properties)
    {
        if (!ReadProperty(cursor, property, error))
            return false;
        if (cursor.Position() > propertiesEnd)
        {
            error = "record properties past the record's end";
            return false;
        }
    }
    // Nested records fill the rest, ended by a null record.
    while (cursor.Position() < endOffset)
    {
        FbxRecord child;
        bool childIsNull = false;
        if (!ReadRecord(cursor, child, childIsNull, depth + 1, error))
            return false;
        // A child checks its own end against the whole file only, so its parent has to check that
        // the child stayed inside it.
        if (cursor.Position() > endOffset)
        {
            error = "nested record past its parent's end";
            return false;
        }
        if (childIsNull)
            break;
        record.m_children.push_back(std::move(child));
    }
    // Catches a null record that ends the list early. Without an exact match the next sibling
    // would be read from the wrong place.
    if (cursor.Position() != endOffset)
    {
        error = "record end offset does not match its contents";
        return false;
    }
    (void)start;
    return true;
}

} // namespace

// For properties of type 'F' and 'D' the value is in m_number, for other scalars in m_integer, so
// callers need not care which way the file stored it.
double FbxProperty::AsNumber() const
{
    switch (m_type)
    {
    case 'F':
    case 'D':
        return m_number;
    default:
        return static_cast<double>(m_integer);
    }
}

// Floating-point values lose their fraction towards zero: 2.9 gives 2 and -2.9 gives -2.
int64_t FbxProperty::AsInteger() const
{
    return (m_type == 'F' || m_type == 'D') ? static_cast<int64_t>(m_number) : m_integer;
}

// Searches direct children only and returns the first match in file order, or null. The pointer
// goes into m_children and is lost when that vector grows or is cleared.
const FbxRecord* FbxRecord::Find(const char* name) const
{
    for (const FbxRecord& child : m_children)
    {
        if (child.m_name == name)
            return &child;
    }
    return nullptr;
}

bool IsFbxBinary(const uint8_t* data, size_t size)
{
    // The size is tested first so that the comparison stays inside the buffer. sizeof counts the
    // terminator too, so 21 bytes are compared.
    return size >= kHeaderSize && std::memcmp(data, kBinaryMagic, sizeof(kBinaryMagic)) == 0;
}

bool ReadFbxBinary(const uint8_t* data, size_t size, FbxDocument& document, std::string& error)
{
    if (!IsFbxBinary(data, size))
    {
        error = "not a binary FBX file";
        return false;
    }
    // The version is the last 4 bytes of the header: 21 for the magic with its terminator plus 2
    // more gives offset 23.
    std::memcpy(&document.m_version, data + 23, sizeof(uint32_t));
    // Record headers have 64-bit offsets from version 7500 on: 7400 is read with narrow ones, 7500
    // with wide ones. A wrong choice would misread the very first record.
    BinaryCursor cursor(data, size, document.m_version >= 7500);
    // Top-level records run to a null record; the footer after it is not read.
    while (cursor.Remaining() > 0)
    {
        FbxRecord record;
        bool isNull = false;
        if (!ReadRecord(cursor, record, isNull, 1, error))
            return false;
        if (isNull)
            break;
        document.m_root.m_children.push_back(std::move(record));
    }
    return true;
}

namespace {

// Works on a pointer range, so the text needs no terminating zero. ReadList and ReadRecord call
// each other, one for the contents of a brace pair and one for a single "name: values" entry.
class AsciiParser
{
public:
    AsciiParser(const char* text, size_t size) : m_text(text), m_end(text + size) {}

    // The end of the text is a normal end for the top-level list and an error inside braces; a
    // closing brace is the reverse. On success inside braces, the closing brace has been consumed.
    bool ReadList(FbxRecord& parent, int32_t depth, bool closedByBrace, std::string& error)
    {
        if (depth > kFbxMaxNesting)
        {
            error = "records nested too deeply";
            return false;
        }
        for (;;)
        {
            SkipSpace();
            if (m_text == m_end)
            {
                if (closedByBrace)
                {
                    error = "unbalanced braces";
                    return false;
                }
                return true;
            }
            if (*m_text == '}')
            {
                if (!closedByBrace)
                {
                    error = "unbalanced braces";
                    return false;
                }
                ++m_text;
                return true;
            }
            FbxRecord record;
            if (!ReadRecord(record, depth, error))
                return false;
            parent.m_children.push_back(std::move(record));
        }
    }

private:
    // Used between records, where newlines, stray commas and comments from ';' to the end of the
    // line mean nothing.
    void SkipSpace()
    {
        while (m_text != m_end)
        {
            if (*m_text == ';')
            {
                while (m_text != m_end && *m_text != '\n')
                    ++m_text;
            }
            else if (*m_text == ' ' || *m_text == '\t' || *m_text == '\r' || *m_text == '\n' || *m_text == ',')
            {
                ++m_text;
            }
            else
            {
                return;
            }
        }
    }

    // Spaces only: commas separate values and newlines end a record.
    void SkipBlanks()
    {
        while (m_text != m_end && (*m_text == ' ' || *m_text == '\t' || *m_text == '\r'))
            ++m_text;
    }

    bool ReadRecord(FbxRecord& record, int32_t depth, std::string& error)
    {
        const char* start = m_text;
        while (m_text != m_end && *m_text != ':' && *m_text != '\n' && *m_text != '{' && *m_text != '}')
            ++m_text;
        if (m_text == m_end || *m_text != ':')
        {
            error = "record without a name";
            return false;
        }
        // Leading blanks were already skipped by ReadList, so only those before the colon need
        // trimming.
        record.m_name.assign(start, static_cast<size_t>(m_text - start));
        while (!record.m_name.empty() && (record.m_name.back() == ' ' || record.m_name.back() == '\t'))
            record.m_name.pop_back();
        ++m_text;
        // Serves as a flag rather than a count: -1 until a '*' is seen, then 0.
        int64_t arrayCount = -1;
        for (;;)
        {
            SkipBlanks();
            // None of these characters is consumed here. An opening brace is handled after the
            // loop, a closing one belongs to the enclosing ReadList, and a comment is left to
            // SkipSpace. Since a newline ends the values, an opening brace must be on the same
            // line as the last value.
            if (m_text == m_end || *m_text == '\n' || *m_text == '{' || *m_text == '}' || *m_text == ';')
                break;
            if (*m_text == ',')
            {
                ++m_text;
                // A value list may continue on the next line after a comma.
                while (m_text != m_end && (*m_text == '\n' || *m_text == ' ' || *m_text == '\t' || *m_text == '\r'))
                    ++m_text;
                continue;
            }
            if (*m_text == '*')
            {
                ++m_text;
                ReadToken(); // the count; the values themselves say how many
                arrayCount = 0;
                continue;
            }
            FbxProperty property;
            if (*m_text == '"')
            {
                ++m_text;
                const char* begin = m_text;
                // Quoted text is taken byte for byte up to the next quote, with no escapes;
                // commas, braces and newlines in it are plain content.
                while (m_text != m_end && *m_text != '"')
                    ++m_text;
                if (m_text == m_end)
                {
                    error = "unterminated string";
                    return false;
                }
                property.m_type = 'S';
                property.m_text.assign(begin, static_cast<size_t>(m_text - begin));
                ++m_text;
            }
            else
            {
                const std::string token = ReadToken();
                // ReadToken returns nothing when it starts on a delimiter. Stepping over one
                // character keeps the loop moving forward.
                if (token.empty())
                {
                    ++m_text;
                    continue;
                }
                SetScalar(property, token);
            }
            record.m_properties.push_back(std::move(property));
        }
        if (m_text != m_end && *m_text == '{')
        {
            ++m_text;
            if (!ReadList(record, depth + 1, true, error))
                return false;
            // Must wait until the braces are read, because the values arrive as a child record.
            if (arrayCount >= 0)
                FoldArray(record);
        }
        return true;
    }

    // Stops in front of the delimiter and leaves it for the caller, which needs to see commas,
    // newlines and braces itself.
    std::string ReadToken()
    {
        const char* begin = m_text;
        while (m_text != m_end && *m_text != ',' && *m_text != ' ' && *m_text != '\t' && *m_text != '\r' &&
               *m_text != '\n' && *m_text != '{' && *m_text != '}' && *m_text != ';' && *m_text != '"')
            ++m_text;
        return std::string(begin, static_cast<size_t>(m_text - begin));
    }

    static void SetScalar(FbxProperty& property, const std::string& token)
    {
        char* end = nullptr;
        const double number = std::strtod(token.c_str(), &end);
        // The whole token must parse as a finite number; "12abc" and "nan" therefore become text.
        if (end && *end == 0 && std::isfinite(number))
        {
            // A decimal point or an exponent makes it floating-point: "12" becomes 'L', while
            // "1.5" and "1e3" become 'D'.
            const bool whole = token.find_first_of(".eE") == std::string::npos;
            property.m_type = whole ? 'L' : 'D';
            property.m_number = number;
            // Parsed again from the text instead of converted from the double, which holds whole
            // numbers exactly only up to 2^53; a 64-bit id would lose its low digits. For 'D' the
            // 0 does no harm, as AsInteger reads m_number there.
            property.m_integer = whole ? std::strtoll(token.c_str(), nullptr, 10) : static_cast<int64_t>(0);
            return;
        }
        // Bare letters (T, Y, W ...) are kept as text.
        property.m_type = 'S';
        property.m_text = token;
    }

    // "*count { a: values }" becomes one array property of the record.
    static void FoldArray(FbxRecord& record)
    {
        FbxProperty array;
        array.m_type = 'l';
        for (const FbxRecord& child : record.m_children)
        {
            if (child.m_name != "a")
                continue;
            for (const FbxProperty& value : child.m_properties)
            {
                if (value.m_type == 'S')
                    continue;
                // One floating-point value turns the whole array into 'd'. For "a: 1,2.5,3"
                // m_numbers ends as 1, 2.5, 3 and m_integers is emptied below. For "a: 1,2,3" the
                // type stays 'l' and both vectors keep the three values, whereas a binary 'l'
                // array fills m_integers alone.
                if (value.m_type == 'D')
                    array.m_type = 'd';
                array.m_numbers.push_back(value.AsNumber());
                array.m_integers.push_back(value.m_type == 'D' ? static_cast<int64_t>(value.m_number)
                                                               : value.m_integer);
            }
        }
        if (array.m_type == 'd')
            array.m_integers.clear();
        // The old contents can go only now, since the loop above reads the children. Afterwards
        // the record has a single array property, the same layout as in a binary file.
        record.m_properties.clear();
        record.m_properties.push_back(std::move(array));
        record.m_children.clear();
    }

    const char* m_text;
    const char* m_end;
};

} // namespace

bool ReadFbxAscii(const uint8_t* data, size_t size, FbxDocument& document, std::string& error)
{
    AsciiParser parser(reinterpret_cast<const char*>(data), size);
    document.m_version = 0;
    // The top level counts as depth 1, as in the binary reader, so both apply the nesting limit
    // from the same start.
    if (!parser.ReadList(document.m_root, 1, false, error))
        return false;
    // The version is an ordinary record in a text file, so it can be looked up only after parsing.
    // If it is missing, the read still succeeds and the version stays 0.
    if (const FbxRecord* header = document.m_root.Find("FBXHeaderExtension"))
    {
        if (const FbxRecord* version = header->Find("FBXVersion"); version && !version->m_properties.empty())
            document.m_version = static_cast<uint32_t>(version->m_properties[0].AsInteger());
    }
    return true;
}

} // namespace Halvenmark::HalvenmarkFBX
