#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <unordered_map>
#include <vector>

#include "Core/System/MemStream.h"
#include "Core/System/Stream.h"

namespace Halvenmark::Core {

class CUnzipper;
class CZipper;

// The zip facade and the project archive's rules. Entry names compare with
// slashes taken as backslashes and without regard to case; a path names the
// entry of its drive-less form (GetPathWithoutDrive). Failures are reported
// and returned; a missing entry is not a failure of this layer.
namespace ZipUtils {

// An opened archive. Records opened for reading hold only the path and the
// password: every read opens its own reader, so reads may run on several
// threads. Records opened for writing hold the writer, whose directory is
// written when the record is deleted.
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

    // Where the first entry of a name sits in the archive's directory. The
    // directory is read once and indexed, and read again when the archive
    // file changes, so a lookup costs no walk over the entries.
    enum class Lookup
    {
        Found,
        Missing,
        Unreadable,
    };
    Lookup FindEntry(const std::string& name, uint64_t& directoryOffset, uint64_t& index);

    // The comparison key of an entry name or archive-relative path.
    static std::string NameKey(const std::string& name);

    // Readers left open on the archive by earlier reads. Opening a reader
    // searches the end of the file for the directory, which costs more than
    // reading a small entry, so a mounted archive keeps a few. The index
    // generation counts rebuilds of the directory index: a reader is handed
    // out and taken back only for the generation it was opened under, so the
    // first read after a rebuild (the archive file changed) closes the idle
    // ones.
    std::unique_ptr<CUnzipper> TakeReader(uint64_t generation);
    void ReturnReader(std::unique_ptr<CUnzipper> reader, uint64_t generation);
    uint64_t GetIndexGeneration() const { return m_indexGeneration.load(); }

private:
    static constexpr size_t kMaxIdleReaders = 4;

    [[nodiscard]] bool BuildIndex();

    std::unique_ptr<CZipper> m_writer;
    std::string m_path;
    std::string m_password;
    std::vector<std::unique_ptr<CachedEntry>> m_cachedEntries;
    std::unordered_map<std::string, size_t> m_cacheIndex;

    struct IndexedEntry
    {
        uint64_t directoryOffset;
        uint64_t index;
    };
    std::mutex m_indexMutex;
    std::unordered_map<std::string, IndexedEntry> m_entryIndex;
    bool m_indexValid = false;
    // The archive file the index was read from, to notice a rewrite.
    uint64_t m_indexedDevice = 0;
    uint64_t m_indexedInode = 0;
    int64_t m_indexedSize = -1;
    int64_t m_indexedTime = 0;
    std::atomic<uint64_t> m_indexGeneration{0};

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
