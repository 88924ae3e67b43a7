#pragma once

#include "Core/File/FileStreamPosix.h"

namespace Halvenmark::Core {

// The file stream every subsystem constructs: reads through the search paths
// and the mounted archive, writes to the disk.
class FileStream : public FileStreamWin32
{
public:
    FileStream() = default;
    // Reads through `archive` (the disk when null) instead of the mounted one.
    explicit FileStream(ZipUtils::ZipFile* archive) : FileStreamWin32(archive) {}
    ~FileStream() override;
};

} // namespace Halvenmark::Core
