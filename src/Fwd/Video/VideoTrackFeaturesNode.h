#pragma once

#include <cstdint>
#include <vector>

#include "Base/Ref.h"
#include "Core/Math/Vector.h"
#include "D3D11/ForwardDeclarations.h"
#include "D3D11/RenderTargetCache.h"
#include "Fwd/Video/VideoProcessingBaseNode.h"
#include "Scenegraph/Graph/Envelope.h"
#include "Scenegraph/Graph/NodeInput.h"

namespace Halvenmark::Fwd {

// Follows the feature points of a find-features node from frame to frame:
// the first frame with a source seeds the points from the finder's list,
// every later frame moves them by block matching the new frame against the
// previous one. The output is the tracked points drawn in green on a
// transparent image of the frame's size; without a source the frame passes
// through.
//
// The tracked points are published on the GPU (current points, point count,
// status) and, while a consumer keeps the record flag set, as a CPU history
// of one snapshot per processed frame in screen coordinates (-1 to 1, y
// up), which the match-move camera reads. The history is dropped when the
// timeline is at its start, at ResetState and when the input goes away.
class VideoTrackFeaturesNode : public VideoProcessingBaseNode
{
public:
    static constexpr uint32_t m_nodeTypeId = 1723;
    static constexpr int32_t kMaxSources = 1000;
    // Below this context time (seconds) tracking restarts every frame.
    static constexpr float kRestartTime = 0.01f;
    // The history's first allocation; it doubles from there.
    static constexpr size_t kFirstHistoryCapacity = 16;

    struct PointSnapshot
    {
        std::vector<Core::Vector2> points;
        int32_t count = 0;
    };

    VideoTrackFeaturesNode();
    ~VideoTrackFeaturesNode() override;

    uint32_t GetNodeTypeId() const override { return VideoProcessingBaseNode::GetNodeTypeId() * m_nodeTypeId; }
    void SubmitRenderJobs(Scenegraph::RenderContext& ctx, Scenegraph::BaseRenderManager* rm) override;
    void ResetState() override;
    int32_t GetInputs(Core::NodeInput** out, int32_t capacity) override;
    int32_t GetEnvelopes(Core::Envelope** out, int32_t capacity) override;
    void Process(RenderContext& ctx, D3D11::RenderTarget*& outColour, D3D11::RenderTarget* inColour) override;

    // A pixel of a width x height frame (x right, y down) in screen
    // coordinates: x / width x 2 - 1, (1 - y / height) x 2 - 1.
    static Core::Vector2 NormalisedPoint(const Core::Vector2& pixel, float width, float height);

    // The point count of the first recorded frame; 0 without frames.
    int32_t GetFeatureCount() const { return m_pointHistory.empty() ? 0 : m_pointHistory.front().count; }
    // Appends one frame's points, already in screen coordinates, while a
    // consumer has asked for the history.
    void RecordSnapshot(const Core::Vector2* points, int32_t count);
    // Reads the current points and their count back from the GPU and
    // appends them as a snapshot; nothing without current points, a count
    // or a previous frame.
    void RecordCurrentPoints();
    void ClearHistory();

    Scenegraph::NodeInput m_featureSourceInput{"Feature Source", kMaxSources};
    Scenegraph::Envelope m_trackingDistanceBias{"Tracking Distance Bias", 0.0f};
    Scenegraph::Envelope m_trackingMaxError{"Tracking Max Error", 1.0f};
    Scenegraph::Envelope m_trackingMaxMove{"Tracking Max Movement Distance Per Frame", 100.0f};

    // One accumulated matching error per point, scores when drawing.
    D3D11::StructuredBufferLease m_statusBuffer;
    // Pixel positions of this frame and of the one before.
    D3D11::StructuredBufferLease m_currentPoints;
    D3D11::StructuredBufferLease m_previousPoints;
    D3D11::RenderTargetLease m_previousFrame;
    // Word 0: the number of valid points.
    D3D11::RawBufferLease m_pointCount;
    // Set by the document side: hands the finder's current points to every
    // tracking step, so that tracked points snap to new features.
    uint32_t m_matchNewPoints = 0;
    // Set by the consumer that reads the history.
    uint8_t m_recordHistory = 0;
    std::vector<PointSnapshot> m_pointHistory;

private:
    // The finder's list and count, when the first source is a finder that
    // has them.
    bool FindSource(D3D11::StructuredBuffer*& points, D3D11::RawBuffer*& count);
    void Track(RenderContext& ctx, D3D11::StructuredBuffer* sourcePoints, D3D11::Texture* frame);
    // The finder's whole list and its count, copied on the GPU; the status
    // starts at 0.
    void Seed(RenderContext& ctx, D3D11::StructuredBuffer* sourcePoints, D3D11::RawBuffer* sourceCount);
    D3D11::RenderTarget* DrawPoints(RenderContext& ctx, D3D11::RenderTarget* input);
    void KeepFrame(RenderContext& ctx, D3D11::RenderTarget* input);
    void DropPoints();

    // CPU copies for the read-back; remade when the list's size changes.
    Core::Ref<D3D11::StructuredBuffer> m_pointsReadBack;
    Core::Ref<D3D11::StructuredBuffer> m_countReadBack;
};

} // namespace Halvenmark::Fwd
