#include "Core/System/AtomicFile.h"

#include <fcntl.h>
#include <stdio.h>
#include <sys/random.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "Core/System/DiskPath.h"
#include "Core/System/LogMessage.h"
#include "Core/System/PosixFile.h"

namespace Halvenmark::Core {
namespace {

// Tries before giving up on finding a free temporary name; with 36^8 names
// a collision is already unlikely on the first.
constexpr int kNameAttempts = 16;
constexpr size_t kSuffixLength = 8;

std::string RandomSuffix()
{
    static constexpr char kAlphabet[] = "abcdefghijklmnopqrstuvwxyz0123456789";
    uint8_t bytes[kSuffixLength];
    if (::getrandom(bytes, sizeof(bytes), 0) != static_cast<ssize_t>(sizeof(bytes)))
    {
        // Only the name's uniqueness rests on this, never the file's safety:
        // the exclusive create refuses a name that exists.
        static uint32_t s_counter = 0;
        const uint64_t seed = (uint64_t(::getpid()) << 32) ^ ++s_counter ^ uint64_t(uintptr_t(&s_counter));
        for (size_t i = 0; i < kSuffixLength; ++i)
            bytes[i] = uint8_t(seed >> (i * 5));
    }
    std::string suffix = ".";
    for (uint8_t byte : bytes)
        suffix += kAlphabet[byte % (sizeof(kAlphabet) - 1)];
    return suffix;
}

// Renames without replacing: atomically where the file system can, else
// through a hard link, which fails on an existing name as well.
bool PlaceWithoutReplacing(const std::string& from, const std::string& to)
{
    if (::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0)
        return true;
    if (errno != EINVAL && errno != ENOSYS)
        return false;
    if (::link(from.c_str(), to.c_str()) != 0)
        return false;
    ::unlink(from.c_str());
    return true;
}

} // namespace

AtomicFile::~AtomicFile()
{
    Discard();
}

void AtomicFile::ReportFailure(const char* what, int error)
{
    if (m_failed)
        return;
    m_failed = true;
    HM_ERROR() << "AtomicFile: " << what << " " << m_destination << " failed: " << std::strerror(error);
}

bool AtomicFile::Begin(const std::string& destination)
{
    Discard();
    m_destination = DiskPath::Resolve(destination);
    m_written = 0;
    m_failed = false;
    if (m_destination.empty() || m_destination.back() == '/')
    {
        ReportFailure("creating", EISDIR);
        return false;
    }
    int error = 0;
    for (int attempt = 0; attempt < kNameAttempts; ++attempt)
    {
        m_temporary = m_destination + RandomSuffix();
        // The mode leaves permissions to the process's umask, as an ordinary
        // new file would have them.
        m_fd = ::open(m_temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
        if (m_fd >= 0)
            return true;
        error = errno;
        if (error != EEXIST && error != EINTR)
            break;
    }
    m_temporary.clear();
    ReportFailure("creating", error);
    return false;
}

uint64_t AtomicFile::Write(const void* data, uint64_t size)
{
    if (m_fd < 0 || m_failed || !data || size == 0)
        return 0;
    const uint64_t written = PosixFile::Write(m_fd, data, size);
    m_written += written;
    if (written != size)
        ReportFailure("writing", errno != 0 ? errno : ENOSPC);
    return written;
}

uint64_t AtomicFile::Read(void*, uint64_t)
{
    return 0;
}

uint64_t AtomicFile::Seek(int64_t, int32_t)
{
    return m_written;
}

bool AtomicFile::Commit(bool replace)
{
    if (m_fd < 0)
        return false;
    // Some file systems report a failed write only when the file closes.
    const int fd = m_fd;
    m_fd = -1;
    if (::close(fd) != 0)
        ReportFailure("closing", errno);
    if (!m_failed)
    {
        const bool placed = replace ? ::rename(m_temporary.c_str(), m_destination.c_str()) == 0
                                    : PlaceWithoutReplacing(m_temporary, m_destination);
        if (placed)
        {
            m_temporary.clear();
            return true;
        }
        // An existing file that must be kept is the caller's to report.
        if (replace || errno != EEXIST)
            ReportFailure("naming", errno);
        else
            m_failed = true;
    }
    ::unlink(m_temporary.c_str());
    m_temporary.clear();
    return false;
}

void AtomicFile::Discard()
{
    if (m_fd >= 0)
        ::close(m_fd);
    m_fd = -1;
    if (!m_temporary.empty())
        ::unlink(m_temporary.c_str());
    m_temporary.clear();
}

bool WriteFileAtomically(const std::string& path, const void* data, size_t size)
{
    AtomicFile file;
    if (!file.Begin(path))
        return false;
    if (size > 0 && file.Write(data, size) != size)
        return false;
    return file.Commit();
}

} // namespace Halvenmark::Core
