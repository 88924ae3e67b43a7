#include "FXBase/Resource/Resource.h"

#include "Core/System/LogMessage.h"

namespace Halvenmark::FXBase {

void Resource::Iterate(TreeNodeIterator* iterator)
{
    HM_ASSERT(iterator != 0) << "invalid iterator";
    if (iterator)
        iterator->Visit(this);
}

Resource* Resource::FindSubResource(uint32_t id) const
{
    for (const Core::Ref<Resource>& resource : m_subResources)
        if (resource->GetId() == id)
            return resource.Get();
    return nullptr;
}

bool Resource::Save(SaveContext* /*saveContext*/)
{
    return true;
}

void Resource::AddSubResource(Resource* resource)
{
    if (resource)
        m_subResources.emplace_back(resource);
}

} // namespace Halvenmark::FXBase
