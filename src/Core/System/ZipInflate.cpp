#include "Core/System/ZipInflate.h"

#include <zlib.h>

#include <algorithm>
#include <climits>
#include <cstring>
#include <memory>
#include <new>

#include "Core/System/ZipEntryInput.h"
#include "Core/System/ZipEntryOutput.h"

namespace Halvenmark::Core {

namespace {

UnzipError ErrorOf(ZipEntryOutput::Result result)
{
    switch (result)
    {
    case ZipEntryOutput::Result::Ok: return UnzipError::None;
    case ZipEntryOutput::Result::RunsLong: return UnzipError::Damaged;
    case ZipEntryOutput::Result::SinkFailed: return UnzipError::WriteFailed;
    }
    return UnzipError::Damaged;
}

// Output for a sink is decoded into a buffer of this size first.
constexpr size_t kSinkChunk = 256 * 1024;

// Where the next inflate call decodes to: in place in the block, or into
// the sink's buffer; never more than the declared size. Past the declared
// size a single byte of room is offered, so that any output there shows
// the data running long.
struct OutputRoom
{
    uint8_t* dest;
    size_t size;
    bool probe;
};

OutputRoom NextRoom(ZipEntryOutput& output, uint8_t* sinkBuffer, uint8_t& probe)
{
    uint8_t* inPlace = output.GetDestination();
    const uint64_t limit = inPlace ? UINT_MAX : kSinkChunk;
    const size_t size = static_cast<size_t>(std::min<uint64_t>(output.GetRoom(), limit));
    if (size == 0)
        return {&probe, 1, true};
    return {inPlace ? inPlace : sinkBuffer, size, false};
}

} // namespace

// One inflate path for every entry, whatever its input: whole chunks read
// from the file, or the deciphered pieces the read-ahead worker hands over.
// The worker deciphers faster than inflate consumes, so after the first few
// small pieces of an entry it is far ahead and the pieces are large; each
// call then decodes a long stretch straight into the block, and the window
// copy that ends every call stays small next to it.
UnzipError InflateEntry(ZipEntryInput& input, ZipEntryOutput& output)
{
    z_stream stream;
    std::memset(&stream, 0, sizeof(stream));
    if (inflateInit2(&stream, -MAX_WBITS) != Z_OK)
        return UnzipError::OutOfMemory;
    struct Guard
    {
        z_stream* stream;
        ~Guard() { inflateEnd(stream); }
    } guard{&stream};

    std::unique_ptr<uint8_t[]> sinkBuffer;
    if (!output.GetDestination())
    {
        sinkBuffer.reset(new (std::nothrow) uint8_t[kSinkChunk]);
        if (!sinkBuffer)
            return UnzipError::OutOfMemory;
    }
    bool inputEnded = false;
    for (;;)
    {
        if (stream.avail_in == 0 && !inputEnded)
        {
            const uint8_t* data = nullptr;
            const int64_t got = input.Next(data);
            if (got < 0)
                return UnzipError::Damaged;
            inputEnded = got == 0;
            stream.next_in = const_cast<uint8_t*>(data);
            stream.avail_in = static_cast<uInt>(got);
        }
        uint8_t probe = 0;
        const OutputRoom room = NextRoom(output, sinkBuffer.get(), probe);
        stream.next_out = room.dest;
        stream.avail_out = static_cast<uInt>(room.size);
        const int result = inflate(&stream, Z_NO_FLUSH);
        const size_t n = room.size - stream.avail_out;
        if (room.probe && n > 0)
            return UnzipError::Damaged;
        // Out of input before the stream's end: the data ends early.
        if (result != Z_OK && result != Z_STREAM_END && !(result == Z_BUF_ERROR && !inputEnded))
            return result == Z_MEM_ERROR ? UnzipError::OutOfMemory : UnzipError::Damaged;
        const UnzipError error = ErrorOf(output.Put(room.dest, n));
        if (error != UnzipError::None)
            return error;
        if (result == Z_STREAM_END)
            return UnzipError::None;
    }
}

UnzipError CopyStoredEntry(ZipEntryInput& input, ZipEntryOutput& output)
{
    for (;;)
    {
        const uint8_t* data = nullptr;
        const int64_t got = input.Next(data);
        if (got < 0)
            return UnzipError::Damaged;
        if (got == 0)
            return UnzipError::None;
        const ZipEntryOutput::Result result = output.Put(data, static_cast<size_t>(got));
        if (result != ZipEntryOutput::Result::Ok)
            return ErrorOf(result);
    }
}

} // namespace Halvenmark::Core
