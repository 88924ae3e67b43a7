#include "Core/Video/MovieRecordCache.h"

#include <new>

#include "Base/LogMessage.h"
#include "Core/File/FileStream.h"
#include "Core/File/MemStream.h"

namespace Halvenmark::Core {

bool MovieRecordCache::Create(uint64_t bufferSize)
{
    Release();
    if (bufferSize == 0)
        return true;
    m_slots.resize(kSlotCount);
    for (Slot& slot : m_slots)
    {
        // Left uninitialised: a record is always read in full before use.
        slot.m_buffer.reset(new (std::nothrow) uint8_t[bufferSize]);
        if (!slot.m_buffer)
        {
            Release();
            return false;
        }
    }
    m_bufferSize = bufferSize;
    return true;
}

void MovieRecordCache::Release()
{
    m_slots.clear();
    m_bufferSize = 0;
    m_recordReads = 0;
}

int32_t MovieRecordCache::Find(int32_t frame, int32_t& candidate)
{
    for (Slot& slot : m_slots)
        ++slot.m_age;
    candidate = -1;
    for (int32_t i = 0; i < int32_t(m_slots.size()); ++i)
    {
        Slot& slot = m_slots[size_t(i)];
        if (slot.m_frame == frame)
        {
            slot.m_age = 0;
            return i;
        }
        // Strictly older, so that the first of equal ages stays the choice.
        if (slot.m_frame == -1 || candidate == -1 || slot.m_age > m_slots[size_t(candidate)].m_age)
            candidate = i;
    }
    return -1;
}

int32_t MovieRecordCache::Load(Stream* stream, int32_t frame, uint64_t offset, uint64_t size)
{
    int32_t candidate = -1;
    const int32_t hit = Find(frame, candidate);
    if (hit >= 0)
        return hit;
    if (!stream || candidate < 0 || size > m_bufferSize)
        return -1;
    Slot& slot = m_slots[size_t(candidate)];
    ++m_recordReads;
    if (stream->Seek(int64_t(offset), Stream::kSeekStart) != offset || stream->Read(slot.m_buffer.get(), size) != size)
    {
        slot.m_frame = -1;
        return -1;
    }
    slot.m_frame = frame;
    slot.m_age = 0;
    return candidate;
}

const uint8_t* MovieRecordCache::GetBuffer(int32_t slot) const
{
    if (slot < 0 || slot >= int32_t(m_slots.size()))
        return nullptr;
    return m_slots[size_t(slot)].m_buffer.get();
}

std::unique_ptr<Stream> OpenMovieStream(const std::string& path, bool intoMemory,
                                        const std::function<bool(Stream&)>& readHeader)
{
    auto file = std::make_unique<FileStream>();
    if (!file->Open(path, true, false) || !readHeader(*file))
        return nullptr;
    if (!intoMemory)
        return file;
    const uint64_t size = file->GetSize();
    std::unique_ptr<uint8_t[]> data(new (std::nothrow) uint8_t[size ? size : 1]);
    if (!data || file->Seek(0, Stream::kSeekStart) != 0 || file->Read(data.get(), size) != size)
    {
        HM_WARNING() << "Movie file " << path << ": its " << size << " bytes could not be read into memory.";
        return nullptr;
    }
    auto memory = std::make_unique<MemStream>();
    (void)memory->Open(data.release(), size, 1);
    return memory;
}

} // namespace Halvenmark::Core
