#include "Core/Zip/ZipOutputFile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <zip.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <memory>

#include "Base/LogMessage.h"
#include "Core/File/PosixFile.h"
#include "Core/Zip/ZipFileFunctions.h"

namespace Halvenmark::Core {

namespace {

constexpr size_t kCopyChunk = 256 * 1024;

} // namespace

ZipOutputFile::~ZipOutputFile()
{
    Discard();
}

void ZipOutputFile::Fail(const char* what, int error)
{
    if (m_failed)
        return;
    m_failed = true;
    HM_ERROR() << "CZipper: " << what << " " << m_path << " failed: " << std::strerror(error);
}

bool ZipOutputFile::Begin(const std::string& path, bool append)
{
    Discard();
    m_path = path;
    m_position = 0;
    m_size = 0;
    m_failed = false;
    if (append)
    {
        m_source = PosixFile::Open(path, O_RDONLY);
        struct stat info;
        if (m_source < 0 || ::fstat(m_source, &info) != 0 || !S_ISREG(info.st_mode))
        {
            Fail("reading", m_source < 0 ? errno : EINVAL);
            Discard();
            return false;
        }
        m_sourceSize = static_cast<uint64_t>(info.st_size);
    }
    if (!m_file.Begin(path))
    {
        Discard();
        return false;
    }
    if (m_source < 0)
        return true;
    const std::unique_ptr<uint8_t[]> chunk(new uint8_t[kCopyChunk]);
    for (uint64_t offset = 0; offset < m_sourceSize;)
    {
        const uint64_t want = std::min<uint64_t>(kCopyChunk, m_sourceSize - offset);
        if (!PosixFile::ReadExactlyAt(m_source, chunk.get(), want, offset))
        {
            Fail("reading", errno != 0 ? errno : EIO);
            break;
        }
        if (m_file.Write(chunk.get(), want) != want)
        {
            m_failed = true;
            break;
        }
        offset += want;
    }
    if (m_failed)
    {
        Discard();
        return false;
    }
    m_size = m_sourceSize;
    return true;
}

bool ZipOutputFile::Commit()
{
    if (m_source >= 0)
        ::close(m_source);
    m_source = -1;
    if (m_failed || !m_file.IsOpen())
    {
        m_file.Discard();
        return false;
    }
    return m_file.Commit();
}

void ZipOutputFile::Discard()
{
    if (m_source >= 0)
        ::close(m_source);
    m_source = -1;
    m_file.Discard();
}

struct ZipOutputFile::Functions
{
    static voidpf Open(voidpf opaque, const void*, int)
    {
        // The file was begun before the library was handed it.
        auto* self = static_cast<ZipOutputFile*>(opaque);
        return self->m_file.IsOpen() ? self : nullptr;
    }

    static uLong Read(voidpf opaque, voidpf, void* buffer, uLong size)
    {
        // Only an append reads, and only the old archive's directory: what
        // precedes the first new byte is the original's.
        auto* self = static_cast<ZipOutputFile*>(opaque);
        if (self->m_source < 0 || self->m_position >= self->m_sourceSize)
            return 0;
        const uint64_t want = std::min<uint64_t>(size, self->m_sourceSize - self->m_position);
        const uint64_t got = PosixFile::ReadAt(self->m_source, buffer, want, self->m_position);
        self->m_position += got;
        return static_cast<uLong>(got);
    }

    static uLong Write(voidpf opaque, voidpf, const void* data, uLong size)
    {
        auto* self = static_cast<ZipOutputFile*>(opaque);
        if (self->m_failed)
            return 0;
        // The library goes back to complete local headers, so writes land where
        // it has sought to, through the begun file's descriptor.
        const uint64_t written = PosixFile::WriteAt(self->m_file.GetDescriptor(), data, size, self->m_position);
        if (written != size)
            self->Fail("writing", errno != 0 ? errno : ENOSPC);
        self->m_position += written;
        self->m_size = std::max(self->m_size, self->m_position);
        return static_cast<uLong>(written);
    }

    static ZPOS64_T Tell(voidpf opaque, voidpf)
    {
        return static_cast<ZipOutputFile*>(opaque)->m_position;
    }

    static long Seek(voidpf opaque, voidpf, ZPOS64_T offset, int origin)
    {
        auto* self = static_cast<ZipOutputFile*>(opaque);
        uint64_t base = 0;
        if (origin == ZLIB_FILEFUNC_SEEK_CUR)
            base = self->m_position;
        else if (origin == ZLIB_FILEFUNC_SEEK_END)
            base = self->m_size;
        else if (origin != ZLIB_FILEFUNC_SEEK_SET)
            return -1;
        self->m_position = base + offset;
        return 0;
    }

    static int Close(voidpf, voidpf)
    {
        // Committing is the writer's step once the directory is written.
        return 0;
    }

    static int Error(voidpf opaque, voidpf)
    {
        return static_cast<ZipOutputFile*>(opaque)->m_failed ? 1 : 0;
    }
};

void* ZipOutputFile::OpenWriter()
{
    zlib_filefunc64_def functions = MakeFileFunctions<Functions>(this);
    return zipOpen2_64(m_path.c_str(), m_source >= 0 ? APPEND_STATUS_ADDINZIP : APPEND_STATUS_CREATE, nullptr,
                       &functions);
}

} // namespace Halvenmark::Core
