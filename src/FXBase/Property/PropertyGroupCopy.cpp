/*
 * Copies whole groups by pairing their members and leaving each pair to the copy methods of
 * Property. Members are paired either by name, which tolerates a different order, or by position,
 * which ignores names and stops at the shorter list. The entry points CopyToNode and CopyToManager
 * find the partner group by name and go on by position from there. Members without a partner are
 * skipped silently, and the results of the single copies are not passed on, so true means that the
 * arguments were usable, not that everything was copied.
 */
#include <algorithm>

#include "Base/LogMessage.h"
#include "FXBase/Property/Property.h"
#include "FXBase/Property/PropertyGroup.h"
#include "FXBase/Property/PropertyManager.h"

namespace Halvenmark::FXBase {

PropertyGroup* PropertyGroup::Clone()
{
    auto* clone = new PropertyGroup(m_name);
    // AddProperty adopts the reference that comes with each copy. A property that cannot be cloned
    // is left out and later ones move up: if the third of five has no clone, the fourth ends at
    // index 2.
    for (const Core::Ref<Property>& property : m_properties)
        if (Property* copy = property->Clone())
            clone->AddProperty(copy);
    return clone;
}

bool PropertyGroup::CopyPropertiesTo(PropertyGroup* destination)
{
    if (!destination)
    {
        HM_ERROR() << "invalid param";
        return false;
    }
    // Takes this group's own properties only, without sub-groups or notifications. If a name
    // occurs twice here, both copies land on the first property of that name in the destination.
    for (const Core::Ref<Property>& property : m_properties)
        if (Property* partner = destination->FindPropertyByString(property->GetName()))
            property->CopyTo(partner);
    return true;
}

bool PropertyGroup::CopyPropertiesToNodeGroup(PropertyManager* node, PropertyGroup* destination)
{
    if (!node || !destination)
    {
        HM_ERROR() << "invalid param";
        return false;
    }
    // Same pairing as CopyPropertiesTo, but the node is notified of each pair and no copy context
    // takes part.
    for (const Core::Ref<Property>& property : m_properties)
        if (Property* partner = destination->FindPropertyByString(property->GetName()))
            property->CopyToNodeProperty(node, partner, true, nullptr);
    return true;
}

bool PropertyGroup::CopyToNode(PropertyManager* source, PropertyManager* destination, bool notify,
                               PropertyCopyContext* context)
{
    if (!source || !destination)
    {
        HM_ERROR() << "invalid param";
        return false;
    }
    PropertyGroup* partner = destination->FindGroupByString(m_name);
    if (!partner)
    {
        // The destination type lacks the group: it gets an empty one.
        destination->AddNewGroup(m_name);
        // Looked up again only to report a failed addition; no properties are copied into the new
        // group in this call.
        if (!destination->FindGroupByString(m_name))
            HM_ERROR() << "unable to find propertyGroup: " << m_name;
        return true;
    }
    return CopyToGroupByPosition(partner, source, destination, notify, context);
}

bool PropertyGroup::CopyToGroupByPosition(PropertyGroup* destination, PropertyManager* source,
                                          PropertyManager* node, bool notify, PropertyCopyContext* context)
{
    // The source manager is merely checked and handed down; no value is read from it.
    if (!destination || !source || !node)
    {
        HM_ERROR() << "invalid param";
        return false;
    }
    destination->m_expanded = m_expanded;
    destination->m_auxFlag = m_auxFlag;
    // With five properties here and three there, indexes 0 to 2 are copied and the last two are
    // left out. A pair of different types still exchanges settings, though not the value.
    const size_t properties = std::min(m_properties.size(), destination->m_properties.size());
    for (size_t i = 0; i < properties; ++i)
        m_properties[i]->CopyToNodeProperty(node, destination->m_properties[i].Get(), notify, context);
    const size_t groups = std::min(m_subGroups.size(), destination->m_subGroups.size());
    for (size_t i = 0; i < groups; ++i)
        m_subGroups[i]->CopyToGroupByPosition(destination->m_subGroups[i].Get(), source, node, notify, context);
    return true;
}

bool PropertyGroup::CopyToNodeByName(PropertyGroup* destination, PropertyManager* source, PropertyManager* node,
                                     bool notify, PropertyCopyContext* context)
{
    if (!source || !node)
    {
        HM_ERROR() << "invalid param";
        return false;
    }
    // A null destination asks for the look-up by name. The recursion below passes partners it has
    // found, so this happens at the top level only.
    if (!destination)
        destination = node->FindGroupByString(m_name);
    // A node without such a group is no error: nothing is copied and none is created, unlike in
    // CopyToNode.
    if (!destination)
        return true;
    destination->m_expanded = m_expanded;
    destination->m_auxFlag = m_auxFlag;
    for (const Core::Ref<Property>& property : m_properties)
        if (Property* partner = destination->FindPropertyByString(property->GetName()))
            property->CopyToNodeProperty(node, partner, notify, context);
    for (const Core::Ref<PropertyGroup>& group : m_subGroups)
        if (PropertyGroup* partner = destination->FindSubGroupByString(group->m_name))
            group->CopyToNodeByName(partner, source, node, notify, context);
    return true;
}

bool PropertyGroup::CopyToManager(PropertyManager* source, PropertyManager* destination)
{
    if (!source || !destination)
    {
        HM_ERROR() << "invalid param";
        return false;
    }
    PropertyGroup* partner = destination->FindGroupByString(m_name);
    if (!partner)
    {
        // The missing group is logged, yet the result stays true, so a caller cannot tell it from
        // a finished copy.
        HM_ERROR() << "unable to find propertyGroup: " << m_name;
        return true;
    }
    partner->m_expanded = m_expanded;
    const size_t properties = std::min(m_properties.size(), partner->m_properties.size());
    // Each pair goes through CopyToManagerProperty, which notifies the manager on its own; there
    // is no switch to silence it.
    for (size_t i = 0; i < properties; ++i)
        m_properties[i]->CopyToManagerProperty(destination, partner->m_properties[i].Get());
    const size_t groups = std::min(m_subGroups.size(), partner->m_subGroups.size());
    for (size_t i = 0; i < groups; ++i)
        m_subGroups[i]->CopyToManagerGroupByPosition(partner->m_subGroups[i].Get(), source, destination);
    return true;
}

bool PropertyGroup::CopyToManagerGroupByPosition(PropertyGroup* destination, PropertyManager* source,
                                                 PropertyManager* manager)
{
    if (!destination || !source || !manager)
    {
        HM_ERROR() << "invalid param";
        return false;
    }
    destination->m_expanded = m_expanded;
    destination->m_auxFlag = m_auxFlag;
    const size_t properties = std::min(m_properties.size(), destination->m_properties.size());
    for (size_t i = 0; i < properties; ++i)
        m_properties[i]->CopyToManagerProperty(manager, destination->m_properties[i].Get());
    // Sub-groups are paired by index as well, so both trees need the same order at every level for
    // the right groups to meet.
    const size_t groups = std::min(m_subGroups.size(), destination->m_subGroups.size());
    for (size_t i = 0; i < groups; ++i)
        m_subGroups[i]->CopyToManagerGroupByPosition(destination->m_subGroups[i].Get(), source, manager);
    return true;
}

bool PropertyGroup::CopyValuesTo(PropertyManager* node, PropertyGroup* destination)
{
    if (!node || !destination)
    {
        HM_ERROR() << "invalid param";
        return false;
    }
    // Values and ranges go across without modifiers, for this level only. Notification is
    // requested, but CopyValueTo can still withhold it for certain widgets.
    for (const Core::Ref<Property>& property : m_properties)
        if (Property* partner = destination->FindPropertyByString(property->GetName()))
            property->CopyValueTo(node, partner, true);
    return true;
}

} // namespace Halvenmark::FXBase
