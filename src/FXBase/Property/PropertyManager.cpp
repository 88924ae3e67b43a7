/*
 * Holds an ordered list of named property groups and writes their properties' values into the
 * bound members on every update. Declarations create a property, find or make its group by name
 * and hand it over; loading then fills groups that already exist. A process-wide structure count
 * guards the raw pointers of the flat update list: a manager whose recorded count differs collects
 * the list again first. Updates walk that list, and after enough walks without a change they run a
 * plan of ready values instead. Whatever changes a property's output must invalidate that plan, or
 * old values keep being written.
 */
#include "FXBase/Property/PropertyManager.h"

#include <algorithm>
#include <atomic>
#include <bit>
#include <cstring>

#include "Base/LogMessage.h"
#include "Base/Ref.h"
#include "Core/Xml/XmlNode.h"
#include "FXBase/Loader/LoadContext.h"
#include "FXBase/Loader/ProjectText.h"
#include "FXBase/Loader/SaveContext.h"
#include "FXBase/Property/PropertyGroup.h"
#include "FXBase/Property/PropertyNumber.h"
#include "FXBase/Property/PropertyPrefetch.h"
#include "FXBase/Property/PropertyQuery.h"
#include "FXBase/Property/PropertyResource.h"
#include "FXBase/Property/PropertyString.h"

