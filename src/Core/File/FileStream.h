#pragma once

#include "Core/File/FileStreamPosix.h"

namespace Halvenmark::Core {

// The file stream every subsystem constructs: reads through the search paths
// and the mounted archive, writes to the disk.
class FileStream : public FileStreamWin32
{
public:
    FileStream() = default;
    ~FileStream() override;
};

} // namespace Halvenmark::Core
