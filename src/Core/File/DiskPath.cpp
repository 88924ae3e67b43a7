#include "Core/File/DiskPath.h"

#include <dirent.h>
#include <strings.h>
#include <sys/stat.h>

#include <cctype>

namespace Halvenmark::Core {
namespace {

bool Exists(const std::string& path)
{
    struct stat info;
    return ::stat(path.c_str(), &info) == 0;
}

// The entry of a folder whose name equals the given one ignoring case; the
// smallest such name by byte order when several differ only in case, so the
// choice does not depend on the order the folder lists its entries in.
bool FindNoCase(const std::string& folder, const std::string& name, std::string& found)
{
    DIR* dir = ::opendir(folder.empty() ? "." : folder.c_str());
    if (!dir)
        return false;
    bool any = false;
    while (const dirent* entry = ::readdir(dir))
    {
        if (::strcasecmp(entry->d_name, name.c_str()) != 0)
            continue;
        if (!any || found.compare(entry->d_name) > 0)
            found = entry->d_name;
        any = true;
    }
    ::closedir(dir);
    return any;
}

} // namespace

std::string DiskPath::ToPosix(const std::string& path)
{
    size_t start = 0;
    // The Windows long-path prefix "\\?\" carries no meaning here.
    if (path.size() >= 4 && (path[0] == '\\' || path[0] == '/') && (path[1] == '\\' || path[1] == '/') &&
        path[2] == '?' && (path[3] == '\\' || path[3] == '/'))
        start = 4;
    if (path.size() >= start + 2 && std::isalpha(static_cast<unsigned char>(path[start])) && path[start + 1] == ':')
        start += 2;
    std::string out = path.substr(start);
    for (char& c : out)
        if (c == '\\')
            c = '/';
    return out;
}

std::string DiskPath::Resolve(const std::string& path)
{
    const std::string posix = ToPosix(path);
    if (posix.empty() || Exists(posix))
        return posix;

    std::string resolved = posix[0] == '/' ? "/" : "";
    size_t pos = 0;
    bool matching = true;
    while (pos < posix.size())
    {
        size_t end = posix.find('/', pos);
        if (end == std::string::npos)
            end = posix.size();
        const std::string component = posix.substr(pos, end - pos);
        const bool last = end >= posix.size();
        pos = end + 1;
        if (component.empty())
            continue;

        std::string name = component;
        if (matching && component != "." && component != ".." && !Exists(resolved + component))
        {
            std::string found;
            if (FindNoCase(resolved, component, found))
                name = found;
            else
                matching = false;
        }
        resolved += name;
        if (!last)
            resolved += '/';
    }
    // Keep a trailing separator the caller wrote: it says "a folder".
    if (!posix.empty() && posix.back() == '/' && (resolved.empty() || resolved.back() != '/'))
        resolved += '/';
    return resolved;
}

} // namespace Halvenmark::Core
