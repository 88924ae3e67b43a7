#include "V8/ScriptFolder.h"

#include <fcntl.h>

#include "V8/ScriptReports.h"

namespace Halvenmark::V8 {

namespace ScriptFolderCalls {

bool HasParentComponent(const std::string& path)
{
    for (size_t start = 0;;)
    {
        const size_t end = path.find_first_of("/\\", start);
        if (path.compare(start, end == std::string::npos ? std::string::npos : end - start, "..") == 0)
            return true;
        if (end == std::string::npos)
            return false;
        start = end + 1;
    }
}

} // namespace ScriptFolderCalls

using ScriptFolderCalls::HasParentComponent;

std::string ScriptPath::GetScriptFolder()
{
    return Core::ConfinedFolder::GetFolder(kFolderName);
}

bool ScriptPath::Split(const std::string& path, std::vector<std::string>& components)
{
    components.clear();
    const bool rooted = !path.empty() && (path[0] == '/' || path[0] == '\\');
    const bool drive = path.size() >= 2 && path[1] == ':' &&
                       ((path[0] >= 'A' && path[0] <= 'Z') || (path[0] >= 'a' && path[0] <= 'z'));
    if (rooted || drive)
    {
        ReportScriptText("refused the absolute path \"" + path + "\"; script files are named relative to " +
                         GetScriptFolder());
        return false;
    }
    // The split fails for ".." and for a path of no components; only the
    // first is a refusal, and the second names the script folder itself.
    if (!Core::ConfinedFolder::SplitRelativePath(path, components) && HasParentComponent(path))
    {
        ReportScriptText("refused the path \"" + path + "\": \"..\" may not lead out of " + GetScriptFolder());
        return false;
    }
    return true;
}

bool ScriptPath::ResolveEntry(const std::string& path, bool createFolders)
{
    m_folder.Reset(-1);
    m_name.clear();
    std::vector<std::string> components;
    if (!Split(path, components) || components.empty())
        return false;
    // The script folder itself is made on first use, whatever the call.
    Core::ConfinedFolder::Descriptor root(Core::ConfinedFolder::OpenRoot(kFolderName, true));
    if (root.Get() < 0)
        return false;
    m_folder.Reset(Core::ConfinedFolder::WalkFolders(kFolderName, components, createFolders));
    if (m_folder.Get() < 0)
        return false;
    m_name = components.back();
    return true;
}

bool ScriptPath::ResolveFolder(const std::string& path)
{
    m_folder.Reset(-1);
    m_name.clear();
    std::vector<std::string> components;
    if (!Split(path, components))
        return false;
    Core::ConfinedFolder::Descriptor root(Core::ConfinedFolder::OpenRoot(kFolderName, true));
    if (root.Get() < 0)
        return false;
    m_folder.Reset(Core::ConfinedFolder::OpenFolder(kFolderName, components, components.size(), false));
    return m_folder.Get() >= 0;
}

bool ScriptPath::StatEntry(struct stat& info) const
{
    if (m_folder.Get() < 0 || m_name.empty())
        return false;
    return fstatat(m_folder.Get(), m_name.c_str(), &info, AT_SYMLINK_NOFOLLOW) == 0 && !S_ISLNK(info.st_mode);
}

std::string ScriptPath::GetPathThroughFolder() const
{
    // The descriptor's entry in /proc is the folder the walk opened, even
    // if a name on the way has been replaced by a link since.
    std::string path = "/proc/self/fd/" + std::to_string(m_folder.Get());
    if (!m_name.empty())
        path += "/" + m_name;
    return path;
}

} // namespace Halvenmark::V8
