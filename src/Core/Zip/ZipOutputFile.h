#pragma once

#include <cstdint>
#include <string>

#include "Core/File/AtomicFile.h"

namespace Halvenmark::Core {

// The disk side of an archive being written. Its bytes go to an AtomicFile,
// so the archive appears under its name only once its directory is written
// whole: a failed or abandoned write leaves the older archive (or none) and
// no temporary file. An archive that is appended to is copied first; its
// old directory is read from the original, which stays untouched until the
// new one replaces it.
class ZipOutputFile
{
public:
    ZipOutputFile() = default;
    ~ZipOutputFile();

    ZipOutputFile(const ZipOutputFile&) = delete;
    ZipOutputFile& operator=(const ZipOutputFile&) = delete;

    // Begins the file for a Windows-form path; with append, copies the
    // existing archive of that name into it.
    [[nodiscard]] bool Begin(const std::string& path, bool append);
    // Gives the written file the archive's name. False, with the file
    // removed, when any transfer failed.
    [[nodiscard]] bool Commit();
    void Discard();

    // Opens the zip library's writer over this file (APPEND_STATUS_ADDINZIP
    // when begun with append); null when the library refuses it.
    void* OpenWriter();

private:
    // The zip library's file functions over this file.
    struct Functions;

    void Fail(const char* what, int error);

    AtomicFile m_file;
    std::string m_path;
    // The archive appended to, read for its old directory.
    int m_source = -1;
    uint64_t m_sourceSize = 0;
    uint64_t m_position = 0;
    uint64_t m_size = 0;
    bool m_failed = false;
};

} // namespace Halvenmark::Core
