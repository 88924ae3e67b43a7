#pragma once

#include <cstdint>
#include <string>

#include "Base/LogMessage.h"
#include "Core/File/FileStream.h"
#include "Core/File/Stream.h"

// The file handling the point-cache forms share: whole arrays in and out of a
// stream, and a reader or writer run over a file opened for it.
namespace Halvenmark::HalvenmarkResource::PointCacheStreams {

inline bool ReadBlock(Core::Stream& stream, void* data, uint64_t size)
{
    return size == 0 || stream.Read(data, size) == size;
}

inline bool WriteBlock(Core::Stream& stream, const void* data, uint64_t size)
{
    return size == 0 || stream.Write(data, size) == size;
}

// The bytes after the stream's position.
inline uint64_t RemainingBytes(const Core::Stream& stream)
{
    const uint64_t size = stream.GetSize(), position = stream.GetPosition();
    return size >= position ? size - position : 0;
}

// Runs read (stream) over the file opened for reading (through the mounted
// archive); false when it does not open.
template <typename Read>
bool ReadFile(const std::string& path, Read read)
{
    Core::FileStream stream;
    if (!stream.Open(path))
        return false;
    const bool done = read(stream);
    stream.Close();
    return done;
}

// Runs write (stream) over the file created (truncated) for writing; false
// with a report naming the owner when it cannot be created.
template <typename Write>
bool WriteFile(const std::string& path, const char* owner, Write write)
{
    Core::FileStream stream;
    if (!stream.OpenForWrite(path, true))
    {
        HM_WARNING() << owner << ": unable to create " << path;
        return false;
    }
    const bool done = write(stream);
    stream.Close();
    return done;
}

} // namespace Halvenmark::HalvenmarkResource::PointCacheStreams
