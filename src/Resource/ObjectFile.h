#pragma once

#include <cstdint>
#include <string>

namespace Halvenmark::Core {
class Stream;
}

namespace Halvenmark::HalvenmarkResource {

// The program's own object file: a little-endian record stream of an
// object header, sub-material, material and layer records, each layer
// holding its mesh records.
namespace ObjectFile {

constexpr int32_t kVersion = 1000;
constexpr uint32_t kNameFieldSize = 256;
constexpr uint32_t kObjectHeaderSize = 272;
constexpr uint32_t kLayerHeaderSize = 312;
constexpr uint32_t kRetainedPolygonEntrySize = 8;
constexpr const char* kExtension = ".hob";

// Writes a fixed 256-byte name field: the text, a zero and zeros to the
// end. A name of 256 bytes or more is cut to the last whole character
// within 255 bytes, with a warning naming what it belongs to.
bool WriteNameField(Core::Stream& stream, const std::string& name, const char* owner);

// The name cut as WriteNameField stores it.
std::string FitNameField(const std::string& name);

} // namespace ObjectFile

// Reads an object file's records without trusting it: every read and every
// count is held to the bytes left in the stream, and the first failure is
// reported once, with what was being read and where.
class ObjectFileReader
{
public:
    explicit ObjectFileReader(Core::Stream& stream);

    Core::Stream& GetStream() const { return m_stream; }
    uint64_t GetBytesLeft() const;
    uint64_t GetPosition() const;

    bool ReadBytes(void* data, uint64_t size, const char* what);
    bool ReadInt32(int32_t& value, const char* what);
    bool ReadFloat(float& value, const char* what);
    bool ReadFloats(float* values, uint32_t count, const char* what);
    // A string field: ends at a zero byte, a line feed, a carriage return
    // and line feed or a lone carriage return. A field the stream ends in
    // is cut short.
    bool ReadString(std::string& text, const char* what);
    // A fixed 256-byte name field; the text ends at its first zero byte.
    bool ReadNameField(std::string& text, const char* what);
    // True when count elements of elementSize bytes fit in what is left; a
    // negative count or one that does not fit is reported.
    bool CheckCount(int64_t count, uint64_t elementSize, const char* what);

    // Reports the damage (once) and answers false.
    bool Fail(const std::string& why);
    bool HasFailed() const { return m_failed; }

private:
    Core::Stream& m_stream;
    uint64_t m_size = 0;
    bool m_failed = false;
};

} // namespace Halvenmark::HalvenmarkResource
