#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>

#include "Core/File/FileUtils.h"
#include "V8/GlobalFunctions.h"
#include "V8/ScriptFolder.h"
#include "V8/ScriptObjects.h"

// The file queries of scripts: whether a file exists, when it was last
// modified, and what a folder holds, all inside the user's script folder
// (ScriptFolder.h) and on the local disk, never in the mounted archive.
namespace Halvenmark::V8 {

namespace ScriptFileCalls {

// Closes a folder listing when it is done.
class FolderListing
{
public:
    explicit FolderListing(int folder)
    {
        const int own = folder >= 0 ? fcntl(folder, F_DUPFD_CLOEXEC, 0) : -1;
        m_dir = own >= 0 ? fdopendir(own) : nullptr;
        if (!m_dir && own >= 0)
            close(own);
    }
    ~FolderListing()
    {
        if (m_dir)
            closedir(m_dir);
    }
    FolderListing(const FolderListing&) = delete;
    FolderListing& operator=(const FolderListing&) = delete;

    DIR* Get() const { return m_dir; }

private:
    DIR* m_dir = nullptr;
};

bool StatArgumentPath(const v8::FunctionCallbackInfo<v8::Value>& info, struct stat& status)
{
    if (info.Length() < 1)
        return false;
    ScriptPath path;
    return path.ResolveEntry(ToText(info.GetIsolate(), info[0]), false) && path.StatEntry(status);
}

} // namespace ScriptFileCalls

void FileOrDirectoryExistsFunction(const v8::FunctionCallbackInfo<v8::Value>& info)
{
    struct stat status = {};
    info.GetReturnValue().Set(ScriptFileCalls::StatArgumentPath(info, status));
}

void GetFileModifiedDateFunction(const v8::FunctionCallbackInfo<v8::Value>& info)
{
    struct stat status = {};
    if (ScriptFileCalls::StatArgumentPath(info, status))
        info.GetReturnValue().Set(static_cast<double>(static_cast<int64_t>(status.st_mtim.tv_sec)));
}

void GetDirectoryFileListFunction(const v8::FunctionCallbackInfo<v8::Value>& info)
{
    if (info.Length() < 1)
        return;
    v8::Isolate* isolate = info.GetIsolate();
    const std::string folderText = ToText(isolate, info[0]);
    const std::string pattern = info.Length() >= 2 ? ToText(isolate, info[1]) : std::string("*.*");
    ScriptPath folder;
    if (!folder.ResolveFolder(folderText))
        return;
    ScriptFileCalls::FolderListing listing(folder.GetFolderDescriptor());
    if (!listing.Get())
        return;
    v8::Local<v8::Context> context = isolate->GetCurrentContext();
    v8::Local<v8::Array> names = v8::Array::New(isolate, 0);
    uint32_t count = 0;
    // In the order the folder lists its entries; links are neither files nor
    // folders here, and are left out.
    while (const dirent* entry = readdir(listing.Get()))
    {
        const std::string name = entry->d_name;
        if (name == "." || name == ".." || !Core::FileUtils::MatchesPattern(name, pattern))
            continue;
        struct stat status = {};
        if (fstatat(folder.GetFolderDescriptor(), entry->d_name, &status, AT_SYMLINK_NOFOLLOW) != 0 ||
            !(S_ISREG(status.st_mode) || S_ISDIR(status.st_mode)))
            continue;
        if (!names->Set(context, count, NewText(isolate, folderText + name)).FromMaybe(false))
            return;
        ++count;
    }
    if (count > 0)
        info.GetReturnValue().Set(names);
}

} // namespace Halvenmark::V8
