#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "Core/File/Stream.h"

namespace Halvenmark::Core {

// A disk file that appears under its name only once written whole. The
// bytes go to a new file in the destination's folder, kept open by its
// descriptor; Commit gives it the destination's name in one step. Until
// then a reader sees the old file or none, and a failed or abandoned write
// removes the temporary file, so no half-written file is ever left behind.
// Failures are reported once, with the system's reason.
//
// Where the file system can, the temporary file has no name at all until
// Commit links it (O_TMPFILE): a process killed while writing (SIGKILL, a
// power cut) leaves nothing. Elsewhere it is created exclusively under a
// name of its own (never an existing file or a link planted under that
// name), and a killed writer leaves it behind: the destination's name, a
// dot and kSuffixLength characters of a-z and 0-9. Commit passes through
// such a name too on its way to replacing a file, for the moment of one
// rename. A writer that rewrites the same file asks Begin to remove such
// leftovers. While written, a temporary file holds an exclusive lock
// (flock), so a live writer's file is never taken for one.
class AtomicFile : public Stream
{
public:
    static constexpr size_t kSuffixLength = 8;

    // What Begin does with temporary files that killed writers of the same
    // destination left behind.
    enum class Leftovers
    {
        Keep,
        // Removes them: plain files of this user whose name follows the
        // temporary pattern exactly and that no writer holds. Links, other
        // kinds of file and every other name stay.
        Remove,
    };

    AtomicFile() = default;
    // Discards a file that was not committed.
    ~AtomicFile() override;

    // Creates the temporary file for a destination given as a Windows-form
    // path (resolved like every disk path); its folder must exist. Discards
    // any file begun before.
    [[nodiscard]] bool Begin(const std::string& destination, Leftovers leftovers = Leftovers::Keep);
    // The leftovers Begin would remove for a destination, removed now;
    // answers how many went.
    static size_t RemoveLeftovers(const std::string& destination);

    // Appends at the end of what was written. A short write (a full disk, the
    // file-size limit) is reported and makes Commit fail.
    uint64_t Write(const void* data, uint64_t size) override;
    // Overwrites bytes already written, leaving the end where it is: a
    // header or an index filled in once the rest is known. A range reaching
    // past what was written is refused (false, reported) and makes Commit
    // fail, as a short write does.
    [[nodiscard]] bool WriteAt(uint64_t offset, const void* data, uint64_t size);
    // Write-only: reads give nothing, and the position is the end.
    uint64_t Read(void* buffer, uint64_t size) override;
    uint64_t GetSize() const override { return m_written; }
    uint64_t GetPosition() const override { return m_written; }
    uint64_t Seek(int64_t offset, int32_t origin) override;

    // Closes the file and gives it the destination's name, replacing a file
    // of that name, or, without replace, only when no such file exists at
    // that moment. False when any write failed or the file cannot be placed;
    // the temporary file is then removed.
    [[nodiscard]] bool Commit(bool replace = true);
    // Removes the file begun, if not yet committed.
    void Discard();

    // Named temporary files only, even where unnamed ones can be had: for a
    // file system known to refuse linking them, and for tests of what such a
    // file system leaves. Process-wide; unnamed ones are the default.
    static void UseNamedTemporaries(bool named);

    bool IsOpen() const { return m_fd >= 0; }
    // True while the file being written has no name in its folder.
    bool IsUnnamed() const { return m_fd >= 0 && m_temporary.empty(); }
    bool HasFailed() const { return m_failed; }
    // The open temporary file, for setting its times or permissions before
    // Commit.
    int GetDescriptor() const { return m_fd; }
    const std::string& GetDestination() const { return m_destination; }

private:
    void ReportFailure(const char* what, int error);
    // Creates, locks and checks one temporary file; false with errno set.
    bool CreateTemporary();
    // Opens a temporary file without a name in the destination's folder;
    // false when the file system has none to give.
    bool CreateUnnamed();
    // Gives the unnamed file open as `fd` the name `name`; false with errno
    // set, EEXIST when the name is taken.
    static bool LinkUnnamed(int fd, const std::string& name);
    // Names the file open as `fd` and renames it over the destination, or
    // gives it the destination's name only where none exists yet.
    bool PlaceUnnamed(int fd, bool replace);
    static size_t RemoveLeftoversOf(const std::string& resolvedDestination);

    int m_fd = -1;
    std::string m_destination;
    std::string m_temporary;
    uint64_t m_written = 0;
    bool m_failed = false;
};

// Writes a block to a file through an AtomicFile; reports and returns false
// on any failure, leaving an older file of that name as it was.
[[nodiscard]] bool WriteFileAtomically(const std::string& path, const void* data, size_t size);

} // namespace Halvenmark::Core
