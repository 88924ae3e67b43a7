#pragma once

#include <cstdint>

#include "Core/File/Stream.h"

namespace Halvenmark::Core {

// A stream over a block of memory. The block is either the stream's own
// (allocated with new[], freed with delete[] when the stream closes, is
// destroyed or grows) or someone else's, which the stream never frees. A
// write past the capacity moves the data into a new block of the stream's own.
class MemStream : public Stream
{
public:
    MemStream() = default;
    ~MemStream() override;

    // Attaches a block of size bytes; owned = 1 hands it to the stream
    // (it must come from new uint8_t[] or new char[]). Any block held before
    // is released first. Always true.
    bool Open(void* data, uint64_t size, int32_t owned);

    // Frees an owned block; size, position and capacity become 0. A block
    // that is not owned keeps its pointer.
    void Close();

    uint8_t* GetData() const { return m_data; }
    uint64_t GetCapacity() const { return m_capacity; }
    int32_t GetOwned() const { return m_owned; }

    int32_t GetStreamType() const override;
    uint64_t Read(void* buffer, uint64_t size) override;
    uint64_t Write(const void* data, uint64_t size) override;
    uint64_t GetSize() const override { return m_size; }
    uint64_t GetPosition() const override { return m_position; }
    // A target past the end (a move before the start included, as the target
    // is computed unsigned) lands at the end; an unknown origin stays put.
    uint64_t Seek(int64_t offset, int32_t origin) override;

private:
    // Moves the data into a larger block of the stream's own; returns the
    // old block when the stream owned it, for the caller to free.
    uint8_t* Grow(uint64_t end);
    void ReleaseOwned();

    uint8_t* m_data = nullptr;
    uint64_t m_size = 0;
    uint64_t m_position = 0;
    int32_t m_owned = 0;
    uint64_t m_capacity = 0;
};

} // namespace Halvenmark::Core
