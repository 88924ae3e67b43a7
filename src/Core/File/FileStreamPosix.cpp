/*
 * Runs a file stream on a POSIX descriptor, or passes calls to the archive entry when the base
 * class has opened one. Every successful disk open ends in OpenDescriptor, which sets the handle,
 * path and mode together. In asynchronous mode StartTransfer hands the work to a thread, and
 * m_transferred may be read only after that thread is joined. Close must come before any new open.
 */
#include "Core/File/FileStreamPosix.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "Core/File/DiskPath.h"
#include "Base/LogMessage.h"
#include "Core/File/PosixFile.h"

namespace Halvenmark::Core {
namespace {

void WarnLongPath(const std::string& path)
{
    if (path.size() >= FileStreamPosix::kLongPathLength)
        HM_WARNING() << "Path name exceeds Windows 260 character limit. Creating with Unicode.";
}

} // namespace

FileStreamPosix::~FileStreamPosix()
{
    // A std::thread destroyed while joinable terminates the program, so a pending transfer has to
    // be joined here.
    Close();
}

int32_t FileStreamPosix::GetStreamType() const
{
    return kTypeFile;
}

bool FileStreamPosix::OpenDescriptor(const std::string& path, int flags, bool asynchronous)
{
    const int fd = PosixFile::Open(path, flags);
    if (fd < 0)
        return false;
    struct stat info;
    // POSIX lets a folder be opened read only, so folders have to be turned away after the open.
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
    // Neither flag set includes O_CREAT, so a missing file makes the open fail.
    return OpenDescriptor(path, readOnly ? O_RDONLY : O_RDWR, asynchronous);
}

bool FileStreamPosix::OpenForWrite(const std::string& path, bool truncate, bool asynchronous)
{
    Close();
    WarnLongPath(path);
    if (truncate)
    {
        // A new file, not the old one cut short: other names (hard links) of
        // the old file keep their data. A folder refuses both the unlink and
        // the open.
        ::unlink(DiskPath::Resolve(path).c_str());
        // Write only: a stream opened with truncate cannot read back what it wrote.
        return OpenDescriptor(path, O_WRONLY | O_CREAT | O_TRUNC, asynchronous);
    }
    return OpenDescriptor(path, O_RDWR | O_CREAT, asynchronous);
}

void FileStreamPosix::Close()
{
    // An entry and a descriptor are never held together, because each open closes the stream
    // first.
    if (m_inner)
    {
        m_inner.reset();
        m_path.clear();
        return;
    }
    // The worker still uses the descriptor. Closing it first could let its number be reused for
    // another file in the middle of the transfer.
    if (m_transfer.joinable())
        m_transfer.join();
    if (m_handle >= 0)
        ::close(m_handle);
    m_handle = -1;
    m_path.clear();
}

// A non-null buffer selects reading, otherwise data is written. The caller's memory must stay
// valid until WaitForAsync or Close has joined the thread.
void FileStreamPosix::StartTransfer(void* buffer, const void* data, uint64_t size, uint64_t offset)
{
    // Assigning to a joinable std::thread terminates the program; waiting also moves the position
    // past the earlier transfer.
    if (m_transfer.joinable())
        WaitForAsync();
    m_transferred = 0;
    const int fd = m_handle;
    m_transfer = std::thread([this, fd, buffer, data, size, offset] {
        m_transferred = buffer ? PosixFile::ReadAt(fd, buffer, size, offset) : PosixFile::WriteAt(fd, data, size, offset);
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
        StartTransfer(buffer, nullptr, size, GetPosition());
        // Zero means here that the transfer has started, not that the file has ended.
        return 0;
    }
    return PosixFile::Read(m_handle, buffer, size);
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
    return PosixFile::Write(m_handle, data, size);
}

void FileStreamPosix::WaitForAsync()
{
    if (!m_asynchronous || !m_transfer.joinable())
        return;
    // The join makes the worker's m_transferred visible to this thread. The seek is relative: with
    // the position at 100, a transfer of 50 bytes moves it to 150.
    m_transfer.join();
    ::lseek(m_handle, static_cast<off_t>(m_transferred), SEEK_CUR);
}

bool FileStreamPosix::ReadAt(void* buffer, uint64_t size, uint64_t offset)
{
    if (m_inner)
        return BaseFileStream::ReadAt(buffer, size, offset);
    // Positioned transfers on disk exist only in asynchronous mode. True means started; the number
    // of bytes is not reported.
    if (!m_asynchronous || m_handle < 0 || !buffer || size == 0)
        return false;
    StartTransfer(buffer, nullptr, size, offset);
    return true;
}

bool FileStreamPosix::WriteAt(const void* data, uint64_t size, uint64_t offset)
{
    // An entry transfers at once and ignores the offset.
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
    // lseek fails on something that cannot seek, such as a pipe, and the position is then reported
    // as 0.
    return position < 0 ? 0 : static_cast<uint64_t>(position);
}

uint64_t FileStreamPosix::Seek(int64_t offset, int32_t origin)
{
    if (m_inner)
        return m_inner->Seek(offset, origin);
    if (m_handle < 0)
        return 0;
    // An unknown origin leaves -1, which skips the seek. A seek that fails, for instance to before
    // the start, also leaves the position as it was.
    int whence = -1;
    switch (origin)
    {
    case kSeekStart: whence = SEEK_SET; break;
    case kSeekCurrent: whence = SEEK_CUR; break;
    case kSeekEnd: whence = SEEK_END; break;
    default: break;
    }
    if (whence >= 0)
        ::lseek(m_handle, static_cast<off_t>(offset), whence);
    return GetPosition();
}

} // namespace Halvenmark::Core
