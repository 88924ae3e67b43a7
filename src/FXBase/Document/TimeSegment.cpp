/*
 * Holds one segment's range, local offset, name and anchors, and mirrors all but the anchors into
 * a property group for editing. Setters store the value and call Changed, which does nothing until
 * UpdateProperties has been called once and built the group. The group is given the addresses of
 * the segment's own fields.
 */
#include "FXBase/Document/TimeSegment.h"

#include "Base/LogMessage.h"
#include "FXBase/Loader/ProjectText.h"
#include "FXBase/Loader/SaveContext.h"
#include "FXBase/Property/Property.h"
#include "FXBase/Property/PropertyGroup.h"
#include "FXBase/Property/PropertyQuery.h"

namespace Halvenmark::FXBase {

namespace {

constexpr const char* kGroupPrefix = "Time Segment: ";
// These names both create the properties and find them again in UpdateProperties, so the two uses
// must share them.
constexpr const char* kStartName = "Start Time";
constexpr const char* kEndName = "End Time";
constexpr const char* kOffsetName = "Time Offset";

} // namespace

bool TimeSegmentPropertyManager::QueryProperty(PropertyQuery& query)
{
    if (query.m_kind == kQueryWidget)
    {
        query.m_widget = kWidgetTime;
        return true;
    }
    return PropertyManager::QueryProperty(query);
}

TimeSegment::~TimeSegment()
{
    // The group goes before its holder, which still lists it.
    m_propertyGroup.Reset();
    m_propertyHolder.reset();
}

void TimeSegment::Changed()
{
    if (m_propertyGroup)
        UpdateProperties();
}

// Taken only if more than kMinLength remains before the current end; otherwise the old start
// stays. Changed runs either way, which puts the kept value back into an existing property.
void TimeSegment::SetStart(int32_t start)
{
    if (static_cast<int64_t>(m_end) - start > kMinLength)
        m_start = start;
    Changed();
}

void TimeSegment::SetEnd(int32_t end)
{
    if (static_cast<int64_t>(end) - m_start > kMinLength - 1)
        m_end = end;
    Changed();
}

// Sets both bounds at once, since SetStart and SetEnd each check against the other's old value:
// moving 0 to 100 to 500 to 600 by calling SetStart first would have the 500 refused. A range that
// is too short or reversed gets its end moved to start plus kMinLength.
void TimeSegment::SetRange(int32_t start, int32_t end)
{
    m_start = start;
    m_end = static_cast<int64_t>(end) - start < kMinLength ? start + kMinLength : end;
    Changed();
}

void TimeSegment::SetLocalOffset(int32_t offset)
{
    m_localOffset = offset;
    Changed();
}

// No Changed call, as the property group does not show the anchors.
void TimeSegment::SetAnchors(int32_t anchors)
{
    m_anchors = anchors;
}

// Both bounds move together, so the length stays and needs no check.
void TimeSegment::Offset(int32_t delta)
{
    m_start += delta;
    m_end += delta;
    Changed();
}

void TimeSegment::SetName(const std::string& name)
{
    m_name = name;
    Changed();
}

void TimeSegment::SetTime(Time* owner)
{
    m_owner = owner;
    Changed();
}

// The caller owns the copy, which has no owning Time and no property group yet. It keeps the name,
// so AddSegment renames it only if that is empty.
TimeSegment* TimeSegment::Clone() const
{
    auto* copy = new TimeSegment();
    copy->m_start = m_start;
    copy->m_end = m_end;
    copy->m_localOffset = m_localOffset;
    copy->m_name = m_name;
    copy->m_anchors = m_anchors;
    return copy;
}

void TimeSegment::UpdateProperties()
{
    const std::string groupName = kGroupPrefix + m_name;
    if (!m_propertyGroup)
    {
        m_propertyGroup.Reset(new PropertyGroup(groupName), Core::AdoptRef);
        m_propertyGroup->AddIntProperty(kStartName, std::to_string(m_start), &m_start);
        m_propertyGroup->AddIntProperty(kEndName, std::to_string(m_end), &m_end);
        m_propertyGroup->AddIntProperty(kOffsetName, std::to_string(m_localOffset), &m_localOffset);
        if (!m_propertyHolder)
            m_propertyHolder = std::make_unique<TimeSegmentPropertyManager>();
        m_propertyHolder->AddGroup(m_propertyGroup.Get());
    }
    m_propertyGroup->SetName(groupName);
    // The lookup can come back null, in which case that property is skipped and the others are
    // still refreshed.
    if (Property* start = m_propertyGroup->FindPropertyByString(kStartName))
        start->SetValueString(std::to_string(m_start));
    if (Property* end = m_propertyGroup->FindPropertyByString(kEndName))
        end->SetValueString(std::to_string(m_end));
    if (Property* offset = m_propertyGroup->FindPropertyByString(kOffsetName))
        offset->SetValueString(std::to_string(m_localOffset));
}

bool TimeSegment::Save(SaveContext* saveContext) const
{
    Core::Stream* stream = SaveContext::StreamOf(saveContext);
    if (!stream)
        return false;
    // An unnamed segment is written without a name attribute instead of an empty one.
    if (m_name.empty())
        return ProjectText::Write(stream,
                                  "\t<Segment start=\"%d\" end=\"%d\" localOffset=\"%d\" anchors=\"%d\" />\n",
                                  {m_start, m_end, m_localOffset, m_anchors});
    return ProjectText::Write(stream,
                              "\t<Segment start=\"%d\" end=\"%d\" localOffset=\"%d\" anchors=\"%d\" name=\"%s\"/>\n",
                              {m_start, m_end, m_localOffset, m_anchors, m_name});
}

} // namespace Halvenmark::FXBase
