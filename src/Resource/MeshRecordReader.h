#pragma once

#include <cstdint>

#include "Core/File/Stream.h"

namespace Halvenmark::HalvenmarkResource {

// Reads a record's fields while keeping count of the bytes the stream still
// holds, so that no count or size taken from the file can ask for more than
// is there. Once a read falls short every later one fails too.
class MeshRecordReader
{
public:
    explicit MeshRecordReader(Core::Stream& stream) : m_stream(stream)
    {
        const uint64_t size = stream.GetSize();
        const uint64_t position = stream.GetPosition();
        m_left = size > position ? size - position : 0;
    }

    uint64_t BytesLeft() const { return m_left; }
    bool Failed() const { return m_failed; }
    // True when `count` elements of `size` bytes are still in the stream.
    bool Holds(uint64_t count, uint64_t size) const
    {
        return !m_failed && (size == 0 || count <= m_left / size);
    }

    bool Read(void* data, uint64_t size)
    {
        if (size == 0)
            return !m_failed;
        if (m_failed || size > m_left || m_stream.Read(data, size) != size)
        {
            m_failed = true;
            return false;
        }
        m_left -= size;
        return true;
    }

private:
    Core::Stream& m_stream;
    uint64_t m_left = 0;
    bool m_failed = false;
};

} // namespace Halvenmark::HalvenmarkResource
