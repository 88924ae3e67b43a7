#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <unordered_map>
#include <vector>

#include "Core/File/MemStream.h"
#include "Core/File/Stream.h"
#include "Core/Zip/Unzipper.h"

namespace Halvenmark::Core {

class CZipper;

// The zip facade and the project archive's rules. Entry names compare with
// slashes taken as backslashes and without regard to case; a path names the
// entry of its drive-less form (GetPathWithoutDrive). Failures are reported
// and returned; a missing entry is not a failure of this layer.
namespace ZipUtils {

// An opened archive. Records opened for reading hold the path, the password
// and, from the first read on, a descriptor open on the archive file with
// its directory indexed; reads may run on several threads. Records opened
// for writing hold the writer, whose directory is written when the record is
// deleted.
class ZipFile
{
public:
    // One entry held decompressed in memory.
    struct CachedEntry
    {
        std::string name; // as stored, slashes turned into backslashes
        std::unique_ptr<MemStream> stream;
    };

    // A read-only view of a cached entry. All views of one entry share its
    // stream and so one position.
    class CachedFileStreamHandle : public Stream
    {
    public:
        explicit CachedFileStreamHandle(MemStream* stream) : m_stream(stream) {}
        uint64_t Read(void* buffer, uint64_t size) override { return m_stream->Read(buffer, size); }
        uint64_t Write(const void*, uint64_t) override { return 0; }
        uint64_t GetSize() const override { return m_stream->GetSize(); }
        uint64_t GetPosition() const override { return m_stream->GetPosition(); }
        uint64_t Seek(int64_t offset, int32_t origin) override { return m_stream->Seek(offset, origin); }

    private:
        MemStream* m_stream;
    };

    explicit ZipFile(const std::string& path);
    ~ZipFile();

    ZipFile(const ZipFile&) = delete;
    ZipFile& operator=(const ZipFile&) = delete;

    const std::string& GetPath() const { return m_path; }
    CZipper* GetWriter() const { return m_writer.get(); }
    void SetWriter(std::unique_ptr<CZipper> writer);

    // The password deciphers entries read and enciphers entries written. It
    // is a secret: nothing in this layer ever reports it.
    void SetPassword(const std::string& password) { m_password = password; }
    const std::string& GetPassword() const { return m_password; }

    // The first cached entry of that path's name, or null.
    CachedEntry* FindCachedEntry(const std::string& path) const;
    // A new view of the cached entry, rewound to its start; null when the
    // entry is missing or has no stream.
    std::unique_ptr<Stream> OpenCachedStream(const std::string& path) const;
    void ClearCache();
    bool HasCache() const { return !m_cachedEntries.empty(); }
    size_t GetCachedEntryCount() const { return m_cachedEntries.size(); }
    void AddCachedEntry(const std::string& name, std::unique_ptr<MemStream> stream);

    // The archive file as it was when its directory was indexed: a
    // descriptor held open on it, what the file was then, and the index.
    // Reads under way share it, so a rebuild never closes their descriptor.
    struct Archive;
    // What the index knows of an entry: where its directory record sits and,
    // when that record could be checked, all that reading it takes, so that
    // it is read straight from the archive's descriptor.
    struct IndexedEntry
    {
        UnzipEntryPosition position;
        bool direct = false;
        UnzipEntryRecord record;
    };
    struct FoundEntry
    {
        std::shared_ptr<const Archive> archive;
        const IndexedEntry* entry = nullptr;
    };

    // The first entry of a name in the archive's directory. The directory is
    // read once and indexed, so a lookup costs no walk over the entries. Each
    // lookup checks with one stat of the path that it still names the file
    // indexed (same file, size and modification time: not rewritten,
    // replaced, moved aside or removed) and opens and indexes it again when
    // it does not. Entries are read from the descriptor the index was read
    // through, so an index never meets another file's data.
    enum class Lookup
    {
        Found,
        Missing,
        NoArchive,  // the archive file cannot be opened as an archive
        Unreadable, // its directory cannot be read
    };
    Lookup FindEntry(const std::string& name, FoundEntry& found);

    // The comparison key of an entry name or archive-relative path.
    static std::string NameKey(const std::string& name);

    // Readers left open on the archive by earlier reads of entries that are
    // read through the zip library. Opening a reader searches the end of the
    // file for the directory, which costs more than reading a small entry,
    // so a mounted archive keeps a few. A reader is handed out and taken back
    // only for the generation of the index it was opened under, so the first
    // read after a rebuild (the archive file changed) closes the idle ones.
    std::unique_ptr<CUnzipper> TakeReader(uint64_t generation);
    void ReturnReader(std::unique_ptr<CUnzipper> reader, uint64_t generation);

private:
    static constexpr size_t kMaxIdleReaders = 4;

    // A new opening of the archive file with its directory indexed.
    Lookup OpenArchive(std::shared_ptr<const Archive>& out);

    std::unique_ptr<CZipper> m_writer;
    std::string m_path;
    std::string m_password;
    std::vector<std::unique_ptr<CachedEntry>> m_cachedEntries;
    std::unordered_map<std::string, size_t> m_cacheIndex;

    std::mutex m_indexMutex;
    std::shared_ptr<const Archive> m_archive;
    uint64_t m_indexGeneration = 0;

    std::mutex m_readerMutex;
    std::vector<std::unique_ptr<CUnzipper>> m_idleReaders;
    uint64_t m_idleGeneration = 0;
};

// Archives and records.
[[nodiscard]] bool OpenZipFile(const std::string& path, std::unique_ptr<ZipFile>* out);
[[nodiscard]] bool CreateZipFile(const std::string& path);
[[nodiscard]] bool OpenZipFileForWriting(const std::string& path, std::unique_ptr<ZipFile>* out, bool append);

// Reading.
[[nodiscard]] bool ExtractToMemory(ZipFile* record, const std::string& path, std::unique_ptr<Stream>& out);
[[nodiscard]] bool ContainsFile(const std::string& archivePath, const std::string& name);
[[nodiscard]] bool ExtractFile(ZipFile* record, const std::string& name, const std::string& folder);
[[nodiscard]] bool ExtractAll(const std::string& archivePath, const std::string& folder);
void CacheAllEntries(ZipFile* record);

// Writing, to records opened with OpenZipFileForWriting.
[[nodiscard]] bool AddFileFromMemory(ZipFile* record, const void* data, size_t size, const std::string& name);
[[nodiscard]] bool AddFile(ZipFile* record, const std::string& sourcePath, const std::string& name);
[[nodiscard]] bool AddFile(ZipFile* record, const std::string& path);
[[nodiscard]] bool CopyEntries(ZipFile* source, ZipFile* destination, const std::string& excludedName);

} // namespace ZipUtils
} // namespace Halvenmark::Core
