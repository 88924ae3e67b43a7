#pragma once

#include <cstdint>
#include <memory>
#include <vector>

namespace Halvenmark::FXBase {

class Layer;
class Node;
class SaveContext;
class TimeSegment;

// The segments of one node's or layer's timeline, sorted by start. The list
// owns its segments. Times are hundredths of a second.
class Time
{
public:
    Time();
    virtual ~Time();

    Time(const Time&) = delete;
    Time& operator=(const Time&) = delete;

    void SetLayer(Layer* layer) { m_layer = layer; }
    void SetNode(Node* node) { m_node = node; }
    Layer* GetLayer() const { return m_layer; }
    Node* GetNode() const { return m_node; }

    // Takes ownership; names an unnamed segment S<count>.
    bool AddSegment(TimeSegment* segment);
    bool RemoveSegment(TimeSegment* segment);
    void RemoveAllSegments();
    int32_t GetNumSegments() const { return static_cast<int32_t>(m_segments.size()); }
    // Null, with a report, for an index outside the list.
    TimeSegment* GetSegment(int32_t index) const;

    // 2147483647 for an empty list.
    int32_t GetStartFrame() const;
    // -2147483648 for an empty list.
    int32_t GetEndFrame() const;
    // 0 for an empty list.
    int32_t GetLength() const;

    // The first segment with start <= t < end.
    TimeSegment* ContainsTime(double time) const;
    bool ContainsFrame(int32_t time) const;
    double TimelineToLocal(double time) const;
    // Within a segment (end included) its local time; otherwise t, or with
    // fallback allowed the first segment's mapping extended.
    int32_t TimelineToLocalClamped(int32_t time, bool noFallback, bool* matched) const;
    int32_t LocalToTimeline(int32_t local, bool* matched) const;
    void RemoveDuplicates();
    bool HasSeveralSegments() const { return m_segments.size() > 1; }
    void Sort();

    bool Save(SaveContext* saveContext) const;

private:
    Layer* m_layer = nullptr;
    Node* m_node = nullptr;
    std::vector<std::unique_ptr<TimeSegment>> m_segments;
};

} // namespace Halvenmark::FXBase
