#include "FXBase/Resource/Resource.h"

#include <algorithm>

#include "Base/LogMessage.h"
#include "FXBase/Property/Property.h"
#include "FXBase/Property/PropertyGroup.h"
#include "FXBase/Resource/ResourceImporter.h"

namespace Halvenmark::FXBase {

Resource::Resource(ResourceImporter* importer) : m_importer(importer) {}

Resource::~Resource() = default;

void Resource::Iterate(TreeNodeIterator* iterator)
{
    HM_ASSERT(iterator != 0) << "invalid iterator";
    if (iterator)
        iterator->Visit(this);
}

bool Resource::IsOffline() const
{
    return m_importer && m_importer->IsOffline();
}

void Resource::SetOffline(bool offline)
{
    if (Property* property = m_importer ? m_importer->GetOfflineProperty() : nullptr)
        property->SetValueString(offline ? "1" : "0");
}

bool Resource::HasOfflineProperty() const
{
    return m_importer && m_importer->GetOfflineProperty();
}

void Resource::AddSubResource(Resource* resource)
{
    if (resource)
        m_subResources.emplace_back(resource);
}

Resource* Resource::GetSubResource(int32_t index) const
{
    if (index < 0 || index >= GetNumSubResources())
    {
        HM_REPORT(Core::Assert, "index < GetNumSubResources()") << "index out of bounds";
        return nullptr;
    }
    return m_subResources[index].Get();
}

Resource* Resource::FindSubResource(int32_t id) const
{
    for (const Core::Ref<Resource>& resource : m_subResources)
        if (resource->GetId() == id)
            return resource.Get();
    return nullptr;
}

namespace {

// Group by group and property by property, by position: the copy's importer
// declares the same options in the same order as the original's.
void CopyOptionsByPosition(const ResourceImporter& from, ResourceImporter& to)
{
    const int32_t groups = std::min(from.GetNumGroups(), to.GetNumGroups());
    for (int32_t g = 0; g < groups; ++g)
    {
        PropertyGroup* source = from.GetGroup(g);
        PropertyGroup* destination = to.GetGroup(g);
        destination->SetName(source->GetName());
        destination->SetExpanded(source->GetExpanded());
        const int32_t properties = std::min(source->GetNumProperties(), destination->GetNumProperties());
        for (int32_t p = 0; p < properties; ++p)
            source->GetProperty(p)->CopyTo(destination->GetProperty(p));
    }
}

} // namespace

bool Resource::Clone(Core::Ref<Resource>& out) const
{
    out.Reset();
    if (!m_importer)
        return false;
    Core::Ref<ResourceImporter> importer = ResourceImporter::Create(m_importer->GetClassId());
    if (!importer)
    {
        HM_ERROR() << "unable to create resourceImporter";
        return false;
    }
    CopyOptionsByPosition(*m_importer, *importer);
    if (!importer->Import(out))
    {
        HM_ERROR() << "unable to create resource";
        return false;
    }
    // An importer with no file to read answers true without a resource.
    if (!out)
        return false;
    out->SetId(m_id);
    out->SetExDesc(m_exDesc);
    out->SetTag(m_tag);
    return true;
}

} // namespace Halvenmark::FXBase
