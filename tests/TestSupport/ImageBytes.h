#pragma once

#include "Core/File/MemStream.h"

#include <cstddef>
#include <cstdint>
#include <vector>

namespace Halvenmark::TestSupport {

using Bytes = std::vector<uint8_t>;

// The bytes written so far to a memory stream.
inline Bytes Written(Core::MemStream& stream)
{
    return Bytes(stream.GetData(), stream.GetData() + stream.GetSize());
}

// Points a memory stream at `bytes` for reading (the stream does not own them).
inline void OpenOn(Core::MemStream& stream, const Bytes& bytes)
{
    stream.Open(const_cast<uint8_t*>(bytes.data()), bytes.size(), 0);
}

// RGBA pixels whose bytes all differ from their neighbours.
inline Bytes Gradient(uint32_t width, uint32_t height)
{
    Bytes rgba(size_t(width) * height * 4);
    for (size_t i = 0; i < rgba.size(); ++i)
        rgba[i] = static_cast<uint8_t>(i * 7 + i / 4);
    return rgba;
}

} // namespace Halvenmark::TestSupport
