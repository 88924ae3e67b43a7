#include "Core/File/PosixFile.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

#include "Core/File/DiskPath.h"

namespace Halvenmark::Core::PosixFile {
namespace {

// The largest transfer asked of one call; Linux moves at most about 2 GiB.
constexpr uint64_t kMaxTransfer = uint64_t(1) << 30;

// Runs one kind of transfer to the end. Each call gets the bytes moved so
// far and the size of the next piece and returns what read or write would.
template <class Call>
uint64_t Transfer(uint64_t size, const Call& call)
{
    uint64_t done = 0;
    while (done < size)
    {
        const size_t chunk = static_cast<size_t>(std::min(size - done, kMaxTransfer));
        const ssize_t moved = call(done, chunk);
        if (moved < 0 && errno == EINTR)
            continue;
        if (moved == 0)
            errno = 0;
        if (moved <= 0)
            break;
        done += static_cast<uint64_t>(moved);
    }
    return done;
}

} // namespace

bool Stat(const std::string& path, struct stat& info)
{
    const std::string disk = DiskPath::Resolve(path);
    return !disk.empty() && ::stat(disk.c_str(), &info) == 0;
}

bool IsFolder(const std::string& path)
{
    struct stat info;
    return Stat(path, info) && S_ISDIR(info.st_mode);
}

int Open(const std::string& path, int flags, mode_t mode)
{
    const std::string disk = DiskPath::Resolve(path);
    if (disk.empty())
    {
        errno = ENOENT;
        return -1;
    }
    for (;;)
    {
        const int fd = ::open(disk.c_str(), flags | O_CLOEXEC, mode);
        if (fd >= 0 || errno != EINTR)
            return fd;
    }
}

uint64_t Read(int fd, void* buffer, uint64_t size)
{
    uint8_t* out = static_cast<uint8_t*>(buffer);
    return Transfer(size, [&](uint64_t done, size_t chunk) { return ::read(fd, out + done, chunk); });
}

uint64_t ReadAt(int fd, void* buffer, uint64_t size, uint64_t offset)
{
    uint8_t* out = static_cast<uint8_t*>(buffer);
    return Transfer(size, [&](uint64_t done, size_t chunk) {
        return ::pread(fd, out + done, chunk, static_cast<off_t>(offset + done));
    });
}

uint64_t Write(int fd, const void* data, uint64_t size)
{
    const uint8_t* in = static_cast<const uint8_t*>(data);
    return Transfer(size, [&](uint64_t done, size_t chunk) { return ::write(fd, in + done, chunk); });
}

uint64_t WriteAt(int fd, const void* data, uint64_t size, uint64_t offset)
{
    const uint8_t* in = static_cast<const uint8_t*>(data);
    return Transfer(size, [&](uint64_t done, size_t chunk) {
        return ::pwrite(fd, in + done, chunk, static_cast<off_t>(offset + done));
    });
}

} // namespace Halvenmark::Core::PosixFile