namespace Halvenmark::FXBase {

namespace {

// Relaxed: it only tells a manager that its list may be stale; the lists
// themselves belong to the thread that updates their nodes.
std::atomic<uint64_t>& StructureGeneration()
{
    // A function-local static is built on first use, so a manager created during static
    // initialisation elsewhere can already count here.
    static std::atomic<uint64_t> generation{0};
    return generation;
}

} // namespace

void PropertyManager::NoteStructureChange()
{
    // One count serves all managers, so adding a group to one of them makes every other one
    // collect its list again at its next update.
    StructureGeneration().fetch_add(1, std::memory_order_relaxed);
}

uint64_t PropertyManager::GetStructureCount()
{
    return StructureGeneration().load(std::memory_order_relaxed);
}

PropertyManager::~PropertyManager()
{
    // Clearing explicitly, instead of leaving it to the vector, takes the owner pointer out of
    // each group; a group kept alive by another reference would otherwise point at a destroyed
    // manager.
    RemoveAllGroups();
}

void PropertyManager::Iterate(TreeNodeIterator* iterator)
{
    // The test after the assertion covers builds or settings in which a failed assertion lets the
    // program go on.
    HM_ASSERT(iterator != 0) << "invalid iterator";
    if (!iterator)
        return;
    // The manager is visited before its groups, so an iterator meets the parent first.
    iterator->Visit(this);
    for (const Core::Ref<PropertyGroup>& group : m_groups)
        group->Iterate(iterator);
}

bool PropertyManager::QueryProperty(PropertyQuery& query)
{
    // Any other kind returns false and leaves the query untouched; overriding classes answer more
    // kinds.
    if (query.m_kind != kQueryWidget || !query.m_property)
        return false;
    switch (query.m_property->GetPropertyType())
    {
    case Property::kTypeString:
        query.m_widget = kWidgetText;
        break;
    case Property::kTypeNumber:
        query.m_widget = kWidgetNumber;
        break;
    // Every type that is neither text nor number, resources included, gets the choice widget.
    default:
        query.m_widget = kWidgetChoice;
        break;
    }
    return true;
}

void PropertyManager::OnPropertyChanged(Property* /*property*/) {}

// ---- Declaration -------------------------------------------------------------------

Property* PropertyManager::AddIntProperty(const std::string& group, const std::string& name,
                                          const std::string& defaultText, int32_t* target)
{
    // The property gets its name, default and target before it joins the group, so the group is
    // never handed a half-made one. The other declaration calls keep the same order.
    auto* property = new PropertyNumber();
    property->CreateInt(name, defaultText, target);
    AddPropertyToGroup(group, property);
    return property;
}

Property* PropertyManager::AddFloatProperty(const std::string& group, const std::string& name,
                                            const std::string& defaultText, float* target)
{
    auto* property = new PropertyNumber();
    property->CreateFloat(name, defaultText, target);
    AddPropertyToGroup(group, property);
    return property;
}

Property* PropertyManager::AddStringProperty(const std::string& group, const std::string& name,
                                             const std::string& defaultText, std::string* target)
{
    auto* property = new PropertyString();
    property->Create(name, defaultText, target);
    AddPropertyToGroup(group, property);
    return property;
}

Property* PropertyManager::AddResourceProperty(const std::string& group, const std::string& name,
                                               const std::string& defaultText, Resource** target)
{
    auto* property = new PropertyResource();
    property->Create(name, defaultText, target);
    AddPropertyToGroup(group, property);
    return property;
}

Property* PropertyManager::AddIntPropertyToSubGroup(const std::string& group, const std::string& subGroup,
                                                    const std::string& name, const std::string& defaultText,
                                                    int32_t* target)
{
    auto* property = new PropertyNumber();
    property->CreateInt(name, defaultText, target);
    AddPropertyToSubGroup(group, subGroup, property);
    return property;
}

Property* PropertyManager::AddFloatPropertyToSubGroup(const std::string& group, const std::string& subGroup,
                                                      const std::string& name, const std::string& defaultText,
                                                      float* target)
{
    auto* property = new PropertyNumber();
    property->CreateFloat(name, defaultText, target);
    AddPropertyToSubGroup(group, subGroup, property);
    return property;
}

Property* PropertyManager::AddStringPropertyToSubGroup(const std::string& group, const std::string& subGroup,
                                                       const std::string& name, const std::string& defaultText,
                                                       std::string* target)
{
    auto* property = new PropertyString();
    property->Create(name, defaultText, target);
    AddPropertyToSubGroup(group, subGroup, property);
    return property;
}

Property* PropertyManager::AddResourcePropertyToSubGroup(const std::string& group, const std::string& subGroup,
                                                         const std::string& name, const std::string& defaultText,
                                                         Resource** target)
{
    auto* property = new PropertyResource();
    property->Create(name, defaultText, target);
    AddPropertyToSubGroup(group, subGroup, property);
    return property;
}

Property* PropertyManager::AddUnboundIntProperty(const std::string& group, const std::string& name)
{
    return AddIntProperty(group, name, "0", nullptr);
}

PropertyGroup* PropertyManager::TakeGroup(const std::string& name)
{
    // Declaring two properties under one new name makes a single group: the first call adds it,
    // the second finds it. Groups therefore stand, and update, in the order in which their names
    // were first used.
    if (PropertyGroup* group = FindGroupByString(name))
        return group;
    return AddNewGroup(name);
}

bool PropertyManager::AddPropertyToGroup(const std::string& group, Property* property)
{
    return TakeGroup(group)->AddProperty(property);
}

bool PropertyManager::AddPropertyToSubGroup(const std::string& group, const std::string& subGroup,
                                            Property* property)
{
    // Both levels are made on demand, so a subgroup can be declared before anything else has named
    // its parent group.
    PropertyGroup* parent = TakeGroup(group);
    PropertyGroup* child = parent->FindSubGroupByString(subGroup);
    if (!child)
        child = parent->AddNewSubGroup(subGroup);
    return child->AddProperty(property);
}

void PropertyManager::AddPropertyAlias(const std::string& group, const std::string& name,
                                       const std::string& legacyName)
{
    // A pair of names that is not found is ignored without a report, so the property has to be
    // declared before its alias.
    if (Property* property = FindPropertyByString(group, name))
        property->AddAlias(legacyName);
}

void PropertyManager::AddGroupAlias(const std::string& group, const std::string& legacyName)
{
    if (PropertyGroup* found = FindGroupByString(group))
        found->AddAlias(legacyName);
}

void PropertyManager::SetPropertyRange(const std::string& group, const std::string& name, float min, float max)
{
    // The cast gives null for a property that was not found as well as for one that is not a
    // number; both are skipped silently.
    if (auto* number = dynamic_cast<PropertyNumber*>(FindPropertyByString(group, name)))
    {
        number->SetRangeMin(min);
        number->SetRangeMax(max);
    }
}

// ---- Groups ----------------------------------------------------------------------------

bool PropertyManager::AddGroup(PropertyGroup* group)
{
    if (!group)
    {
        HM_REPORT(Core::Assert, "group != 0") << "invalid group";
        return false;
    }
    // The list takes a reference of its own and the caller keeps the one it had. Names are not
    // compared here: of two groups with the same name, the look-ups return the one added first.
    m_groups.emplace_back(group);
    NoteStructureChange();
    // BuildUpdatePlan compares this owner with itself before it plans a property's values, so a
    // group without it would have its properties updated one by one.
    group->SetOwner(this, true);
    group->SetParent(nullptr);
    return true;
}

PropertyGroup* PropertyManager::AddNewGroup(const std::string& name)
{
    // The new group starts with one reference, adopted here; AddGroup raises it to two, and
    // leaving the function drops it to one, the list's. The returned pointer is therefore only
    // borrowed.
    Core::Ref<PropertyGroup> group(new PropertyGroup(name), Core::AdoptRef);
    AddGroup(group.Get());
    return group.Get();
}

bool PropertyManager::RemoveGroup(PropertyGroup* group)
{
    // A group that is not in the list, null included, gives false and changes nothing, so the
    // caller then has no reference to release.
    const auto found = std::find(m_groups.begin(), m_groups.end(), group);
    if (found == m_groups.end())
        return false;
    // The back pointers go while the list's reference still keeps the group alive.
    group->SetOwner(nullptr, true);
    group->SetParent(nullptr);
    // The list's reference goes back to the caller.
    static_cast<void>(found->Detach());
    m_groups.erase(found);
    NoteStructureChange();
    return true;
}

bool PropertyManager::RemoveAndReleaseGroup(PropertyGroup* group)
{
    // Without this test a group that is not in the list would lose a reference the manager never
    // held.
    if (!RemoveGroup(group))
        return false;
    // The list's reference came back with the removal and ends here.
    Core::Ref<PropertyGroup> removed(group, Core::AdoptRef);
    return true;
}

void PropertyManager::RemoveAllGroups()
{
    // The list is emptied before any group is released, so code that runs during a release and
    // looks at this manager finds no groups rather than half-removed ones.
    std::vector<Core::Ref<PropertyGroup>> groups;
    groups.swap(m_groups);
    NoteStructureChange();
    for (Core::Ref<PropertyGroup>& group : groups)
    {
        // The owner is cleared before the reference is dropped, since the drop may destroy the
        // group.
        group->SetOwner(nullptr, true);
        group.Reset();
    }
}

PropertyGroup* PropertyManager::GetGroup(int32_t index) const
{
    if (index < 0 || index >= GetNumGroups())
    {
        HM_REPORT(Core::Assert, "index < GetNumGroups()") << "index out of bounds";
        return nullptr;
    }
    return m_groups[index].Get();
}

PropertyGroup* PropertyManager::FindGroupByString(const std::string& name) const
{
    for (const Core::Ref<PropertyGroup>& group : m_groups)
        if (group->GetName() == name)
            return group.Get();
    return nullptr;
}

PropertyGroup* PropertyManager::FindGroup(const char* name) const
{
    // Unlike FindGroupByString, this compares C strings, so a stored name counts only up to its
    // first zero character.
    for (const Core::Ref<PropertyGroup>& group : m_groups)
        if (std::strcmp(group->GetName().c_str(), name ? name : "") == 0)
            return group.Get();
    return nullptr;
}

PropertyGroup* PropertyManager::FindGroupByAlias(const std::string& name) const
{
    for (const Core::Ref<PropertyGroup>& group : m_groups)
        if (group->HasAlias(name))
            return group.Get();
    return nullptr;
}

Property* PropertyManager::FindPropertyByString(const std::string& group, const std::string& name) const
{
    const PropertyGroup* found = FindGroupByString(group);
    return found ? found->FindPropertyByString(name) : nullptr;
}

Property* PropertyManager::FindProperty(const char* group, const char* name) const
{
    const PropertyGroup* found = FindGroup(group);
    return found ? found->FindProperty(name) : nullptr;
}

void PropertyManager::CollectProperties(std::vector<Property*>& list) const
{
    // The pointers are appended without taking references, and the list is not cleared first. They
    // hold only as long as the properties stay in their groups.
    for (const Core::Ref<PropertyGroup>& group : m_groups)
        group->CollectProperties(list);
}

void PropertyManager::UpdateEnvelopes(float time, float /*deltaTime*/)
{
    // The recorded count starts at UINT64_MAX, so the first update always collects. This has to
    // come before the plan test, which compares against the count recorded here.
    if (m_updateListGeneration != StructureGeneration().load(std::memory_order_relaxed))
        CollectUpdateList();
    // A structure change moves the count but need not clear m_planValid, so the second test is
    // what rejects a plan whose pointers may be gone.
    if (m_planValid && m_planGeneration == m_updateListGeneration)
    {
        RunUpdatePlan(time);
        return;
    }
    // A change heard from here on, during the walk itself, resets the count
    // of quiet walks.
    m_heardChange = false;
    UpdateFrom(0, time);
    // With the limit at 2, quiet walks one and two only count, the third builds the plan and the
    // fourth update runs it. If only the structure count moved, m_quietWalks keeps its value, so a
    // single quiet walk is enough to plan again.
    if (m_heardChange)
        m_quietWalks = 0;
    else if (++m_quietWalks > kQuietWalksBeforePlan)
    {
        // Built right after a walk in which nothing changed, so the values copied are those the
        // walk has just brought up to date.
        BuildUpdatePlan();
        m_planValid = true;
    }
}

void PropertyManager::UpdateFrom(size_t start, float time)
{
    // The same properties in the same order as a walk over the groups, from
    // one list: a node's groups, their lists and its properties lie apart in
    // memory, and each step of that walk waited on the one before. A window
    // of properties is asked for at once so that their misses overlap.
    if (start == 0)
        for (const Property* property : m_updateHead)
            if (property)
                PrefetchProperty(property);
    // From position 0 the head has already covered entries 0 to 7, so the list is asked for from 8
    // on; from a later start the requests begin at that start.
    const size_t window = std::min(m_updateList.size(), start + kPrefetchWindow);
    for (size_t i = std::max(start, start == 0 ? kUpdateHeadSize : start); i < window; ++i)
        PrefetchProperty(m_updateList[i]);
    // An index is used and the size read again on each pass, because an update can cause the list
    // to be refilled. If a list of ten shrinks to six during step 7, the loop simply ends.
    for (size_t i = start; i < m_updateList.size(); ++i)
    {
        // Keeps the requests one window ahead: step i asks for entry i + kPrefetchWindow, as the
        // opening loop has covered the nearer ones.
        if (i + kPrefetchWindow < m_updateList.size())
            PrefetchProperty(m_updateList[i + kPrefetchWindow]);
        m_updateList[i]->Update(time, true);
        // An update that changed some group or property (usually of another
        // node) leaves the list stale: collect it again and go on after the
        // position reached, which is the same place unless this node's own
        // groups changed.
        if (m_updateListGeneration != StructureGeneration().load(std::memory_order_relaxed))
        {
            CollectUpdateList();
            InvalidateUpdatePlan();
        }
    }
}

void PropertyManager::BuildUpdatePlan()
{
    // A number with three written slots at list position 0, followed by a property that cannot be
    // planned, gives four steps: three values, then a property step carrying position 1.
    m_plan.clear();
    for (size_t i = 0; i < m_updateList.size(); ++i)
    {
        Property* property = m_updateList[i];
        auto* number = dynamic_cast<PropertyNumber*>(property);
        // Only a property whose changes are heard here may be planned as
        // its values: one listed here under a group of another manager's
        // is updated as a property.
        const PropertyGroup* parent = property->GetParentGroup();
        if (!number || !number->HasPlainUpdate() || !parent || parent->GetOwner() != this)
        {
            m_plan.push_back({property, static_cast<uint32_t>(i), PlannedStep::kProperty});
            continue;
        }
        const uint32_t slots = number->GetWrittenSlots();
        const float* values = number->GetValues();
        const bool ints = number->WritesInts();
        for (uint32_t c = 0; c < slots; ++c)
        {
            if (ints)
            {
                // The conversion is done once here, so running the plan only copies bits; 1.0f,
                // for example, is kept as 0x3F800000 in a float step.
                const int32_t value = ProjectText::TruncateToInt(values[c]);
                m_plan.push_back({static_cast<int32_t*>(number->GetTarget()) + c, std::bit_cast<uint32_t>(value),
                                  PlannedStep::kInt});
            }
            else
                m_plan.push_back({static_cast<float*>(number->GetTarget()) + c, std::bit_cast<uint32_t>(values[c]),
                                  PlannedStep::kFloat});
        }
    }
    // Ties the plan to the list it was made from; once the list is collected at another count, the
    // two differ and the plan is not run.
    m_planGeneration = m_updateListGeneration;
}

void PropertyManager::RunUpdatePlan(float time)
{
    // Only property steps are requested, since the value steps carry what they write within the
    // plan itself.
    for (const PlannedStep& step : m_plan)
        if (step.kind == PlannedStep::kProperty)
            __builtin_prefetch(step.target);
    for (const PlannedStep& step : m_plan)
    {
        switch (step.kind)
        {
        case PlannedStep::kFloat: *static_cast<float*>(step.target) = std::bit_cast<float>(step.value); break;
        case PlannedStep::kInt: *static_cast<int32_t*>(step.target) = std::bit_cast<int32_t>(step.value); break;
        case PlannedStep::kProperty:
            // InvalidateUpdatePlan lowers flags but leaves m_plan alone, so the step and the loop
            // stay valid if this update calls it.
            static_cast<Property*>(step.target)->Update(time, true);
            // A change the update made to the structure or to what some
            // property of this node writes: the rest as a walk would do it.
            if (m_updateListGeneration != StructureGeneration().load(std::memory_order_relaxed))
            {
                CollectUpdateList();
                InvalidateUpdatePlan();
                UpdateFrom(step.value + 1, time);
                return;
            }
            // The structure is unchanged here, so the list still holds; only the remaining planned
            // values are in doubt. If the step carried position 1, the walk resumes at 2, and
            // returning keeps the old values from being written over its results.
            if (!m_planValid)
            {
                UpdateFrom(step.value + 1, time);
                return;
            }
            break;
        }
    }
}

void PropertyManager::CollectUpdateList()
{
    // The count is read before collecting, so a change counted meanwhile leaves a difference that
    // the next comparison notices.
    m_updateListGeneration = StructureGeneration().load(std::memory_order_relaxed);
    m_updateList.clear();
    CollectProperties(m_updateList);
    // Unused places are set to null so that no pointer from a longer, earlier list remains: three
    // properties give three pointers and five nulls.
    for (size_t i = 0; i < kUpdateHeadSize; ++i)
        m_updateHead[i] = i < m_updateList.size() ? m_updateList[i] : nullptr;
}

void PropertyManager::ClearHeldValues()
{
    for (const Core::Ref<PropertyGroup>& group : m_groups)
        group->ClearHeldValues();
}

// ---- Element ------------------------------------------------------------------------------

bool PropertyManager::Save(SaveContext* saveContext)
{
    return SaveContext::SaveList(saveContext, "\t<PropertyManager>\n", {}, "\t</PropertyManager>\n",
                                 SavedItems{m_groups, "propertyGroup"});
}

bool PropertyManager::Load(LoadContext* loadContext)
{
    Core::XmlNode* element = LoadContext::ElementOf(loadContext);
    if (!element)
        return false;
    // A group that is missing or fails to load does not fail the manager.
    return loadContext->ReadList(element, {"PropertyGroup", "GRP"}, [&](Core::XmlNode* child) {
        const Core::XmlAttribute* nameAttribute = child->FindAttribute("name");
        if (!nameAttribute)
        {
            HM_ERROR() << "invalid propertyGroup";
            return true;
        }
        // The look-up needs the decoded name, since it is compared with the name given at
        // declaration.
        const std::string name = loadContext->DecodeValue(nameAttribute->GetValue(), ProjectText::ValueKind::Name);
        // Loading never creates a group: one that the constructor has not declared is reported and
        // skipped. Every path returns true, so one bad entry does not count as a failure of the
        // list.
        PropertyGroup* group = FindGroupByString(name);
        if (!group)
            HM_WARNING() << "unable to find propertyGroup: " << name;
        else if (!group->Load(loadContext))
            HM_ERROR() << "unable to load propertyGroup";
        return true;
    });
}

} // namespace Halvenmark::FXBase
