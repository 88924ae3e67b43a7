#include "FXBase/Resource/ResourceIdIterators.h"

#include "FXBase/Property/PropertyResource.h"
#include "FXBase/Resource/Resource.h"
#include "FXBase/Resource/ResourceManager.h"

namespace Halvenmark::FXBase {

namespace {

PropertyResource* AsResourceProperty(TreeNode* node)
{
    if (!node || node->GetTreeNodeType() != kTreeNodeProperty)
        return nullptr;
    return dynamic_cast<PropertyResource*>(node);
}

} // namespace

void CollectResourceIds::Visit(TreeNode* node)
{
    const PropertyResource* property = AsResourceProperty(node);
    if (property && property->GetResourceId() != 0)
        m_ids.push_back(property->GetResourceId());
}

void RemapResourceIds::Visit(TreeNode* node)
{
    PropertyResource* property = AsResourceProperty(node);
    if (!property || property->GetResourceId() == 0 || !m_source || !m_target)
        return;
    const uint32_t id = property->GetResourceId();
    const Resource* resource = m_source->FindResource(id & 0xFFFF);
    if (!resource)
        return;
    const Resource* match = m_byName ? m_target->FindResourceByName(resource->GetName())
                                     : m_target->FindResource(resource->GetId());
    if (!match)
        return;
    property->SetResourceId((id & 0xFFFF0000u) | (match->GetId() & 0xFFFF));
    if (m_notify)
        property->NotifyOwner();
}

} // namespace Halvenmark::FXBase
