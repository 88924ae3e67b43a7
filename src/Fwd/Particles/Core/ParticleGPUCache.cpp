/*
 * Records particle runs into a compressed file and streams them back through a small ring of GPU
 * slots. The writer reserves a zeroed index, appends two blocks a frame and fills in the header
 * and index at the end. For playback, Prefetch picks a free slot, maps its upload buffers and
 * queues it; the worker decodes the frame into the mapped memory; Fetch waits for that, unmaps and
 * copies to the GPU buffers. m_lock guards the queue and the slots' states and ages, while the
 * right to touch a slot's buffers passes along with its state, so mapping and decoding run outside
 * the lock. The worker reads through the cache's own stream, so it is joined before the file is
 * closed.
 */
#include "Fwd/Particles/Core/ParticleGPUCache.h"

#include <lzf.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <limits>

#include <unistd.h>

#include "Base/LogMessage.h"
#include "D3D11/DeviceAccess.h"
#include "D3D11/StructuredBuffer.h"
#include "Platform/Gpu/DeviceContext.h"

namespace Halvenmark::Fwd {

using namespace ParticleCacheFormat;

namespace {

// Waits are bounded so that a stop request or a missed wake-up costs at
// most this long.
constexpr std::chrono::milliseconds kWaitLimit{1};
// Slot buffers are sized in 32-bit byte counts.
constexpr uint64_t kMaxParticleCount = std::numeric_limits<uint32_t>::max() / (kPositionStride * 2);

// A Loaded slot may be evicted too: its frame was prefetched but not fetched yet. Queued and
// Loading slots are off limits because the worker is about to write, or is writing, into their
// mapped memory.
bool IsFree(ParticleGPUCache::SlotState state)
{
    return state == ParticleGPUCache::kIdle || state == ParticleGPUCache::kLoaded;
}

} // namespace

bool ParticleCacheFormat::StoreBlock(const void* raw, size_t rawSize, std::vector<uint8_t>& stored)
{
    // Room for a compressed block as large as the raw one; lzf gives 0 when
    // its output would not fit, and such a block is stored raw anyway.
    stored.resize(std::max<size_t>(rawSize, 1));
    const unsigned int compressed =
        rawSize > 0 ? lzf_compress(raw, static_cast<unsigned int>(rawSize), stored.data(),
                                   static_cast<unsigned int>(stored.size()))
                    : 0;
    // Compression has to pay for the decoding: a 1600-byte block is kept compressed at 799 bytes,
    // but stored raw at 800.
    if (compressed > 0 && compressed < rawSize / 2)
    {
        stored.resize(compressed);
        return true;
    }
    stored.resize(rawSize);
    if (rawSize > 0)
        std::memcpy(stored.data(), raw, rawSize);
    return false;
}

// ---------------------------------------------------------------------------

ParticleGPUCacheWriter::~ParticleGPUCacheWriter()
{
    // An in-place run dropped here keeps the zero counts Begin wrote, so Open refuses it.
    if (m_open && m_placement == Placement::InPlace)
        m_file.Close();
    // An atomic run not finished goes with its temporary file.
}

bool ParticleGPUCacheWriter::WriteBytes(const void* data, uint64_t size)
{
    if (m_placement == Placement::Atomic)
        return m_atomic.Write(data, size) == size && !m_atomic.HasFailed();
    return m_file.Write(data, size) == size;
}

bool ParticleGPUCacheWriter::WriteIndex(const void* header, uint64_t headerSize, const void* index, uint64_t indexSize)
{
    if (m_placement == Placement::InPlace)
        return m_file.Seek(0, Core::Stream::kSeekStart) == 0 && m_file.Write(header, headerSize) == headerSize &&
               (indexSize == 0 || m_file.Write(index, indexSize) == indexSize);
    // The temporary file only appends; the start is written through its
    // descriptor, which leaves the append position where it is.
    const int fd = m_atomic.GetDescriptor();
    // pwrite may take fewer bytes than asked, so the rest is offered again at the advanced offset.
    auto writeAt = [fd](const void* data, uint64_t size, uint64_t offset) {
        const auto* bytes = static_cast<const uint8_t*>(data);
        while (size > 0)
        {
            const ssize_t written = ::pwrite(fd, bytes, size, static_cast<off_t>(offset));
            if (written <= 0)
                return false;
            bytes += written;
            size -= uint64_t(written);
            offset += uint64_t(written);
        }
        return true;
    };
    return fd >= 0 && writeAt(header, headerSize, 0) && (indexSize == 0 || writeAt(index, indexSize, headerSize));
}

bool ParticleGPUCacheWriter::Begin(const std::string& path, uint32_t particleCount, Placement placement)
{
    // A run still open is given up first, so one writer can record several files in turn.
    Discard();
    m_failed = false;
    m_index.clear();
    m_placement = placement;
    if (particleCount == 0 || particleCount > kMaxParticleCount)
    {
        HM_WARNING() << "ParticleCache: cannot record " << particleCount << " particles";
        return false;
    }
    const bool opened = placement == Placement::Atomic ? m_atomic.Begin(path) : m_file.OpenForWrite(path, true, false);
    if (!opened)
    {
        HM_WARNING() << "ParticleCache: unable to create " << path;
        return false;
    }
    m_open = true;
    m_particleCount = particleCount;
    // Counts stay 0 until Finish, so a reader never trusts a half-written run.
    const Header header{kVersion, 0, 0, 0, kIndexCapacity};
    // Reserving the full index now, 30000 entries of 32 bytes, puts the first frame at byte 960024
    // and lets Finish fill the index in without moving any frame data.
    const std::vector<uint8_t> zeros(kIndexCapacity, 0);
    if (!WriteBytes(&header, sizeof(header)) || !WriteBytes(zeros.data(), zeros.size()))
    {
        HM_WARNING() << "ParticleCache: unable to write " << path;
        // The run stays open but marked as failed: AddFrame then refuses frames, and Finish or
        // Discard cleans up.
        m_failed = true;
        return false;
    }
    m_position = kFirstFrameOffset;
    return true;
}

// The offset comes from m_position, not from the file. With 100 particles and both blocks raw, the
// first frame takes 1600 + 800 bytes at 960024 and the second starts at 962424.
bool ParticleGPUCacheWriter::AddFrame(const void* positionLife, const void* colours)
{
    if (!m_open || m_failed)
        return false;
    // A full index does not mark the run as failed, so Finish can still complete the file with the
    // frames it has.
    if (m_index.size() >= kMaxFrames)
    {
        // One more entry would run into the first frame's data.
        HM_WARNING() << "ParticleCache: the file holds at most " << kMaxFrames << " frames";
        return false;
    }
    IndexEntry entry;
    entry.m_offset = m_position;
    if (StoreBlock(positionLife, size_t(m_particleCount) * kPositionStride, m_storedA))
        entry.m_flags |= kBlockACompressed;
    if (StoreBlock(colours, size_t(m_particleCount) * kColourStride, m_storedB))
        entry.m_flags |= kBlockBCompressed;
    entry.m_sizeA = m_storedA.size();
    entry.m_sizeB = m_storedB.size();
    if (!WriteBytes(m_storedA.data(), m_storedA.size()) || !WriteBytes(m_storedB.data(), m_storedB.size()))
    {
        HM_WARNING() << "ParticleCache: unable to write frame " << m_index.size();
        m_failed = true;
        return false;
    }
    // Position and index advance only after both blocks are written, so no entry describes a
    // partly written frame.
    m_position += entry.m_sizeA + entry.m_sizeB;
    m_index.push_back(entry);
    return true;
}

// Ends the run whatever the outcome, so a second call returns false. After an earlier write error
// the index is not written: an in-place file keeps its zero counts, and an atomic one is
// discarded.
bool ParticleGPUCacheWriter::Finish()
{
    if (!m_open)
        return false;
    bool written = !m_failed;
    if (written)
    {
        const Header header{kVersion, m_particleCount, static_cast<uint32_t>(m_index.size()), 0, kIndexCapacity};
        written = WriteIndex(&header, sizeof(header), m_index.data(), m_index.size() * kEntrySize);
        if (!written)
            HM_WARNING() << "ParticleCache: unable to write the index";
    }
    m_open = false;
    if (m_placement == Placement::Atomic)
    {
        if (!written)
        {
            m_atomic.Discard();
            return false;
        }
        return m_atomic.Commit();
    }
    m_file.Close();
    return written;
}

void ParticleGPUCacheWriter::Discard()
{
    if (!m_open)
        return;
    m_open = false;
    if (m_placement == Placement::Atomic)
        m_atomic.Discard();
    else
        m_file.Close();
}

// ---------------------------------------------------------------------------

ParticleGPUCache::ParticleGPUCache() = default;

ParticleGPUCache::~ParticleGPUCache()
{
    // The worker writes into the mapped buffers, so it must be gone before they are unmapped and
    // released.
    StopWorker();
    for (Slot& slot : m_slots)
    {
        if (slot.m_mappedPositions && slot.m_uploadPositions)
            slot.m_uploadPositions->Unlock();
        if (slot.m_mappedColours && slot.m_uploadColours)
            slot.m_uploadColours->Unlock();
        slot = Slot{};
    }
    Close();
}

// Returns once the worker has left its loop, after at most the load it is running; slots still
// queued are not loaded. Does nothing when no thread was started.
void ParticleGPUCache::StopWorker()
{
    if (!m_worker.joinable())
        return;
    {
        // Set under the lock so that the worker cannot test the flag, miss the change and then go
        // to sleep past the notification.
        std::lock_guard<std::mutex> guard(m_lock);
        m_stop = true;
    }
    m_prefetchAdded.notify_all();
    m_worker.join();
}

// Checks everything that sizes an allocation against the file's length before allocating. Single
// bad frames do not fail the call; they are marked unusable. Both flags are ignored in favour of
// fixed arguments to the base class.
bool ParticleGPUCache::Open(const std::string& path, bool, bool)
{
    StopWorker();
    Close();
    if (!Core::FileStream::Open(path, true, false))
        return false;
    m_fileSize = GetSize();
    Header header;
    if (Seek(0, kSeekStart) != 0 || Read(&header, sizeof(header)) != sizeof(header))
    {
        HM_WARNING() << "ParticleCache: " << path << " is too short for its header";
        Close();
        return false;
    }
    // What a writer leaves until it finishes, or a header no index can hold.
    if (header.m_frameCount == 0 || header.m_particleCount == 0)
    {
        HM_WARNING() << "ParticleCache: " << path << " holds no frames";
        Close();
        return false;
    }
    // Widened to 64 bits before multiplying, so a large frame count cannot wrap and pass the test
    // below.
    const uint64_t indexEnd = kHeaderSize + uint64_t(header.m_frameCount) * kEntrySize;
    if (indexEnd > m_fileSize)
    {
        HM_WARNING() << "ParticleCache: the index of " << path << " runs past the end of the file";
        Close();
        return false;
    }
    // No block of the file could decode to that many slots.
    const uint64_t rawFrame = uint64_t(header.m_particleCount) * (kPositionStride + kColourStride);
    // 1000 particles decode to 24000 bytes, so at 88 times expansion at least 273 bytes must
    // follow the index. The test comes before the scratch block and slot buffers are sized from
    // the count.
    if (header.m_particleCount > kMaxParticleCount || rawFrame > (m_fileSize - indexEnd) * kMaxExpansion)
    {
        HM_WARNING() << "ParticleCache: " << path << " is too small for " << header.m_particleCount << " particles";
        Close();
        return false;
    }
    m_particleCount = header.m_particleCount;
    m_frameCount = header.m_frameCount;
    m_index.resize(m_frameCount);
    if (Seek(int64_t(kHeaderSize), kSeekStart) != kHeaderSize ||
        Read(m_index.data(), uint64_t(m_frameCount) * kEntrySize) != uint64_t(m_frameCount) * kEntrySize)
    {
        HM_WARNING() << "ParticleCache: unable to read the index of " << path;
        Close();
        return false;
    }

    const uint64_t rawA = uint64_t(m_particleCount) * kPositionStride;
    const uint64_t rawB = uint64_t(m_particleCount) * kColourStride;
    m_usable.assign(m_frameCount, 0);
    uint32_t unusable = 0;
    for (uint32_t frame = 0; frame < m_frameCount; ++frame)
    {
        const IndexEntry& entry = m_index[frame];
        const bool compressedA = entry.m_flags & kBlockACompressed;
        const bool compressedB = entry.m_flags & kBlockBCompressed;
        // Subtracting from the file size instead of adding up offsets keeps huge values from
        // wrapping. In a 1000-byte file, offset 900 with blocks of 60 and 50 fails: after block A
        // only 40 bytes are left.
        const bool inside = entry.m_offset <= m_fileSize && entry.m_sizeA <= m_fileSize - entry.m_offset &&
                            entry.m_sizeB <= m_fileSize - entry.m_offset - entry.m_sizeA;
        // A raw block must be exactly the slot's size; a compressed one must
        // be able to grow to it and fit the scratch block.
        const bool sizedA = compressedA ? entry.m_sizeA > 0 && entry.m_sizeA <= rawA * 2 : entry.m_sizeA == rawA;
        const bool sizedB = compressedB ? entry.m_sizeB > 0 && entry.m_sizeB <= rawB * 4 : entry.m_sizeB == rawB;
        m_usable[frame] = inside && sizedA && sizedB;
        unusable += m_usable[frame] ? 0 : 1;
    }
    if (unusable > 0)
        HM_WARNING() << "ParticleCache: " << unusable << " of the " << m_frameCount << " frames of " << path
                     << " point outside the file or have wrong sizes";

    // 32 bytes a particle is the stored size allowed above for either compressed block: twice the
    // 16 bytes of positions or four times the 8 of colours.
    m_scratch.assign(size_t(m_particleCount) * 32, 0);
    // The result is not needed here: a slot without buffers gets no mapped memory, so its loads
    // end as failed and Fetch returns -1.
    CreateSlotBuffers();
    // No worker runs at this point, so the flag is reset without the lock. It must be cleared
    // before the thread starts, or the loop would leave at once.
    m_stop = false;
    if (!m_loaderStep)
        m_worker = std::thread([this] { WorkerLoop(); });
    return true;
}

// Gives each slot a staging pair the CPU writes and a GPU pair the passes read. Buffers of a
// matching element count are kept when another file is opened.
bool ParticleGPUCache::CreateSlotBuffers()
{
    if (!D3D11::GpuDevice())
        return false;
    auto make = [this](Core::Ref<D3D11::StructuredBuffer>& buffer, uint32_t stride, bool staging) {
        if (buffer && buffer->m_elementCount == m_particleCount)
            return true;
        buffer = Core::Ref<D3D11::StructuredBuffer>(new D3D11::StructuredBuffer(), Core::AdoptRef);
        const bool made = staging ? buffer->CreateStaging(m_particleCount, stride)
                                  : buffer->Create(m_particleCount, stride, false, false, nullptr);
        if (!made)
            buffer = nullptr;
        return made;
    };
    bool all = true;
    for (Slot& slot : m_slots)
    {
        // The non-short-circuit &= goes on making the other buffers after one has failed.
        all &= make(slot.m_uploadPositions, kPositionStride, true);
        all &= make(slot.m_uploadColours, kColourStride, true);
        all &= make(slot.m_gpuPositions, kPositionStride, false);
        all &= make(slot.m_gpuColours, kColourStride, false);
    }
    return all;
}

// Picks the oldest free slot; the caller holds m_lock. Age 0 marks frames the running Prefetch
// wants, and the strict comparison passes over them. Slot 0 is the fallback even when it is busy,
// so the caller has to test the state of the result.
int32_t ParticleGPUCache::ChooseEvictionSlot() const
{
    int32_t chosen = 0;
    uint32_t age = IsFree(m_slots[0].m_state) ? m_slots[0].m_age : 0;
    for (int32_t s = 1; s < kSlotCount; ++s)
    {
        if (IsFree(m_slots[s].m_state) && m_slots[s].m_age > age)
        {
            chosen = s;
            age = m_slots[s].m_age;
        }
    }
    return chosen;
}

// Works in three passes: mark the wanted frames already held, queue the missing ones, then age the
// free slots. When no slot is free the frame is skipped without an error, and a later call can ask
// again.
void ParticleGPUCache::Prefetch(int32_t first, int32_t count)
{
    if (m_frameCount == 0 || count <= 0)
        return;
    // Wraps around the run in both directions: with 100 frames, first 98 and count 4 give 98, 99,
    // 0 and 1, while first -1 gives 99.
    auto frameAt = [this, first](int32_t i) {
        const int64_t f = (int64_t(first) + i) % int64_t(m_frameCount);
        return static_cast<int32_t>(f < 0 ? f + m_frameCount : f);
    };
    // Finds the slot assigned to a frame, loaded or still pending; m_lock must be held.
    auto holder = [this](int32_t frame) {
        for (int32_t s = 0; s < kSlotCount; ++s)
            if (m_slots[s].m_frame == frame)
                return s;
        return -1;
    };
    {
        // Done for the whole range before anything is evicted, or an early missing frame could
        // take the slot of a later one that is already loaded.
        std::lock_guard<std::mutex> guard(m_lock);
        for (int32_t i = 0; i < count; ++i)
            if (const int32_t s = holder(frameAt(i)); s >= 0)
                m_slots[s].m_age = 0;
    }
    for (int32_t i = 0; i < count; ++i)
    {
        const int32_t frame = frameAt(i);
        int32_t queued = -1;
        {
            std::lock_guard<std::mutex> guard(m_lock);
            if (holder(frame) >= 0)
                continue;
            const int32_t s = ChooseEvictionSlot();
            Slot& slot = m_slots[s];
            if (IsFree(slot.m_state))
            {
                slot.m_age = 0;
                slot.m_state = kQueued;
                // Assigned before the data is there, so that further calls find the frame and do
                // not queue it twice.
                slot.m_frame = frame;
                slot.m_failed = false;
                queued = s;
            }
        }
        if (queued >= 0)
        {
            // A Queued slot is not yet in the queue, so the worker cannot
            // touch it: its buffers are mapped outside the lock.
            Slot& slot = m_slots[queued];
            // A slot evicted before it was fetched is still mapped; its pointers are reused, since
            // Fetch is what unmaps.
            void* positions = slot.m_mappedPositions;
            void* colours = slot.m_mappedColours;
            if (!positions && slot.m_uploadPositions)
                positions = slot.m_uploadPositions->Lock();
            if (!colours && slot.m_uploadColours)
                colours = slot.m_uploadColours->Lock();
            std::lock_guard<std::mutex> guard(m_lock);
            slot.m_mappedPositions = positions;
            slot.m_mappedColours = colours;
            // From here on the worker may take the slot. Pointers and queue entry are published
            // under one lock, so it sees both.
            m_queue.push_back(queued);
        }
        m_prefetchAdded.notify_all();
    }
    // Free slots grow older by one a call, up to kMaxAge, while pending ones keep age 0. Wanted
    // slots age too, but the first pass of the next call resets them.
    std::lock_guard<std::mutex> guard(m_lock);
    for (Slot& slot : m_slots)
        if (IsFree(slot.m_state))
            slot.m_age = std::min(slot.m_age + 1, kMaxAge);
}

// Loads the slot at the head of the queue. The state changes under the lock, the slow reading and
// decoding happen without it, and the outcome is published under it again.
bool ParticleGPUCache::LoadNextQueued()
{
    int32_t s = -1;
    {
        std::lock_guard<std::mutex> guard(m_lock);
        if (m_queue.empty())
            return false;
        s = m_queue.front();
        m_queue.pop_front();
        m_slots[s].m_state = kLoading;
    }
    // A Loading slot belongs to this thread alone.
    Slot& slot = m_slots[s];
    // Sizes come from the buffers themselves, so ReadFrame turns down a buffer that does not match
    // the file's particle count.
    const size_t positionBytes = slot.m_uploadPositions ? size_t(slot.m_uploadPositions->m_elementCount) * kPositionStride : 0;
    const size_t colourBytes = slot.m_uploadColours ? size_t(slot.m_uploadColours->m_elementCount) * kColourStride : 0;
    const bool read = slot.m_frame >= 0 && slot.m_mappedPositions && slot.m_mappedColours &&
                      ReadFrame(static_cast<uint32_t>(slot.m_frame), slot.m_mappedPositions, positionBytes,
                                slot.m_mappedColours, colourBytes);
    {
        std::lock_guard<std::mutex> guard(m_lock);
        slot.m_failed = !read;
        // A failed load becomes Loaded as well, or Fetch would wait for it forever; m_failed
        // carries the outcome.
        slot.m_state = kLoaded;
        ++m_loadCount;
    }
    m_prefetchDone.notify_all();
    return true;
}

// Looks at m_stop before the queue, so a stop does not wait for the remaining loads. The lock is
// released before LoadNextQueued, which takes it itself.
void ParticleGPUCache::WorkerLoop()
{
    for (;;)
    {
        {
            std::unique_lock<std::mutex> lock(m_lock);
            if (m_stop)
                return;
            if (m_queue.empty())
            {
                m_prefetchAdded.wait_for(lock, kWaitLimit, [this] { return m_stop || !m_queue.empty(); });
                continue;
            }
        }
        LoadNextQueued();
    }
}

bool ParticleGPUCache::DecodeBlock(bool compressed, uint64_t storedSize, void* target, size_t targetSize)
{
    // Succeeds only when the block fills the target exactly. Reading moves the file position past
    // the stored bytes, which ReadFrame relies on.
    if (!compressed)
        return storedSize == targetSize && Read(target, storedSize) == storedSize;
    if (storedSize > m_scratch.size() || Read(m_scratch.data(), storedSize) != storedSize)
        return false;
    // lzf_decompress writes no more than the given output size and returns 0 on bad data, so the
    // comparison below catches both broken and short blocks.
    const unsigned int produced = lzf_decompress(m_scratch.data(), static_cast<unsigned int>(storedSize), target,
                                                 static_cast<unsigned int>(targetSize));
    return produced == targetSize;
}

// Moves the shared file position and uses m_scratch without a lock, so it must not be called from
// another thread while the worker may be loading.
bool ParticleGPUCache::ReadFrame(uint32_t frame, void* positions, size_t positionBytes, void* colours,
                                 size_t colourBytes)
{
    const size_t rawA = size_t(m_particleCount) * kPositionStride;
    const size_t rawB = size_t(m_particleCount) * kColourStride;
    if (!IsFrameUsable(frame) || !positions || !colours || positionBytes != rawA || colourBytes != rawB)
        return false;
    const IndexEntry& entry = m_index[frame];
    if (Seek(int64_t(entry.m_offset), kSeekStart) != entry.m_offset)
        return false;
    // Block B directly follows block A, so there is no second seek; && also keeps B from being
    // read at a wrong position when A fails.
    return DecodeBlock(entry.m_flags & kBlockACompressed, entry.m_sizeA, positions, positionBytes) &&
           DecodeBlock(entry.m_flags & kBlockBCompressed, entry.m_sizeB, colours, colourBytes);
}

// Blocks until the frame is loaded, then makes the slot's GPU buffers current. A slot already Idle
// with this frame was copied by an earlier call and is returned as it is. Prefetch is what gives
// slots new frames, so the slot found stays valid as long as both are called from the same thread.
int32_t ParticleGPUCache::Fetch(int32_t frame)
{
    Prefetch(frame, 1);
    int32_t s = -1;
    {
        std::lock_guard<std::mutex> guard(m_lock);
        for (int32_t i = 0; i < kSlotCount; ++i)
            if (m_slots[i].m_frame == frame)
                s = i;
    }
    if (s < 0)
    {
        HM_WARNING() << "couldnt fetch";
        return -1;
    }
    Slot& slot = m_slots[s];
    for (;;)
    {
        std::unique_lock<std::mutex> lock(m_lock);
        if (IsFree(slot.m_state))
            break;
        if (m_loaderStep)
        {
            // A step that calls LoadNextQueued takes m_lock itself and would deadlock if it were
            // still held here.
            lock.unlock();
            m_loaderStep();
            continue;
        }
        m_prefetchDone.wait_for(lock, kWaitLimit, [&slot] { return IsFree(slot.m_state); });
    }
    bool failed = false;
    bool loaded = false;
    {
        std::lock_guard<std::mutex> guard(m_lock);
        loaded = slot.m_state == kLoaded;
        failed = slot.m_failed;
    }
    if (loaded)
    {
        // Direct3D 11 does not allow copying from a mapped resource, so both buffers are unmapped
        // first. A failed load is unmapped too, because the pointers are dropped below.
        if (slot.m_mappedPositions && slot.m_uploadPositions)
            slot.m_uploadPositions->Unlock();
        if (slot.m_mappedColours && slot.m_uploadColours)
            slot.m_uploadColours->Unlock();
        Platform::Gpu::DeviceContext* context = D3D11::GpuContext();
        if (!failed && context && slot.m_gpuPositions && slot.m_gpuColours)
        {
            context->CopyResource(slot.m_gpuPositions->m_buffer.Get(), slot.m_uploadPositions->m_buffer.Get());
            context->CopyResource(slot.m_gpuColours->m_buffer.Get(), slot.m_uploadColours->m_buffer.Get());
        }
        std::lock_guard<std::mutex> guard(m_lock);
        // Cleared pointers make the next Prefetch of this slot map its buffers again.
        slot.m_mappedPositions = nullptr;
        slot.m_mappedColours = nullptr;
        slot.m_state = kIdle;
        slot.m_age = 0;
        if (failed)
        {
            // The slot must not pass for holding the frame, or stale data
            // would be drawn as it.
            slot.m_frame = -1;
            // The highest age makes the slot a first choice for reuse, and with no frame assigned
            // a later request reads the frame again.
            slot.m_age = kMaxAge;
        }
    }
    if (failed)
    {
        HM_WARNING() << "ParticleCache: frame " << frame << " of " << GetPath() << " could not be read";
        return -1;
    }
    return s;
}

// Accepts Fetch's result directly: -1 gives null.
D3D11::StructuredBuffer* ParticleGPUCache::GetPositionBuffer(int32_t slot) const
{
    return slot >= 0 && slot < kSlotCount ? m_slots[slot].m_gpuPositions.Get() : nullptr;
}

D3D11::StructuredBuffer* ParticleGPUCache::GetColourBuffer(int32_t slot) const
{
    return slot >= 0 && slot < kSlotCount ? m_slots[slot].m_gpuColours.Get() : nullptr;
}

// The copy also holds references to the slot's buffers while it lives. An index out of range gives
// a default slot.
ParticleGPUCache::Slot ParticleGPUCache::GetSlotState(int32_t slot) const
{
    std::lock_guard<std::mutex> guard(m_lock);
    return slot >= 0 && slot < kSlotCount ? m_slots[slot] : Slot{};
}

size_t ParticleGPUCache::GetQueueLength() const
{
    std::lock_guard<std::mutex> guard(m_lock);
    return m_queue.size();
}

uint32_t ParticleGPUCache::GetLoadCount() const
{
    std::lock_guard<std::mutex> guard(m_lock);
    return m_loadCount;
}

// Counts the staging buffers as well as the GPU ones. The slots take 48 bytes a particle each, so
// 1000 particles come to 384000 bytes for eight slots, plus 32000 of scratch and the index.
uint64_t ParticleGPUCache::GetResidentBytes() const
{
    uint64_t bytes = m_scratch.size() + m_index.size() * kEntrySize + m_usable.size();
    for (const Slot& slot : m_slots)
        for (const D3D11::StructuredBuffer* buffer :
             {slot.m_uploadPositions.Get(), slot.m_uploadColours.Get(), slot.m_gpuPositions.Get(), slot.m_gpuColours.Get()})
            if (buffer)
                bytes += uint64_t(buffer->m_elementCount) * buffer->m_elementSize;
    return bytes;
}

} // namespace Halvenmark::Fwd
