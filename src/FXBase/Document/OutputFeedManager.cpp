/*
 * Presents output displays and feeds as editable properties and removes one when its "Remove"
 * property is pressed. Every addition or removal goes to the Core manager first and then rebuilds
 * all the groups, so the sub groups stand in the same order as the records. OnPropertyChanged
 * relies on that order to get from a pressed property to its record. Groups replaced by a rebuild
 * are held until the next one, because the rebuild may have been started by one of their own
 * properties.
 */
#include "FXBase/Document/OutputFeedManager.h"

#include <string>

#include "FXBase/Loader/ProjectText.h"
#include "FXBase/Property/Property.h"
#include "FXBase/Property/PropertyGroup.h"
#include "FXBase/Property/PropertyQuery.h"

namespace Halvenmark::FXBase {

namespace {

// These names tie the methods together: RebuildProperties creates groups and properties under
// them, and the query and change handlers recognise them by the same text.
constexpr const char* kDisplays = "Displays";
constexpr const char* kFeedRegions = "Feed Regions";
constexpr const char* kRemove = "Remove";
constexpr const char* kTargetDisplay = "Target Display";

std::string IntText(int32_t value)
{
    std::string out;
    ProjectText::AppendInt(out, value);
    return out;
}

} // namespace

OutputFeedManager::~OutputFeedManager()
{
    RemoveAllGroups();
    ReleaseRetiredGroups();
}

void OutputFeedManager::ReleaseRetiredGroups()
{
    m_retiredGroups.clear();
}

void OutputFeedManager::AddOutputDisplay(Core::OutputDisplay* display)
{
    Core::OutputFeedManager::AddOutputDisplay(display);
    RebuildProperties();
}

int32_t OutputFeedManager::RemoveOutputDisplay(Core::OutputDisplay* display)
{
    // The rebuild follows at once, so by the time the caller deletes the record no current
    // property is bound to it. The index is the one found before the removal.
    const int32_t index = Core::OutputFeedManager::RemoveOutputDisplay(display);
    RebuildProperties();
    return index;
}

void OutputFeedManager::AddOutputFeed(Core::OutputFeed* feed)
{
    Core::OutputFeedManager::AddOutputFeed(feed);
    RebuildProperties();
}

int32_t OutputFeedManager::RemoveOutputFeed(Core::OutputFeed* feed)
{
    const int32_t index = Core::OutputFeedManager::RemoveOutputFeed(feed);
    RebuildProperties();
    return index;
}

bool OutputFeedManager::RebuildProperties()
{
    // Only the groups of the latest rebuild are held. A second rebuild within one change notice
    // would let go of the group whose property is still being handled.
    ReleaseRetiredGroups();
    for (int32_t i = 0; i < GetNumGroups(); ++i)
        m_retiredGroups.emplace_back(GetGroup(i));
    RemoveAllGroups();

    AddNewGroup(kDisplays);
    for (int32_t i = 0; i < GetOutputDisplayCount(); ++i)
    {
        Core::OutputDisplay* d = GetOutputDisplay(i);
        const std::string sub = "Display " + IntText(i);
        AddStringPropertyToSubGroup(kDisplays, sub, "Display Name", d->m_name, &d->m_name);
        AddIntPropertyToSubGroup(kDisplays, sub, "Width", IntText(d->m_right), &d->m_right);
        AddIntPropertyToSubGroup(kDisplays, sub, "Height", IntText(d->m_bottom), &d->m_bottom);
        // Bound to no field: the value only signals a press, which OnPropertyChanged acts on.
        AddIntPropertyToSubGroup(kDisplays, sub, kRemove, "0", nullptr);
    }
    AddNewGroup(kFeedRegions);
    for (int32_t i = 0; i < GetOutputFeedCount(); ++i)
    {
        Core::OutputFeed* f = GetOutputFeed(i);
        const std::string sub = "Feed Region " + IntText(i);
        AddIntPropertyToSubGroup(kFeedRegions, sub, kTargetDisplay, IntText(f->m_id), &f->m_id);
        // Each edge is paired with the address of its field, so the property is bound to the feed
        // itself. The text has six decimals, such as "0.500000".
        const struct
        {
            const char* name;
            float* target;
        } edges[] = {
            {"Source Left", &f->m_srcRect.m_left}, {"Source Right", &f->m_srcRect.m_right},
            {"Source Top", &f->m_srcRect.m_top},   {"Source Bottom", &f->m_srcRect.m_bottom},
            {"Dest Left", &f->m_destRect.m_left},  {"Dest Right", &f->m_destRect.m_right},
            {"Dest Top", &f->m_destRect.m_top},    {"Dest Bottom", &f->m_destRect.m_bottom},
        };
        for (const auto& edge : edges)
            AddFloatPropertyToSubGroup(kFeedRegions, sub, edge.name, ProjectText::FormatFixed(*edge.target, 6),
                                       edge.target);
        AddIntPropertyToSubGroup(kFeedRegions, sub, kRemove, "0", nullptr);
    }
    return true;
}

// Answers for the two special names and passes everything else to the base class.
bool OutputFeedManager::QueryProperty(PropertyQuery& query)
{
    Property* property = query.m_property;
    if (property && query.m_kind == kQueryWidget)
    {
        if (property->GetName() == kTargetDisplay)
        {
            query.m_widget = kWidgetChoice;
            return true;
        }
        if (property->GetName() == kRemove)
        {
            query.m_widget = kWidgetNoCopyNotify;
            return true;
        }
    }
    if (property && query.m_kind == kQueryOptions && property->GetName() == kTargetDisplay)
    {
        // The value of a choice is the display's position in the list, and -1 stands for no
        // display.
        for (int32_t i = 0; i < GetOutputDisplayCount(); ++i)
            query.m_options.push_back({i, std::string(), GetOutputDisplay(i)->m_name});
        query.m_options.push_back({-1, std::string(), "<None>"});
        return true;
    }
    return PropertyManager::QueryProperty(query);
}

void OutputFeedManager::OnPropertyChanged(Property* property)
{
    PropertyManager::OnPropertyChanged(property);
    if (!property || property->GetName() != kRemove)
        return;
    // Only a press removes: setting the property back to 0 changes it too.
    if (ProjectText::ParseInt(property->GetValueString()) == 0)
        return;
    // The path up runs from "Remove" through, say, "Display 2" to "Displays".
    PropertyGroup* sub = property->GetParentGroup();
    PropertyGroup* group = sub ? sub->GetParent() : nullptr;
    if (!group)
        return;
    // The sub group's place among its siblings is the record's index, so "Display 2" leads to
    // GetOutputDisplay(2). The number in the name is not parsed.
    int32_t position = -1;
    for (int32_t i = 0; i < group->GetNumGroups(); ++i)
        if (group->GetSubGroup(i) == sub)
            position = i;
    if (position < 0)
        return;
    if (group->GetName() == kDisplays && position < GetOutputDisplayCount())
    {
        // The record goes back to us from the list; nothing else owns it.
        Core::OutputDisplay* display = GetOutputDisplay(position);
        // Removal comes before deletion because it rebuilds the properties from the records still
        // listed. It also retires the group found above, which is not used again afterwards.
        RemoveOutputDisplay(display);
        delete display;
    }
    else if (group->GetName() == kFeedRegions && position < GetOutputFeedCount())
    {
        Core::OutputFeed* feed = GetOutputFeed(position);
        RemoveOutputFeed(feed);
        delete feed;
    }
}

} // namespace Halvenmark::FXBase
