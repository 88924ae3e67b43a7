#include "Core/Zip/ZipReadAhead.h"

#include <sched.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <new>
#include <system_error>
#include <thread>

#include "Core/File/PosixFile.h"

namespace Halvenmark::Core {

namespace {

static_assert(ZipReadAhead::kRingSize % ZipReadAhead::kSlotSize == 0, "slots never wrap around the ring");
static_assert(ZipReadAhead::kSlotSize % ZipReadAhead::kPieceSize == 0, "pieces fill a slot");

// How long a side waits busily before it sleeps. Reader and worker hand over
// a piece every few microseconds; putting either to sleep for each would cost
// more than the piece itself.
constexpr auto kSpinTime = std::chrono::microseconds(50);
// How long the worker stays awake after an entry, for a reader going through
// a mounted archive that asks for its next entry soon after: waking a
// sleeping thread can take longer than that on a busy machine.
constexpr auto kIdleSpinTime = std::chrono::microseconds(200);

// The start of an entry is read and handed over in small steps: the reader
// can do nothing until the first piece arrives.
constexpr size_t kFirstReadSize = 4 * 1024;
constexpr size_t kFirstPieceSize = 512;


void CpuRelax()
{
#if defined(__x86_64__) || defined(__i386__)
    __builtin_ia32_pause();
#else
    std::this_thread::yield();
#endif
}

// The one worker thread and its ring. A reader claims it for one entry; the
// worker fills the ring a slot at a time and publishes how far it has
// deciphered, the reader publishes how far it has consumed, and each side
// waits on the other only when the ring is empty or full.
class DecipherWorker
{
public:
    static DecipherWorker& Instance()
    {
        static DecipherWorker s_worker;
        return s_worker;
    }

    ~DecipherWorker()
    {
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            m_quit = true;
            m_cancel.store(true);
            m_jobPending.store(true);
            m_changed.notify_all();
        }
        if (m_thread.joinable())
            m_thread.join();
    }

    bool Claim(int fd, uint64_t offset, uint64_t size, const ZipCipher& cipher)
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        if (m_claimed || m_quit || !ZipReadAhead::HasSecondProcessor())
            return false;
        if (!m_ring)
        {
            m_ring.reset(new (std::nothrow) uint8_t[ZipReadAhead::kRingSize]);
            if (!m_ring)
                return false;
        }
        if (!m_thread.joinable())
        {
            try
            {
                m_thread = std::thread(&DecipherWorker::Run, this);
            }
            catch (const std::system_error&)
            {
                return false;
            }
        }
        m_fd = fd;
        m_offset = offset;
        m_size = size;
        m_cipher = cipher;
        m_produced.store(0);
        m_consumed.store(0);
        m_failed.store(false);
        m_cancel.store(false);
        m_done.store(false);
        m_claimed = true;
        m_jobPending.store(true);
        m_changed.notify_all();
        return true;
    }

    // Cancels the claimed job and waits until the worker has let go of the
    // ring and the file.
    void Release()
    {
        m_cancel.store(true);
        // The worker may be asleep waiting for room in the ring.
        Wake();
        WaitUntil([this] { return m_done.load(); });
        std::lock_guard<std::mutex> lock(m_mutex);
        m_claimed = false;
    }

    void SetConsumed(uint64_t position)
    {
        m_consumed.store(position);
        Wake();
    }

    // How far the data is deciphered once it is past position, or no further
    // than position when the file ended first.
    uint64_t WaitForData(uint64_t position)
    {
        WaitUntil([this, position] { return m_produced.load() > position || m_failed.load(); });
        return m_produced.load();
    }

    const uint8_t* Ring() const { return m_ring.get(); }

private:
    DecipherWorker() : m_cipher(std::string()) {}

    void Run()
    {
        for (;;)
        {
            WaitUntil([this] { return m_jobPending.load(); }, kIdleSpinTime);
            std::unique_lock<std::mutex> lock(m_mutex);
            if (m_quit)
                break;
            m_jobPending.store(false);
            lock.unlock();
            RunJob();
        }
        m_done.store(true);
    }

