/*
 * Writes files derived from a source path, either below the project folder or below an export
 * folder, and builds the text by which a resource is referred to. Both Write and
 * WriteToExportFolder run the caller's writer into memory first, so a writer that fails leaves the
 * disk untouched. The project route ends in NodeGeneratedResource::WriteDataFile, which does the
 * confinement checks; the export route checks the folder and commits its own atomic file.
 */
#include "FXBase/Resource/PackagedResourceFile.h"

#include <cstdint>
#include <limits>

#include "Core/File/AtomicFile.h"
#include "Core/File/BaseFileStream.h"
#include "Core/File/FileUtils.h"
#include "Base/LogMessage.h"
#include "Core/File/MemStream.h"
#include "Core/System/StringUtils.h"
#include "FXBase/Document/Document.h"
#include "FXBase/Resource/NodeGeneratedResource.h"
#include "FXBase/Resource/Resource.h"
#include "FXBase/Resource/ResourceManager.h"

namespace Halvenmark::FXBase::PackagedResourceFile {

// Swaps the extension only: "C:\tex\wood.png" with ".dds" gives "C:\tex\wood.dds". The new
// extension must bring its own dot.
std::string GetListedName(const std::string& sourcePath, const std::string& extension)
{
    std::string drive, folder, name, oldExtension;
    Core::SplitPath(sourcePath, drive, folder, name, oldExtension);
    return drive + folder + name + extension;
}

bool WriteBytes(const std::string& path, const void* data, size_t size)
{
    // The writer below takes a 32-bit size; without this check 4294967297 bytes would be cut to 1.
    if (size > std::numeric_limits<uint32_t>::max())
    {
        HM_ERROR() << "file not written: " << path << " is too large";
        return false;
    }
    // A drive-qualified or rooted name lands below the project folder, as
    // the project folder + "\" + name always did; ".." and links are refused
    // by the writer.
    const std::string relative = Core::GetPathWithoutDrive(path);
    // The file goes to the disk even while a project archive is mounted.
    Core::DiskAccessScope disk;
    // Stands in for a null pointer when there are no bytes to write. Null data is therefore valid
    // only with size 0, since just one byte lies behind it.
    static const uint8_t kNothing = 0;
    return NodeGeneratedResource::WriteDataFile(relative, data ? static_cast<const uint8_t*>(data) : &kNothing,
                                                static_cast<uint32_t>(size));
}

bool Write(const std::string& sourcePath, const std::string& extension,
           const std::function<bool(Core::Stream&)>& writer)
{
    Core::MemStream stream;
    if (!writer(stream))
        return false;
    return WriteBytes(GetListedName(sourcePath, extension), stream.GetData(), stream.GetSize());
}

// Compares whole components, split at either slash: "tex\..\wood" is caught at its second part,
// "a..b" is not.
bool HasDotDotComponent(const std::string& path)
{
    size_t start = 0;
    while (start <= path.size())
    {
        const size_t end = path.find_first_of("\\/", start);
        const std::string part = path.substr(start, end == std::string::npos ? std::string::npos : end - start);
        if (part == "..")
            return true;
        if (end == std::string::npos)
            break;
        start = end + 1;
    }
    return false;
}

// The drive is dropped and the folder kept: for "C:\tex\wood.png" the part "\tex\" becomes "tex\"
// under the export folder. A folder made of separators alone adds nothing, so the file lands
// directly in the export folder.
bool WriteToExportFolder(const std::string& exportFolder, const std::string& sourcePath,
                         const std::string& extension, const std::function<bool(Core::Stream&)>& writer)
{
    std::string drive, folder, name, oldExtension;
    Core::SplitPath(sourcePath, drive, folder, name, oldExtension);
    if (HasDotDotComponent(folder))
    {
        HM_ERROR() << "file not written: " << sourcePath << " leaves the export folder";
        return false;
    }
    Core::MemStream stream;
    if (!writer(stream))
        return false;
    // The folder's leading separators stay below the export folder.
    const size_t firstName = folder.find_first_not_of("\\/");
    const std::string below = firstName == std::string::npos ? std::string() : folder.substr(firstName);
    std::string target = Core::FileUtils::NormaliseFolder(exportFolder) + below;
    Core::FileUtils::ToBackslashes(target);
    // The result of creating the folders is ignored; success is decided by the file steps below.
    Core::DiskAccessScope disk;
    (void)Core::FileUtils::CreateDirectories(target);
    Core::AtomicFile file;
    const std::string path = target + name + extension;
    // The steps run in order and stop at the first failure, so Commit is reached only after every
    // byte was written.
    if (!file.Begin(path) || file.Write(stream.GetData(), stream.GetSize()) != stream.GetSize() || !file.Commit())
    {
        HM_ERROR() << "file not written: " << path;
        return false;
    }
    return true;
}

Resource* FindParentResource(const Resource* resource)
{
    const Document* document = Document::GetCurrent();
    const ResourceManager* manager = document ? document->GetResourceManager() : nullptr;
    if (!resource || !manager)
        return nullptr;
    for (int32_t i = 0; i < manager->GetNumResources(); ++i)
    {
        Resource* candidate = manager->GetResource(i);
        // Ids alone do not settle it, as another resource may hold a different sub-resource under
        // the same id; the pointer found must be this very resource.
        if (candidate && candidate != resource && candidate->FindSubResource(resource->GetId()) == resource)
            return candidate;
    }
    return nullptr;
}

// A sub-resource is written as one number combining its parent's id and its own, a top-level
// resource as its plain id. The resource must not be null, since its id is read in either case.
std::string GetReferenceText(const Resource* resource)
{
    const Resource* parent = FindParentResource(resource);
    const int32_t value = parent ? static_cast<int32_t>(MakeResourceReference(parent->GetId(), resource->GetId()))
                                 : resource->GetId();
    return Core::FormatString("%d", value);
}

} // namespace Halvenmark::FXBase::PackagedResourceFile
