#include "FXBase/Resource/ResourceIdIterators.h"

#include <algorithm>

#include "Base/LogMessage.h"
#include "FXBase/Property/PropertyGroup.h"
#include "FXBase/Property/PropertyManager.h"
#include "FXBase/Property/PropertyResource.h"
#include "FXBase/Resource/DummyResource.h"
#include "FXBase/Resource/Resource.h"
#include "FXBase/Resource/ResourceImporter.h"
#include "FXBase/Resource/ResourceManager.h"

namespace Halvenmark::FXBase {

namespace {

PropertyResource* AsResourceProperty(TreeNode* node)
{
    if (!node)
    {
        HM_REPORT(Core::Assert, "node != 0") << "invalid node";
        return nullptr;
    }
    if (node->GetTreeNodeType() != kTreeNodeProperty)
        return nullptr;
    auto* property = static_cast<Property*>(node);
    return property->GetPropertyType() == Property::kTypeResource ? static_cast<PropertyResource*>(property)
                                                                   : nullptr;
}

// The manager that owns the property's group hears of the change, whether
// the group belongs to a node or to another holder of properties.
void TellOwner(PropertyResource* property)
{
    PropertyGroup* group = property->GetParentGroup();
    if (PropertyManager* owner = group ? group->GetOwner() : nullptr)
        owner->OnPropertyChanged(property);
}

// What a resource's class is when matching across managers: the class its
// importer records (a placeholder records the class it stands for), else the
// resource's own.
std::string StoredClassOf(const Resource& resource)
{
    if (const ResourceImporter* importer = resource.GetImporter())
        return importer->GetClassInfo().classId;
    return resource.GetClassId();
}

} // namespace

void CollectResourceIds::Visit(TreeNode* node)
{
    const PropertyResource* property = AsResourceProperty(node);
    if (property && !Contains(property->GetResourceId()))
        m_ids.push_back(property->GetResourceId());
}

bool CollectResourceIds::Contains(uint32_t value) const
{
    return std::find(m_ids.begin(), m_ids.end(), value) != m_ids.end();
}

void ResourceRefIterator::Visit(TreeNode* node)
{
    const PropertyResource* property = AsResourceProperty(node);
    if (property && property->GetResourceId() == m_reference)
        ++m_count;
}

void RemapResourceId::Visit(TreeNode* node)
{
    PropertyResource* property = AsResourceProperty(node);
    if (!property || !m_resource)
        return;
    const uint32_t value = property->GetResourceId();
    if (ResourceIdOf(value) != m_resource->GetId())
        return;
    property->SetResourceId(m_replacement ? MakeResourceReference(m_replacement->GetId(), SubResourceIdOf(value)) : 0);
    if (m_notify)
        TellOwner(property);
}

void RemapResourceIds::Visit(TreeNode* node)
{
    PropertyResource* property = AsResourceProperty(node);
    if (!property || !m_source || !m_target)
        return;
    const uint32_t value = property->GetResourceId();
    if (value == 0 || static_cast<int32_t>(value) < 0)
        return;
    // A reference must name something in the source, its sub-resource part
    // included. The counterpart is made for the resource, though: the
    // sub-resources a resource makes itself have no importer of their own,
    // and the counterpart makes them again under the same ids, so the
    // reference keeps its sub-resource part.
    const Resource* source = m_source->FindResource(value)
                                 ? m_source->FindResource(static_cast<uint32_t>(ResourceIdOf(value)))
                                 : nullptr;
    Resource* counterpart = nullptr;
    if (source && source->GetImporter())
    {
        counterpart = FindCounterpart(*source);
        if (!counterpart)
        {
            Core::Ref<Resource> made = m_dummy ? MakeDummyCounterpart(*source) : ImportCounterpart(*source);
            if (made)
            {
                made->SetId(m_target->GetFreeId());
                if (made->GetId() != 0 && m_target->AddResource(made.Get()))
                    counterpart = made.Get();
            }
        }
    }
    property->SetResourceId(counterpart ? MakeResourceReference(counterpart->GetId(), SubResourceIdOf(value)) : 0);
    if (m_notify)
        TellOwner(property);
}

Resource* RemapResourceIds::FindCounterpart(const Resource& source) const
{
    const std::string name = source.GetName();
    const std::string storedClass = StoredClassOf(source);
    for (int32_t i = 0; i < m_target->GetNumResources(); ++i)
    {
        Resource* candidate = m_target->GetResource(i);
        if (candidate->GetName() == name && StoredClassOf(*candidate) == storedClass)
            return candidate;
    }
    return nullptr;
}

Core::Ref<Resource> RemapResourceIds::ImportCounterpart(const Resource& source) const
{
    // Of the class the source's importer records: a node bin's resources
    // are placeholders that only record theirs, and joining a document is
    // where they become what they stand for.
    const ResourceImporter* original = source.GetImporter();
    Core::Ref<ResourceImporter> importer = ResourceImporter::Create(original->GetClassInfo().classId);
    if (!importer)
        return {};
    const int32_t groups = std::min(original->GetNumGroups(), importer->GetNumGroups());
    for (int32_t g = 0; g < groups; ++g)
        original->GetGroup(g)->CopyPropertiesTo(importer->GetGroup(g));
    Core::Ref<Resource> made;
    if (!importer->Import(made))
        HM_WARNING() << "unable to create resource";
    return made;
}

Core::Ref<Resource> RemapResourceIds::MakeDummyCounterpart(const Resource& source) const
{
    Core::Ref<DummyResourceImporter> importer = DummyResourceImporter::StandInFor(*source.GetImporter());
    Core::Ref<Resource> made;
    if (!importer->Import(made))
    {
        HM_WARNING() << "unable to create resource";
        return {};
    }
    // Shown, and found by the next reference, under the source's name.
    static_cast<DummyResource*>(made.Get())->SetDisplayName(source.GetName());
    return made;
}

} // namespace Halvenmark::FXBase
