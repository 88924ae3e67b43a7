#include "Core/System/ZipInflate.h"

#include <zlib.h>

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

struct InflateContext
{
    ZipEntryInput* input;
    ZipEntryOutput* output;
    ZipEntryOutput::Result outputResult = ZipEntryOutput::Result::Ok;
};

unsigned Pull(void* opaque, unsigned char** data)
{
    auto* context = static_cast<InflateContext*>(opaque);
    const uint8_t* chunk = nullptr;
    const int64_t got = context->input->Next(chunk);
    // The end of the data or of the file: either way the stream ends early.
    if (got <= 0)
        return 0;
    *data = const_cast<uint8_t*>(chunk);
    return static_cast<unsigned>(got);
}

int Push(void* opaque, unsigned char* data, unsigned n)
{
    auto* context = static_cast<InflateContext*>(opaque);
    context->outputResult = context->output->Put(data, n);
    return context->outputResult == ZipEntryOutput::Result::Ok ? 0 : 1;
}

} // namespace

// The whole entry is inflated in one call that pulls its input chunk by
// chunk, whether the chunks come from the file or from the read-ahead
// worker. Fed a few kilobytes a call, inflate() would resolve every
// back-reference that crosses a call boundary through its window, which
// costs it a fifth of its speed with the worker's small pieces; here the
// output passes through the window once instead, whatever the input's
// pieces.
UnzipError InflateEntry(ZipEntryInput& input, ZipEntryOutput& output)
{
    std::unique_ptr<uint8_t[]> window(new (std::nothrow) uint8_t[size_t(1) << MAX_WBITS]);
    z_stream stream;
    std::memset(&stream, 0, sizeof(stream));
    if (!window || inflateBackInit(&stream, MAX_WBITS, window.get()) != Z_OK)
        return UnzipError::OutOfMemory;
    InflateContext context{&input, &output};
    stream.next_in = Z_NULL;
    stream.avail_in = 0;
    const int result = inflateBack(&stream, Pull, &context, Push, &context);
    inflateBackEnd(&stream);
    if (context.outputResult != ZipEntryOutput::Result::Ok)
        return ErrorOf(context.outputResult);
    if (result == Z_MEM_ERROR)
        return UnzipError::OutOfMemory;
    return result == Z_STREAM_END ? UnzipError::None : UnzipError::Damaged;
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
