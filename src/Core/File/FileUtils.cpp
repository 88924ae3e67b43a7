/*
 * Tests, copies and lists files, creates folders and rewrites path text for callers that use
 * Windows-form paths. Functions that touch the disk go through PosixFile or resolve the name with
 * DiskPath first, while GetFullPath, NormaliseFolder and the pattern matching work on the text. No
 * state is kept between calls. CopyFile depends most on order: it checks both ends, creates the
 * folders, fills a temporary file and only then gives it the final name.
 */
#include "Core/File/FileUtils.h"

#include <dirent.h>
#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstring>

#include "Core/File/AtomicFile.h"
#include "Core/File/DiskPath.h"
#include "Base/LogMessage.h"
#include "Core/File/PosixFile.h"
#include "Core/System/StringUtils.h"

namespace Halvenmark::Core::FileUtils {
namespace {

// Applies to the input, the working folder and the result of GetFullPath; each must stay below
// this length.
constexpr size_t kFullPathLimit = 2048;
constexpr size_t kCopyChunk = 1 << 20;

bool CopyContents(int from, AtomicFile& to)
{
    std::vector<uint8_t> buffer(kCopyChunk);
    for (;;)
    {
        const uint64_t got = PosixFile::Read(from, buffer.data(), buffer.size());
        // A short read is either the end of the file or an error, and errno tells them apart: 0 is
        // taken as the end.
        if (got < buffer.size() && errno != 0)
        {
            HM_ERROR() << "CopyFile: reading the source failed: " << std::strerror(errno);
            return false;
        }
        if (got > 0 && to.Write(buffer.data(), got) != got)
            return false;
        // A file of 2.5 MiB takes three reads, the last one short. One of exactly 2 MiB needs a
        // third read that returns 0 bytes.
        if (got < buffer.size())
            return true;
    }
}

// Compares without regard to case; '*' stands for any run of characters, even none, and '?' for
// exactly one.
bool MatchFrom(const char* name, const char* pattern)
{
    // Iterative wildcard match with one backtrack point, linear in practice.
    const char* starPattern = nullptr;
    const char* starName = nullptr;
    while (*name)
    {
        if (*pattern == '*')
        {
            // Lets the star match nothing at first and remembers where to resume.
            starPattern = ++pattern;
            starName = name;
        }
        else if (*pattern == '?' ||
                 std::tolower(static_cast<unsigned char>(*pattern)) == std::tolower(static_cast<unsigned char>(*name)))
        {
            ++pattern;
            ++name;
        }
        else if (starPattern)
        {
            // Lets the last star take one more character and tries again. For "abcb" against "*b",
            // the first b matches but leaves "cb" over, so the star grows to "abc" and the final b
            // matches.
            pattern = starPattern;
            name = ++starName;
        }
        else
        {
            return false;
        }
    }
    // The name is used up, so only stars, which can match nothing, may remain in the pattern.
    while (*pattern == '*')
        ++pattern;
    return *pattern == '\0';
}

} // namespace

bool FileExists(const std::string& path)
{
    struct stat info;
    // A folder counts as existing too.
    return PosixFile::Stat(path, info);
}

bool IsDirectoryOrMissing(const std::string& path)
{
    struct stat info;
    // Any failure to read the file's details counts as missing.
    if (!PosixFile::Stat(path, info))
        return true;
    return S_ISDIR(info.st_mode);
}

// Creates each level in turn, since mkdir makes only the last one. For "C:\a\b" the prefix "C:"
// resolves to an empty path and is skipped, then "/a" and "/a/b" are made. A level that already
// exists makes mkdir fail, which is ignored.
bool CreateDirectories(const std::string& path)
{
    for (size_t i = 0; i < path.size(); ++i)
    {
        if (path[i] != '\\')
            continue;
        // Resolved anew for every level, so an existing folder whose name differs only in case is
        // used instead of a second one being made.
        const std::string prefix = DiskPath::Resolve(path.substr(0, i));
        if (!prefix.empty())
            ::mkdir(prefix.c_str(), 0777);
    }
    if (!path.empty() && path.back() != '\\')
    {
        const std::string whole = DiskPath::Resolve(path);
        if (!whole.empty())
            ::mkdir(whole.c_str(), 0777);
    }
    return true;
}

bool CopyFile(const std::string& source, const std::string& destination, bool overwrite)
{
    const int from = PosixFile::Open(source, O_RDONLY);
    struct stat sourceInfo;
    // The details come from the opened descriptor, so they describe the very file whose data is
    // copied.
    if (from < 0 || ::fstat(from, &sourceInfo) != 0 || S_ISDIR(sourceInfo.st_mode))
    {
        if (from >= 0)
            ::close(from);
        HM_WARNING() << "CopyFile: source file does not exist: " << source;
        return false;
    }

    // The same file may hide behind another spelling (case, separators,
    // "..", links); copying it onto itself would destroy it.
    struct stat destinationInfo;
    // Device and inode number together identify a file, whatever path led to it.
    const bool destinationExists = PosixFile::Stat(destination, destinationInfo);
    if (source == destination ||
        (destinationExists && destinationInfo.st_dev == sourceInfo.st_dev && destinationInfo.st_ino == sourceInfo.st_ino))
    {
        ::close(from);
        HM_ERROR() << "invalid param";
        return false;
    }
    if (destinationExists && !overwrite)
    {
        ::close(from);
        return false;
    }

    // Comes after the checks, so a refused copy leaves no new folders behind.
    CreateDirectories(GetDriveFromPath(destination) + GetDirectoryFromPath(destination));
    // The data goes to a temporary file beside the destination, which takes
    // the destination's name only once complete.
    AtomicFile to;
    bool ok = to.Begin(destination) && CopyContents(from, to);
    ::close(from);
    // The copy keeps the source's permissions and modification time.
    const struct timespec times[2] = {{0, UTIME_OMIT}, sourceInfo.st_mtim};
    // Set after the data, because writing would change the modification time again, and before
    // Commit, so the file never appears under its final name without them. The mask drops the file
    // type bits from the mode; UTIME_OMIT leaves the access time alone.
    if (ok && (::fchmod(to.GetDescriptor(), sourceInfo.st_mode & 07777) != 0 ||
               ::futimens(to.GetDescriptor(), times) != 0))
    {
        HM_ERROR() << "CopyFile: setting the copy's permissions and time failed: " << std::strerror(errno);
        ok = false;
    }
    // The overwrite flag is passed on because the destination may have appeared since the check
    // above.
    return ok && to.Commit(overwrite);
}

// Works on the text alone apart from asking for the working folder, so the path need not exist.
// "C:\a\..\b\" becomes "C:\b\".
bool GetFullPath(const std::string& path, std::string& out)
{
    if (path.empty() || path.size() >= kFullPathLimit)
        return false;

    std::string drive;
    std::string rest = path;
    if (path.size() >= 2 && std::isalpha(static_cast<unsigned char>(path[0])) && path[1] == ':')
    {
        drive = path.substr(0, 2);
        rest = path.substr(2);
    }
    ToBackslashes(rest);
    if (rest.empty() || rest[0] != '\\')
    {
        // Relative paths (a drive-relative one included) start at the
        // working folder.
        char cwd[kFullPathLimit];
        if (!::getcwd(cwd, sizeof(cwd)))
            return false;
        std::string base = cwd;
        ToBackslashes(base);
        if (base.empty() || base.back() != '\\')
            base += '\\';
        rest = base + rest;
    }

    // Resolve "." and ".." over the components; ".." at the top stays there.
    std::vector<std::string> parts;
    size_t pos = 0;
    while (pos <= rest.size())
    {
        size_t end = rest.find('\\', pos);
        if (end == std::string::npos)
            end = rest.size();
        const std::string part = rest.substr(pos, end - pos);
        pos = end + 1;
        if (part.empty() || part == ".")
            continue;
        if (part == "..")
        {
            if (!parts.empty())
                parts.pop_back();
            continue;
        }
        parts.push_back(part);
    }
    std::string result = drive;
    for (const std::string& part : parts)
        result += '\\' + part;
    // Without components the result is the root, such as "C:\". Otherwise a final separator stays
    // if the input had one.
    if (parts.empty() || rest.back() == '\\')
        result += '\\';
    if (result.size() >= kFullPathLimit)
        return false;
    // Assigned only on success; after a failure the caller's string is unchanged.
    out = result;
    return true;
}

bool IsFileNewer(const std::string& a, const std::string& b)
{
    struct stat infoA;
    struct stat infoB;
    // When either file cannot be examined the answer is true, and equal times count as newer as
    // well.
    if (!PosixFile::Stat(a, infoA) || !PosixFile::Stat(b, infoB))
        return true;
    if (infoA.st_mtim.tv_sec != infoB.st_mtim.tv_sec)
        return infoA.st_mtim.tv_sec > infoB.st_mtim.tv_sec;
    return infoA.st_mtim.tv_nsec >= infoB.st_mtim.tv_nsec;
}

void ToBackslashes(std::string& path)
{
    std::replace(path.begin(), path.end(), '/', '\\');
}

std::string NormaliseFolder(const std::string& folder)
{
    std::string out = folder;
    ToBackslashes(out);
    if (out.empty() || out.back() != '\\')
        out += '\\';
    return out;
}

bool MatchesPattern(const std::string& name, const std::string& pattern)
{
    // "*.*" is the traditional spelling of "every name", dotless ones included.
    if (pattern == "*.*")
        return true;
    return MatchFrom(name.c_str(), pattern.c_str());
}

// Appends to out without clearing it. A folder that cannot be opened adds nothing and still
// returns true.
bool ListFiles(const std::string& folder, const std::string& pattern,
               std::vector<FileEntry>& out, bool recursive)
{
    const std::string disk = DiskPath::Resolve(NormaliseFolder(folder));
    DIR* dir = disk.empty() ? nullptr : ::opendir(disk.c_str());
    if (!dir)
        return true;

    struct Item
    {
        std::string name;
        bool folder;
    };
    std::vector<Item> items;
    while (const dirent* entry = ::readdir(dir))
    {
        const std::string name = entry->d_name;
        // The pattern filters folders as well as files, so a recursive call enters only folders
        // whose own names match.
        if (name == "." || name == ".." || !MatchesPattern(name, pattern))
            continue;
        struct stat info;
        const std::string itemPath = disk + (disk.back() == '/' ? "" : "/") + name;
        // stat follows links, so a link to a folder is listed as a folder and a link whose target
        // is gone is left out.
        if (::stat(itemPath.c_str(), &info) != 0)
            continue;
        items.push_back({name, S_ISDIR(info.st_mode)});
    }
    ::closedir(dir);

    // The disk gives no useful order; name order without case is stable and
    // what a user expects of a listing.
    std::sort(items.begin(), items.end(), [](const Item& x, const Item& y) {
        const int byCase = CompareNoCase(x.name, y.name);
        // Names that differ only in case are ordered by their bytes, which keeps the result the
        // same from run to run.
        return byCase != 0 ? byCase < 0 : x.name < y.name;
    });

    for (const Item& item : items)
    {
        // The caller's spelling of the folder becomes the prefix with nothing put in between, so
        // it should end in a separator. A folder's contents follow directly after its own entry.
        out.push_back({folder + item.name, item.folder});
        if (item.folder && recursive)
            ListFiles(folder + item.name + "\\", pattern, out, recursive);
    }
    return true;
}

} // namespace Halvenmark::Core::FileUtils
