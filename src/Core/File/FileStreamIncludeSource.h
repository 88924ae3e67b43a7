#pragma once

#include "Platform/Effects/Preprocessor.h"

#include <string>

namespace Halvenmark::Core {

namespace ZipUtils {
class ZipFile;
}

// The effect preprocessor's included files read through file streams: first
// beside the including file, then by the name alone, so the search paths
// apply, and the archive the caller reads from.
class FileStreamIncludeSource final : public Platform::Effects::IncludeSource
{
public:
    // Reads through the mounted archive, as a default file stream does.
    FileStreamIncludeSource() = default;
    // Reads through `archive`, or only the disk when it is null.
    explicit FileStreamIncludeSource(ZipUtils::ZipFile* archive) : m_archive(archive), m_followsMount(false) {}

    bool Open(const std::string& name, const std::string& includer, std::string& resolvedName,
              std::string& text) override;

private:
    ZipUtils::ZipFile* m_archive = nullptr;
    bool m_followsMount = true;
};

} // namespace Halvenmark::Core
