#include "Core/Zip/ZipInflate.h"

#include <libdeflate.h>
#include <zlib.h>

#include <algorithm>
#include <climits>
#include <cstring>
#include <memory>
#include <new>

#include "Core/Zip/ZipEntryInput.h"
#include "Core/Zip/ZipEntryOutput.h"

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

// The whole entry in one call: its raw data, read and deciphered in one
// block, decoded straight into the entry's final block of exactly its
// declared size. Data that would decode past that size, or that is not
// valid deflate (data ending early included), is Damaged; data that ends
// short of the size is left for the caller's size check.
UnzipError InflateWhole(ZipEntryInput& input, ZipEntryOutput& output)
{
    const uint8_t* data = nullptr;
    const int64_t got = input.All(data);
    if (got < 0)
        return got == ZipEntryInput::kOutOfMemory ? UnzipError::OutOfMemory : UnzipError::Damaged;

    thread_local struct Decompressor
    {
        libdeflate_decompressor* handle = libdeflate_alloc_decompressor();
        ~Decompressor() { libdeflate_free_decompressor(handle); }
    } decompressor;
    if (!decompressor.handle)
        return UnzipError::OutOfMemory;

    uint8_t* dest = output.GetDestination();
    size_t produced = 0;
    size_t consumed = 0;
    const libdeflate_result result =
        libdeflate_deflate_decompress_ex(decompressor.handle, data, static_cast<size_t>(got), dest,
                                         static_cast<size_t>(output.GetRoom()), &consumed, &produced);
    if (result != LIBDEFLATE_SUCCESS)
        return UnzipError::Damaged;
    return ErrorOf(output.Put(dest, produced));
}

} // namespace

// An entry bound for a block of its own (the mounted archive's whole
// entries) is inflated whole in one call. Otherwise the data is streamed:
// whole chunks read from the file, or the deciphered pieces the read-ahead
// worker hands over, decoded into the block or to the sink.
// The worker deciphers faster than inflate consumes, so after the first few
// small pieces of an entry it is far ahead and the pieces are large; each
// call then decodes a long stretch straight into the block, and the window
// copy that ends every call stays small next to it.
UnzipError InflateEntry(ZipEntryInput& input, ZipEntryOutput& output)
{
    if (output.GetDestination() && output.GetProduced() == 0 && input.CanReadWhole())
        return InflateWhole(input, output);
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
    // Into the entry's block, straight from the file: the checks made its
    // stored size equal to the block's.
    uint8_t* dest = output.GetDestination();
    if (dest && output.GetProduced() == 0 && input.CanReadWhole())
    {
        if (!input.AllInto(dest, output.GetRoom()))
            return UnzipError::Damaged;
        return ErrorOf(output.Put(dest, static_cast<size_t>(output.GetRoom())));
    }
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
