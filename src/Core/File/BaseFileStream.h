#pragma once

#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "Core/File/Stream.h"

namespace Halvenmark::Core {

namespace ZipUtils {
class ZipFile;
}

// The mounted project archive. While it is set, every file stream opened for
// reading takes its bytes from the archive and never from the disk. Code that
// must reach the disk while a project runs clears it for that work and
// restores it afterwards. Process-wide, set on the main thread.
extern ZipUtils::ZipFile* g_mountedArchive;

// The archive this thread's file streams read through: the mounted one, or
// none while the thread holds a DiskAccessScope.
ZipUtils::ZipFile* GetActiveArchive();

// Sends the calling thread's file streams to the disk for the scope's
// lifetime, whatever archive is mounted. Other threads keep reading the
// archive meanwhile, and the previous state comes back on every path out of
// the scope. Scopes nest.
class DiskAccessScope
{
public:
    DiskAccessScope();
    ~DiskAccessScope();

    DiskAccessScope(const DiskAccessScope&) = delete;
    DiskAccessScope& operator=(const DiskAccessScope&) = delete;

private:
    bool m_previous;
};

// Slashes become backslashes, and each pair of backslashes becomes one (in a
// single pass from the left: three become two, four become two).
void NormalisePath(std::string& path);

// The archive and search-path half of a file stream: where a path is looked
// for before a disk file or archive entry is opened. The disk half is the
// platform class below it.
class BaseFileStream : public Stream
{
public:
    // Reads through the mounted archive (the disk while none is mounted or
    // the thread holds a DiskAccessScope).
    BaseFileStream() = default;
    // Reads through `archive`, or only the disk when it is null, whatever is
    // mounted: for callers that hold the archive they read.
    explicit BaseFileStream(ZipUtils::ZipFile* archive) : m_archive(archive), m_followsMount(false) {}
    ~BaseFileStream() override;

    int32_t GetStreamType() const override;
    uint64_t Read(void* buffer, uint64_t size) override;
    uint64_t Write(const void* data, uint64_t size) override;
    uint64_t GetSize() const override;
    uint64_t GetPosition() const override;

    // Looks the path up in the search paths (last pushed first), then as
    // given; with an archive to read through only archive entries are
    // considered, otherwise the disk and, last, the fallback folder.
    [[nodiscard]] virtual bool Open(const std::string& path, bool readOnly = true, bool asynchronous = false);
    [[nodiscard]] virtual bool OpenForWrite(const std::string& path, bool truncate = true, bool asynchronous = false);
    virtual void Close();
    virtual void WaitForAsync();
    [[nodiscard]] virtual bool WriteAt(const void* data, uint64_t size, uint64_t offset);
    [[nodiscard]] virtual bool ReadAt(void* buffer, uint64_t size, uint64_t offset);
    [[nodiscard]] virtual bool OpenOnDisk(const std::string& path, bool readOnly, bool asynchronous) = 0;

    // The bytes from the current position to the end, which then becomes the
    // position. An archive entry hands out its inflated block as it is, with
    // no copy: the view lives while the stream stays open and is not written.
    // A disk file is read into `storage`. False, with nothing taken, when more
    // than maxSize bytes remain or the read comes up short.
    [[nodiscard]] bool ReadRemaining(std::vector<uint8_t>& storage, std::span<const uint8_t>& bytes, uint64_t maxSize);

    // Opens a disk file, bypassing the search paths and the mounted archive.
    [[nodiscard]] bool OpenFromDisk(const std::string& path, bool readOnly = true, bool asynchronous = false);

    const std::string& GetPath() const { return m_path; }
    bool IsAsynchronous() const { return m_asynchronous; }
    // The archive entry being read, or null for a disk file.
    Stream* GetInner() const { return m_inner.get(); }
    // The archive the stream opens paths in now: the one it was given, or
    // this thread's active archive; null for the disk.
    ZipUtils::ZipFile* GetArchive() const;

    // The search-path stack and the fallback folder: process-wide, changed
    // on the main thread. Pushed folders get a trailing backslash.
    static void PushSearchPath(const std::string& directory);
    static void PopSearchPath();
    static size_t GetSearchPathCount();
    static void SetFallbackDirectory(const std::string& directory);
    static const std::string& GetFallbackDirectory();

protected:
    [[nodiscard]] bool OpenArchiveEntry(const std::string& candidate);

    std::unique_ptr<Stream> m_inner;
    std::string m_path;
    bool m_asynchronous = false;

private:
    ZipUtils::ZipFile* m_archive = nullptr;
    bool m_followsMount = true;
};

} // namespace Halvenmark::Core
