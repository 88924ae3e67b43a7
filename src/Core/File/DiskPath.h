#pragma once

#include <string>

namespace Halvenmark::Core {

// The boundary between the system's Windows-form paths and the operating
// system's. Inside the system a path may carry a drive letter, use either
// separator and name files without regard to case; on disk it becomes a
// POSIX path, and names that do not exist exactly as written are matched
// without regard to case, component by component, so that a project made
// on a case-insensitive file system plays here.
class DiskPath
{
public:
    // The POSIX spelling of a path: the long-path prefix and any drive
    // letter dropped, every backslash turned into a slash. No disk access.
    static std::string ToPosix(const std::string& path);

    // The POSIX path of an existing file or folder, found without regard to
    // case where the exact name is missing. For a path that does not exist,
    // the longest existing leading part is resolved and the rest is kept as
    // written, so new files land in the existing folders that the path names.
    static std::string Resolve(const std::string& path);
};

} // namespace Halvenmark::Core
