#include "FXBase/Resource/ResourceFolder.h"

#include "Base/LogMessage.h"
#include "FXBase/Loader/ProjectText.h"
#include "FXBase/Loader/SaveContext.h"
#include "FXBase/Resource/Resource.h"

namespace Halvenmark::FXBase {

ResourceFolder::~ResourceFolder() = default;

bool ResourceFolder::AddResource(Resource* resource)
{
    if (!resource)
    {
        HM_ERROR() << "invalid resource";
        return false;
    }
    m_resources.emplace_back(resource);
    return true;
}

bool ResourceFolder::RemoveResource(Resource* resource)
{
    if (!resource)
        return false;
    for (const Core::Ref<ResourceFolder>& folder : m_subFolders)
        folder->RemoveResource(resource);
    for (auto it = m_resources.begin(); it != m_resources.end(); ++it)
    {
        if (it->Get() == resource)
        {
            m_resources.erase(it);
            return true;
        }
    }
    return false;
}

void ResourceFolder::AddSubFolder(ResourceFolder* folder)
{
    if (folder)
        m_subFolders.emplace_back(folder);
}

void ResourceFolder::ReplaceResource(Resource* oldResource, Resource* newResource)
{
    if (!oldResource || !newResource)
    {
        HM_ERROR() << "invalid param";
        return;
    }
    for (const Core::Ref<ResourceFolder>& folder : m_subFolders)
        folder->ReplaceResource(oldResource, newResource);
    for (Core::Ref<Resource>& resource : m_resources)
    {
        if (resource.Get() == oldResource)
        {
            resource.Reset(newResource);
            return;
        }
    }
}

ResourceFolder* ResourceFolder::FindFolderOfResource(const Resource* resource)
{
    for (const Core::Ref<Resource>& own : m_resources)
        if (own.Get() == resource)
            return this;
    for (const Core::Ref<ResourceFolder>& folder : m_subFolders)
        if (ResourceFolder* found = folder->FindFolderOfResource(resource))
            return found;
    return nullptr;
}

ResourceFolder* ResourceFolder::FindFolderById(int32_t id)
{
    if (m_id == id)
        return this;
    for (const Core::Ref<ResourceFolder>& folder : m_subFolders)
        if (ResourceFolder* found = folder->FindFolderById(id))
            return found;
    return nullptr;
}

void ResourceFolder::ReleaseAll()
{
    m_subFolders.clear();
    m_resources.clear();
}

ResourceFolder* ResourceFolder::Copy() const
{
    auto* copy = new ResourceFolder(m_id);
    copy->m_name = m_name;
    copy->m_expanded = m_expanded;
    copy->m_resources = m_resources;
    return copy;
}

Resource* ResourceFolder::GetResource(int32_t index) const
{
    if (index < 0 || index >= GetNumResources())
    {
        HM_REPORT(Core::Assert, "index < GetNumResources()") << "index out of bounds";
        return nullptr;
    }
    return m_resources[index].Get();
}

ResourceFolder* ResourceFolder::GetSubFolder(int32_t index) const
{
    if (index < 0 || index >= GetNumSubFolders())
    {
        HM_REPORT(Core::Assert, "index < GetNumSubFolders()") << "index out of bounds";
        return nullptr;
    }
    return m_subFolders[index].Get();
}

bool ResourceFolder::Save(SaveContext* saveContext) const
{
    Core::Stream* stream = SaveContext::StreamOf(saveContext);
    if (!stream)
        return false;
    // Nesting shows only in the elements; every line has the same indent.
    const bool opened = m_name.empty() ? ProjectText::Write(stream, "\t\t<Folder>\n")
                                       : ProjectText::Write(stream, "\t\t<Folder name=\"%s\">\n", {m_name});
    if (!opened)
        return false;
    for (const Core::Ref<ResourceFolder>& folder : m_subFolders)
        if (!folder->Save(saveContext))
            return false;
    for (const Core::Ref<Resource>& resource : m_resources)
        if (!ProjectText::Write(stream, "\t\t<FolderResource id=\"%d\"/>\n", {resource->GetId()}))
            return false;
    return ProjectText::Write(stream, "\t\t</Folder>\n");
}

} // namespace Halvenmark::FXBase
