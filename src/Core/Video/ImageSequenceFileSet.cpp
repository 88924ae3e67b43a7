#include "Core/Video/ImageSequenceFileSet.h"

#include <cstring>
#include <new>

#include "Base/LogMessage.h"
#include "Core/File/FileStream.h"
#include "Core/System/StringUtils.h"

namespace Halvenmark::Core {

namespace {

constexpr float kDefaultFramesPerSecond = 30.0f;

bool IsDigit(char c)
{
    return c >= '0' && c <= '9';
}

// The trailing number of a file name: how many digits it has (never the
// name's first character, so "0001" keeps "0" as its base), their value and
// the name without them.
struct NumberedName
{
    std::string base;
    int32_t digits = 0;
    uint64_t start = 0;
};

NumberedName SplitNumber(const std::string& name)
{
    NumberedName out;
    size_t begin = name.size();
    while (begin > 1 && IsDigit(name[begin - 1]) &&
           name.size() - begin < size_t(ImageSequenceFileSet::kMaxNumberDigits))
        --begin;
    out.base = name.substr(0, begin);
    out.digits = static_cast<int32_t>(name.size() - begin);
    for (size_t i = begin; i < name.size(); ++i)
        out.start = out.start * 10 + uint64_t(name[i] - '0');
    return out;
}

// 10^digits: how many numbers the scan may try. Digits are capped at
// kMaxNumberDigits, so the result fits.
uint64_t NumberLimit(int32_t digits)
{
    uint64_t limit = 1;
    for (int32_t i = 0; i < digits; ++i)
        limit *= 10;
    return limit;
}

} // namespace

bool ImageSequenceFileSet::Open(const std::string& path)
{
    Scan(path);
    m_framesPerSecond = kDefaultFramesPerSecond;
    m_slots.reset();
    m_slotCount = 0;
    if (m_files.GetCount() == 0)
        return true;

    std::unique_ptr<CacheSlot[]> slots(new (std::nothrow) CacheSlot[kCacheSlotCount]);
    if (!slots)
        return false;
    // A slot holds any file of the sequence; at least one byte, so that
    // a sequence of empty files still has real buffers.
    const size_t bytes = static_cast<size_t>(m_largestFileSize == 0 ? 1 : m_largestFileSize);
    for (int32_t i = 0; i < kCacheSlotCount; ++i)
    {
        slots[i].buffer.reset(new (std::nothrow) uint8_t[bytes]);
        if (!slots[i].buffer)
        {
            HM_WARNING() << "Image sequence " << path << ": cannot allocate " << kCacheSlotCount << " frame buffers of "
                         << bytes << " bytes";
            return false;
        }
    }
    m_slots = std::move(slots);
    m_slotCount = kCacheSlotCount;
    return true;
}

bool ImageSequenceFileSet::Scan(const std::string& path)
{
    m_path = path;
    m_files.Clear();
    m_largestFileSize = 0;

    std::string drive, directory, name, extension;
    SplitPath(path, drive, directory, name, extension);
    m_extension = ToLower(extension);

    const NumberedName numbered = SplitNumber(name);
    const uint64_t limit = NumberLimit(numbered.digits);
    const std::string prefix = drive + directory + numbered.base;
    int32_t misses = 0;
    for (uint64_t j = 0; j < limit; ++j)
    {
        // With no digits the width is 0 and the number takes its natural
        // width: "clip.png" looks for "clip0.png".
        const std::string candidate = prefix +
                                      FormatString("%0*llu", numbered.digits,
                                                   static_cast<unsigned long long>(numbered.start + j)) +
                                      extension;
        FileStream file;
        const bool found = file.Open(candidate, true, false);
        const uint64_t size = found ? file.GetSize() : 0;
        if (found && size <= kMaxFileBytes)
        {
            m_files.Add(FileRecord{candidate, size});
            if (size > m_largestFileSize)
                m_largestFileSize = size;
            misses = 0;
            continue;
        }
        if (found)
            HM_WARNING() << "Image sequence: " << candidate << " is " << size << " bytes, more than a frame may hold";
        if (++misses > kMaxMisses)
            break;
    }
    return true;
}

int32_t ImageSequenceFileSet::ChooseVictim() const
{
    // The last empty slot, or else the oldest one.
    int32_t victim = 0;
    for (int32_t i = 0; i < m_slotCount; ++i)
        if (m_slots[i].frame == -1 || m_slots[i].age > m_slots[victim].age)
            victim = i;
    return victim;
}

int32_t ImageSequenceFileSet::LoadFileToCache(int32_t frame)
{
    if (m_slotCount == 0 || frame < 0 || frame >= m_files.GetCount())
        return -1;
    for (int32_t i = 0; i < m_slotCount; ++i)
        ++m_slots[i].age;
    for (int32_t i = 0; i < m_slotCount; ++i)
    {
        if (m_slots[i].frame == frame)
        {
            m_slots[i].age = 0;
            return i;
        }
    }

    const int32_t victim = ChooseVictim();
    CacheSlot& slot = m_slots[victim];
    // The slot's old contents go whatever happens next.
    slot.frame = -1;
    const FileRecord& record = m_files[frame];
    FileStream file;
    if (!file.Open(record.path, true, false))
        return -1;
    std::memset(slot.buffer.get(), 0, static_cast<size_t>(m_largestFileSize));
    if (file.Read(slot.buffer.get(), record.size) != record.size)
        return -1;
    slot.frame = frame;
    slot.age = 0;
    return victim;
}

} // namespace Halvenmark::Core
