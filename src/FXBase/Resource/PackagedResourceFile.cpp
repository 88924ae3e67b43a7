#include "FXBase/Resource/PackagedResourceFile.h"

#include <cstdint>
#include <limits>

#include "Core/File/BaseFileStream.h"
#include "Base/LogMessage.h"
#include "Core/File/MemStream.h"
#include "Core/System/StringUtils.h"
#include "FXBase/Document/Document.h"
#include "FXBase/Resource/NodeGeneratedResource.h"
#include "FXBase/Resource/Resource.h"
#include "FXBase/Resource/ResourceManager.h"

namespace Halvenmark::FXBase::PackagedResourceFile {

std::string GetListedName(const std::string& sourcePath, const std::string& extension)
{
    std::string drive, folder, name, oldExtension;
    Core::SplitPath(sourcePath, drive, folder, name, oldExtension);
    return drive + folder + name + extension;
}

bool WriteBytes(const std::string& path, const void* data, size_t size)
{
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

Resource* FindParentResource(const Resource* resource)
{
    const Document* document = Document::GetCurrent();
    const ResourceManager* manager = document ? document->GetResourceManager() : nullptr;
    if (!resource || !manager)
        return nullptr;
    for (int32_t i = 0; i < manager->GetNumResources(); ++i)
    {
        Resource* candidate = manager->GetResource(i);
        if (candidate && candidate != resource && candidate->FindSubResource(resource->GetId()) == resource)
            return candidate;
    }
    return nullptr;
}

std::string GetReferenceText(const Resource* resource)
{
    const Resource* parent = FindParentResource(resource);
    const int32_t value = parent ? static_cast<int32_t>(MakeResourceReference(parent->GetId(), resource->GetId()))
                                 : resource->GetId();
    return Core::FormatString("%d", value);
}

} // namespace Halvenmark::FXBase::PackagedResourceFile
