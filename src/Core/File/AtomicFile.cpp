#include "Core/File/AtomicFile.h"

#include <dirent.h>
#include <fcntl.h>
#include <stdio.h>
#include <sys/file.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstring>

#include "Core/File/DiskPath.h"
#include "Base/LogMessage.h"
#include "Core/File/PosixFile.h"

namespace Halvenmark::Core {
namespace {

// Tries before giving up on finding a free temporary name; with 36^8 names
// a collision is already unlikely on the first.
constexpr int kNameAttempts = 16;
constexpr size_t kSuffixLength = AtomicFile::kSuffixLength;
constexpr char kAlphabet[] = "abcdefghijklmnopqrstuvwxyz0123456789";

bool IsSuffixCharacter(char c)
{
    return (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9');
}

// The name of a temporary file of `base` in the same folder, exactly as
// RandomSuffix makes them.
bool IsTemporaryName(const std::string& entry, const std::string& base)
{
    if (entry.size() != base.size() + 1 + kSuffixLength || entry.compare(0, base.size(), base) != 0 ||
        entry[base.size()] != '.')
        return false;
    for (size_t i = base.size() + 1; i < entry.size(); ++i)
        if (!IsSuffixCharacter(entry[i]))
            return false;
    return true;
}

bool SameFile(const struct stat& a, const struct stat& b)
{
    return a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

// Removes one leftover found in the open folder. The name is looked at
// without following links, opened only when it is a plain file of this
// user, and unlinked only while its lock is ours and the name still refers
// to the file locked; a live writer holds its lock, so its file stays.
bool RemoveIfLeftover(int folder, const char* name)
{
    struct stat named;
    if (::fstatat(folder, name, &named, AT_SYMLINK_NOFOLLOW) != 0 || !S_ISREG(named.st_mode) ||
        named.st_uid != ::geteuid())
        return false;
    const int fd = ::openat(folder, name, O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
    if (fd < 0)
        return false;
    bool removed = false;
    struct stat opened;
    if (::fstat(fd, &opened) == 0 && SameFile(opened, named) && ::flock(fd, LOCK_EX | LOCK_NB) == 0)
    {
        struct stat again;
        removed = ::fstatat(folder, name, &again, AT_SYMLINK_NOFOLLOW) == 0 && SameFile(again, opened) &&
                  ::unlinkat(folder, name, 0) == 0;
    }
    ::close(fd);
    return removed;
}

std::string RandomSuffix()
{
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

// The folder of a resolved path, "." for a bare name.
std::string FolderOf(const std::string& resolved)
{
    const size_t slash = resolved.rfind('/');
    return slash == std::string::npos ? std::string(".") : slash == 0 ? std::string("/") : resolved.substr(0, slash);
}

std::atomic<bool> s_namedTemporaries{false};

} // namespace

void AtomicFile::UseNamedTemporaries(bool named)
{
    s_namedTemporaries = named;
}

AtomicFile::~AtomicFile()
{
    Discard();
}

size_t AtomicFile::RemoveLeftovers(const std::string& destination)
{
    return RemoveLeftoversOf(DiskPath::Resolve(destination));
}

size_t AtomicFile::RemoveLeftoversOf(const std::string& resolved)
{
    const size_t slash = resolved.rfind('/');
    const std::string base = slash == std::string::npos ? resolved : resolved.substr(slash + 1);
    const std::string folderPath = FolderOf(resolved);
    if (base.empty())
        return 0;
    const int folder = ::open(folderPath.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (folder < 0)
        return 0;
    DIR* listing = ::fdopendir(folder);
    if (!listing)
    {
        ::close(folder);
        return 0;
    }
    size_t removed = 0;
    while (const dirent* entry = ::readdir(listing))
        if (IsTemporaryName(entry->d_name, base) && RemoveIfLeftover(folder, entry->d_name))
            ++removed;
    ::closedir(listing);
    if (removed > 0)
        HM_INFO() << "AtomicFile: removed " << removed << " unfinished file(s) of " << resolved
                  << " that an interrupted write left behind.";
    return removed;
}

bool AtomicFile::CreateTemporary()
{
    m_temporary = m_destination + RandomSuffix();
    // The mode leaves permissions to the process's umask, as an ordinary
    // new file would have them.
    const int fd = ::open(m_temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
    if (fd < 0)
        return false;
    // Locked before anything is written, and checked to be still under its
    // name: a sweep by another writer may have removed it in between. (A
    // file system without locks gets no lock; no sweep removes anything
    // there either.)
    const bool sweptNow = ::flock(fd, LOCK_EX | LOCK_NB) != 0 && errno == EWOULDBLOCK;
    struct stat opened;
    struct stat named;
    if (sweptNow || ::fstat(fd, &opened) != 0 || ::lstat(m_temporary.c_str(), &named) != 0 ||
        !SameFile(opened, named))
    {
        // The name is another's now, or about to go: not ours to remove.
        ::close(fd);
        errno = EEXIST;
        return false;
    }
    m_fd = fd;
    return true;
}

bool AtomicFile::CreateUnnamed()
{
    // Linking goes through the descriptor's entry under /proc: without it
    // the file could be written whole but never named.
    if (s_namedTemporaries || ::access("/proc/self/fd", X_OK) != 0)
        return false;
    const int fd = ::open(FolderOf(m_destination).c_str(), O_TMPFILE | O_WRONLY | O_CLOEXEC, 0666);
    if (fd < 0)
        return false;
    // No one else can open a file without a name; the lock guards the moment
    // Commit gives it one on the way to a replace.
    ::flock(fd, LOCK_EX | LOCK_NB);
    m_fd = fd;
    return true;
}

bool AtomicFile::LinkUnnamed(int fd, const std::string& name)
{
    char entry[48];
    std::snprintf(entry, sizeof(entry), "/proc/self/fd/%d", fd);
    if (::linkat(AT_FDCWD, entry, AT_FDCWD, name.c_str(), AT_SYMLINK_FOLLOW) == 0)
        return true;
    if (errno == EEXIST)
        return false;
    // A process that may link by descriptor needs no /proc.
    const int error = errno;
    if (::linkat(fd, "", AT_FDCWD, name.c_str(), AT_EMPTY_PATH) == 0)
        return true;
    if (errno != EEXIST)
        errno = error;
    return false;
}

bool AtomicFile::PlaceUnnamed(int fd, bool replace)
{
    // A link fails on an existing name: exactly a place without replacing.
    if (!replace)
        return LinkUnnamed(fd, m_destination);
    // Replacing takes a rename, and a rename takes a name of its own first.
    for (int attempt = 0; attempt < kNameAttempts; ++attempt)
    {
        m_temporary = m_destination + RandomSuffix();
        if (LinkUnnamed(fd, m_temporary))
            return ::rename(m_temporary.c_str(), m_destination.c_str()) == 0;
        m_temporary.clear();
        if (errno != EEXIST)
            return false;
    }
    return false;
}

void AtomicFile::ReportFailure(const char* what, int error)
{
    if (m_failed)
        return;
    m_failed = true;
    HM_ERROR() << "AtomicFile: " << what << " " << m_destination << " failed: " << std::strerror(error);
}

bool AtomicFile::Begin(const std::string& destination, Leftovers leftovers)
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
    // Before the new file, so that the space they took is free for it.
    if (leftovers == Leftovers::Remove)
        RemoveLeftoversOf(m_destination);
    if (CreateUnnamed())
        return true;
    int error = 0;
    for (int attempt = 0; attempt < kNameAttempts; ++attempt)
    {
        if (CreateTemporary())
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

bool AtomicFile::WriteAt(uint64_t offset, const void* data, uint64_t size)
{
    if (m_fd < 0 || m_failed || !data)
        return false;
    if (offset > m_written || size > m_written - offset)
    {
        ReportFailure("overwriting past the end of", EINVAL);
        return false;
    }
    if (PosixFile::WriteAt(m_fd, data, size, offset) == size)
        return true;
    ReportFailure("overwriting", errno != 0 ? errno : ENOSPC);
    return false;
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
    // A second descriptor keeps the lock until the file has its name, so no
    // sweep takes the finished file for a leftover.
    const bool unnamed = m_temporary.empty();
    const int fd = m_fd;
    m_fd = -1;
    const int lockHolder = ::fcntl(fd, F_DUPFD_CLOEXEC, 0);
    // An unnamed file lasts only while a descriptor holds it.
    if (unnamed && lockHolder < 0)
    {
        ReportFailure("naming", errno);
        ::close(fd);
        return false;
    }
    if (::close(fd) != 0)
        ReportFailure("closing", errno);
    struct LockRelease
    {
        int fd;
        ~LockRelease()
        {
            if (fd >= 0)
                ::close(fd);
        }
    } release{lockHolder};
    if (!m_failed)
    {
        const bool placed = unnamed   ? PlaceUnnamed(lockHolder, replace)
                            : replace ? ::rename(m_temporary.c_str(), m_destination.c_str()) == 0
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
    if (!m_temporary.empty())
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
