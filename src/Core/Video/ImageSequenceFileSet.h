#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "Core/System/Array.h"

namespace Halvenmark::Core {

// The files of a numbered image sequence, found from the path of one of
// them, with the raw bytes of the most recently used ones kept in a small
// cache from which the sequence's movie decodes frames. Used by one thread
// at a time.
class ImageSequenceFileSet
{
public:
    static constexpr int32_t kCacheSlotCount = 16;
    // The age an empty slot starts at, so any used slot is younger.
    static constexpr uint32_t kInitialSlotAge = 1000000;
    // Consecutive missing numbers after which the scan gives up.
    static constexpr int32_t kMaxMisses = 5000;
    // Trailing digits beyond this many stay in the base name, so that every
    // frame number fits 64 bits.
    static constexpr int32_t kMaxNumberDigits = 18;
    // A file larger than this is not taken into the sequence: each of the
    // sixteen slots holds one buffer of the largest file's size.
    static constexpr uint64_t kMaxFileBytes = uint64_t(256) << 20;

    struct FileRecord
    {
        std::string path;
        uint64_t size = 0;
    };

    struct CacheSlot
    {
        int32_t frame = -1;
        uint32_t age = kInitialSlotAge;
        std::unique_ptr<uint8_t[]> buffer;
    };

    ImageSequenceFileSet() = default;
    ImageSequenceFileSet(const ImageSequenceFileSet&) = delete;
    ImageSequenceFileSet& operator=(const ImageSequenceFileSet&) = delete;

    // Scans for the sequence and, when files were found, creates the cache
    // slots. True also when nothing was found (the sequence then has no
    // frames); false only when the slot buffers cannot be allocated.
    [[nodiscard]] bool Open(const std::string& path);

    // Builds the file list from the path of one numbered file. A candidate
    // counts when it opens through the file streams: the mounted archive, or
    // the disk when none is mounted. Always true.
    bool Scan(const std::string& path);

    // Makes the frame's file bytes available in a slot and answers the slot,
    // or -1 when the frame is out of range, its file does not open or is
    // shorter than recorded at scan time.
    int32_t LoadFileToCache(int32_t frame);

    const std::string& GetPath() const { return m_path; }
    // Lower case, with its dot.
    const std::string& GetExtension() const { return m_extension; }
    float GetFramesPerSecond() const { return m_framesPerSecond; }
    int32_t GetFileCount() const { return m_files.GetCount(); }
    const FileRecord& GetFile(int32_t index) const { return m_files[index]; }
    uint64_t GetLargestFileSize() const { return m_largestFileSize; }
    int32_t GetSlotCount() const { return m_slotCount; }
    const CacheSlot& GetSlot(int32_t slot) const { return m_slots[slot]; }
    const uint8_t* GetSlotData(int32_t slot) const { return m_slots[slot].buffer.get(); }

private:
    int32_t ChooseVictim() const;

    std::string m_path;
    std::string m_extension;
    float m_framesPerSecond = 0.0f;
    int32_t m_slotCount = 0;
    uint64_t m_largestFileSize = 0;
    Array<FileRecord> m_files;
    std::unique_ptr<CacheSlot[]> m_slots;
};

} // namespace Halvenmark::Core
