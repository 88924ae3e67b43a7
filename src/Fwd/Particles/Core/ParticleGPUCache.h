#pragma once

#include <array>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "Base/Ref.h"
#include "Core/File/AtomicFile.h"
#include "Core/File/FileStream.h"
#include "D3D11/ForwardDeclarations.h"

namespace Halvenmark::Fwd {

// The on-disk layout of a recorded particle run (".pcache"): a 24-byte
// header, a reserved index of 32-byte entries, then per frame block A
// (position and life, 16 bytes a slot) followed by block B (four packed
// halves of colour, 8 bytes a slot), each LZF-compressed or raw.
namespace ParticleCacheFormat {

constexpr uint32_t kVersion = 1;
constexpr uint64_t kHeaderSize = 24;
constexpr uint64_t kEntrySize = 32;
constexpr uint32_t kMaxFrames = 30000;
constexpr uint64_t kIndexCapacity = uint64_t(kMaxFrames) * kEntrySize;
constexpr uint64_t kFirstFrameOffset = kHeaderSize + kIndexCapacity;
constexpr uint32_t kPositionStride = 16;
constexpr uint32_t kColourStride = 8;
constexpr uint32_t kBlockACompressed = 1u << 0;
constexpr uint32_t kBlockBCompressed = 1u << 1;
// The most an LZF block can grow when decompressed: a three-byte back
// reference stands for at most 264 bytes.
constexpr uint64_t kMaxExpansion = 88;

struct Header
{
    uint32_t m_version = kVersion;
    uint32_t m_particleCount = 0;
    uint32_t m_frameCount = 0;
    uint32_t m_reserved = 0;
    uint64_t m_indexCapacity = kIndexCapacity;
};
static_assert(sizeof(Header) == kHeaderSize);

struct IndexEntry
{
    uint64_t m_offset = 0;
    uint32_t m_flags = 0;
    uint32_t m_reserved = 0;
    uint64_t m_sizeA = 0;
    uint64_t m_sizeB = 0;
};
static_assert(sizeof(IndexEntry) == kEntrySize);

// The stored form of one block: LZF when that at least halves it, else
// raw. Answers whether it compressed; `stored` receives the bytes to write.
bool StoreBlock(const void* raw, size_t rawSize, std::vector<uint8_t>& stored);

} // namespace ParticleCacheFormat

// Writes a recorded run frame by frame; the header only gets its counts
// when the file is finished, so an unfinished file reads as empty.
class ParticleGPUCacheWriter
{
public:
    // Where the bytes go while the run is written.
    enum class Placement
    {
        // Straight into the named file.
        InPlace,
        // Into a temporary file that takes the name only when Finish
        // succeeds; a failed or abandoned run leaves no file, and an older
        // file of that name stays as it was.
        Atomic,
    };

    ParticleGPUCacheWriter() = default;
    ~ParticleGPUCacheWriter();

    bool Begin(const std::string& path, uint32_t particleCount, Placement placement = Placement::InPlace);
    // Both blocks of one frame in raw form: particleCount x 16 and x 8
    // bytes. False (with a report) past the index's room or on a write error.
    bool AddFrame(const void* positionLife, const void* colours);
    bool Finish();
    // Gives up the run: an atomic one leaves nothing behind.
    void Discard();

    uint32_t GetFrameCount() const { return static_cast<uint32_t>(m_index.size()); }
    uint32_t GetParticleCount() const { return m_particleCount; }

private:
    bool WriteBytes(const void* data, uint64_t size);
    // Rewrites the header and the index at the start of the file.
    bool WriteIndex(const void* header, uint64_t headerSize, const void* index, uint64_t indexSize);

    Core::FileStream m_file;
    Core::AtomicFile m_atomic;
    Placement m_placement = Placement::InPlace;
    uint32_t m_particleCount = 0;
    uint64_t m_position = 0;
    std::vector<ParticleCacheFormat::IndexEntry> m_index;
    std::vector<uint8_t> m_storedA;
    std::vector<uint8_t> m_storedB;
    bool m_open = false;
    bool m_failed = false;
};

// A recorded particle run opened for playback: eight frames live on the GPU
// and one worker thread reads and decompresses further frames ahead of the
// render thread, which only maps, unmaps and copies.
class ParticleGPUCache : public Core::FileStream
{
public:
    static constexpr int32_t kSlotCount = 8;
    static constexpr uint32_t kMaxAge = 1000;

