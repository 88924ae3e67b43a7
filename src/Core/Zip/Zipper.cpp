#include "Core/Zip/Zipper.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <unzip.h>
#include <zip.h>
#include <zlib.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <ctime>
#include <vector>

#include "Core/File/FileUtils.h"
#include "Base/LogMessage.h"
#include "Core/File/PosixFile.h"
#include "Core/System/StringUtils.h"
#include "Core/Zip/ZipCipher.h"
#include "Core/Zip/ZipOutputFile.h"

namespace Halvenmark::Core {

namespace {

constexpr size_t kChunkSize = 64 * 1024;
// Entries at or above this size need the 64-bit extensions of the format.
constexpr uint64_t kZip64Threshold = 0xFFFFFFFFull;
constexpr uint16_t kFlagEnciphered = 0x0001;

zipFile Handle(void* zip)
{
    return static_cast<zipFile>(zip);
}

std::string Backslashed(const std::string& path)
{
    std::string out = path;
    FileUtils::ToBackslashes(out);
    return out;
}

bool HasColon(const std::string& path)
{
    return path.find(':') != std::string::npos;
}

// Absolute on either system: a drive ("c:") or a leading separator.
bool IsAbsolute(const std::string& path)
{
    return HasColon(path) || (!path.empty() && (path[0] == '\\' || path[0] == '/'));
}

std::string TrimTrailing(std::string text)
{
    while (!text.empty() && (text.back() == ' ' || text.back() == '\\'))
        text.pop_back();
    return text;
}

// Windows attributes of a disk item, as the archive's directory stores them.
uint32_t AttributesOf(const struct stat& info)
{
    if (S_ISDIR(info.st_mode))
        return CZipper::kAttributeDirectory;
    uint32_t attributes = CZipper::kAttributeArchive;
    if ((info.st_mode & S_IWUSR) == 0)
        attributes |= CZipper::kAttributeReadOnly;
    return attributes;
}

} // namespace

// Where an entry's bytes come from: a memory block or an open disk file.
// Reads return the bytes delivered, 0 at the end, -1 on failure.
class CZipper::EntrySource
{
public:
    virtual ~EntrySource() = default;
    virtual int64_t Next(uint8_t* buffer, size_t capacity) = 0;
};

namespace {

class MemorySource : public CZipper::EntrySource
{
public:
    MemorySource(const void* data, size_t size) : m_data(static_cast<const uint8_t*>(data)), m_size(size) {}
    int64_t Next(uint8_t* buffer, size_t capacity) override
    {
        const size_t n = std::min(capacity, m_size - m_offset);
        if (n > 0)
            std::memcpy(buffer, m_data + m_offset, n);
        m_offset += n;
        return static_cast<int64_t>(n);
    }

private:
    const uint8_t* m_data;
    size_t m_size;
    size_t m_offset = 0;
};

class FileSource : public CZipper::EntrySource
{
public:
    explicit FileSource(int fd) : m_fd(fd) {}
    int64_t Next(uint8_t* buffer, size_t capacity) override
    {
        const uint64_t got = PosixFile::Read(m_fd, buffer, capacity);
        return got == 0 && errno != 0 ? -1 : static_cast<int64_t>(got);
    }

private:
    int m_fd;
};

} // namespace

CZipper::CZipper(const std::string& archivePath, const char* root, bool append)
{
    // A constructor cannot answer: IsOpen tells.
    if (!archivePath.empty() && !OpenZip(archivePath, root, append))
        HM_WARNING() << "CZipper: cannot open " << archivePath;
}

CZipper::~CZipper()
{
    CloseOrReport();
}

void CZipper::CloseOrReport()
{
    // Closing writes the archive's directory; without it the entries are lost.
    if (!CloseZip())
        HM_ERROR() << "CZipper: writing the archive's directory failed";
}

bool CZipper::OpenZip(const std::string& archivePath, const char* root, bool append)
{
    CloseOrReport();
    m_info = ZipperInfo();
    m_root.clear();
    if (archivePath.empty())
        return false;

    std::string fullPath;
    if (!FileUtils::GetFullPath(archivePath, fullPath))
        return false;
    struct stat info;
    const bool exists = PosixFile::Stat(fullPath, info);
    // The archive appears under its name only when closed whole.
    auto output = std::make_unique<ZipOutputFile>();
    if (!output->Begin(fullPath, append && exists))
        return false;
    m_zip = output->OpenWriter();
    if (!m_zip)
        return false;
    m_output = std::move(output);

    if (root)
        m_root = Backslashed(root);
    else
        m_root = GetDriveFromPath(fullPath) + GetDirectoryFromPath(fullPath);
    m_root = TrimTrailing(m_root);
    return true;
}

bool CZipper::CloseZip()
{
    m_root.clear();
    if (!m_zip)
        return true;
    const int result = zipClose(Handle(m_zip), nullptr);
    m_zip = nullptr;
    const std::unique_ptr<ZipOutputFile> output = std::move(m_output);
    return result == ZIP_OK && output->Commit();
}

std::string CZipper::PrepareZipPath(const std::string& name)
{
    std::string out = TrimTrailing(name);
    size_t start = 0;
    while (start < out.size() && (out[start] == ' ' || out[start] == '\\'))
        ++start;
    return out.substr(start);
}

void CZipper::ComputeCrc(const void* data, size_t size, uint32_t& crc)
{
    uLong value = crc32(0L, Z_NULL, 0);
    const Bytef* bytes = static_cast<const Bytef*>(data);
    while (size > 0)
    {
        const uInt n = static_cast<uInt>(std::min<size_t>(size, 1u << 30));
        value = crc32(value, bytes, n);
        bytes += n;
        size -= n;
    }
    crc = static_cast<uint32_t>(value);
}

uint32_t CZipper::ToDosDateTime(int64_t unixTime)
{
    const time_t seconds = static_cast<time_t>(unixTime);
    struct tm local;
    if (!::localtime_r(&seconds, &local) || local.tm_year < 80)
        return (1u << 21) | (1u << 16);
    if (local.tm_year > 207)
        local.tm_year = 207;
    const uint32_t date = (static_cast<uint32_t>(local.tm_year - 80) << 9) |
                          (static_cast<uint32_t>(local.tm_mon + 1) << 5) | static_cast<uint32_t>(local.tm_mday);
    const uint32_t time = (static_cast<uint32_t>(local.tm_hour) << 11) | (static_cast<uint32_t>(local.tm_min) << 5) |
                          static_cast<uint32_t>(local.tm_sec / 2);
    return (date << 16) | time;
}

std::string CZipper::ResolveAgainstRoot(const std::string& path) const
{
    if (IsAbsolute(path))
        return path;
    return m_root + "\\" + path;
}

bool CZipper::RelativeToRoot(const std::string& path, std::string& rest) const
{
    if (path.size() < m_root.size() || CompareNoCaseN(path, m_root, m_root.size()) != 0)
        return false;
    rest = path.substr(m_root.size());
    return true;
}

bool CZipper::WriteEntry(const std::string& archiveName, EntrySource& source, uint64_t size, uint32_t crc,
                         uint32_t dosDateTime, uint32_t externalAttributes, bool encipher)
{
    if (!m_zip || archiveName.empty() || archiveName.size() >= kMaxPath)
        return false;

    zip_fileinfo info;
    std::memset(&info, 0, sizeof(info));
    info.dosDate = dosDateTime;
    info.external_fa = externalAttributes;

    // The entry is written raw: we deflate and encipher ourselves, so that
    // the cipher is the standard one whatever the zip library was built with.
    const bool enciphered = encipher && !m_password.empty();
    if (zipOpenNewFileInZip4_64(Handle(m_zip), archiveName.c_str(), &info, nullptr, 0, nullptr, 0, nullptr,
                                Z_DEFLATED, Z_DEFAULT_COMPRESSION, 1, -MAX_WBITS, 8, Z_DEFAULT_STRATEGY,
                                nullptr, 0, 0, enciphered ? kFlagEnciphered : 0,
                                size >= kZip64Threshold ? 1 : 0) != ZIP_OK)
        return false;

    bool ok = true;
    ZipCipher cipher(m_password);
    if (enciphered)
    {
        uint8_t header[ZipCipher::kHeaderSize];
        cipher.MakeHeader(ZipCipher::CheckByte(crc, dosDateTime, false), header);
        ok = zipWriteInFileInZip(Handle(m_zip), header, sizeof(header)) == ZIP_OK;
    }

    z_stream stream;
    std::memset(&stream, 0, sizeof(stream));
    ok = ok && deflateInit2(&stream, Z_DEFAULT_COMPRESSION, Z_DEFLATED, -MAX_WBITS, 8, Z_DEFAULT_STRATEGY) == Z_OK;
    const bool deflating = ok;

    std::vector<uint8_t> input(kChunkSize);
    std::vector<uint8_t> output(kChunkSize);
    uint64_t consumed = 0;
    uint32_t checkCrc = static_cast<uint32_t>(crc32(0L, Z_NULL, 0));
    bool finished = false;
    while (ok && !finished)
    {
        const int64_t got = source.Next(input.data(), input.size());
        if (got < 0)
        {
            ok = false;
            break;
        }
        consumed += static_cast<uint64_t>(got);
        checkCrc = static_cast<uint32_t>(crc32(checkCrc, input.data(), static_cast<uInt>(got)));
        const int flush = got == 0 ? Z_FINISH : Z_NO_FLUSH;
        stream.next_in = input.data();
        stream.avail_in = static_cast<uInt>(got);
        do
        {
            stream.next_out = output.data();
            stream.avail_out = static_cast<uInt>(output.size());
            const int result = deflate(&stream, flush);
            if (result == Z_STREAM_ERROR)
            {
                ok = false;
                break;
            }
            const size_t produced = output.size() - stream.avail_out;
            if (enciphered)
                cipher.Encipher(output.data(), produced);
            if (produced > 0 && zipWriteInFileInZip(Handle(m_zip), output.data(), static_cast<unsigned>(produced)) != ZIP_OK)
            {
                ok = false;
                break;
            }
            finished = result == Z_STREAM_END;
        } while (stream.avail_out == 0 || (flush == Z_FINISH && !finished));
    }
    if (deflating)
        deflateEnd(&stream);

    // The data must be what the CRC and size announced (a file may have
    // changed between the two passes).
    ok = ok && consumed == size && checkCrc == crc;
    const bool closed = zipCloseFileInZipRaw64(Handle(m_zip), size, crc) == ZIP_OK;
    return ok && closed;
}

bool CZipper::AddMemoryEntry(const void* data, size_t size, const std::string& archiveName,
                             uint32_t dosDateTime, uint32_t externalAttributes)
{
    if (!m_zip || (!data && size > 0))
        return false;
    const bool folder = (externalAttributes & kAttributeDirectory) != 0;
    std::string name = PrepareZipPath(Backslashed(archiveName));
    if (HasColon(name) || name.empty())
        return false;
    // A folder entry ends in a separator: tools that go by the name rather
    // than the directory attribute then see a folder too.
    if (folder)
        name += '\\';
    uint32_t crc = 0;
    ComputeCrc(data, size, crc);
    MemorySource source(data, size);
    if (!WriteEntry(name, source, size, crc, dosDateTime, externalAttributes, !folder))
        return false;
    if (!folder)
    {
        ++m_info.filesAdded;
        m_info.bytesAdded += static_cast<uint32_t>(size);
    }
    return true;
}

bool CZipper::AddFileToZip(const void* data, size_t size, const std::string& archiveName)
{
    return AddMemoryEntry(data, size, archiveName, ToDosDateTime(::time(nullptr)), kAttributeNormal);
}

bool CZipper::AddDiskFile(const std::string& sourcePath, const std::string& archiveName)
{
    struct stat info;
    const int fd = PosixFile::Open(sourcePath, O_RDONLY);
    if (fd < 0)
        return false;
    if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode) || info.st_size <= 0)
    {
        ::close(fd);
        return false;
    }

    // The cipher's check byte comes from the CRC, so the file is read twice:
    // once for its CRC, once into the entry.
    FileSource source(fd);
    std::vector<uint8_t> buffer(kChunkSize);
    uLong crc = crc32(0L, Z_NULL, 0);
    uint64_t size = 0;
    int64_t got;
    while ((got = source.Next(buffer.data(), buffer.size())) > 0)
    {
        crc = crc32(crc, buffer.data(), static_cast<uInt>(got));
        size += static_cast<uint64_t>(got);
    }
    bool ok = got == 0 && ::lseek(fd, 0, SEEK_SET) == 0;
    ok = ok && WriteEntry(archiveName, source, size, static_cast<uint32_t>(crc),
                          ToDosDateTime(info.st_mtim.tv_sec), AttributesOf(info), true);
    ::close(fd);
    if (ok)
    {
        ++m_info.filesAdded;
        m_info.bytesAdded += static_cast<uint32_t>(size);
    }
    return ok;
}

