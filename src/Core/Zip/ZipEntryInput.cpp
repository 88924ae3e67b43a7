/*
 * Hands out an entry's raw bytes from a block in memory, from direct reads at m_offset, or from
 * the read-ahead worker. m_remaining counts what the first two still owe. The cipher's header is
 * read first, then SetCipher is called, then the rest is fetched.
 */
#include "Core/Zip/ZipEntryInput.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <new>

#include "Core/File/PosixFile.h"

namespace Halvenmark::Core {

const uint8_t* ZipEntryInput::TakeHeld(size_t size)
{
    const uint8_t* data = m_chunk.get() + m_heldAt;
    m_heldAt += size;
    m_remaining -= size;
    return data;
}

void ZipEntryInput::Hold(std::unique_ptr<uint8_t[]> block, size_t at)
{
    m_chunk = std::move(block);
    m_heldAt = at;
    // Now past the entry's end, as no file read is left; m_remaining still counts the held bytes.
    m_offset += m_remaining;
    m_held = true;
}

bool ZipEntryInput::ReadExactly(uint8_t* buffer, size_t size)
{
    if (size > m_remaining)
        return false;
    // Reading the 12-byte header of a 500-byte entry loads all 500, leaving 488 in memory. A read
    // that takes everything goes straight to the buffer.
    if (!m_held && m_remaining <= kHeldMaximum && m_remaining > size)
    {
        const size_t whole = static_cast<size_t>(m_remaining);
        m_chunk.reset(new uint8_t[whole]);
        if (!PosixFile::ReadExactlyAt(m_fd, m_chunk.get(), whole, m_offset))
            return false;
        m_offset += whole;
        m_held = true;
    }
    if (m_held)
    {
        std::memcpy(buffer, TakeHeld(size), size);
        return true;
    }
    if (!PosixFile::ReadExactlyAt(m_fd, buffer, size, m_offset))
        return false;
    m_offset += size;
    m_remaining -= size;
    return true;
}

void ZipEntryInput::SetCipher(ZipCipher* cipher, bool readAhead)
{
    m_cipher = cipher;
    // If the worker does not start, m_remaining stands and deciphering runs inline.
    if (readAhead && m_remaining >= kReadAheadMinimum && m_readAhead.Start(m_fd, m_offset, m_remaining, *cipher))
        m_remaining = 0;
}

int64_t ZipEntryInput::All(const uint8_t*& data)
{
    const uint64_t size = m_remaining;
    if (m_held)
    {
        uint8_t* held = const_cast<uint8_t*>(TakeHeld(static_cast<size_t>(size)));
        if (m_cipher)
            m_cipher->Decipher(held, static_cast<size_t>(size));
        data = held;
        return static_cast<int64_t>(size);
    }
    if (size > SIZE_MAX)
        return kOutOfMemory;
    m_chunk.reset(size > 0 ? new (std::nothrow) uint8_t[static_cast<size_t>(size)] : nullptr);
    if (size > 0 && !m_chunk)
        return kOutOfMemory;
    // Asking for all that remains skips ReadExactly's whole-entry load, which would replace
    // m_chunk while it is the destination.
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
    if (m_held)
        return All(data);
    // 600 KiB comes as 256, 256 and 88 KiB, so the first chunk's buffer fits the later ones.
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
