/*
 * Keeps files named by peers below one folder, leaving the walk from folder to folder to
 * Core::ConfinedFolder. Writing and finding both split the peer's path into components, open the
 * parent folder as a descriptor and act on the last component relative to it. A write measures the
 * store, compares the totals it would reach with the limits, and then makes the folders, fills a
 * temporary file and renames it. No totals are kept between calls; they are taken from the disk
 * each time.
 */
#include "FXBase/Comms/CommsFileStore.h"

#include <fcntl.h>
#include <ftw.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <random>

#include "Base/LogMessage.h"
#include "Core/File/ConfinedFolder.h"

namespace Halvenmark::FXBase::CommsFileStore {

namespace {

constexpr mode_t kFileMode = 0600;
constexpr const char* kStoreFolder = "comms";

using Core::ConfinedFolder::Descriptor;
using Core::ConfinedFolder::OpenChildFolder;

int OpenRoot(bool create)
{
    return Core::ConfinedFolder::OpenRoot(kStoreFolder, create);
}

int WalkFolders(const std::vector<std::string>& components, bool create)
{
    return Core::ConfinedFolder::WalkFolders(kStoreFolder, components, create);
}

// "tex.png" may become ".tex.png.part4711". The generator is per thread, so writers on different
// threads share no state that would need a lock.
std::string TemporaryName(const std::string& name)
{
    static thread_local std::mt19937 random(std::random_device{}());
    return "." + name + ".part" + std::to_string(random() % 1000000);
}

// write() may take fewer bytes than asked: with 10 to go and 4 taken, the loop goes on with the
// last 6. A call interrupted by a signal is repeated. Size 0 succeeds without a write, so an empty
// file is valid.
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
    return Core::ConfinedFolder::GetFolder(kStoreFolder);
}

bool SplitPeerPath(const std::string& peerPath, std::vector<std::string>& components)
{
    // The drive is cut from a copy: "C:\data\tex.png" goes on as "\data\tex.png".
    std::string path = peerPath;
    // A drive letter plays no part.
    if (path.size() >= 2 && path[1] == ':' &&
        ((path[0] >= 'A' && path[0] <= 'Z') || (path[0] >= 'a' && path[0] <= 'z')))
        path.erase(0, 2);
    return Core::ConfinedFolder::SplitRelativePath(path, components);
}

Usage Measure()
{
    // nftw hands its callback no context of its own.
    static thread_local Usage* s_usage = nullptr;
    Usage usage;
    // Set before the walk and cleared after it, because the callback reaches this local through
    // the pointer. Being per thread, it keeps two simultaneous measurements apart.
    s_usage = &usage;
    const std::string root = GetFolder();
    // Links are counted, never followed.
    nftw(
        root.c_str(),
        [](const char* path, const struct stat* info, int kind, struct FTW* place) {
            (void)path;
            // Level 0 is the store folder itself. A store with folder "a" holding a 10-byte file
            // gives 2 entries and 10 bytes.
            if (place->level == 0)
                return 0;
            ++s_usage->entries;
            // The kind is tested first because the stat data is undefined for entries that nftw
            // could not stat.
            if (kind == FTW_F && S_ISREG(info->st_mode))
                s_usage->bytes += info->st_size;
            // Any other value would end the walk early.
            return 0;
        },
        16, FTW_PHYS);
    s_usage = nullptr;
    return usage;
}

namespace {

// How many folders of the components (all but the last) exist; `folder`
// holds the deepest one's descriptor when all of them do, else -1.
size_t ExistingFolders(const std::vector<std::string>& components, Descriptor& folder)
{
    // Must not create anything: the limits are still to be checked, and a refused write leaves no
    // folders.
    folder.Reset(OpenRoot(false));
    if (folder.Get() < 0)
        return 0;
    size_t found = 0;
    // For "a/b/c.png" with only "a" present, this ends with found = 1 and descriptor -1.
    for (; found + 1 < components.size(); ++found)
    {
        const int next = OpenChildFolder(folder.Get(), components[found], false);
        // The child is opened relative to the parent, so the parent may be closed only now.
        folder.Reset(next);
        if (next < 0)
            break;
    }
    // The comms folder itself counts as none of the components.
    return found;
}

// Removes the folders from components[first] down to the deepest, made for
// a file that was not written (only empty ones go).
void RemoveFolders(const std::vector<std::string>& components, size_t first)
{
    // Deepest first, since a folder must be empty to go. For "a/b/c.png" and first = 1, "b" is
    // removed and "a" stays.
    for (size_t level = components.size() - 1; level-- > first;)
    {
        // WalkFolders opens all but the last component it is given, so a list ending at `level`
        // yields that folder's parent.
        Descriptor parent(WalkFolders(std::vector<std::string>(components.begin(), components.begin() + level + 1),
                                      false));
        if (parent.Get() >= 0)
            unlinkat(parent.Get(), components[level].c_str(), AT_REMOVEDIR);
    }
}

} // namespace

WriteResult WriteFile(const std::string& peerPath, const uint8_t* data, size_t size, const Limits& limits,
                      std::string& reason)
{
    reason.clear();
    std::vector<std::string> components;
    if (!SplitPeerPath(peerPath, components))
    {
        reason = "the path names no file below the comms folder";
        HM_WARNING() << "Comms Manager: refused file path \"" << peerPath << "\".";
        return WriteResult::PathRefused;
    }
    // What the store would hold with this file: a file it replaces counts
    // once, and the folders to be made for it count as entries.
    const Usage usage = Measure();
    Descriptor existing;
    // Taken before WalkFolders creates anything; after a failure this count tells RemoveFolders
    // which folders were already there.
    const size_t folders = ExistingFolders(components, existing);
    const size_t missing = components.size() - 1 - folders;
    struct stat replaced = {};
    // Looks at a link itself. A replaced link adds no new entry, and its size is not subtracted
    // because Measure never added it.
    const bool replaces =
        existing.Get() >= 0 && fstatat(existing.Get(), components.back().c_str(), &replaced, AT_SYMLINK_NOFOLLOW) == 0;
    existing.Reset(-1);
    // With 900 bytes held, 300 bytes replacing a 200-byte file make 1000, which a limit of 1000
    // still admits.
    const int64_t bytes =
        usage.bytes + static_cast<int64_t>(size) - (replaces && S_ISREG(replaced.st_mode) ? replaced.st_size : 0);
    const int64_t entries = usage.entries + static_cast<int64_t>(missing) + (replaces ? 0 : 1);
    if (bytes > limits.maxBytes)
        reason = "the comms file store would hold " + std::to_string(bytes) + " bytes, more than its limit of " +
                 std::to_string(limits.maxBytes) + " (comms.store_max_bytes)";
    else if (entries > limits.maxEntries)
        reason = "the comms file store would hold " + std::to_string(entries) +
                 " files and folders, more than its limit of " + std::to_string(limits.maxEntries) +
                 " (comms.store_max_files)";
    if (!reason.empty())
    {
        HM_WARNING() << "Comms Manager: refused file \"" << peerPath << "\" of " << size << " bytes: " << reason
                     << ".";
        return WriteResult::StoreFull;
    }

    Descriptor folder(WalkFolders(components, true));
    if (folder.Get() < 0)
    {
        const int error = errno;
        reason = std::string("its folder cannot be made: ") + std::strerror(error);
        HM_WARNING() << "Comms Manager: refused file path \"" << peerPath << "\": " << std::strerror(error);
        RemoveFolders(components, folders);
        return WriteResult::PathRefused;
    }
    const std::string& name = components.back();
    std::string temporary;
    Descriptor file;
    // O_EXCL fails when the temporary name is taken, so each attempt draws a new one.
    for (int attempt = 0; attempt < 8 && file.Get() < 0; ++attempt)
    {
        temporary = TemporaryName(name);
        file.Reset(openat(folder.Get(), temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC,
                          kFileMode));
    }
    // Synced before the rename, so that the final name is not given to data the disk has not taken
    // yet.
    bool written = file.Get() >= 0 && WriteAll(file.Get(), data, size) && fsync(file.Get()) == 0;
    // Saved at once, as closing the file may change errno.
    int error = errno;
    file.Reset(-1);
    // The rename replaces a file or a link of that name, never what a link
    // points at.
    if (written && renameat(folder.Get(), temporary.c_str(), folder.Get(), name.c_str()) != 0)
    {
        written = false;
        error = errno;
    }
    if (!written)
    {
        reason = std::string("it cannot be written: ") + std::strerror(error);
        HM_WARNING() << "Comms Manager: cannot write \"" << peerPath << "\": " << std::strerror(error);
        unlinkat(folder.Get(), temporary.c_str(), 0);
        folder.Reset(-1);
        // Runs after the unlink, since a folder still holding the temporary file is not empty and
        // would stay.
        RemoveFolders(components, folders);
        return WriteResult::Failed;
    }
    return WriteResult::Written;
}

bool FindFile(const std::string& peerPath, std::string& diskPath)
{
    std::vector<std::string> components;
    if (!SplitPeerPath(peerPath, components))
        return false;
    Descriptor folder(WalkFolders(components, false));
    if (folder.Get() < 0)
        return false;
    // O_NONBLOCK keeps the open from waiting for a writer when the name belongs to a FIFO; the
    // S_ISREG test then turns it down.
    Descriptor file(openat(folder.Get(), components.back().c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK));
    struct stat info = {};
    if (file.Get() < 0 || fstat(file.Get(), &info) != 0 || !S_ISREG(info.st_mode) || info.st_size > kMaxReadSize)
        return false;
    diskPath = GetFolder();
    // The first component is added without a separator, so this relies on GetFolder ending in one.
    for (size_t i = 0; i < components.size(); ++i)
        diskPath += (i ? "/" : "") + components[i];
    return true;
}

} // namespace Halvenmark::FXBase::CommsFileStore
