#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

namespace Halvenmark::Core {

// The archive file under the zip library: the library walks the directory
// and checks local headers through this object's file functions, and the
// entry reader takes entry data straight from its descriptor. Reads use
// pread on a position of our own, so that the library's many seeks cost no
// system call.
class ZipArchiveFile
{
public:
    ZipArchiveFile() = default;
    ~ZipArchiveFile();

    ZipArchiveFile(const ZipArchiveFile&) = delete;
    ZipArchiveFile& operator=(const ZipArchiveFile&) = delete;

    // Opens the archive at a POSIX path for the zip library: the library's
    // handle (an unzFile), or null when the file is not a readable archive.
    // The handle reads through this object, which must outlive it. With a
    // descriptor, the file read is a copy of it and the path only names it.
    void* OpenArchive(const std::string& diskPath, int descriptor = -1);

    int GetDescriptor() const { return m_fd; }
    uint64_t GetSize() const { return m_size; }

    // The n bytes at an offset, from the window when they are in it (as a
    // record the library has just read is); false when the file ends first.
    // The library's position and window are left alone.
    [[nodiscard]] bool ReadAt(uint64_t offset, void* buffer, size_t n);

private:
    struct Functions;

    // Moves the window to hold the n bytes at the position; n is below the
    // window's size.
    bool FillWindow(uint64_t n);
    void CloseFile();

    int m_fd = -1;
    // The descriptor OpenArchive was given, copied when the library opens.
    int m_given = -1;
    uint64_t m_position = 0;
    uint64_t m_size = 0;
    // The library reads directory records a few bytes at a time: small reads
    // come from this window of the file.
    std::unique_ptr<uint8_t[]> m_window;
    uint64_t m_windowStart = 0;
    uint64_t m_windowSize = 0;
};

} // namespace Halvenmark::Core