    enum SlotState : int32_t
    {
        kIdle = 0,
        kQueued = 1,
        kLoading = 2,
        kLoaded = 3,
    };

    struct Slot
    {
        Core::Ref<D3D11::StructuredBuffer> m_uploadPositions;
        Core::Ref<D3D11::StructuredBuffer> m_uploadColours;
        Core::Ref<D3D11::StructuredBuffer> m_gpuPositions;
        Core::Ref<D3D11::StructuredBuffer> m_gpuColours;
        void* m_mappedPositions = nullptr;
        void* m_mappedColours = nullptr;
        int32_t m_frame = -1;
        uint32_t m_age = kMaxAge;
        SlotState m_state = kIdle;
        // Set by the loader when the frame's blocks could not be decoded.
        bool m_failed = false;
    };

    ParticleGPUCache();
    ~ParticleGPUCache() override;

    // Reads the header and the index and starts the worker. False, with a
    // report, for a file that does not open or whose header and index
    // cannot describe a readable run.
    [[nodiscard]] bool Open(const std::string& path, bool readOnly = true, bool asynchronous = false) override;

    void Prefetch(int32_t first, int32_t count);
    // The slot holding the frame with current GPU buffers, or -1.
    int32_t Fetch(int32_t frame);

    D3D11::StructuredBuffer* GetPositionBuffer(int32_t slot) const;
    D3D11::StructuredBuffer* GetColourBuffer(int32_t slot) const;

    uint32_t GetParticleCount() const { return m_particleCount; }
    uint32_t GetFrameCount() const { return m_frameCount; }
    const ParticleCacheFormat::IndexEntry& GetEntry(uint32_t frame) const { return m_index[frame]; }
    // Whether Open found the frame's entry inside the file and of sizes
    // that can decode to the slot buffers.
    bool IsFrameUsable(uint32_t frame) const { return frame < m_frameCount && m_usable[frame]; }

    // Decodes one frame into buffers of the given byte sizes; false, with
    // nothing written past them, when the entry or the blocks are bad or the
    // read comes up short. The worker's load of a slot.
    bool ReadFrame(uint32_t frame, void* positions, size_t positionBytes, void* colours, size_t colourBytes);

    // For tests: with a step set before Open no worker thread starts, and
    // Fetch runs the step where it would wait for the worker.
    void SetLoaderStep(std::function<void()> step) { m_loaderStep = std::move(step); }
    // The worker's body for one queued slot: false when the queue was empty.
    bool LoadNextQueued();

    // A copy of a slot's bookkeeping, taken under the lock.
    Slot GetSlotState(int32_t slot) const;
    size_t GetQueueLength() const;
    // How many slot loads the worker has run.
    uint32_t GetLoadCount() const;
    // Bytes held on the GPU and in memory for the slots and the scratch block.
    uint64_t GetResidentBytes() const;

private:
    int32_t ChooseEvictionSlot() const;
    void WorkerLoop();
    void StopWorker();
    bool CreateSlotBuffers();
    bool DecodeBlock(bool compressed, uint64_t storedSize, void* target, size_t targetSize);

    uint32_t m_particleCount = 0;
    uint32_t m_frameCount = 0;
    uint64_t m_fileSize = 0;
    std::vector<ParticleCacheFormat::IndexEntry> m_index;
    std::vector<uint8_t> m_usable;
    std::array<Slot, kSlotCount> m_slots;
    std::deque<int32_t> m_queue;
    std::vector<uint8_t> m_scratch;
    uint32_t m_loadCount = 0;

    mutable std::mutex m_lock;
    std::condition_variable m_prefetchAdded;
    std::condition_variable m_prefetchDone;
    std::thread m_worker;
    bool m_stop = false;
    std::function<void()> m_loaderStep;
};

} // namespace Halvenmark::Fwd
