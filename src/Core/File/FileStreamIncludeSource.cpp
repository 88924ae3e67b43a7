#include "Core/File/FileStreamIncludeSource.h"

#include "Core/File/FileStream.h"

#include <vector>

namespace Halvenmark::Core {

namespace {

// Larger files are refused rather than read into memory.
constexpr uint64_t kMaxIncludeBytes = 64u << 20;

// The folder part of a path in either slash form, with its separator.
std::string FolderOf(const std::string& path)
{
    const size_t slash = path.find_last_of("/\\");
    return slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
}

} // namespace

bool FileStreamIncludeSource::Open(const std::string& name, const std::string& includer, std::string& resolvedName,
                                   std::string& text)
{
    // Beside the including file first, as a quoted include is looked for,
    // then as named (search paths, archive).
    std::vector<std::string> candidates;
    const std::string folder = FolderOf(includer);
    if (!folder.empty())
        candidates.push_back(folder + name);
    candidates.push_back(name);
    ZipUtils::ZipFile* archive = m_followsMount ? GetActiveArchive() : m_archive;
    for (const std::string& candidate : candidates)
    {
        FileStream stream(archive);
        if (!stream.Open(candidate))
            continue;
        const uint64_t size = stream.GetSize();
        if (size > kMaxIncludeBytes)
            return false;
        text.assign(static_cast<size_t>(size), '\0');
        if (size > 0 && stream.Read(text.data(), size) != size)
            return false;
        resolvedName = stream.GetPath().empty() ? candidate : stream.GetPath();
        return true;
    }
    return false;
}

} // namespace Halvenmark::Core
