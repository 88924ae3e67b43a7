#include "Core/System/ZipEntryInput.h"

#include <algorithm>
#include <cstdint>
#include <new>

#include "Core/System/PosixFile.h"

namespace Halvenmark::Core {

bool ZipEntryInput::ReadExactly(uint8_t* buffer, size_t size)
{
    if (size > m_remaining || !PosixFile::ReadExactlyAt(m_fd, buffer, size, m_offset))
        return false;
    m_offset += size;
    m_remaining -= size;
    return true;
}

void ZipEntryInput::SetCipher(ZipCipher* cipher, bool readAhead)
{
    m_cipher = cipher;
    if (readAhead && m_remaining >= kReadAheadMinimum && m_readAhead.Start(m_fd, m_offset, m_remaining, *cipher))
        m_remaining = 0;
}

int64_t ZipEntryInput::All(const uint8_t*& data)
{
    const uint64_t size = m_remaining;
    if (size > SIZE_MAX)
        return kOutOfMemory;
    m_chunk.reset(size > 0 ? new (std::nothrow) uint8_t[static_cast<size_t>(size)] : nullptr);
    if (size > 0 && !m_chunk)
        return kOutOfMemory;
    if (!AllInto(m_chunk.get(), size))
        return -1;
    data = m_chunk.get();
    return static_cast<int64_t>(size);
}

bool ZipEntryInput::AllInto(uint8_t* dest, uint64_t size)
{
    if (size != m_remaining || (size > 0 && !ReadExactly(dest, static_cast<size_t>(size))))
        return false;
    if (m_cipher)
        m_cipher->Decipher(dest, static_cast<size_t>(size));
    return true;
}

int64_t ZipEntryInput::Next(const uint8_t*& data)
{
    if (m_readAhead.IsActive())
        return m_readAhead.Next(data);
    const size_t n = static_cast<size_t>(std::min<uint64_t>(m_remaining, kChunkSize));
    if (n > 0 && !m_chunk)
        m_chunk.reset(new uint8_t[n]);
    if (n > 0 && !ReadExactly(m_chunk.get(), n))
        return -1;
    if (m_cipher)
        m_cipher->Decipher(m_chunk.get(), n);
    data = m_chunk.get();
    return static_cast<int64_t>(n);
}

} // namespace Halvenmark::Core
