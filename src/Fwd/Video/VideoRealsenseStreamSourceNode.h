#pragma once

#include <cstdint>

#include "Base/Ref.h"
#include "D3D11/RenderTargetCache.h"
#include "Fwd/Video/VideoProcessingBaseNode.h"
#include "Fwd/Video/VideoSourceProcessing.h"
#include "Scenegraph/Graph/Envelope.h"

namespace Halvenmark::D3D11 {
class Realsense2StreamerHandler;
}

namespace Halvenmark::Core {
class Realsense2Streamer;
}

namespace Halvenmark::Fwd {

class VideoRealsenseStreamSourceNode;

using VideoRealsenseStreamProcessingJob = VideoSourceChainJob<VideoRealsenseStreamSourceNode>;

// A source that starts its chain with the depth frames a depth streaming
// server sends to the stream port: the colour image shows the depth clipped
// between the near and far planes (or, with output depth, the depth
// itself), and the secondary image is the depth as R32_FLOAT, both of the
// frame's size. Holes of the raw depth are filled by up to 20 passes first.
// A port without a connection is asked for once; a failed connection is not
// asked for again until the port changes.
class VideoRealsenseStreamSourceNode : public VideoProcessingBaseNode
{
public:
    static constexpr uint32_t m_nodeTypeId = 2293;
    static constexpr int32_t kMaxHoleFillPasses = 20;

    VideoRealsenseStreamSourceNode();
    ~VideoRealsenseStreamSourceNode() override;

    uint32_t GetNodeTypeId() const override { return VideoProcessingBaseNode::GetNodeTypeId() * m_nodeTypeId; }
    void SubmitRenderJobs(Scenegraph::RenderContext& ctx, Scenegraph::BaseRenderManager* rm) override;
    void Update(Scenegraph::RenderContext& ctx, Scenegraph::BaseRenderManager* rm) override;
    using VideoProcessingBaseNode::Update;
    // Gives both kept images back after the base's reset.
    void ResetState() override;
    int32_t GetEnvelopes(Core::Envelope** out, int32_t capacity) override;
    void ProcessInputs(RenderContext& ctx, D3D11::RenderTarget*& outColour, D3D11::RenderTarget*& outSecondary,
                       D3D11::RenderTarget* inColour, D3D11::RenderTarget* inSecondary) override;
    void Process(RenderContext& ctx, D3D11::RenderTarget*& outColour, D3D11::RenderTarget* inColour) override;

    // The job's run: the chain with this node at its top.
    void RunChain(RenderContext& ctx);
    // The render device's streamer handler and the streamer when both exist
    // and the streamer is enabled; else false and both null.
    static bool FindStreamer(D3D11::Realsense2StreamerHandler*& handler, Core::Realsense2Streamer*& streamer);
    // The passes a count asks for: 0 to 20.
    static int32_t HoleFillPasses(int32_t count);

    Core::Ref<VideoRealsenseStreamProcessingJob> m_job;
    // Written by the document wrapper.
    int32_t m_streamPort = 0;
    // The port asked for last; -1 so that the first frame asks.
    int32_t m_lastRequestedPort = -1;
    D3D11::RenderTargetLease m_keptColour;
    D3D11::RenderTargetLease m_keptSecondary;
    Scenegraph::Envelope m_nearPlane{"Near Plane", 0.0f};
    Scenegraph::Envelope m_farPlane{"Far Plane", 1.0f};
    Scenegraph::Envelope m_depthClipHardness{"Depth Clip Hardness", 1.0f};
    Scenegraph::Envelope m_depthScale{"Depth Scale", 1.0f};
    int32_t m_holeFillCount = 1;
    int32_t m_outputDepth = 0;
    // Hole-fill passes the last run drew.
    int32_t m_holeFillPassesRun = 0;

private:
    void Submit(Scenegraph::BaseRenderManager* rm);
    // The stream's depth filled by the passes, as a new locked target of
    // the vision operations' raw depth format; null without a cache.
    D3D11::RenderTargetLease FilledDepth(RenderContext& ctx, D3D11::Texture* streamDepth);
};

} // namespace Halvenmark::Fwd
