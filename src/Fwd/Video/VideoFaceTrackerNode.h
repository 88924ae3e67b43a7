#pragma once

#include <cstdint>

#include "Core/Math/Vector.h"
#include "Fwd/Geometry/FacialTrackingGeometryNode.h"
#include "Fwd/Video/VideoProcessingBaseNode.h"

namespace Halvenmark::Fwd {

// Stand-in of the video family's face tracker: the 68 landmark points of
// the face (x, y in normalised image coordinates -1..1), whether a face was
// found in the current frame, and the face geometry it keeps for its mask.
// The family's own node tracks the face and draws the mask.
class VideoFaceTrackerNode : public VideoProcessingBaseNode
{
public:
    static constexpr uint32_t m_nodeTypeId = 2141;
    static constexpr uint32_t kLandmarkCount = 68;
    uint32_t GetNodeTypeId() const override { return VideoProcessingBaseNode::GetNodeTypeId() * m_nodeTypeId; }

    bool HasFace() const { return m_faceFound; }

    Core::Vector2 m_landmarks[kLandmarkCount];
    bool m_faceFound = false;
    FacialTrackingGeometryNode m_faceGeometry;
};

} // namespace Halvenmark::Fwd