bool CZipper::AddFileToZip(const std::string& pathIn, bool ignorePath)
{
    if (!m_zip)
        return false;
    const std::string path = Backslashed(pathIn);
    if (!ignorePath && path.rfind("..\\", 0) == 0)
        return false;

    std::string name;
    if (ignorePath)
        name = GetFilenameFromPath(path);
    else if (IsAbsolute(path))
    {
        if (!RelativeToRoot(path, name))
            return false;
    }
    else
        name = path.rfind(".\\", 0) == 0 ? path.substr(2) : path;

    name = PrepareZipPath(name);
    if (name.empty() || HasColon(name))
        return false;
    return AddDiskFile(ResolveAgainstRoot(path), name);
}

bool CZipper::AddFileToZip(const std::string& sourcePathIn, const std::string& archiveNameIn)
{
    const std::string sourcePath = Backslashed(sourcePathIn);
    const std::string archiveName = Backslashed(archiveNameIn);
    if (!m_zip || HasColon(archiveName))
        return false;
    const std::string name = PrepareZipPath(GetDirectoryFromPath(archiveName) + GetFilenameFromPath(sourcePath));
    if (name.empty())
        return false;
    return AddDiskFile(ResolveAgainstRoot(sourcePath), name);
}

bool CZipper::AddFolderToZip(const std::string& folderIn, bool ignorePath)
{
    if (!m_zip)
        return false;
    const std::string folder = TrimTrailing(ResolveAgainstRoot(Backslashed(folderIn)));
    ++m_info.foldersAdded;

    std::string name;
    if (ignorePath)
        name = GetFilenameFromPath(folder);
    else if (!RelativeToRoot(folder, name))
        return false;
    name = PrepareZipPath(name);

    struct stat info;
    if (!PosixFile::Stat(folder, info) || !S_ISDIR(info.st_mode))
        return false;
    if (!name.empty() && !AddMemoryEntry(nullptr, 0, name, ToDosDateTime(info.st_mtim.tv_sec), AttributesOf(info)))
        return false;

    std::vector<FileUtils::FileEntry> items;
    FileUtils::ListFiles(folder + "\\", "*.*", items, false);
    // Every item is tried; one that cannot be added fails the folder.
    bool ok = true;
    for (const FileUtils::FileEntry& item : items)
    {
        if (GetFilenameFromPath(item.path).rfind('.', 0) == 0)
            continue;
        const bool added = item.folder ? AddFolderToZip(item.path, ignorePath) : AddFileToZip(item.path, ignorePath);
        if (!added)
            HM_WARNING() << "CZipper: cannot add " << item.path;
        ok = added && ok;
    }
    return ok;
}

bool CZipper::ZipFile(const std::string& pathIn)
{
    const std::string path = Backslashed(pathIn);
    const std::string archive = GetDriveFromPath(path) + GetDirectoryFromPath(path) +
                                GetFilenameFromPath(path).substr(0, GetFilenameFromPath(path).size() -
                                                                        GetExtensionFromPath(path).size()) +
                                ".zip";
    if (!OpenZip(archive, nullptr, false))
        return false;
    const bool added = AddFileToZip(path, true);
    return CloseZip() && added;
}

bool CZipper::ZipFolder(const std::string& folderIn, bool ignorePath)
{
    const std::string folder = TrimTrailing(Backslashed(folderIn));
    if (folder.empty())
        return false;
    if (!OpenZip(folder + ".zip", folder.c_str(), false))
        return false;
    const bool added = AddFolderToZip(folder, ignorePath);
    return CloseZip() && added;
}

} // namespace Halvenmark::Core
