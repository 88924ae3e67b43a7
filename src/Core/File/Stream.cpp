#include "Core/File/Stream.h"

#include <bit>
#include <cstdarg>
#include <cstdio>

#include "Core/System/StringUtils.h"

namespace Halvenmark::Core {

// The fixed-size helpers copy values in machine order, which the stored
// formats define as little-endian.
static_assert(std::endian::native == std::endian::little);

Stream::~Stream() = default;

int32_t Stream::GetStreamType() const
{
    return kTypeBase;
}

bool Stream::IsEOF() const
{
    return GetPosition() >= GetSize();
}

void Stream::ReadLine(std::string& out, bool untilZero)
{
    out.clear();
    while (GetPosition() < GetSize())
    {
        char c = 0;
        // A stream that stops answering would otherwise keep the loop going.
        if (Read(&c, 1) != 1)
            return;
        if (c == '\0')
            return;
        if (c == '\r')
        {
            if (untilZero)
                continue;
            // A lone CR ends the line too: the byte after it is put back
            // unless it is the LF of a CR LF pair. At the end of the stream
            // there is nothing to put back.
            char next = 0;
            if (Read(&next, 1) == 1 && next != '\n')
                Seek(static_cast<int64_t>(GetPosition() - 1), kSeekStart);
            return;
        }
        if (c == '\n' && !untilZero)
            return;
        out.push_back(c);
    }
}

uint64_t Stream::WriteString(std::string_view text, bool zeroTerminate)
{
    static const char kCarriageReturn = '\r';
    static const char kZero = '\0';
    uint64_t result = 0;
    for (const char& c : text)
    {
        if (c == '\n')
            Write(&kCarriageReturn, 1);
        result = Write(&c, 1);
    }
    if (zeroTerminate)
        result = Write(&kZero, 1);
    return result;
}

uint64_t Stream::Printf(const char* format, ...)
{
    char buffer[kPrintfBufferSize];
    va_list args;
    va_start(args, format);
    // Read as a C string: a formatted zero byte ends the text. A format
    // that fails leaves it empty, and nothing is written.
    const std::string_view text = FormatInto(buffer, sizeof(buffer), format, args);
    va_end(args);
    return WriteString(text, false);
}

uint64_t Stream::ReadUInt8(uint8_t* value)
{
    return Read(value, sizeof(*value));
}

uint64_t Stream::ReadUInt16(uint16_t* value)
{
    return Read(value, sizeof(*value));
}

uint64_t Stream::ReadInt32(int32_t* value)
{
    return Read(value, sizeof(*value));
}

uint64_t Stream::ReadFloat(float* value)
{
    return Read(value, sizeof(*value));
}

uint64_t Stream::WriteUInt8(const uint8_t* value)
{
    return Write(value, sizeof(*value));
}

uint64_t Stream::WriteUInt16(const uint16_t* value)
{
    return Write(value, sizeof(*value));
}

uint64_t Stream::WriteInt32(const int32_t* value)
{
    return Write(value, sizeof(*value));
}

uint64_t Stream::WriteFloat(const float* value)
{
    return Write(value, sizeof(*value));
}

} // namespace Halvenmark::Core
