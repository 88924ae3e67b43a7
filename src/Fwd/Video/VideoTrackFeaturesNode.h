#pragma once

#include <cstdint>
#include <vector>

#include "Core/Math/Vector.h"
#include "Fwd/Video/VideoProcessingBaseNode.h"

namespace Halvenmark::Fwd {

// Stand-in of the feature tracker: the history of tracked points that a
// consumer asks it to keep, one snapshot per processed frame, in screen
// coordinates (-1 to 1, y up). The family's own work adds the tracking.
class VideoTrackFeaturesNode : public VideoProcessingBaseNode
{
public:
    static constexpr uint32_t m_nodeTypeId = 1723;

    struct PointSnapshot
    {
        std::vector<Core::Vector2> points;
        int32_t count = 0;
    };

    uint32_t GetNodeTypeId() const override { return VideoProcessingBaseNode::GetNodeTypeId() * m_nodeTypeId; }

    // The point count of the first recorded frame; 0 without frames.
    int32_t GetFeatureCount() const { return m_pointHistory.empty() ? 0 : m_pointHistory.front().count; }
    // Appends one frame's points while a consumer has asked for the history.
    void RecordSnapshot(const Core::Vector2* points, int32_t count)
    {
        if (!m_recordHistory || count < 0 || (count > 0 && !points))
            return;
        m_pointHistory.push_back({std::vector<Core::Vector2>(points, points + count), count});
    }
    void ClearHistory() { m_pointHistory.clear(); }

    // Set by the consumer that reads the history.
    uint8_t m_recordHistory = 0;
    std::vector<PointSnapshot> m_pointHistory;
};

} // namespace Halvenmark::Fwd
