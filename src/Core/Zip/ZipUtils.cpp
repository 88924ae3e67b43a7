#include "Core/Zip/ZipUtils.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "Core/File/DiskPath.h"
#include "Core/File/FileUtils.h"
#include "Base/LogMessage.h"
#include "Core/File/PosixFile.h"
#include "Core/System/StringUtils.h"
#include "Core/Zip/Unzipper.h"
#include "Core/Zip/Zipper.h"

namespace Halvenmark::Core::ZipUtils {

namespace {

// Opens a reader on the record's archive with its password; reports when the
// archive cannot be read.
bool OpenReader(const std::string& path, const std::string& password, CUnzipper& reader)
{
    if (!reader.OpenZip(path))
    {
        HM_ERROR() << "unable to open zipFile: " << path;
        return false;
    }
    reader.SetPassword(password);
    return true;
}

// The state of the file a record's path names now. The path is resolved as
// every file access resolves it, only without the separate existence check
// when it names a file exactly as written, which is the common case.
bool PathState(const std::string& path, struct stat& info)
{
    std::string full;
    if (!FileUtils::GetFullPath(path, full))
        return false;
    return ::stat(DiskPath::ToPosix(full).c_str(), &info) == 0 || PosixFile::Stat(full, info);
}

// Whether the path still names the file that was indexed: the same file
// (not replaced or moved aside), neither grown nor shrunk nor written since.
bool SameFile(const struct stat& now, const struct stat& then)
{
    return now.st_dev == then.st_dev && now.st_ino == then.st_ino && now.st_size == then.st_size &&
           now.st_mtim.tv_sec == then.st_mtim.tv_sec && now.st_mtim.tv_nsec == then.st_mtim.tv_nsec;
}

CZipper* PrepareWriter(ZipFile* record)
{
    CZipper* writer = record->GetWriter();
    if (writer)
        writer->SetPassword(record->GetPassword());
    return writer;
}

} // namespace

struct ZipFile::Archive
{
    Archive() = default;
    ~Archive()
    {
        if (fd >= 0)
            ::close(fd);
    }
    Archive(const Archive&) = delete;
    Archive& operator=(const Archive&) = delete;

