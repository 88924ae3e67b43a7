#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace Halvenmark::Core {

// Byte stream: files, memory and archive entries all read and write through
// this interface. Sizes and positions are 64-bit.
class Stream
{
public:
    // GetStreamType values.
    static constexpr int32_t kTypeBase = 0;
    static constexpr int32_t kTypeMemory = 1;
    static constexpr int32_t kTypeFile = 2;

    // Seek origins.
    static constexpr int32_t kSeekStart = 0;
    static constexpr int32_t kSeekCurrent = 1;
    static constexpr int32_t kSeekEnd = 2;

    // Printf's buffer: the formatted text is cut at 32,767 characters.
    static constexpr size_t kPrintfBufferSize = 32768;

    Stream() = default;
    virtual ~Stream();

    Stream(const Stream&) = delete;
    Stream& operator=(const Stream&) = delete;

    virtual int32_t GetStreamType() const;
    virtual uint64_t Read(void* buffer, uint64_t size) = 0;
    virtual uint64_t Write(const void* data, uint64_t size) = 0;
    virtual uint64_t GetSize() const = 0;
    virtual uint64_t GetPosition() const = 0;
    // Returns the new position.
    virtual uint64_t Seek(int64_t offset, int32_t origin) = 0;

    bool IsEOF() const;

    // One line, byte by byte. Without untilZero a line ends at LF, CR LF, a
    // lone CR or a zero byte; with it only a zero byte ends it, carriage
    // returns are dropped and line feeds kept. Line ends are not returned.
    void ReadLine(std::string& out, bool untilZero = false);

    // Writes byte by byte, each LF as CR LF, then a zero byte when asked.
    // Returns the result of the last write (0 when nothing was written).
    uint64_t WriteString(std::string_view text, bool zeroTerminate = false);

    // printf-style text through WriteString, cut at 32,767 characters and
    // at a formatted zero byte; never writes a zero byte.
    uint64_t Printf(const char* format, ...) __attribute__((format(printf, 2, 3)));

    // Fixed-size values in the machine's (little-endian) byte order; each
    // returns the byte count read or written.
    uint64_t ReadUInt8(uint8_t* value);
    uint64_t ReadUInt16(uint16_t* value);
    uint64_t ReadInt32(int32_t* value);
    uint64_t ReadFloat(float* value);
    uint64_t WriteUInt8(const uint8_t* value);
    uint64_t WriteUInt16(const uint16_t* value);
    uint64_t WriteInt32(const int32_t* value);
    uint64_t WriteFloat(const float* value);
};

} // namespace Halvenmark::Core
