#include "Core/System/ZipEntryInput.h"

#include <algorithm>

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

void ZipEntryInput::SetCipher(ZipCipher* cipher)
{
    m_cipher = cipher;
    if (m_remaining >= kReadAheadMinimum && m_readAhead.Start(m_fd, m_offset, m_remaining, *cipher))
        m_remaining = 0;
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
