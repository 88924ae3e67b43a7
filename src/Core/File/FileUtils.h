#pragma once

#include <string>
#include <vector>

namespace Halvenmark::Core::FileUtils {

// Disk-side helpers. They always work on the disk, never on the mounted
// archive. Paths are Windows-form paths (see DiskPath).

// One item of a folder listing: the listed folder's text followed by the
// item's name, and whether the item is a folder.
struct FileEntry
{
    std::string path;
    bool folder = false;
};

// True when the path names an existing file or folder.
[[nodiscard]] bool FileExists(const std::string& path);

// True for an existing folder or a missing path; false only for a file.
[[nodiscard]] bool IsDirectoryOrMissing(const std::string& path);

// Creates every prefix of the path that ends before a backslash, then the
// whole path unless it ends in a backslash. Only backslashes separate levels.
// Failures (existing folders, the drive) are ignored. Always true.
bool CreateDirectories(const std::string& path);

// Copies a file. Refuses to copy a file onto itself under any spelling, and
// never loses the source or an old destination: the data goes to a temporary
// file beside the destination, which then takes the destination's name.
[[nodiscard]] bool CopyFile(const std::string& source, const std::string& destination, bool overwrite);

// The absolute form of a path with backslashes, "." and ".." resolved; a
// drive letter is kept. False for an empty path or one of 2,048 characters
// or more.
[[nodiscard]] bool GetFullPath(const std::string& path, std::string& out);

// True when either file cannot be read, or when a was modified no earlier
// than b (equal times count as newer).
[[nodiscard]] bool IsFileNewer(const std::string& a, const std::string& b);

// Every slash becomes a backslash.
void ToBackslashes(std::string& path);

// Slashes turned into backslashes and a backslash added at the end.
std::string NormaliseFolder(const std::string& folder);

// Lists the items of a folder that match a wildcard pattern ('*' and '?',
// without regard to case; "*.*" matches every name). Items come in name order,
// ignoring case; when recursive, a subfolder's items follow its own entry.
// Always true; a folder that cannot be listed adds nothing.
bool ListFiles(const std::string& folder, const std::string& pattern,
               std::vector<FileEntry>& out, bool recursive);

// Wildcard match as ListFiles uses it.
[[nodiscard]] bool MatchesPattern(const std::string& name, const std::string& pattern);

} // namespace Halvenmark::Core::FileUtils
