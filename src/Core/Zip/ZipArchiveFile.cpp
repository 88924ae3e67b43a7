#include "Core/Zip/ZipArchiveFile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <unzip.h>

#include <algorithm>
#include <cstring>

#include "Core/File/PosixFile.h"
#include "Core/Zip/ZipFileFunctions.h"

namespace Halvenmark::Core {

namespace {

constexpr size_t kWindowSize = 64 * 1024;
// A read that jumps away from the window, as opening an entry jumps to its
// local header, fills only this much: the header, its name and its extra
// field, not a window's worth of data that is then read again directly.
// Reading on from there, as a walk through the directory does, fills whole
// windows.
constexpr size_t kJumpSize = 1024;

} // namespace

// The zip library's file functions, with the archive file as their opaque
// value and their stream.
struct ZipArchiveFile::Functions
{
    static voidpf ZCALLBACK Open(voidpf opaque, const void* filename, int mode)
    {
        auto* file = static_cast<ZipArchiveFile*>(opaque);
        if ((mode & ZLIB_FILEFUNC_MODE_READWRITEFILTER) != ZLIB_FILEFUNC_MODE_READ || file->m_fd >= 0)
            return nullptr;
        const int fd = file->m_given >= 0 ? ::fcntl(file->m_given, F_DUPFD_CLOEXEC, 0)
                                          : ::open(static_cast<const char*>(filename), O_RDONLY | O_CLOEXEC);
        struct stat info;
        if (fd < 0 || ::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode))
        {
            if (fd >= 0)
                ::close(fd);
            return nullptr;
        }
        file->m_fd = fd;
        file->m_position = 0;
        file->m_size = static_cast<uint64_t>(info.st_size);
        return file;
    }

    // Large reads go straight to the file; small ones come from the window.
    static uLong ZCALLBACK Read(voidpf, voidpf stream, void* buffer, uLong size)
    {
        auto* file = static_cast<ZipArchiveFile*>(stream);
        const uint64_t n =
            file->m_position >= file->m_size ? 0 : std::min<uint64_t>(size, file->m_size - file->m_position);
        if (n == 0)
            return 0;
        uint8_t* out = static_cast<uint8_t*>(buffer);
        if (n >= kWindowSize)
        {
            if (!PosixFile::ReadExactlyAt(file->m_fd, out, n, file->m_position))
                return 0;
        }
        else
        {
            // Most reads fall inside the window: checked here, inline.
            const bool inside = file->m_position >= file->m_windowStart &&
                                file->m_position + n <= file->m_windowStart + file->m_windowSize;
            if (!inside && !file->FillWindow(n))
                return 0;
            std::memcpy(out, file->m_window.get() + (file->m_position - file->m_windowStart), static_cast<size_t>(n));
        }
        file->m_position += n;
        return static_cast<uLong>(n);
    }

    static uLong ZCALLBACK Write(voidpf, voidpf, const void*, uLong) { return 0; }

    static ZPOS64_T ZCALLBACK Tell(voidpf, voidpf stream) { return static_cast<ZipArchiveFile*>(stream)->m_position; }

    static long ZCALLBACK Seek(voidpf, voidpf stream, ZPOS64_T offset, int origin)
    {
        auto* file = static_cast<ZipArchiveFile*>(stream);
        switch (origin)
        {
        case ZLIB_FILEFUNC_SEEK_SET: file->m_position = offset; return 0;
        case ZLIB_FILEFUNC_SEEK_CUR: file->m_position += offset; return 0;
        case ZLIB_FILEFUNC_SEEK_END: file->m_position = file->m_size + offset; return 0;
        default: return -1;
        }
    }

    static int ZCALLBACK Close(voidpf, voidpf stream)
    {
        static_cast<ZipArchiveFile*>(stream)->CloseFile();
        return 0;
    }

    static int ZCALLBACK Error(voidpf, voidpf) { return 0; }
};

ZipArchiveFile::~ZipArchiveFile()
{
    CloseFile();
}

void ZipArchiveFile::CloseFile()
{
    if (m_fd >= 0)
        ::close(m_fd);
    m_fd = -1;
}

bool ZipArchiveFile::FillWindow(uint64_t n)
{
    // The directory search walks backwards from the end of the file: a
    // window placed before a backward step serves the steps that follow it.
    // A small read that neither touches the window nor adjoins it is a jump.
    const bool jump = n <= kJumpSize && (m_windowSize == 0 || m_position > m_windowStart + m_windowSize ||
                                         m_position + n + kJumpSize < m_windowStart);
    const bool backwards = !jump && m_windowSize > 0 && m_position < m_windowStart;
    const uint64_t start = backwards && m_position + n > kWindowSize ? m_position + n - kWindowSize
                           : backwards                               ? 0
                                                                     : m_position;
    const size_t fill = static_cast<size_t>(std::min<uint64_t>(jump ? kJumpSize : kWindowSize, m_size - start));
    if (!m_window)
        m_window.reset(new uint8_t[kWindowSize]);
    if (!PosixFile::ReadExactlyAt(m_fd, m_window.get(), fill, start))
        return false;
    m_windowStart = start;
    m_windowSize = fill;
    return true;
}

bool ZipArchiveFile::ReadAt(uint64_t offset, void* buffer, size_t n)
{
    if (m_fd < 0 || offset > m_size || n > m_size - offset)
        return false;
    // Outside the window the bytes are read directly, leaving the window
    // where the library's walk goes on from.
    if (offset < m_windowStart || offset + n > m_windowStart + m_windowSize)
        return PosixFile::ReadExactlyAt(m_fd, buffer, n, offset);
    std::memcpy(buffer, m_window.get() + (offset - m_windowStart), n);
    return true;
}

void* ZipArchiveFile::OpenArchive(const std::string& diskPath, int descriptor)
{
    m_given = descriptor;
    zlib_filefunc64_def functions = MakeFileFunctions<Functions>(this);
    void* handle = unzOpen2_64(diskPath.c_str(), &functions);
    m_given = -1;
    return handle;
}

} // namespace Halvenmark::Core
