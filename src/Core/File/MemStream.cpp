#include "Core/File/MemStream.h"

#include <cstring>
#include <limits>

#include "Base/LogMessage.h"

namespace Halvenmark::Core {

namespace {

// Growth regimes: fixed headroom for small streams, doubling for medium
// ones, half again beyond, so large streams do not waste a whole copy.
constexpr uint64_t kSmallStreamLimit = 16384;
constexpr uint64_t kSmallStreamHeadroom = 16384;
constexpr uint64_t kMediumStreamLimit = 1048576;

uint64_t GrownCapacity(uint64_t end)
{
    constexpr uint64_t kMax = std::numeric_limits<uint64_t>::max();
    if (end < kSmallStreamLimit)
        return end + kSmallStreamHeadroom;
    if (end < kMediumStreamLimit)
        return end * 2;
    // Only a size no allocator can serve comes near this bound; keep the
    // arithmetic from wrapping so such a request fails as too large.
    return end <= kMax / 3 ? end * 3 / 2 : end + (kMax - end) / 2;
}

} // namespace

MemStream::~MemStream()
{
    Close();
}

bool MemStream::Open(void* data, uint64_t size, int32_t owned)
{
    // A block held before would otherwise leak (or, when the same block is
    // handed over again, be freed while in use).
    if (data != m_data)
        ReleaseOwned();
    m_data = static_cast<uint8_t*>(data);
    // Without a block there are no bytes to read.
    m_size = m_data ? size : 0;
    m_capacity = m_size;
    m_position = 0;
    m_owned = owned;
    return true;
}

void MemStream::ReleaseOwned()
{
    if (m_owned == 1)
    {
        delete[] m_data;
        m_data = nullptr;
    }
}

void MemStream::Close()
{
    ReleaseOwned();
    m_size = 0;
    m_position = 0;
    m_capacity = 0;
}

int32_t MemStream::GetStreamType() const
{
    return kTypeMemory;
}

uint64_t MemStream::Read(void* buffer, uint64_t size)
{
    if (!m_data || size == 0 || !buffer)
    {
        HM_ERROR() << "invalid param";
        return 0;
    }
    const uint64_t available = m_size - m_position;
    if (size > available)
        size = available;
    if (size == 0)
        return 0;
    std::memcpy(buffer, m_data + m_position, size);
    m_position += size;
    return size;
}

uint64_t MemStream::Write(const void* data, uint64_t size)
{
    // A size that would carry the end past 2^64 cannot come from a real
    // block; it is refused like the other bad arguments.
    if (size == 0 || !data || size > std::numeric_limits<uint64_t>::max() - m_position)
    {
        HM_ERROR() << "invalid param";
        return 0;
    }
    const uint64_t end = m_position + size;
    // The source may lie in the current block, so an outgrown block is
    // freed only after the copy.
    uint8_t* retired = end > m_capacity ? Grow(end) : nullptr;
    // A write that ends before the old end cuts the data there.
    m_size = end;
    std::memmove(m_data + m_position, data, size);
    m_position = end;
    delete[] retired;
    return size;
}

uint8_t* MemStream::Grow(uint64_t end)
{
    const uint64_t capacity = GrownCapacity(end);
    uint8_t* block = new uint8_t[capacity];
    if (m_data && m_size > 0)
        std::memcpy(block, m_data, m_size);
    uint8_t* retired = m_owned == 1 ? m_data : nullptr;
    m_data = block;
    m_capacity = capacity;
    m_owned = 1;
    return retired;
}

uint64_t MemStream::Seek(int64_t offset, int32_t origin)
{
    uint64_t target;
    switch (origin)
    {
    case kSeekStart: target = static_cast<uint64_t>(offset); break;
    case kSeekCurrent: target = m_position + static_cast<uint64_t>(offset); break;
    case kSeekEnd: target = m_size + static_cast<uint64_t>(offset); break;
    default: return m_position;
    }
    m_position = target > m_size ? m_size : target;
    return m_position;
}

} // namespace Halvenmark::Core
