/*
 * Keeps a tree of named properties and sub-groups, and walks it to look up, update, save and load
 * them. Adding, removing and renaming report to PropertyManager::NoteStructureChange, so code that
 * edits the lists must do the same. Ownership runs downwards through Core::Ref, while the owner
 * and parent pointers are plain and are cleared when a child is removed. Look-ups search one level
 * only; Iterate, UpdateEnvelopes, CollectProperties and ClearHeldValues recurse through the
 * sub-groups. Load fills a tree that already exists and creates nothing.
 */
#include "FXBase/Property/PropertyGroup.h"

#include <algorithm>
#include <cstring>

#include "Base/LogMessage.h"
#include "Base/Ref.h"
#include "Core/Math/Keyframe.h"
#include "Core/Xml/XmlNode.h"
#include "FXBase/Loader/LoadContext.h"
#include "FXBase/Loader/ProjectText.h"
#include "FXBase/Loader/SaveContext.h"
#include "FXBase/Property/PropertyManager.h"
#include "FXBase/Property/PropertyNumber.h"
#include "FXBase/Property/PropertyPrefetch.h"
#include "FXBase/Property/PropertyResource.h"
#include "FXBase/Property/PropertyString.h"

namespace Halvenmark::FXBase {

namespace {

// The list's reference goes back to the caller with the item.
template <typename T>
bool RemoveFromList(std::vector<Core::Ref<T>>& list, T* item)
{
    const auto found = std::find(list.begin(), list.end(), item);
    if (found == list.end())
        return false;
    // Detach empties the entry without releasing it, so the erase cannot destroy the item while
    // the caller still needs it.
    static_cast<void>(found->Detach());
    list.erase(found);
    return true;
}

bool SameCString(const std::string& name, const char* text)
{
    // A null text counts as the empty string, and thus matches an empty name.
    return std::strcmp(name.c_str(), text ? text : "") == 0;
}

} // namespace

PropertyGroup::~PropertyGroup()
{
    // Children may outlive the group through references held elsewhere, so their links to it are
    // cleared.
    RemoveAll(true);
}

void PropertyGroup::Iterate(TreeNodeIterator* iterator)
{
    HM_ASSERT(iterator != 0) << "invalid iterator";
    if (!iterator)
        return;
    // Pre-order: the group itself, then its properties, then each sub-group with all that lies
    // below it.
    iterator->Visit(this);
    for (const Core::Ref<Property>& property : m_properties)
        property->Iterate(iterator);
    for (const Core::Ref<PropertyGroup>& group : m_subGroups)
        group->Iterate(iterator);
}

void PropertyGroup::SetOwner(PropertyManager* owner, bool recursive)
{
    // Only groups store the owner here; properties are not told of it.
    m_owner = owner;
    if (recursive)
        for (const Core::Ref<PropertyGroup>& group : m_subGroups)
            group->SetOwner(owner, true);
}

void PropertyGroup::SetName(const std::string& name)
{
    // Setting the same name again must not count as a change of structure.
    if (name == m_name)
        return;
    m_name = name;
    PropertyManager::NoteStructureChange();
}

// ---- Properties ------------------------------------------------------------------

bool PropertyGroup::AddProperty(Property* property)
{
    if (!property)
    {
        HM_REPORT(Core::Assert, "property != 0") << "invalid property";
        return false;
    }
    // Adopting takes over the caller's reference without adding one, so a caller that wants to
    // keep the property needs a reference of its own. On the null path above nothing is taken.
    m_properties.emplace_back(property, Core::AdoptRef);
    PropertyManager::NoteStructureChange();
    property->SetParentGroup(this);
    return true;
}

// This and the three methods below create a property, hand its first reference to the group and
// return a plain pointer. That pointer is good only as long as the group, or someone else, holds
// the property.
Property* PropertyGroup::AddIntProperty(const std::string& name, const std::string& defaultText, int32_t* target)
{
    auto* property = new PropertyNumber();
    property->CreateInt(name, defaultText, target);
    AddProperty(property);
    return property;
}

Property* PropertyGroup::AddFloatProperty(const std::string& name, const std::string& defaultText, float* target)
{
    auto* property = new PropertyNumber();
    property->CreateFloat(name, defaultText, target);
    AddProperty(property);
    return property;
}

Property* PropertyGroup::AddStringProperty(const std::string& name, const std::string& defaultText,
                                           std::string* target)
{
    auto* property = new PropertyString();
    property->Create(name, defaultText, target);
    AddProperty(property);
    return property;
}

Property* PropertyGroup::AddResourceProperty(const std::string& name, const std::string& defaultText,
                                             Resource** target)
{
    auto* property = new PropertyResource();
    property->Create(name, defaultText, target);
    AddProperty(property);
    return property;
}

// On success the caller owns the reference the list held and has to release it or pass it on; on
// false nothing has changed hands.
bool PropertyGroup::RemoveProperty(Property* property)
{
    if (!RemoveFromList(m_properties, property))
        return false;
    PropertyManager::NoteStructureChange();
    // Still a valid object here, because RemoveFromList handed the reference back instead of
    // releasing it.
    property->SetParentGroup(nullptr);
    return true;
}

bool PropertyGroup::RemoveAndReleaseProperty(Property* property)
{
    // A property that is not in this group must not be released: the false return leaves before a
    // reference is adopted that was never given.
    if (!RemoveProperty(property))
        return false;
    // The list's reference came back with the removal and ends here.
    Core::Ref<Property> removed(property, Core::AdoptRef);
    return true;
}

// ---- Sub-groups -------------------------------------------------------------------

bool PropertyGroup::AddSubGroup(PropertyGroup* group)
{
    if (!group)
    {
        HM_REPORT(Core::Assert, "group != 0") << "invalid group";
        return false;
    }
    // Unlike AddProperty, this adds a reference of the list's own; the caller keeps the one it had
    // and remains responsible for it.
    m_subGroups.emplace_back(group);
    PropertyManager::NoteStructureChange();
    // The whole branch below the new group takes this group's owner, which is null as long as this
    // group has none.
    group->SetOwner(m_owner, true);
    group->m_parent = this;
    return true;
}

PropertyGroup* PropertyGroup::AddNewSubGroup(const std::string& name)
{
    // The creator's reference is adopted by the local Ref and the list adds a second. When the
    // local one ends, the list's is left, which keeps the returned pointer valid.
    Core::Ref<PropertyGroup> group(new PropertyGroup(name), Core::AdoptRef);
    AddSubGroup(group.Get());
    return group.Get();
}

// Hands the list's reference to the caller, as RemoveProperty does, and takes the owner away from
// the whole branch.
bool PropertyGroup::RemoveSubGroup(PropertyGroup* group)
{
    if (!RemoveFromList(m_subGroups, group))
        return false;
    PropertyManager::NoteStructureChange();
    group->SetOwner(nullptr, true);
    group->m_parent = nullptr;
    return true;
}

bool PropertyGroup::RemoveAndReleaseSubGroup(PropertyGroup* group)
{
    if (!RemoveSubGroup(group))
        return false;
    // The list's reference came back with the removal and ends here.
    Core::Ref<PropertyGroup> removed(group, Core::AdoptRef);
    return true;
}

void PropertyGroup::RemoveAll(bool clearLinks)
{
    std::vector<Core::Ref<PropertyGroup>> groups;
    // The lists are moved out before anything is released, so code that runs during a child's
    // destruction and looks back at this group finds it empty rather than half cleared.
    groups.swap(m_subGroups);
    std::vector<Core::Ref<Property>> properties;
    properties.swap(m_properties);
    PropertyManager::NoteStructureChange();
    // Groups go first, each in list order.
    for (Core::Ref<PropertyGroup>& group : groups)
    {
        // Without clearLinks, a child that others keep alive still points to its former owner and
        // parent.
        if (clearLinks)
        {
            group->SetOwner(nullptr, true);
            group->m_parent = nullptr;
        }
        // Releasing here, one at a time, fixes the order; leaving it to the vector's destructor
        // would let the groups outlast the properties.
        group.Reset();
    }
    for (Core::Ref<Property>& property : properties)
    {
        if (clearLinks)
            property->SetParentGroup(nullptr);
        property.Reset();
    }
}

Property* PropertyGroup::GetProperty(int32_t index) const
{
    // The upper limit is the count itself: with three properties, index 2 is the last valid one
    // and 3 gives null.
    if (index < 0 || index >= GetNumProperties())
    {
        HM_REPORT(Core::Assert, "index < GetNumProperties()") << "index out of bounds";
        return nullptr;
    }
    return m_properties[index].Get();
}

PropertyGroup* PropertyGroup::GetSubGroup(int32_t index) const
{
    if (index < 0 || index >= GetNumGroups())
    {
        HM_REPORT(Core::Assert, "index < GetNumGroups()") << "index out of bounds";
        return nullptr;
    }
    return m_subGroups[index].Get();
}

// ---- Lookups ----------------------------------------------------------------------

Property* PropertyGroup::FindPropertyByString(const std::string& name) const
{
    // The hash is computed once and rules out most names by a cheap integer comparison; the text
    // comparison then settles equal hashes of different names. Where names repeat, the first in
    // list order wins.
    const uint32_t hash = Property::HashName(name);
    for (const Core::Ref<Property>& property : m_properties)
        if (property->GetNameHash() == hash && property->GetName() == name)
            return property.Get();
    return nullptr;
}

Property* PropertyGroup::FindProperty(const char* name) const
{
    // Null is hashed as the empty string, in step with SameCString; if the two disagreed, a null
    // name could never match an empty one.
    const uint32_t hash = Property::HashName(name ? name : "");
    for (const Core::Ref<Property>& property : m_properties)
        if (property->GetNameHash() == hash && SameCString(property->GetName(), name))
            return property.Get();
    return nullptr;
}

// Checks aliases only; a caller that also wants the real name has to try the look-up by name as
// well.
Property* PropertyGroup::FindPropertyByAlias(const std::string& name) const
{
    for (const Core::Ref<Property>& property : m_properties)
        if (property->HasAlias(name))
            return property.Get();
    return nullptr;
}

PropertyGroup* PropertyGroup::FindSubGroupByString(const std::string& name) const
{
    for (const Core::Ref<PropertyGroup>& group : m_subGroups)
        if (group->m_name == name)
            return group.Get();
    return nullptr;
}

PropertyGroup* PropertyGroup::FindSubGroup(const char* name) const
{
    for (const Core::Ref<PropertyGroup>& group : m_subGroups)
        if (SameCString(group->m_name, name))
            return group.Get();
    return nullptr;
}

PropertyGroup* PropertyGroup::FindSubGroupByAlias(const std::string& name) const
{
    for (const Core::Ref<PropertyGroup>& group : m_subGroups)
        if (group->HasAlias(name))
            return group.Get();
    return nullptr;
}

void PropertyGroup::AddAlias(const std::string& name)
{
    // Keeps each alias in the list once.
    if (!HasAlias(name))
        m_aliases.push_back(name);
}

bool PropertyGroup::HasAlias(const std::string& name) const
{
    return std::find(m_aliases.begin(), m_aliases.end(), name) != m_aliases.end();
}

// ---- Per frame ----------------------------------------------------------------------

void PropertyGroup::UpdateEnvelopes(float time, float deltaTime)
{
    // The properties lie apart in memory and an update is short: ask for a
    // window of them at once, so that their misses overlap instead of
    // following one another.
    const size_t count = m_properties.size();
    // Limits the first round to the properties there are, so that a short list is not read past
    // its end.
    const size_t window = std::min(count, kPrefetchWindow);
    for (size_t i = 0; i < window; ++i)
        PrefetchProperty(m_properties[i].Get());
    for (size_t i = 0; i < count; ++i)
    {
        // Keeps the requests one window ahead of the update. With ten properties and a window of
        // four, the first loop asks for 0 to 3, step 0 asks for 4, step 5 asks for 9, and the last
        // four steps ask for nothing.
        if (i + kPrefetchWindow < count)
            PrefetchProperty(m_properties[i + kPrefetchWindow].Get());
        // The count was read before the loop, so an update must not add or remove properties of
        // this group.
        m_properties[i]->Update(time, true);
    }
    // The deltaTime argument is merely passed down; property updates get the time alone.
    for (const Core::Ref<PropertyGroup>& group : m_subGroups)
        group->UpdateEnvelopes(time, deltaTime);
}

// Appends without clearing the list, own properties first and then each branch in turn. The
// pointers carry no references, so they hold only while the tree keeps its properties.
void PropertyGroup::CollectProperties(std::vector<Property*>& list) const
{
    for (const Core::Ref<Property>& property : m_properties)
        list.push_back(property.Get());
    for (const Core::Ref<PropertyGroup>& group : m_subGroups)
        group->CollectProperties(list);
}

void PropertyGroup::ClearHeldValues()
{
    // Properties without keyframes have nothing to let go of and are passed over.
    for (const Core::Ref<Property>& property : m_properties)
        if (Core::Keyframe* keyframes = property->GetKeyframes())
            keyframes->SetHeld(false);
    for (const Core::Ref<PropertyGroup>& group : m_subGroups)
        group->ClearHeldValues();
}

// ---- Element --------------------------------------------------------------------------

bool PropertyGroup::Save(SaveContext* saveContext)
{
    if (!saveContext || !saveContext->GetStream())
    {
        HM_ERROR() << "invalid saveContext";
        return false;
    }
    // Name and expanded state go into the opening tag, with properties handed over ahead of
    // sub-groups. Aliases are not written.
    return SaveContext::SaveList(saveContext, "\t\t<GRP name=\"%s\" expand=\"%d\">\n", {m_name, m_expanded},
                                 "\t\t</GRP>\n", SavedItems{m_properties, "property"},
                                 SavedItems{m_subGroups, "propertyGroup"});
}

bool PropertyGroup::Load(LoadContext* loadContext)
{
    Core::XmlNode* element = LoadContext::ElementOf(loadContext);
    if (!element)
        return false;
    // The expand attribute is mandatory: without it the group fails before any child is read. The
    // group's own name is not read here, since the parent has already used it to find this group.
    const Core::XmlAttribute* expand = element->FindAttribute("expand");
    if (!expand)
    {
        HM_ERROR() << "invalid propertyGroup node";
        return false;
    }
    m_expanded = ProjectText::ParseInt(expand->GetValue()) != 0;

    // A nameless group fails the group; a nameless property, or a group or
    // property that is missing or fails to load, does not.
    return loadContext->ReadList(element, {"PropertyGroup", "GRP", "Property", "PRP"}, [&](Core::XmlNode* child) {
        // Two spellings of each tag are accepted, the long one and the short one that Save writes
        // for groups.
        const bool isGroup = child->GetName() == "PropertyGroup" || child->GetName() == "GRP";
        const Core::XmlAttribute* nameAttribute = child->FindAttribute("name");
        if (!nameAttribute)
        {
            HM_ERROR() << (isGroup ? "invalid propertyGroup" : "invalid property");
            return !isGroup;
        }
        // Decoded first, because the look-ups compare with the names held in memory.
        const std::string name = loadContext->DecodeValue(nameAttribute->GetValue(), ProjectText::ValueKind::Name);
        if (isGroup)
        {
            if (PropertyGroup* group = FindSubGroupByString(name))
                group->Load(loadContext);
            else
                HM_WARNING() << "unable to find propertyGroup: " << name;
        }
        else if (Property* property = FindPropertyByString(name))
            property->Load(loadContext);
        else
            HM_WARNING() << "unable to find property: " << name;
        // The results of the nested Load calls are dropped, so one bad child does not stop its
        // siblings.
        return true;
    });
}

} // namespace Halvenmark::FXBase
