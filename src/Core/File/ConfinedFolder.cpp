/*
 * Builds the paths of this program's folders and opens them one level at a time, each relative to
 * the descriptor of its parent. SplitRelativePath turns an outside name into plain components,
 * OpenRoot opens the program's folder, and OpenFolder walks down from there. The descriptor
 * returned at the end belongs to the caller, who must close it.
 */
#include "Core/File/ConfinedFolder.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>

namespace Halvenmark::Core::ConfinedFolder {

namespace {

constexpr mode_t kFolderMode = 0700;
constexpr const char* kProgramFolder = "quilm";

} // namespace

void Descriptor::Reset(int fd)
{
    if (m_fd >= 0)
        close(m_fd);
    m_fd = fd;
}

std::string GetDataHome()
{
    const char* data = std::getenv("XDG_DATA_HOME");
    if (data && data[0] == '/')
        return data;
    const char* home = std::getenv("HOME");
    return std::string(home && *home ? home : "/tmp") + "/.local/share";
}

std::string GetFolder(const char* name)
{
    return GetDataHome() + "/" + kProgramFolder + "/" + name + "/";
}

bool SplitRelativePath(const std::string& path, std::vector<std::string>& components)
{
    components.clear();
    std::string component;
    for (size_t i = 0; i <= path.size(); ++i)
    {
        // A separator is imagined after the last character, so the final component is stored by
        // the same code: "a/./b" gives "a" and "b".
        const char c = i < path.size() ? path[i] : '/';
        if (c != '/' && c != '\\')
        {
            component += c;
            continue;
        }
        if (component == "..")
        {
            components.clear();
            return false;
        }
        if (!component.empty() && component != ".")
            components.push_back(component);
        component.clear();
    }
    return !components.empty();
}

int OpenChildFolder(int parent, const std::string& name, bool create)
{
    // A folder that already exists is no failure. The openat below still refuses a link or a plain
    // file of that name.
    if (create && mkdirat(parent, name.c_str(), kFolderMode) != 0 && errno != EEXIST)
        return -1;
    return openat(parent, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
}

int OpenRoot(const char* name, bool create)
{
    const std::string base = GetDataHome();
    if (create)
    {
        // The data home and its parents are the user's own; only the
        // folders this program owns are made here.
        for (size_t i = 1; i <= base.size(); ++i)
            if (i == base.size() || base[i] == '/')
                mkdir(base.substr(0, i).c_str(), kFolderMode);
    }
    // Links are followed here, unlike below, so a data home that is itself a link works.
    Descriptor home(open(base.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (home.Get() < 0)
        return -1;
    Descriptor program(OpenChildFolder(home.Get(), kProgramFolder, create));
    if (program.Get() < 0)
        return -1;
    const int root = OpenChildFolder(program.Get(), name, create);
    // mkdirat leaves the mode of an existing folder alone, so it is set again on the opened
    // descriptor.
    if (root >= 0 && create)
        fchmod(root, kFolderMode);
    return root;
}

int OpenFolder(const char* name, const std::vector<std::string>& components, size_t count, bool create)
{
    Descriptor current(OpenRoot(name, create));
    // The child is opened before Reset closes its parent. A failure stores -1, which ends the loop
    // and is returned.
    for (size_t i = 0; current.Get() >= 0 && i < count && i < components.size(); ++i)
        current.Reset(OpenChildFolder(current.Get(), components[i], create));
    return current.Release();
}

int WalkFolders(const char* name, const std::vector<std::string>& components, bool create)
{
    // The last component is left for the caller: "a/b/c.txt" opens a, then b. The empty case is
    // tested because size() - 1 would wrap.
    return OpenFolder(name, components, components.empty() ? 0 : components.size() - 1, create);
}

} // namespace Halvenmark::Core::ConfinedFolder