    void RunJob()
    {
        uint64_t read = 0;
        while (read < m_size && !m_cancel.load())
        {
            // The first read is short, so that the reader waits for little
            // before it starts; later ones run to the end of their slot.
            const size_t toSlotEnd = ZipReadAhead::kSlotSize - static_cast<size_t>(read % ZipReadAhead::kSlotSize);
            const size_t n = static_cast<size_t>(
                std::min<uint64_t>(read == 0 ? kFirstReadSize : toSlotEnd, m_size - read));
            // A slot is free once the reader has moved a ring's length on
            // from it.
            WaitUntil([this, read, n] { return m_cancel.load() || m_consumed.load() + ZipReadAhead::kRingSize >= read + n; });
            if (m_cancel.load())
                break;
            uint8_t* slot = m_ring.get() + read % ZipReadAhead::kRingSize;
            if (!PosixFile::ReadExactlyAt(m_fd, slot, n, m_offset + read))
            {
                m_failed.store(true);
                Wake();
                break;
            }
            for (size_t done = 0; done < n && !m_cancel.load();)
            {
                const size_t piece = std::min(read + done == 0 ? kFirstPieceSize : ZipReadAhead::kPieceSize, n - done);
                m_cipher.Decipher(slot + done, piece);
                done += piece;
                m_produced.store(read + done);
                Wake();
            }
            read += n;
        }
        m_done.store(true);
        Wake();
    }

    template <class Ready>
    void WaitUntil(const Ready& ready, std::chrono::microseconds spinTime = kSpinTime)
    {
        const auto deadline = std::chrono::steady_clock::now() + spinTime;
        for (unsigned i = 1;; ++i)
        {
            if (ready())
                return;
            if (i % 64 == 0 && std::chrono::steady_clock::now() >= deadline)
                break;
            CpuRelax();
        }
        std::unique_lock<std::mutex> lock(m_mutex);
        m_sleepers.fetch_add(1);
        m_changed.wait(lock, ready);
        m_sleepers.fetch_sub(1);
    }

    // Called after publishing a change. A sleeper counts itself in before it
    // checks its condition a last time, so either it sees the change or this
    // sees it and wakes it.
    void Wake()
    {
        if (m_sleepers.load() > 0)
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            m_changed.notify_all();
        }
    }

    std::mutex m_mutex;
    std::condition_variable m_changed;
    std::atomic<int> m_sleepers{0};
    std::thread m_thread;
    std::unique_ptr<uint8_t[]> m_ring;
    // Under the mutex.
    bool m_quit = false;
    bool m_claimed = false;


    // The job, set under the mutex before it is handed over.
    int m_fd = -1;
    uint64_t m_offset = 0;
    uint64_t m_size = 0;
    ZipCipher m_cipher;

    std::atomic<uint64_t> m_produced{0};
    std::atomic<uint64_t> m_consumed{0};
    std::atomic<bool> m_failed{false};
    std::atomic<bool> m_cancel{false};
    std::atomic<bool> m_done{true};
    // Set by a claim or by the end of the process.
    std::atomic<bool> m_jobPending{false};
};

} // namespace

bool ZipReadAhead::HasSecondProcessor()
{
    // Every busy wait on a single processor would also hold up the side
    // being waited for. Read once: the affinity seldom changes.
    static const bool s_hasSecond = [] {
        cpu_set_t set;
        CPU_ZERO(&set);
        return ::sched_getaffinity(0, sizeof(set), &set) != 0 || CPU_COUNT(&set) > 1;
    }();
    return s_hasSecond;
}

ZipReadAhead::~ZipReadAhead()
{
    Stop();
}

bool ZipReadAhead::Start(int fd, uint64_t offset, uint64_t size, const ZipCipher& cipher)
{
    Stop();
    if (!DecipherWorker::Instance().Claim(fd, offset, size, cipher))
        return false;
    m_active = true;
    m_size = size;
    m_position = 0;
    return true;
}

int64_t ZipReadAhead::Next(const uint8_t*& data)
{
    if (!m_active)
        return -1;
    DecipherWorker& worker = DecipherWorker::Instance();
    worker.SetConsumed(m_position);
    if (m_position >= m_size)
        return 0;
    const uint64_t produced = worker.WaitForData(m_position);
    if (produced <= m_position)
        return -1;
    const size_t at = static_cast<size_t>(m_position % kRingSize);
    const size_t n = static_cast<size_t>(std::min<uint64_t>(produced - m_position, kRingSize - at));
    data = worker.Ring() + at;
    m_position += n;
    return static_cast<int64_t>(n);
}

void ZipReadAhead::Stop()
{
    if (!m_active)
        return;
    DecipherWorker::Instance().Release();
    m_active = false;
}

} // namespace Halvenmark::Core
