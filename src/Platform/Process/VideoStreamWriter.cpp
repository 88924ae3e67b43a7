/*
 * Passes messages from one process to another through a shared memory block guarded by two
 * semaphores. The writer creates the block and the semaphores, copies a message in and posts the
 * first semaphore; the reader opens them by name, waits on that semaphore and posts the second
 * when it has finished with the block. There is no queue: each write starts at offset 0, so the
 * writer has to collect the consumed signal before writing again, or it overwrites bytes still
 * being read. Only the writer unlinks the names.
 */
#include "Platform/Process/VideoStreamWriter.h"

#include <fcntl.h>
#include <semaphore.h>
#include <sys/mman.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <ctime>

#include "Base/LogMessage.h"

namespace Halvenmark::Platform {

namespace {

// Waits are cut into slices so that a dead processor is noticed quickly.
constexpr uint32_t kWaitSliceMs = 20;

std::string SystemName(const std::string& name, const char* suffix = "")
{
    // POSIX names portably have one leading slash and no other, which is why both Open methods
    // refuse a name containing one. "abc" with "_event" becomes "/abc_event".
    return "/" + name + suffix;
}

sem_t* AsSemaphore(void* semaphore)
{
    return static_cast<sem_t*>(semaphore);
}

// Unmaps a stream's shared block and closes its two semaphores, leaving
// every handle empty; what is missing is skipped.
void CloseShared(uint8_t*& block, uint64_t& size, void*& dataReady, void*& consumed)
{
    // munmap needs the mapped length, so the size is cleared only afterwards. The parameters refer
    // to the caller's own fields, so a second call finds them null and does nothing.
    if (block)
        munmap(block, size);
    block = nullptr;
    size = 0;
    if (dataReady)
        sem_close(AsSemaphore(dataReady));
    if (consumed)
        sem_close(AsSemaphore(consumed));
    dataReady = nullptr;
    consumed = nullptr;
}

// One bounded wait on a semaphore; true when it was signalled.
bool WaitSlice(sem_t* semaphore, uint32_t milliseconds)
{
    // Zero is a single try without blocking, repeated only if a signal handler interrupted it.
    if (milliseconds == 0)
    {
        while (sem_trywait(semaphore) != 0)
            if (errno != EINTR)
                return false;
        return true;
    }
    timespec deadline = {};
    clock_gettime(CLOCK_MONOTONIC, &deadline);
    deadline.tv_sec += milliseconds / 1000;
    deadline.tv_nsec += static_cast<long>(milliseconds % 1000) * 1000000L;
    // tv_nsec must stay below one second: 20 ms added to 990000000 gives 1010000000, which becomes
    // one more second and 10000000.
    if (deadline.tv_nsec >= 1000000000L)
    {
        deadline.tv_sec += 1;
        deadline.tv_nsec -= 1000000000L;
    }
    // The deadline is absolute, so retrying after an interruption does not lengthen the wait, and
    // on the monotonic clock a change of the system time does not move it.
    while (sem_clockwait(semaphore, CLOCK_MONOTONIC, &deadline) != 0)
        if (errno != EINTR)
            return false;
    return true;
}

} // namespace

VideoStreamWriter::~VideoStreamWriter()
{
    Close();
}

std::string VideoStreamWriter::MakeChannelName(uint32_t counter)
{
    uint8_t random[8] = {};
    size_t got = 0;
    while (got < sizeof(random))
    {
        const ssize_t n = getrandom(random + got, sizeof(random) - got, 0);
        if (n <= 0 && errno != EINTR)
            break;
        if (n > 0)
            got += static_cast<size_t>(n);
    }
    static const char kHex[] = "0123456789abcdef";
    std::string suffix;
    // Each byte gives two digits, high half first, so the suffix is 16 characters long.
    for (uint8_t b : random)
    {
        suffix.push_back(kHex[b >> 4]);
        suffix.push_back(kHex[b & 15]);
    }
    return std::string(kNamePrefix) + std::to_string(counter) + "_" + std::to_string(getpid()) + "_" + suffix;
}

bool VideoStreamWriter::Open(const std::string& name, uint64_t size)
{
    Close();
    if (name.empty() || name.find('/') != std::string::npos || size == 0)
        return false;
    m_name = name;
    const int fd = shm_open(SystemName(name).c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (fd < 0)
    {
        HM_WARNING() << "Couldn't create shared memory file " << errno;
        return false;
    }
    m_namesLinked = true;
    void* block = MAP_FAILED;
    if (ftruncate(fd, static_cast<off_t>(size)) == 0)
        block = mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
    // Saved here because close may change errno. The mapping itself outlives the descriptor.
    const int mapError = errno;
    close(fd);
    if (block == MAP_FAILED)
    {
        HM_WARNING() << "Couldn't map view of shared memory file " << mapError;
        Close();
        return false;
    }
    m_block = static_cast<uint8_t*>(block);
    m_size = size;
    // Both semaphores start at 0, so a wait on either blocks until the other end posts.
    sem_t* ready = sem_open(SystemName(name, "_event").c_str(), O_CREAT | O_EXCL, 0600, 0);
    sem_t* consumed = ready == SEM_FAILED ? SEM_FAILED
                                          : sem_open(SystemName(name, "_consumedevent").c_str(), O_CREAT | O_EXCL, 0600, 0);
    m_dataReady = ready == SEM_FAILED ? nullptr : ready;
    m_consumed = consumed == SEM_FAILED ? nullptr : consumed;
    if (!m_dataReady || !m_consumed)
    {
        HM_WARNING() << "Couldn't create shared memory file " << errno;
        // Remove only the names this call created; an existing one is not ours.
        if (m_dataReady)
            sem_unlink(SystemName(name, "_event").c_str());
        shm_unlink(SystemName(name).c_str());
        // Cleared before Close, which would otherwise unlink all three names, including a
        // semaphore that belongs to someone else.
        m_namesLinked = false;
        Close();
        return false;
    }
    return true;
}

bool VideoStreamWriter::Write(const void* data, uint64_t length)
{
    if (!m_block || length > m_size)
        return false;
    std::memcpy(m_block, data, length);
    // Posted after the copy, since the signal tells the reader that the bytes are complete.
    return sem_post(AsSemaphore(m_dataReady)) == 0;
}

bool VideoStreamWriter::WriteFrame(const void* data, uint32_t length, const void* extra, uint32_t extraLength,
                                   uint32_t index)
{
    // Summed in 64 bits, because two large 32-bit lengths could wrap round and pass the check.
    if (!m_block || uint64_t(kFrameHeaderSize) + length + extraLength > m_size)
        return false;
    // Three 32-bit numbers in the machine's byte order fill the 12 header bytes. With a length of
    // 100 the extra bytes start at offset 112.
    const uint32_t header[3] = {index, length, extraLength};
    std::memcpy(m_block, header, sizeof(header));
    if (length)
        std::memcpy(m_block + kFrameHeaderSize, data, length);
    if (extraLength)
        std::memcpy(m_block + kFrameHeaderSize + length, extra, extraLength);
    return sem_post(AsSemaphore(m_dataReady)) == 0;
}

bool VideoStreamWriter::PollWatchedProcess()
{
    // Once the end is known, waitpid is not called again: the process has been reaped and the
    // system may reuse its id.
    if (m_watched <= 0 || m_watchedEnded)
        return m_watchedEnded;
    int status = 0;
    const pid_t reaped = waitpid(m_watched, &status, WNOHANG);
    // ECHILD means there is no such child left to wait for, for instance because it was reaped
    // elsewhere. Its exit status is then unknown and recorded as -1, as for a death by signal.
    if (reaped == m_watched || (reaped < 0 && errno == ECHILD))
    {
        m_watchedEnded = true;
        m_watchedStatus = reaped == m_watched && WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }
    return m_watchedEnded;
}

bool VideoStreamWriter::WaitForConsumed()
{
    if (!m_consumed)
        return false;
    uint32_t left = m_timeoutMs;
    for (;;)
    {
        // A time-out of 50 ms runs as slices of 20, 20 and 10, with the process checked after
        // each. A time-out of 0 gives one try and one check.
        const uint32_t slice = left < kWaitSliceMs ? left : kWaitSliceMs;
        if (WaitSlice(AsSemaphore(m_consumed), slice))
        {
            // The processor has both names open: nobody else may find them.
            RemoveNames();
            return true;
        }
        if (PollWatchedProcess())
        {
            // A processor may answer and exit between the wait and the poll:
            // its last answer still counts.
            if (!WaitSlice(AsSemaphore(m_consumed), 0))
                return false;
            RemoveNames();
            return true;
        }
        if (left == slice)
            return false;
        left -= slice;
    }
}

void VideoStreamWriter::RemoveNames()
{
    if (!m_namesLinked)
        return;
    shm_unlink(SystemName(m_name).c_str());
    sem_unlink(SystemName(m_name, "_event").c_str());
    sem_unlink(SystemName(m_name, "_consumedevent").c_str());
    m_namesLinked = false;
}

void VideoStreamWriter::Close()
{
    CloseShared(m_block, m_size, m_dataReady, m_consumed);
    RemoveNames();
}

VideoStreamReader::~VideoStreamReader()
{
    Close();
}

bool VideoStreamReader::Open(const std::string& name)
{
    Close();
    if (name.empty() || name.find('/') != std::string::npos)
        return false;
    const int fd = shm_open(SystemName(name).c_str(), O_RDWR | O_CLOEXEC, 0);
    if (fd < 0)
        return false;
    struct stat info = {};
    void* block = MAP_FAILED;
    // The size is read from the block itself. It is 0 until the writer has sized the block, and an
    // empty mapping is not possible.
    if (fstat(fd, &info) == 0 && info.st_size > 0)
        block = mmap(nullptr, static_cast<size_t>(info.st_size), PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
    close(fd);
    if (block == MAP_FAILED)
        return false;
    m_block = static_cast<uint8_t*>(block);
    m_size = static_cast<uint64_t>(info.st_size);
    sem_t* ready = sem_open(SystemName(name, "_event").c_str(), 0);
    sem_t* consumed = sem_open(SystemName(name, "_consumedevent").c_str(), 0);
    m_dataReady = ready == SEM_FAILED ? nullptr : ready;
    m_consumed = consumed == SEM_FAILED ? nullptr : consumed;
    // The writer creates the semaphores after the block, so a reader arriving in between finds the
    // block alone and fails here, with Close undoing the mapping.
    if (!m_dataReady || !m_consumed)
    {
        Close();
        return false;
    }
    return true;
}

bool VideoStreamReader::WaitForData(uint32_t timeoutMs)
{
    return m_dataReady && WaitSlice(AsSemaphore(m_dataReady), timeoutMs);
}

bool VideoStreamReader::SignalConsumed()
{
    return m_consumed && sem_post(AsSemaphore(m_consumed)) == 0;
}

void VideoStreamReader::Close()
{
    // The names are left alone, as removing them belongs to the writer.
    CloseShared(m_block, m_size, m_dataReady, m_consumed);
}

} // namespace Halvenmark::Platform
