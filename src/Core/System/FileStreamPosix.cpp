/*
 * Implements a file stream on POSIX descriptors. A synchronous stream reads and writes at the
 * descriptor's own position; an asynchronous one hands the transfer to a thread that works at an
 * explicit offset, and WaitForAsync joins it and advances the position. At most one transfer runs
 * at a time. When m_inner is set, reads, writes, seeks and queries go to that stream instead, and
 * Close releases it.
 */
#include "Core/System/FileStreamPosix.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

#include "Core/System/DiskPath.h"
#include "Core/System/LogMessage.h"

namespace Halvenmark::Core {
namespace {

// Whole transfers: a single read or write call may move fewer bytes than
// asked (and at most about 2 GiB), so both loop until done, the end of the
// file or an error. Returns the bytes moved.
uint64_t ReadFully(int fd, void* buffer, uint64_t size, bool atOffset, uint64_t offset)
{
    uint8_t* out = static_cast<uint8_t*>(buffer);
    uint64_t done = 0;
    while (done < size)
    {
        // Pieces of at most 1 GiB stay under what one call can move; 3 GiB takes at least three
        // calls.
        const size_t chunk = static_cast<size_t>(std::min<uint64_t>(size - done, 1u << 30));
        const ssize_t got = atOffset ? ::pread(fd, out + done, chunk, static_cast<off_t>(offset + done))
                                     : ::read(fd, out + done, chunk);
        // A signal that arrives before any byte has moved is no failure, so the call is repeated;
        // 0 marks the end of the file.
        if (got < 0 && errno == EINTR)
            continue;
        if (got <= 0)
            break;
        done += static_cast<uint64_t>(got);
    }
    return done;
}

uint64_t WriteFully(int fd, const void* data, uint64_t size, bool atOffset, uint64_t offset)
{
    const uint8_t* in = static_cast<const uint8_t*>(data);
    uint64_t done = 0;
    while (done < size)
    {
        const size_t chunk = static_cast<size_t>(std::min<uint64_t>(size - done, 1u << 30));
        const ssize_t put = atOffset ? ::pwrite(fd, in + done, chunk, static_cast<off_t>(offset + done))
                                     : ::write(fd, in + done, chunk);
        if (put < 0 && errno == EINTR)
            continue;
        if (put <= 0)
            break;
        done += static_cast<uint64_t>(put);
    }
    return done;
}

void WarnLongPath(const std::string& path)
{
    if (path.size() >= FileStreamPosix::kLongPathLength)
        HM_WARNING() << "Path name exceeds Windows 260 character limit. Creating with Unicode.";
}

} // namespace

FileStreamPosix::~FileStreamPosix()
{
    Close();
}

int32_t FileStreamPosix::GetStreamType() const
{
    return kTypeFile;
}

bool FileStreamPosix::OpenDescriptor(const std::string& path, int flags, bool asynchronous)
{
    const std::string disk = DiskPath::Resolve(path);
    if (disk.empty())
        return false;
    // O_CLOEXEC keeps the descriptor out of programs this process starts.
    const int fd = ::open(disk.c_str(), flags | O_CLOEXEC, 0666);
    if (fd < 0)
        return false;
    struct stat info;
    // Opening a directory read-only succeeds, so it is turned down here, before any member has
    // changed.
    if (::fstat(fd, &info) != 0 || S_ISDIR(info.st_mode))
    {
        ::close(fd);
        return false;
    }
    m_handle = fd;
    m_path = path;
    m_asynchronous = asynchronous;
    return true;
}

bool FileStreamPosix::OpenOnDisk(const std::string& path, bool readOnly, bool asynchronous)
{
    // A stream reopened without closing would otherwise leak its descriptor.
    Close();
    WarnLongPath(path);
    return OpenDescriptor(path, readOnly ? O_RDONLY : O_RDWR, asynchronous);
}

bool FileStreamPosix::OpenForWrite(const std::string& path, bool truncate, bool asynchronous)
{
    Close();
    WarnLongPath(path);
    if (truncate)
    {
        // A new file, not the old one cut short: other names (hard links) of
        // the old file keep their data.
        const std::string disk = DiskPath::Resolve(path);
        struct stat info;
        if (!disk.empty() && ::stat(disk.c_str(), &info) == 0 && !S_ISDIR(info.st_mode))
            ::unlink(disk.c_str());
        // The stream is write-only in this mode. If the unlink failed, O_TRUNC still empties the
        // old file in place.
        return OpenDescriptor(path, O_WRONLY | O_CREAT | O_TRUNC, asynchronous);
    }
    // Keeps existing contents, with the position at the start.
    return OpenDescriptor(path, O_RDWR | O_CREAT, asynchronous);
}

void FileStreamPosix::Close()
{
    if (m_inner)
    {
        m_inner.reset();
        m_path.clear();
        return;
    }
    // The thread works on the descriptor, which must stay open until it ends; a closed number
    // could be reused for another file.
    if (m_transfer.joinable())
        m_transfer.join();
    if (m_handle >= 0)
        ::close(m_handle);
    m_handle = -1;
    m_path.clear();
}

// A non-null buffer means a read, otherwise data is written. The memory must stay valid until
// WaitForAsync or Close has joined the thread.
void FileStreamPosix::StartTransfer(void* buffer, const void* data, uint64_t size, uint64_t offset)
{
    if (m_transfer.joinable())
        WaitForAsync();
    // Cleared only after the wait above, which needs the former count to advance the position.
    m_transferred = 0;
    const int fd = m_handle;
    m_transfer = std::thread([this, fd, buffer, data, size, offset] {
        m_transferred = buffer ? ReadFully(fd, buffer, size, true, offset) : WriteFully(fd, data, size, true, offset);
    });
}

uint64_t FileStreamPosix::Read(void* buffer, uint64_t size)
{
    if (m_inner)
        return m_inner->Read(buffer, size);
    if (m_handle < 0 || !buffer || size == 0)
        return 0;
    if (m_asynchronous)
    {
        // The 0 returned after this means that the count is not known yet, not that nothing was
        // read.
        StartTransfer(buffer, nullptr, size, GetPosition());
        return 0;
    }
    return ReadFully(m_handle, buffer, size, false, 0);
}

uint64_t FileStreamPosix::Write(const void* data, uint64_t size)
{
    if (m_inner)
        return m_inner->Write(data, size);
    if (m_handle < 0 || !data || size == 0)
        return 0;
    if (m_asynchronous)
    {
        StartTransfer(nullptr, data, size, GetPosition());
        return 0;
    }
    return WriteFully(m_handle, data, size, false, 0);
}

void FileStreamPosix::WaitForAsync()
{
    if (!m_asynchronous || !m_transfer.joinable())
        return;
    // The positioned calls leave the descriptor's position alone, so it is moved here by the bytes
    // transferred: a Read begun at 100 that got 50 leaves it at 150.
    m_transfer.join();
    ::lseek(m_handle, static_cast<off_t>(m_transferred), SEEK_CUR);
}

bool FileStreamPosix::ReadAt(void* buffer, uint64_t size, uint64_t offset)
{
    if (m_inner)
        return BaseFileStream::ReadAt(buffer, size, offset);
    // Only an asynchronous stream goes on from here. True means that the transfer was started, not
    // that it succeeded.
    if (!m_asynchronous || m_handle < 0 || !buffer || size == 0)
        return false;
    StartTransfer(buffer, nullptr, size, offset);
    return true;
}

bool FileStreamPosix::WriteAt(const void* data, uint64_t size, uint64_t offset)
{
    if (m_inner)
        return BaseFileStream::WriteAt(data, size, offset);
    if (!m_asynchronous || m_handle < 0 || !data || size == 0)
        return false;
    StartTransfer(nullptr, data, size, offset);
    return true;
}

uint64_t FileStreamPosix::GetSize() const
{
    if (m_inner)
        return m_inner->GetSize();
    struct stat info;
    if (m_handle < 0 || ::fstat(m_handle, &info) != 0)
        return 0;
    return static_cast<uint64_t>(info.st_size);
}

uint64_t FileStreamPosix::GetPosition() const
{
    if (m_inner)
        return m_inner->GetPosition();
    if (m_handle < 0)
        return 0;
    const off_t position = ::lseek(m_handle, 0, SEEK_CUR);
    // lseek fails on a descriptor that cannot seek, such as a pipe; that is reported as 0.
    return position < 0 ? 0 : static_cast<uint64_t>(position);
}

uint64_t FileStreamPosix::Seek(int64_t offset, int32_t origin)
{
    if (m_inner)
        return m_inner->Seek(offset, origin);
    if (m_handle < 0)
        return 0;
    int whence = -1;
    switch (origin)
    {
    case kSeekStart: whence = SEEK_SET; break;
    case kSeekCurrent: whence = SEEK_CUR; break;
    case kSeekEnd: whence = SEEK_END; break;
    default: break;
    }
    // An unknown origin or a refused seek leaves the position as it was, and the return value
    // tells where it is: in a 100-byte file, -10 from the end returns 90.
    if (whence >= 0)
        ::lseek(m_handle, static_cast<off_t>(offset), whence);
    return GetPosition();
}

} // namespace Halvenmark::Core
