#pragma once

#include <sys/stat.h>
#include <sys/types.h>

#include <cstdint>
#include <string>

namespace Halvenmark::Core::PosixFile {

// The file layer's calls into the operating system, in one place. Functions
// taking a path take the system's Windows-form paths and resolve them on
// disk without regard to case (see DiskPath); the transfers work on open
// descriptors and retry calls that a signal interrupted.

// The stat record of an existing file or folder.
[[nodiscard]] bool Stat(const std::string& path, struct stat& info);

// True for an existing folder.
[[nodiscard]] bool IsFolder(const std::string& path);

// Opens the file a path resolves to with open's flags (close-on-exec is
// added); -1 on failure, errno telling why.
[[nodiscard]] int Open(const std::string& path, int flags, mode_t mode = 0666);

// Whole transfers. A single call may move fewer bytes than asked (and at
// most about 2 GiB), so these loop until done, the end of the file or an
// error, and return the bytes moved; when short of size, errno tells why
// (0 at the end of the file). The At forms leave the file position alone.
[[nodiscard]] uint64_t Read(int fd, void* buffer, uint64_t size);
[[nodiscard]] uint64_t ReadAt(int fd, void* buffer, uint64_t size, uint64_t offset);
[[nodiscard]] uint64_t Write(int fd, const void* data, uint64_t size);
[[nodiscard]] uint64_t WriteAt(int fd, const void* data, uint64_t size, uint64_t offset);

// All-or-nothing forms of the above.
[[nodiscard]] inline bool ReadExactlyAt(int fd, void* buffer, uint64_t size, uint64_t offset)
{
    return ReadAt(fd, buffer, size, offset) == size;
}
[[nodiscard]] inline bool WriteAll(int fd, const void* data, uint64_t size)
{
    return Write(fd, data, size) == size;
}

} // namespace Halvenmark::Core::PosixFile
