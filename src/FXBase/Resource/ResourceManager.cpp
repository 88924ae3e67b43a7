#include "FXBase/Resource/ResourceManager.h"

#include <algorithm>

#include "Core/System/LogMessage.h"
#include "FXBase/Application/Document.h"
#include "FXBase/Application/ProjectText.h"
#include "FXBase/Application/SaveContext.h"
#include "FXBase/Resource/Resource.h"

namespace Halvenmark::FXBase {

ResourceManager::ResourceManager(Document* document) : m_document(document) {}

ResourceManager::~ResourceManager() = default;

Resource* ResourceManager::GetResource(uint32_t index) const
{
    if (index >= m_resources.size())
    {
        HM_REPORT(Core::Assert, "index < GetNumResources()") << "index out of bounds";
        return nullptr;
    }
    return m_resources[index].Get();
}

void ResourceManager::AddResource(Resource* resource)
{
    if (resource)
        m_resources.emplace_back(resource);
}

bool ResourceManager::ReplaceResource(Resource* oldResource, Resource* newResource)
{
    if (!oldResource || !newResource)
        return false;
    for (Core::Ref<Resource>& resource : m_resources)
    {
        if (resource.Get() == oldResource)
        {
            resource.Reset(newResource);
            return true;
        }
    }
    return false;
}

Resource* ResourceManager::FindOwnResource(uint32_t id) const
{
    for (const Core::Ref<Resource>& resource : m_resources)
        if (resource->GetId() == id)
            return resource.Get();
    return nullptr;
}

Resource* ResourceManager::FindResource(uint32_t id) const
{
    const uint32_t low = id & 0xFFFF;
    if (Resource* resource = FindOwnResource(low))
        return id >= 0x10000 ? resource->FindSubResource(id >> 16) : resource;
    if (!m_document)
        return nullptr;
    for (Document* xref : m_document->GetXRefDocuments())
    {
        const ResourceManager* manager = xref ? xref->GetResourceManager() : nullptr;
        if (!manager || manager == this)
            continue;
        if (Resource* resource = manager->FindOwnResource(low))
            return resource;
    }
    return nullptr;
}

Resource* ResourceManager::FindResourceByName(const std::string& name) const
{
    for (const Core::Ref<Resource>& resource : m_resources)
        if (resource->GetName() == name)
            return resource.Get();
    return nullptr;
}

uint32_t ResourceManager::GetMaxId() const
{
    uint32_t maxId = 0;
    for (const Core::Ref<Resource>& resource : m_resources)
        maxId = std::max(maxId, resource->GetId());
    return maxId;
}

void ResourceManager::Iterate(TreeNodeIterator* iterator)
{
    for (const Core::Ref<Resource>& resource : m_resources)
        resource->Iterate(iterator);
}

bool ResourceManager::Save(SaveContext* saveContext)
{
    if (!saveContext || !saveContext->GetStream())
    {
        HM_ERROR() << "invalid saveContext";
        return false;
    }
    if (!ProjectText::Write(saveContext->GetStream(), "\t<ResourceManager numResources=\"%d\">\n",
                            {static_cast<int32_t>(m_resources.size())}))
        return false;
    for (const Core::Ref<Resource>& resource : m_resources)
    {
        if (!resource->Save(saveContext))
        {
            HM_ERROR() << "unable to save resource";
            return false;
        }
    }
    return ProjectText::Write(saveContext->GetStream(), "\t</ResourceManager>\n");
}

} // namespace Halvenmark::FXBase
