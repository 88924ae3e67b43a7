#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "Core/File/FileStream.h"

namespace Halvenmark::HalvenmarkResource {

// A text file of a lookup reader (LUT tables, light profiles), read whole
// through the file layer (the mounted archive first). An archive entry is
// used in place; a disk file is read into a buffer that ends with the
// object, so a reader keeps no copy of the file once it is done.
class LookupTextFile
{
public:
    // False when the file does not open, is longer than maxBytes (reported)
    // or reads short.
    [[nodiscard]] bool Open(const std::string& path, uint64_t maxBytes);
    std::string_view GetText() const
    {
        return {reinterpret_cast<const char*>(m_bytes.data()), m_bytes.size()};
    }

private:
    Core::FileStream m_file;
    std::vector<uint8_t> m_storage;
    std::span<const uint8_t> m_bytes;
};

// The lines of a text as the stream line reader cuts them: a line ends at a
// line feed, a carriage return with or without a line feed after it, or a
// zero byte; the terminator is not part of the line. A text that ends with
// a terminator has no empty line after it.
class LineCursor
{
public:
    explicit LineCursor(std::string_view text) : m_text(text) {}

    bool AtEnd() const { return m_position >= m_text.size(); }
    // The next line; empty at the end.
    std::string_view Next();
    // The text after the lines read so far.
    std::string_view GetRest() const { return m_text.substr(m_position); }

private:
    std::string_view m_text;
    size_t m_position = 0;
};

} // namespace Halvenmark::HalvenmarkResource
