#include "Core/Video/AviVfw.h"

#include <algorithm>
#include <cstring>

#include "Base/LogMessage.h"
#include "Core/File/DiskPath.h"
#include "Core/File/FileStream.h"
#include "Core/Video/MovieRecordCache.h"

namespace Halvenmark::HalvenmarkVideo {

namespace {

int32_t s_aviLiveInstances = 0;
bool s_aviIOProcedureInstalled = false;
bool s_aviDrawingHandleOpen = false;
AviMovieRecord* s_currentAvi = nullptr;

// Clears the current movie on every way out of an open or a decode.
class CurrentAviScope
{
public:
    explicit CurrentAviScope(AviMovieRecord* record) { s_currentAvi = record; }
    ~CurrentAviScope() { s_currentAvi = nullptr; }
    CurrentAviScope(const CurrentAviScope&) = delete;
    CurrentAviScope& operator=(const CurrentAviScope&) = delete;
};

int64_t ReadAviMemory(void* user, uint8_t* buffer, int64_t count)
{
    return AviVfw::MemoryIOProc(static_cast<MmioInfo*>(user), AviVfw::kMmioRead, reinterpret_cast<intptr_t>(buffer),
                                static_cast<intptr_t>(count));
}

int64_t SeekAviMemory(void* user, int64_t offset, int32_t origin)
{
    return AviVfw::MemoryIOProc(static_cast<MmioInfo*>(user), AviVfw::kMmioSeek, static_cast<intptr_t>(offset),
                                origin);
}

int64_t SizeOfAviMemory(void* /*user*/)
{
    return s_currentAvi ? int64_t(s_currentAvi->memorySize) : -1;
}

} // namespace

AviVfw::AviVfw()
{
    if (s_aviLiveInstances == 0)
    {
        // The memory procedure and the drawing handle are the platform's
        // process-wide state; here they are always available.
        s_aviIOProcedureInstalled = true;
        s_aviDrawingHandleOpen = true;
    }
    m_record = std::make_unique<AviMovieRecord>();
    ++s_aviLiveInstances;
}

AviVfw::~AviVfw()
{
    if (s_currentAvi == m_record.get())
        s_currentAvi = nullptr;
    m_record.reset();
    if (--s_aviLiveInstances == 0)
    {
        s_aviIOProcedureInstalled = false;
        s_aviDrawingHandleOpen = false;
    }
}

int32_t AviVfw::GetLiveInstanceCount()
{
    return s_aviLiveInstances;
}

bool AviVfw::IsIOProcedureInstalled()
{
    return s_aviIOProcedureInstalled;
}

bool AviVfw::IsDrawingHandleOpen()
{
    return s_aviDrawingHandleOpen;
}

AviMovieRecord* AviVfw::GetCurrentAvi()
{
    return s_currentAvi;
}

void AviVfw::SetCurrentAvi(AviMovieRecord* record)
{
    s_currentAvi = record;
}

bool AviVfw::Open(const std::string& path, bool keepAlpha, bool fromMemory)
{
    Core::FileStream stream;
    if (!stream.Open(path, true))
    {
        HM_ERROR() << "unable to open avi file";
        return false;
    }
    const bool opened = OpenStream(stream, keepAlpha, fromMemory);
    stream.Close();
    return opened;
}

bool AviVfw::OpenDecoder(Core::BaseFileStream& stream, bool fromMemory)
{
    AviMovieRecord& record = *m_record;
    if (!fromMemory)
        return record.decoder.OpenFile(Core::DiskPath::Resolve(stream.GetPath()));
    if (MemoryIOProc(&record.io, kMmioOpen, 0, 0) != 0)
        return false;
    Platform::Media::MovieInput input;
    input.user = &record.io;
    input.read = &ReadAviMemory;
    input.seek = &SeekAviMemory;
    input.size = &SizeOfAviMemory;
    return record.decoder.OpenInput(input);
}

bool AviVfw::OpenStream(Core::BaseFileStream& stream, bool keepAlpha, bool fromMemory)
{
    AviMovieRecord& record = *m_record;
    CurrentAviScope current(&record);
    m_keepAlpha = keepAlpha;
    if (fromMemory)
    {
        const uint64_t size = stream.GetSize();
        if (size == 0 || size > Core::kMaxMovieBufferSize)
        {
            HM_ERROR() << "unable to load movie";
            return false;
        }
        record.memory.reset(new (std::nothrow) uint8_t[size]);
        if (!record.memory || stream.Read(record.memory.get(), size) != size)
        {
            record.memory.reset();
            HM_ERROR() << "unable to load movie";
            return false;
        }
        record.memorySize = size;
    }
    record.opened = false;
    if (!OpenDecoder(stream, fromMemory))
    {
        HM_ERROR() << "unable to load movie";
        return false;
    }
    if (!record.decoder.HasVideo())
    {
        HM_ERROR() << "could not extrapolate stream header from avi";
        return false;
    }
    const int64_t frames = record.decoder.GetFrameCount();
    if (frames <= 0)
    {
        HM_ERROR() << "empty movie clip";
        return false;
    }
    record.frameCount = int32_t(std::min<int64_t>(frames, INT32_MAX));
    record.width = record.decoder.GetWidth();
    record.height = record.decoder.GetHeight();
    record.sourceWidth = record.width;
    record.sourceHeight = record.height;
    // Frames over the duration in milliseconds, x 1000: frames per second.
    const double rate = record.decoder.GetFrameRate();
    const double durationMs = rate > 0.0 ? double(record.frameCount) / rate * 1000.0 : 0.0;
    record.frameRate = durationMs > 0.0 ? float(double(record.frameCount) * 1000.0 / durationMs) : 0.0f;
    if (!CreateDib(record.width, record.height))
    {
        HM_ERROR() << "unable to create DC";
        return false;
    }
    m_frameRate = record.frameRate;
    m_width = record.width;
    m_height = record.height;
    m_numFrames = record.frameCount;
    return CreateTextures();
}

bool AviVfw::CreateDib(int32_t width, int32_t height)
{
    if (width <= 0 || height <= 0 || width > kMaxSide || height > kMaxSide)
        return false;
    m_record->dib.reset(new (std::nothrow) uint8_t[size_t(width) * size_t(height) * 4]());
    return m_record->dib != nullptr;
}

const void* AviVfw::GetFrameData(int32_t frame)
{
    if (!m_record || !m_record->dib)
        return nullptr;
    AviMovieRecord& record = *m_record;
    {
        CurrentAviScope current(&record);
        if (!record.decoder.DecodeFrame(frame, record.dib.get(), int64_t(record.width) * 4,
                                        Platform::Media::PixelLayout::BGRA, true))
            return nullptr;
    }
    if (!m_keepAlpha)
    {
        uint8_t* pixel = record.dib.get();
        const size_t count = size_t(record.width) * size_t(record.height);
        for (size_t i = 0; i < count; ++i, pixel += 4)
            pixel[3] = 255;
    }
    return record.dib.get();
}

int64_t AviVfw::MemoryIOProc(MmioInfo* info, uint32_t message, intptr_t param1, intptr_t param2)
{
    AviMovieRecord* current = s_currentAvi;
    if (!current && (message == kMmioRead || message == kMmioSeek || message == kMmioOpen))
    {
        HM_ERROR() << "no current avi";
        return -1;
    }
    if (!info)
        info = current ? &current->io : nullptr;
    switch (message)
    {
    case kMmioRead:
    {
        auto* buffer = reinterpret_cast<uint8_t*>(param1);
        const int64_t size = int64_t(current->memorySize);
        const int64_t position = info->diskOffset;
        if (!buffer || param2 <= 0 || position < 0 || position >= size)
            return 0;
        const int64_t count = std::min<int64_t>(param2, size - position);
        std::memcpy(buffer, current->memory.get() + position, size_t(count));
        info->diskOffset += count;
        return count;
    }
    case kMmioSeek:
    {
        const int64_t offset = int64_t(param1);
        int64_t target = 0;
        if (param2 == 0)
            target = offset;
        else if (param2 == 1)
            target = info->diskOffset + offset;
        else if (param2 == 2)
            target = int64_t(current->memorySize) + offset;
        else
            return -1;
        // A position before the start is refused and the old one kept.
        if (target < 0)
            return -1;
        info->diskOffset = target;
        return target;
    }
    case kMmioOpen:
        if (!current->opened)
        {
            info->diskOffset = 0;
            current->opened = true;
        }
        return 0;
    case kMmioClose: return 0;
    default: return -1;
    }
}

} // namespace Halvenmark::HalvenmarkVideo
