#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "Base/Ref.h"
#include "FXBase/Property/PropertyGroup.h"
#include "FXBase/Property/PropertyManager.h"

namespace Halvenmark::FXBase {

class SaveContext;
class Time;

// The holder of a segment's own properties; it offers them as time entries.
class TimeSegmentPropertyManager : public PropertyManager
{
public:
    bool QueryProperty(PropertyQuery& query) override;
};

// One span of a timeline in hundredths of a second: a start, an end (not
// included), the local time at the start, anchor flags and a name.
class TimeSegment
{
public:
    static constexpr int32_t kDefaultEnd = 500;
    // The shortest span the setters keep.
    static constexpr int32_t kMinLength = 5;

    TimeSegment() = default;
    virtual ~TimeSegment();

    TimeSegment(const TimeSegment&) = delete;
    TimeSegment& operator=(const TimeSegment&) = delete;

    int32_t GetStart() const { return m_start; }
    int32_t GetEnd() const { return m_end; }
    int32_t GetLocalOffset() const { return m_localOffset; }
    int32_t GetAnchors() const { return m_anchors; }
    const std::string& GetName() const { return m_name; }
    Time* GetTime() const { return m_owner; }

    // Only when the span keeps more than 5.
    void SetStart(int32_t start);
    // Only when the span keeps more than 4.
    void SetEnd(int32_t end);
    // A span shorter than 5 is lengthened to 5.
    void SetRange(int32_t start, int32_t end);
    void SetLocalOffset(int32_t offset);
    void SetAnchors(int32_t anchors);
    void Offset(int32_t delta);
    void SetName(const std::string& name);
    void SetTime(Time* owner);

    int32_t LocalToTimeline(int32_t local) const { return m_start + local - m_localOffset; }
    int32_t TimelineToLocal(int32_t time) const { return m_localOffset + time - m_start; }

    // A new segment with the same span, offset, name and anchors.
    TimeSegment* Clone() const;

    // The "Time Segment: <name>" group of three properties bound to the start,
    // the end and the local offset; made on the first call.
    void UpdateProperties();
    PropertyManager* GetPropertyHolder() const { return m_propertyHolder.get(); }
    PropertyGroup* GetPropertyGroup() const { return m_propertyGroup.Get(); }

    bool Save(SaveContext* saveContext) const;

private:
    void Changed();

    std::unique_ptr<TimeSegmentPropertyManager> m_propertyHolder;
    // The segment's own reference; the holder keeps another while it lists it.
    Core::Ref<PropertyGroup> m_propertyGroup;
    int32_t m_start = 0;
    int32_t m_end = kDefaultEnd;
    int32_t m_localOffset = 0;
    int32_t m_anchors = 0;
    Time* m_owner = nullptr;
    std::string m_name;
};

} // namespace Halvenmark::FXBase
