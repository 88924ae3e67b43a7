#pragma once

#include <cstddef>
#include <cstdint>

namespace Halvenmark::HalvenmarkResource {

struct LwoObject;

// The bytes of one LightWave file with a read position. Every read takes its
// bytes from the position and then moves it to min(position + bytes, size),
// so no read touches anything at or past the end: bytes that would lie there
// read as zero, and a loop running while the position is inside a chunk
// always ends.
class LwoInput
{
public:
    // A text longer than this is cut; the rest up to its terminator is
    // consumed all the same.
    static constexpr size_t kMaxText = 1023;

    LwoInput(const uint8_t* data, uint64_t size) : m_data(data), m_size(size) {}

    uint32_t U1();
    uint32_t U2();
    uint32_t U4();
    float F4();
    // A 16-bit index, or a 24-bit one after a first byte of 0xFF.
    uint32_t VX();
    // A zero-terminated text padded to an even length, copied into the
    // current LWLibAllocator scope.
    char* S0();
    // `count` bytes copied into the scope (null for none), at most up to
    // `end`; the count actually copied goes to `copied`.
    uint8_t* Bytes(uint64_t end, int32_t& copied);

    // True when a whole VX lies between the position and `end`.
    bool HasVX(uint64_t end) const
    {
        const uint64_t stop = end < m_size ? end : m_size;
        if (stop <= m_position || stop - m_position < 2)
            return false;
        return m_data[m_position] != 0xFF || stop - m_position >= 4;
    }
    uint64_t GetPosition() const { return m_position; }
    uint64_t GetSize() const { return m_size; }
    uint64_t Remaining() const { return m_size - m_position; }
    // Clamped to the size.
    void Seek(uint64_t position) { m_position = position < m_size ? position : m_size; }
    // Narrows the readable bytes to those before `end` (never widens them),
    // so that the reads of a sub-chunk stop at its end; gives the size to
    // hand back to Restore once the sub-chunk is done.
    uint64_t Limit(uint64_t end)
    {
        const uint64_t whole = m_size;
        if (end < m_size)
            m_size = end;
        if (m_position > m_size)
            m_position = m_size;
        return whole;
    }
    void Restore(uint64_t size) { m_size = size; }
    // True when `bytes` more bytes lie between the position and `end`.
    bool Holds(uint64_t end, uint64_t bytes) const
    {
        const uint64_t stop = end < m_size ? end : m_size;
        return stop >= m_position && stop - m_position >= bytes;
    }
    // min(start + length, size), without overflow.
    uint64_t End(uint64_t start, uint64_t length) const
    {
        return length > m_size - (start < m_size ? start : m_size) ? m_size : start + length;
    }

private:
    uint32_t Take(uint32_t bytes);

    const uint8_t* m_data;
    uint64_t m_size;
    uint64_t m_position = 0;
};

// Zeroed memory from the current LWLibAllocator scope, in 8-byte steps so
// that records holding pointers stay aligned; null when the scope refuses.
void* LwoAllocate(size_t bytes);
template <typename T>
T* LwoNew(size_t count = 1)
{
    return static_cast<T*>(LwoAllocate(sizeof(T) * count));
}

// Appends to a doubly linked list whose records start with next, previous;
// `tail` keeps the last record so that long lists grow in constant time.
template <typename T>
void LwoAppend(T*& head, T*& tail, T* record)
{
    if (!head)
        head = record;
    else
    {
        tail->next = record;
        record->previous = tail;
    }
    tail = record;
}

// Readers of the object-wide chunks: each reads the chunk's data from the
// position up to `end` and appends its record to the object.
void ReadLwoSurface(LwoInput& input, uint64_t end, LwoObject& object);
void ReadLwoEnvelope(LwoInput& input, uint64_t end, LwoObject& object);
void ReadLwoClip(LwoInput& input, uint64_t end, LwoObject& object);

} // namespace Halvenmark::HalvenmarkResource