    int fd = -1;
    struct stat file = {}; // as it was before its directory was read
    uint64_t generation = 0;
    std::unordered_map<std::string, IndexedEntry> entries;
};

// ---- The record ---------------------------------------------------------------

ZipFile::ZipFile(const std::string& path) : m_path(path)
{
}

ZipFile::~ZipFile()
{
    ClearCache();
    if (m_writer && !m_writer->CloseZip())
        HM_ERROR() << "unable to close zipFile: " << m_path;
}

void ZipFile::SetWriter(std::unique_ptr<CZipper> writer)
{
    m_writer = std::move(writer);
}

std::string ZipFile::NameKey(const std::string& name)
{
    std::string key = ToLower(name);
    FileUtils::ToBackslashes(key);
    return key;
}

ZipFile::CachedEntry* ZipFile::FindCachedEntry(const std::string& path) const
{
    const auto found = m_cacheIndex.find(NameKey(GetPathWithoutDrive(path)));
    return found == m_cacheIndex.end() ? nullptr : m_cachedEntries[found->second].get();
}

std::unique_ptr<Stream> ZipFile::OpenCachedStream(const std::string& path) const
{
    CachedEntry* entry = FindCachedEntry(path);
    if (!entry || !entry->stream)
        return nullptr;
    entry->stream->Seek(0, Stream::kSeekStart);
    return std::make_unique<CachedFileStreamHandle>(entry->stream.get());
}

void ZipFile::ClearCache()
{
    m_cacheIndex.clear();
    m_cachedEntries.clear();
}

void ZipFile::AddCachedEntry(const std::string& name, std::unique_ptr<MemStream> stream)
{
    auto entry = std::make_unique<CachedEntry>();
    entry->name = name;
    entry->stream = std::move(stream);
    // The first entry of a name answers, as a walk in stored order would.
    m_cacheIndex.emplace(NameKey(name), m_cachedEntries.size());
    m_cachedEntries.push_back(std::move(entry));
}

ZipFile::Lookup ZipFile::OpenArchive(std::shared_ptr<const Archive>& out)
{
    auto archive = std::make_shared<Archive>();
    std::string full;
    if (!FileUtils::GetFullPath(m_path, full))
        return Lookup::NoArchive;
    archive->fd = PosixFile::Open(full, O_RDONLY);
    // The file's state is taken before its directory is read: a rewrite
    // while it is read shows at the next lookup.
    if (archive->fd < 0 || ::fstat(archive->fd, &archive->file) != 0)
        return Lookup::NoArchive;
    // The directory is read through the same file that entries are read
    // from, so index and data always agree.
    CUnzipper reader;
    if (!reader.OpenZipDescriptor(m_path, archive->fd))
        return Lookup::NoArchive;
    const uint32_t count = reader.GetFileCount();
    bool more = count > 0 && reader.GotoFirstFile();
    uint32_t visited = 0;
    UnzipFileInfo info;
    IndexedEntry entry;
    while (more)
    {
        if (!reader.GetFileInfo(info, entry.record, entry.direct) || !reader.GetEntryPosition(entry.position))
            return Lookup::Unreadable;
        archive->entries.emplace(NameKey(info.name), entry);
        ++visited;
        more = reader.GotoNextFile();
    }
    if (visited != count)
        return Lookup::Unreadable;
    archive->generation = ++m_indexGeneration;
    out = std::move(archive);
    return Lookup::Found;
}

ZipFile::Lookup ZipFile::FindEntry(const std::string& name, FoundEntry& found)
{
    std::shared_ptr<const Archive> archive;
    {
        struct stat now;
        if (!PathState(m_path, now))
            return Lookup::NoArchive;
        std::lock_guard<std::mutex> guard(m_indexMutex);
        if (!m_archive || !SameFile(now, m_archive->file))
        {
            m_archive.reset();
            const Lookup opened = OpenArchive(m_archive);
            if (opened != Lookup::Found)
                return opened;
        }
        archive = m_archive;
    }
    // The index of an opening never changes: it is read without the lock.
    const auto entry = archive->entries.find(NameKey(name));
    if (entry == archive->entries.end())
        return Lookup::Missing;
    found.entry = &entry->second;
    found.archive = std::move(archive);
    return Lookup::Found;
}

// Generations only grow: a newer one retires the idle readers, an older one
// is a read that began before the archive was opened again.
std::unique_ptr<CUnzipper> ZipFile::TakeReader(uint64_t generation)
{
    std::lock_guard<std::mutex> guard(m_readerMutex);
    if (generation > m_idleGeneration)
    {
        m_idleReaders.clear();
        m_idleGeneration = generation;
    }
    if (generation != m_idleGeneration || m_idleReaders.empty())
        return nullptr;
    std::unique_ptr<CUnzipper> reader = std::move(m_idleReaders.back());
    m_idleReaders.pop_back();
    return reader;
}

void ZipFile::ReturnReader(std::unique_ptr<CUnzipper> reader, uint64_t generation)
{
    std::lock_guard<std::mutex> guard(m_readerMutex);
    if (generation > m_idleGeneration)
    {
        m_idleReaders.clear();
        m_idleGeneration = generation;
    }
    if (generation == m_idleGeneration && m_idleReaders.size() < kMaxIdleReaders)
        m_idleReaders.push_back(std::move(reader));
}

// ---- Archives and records -------------------------------------------------------

bool OpenZipFile(const std::string& path, std::unique_ptr<ZipFile>* out)
{
    CUnzipper probe;
    if (!out || !probe.OpenZip(path))
    {
        HM_ERROR() << "unable to open zipFile: " << path;
        return false;
    }
    *out = std::make_unique<ZipFile>(path);
    return true;
}

bool CreateZipFile(const std::string& path)
{
    const std::string disk = DiskPath::Resolve(path);
    if (!disk.empty())
        ::unlink(disk.c_str());
    CZipper writer;
    if (!writer.OpenZip(path, nullptr, false) || !writer.CloseZip())
    {
        HM_ERROR() << "unable to create zipFile: " << path;
        return false;
    }
    return true;
}

bool OpenZipFileForWriting(const std::string& path, std::unique_ptr<ZipFile>* out, bool append)
{
    if (!out)
    {
        HM_ERROR() << "invalid file";
        return false;
    }
    if (!FileUtils::FileExists(path) && !CreateZipFile(path))
        return false;
    auto writer = std::make_unique<CZipper>();
    if (!writer->OpenZip(path, nullptr, append))
    {
        HM_ERROR() << "unable to open zipFile: " << path;
        return false;
    }
    auto record = std::make_unique<ZipFile>(path);
    record->SetWriter(std::move(writer));
    *out = std::move(record);
    return true;
}

// ---- Reading ----------------------------------------------------------------------

bool ExtractToMemory(ZipFile* record, const std::string& path, std::unique_ptr<Stream>& out)
{
    if (!record)
    {
        HM_ERROR() << "invalid handle";
        return false;
    }
    if (record->HasCache())
    {
        std::unique_ptr<Stream> view = record->OpenCachedStream(path);
        if (!view)
            return false;
        out = std::move(view);
        return true;
    }

    ZipFile::FoundEntry found;
    switch (record->FindEntry(GetPathWithoutDrive(path), found))
    {
    case ZipFile::Lookup::Missing:
        return false;
    case ZipFile::Lookup::NoArchive:
        HM_ERROR() << "unable to open zipFile: " << record->GetPath();
        return false;
    case ZipFile::Lookup::Unreadable:
        HM_ERROR() << "unable to get fileInfo for file: " << path;
        return false;
    case ZipFile::Lookup::Found:
        break;
    }
    const ZipFile::Archive& archive = *found.archive;
    std::unique_ptr<MemStream> stream;
    if (found.entry->direct)
    {
        // Straight from the descriptor the index was read through: the local
        // header and a small entry's data in one read.
        CUnzipper reader;
        reader.SetPassword(record->GetPassword());
        if (!reader.UnzipRecordToStream(archive.fd, static_cast<uint64_t>(archive.file.st_size),
                                        found.entry->record, stream))
        {
            HM_ERROR() << "unable to unzip file to stream: " << path;
            return false;
        }
        out = std::move(stream);
        return true;
    }

    // Through the zip library, with a reader kept from an earlier read of
    // the same opening of the archive, or a new one on its descriptor.
    std::unique_ptr<CUnzipper> reader = record->TakeReader(archive.generation);
    if (!reader)
    {
        reader = std::make_unique<CUnzipper>();
        if (!reader->OpenZipDescriptor(record->GetPath(), archive.fd))
        {
            HM_ERROR() << "unable to open zipFile: " << record->GetPath();
            return false;
        }
    }
    reader->SetPassword(record->GetPassword());
    UnzipFileInfo info;
    if (!reader->GotoEntryPosition(found.entry->position) || !reader->GetFileInfo(info))
    {
        HM_ERROR() << "unable to get fileInfo for file: " << path;
        return false;
    }
    const bool extracted = reader->UnzipToStream(stream);
    record->ReturnReader(std::move(reader), archive.generation);
    if (!extracted)
    {
        HM_ERROR() << "unable to unzip file to stream: " << path;
        return false;
    }
    out = std::move(stream);
    return true;
}

bool ContainsFile(const std::string& archivePath, const std::string& name)
{
    CUnzipper reader;
    if (!OpenReader(archivePath, std::string(), reader))
        return false;
    const std::string wanted = ZipFile::NameKey(GetPathWithoutDrive(name));
    const uint32_t count = reader.GetFileCount();
    UnzipFileInfo info;
    uint32_t visited = 0;
    for (bool more = count > 0 && reader.GotoFirstFile(); more; more = reader.GotoNextFile())
    {
        if (!reader.GetFileInfo(info))
        {
            HM_ERROR() << "unable to get fileInfo for file: " << name;
            return false;
        }
        if (ZipFile::NameKey(info.name) == wanted)
            return true;
        ++visited;
    }
    if (visited != count)
        HM_ERROR() << "unable to get fileInfo for file: " << name;
    return false;
}

bool ExtractFile(ZipFile* record, const std::string& name, const std::string& folder)
{
    if (!record)
    {
        HM_ERROR() << "invalid handle";
        return false;
    }
    CUnzipper reader;
    if (!OpenReader(record->GetPath(), record->GetPassword(), reader))
        return false;
    ZipFile::FoundEntry found;
    switch (record->FindEntry(GetPathWithoutDrive(name), found))
    {
    case ZipFile::Lookup::Missing:
        return false;
    case ZipFile::Lookup::NoArchive:
    case ZipFile::Lookup::Unreadable:
        HM_ERROR() << "unable to get fileInfo for file: " << name;
        return false;
    case ZipFile::Lookup::Found:
        break;
    }
    if (!reader.GotoEntryPosition(found.entry->position))
    {
        HM_ERROR() << "unable to get fileInfo for file: " << name;
        return false;
    }
    if (!reader.UnzipFile(folder.c_str(), false))
    {
        HM_ERROR() << "unable to unzip file to stream: " << name;
        return false;
    }
    return true;
}

bool ExtractAll(const std::string& archivePath, const std::string& folder)
{
    CUnzipper reader;
    if (!OpenReader(archivePath, std::string(), reader))
        return false;
    // UnzipTo creates the folder.
    if (!reader.UnzipTo(folder.c_str(), false))
    {
        HM_ERROR() << "unable to extract zipFiles: " << archivePath;
        return false;
    }
    return true;
}

void CacheAllEntries(ZipFile* record)
{
    if (!record)
    {
        HM_ERROR() << "invalid handle";
        return;
    }
    record->ClearCache();
    CUnzipper reader;
    if (!OpenReader(record->GetPath(), record->GetPassword(), reader))
        return;
    const uint32_t count = reader.GetFileCount();
    UnzipFileInfo info;
    for (bool more = count > 0 && reader.GotoFirstFile(); more; more = reader.GotoNextFile())
    {
        if (!reader.GetFileInfo(info))
        {
            HM_ERROR() << "unable to get fileInfo for file ";
            return;
        }
        std::unique_ptr<MemStream> stream;
        if (!reader.UnzipToStream(stream))
        {
            HM_ERROR() << "unable to unzip file to stream";
            continue;
        }
        record->AddCachedEntry(info.name, std::move(stream));
    }
}

// ---- Writing ----------------------------------------------------------------------

bool AddFileFromMemory(ZipFile* record, const void* data, size_t size, const std::string& name)
{
    if (!record)
    {
        HM_ERROR() << "invalid handle";
        return false;
    }
    if (!data || size == 0)
    {
        HM_ERROR() << "invalid data/size";
        return false;
    }
    const std::string archiveName = GetPathWithoutDrive(name);
    CZipper* writer = PrepareWriter(record);
    if (!writer || !writer->AddFileToZip(data, size, archiveName))
    {
        HM_ERROR() << "unable to add file to zip: " << name;
        return false;
    }
    return true;
}

bool AddFile(ZipFile* record, const std::string& sourcePath, const std::string& name)
{
    if (!record)
    {
        HM_ERROR() << "invalid handle";
        return false;
    }
    const std::string archiveName = GetPathWithoutDrive(name);
    CZipper* writer = PrepareWriter(record);
    if (!writer || !writer->AddFileToZip(sourcePath, archiveName))
    {
        HM_ERROR() << "unable to add file to zip: " << sourcePath;
        return false;
    }
    return true;
}

bool AddFile(ZipFile* record, const std::string& path)
{
    return AddFile(record, path, path);
}

bool CopyEntries(ZipFile* source, ZipFile* destination, const std::string& excludedName)
{
    if (!source || !destination)
    {
        HM_ERROR() << "invalid handle";
        return false;
    }
    CUnzipper reader;
    if (!OpenReader(source->GetPath(), source->GetPassword(), reader))
        return false;
    CZipper* writer = PrepareWriter(destination);
    const std::string excluded = ZipFile::NameKey(excludedName);
    const uint32_t count = reader.GetFileCount();
    UnzipFileInfo info;
    for (uint32_t i = 0; i < count; ++i)
    {
        if ((i == 0 ? !reader.GotoFirstFile() : !reader.GotoNextFile()) || !reader.GetFileInfo(info))
        {
            HM_ERROR() << "unable to get fileInfo for file: " << source->GetPath();
            return false;
        }
        if (ZipFile::NameKey(info.name) == excluded)
            continue;
        std::unique_ptr<MemStream> stream;
        if (!reader.UnzipToStream(stream))
        {
            HM_ERROR() << "unable to unzip file to stream: " << info.name;
            return false;
        }
        // The copy keeps each entry's date and attributes, folder and empty
        // entries included.
        if (!writer || !writer->AddMemoryEntry(stream->GetData(), static_cast<size_t>(stream->GetSize()), info.name,
                                               info.dosDate, info.externalAttributes))
        {
            HM_ERROR() << "unable to add file to zip: " << info.name;
            return false;
        }
    }
    return true;
}

} // namespace Halvenmark::Core::ZipUtils
