#pragma once

#include <cstdint>
#include <string>
#include <thread>

#include "Core/File/BaseFileStream.h"

namespace Halvenmark::Core {

// The disk half of a file stream, on POSIX file descriptors. Paths arrive in
// the system's Windows form and are resolved on disk without regard to case.
// Asynchronous mode: a transfer (Read, Write, ReadAt, WriteAt) starts on a
// worker thread and returns at once; WaitForAsync completes it and moves the
// position forward by the bytes transferred. One transfer is pending at most;
// starting another, closing or destroying the stream completes it first.
class FileStreamPosix : public BaseFileStream
{
public:
    // Paths this long draw a warning (they would need the long-path form on
    // Windows); they are opened normally.
    static constexpr size_t kLongPathLength = 260;

    FileStreamPosix() = default;
    explicit FileStreamPosix(ZipUtils::ZipFile* archive) : BaseFileStream(archive) {}
    ~FileStreamPosix() override;

    int32_t GetStreamType() const override;
    uint64_t Read(void* buffer, uint64_t size) override;
    uint64_t Write(const void* data, uint64_t size) override;
    uint64_t GetSize() const override;
    uint64_t GetPosition() const override;
    // Origins 0, 1 and 2 move from the start, the position or the end; any
    // other origin stays put. Returns the position.
    uint64_t Seek(int64_t offset, int32_t origin) override;

    // Opens or creates a disk file for writing; never consults the archive or
    // the search paths. With truncate an existing file is replaced by a new,
    // empty one; without, the file is opened for reading and writing (created
    // when missing) at position 0.
    [[nodiscard]] bool OpenForWrite(const std::string& path, bool truncate = true, bool asynchronous = false) override;
    void Close() override;
    void WaitForAsync() override;
    [[nodiscard]] bool WriteAt(const void* data, uint64_t size, uint64_t offset) override;
    [[nodiscard]] bool ReadAt(void* buffer, uint64_t size, uint64_t offset) override;
    // Opens an existing disk file (not a folder), read only or read-write.
    [[nodiscard]] bool OpenOnDisk(const std::string& path, bool readOnly, bool asynchronous) override;

    bool IsOpen() const { return m_handle >= 0; }

private:
    [[nodiscard]] bool OpenDescriptor(const std::string& path, int flags, bool asynchronous);
    void StartTransfer(void* buffer, const void* data, uint64_t size, uint64_t offset);

    int m_handle = -1;
    // The pending asynchronous transfer and its outcome.
    std::thread m_transfer;
    uint64_t m_transferred = 0;
};

// The name the rest of the system uses for the disk file stream.
using FileStreamWin32 = FileStreamPosix;

} // namespace Halvenmark::Core
