#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>

#include "Core/Zip/ZipCipher.h"
#include "Core/Zip/ZipReadAhead.h"

namespace Halvenmark::Core {

// The raw data of one archive entry, read straight from the archive file
// and, once a cipher is set, deciphered, chunk by chunk. The cipher is a
// serial chain of table lookups (each byte's key depends on the byte before)
// costing about as much as inflating, so a large entry is deciphered on the
// shared read-ahead worker while the caller inflates; when that worker is
// busy, it runs inline.
class ZipEntryInput
{
public:
    // Below this, handing the data over costs more than the overlap gains.
    static constexpr uint64_t kReadAheadMinimum = 16 * 1024;
    static constexpr size_t kChunkSize = 256 * 1024;
    // An entry this small is read in one call, its cipher header with its
    // data, and served from memory.
    static constexpr uint64_t kHeldMaximum = 4 * 1024;
    static_assert(kHeldMaximum < kReadAheadMinimum, "a held entry is never read ahead");

    // The size bytes at start of the open archive file fd.
    ZipEntryInput(int fd, uint64_t start, uint64_t size) : m_fd(fd), m_offset(start), m_remaining(size) {}

    ZipEntryInput(const ZipEntryInput&) = delete;
    ZipEntryInput& operator=(const ZipEntryInput&) = delete;

    // Serves the whole entry from bytes already read: its raw data starts
    // at the offset in the block and runs for the size given above.
    void Hold(std::unique_ptr<uint8_t[]> block, size_t at);

    // Reads the next size bytes as they are, before any cipher is set (the
    // cipher's header); false when the entry or the file ends first.
    [[nodiscard]] bool ReadExactly(uint8_t* buffer, size_t size);

    // Deciphers the rest of the data with the cipher, which must outlive
    // this object. With readAhead, a large entry goes to the read-ahead
    // worker when it is free: that pays only where the data is inflated in
    // a stream beside it. An entry inflated whole is deciphered in one
    // block, which on a busy machine beats handing it over piece by piece
    // (about 270 against 420 ms for the 50 MB bench archive).
    void SetCipher(ZipCipher* cipher, bool readAhead);

    // Whether the rest of the data can be had in one block (All, AllInto):
    // always, unless the read-ahead worker is deciphering it.
    bool CanReadWhole() const { return !m_readAhead.IsActive(); }

    static constexpr int64_t kOutOfMemory = -2;

    // The rest of the data in one block, deciphered in place: its size
    // (data set, valid while this object lives), -1 when the file ends
    // before the entry does, kOutOfMemory when no block can be had.
    int64_t All(const uint8_t*& data);

    // The rest of the data, exactly size bytes, read and deciphered straight
    // into dest; false when the entry holds other than size bytes or the
    // file ends first.
    [[nodiscard]] bool AllInto(uint8_t* dest, uint64_t size);

    // The next chunk: its size (data set, valid until the next call), 0 at
    // the end, -1 when the file ends before the entry does.
    int64_t Next(const uint8_t*& data);

private:
    // Takes the next size bytes out of the held entry.
    const uint8_t* TakeHeld(size_t size);

    int m_fd;
    uint64_t m_offset;
    uint64_t m_remaining;
    ZipCipher* m_cipher = nullptr;
    // A small entry's bytes in m_chunk, the next at m_heldAt.
    bool m_held = false;
    size_t m_heldAt = 0;
    // Sized by the first chunk, the largest; uninitialised: filled before use.
    std::unique_ptr<uint8_t[]> m_chunk;
    // Declared last: stopped first, while the file is still open.
    ZipReadAhead m_readAhead;
};

} // namespace Halvenmark::Core
