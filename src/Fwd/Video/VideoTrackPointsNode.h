#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "Base/Ref.h"
#include "Core/Math/Keyframe.h"
#include "Core/Math/Vector.h"
#include "D3D11/ForwardDeclarations.h"
#include "D3D11/RenderTargetCache.h"
#include "Fwd/Render/RenderJob.h"
#include "Fwd/Video/VideoProcessingBaseNode.h"
#include "Scenegraph/Graph/Envelope.h"
#include "Scenegraph/Graph/NodeInput.h"

namespace Halvenmark::Fwd {

class VideoTrackPointsNode;

// Draws the point tracker's seed points and recorded tracks into the
// viewport after the frame.
class VideoTrackPointsVisualiseJob : public RenderJob
{
public:
    static constexpr int32_t kOrder = 5000;

    explicit VideoTrackPointsVisualiseJob(VideoTrackPointsNode* node) : m_node(node) {}

    int32_t GetOrder() override { return kOrder; }
    void Execute(RenderContext& ctx, RenderManager* renderManager) override;

    // Not counted: the node owns the job.
    VideoTrackPointsNode* m_node = nullptr;
};

// Tracks points chosen in the scene through a video: the points of linked
// 2D regions and the world x and y of linked scene nodes are gathered and
// uploaded once, then moved every frame by block matching the new frame
// against the previous one. The output is the tracked points drawn in green
// on a transparent image; on request the node records per point keyframed X
// and Y tracks over time.
class VideoTrackPointsNode : public VideoProcessingBaseNode
{
public:
    static constexpr int32_t kMaxPointSources = 1000;
    static constexpr uint32_t kRegionPrime = 1733;
    static constexpr uint32_t kOpticalFlowPrime = 587;

    // One point's recorded path: one-channel keyframe sets of x and y.
    struct Track
    {
        std::unique_ptr<Core::Keyframe> x;
        std::unique_ptr<Core::Keyframe> y;
    };

    VideoTrackPointsNode();
    ~VideoTrackPointsNode() override;

    void SubmitRenderJobs(Scenegraph::RenderContext& ctx, Scenegraph::BaseRenderManager* rm) override;
    void ResetState() override;
    int32_t GetInputs(Core::NodeInput** out, int32_t capacity) override;
    int32_t GetEnvelopes(Core::Envelope** out, int32_t capacity) override;
    void Process(RenderContext& ctx, D3D11::RenderTarget*& outColour, D3D11::RenderTarget* inColour) override;

    // Reads the tracked points back and sets a key at the time (seconds)
    // on each point's X and Y track, making the tracks it lacks.
    void RecordTracks(float time);
    void ClearTracks();

    // A point in screen coordinates (-1 to 1, y up) as a pixel of a width x
    // height frame (x right, y down), and back.
    static Core::Vector2 ToPixel(const Core::Vector2& point, float width, float height);
    static Core::Vector2 FromPixel(const Core::Vector2& pixel, float width, float height);

    Scenegraph::NodeInput m_pointsInput{"Points", kMaxPointSources};
    Scenegraph::NodeInput m_opticalFlowInput{"Optical Flow", 1};
    Scenegraph::Envelope m_trackingMaxError{"Tracking Max Error", 1.0f};
    Scenegraph::Envelope m_trackingMaxMove{"Tracking Max Movement Distance Per Frame", 100.0f};

    Core::Ref<VideoTrackPointsVisualiseJob> m_visualiseJob;
    // Screen coordinates of the gathered points; empty until gathered.
    std::vector<Core::Vector2> m_seedPoints;
    std::vector<Core::Vector2> m_readBackPoints;
    Core::Ref<D3D11::StructuredBuffer> m_seedBuffer;
    Core::Ref<D3D11::StructuredBuffer> m_readBackCopy;
    Core::Ref<D3D11::RawBuffer> m_pointCount;
    D3D11::StructuredBufferLease m_currentPoints;
    D3D11::StructuredBufferLease m_previousPoints;
    D3D11::RenderTargetLease m_previousFrame;
    // The job is queued only while this is set.
    uint32_t m_visualise = 1;
    std::vector<Track> m_tracks;

private:
    // Step 1: the points of the linked nodes, uploaded in pixels.
    void Gather(RenderContext& ctx, D3D11::Texture* frame);
    void Upload(uint32_t width, uint32_t height);
    // Step 2: one block-matching step from the current list.
    void TrackPoints(RenderContext& ctx, D3D11::Texture* frame, D3D11::StructuredBuffer* status);
    // Sets the key on the set, replacing a key at the same time.
    static void SetKey(Core::Keyframe& keys, float time, float value);

    // The size of the last frame that had one, for recording without one.
    uint32_t m_lastWidth = 0;
    uint32_t m_lastHeight = 0;
};

} // namespace Halvenmark::Fwd
