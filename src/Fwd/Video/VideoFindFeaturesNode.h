#pragma once

#include <cstdint>

#include "D3D11/ForwardDeclarations.h"
#include "D3D11/RenderTargetCache.h"
#include "Fwd/Video/VideoProcessingBaseNode.h"
#include "Scenegraph/Graph/Envelope.h"
#include "Scenegraph/Graph/NodeInput.h"

namespace Halvenmark::Fwd {

// Finds corner, edge-junction or edge points of its input, optionally only
// inside 2D regions, keeps them in a GPU point list for other nodes and
// draws them in blue. The point buffer holds float2 image-pixel positions
// behind a hidden counter; the 16-byte count buffer's first word is the
// number of points. Both, and a copy of the last input, stay readable until
// the next Process (feature trackers seed from them, emitters borrow them).
// A restart of the timeline (local time below 0.01 s) drops the points.
class VideoFindFeaturesNode : public VideoProcessingBaseNode
{
public:
    static constexpr uint32_t m_nodeTypeId = 2383;
    static constexpr int32_t kModeCorners = 0;
    static constexpr int32_t kModeEdgeJunctions = 1;
    static constexpr int32_t kModeEdges = 2;
    static constexpr float kRestartTime = 0.01f;
    static constexpr uint32_t kCountBufferBytes = 16;

    VideoFindFeaturesNode();
    ~VideoFindFeaturesNode() override;

    uint32_t GetNodeTypeId() const override { return VideoProcessingBaseNode::GetNodeTypeId() * m_nodeTypeId; }
    void Process(RenderContext& ctx, D3D11::RenderTarget*& outColour, D3D11::RenderTarget* inColour) override;
    // Asks the edge image nodes for their output, drops the points at a
    // restart, then does what every video node does when enabled.
    void SubmitRenderJobs(Scenegraph::RenderContext& ctx, Scenegraph::BaseRenderManager* rm) override;
    int32_t GetInputs(Core::NodeInput** out, int32_t capacity) override;
    int32_t GetEnvelopes(Core::Envelope** out, int32_t capacity) override;
    void ResetState() override;

    Scenegraph::Envelope m_threshold{"Threshold", 0.005f};
    Scenegraph::Envelope m_minimumDistance{"Minimum Distance", 5.0f};
    Scenegraph::Envelope m_edgeJunctionRadius{"Edge Junction Radius", 15.0f};
    Scenegraph::Envelope m_edgeJunctionAngleThreshold{"Edge Junction Angle Threshold", 15.0f};
    Scenegraph::NodeInput m_edgeImageInput{"Edge Image Node", Core::kManyLinkInput};
    Scenegraph::NodeInput m_regionsInput{"Regions", Core::kManyLinkInput};
    // 0 "Corners", 1 "Edge Junctions", 2 "Edges"; written by the wrapper.
    int32_t m_mode = kModeCorners;

    // The point list, its count and the last input, locked in the cache.
    D3D11::StructuredBufferLease m_featureLease;
    D3D11::StructuredBufferLease m_secondBuffer;
    D3D11::RawBufferLease m_countLease;
    D3D11::RenderTargetLease m_lastFrame;
    // What readers take: the held point list and count buffer, null without
    // them. Readers that stand in for the node may set them directly.
    D3D11::StructuredBuffer* m_featurePointBuffer = nullptr;
    D3D11::RawBuffer* m_featureCountBuffer = nullptr;

private:
    void DropFeatures();
    void DropCount();
    // Step 5: the detector of the mode; null for an unknown mode.
    D3D11::StructuredBuffer* FindFeatures(RenderContext& ctx, D3D11::Texture* input, D3D11::Texture* edges);
    // Step 7: the points in blue over transparent black.
    D3D11::RenderTarget* DrawFeatures(RenderContext& ctx, D3D11::Texture* input);
};

} // namespace Halvenmark::Fwd
