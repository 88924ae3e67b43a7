#include "FXBase/Comms/CommsFileStore.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <random>

#include "Base/LogMessage.h"

namespace Halvenmark::FXBase::CommsFileStore {

namespace {

constexpr mode_t kFolderMode = 0700;
constexpr mode_t kFileMode = 0600;

// Closes a descriptor when the walk moves on or leaves.
class Descriptor
{
public:
    explicit Descriptor(int fd = -1) : m_fd(fd) {}
    ~Descriptor() { Reset(-1); }
    Descriptor(const Descriptor&) = delete;
    Descriptor& operator=(const Descriptor&) = delete;

    void Reset(int fd)
    {
        if (m_fd >= 0)
            close(m_fd);
        m_fd = fd;
    }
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

std::string DataHome()
{
    const char* data = std::getenv("XDG_DATA_HOME");
    if (data && data[0] == '/')
        return data;
    const char* home = std::getenv("HOME");
    return std::string(home && *home ? home : "/tmp") + "/.local/share";
}

// Opens a folder below `parent` by one name, never through a link;
// creates it (user-only) first when asked.
int OpenChildFolder(int parent, const std::string& name, bool create)
{
    if (create && mkdirat(parent, name.c_str(), kFolderMode) != 0 && errno != EEXIST)
        return -1;
    return openat(parent, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
}

// The comms folder itself, made on demand and kept user-only.
int OpenRoot(bool create)
{
    const std::string base = DataHome();
    if (create)
    {
        // The data home and its parents are the user's own; only the
        // folders this program owns are made here.
        for (size_t i = 1; i <= base.size(); ++i)
            if (i == base.size() || base[i] == '/')
                mkdir(base.substr(0, i).c_str(), 0700);
    }
    Descriptor home(open(base.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (home.Get() < 0)
        return -1;
    Descriptor program(OpenChildFolder(home.Get(), "quilm", create));
    if (program.Get() < 0)
        return -1;
    const int root = OpenChildFolder(program.Get(), "comms", create);
    if (root >= 0 && create)
        fchmod(root, kFolderMode);
    return root;
}

// Walks the folders of the components (all but the last) from the root;
// the descriptor of the last folder, or -1.
int WalkFolders(const std::vector<std::string>& components, bool create)
{
    Descriptor current(OpenRoot(create));
    for (size_t i = 0; current.Get() >= 0 && i + 1 < components.size(); ++i)
        current.Reset(OpenChildFolder(current.Get(), components[i], create));
    return current.Release();
}

std::string TemporaryName(const std::string& name)
{
    static thread_local std::mt19937 random(std::random_device{}());
    return "." + name + ".part" + std::to_string(random() % 1000000);
}

bool WriteAll(int fd, const uint8_t* data, size_t size)
{
    while (size > 0)
    {
        const ssize_t written = write(fd, data, size);
        if (written < 0 && errno == EINTR)
            continue;
        if (written <= 0)
            return false;
        data += written;
        size -= static_cast<size_t>(written);
    }
    return true;
}

} // namespace

std::string GetFolder()
{
    return DataHome() + "/quilm/comms/";
}

bool SplitPeerPath(const std::string& peerPath, std::vector<std::string>& components)
{
    components.clear();
    std::string path = peerPath;
    // A drive letter plays no part.
    if (path.size() >= 2 && path[1] == ':' &&
        ((path[0] >= 'A' && path[0] <= 'Z') || (path[0] >= 'a' && path[0] <= 'z')))
        path.erase(0, 2);
    std::string component;
    for (size_t i = 0; i <= path.size(); ++i)
    {
        const char c = i < path.size() ? path[i] : '/';
        if (c != '/' && c != '\\')
        {
            component += c;
            continue;
        }
        if (component == "..")
            return false;
        if (!component.empty() && component != ".")
            components.push_back(component);
        component.clear();
    }
    return !components.empty();
}

bool WriteFile(const std::string& peerPath, const uint8_t* data, size_t size)
{
    std::vector<std::string> components;
    if (!SplitPeerPath(peerPath, components))
    {
        HM_WARNING() << "Comms Manager: refused file path \"" << peerPath << "\".";
        return false;
    }
    Descriptor folder(WalkFolders(components, true));
    if (folder.Get() < 0)
    {
        HM_WARNING() << "Comms Manager: refused file path \"" << peerPath << "\": " << std::strerror(errno);
        return false;
    }
    const std::string& name = components.back();
    std::string temporary;
    Descriptor file;
    for (int attempt = 0; attempt < 8 && file.Get() < 0; ++attempt)
    {
        temporary = TemporaryName(name);
        file.Reset(openat(folder.Get(), temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC,
                          kFileMode));
    }
    if (file.Get() < 0)
    {
        HM_WARNING() << "Comms Manager: cannot write \"" << peerPath << "\": " << std::strerror(errno);
        return false;
    }
    const bool written = WriteAll(file.Get(), data, size) && fsync(file.Get()) == 0;
    file.Reset(-1);
    // The rename replaces a file or a link of that name, never what a link
    // points at.
    if (!written || renameat(folder.Get(), temporary.c_str(), folder.Get(), name.c_str()) != 0)
    {
        HM_WARNING() << "Comms Manager: cannot write \"" << peerPath << "\": " << std::strerror(errno);
        unlinkat(folder.Get(), temporary.c_str(), 0);
        return false;
    }
    return true;
}

bool FindFile(const std::string& peerPath, std::string& diskPath)
{
    std::vector<std::string> components;
    if (!SplitPeerPath(peerPath, components))
        return false;
    Descriptor folder(WalkFolders(components, false));
    if (folder.Get() < 0)
        return false;
    Descriptor file(openat(folder.Get(), components.back().c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK));
    struct stat info = {};
    if (file.Get() < 0 || fstat(file.Get(), &info) != 0 || !S_ISREG(info.st_mode) || info.st_size > kMaxReadSize)
        return false;
    diskPath = GetFolder();
    for (size_t i = 0; i < components.size(); ++i)
        diskPath += (i ? "/" : "") + components[i];
    return true;
}

} // namespace Halvenmark::FXBase::CommsFileStore
