#pragma once

#include <cstddef>
#include <string>
#include <vector>

namespace Halvenmark::Core {

// A folder of this program under the user's data home
// (`$XDG_DATA_HOME/quilm/<name>/`, `~/.local/share` when the variable is
// unset or not absolute), readable by the user alone, into which outside
// parties (comms peers, project scripts) may name files by relative paths.
// Every folder below the data home is opened by itself, by one name, never
// through a link, so neither ".." nor a link planted inside leads out of it.
namespace ConfinedFolder {

// Closes a descriptor when the walk moves on or leaves.
class Descriptor
{
public:
    explicit Descriptor(int fd = -1) : m_fd(fd) {}
    ~Descriptor() { Reset(-1); }
    Descriptor(const Descriptor&) = delete;
    Descriptor& operator=(const Descriptor&) = delete;

    void Reset(int fd);
    int Get() const { return m_fd; }
    int Release()
    {
        const int fd = m_fd;
        m_fd = -1;
        return fd;
    }

private:
    int m_fd;
};

// The user's data home, without a final slash.
std::string GetDataHome();
// The program's folder of that name, with a final slash.
std::string GetFolder(const char* name);

// Splits a relative path at slashes and backslashes into its components,
// dropping empty and "." ones; false for a path that names nothing or holds
// a ".." component.
bool SplitRelativePath(const std::string& path, std::vector<std::string>& components);

// Opens a folder below `parent` by one name, never through a link; creates
// it (user-only) first when asked. -1 with errno set when it cannot.
int OpenChildFolder(int parent, const std::string& name, bool create);

// The program's folder of that name, made on demand and kept user-only; -1
// when it does not exist (or cannot be made).
int OpenRoot(const char* name, bool create);

// Walks the first `count` components as folders from the program's folder
// of that name; the descriptor of the last one (of the program's folder for
// none), or -1.
int OpenFolder(const char* name, const std::vector<std::string>& components, size_t count, bool create);
// Walks the folders of the components (all but the last) from the
// program's folder of that name; the descriptor of the last folder, or -1.
int WalkFolders(const char* name, const std::vector<std::string>& components, bool create);

} // namespace ConfinedFolder

} // namespace Halvenmark::Core
