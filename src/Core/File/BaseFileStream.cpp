/*
 * Finds the bytes for a path and forwards reads and writes to an archive entry when one is open.
 * Open tries the pushed folders from the newest down, then the path itself. GetArchive decides
 * whether candidates go to OpenArchiveEntry, which fills m_inner, or to the platform class's
 * OpenOnDisk. The search folders, the fallback folder and the mounted archive are shared by the
 * whole process, while the disk-only flag belongs to one thread.
 */
#include "Core/File/BaseFileStream.h"

#include <algorithm>
#include <cstdint>
#include <vector>

#include "Core/File/MemStream.h"
#include "Core/System/StringUtils.h"
#include "Core/Zip/ZipUtils.h"

namespace Halvenmark::Core {

ZipUtils::ZipFile* g_mountedArchive = nullptr;

namespace {

thread_local bool t_diskOnly = false;

// The list is a function-local static, built on the first call, so code running during static
// initialisation can already push folders.
std::vector<std::string>& SearchPaths()
{
    static std::vector<std::string> s_searchPaths;
    return s_searchPaths;
}

std::string& FallbackDirectory()
{
    static std::string s_fallbackDirectory;
    return s_fallbackDirectory;
}

std::string Normalised(std::string path)
{
    NormalisePath(path);
    return path;
}

} // namespace

ZipUtils::ZipFile* GetActiveArchive()
{
    return t_diskOnly ? nullptr : g_mountedArchive;
}

DiskAccessScope::DiskAccessScope() : m_previous(t_diskOnly)
{
    t_diskOnly = true;
}

DiskAccessScope::~DiskAccessScope()
{
    // Puts back the saved value rather than false, so the end of an inner scope leaves an outer
    // one in force.
    t_diskOnly = m_previous;
}

void NormalisePath(std::string& path)
{
    std::string out;
    out.reserve(path.size());
    // True only just after a separator was kept. The next separator is then dropped and the flag
    // cleared, so "C:/a//b" becomes "C:\a\b".
    bool previousKept = false;
    for (char c : path)
    {
        if (c == '/')
            c = '\\';
        if (c == '\\' && previousKept)
        {
            previousKept = false;
            continue;
        }
        previousKept = c == '\\';
        out += c;
    }
    path.swap(out);
}

BaseFileStream::~BaseFileStream() = default;

int32_t BaseFileStream::GetStreamType() const
{
    return kTypeBase;
}

uint64_t BaseFileStream::Read(void* buffer, uint64_t size)
{
    return m_inner ? m_inner->Read(buffer, size) : 0;
}

uint64_t BaseFileStream::Write(const void* data, uint64_t size)
{
    return m_inner ? m_inner->Write(data, size) : 0;
}

uint64_t BaseFileStream::GetSize() const
{
    return m_inner ? m_inner->GetSize() : 0;
}

uint64_t BaseFileStream::GetPosition() const
{
    return m_inner ? m_inner->GetPosition() : 0;
}

bool BaseFileStream::ReadRemaining(std::vector<uint8_t>& storage, std::span<const uint8_t>& bytes, uint64_t maxSize)
{
    const uint64_t size = GetSize();
    const uint64_t position = GetPosition();
    // The position may lie past the end, since a disk file can be sought there. Taking the smaller
    // value gives 0 remaining instead of a wrapped, huge count.
    const uint64_t remaining = size - std::min(size, position);
    if (remaining > maxSize || remaining > SIZE_MAX)
        return false;
    if (auto* memory = dynamic_cast<MemStream*>(m_inner.get()); memory && memory->GetData())
    {
        bytes = std::span<const uint8_t>(memory->GetData() + position, static_cast<size_t>(remaining));
        // Nothing was read through the stream, so the position is moved to the end by hand, as the
        // other branch's Read does.
        memory->Seek(0, kSeekEnd);
        return true;
    }
    storage.resize(static_cast<size_t>(remaining));
    if (Read(storage.data(), remaining) != remaining)
    {
        storage.clear();
        return false;
    }
    // This view points into the caller's storage and lasts only until that vector is changed or
    // destroyed.
    bytes = std::span<const uint8_t>(storage.data(), storage.size());
    return true;
}

ZipUtils::ZipFile* BaseFileStream::GetArchive() const
{
    // Evaluated on every call, so a stream that follows the mount may use a different archive at
    // its next Open.
    return m_followsMount ? GetActiveArchive() : m_archive;
}

bool BaseFileStream::OpenArchiveEntry(const std::string& candidate)
{
    std::unique_ptr<Stream> entry;
    if (!ZipUtils::ExtractToMemory(GetArchive(), candidate, entry))
        return false;
    // The stream changes only after a successful extraction, so a failed candidate leaves it
    // closed and ready for the next one.
    m_inner = std::move(entry);
    m_path = candidate;
    return true;
}

bool BaseFileStream::Open(const std::string& path, bool readOnly, bool asynchronous)
{
    // Whatever was open is gone even when the new path is not found.
    Close();
    const ZipUtils::ZipFile* archive = GetArchive();
    const std::vector<std::string>& searchPaths = SearchPaths();
    // Counts down from the newest folder. Both candidates of one folder are tried before the next
    // folder, so a bare-name match in a newer folder beats a full-path match in an older one.
    for (size_t i = searchPaths.size(); i-- > 0;)
    {
        const std::string& folder = searchPaths[i];
        std::string drive, directory, name, extension;
        SplitPath(path, drive, directory, name, extension);
        if (!directory.empty() && directory[0] != '\\')
            directory = "\\" + directory;
        // The pushed folder ends in a separator and the directory starts with one; normalising
        // merges the two. With folder "D:\mods\" and directory "tex\", file a.png is tried as
        // "D:\mods\tex\a.png", then as "D:\mods\a.png".
        const std::string withFolders = Normalised(folder + directory + name + extension);
        const std::string nameOnly = Normalised(folder + name + extension);

        if (archive)
        {
            if (OpenArchiveEntry(withFolders) || OpenArchiveEntry(nameOnly))
                return true;
        }
        else if (OpenOnDisk(withFolders, readOnly, asynchronous) || OpenOnDisk(nameOnly, readOnly, asynchronous))
        {
            return true;
        }
    }

    const std::string normalised = Normalised(path);
    if (archive)
        return OpenArchiveEntry(normalised);
    if (OpenOnDisk(normalised, readOnly, asynchronous))
        return true;
    const std::string& fallback = FallbackDirectory();
    if (fallback.empty())
        return false;
    return OpenOnDisk(Normalised(fallback + GetPathWithoutDrive(path)), readOnly, asynchronous);
}

bool BaseFileStream::OpenForWrite(const std::string&, bool, bool)
{
    // The base class has no disk access of its own; the platform class overrides this.
    return false;
}

bool BaseFileStream::OpenFromDisk(const std::string& path, bool readOnly, bool asynchronous)
{
    Close();
    return OpenOnDisk(Normalised(path), readOnly, asynchronous);
}

void BaseFileStream::Close()
{
    m_inner.reset();
    m_path.clear();
}

void BaseFileStream::WaitForAsync()
{
}

bool BaseFileStream::WriteAt(const void* data, uint64_t size, uint64_t)
{
    // An archive entry has no file offsets: the transfer happens at the
    // entry's current position.
    return m_inner && m_inner->Write(data, size) > 0;
}

bool BaseFileStream::ReadAt(void* buffer, uint64_t size, uint64_t)
{
    // Any transferred byte counts as success, so a short read returns true and a read at the end
    // returns false.
    return m_inner && m_inner->Read(buffer, size) > 0;
}

void BaseFileStream::PushSearchPath(const std::string& directory)
{
    std::string folder = directory;
    // An empty directory stays empty and so adds no prefix to the candidates.
    if (!folder.empty() && folder.back() != '\\' && folder.back() != '/')
        folder += '\\';
    SearchPaths().push_back(folder);
}

void BaseFileStream::PopSearchPath()
{
    if (!SearchPaths().empty())
        SearchPaths().pop_back();
}

size_t BaseFileStream::GetSearchPathCount()
{
    return SearchPaths().size();
}

void BaseFileStream::SetFallbackDirectory(const std::string& directory)
{
    // Stored as given, without the separator that pushed folders get. Open joins it directly to
    // the path without its drive.
    FallbackDirectory() = directory;
}

const std::string& BaseFileStream::GetFallbackDirectory()
{
    return FallbackDirectory();
}

} // namespace Halvenmark::Core
