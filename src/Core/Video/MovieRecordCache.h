#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace Halvenmark::Core {

class Stream;

// No buffer a movie reader sizes from a file's header may pass this: a
// header asking for more is refused at open instead of allocated.
constexpr uint64_t kMaxMovieBufferSize = uint64_t(1) << 30;

// Compressed frame records of a movie file, kept whole in a few slots so
// that scrubbing back and forth does not reread the file. A slot is reused
// least recently used first.
class MovieRecordCache
{
public:
    static constexpr int32_t kSlotCount = 16;
    // The age of a slot that never held a record: older than any used one.
    static constexpr int64_t kUnusedAge = 1000000;

    // The slots, each with a buffer of bufferSize bytes; none for 0 (no
    // frame then loads). False when the buffers cannot be allocated.
    bool Create(uint64_t bufferSize);
    void Release();

    // The slot that holds the record of frame, read from stream (offset,
    // size bytes) unless a slot already holds it; -1 when there are no
    // slots, no stream, or the record cannot be read in full.
    int32_t Load(Stream* stream, int32_t frame, uint64_t offset, uint64_t size);

    const uint8_t* GetBuffer(int32_t slot) const;
    // How many records were read from a stream since Create.
    uint64_t GetRecordReads() const { return m_recordReads; }

private:
    struct Slot
    {
        int32_t m_frame = -1;
        int64_t m_age = kUnusedAge;
        std::unique_ptr<uint8_t[]> m_buffer;
    };

    // Ages every slot; answers the slot holding frame, else -1 with the
    // slot to evict in candidate.
    int32_t Find(int32_t frame, int32_t& candidate);

    std::vector<Slot> m_slots;
    uint64_t m_bufferSize = 0;
    uint64_t m_recordReads = 0;
};

// Opens a movie file for reading through the file streams (the mounted
// project archive when one is mounted, else the disk) and reads its header
// with readHeader. With intoMemory the whole file is then read once into a
// memory stream that owns it, so that frame reads are memory copies; else
// the file stream is kept. Null when the file does not open, the header is
// refused or the file cannot be read into memory.
std::unique_ptr<Stream> OpenMovieStream(const std::string& path, bool intoMemory,
                                        const std::function<bool(Stream&)>& readHeader);

} // namespace Halvenmark::Core
