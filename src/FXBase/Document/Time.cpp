/*
 * Keeps the segments of one timeline and converts times between the timeline and the segments'
 * local time. Lookups scan the list from the front and the first match wins, so the order by start
 * decides the result where segments overlap. AddSegment sorts by itself, but changing the start of
 * a held segment does not, so Sort has to be called after such a change.
 */
#include "FXBase/Document/Time.h"

#include <algorithm>
#include <climits>

#include "Base/LogMessage.h"
#include "FXBase/Loader/ProjectText.h"
#include "FXBase/Loader/SaveContext.h"
#include "FXBase/Document/TimeSegment.h"

namespace Halvenmark::FXBase {

Time::Time() = default;

// Defined here, where TimeSegment is a complete type, because unique_ptr needs the full type to
// delete a segment.
Time::~Time()
{
    RemoveAllSegments();
}

// The segment must not already be in a list, or two owners would delete it. A null segment is
// refused and leaves the list as it was.
bool Time::AddSegment(TimeSegment* segment)
{
    if (!segment)
    {
        HM_ERROR() << "invalid segment";
        return false;
    }
    segment->SetTime(this);
    m_segments.emplace_back(segment);
    if (segment->GetName().empty())
    {
        std::string name = "S";
        // Counted after the append, so the first segment becomes S1.
        name += std::to_string(m_segments.size());
        segment->SetName(name);
    }
    // The new segment may move forward here, so its index is not necessarily the last one.
    Sort();
    return true;
}

// Matches by address, not by content, and destroys the segment, so the caller's pointer is dead
// after a true result.
bool Time::RemoveSegment(TimeSegment* segment)
{
    const auto found = std::find_if(m_segments.begin(), m_segments.end(),
                                    [segment](const std::unique_ptr<TimeSegment>& held) { return held.get() == segment; });
    if (m_segments.empty() || found == m_segments.end())
        return false;
    m_segments.erase(found);
    return true;
}

void Time::RemoveAllSegments()
{
    // The list is empty while its segments go.
    std::vector<std::unique_ptr<TimeSegment>> segments;
    segments.swap(m_segments);
    for (std::unique_ptr<TimeSegment>& segment : segments)
        segment.reset();
}

TimeSegment* Time::GetSegment(int32_t index) const
{
    if (index < 0 || index >= GetNumSegments())
    {
        HM_REPORT(Core::Assert, "index < GetNumSegments()") << "index out of bounds";
        return nullptr;
    }
    return m_segments[index].get();
}

// Looks at all segments instead of taking the first, so the answer holds even if a start was
// changed since the last sort.
int32_t Time::GetStartFrame() const
{
    int32_t start = INT32_MAX;
    for (const auto& segment : m_segments)
        start = std::min(start, segment->GetStart());
    return start;
}

// Order by start says nothing about ends: with segments 0 to 100 and 10 to 20 the result is 100,
// from the first.
int32_t Time::GetEndFrame() const
{
    int32_t end = INT32_MIN;
    for (const auto& segment : m_segments)
        end = std::max(end, segment->GetEnd());
    return end;
}

int32_t Time::GetLength() const
{
    if (m_segments.empty())
        return 0;
    // Gaps count too: segments 0 to 100 and 300 to 400 give 400. The 64-bit difference cannot
    // overflow, and the clamp brings it back into range.
    const int64_t length = static_cast<int64_t>(GetEndFrame()) - GetStartFrame();
    return static_cast<int32_t>(std::clamp<int64_t>(length, INT32_MIN, INT32_MAX));
}

TimeSegment* Time::ContainsTime(double time) const
{
    for (const auto& segment : m_segments)
        if (static_cast<double>(segment->GetStart()) <= time && time < static_cast<double>(segment->GetEnd()))
            return segment.get();
    return nullptr;
}

bool Time::ContainsFrame(int32_t time) const
{
    for (const auto& segment : m_segments)
        if (segment->GetStart() <= time && time < segment->GetEnd())
            return true;
    return false;
}

// A segment from 100 to 200 with offset 50 turns 130.5 into 80.5. A time in no segment comes back
// unchanged.
double Time::TimelineToLocal(double time) const
{
    for (const auto& segment : m_segments)
    {
        const double into = time - segment->GetStart();
        if (into >= 0.0 && into < static_cast<double>(segment->GetEnd()) - segment->GetStart())
            return segment->GetLocalOffset() + into;
    }
    return time;
}

int32_t Time::TimelineToLocalClamped(int32_t time, bool noFallback, bool* matched) const
{
    for (const auto& segment : m_segments)
    {
        const int64_t into = static_cast<int64_t>(time) - segment->GetStart();
        // The end is included, unlike in TimelineToLocal. With segments 0 to 100 at offset 0 and
        // 100 to 200 at offset 500, time 100 gives 100 here but 500 there.
        if (into >= 0 && into <= static_cast<int64_t>(segment->GetEnd()) - segment->GetStart())
        {
            if (matched)
                *matched = true;
            return static_cast<int32_t>(segment->GetLocalOffset() + into);
        }
    }
    if (matched)
        *matched = false;
    if (noFallback || m_segments.empty())
        return time;
    return m_segments.front()->TimelineToLocal(time);
}

// Without a segment that holds the local time, the result comes from the last one whose offset is
// not above it, with matched false. If there is none, the input is returned.
int32_t Time::LocalToTimeline(int32_t local, bool* matched) const
{
    if (matched)
        *matched = false;
    int32_t result = local;
    for (const auto& segment : m_segments)
    {
        if (local < segment->GetLocalOffset())
            continue;
        result = segment->LocalToTimeline(local);
        if (static_cast<int64_t>(local) <
            static_cast<int64_t>(segment->GetLocalOffset()) + segment->GetEnd() - segment->GetStart())
        {
            if (matched)
                *matched = true;
            return result;
        }
    }
    return result;
}

// Only start and end are compared; the earlier segment stays, even if name, offset or anchors
// differ.
void Time::RemoveDuplicates()
{
    std::vector<std::unique_ptr<TimeSegment>> kept;
    for (std::unique_ptr<TimeSegment>& segment : m_segments)
    {
        const bool duplicate =
            std::any_of(kept.begin(), kept.end(), [&segment](const std::unique_ptr<TimeSegment>& earlier) {
                return earlier->GetStart() == segment->GetStart() && earlier->GetEnd() == segment->GetEnd();
            });
        if (duplicate)
            segment.reset();
        else
            kept.push_back(std::move(segment));
    }
    m_segments.swap(kept);
}

void Time::Sort()
{
    // Nothing to order, and the sort would still ask for a buffer.
    if (m_segments.size() < 2)
        return;
    // Stable, so segments with equal starts keep their order and lookups keep finding the same one
    // first.
    std::stable_sort(m_segments.begin(), m_segments.end(),
                     [](const std::unique_ptr<TimeSegment>& a, const std::unique_ptr<TimeSegment>& b) {
                         return a->GetStart() < b->GetStart();
                     });
}

bool Time::Save(SaveContext* saveContext) const
{
    return SaveContext::SaveList(saveContext, "\t<Time>\n", {}, "\t</Time>\n", SavedItems{m_segments, "timeSegment"});
}

} // namespace Halvenmark::FXBase
