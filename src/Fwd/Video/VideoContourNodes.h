#pragma once

#include <cstdint>

#include "D3D11/ForwardDeclarations.h"
#include "D3D11/RenderTargetCache.h"
#include "Fwd/Video/VideoProcessingBaseNode.h"
#include "Scenegraph/Graph/Envelope.h"
#include "Scenegraph/Graph/NodeInput.h"

namespace Halvenmark::Fwd {

// Traces the outlines of the image of the video node linked to "Edge Image
// Node" into a GPU point list whose points link along the outline, with
// straight runs shortened, and draws those links over transparent black in
// a pale red that turns red towards the right edge. The point list stays
// held until the next Process or ResetState. Without an edge image this
// frame the input passes through.
class VideoFindContourEdgesNode : public VideoProcessingBaseNode
{
public:
    static constexpr float kPointColour[4] = {1.0f, 0.7f, 0.7f, 1.0f};

    VideoFindContourEdgesNode();
    ~VideoFindContourEdgesNode() override;

    void Process(RenderContext& ctx, D3D11::RenderTarget*& outColour, D3D11::RenderTarget* inColour) override;
    // Asks the video nodes linked to "Edge Image Node" for their output,
    // then, when active, does what every video node does.
    void SubmitRenderJobs(Scenegraph::RenderContext& ctx, Scenegraph::BaseRenderManager* rm) override;
    void ResetState() override;
    int32_t GetInputs(Core::NodeInput** out, int32_t capacity) override;
    int32_t GetEnvelopes(Core::Envelope** out, int32_t capacity) override;

    Scenegraph::Envelope m_threshold{"Threshold", 0.005f};
    // Listed for the document; the contour operation takes no distance.
    Scenegraph::Envelope m_minimumDistance{"Minimum Distance", 5.0f};
    Scenegraph::NodeInput m_edgeImageInput{"Edge Image Node", Core::kManyLinkInput};
    // The last frame's contour points, locked in the cache; empty when none.
    D3D11::StructuredBufferLease m_contourPoints;
};

// A map of how dense the edges of the input are about each pixel.
class VideoCalculateEdgeDensityNode : public VideoProcessingBaseNode
{
public:
    VideoCalculateEdgeDensityNode();
    ~VideoCalculateEdgeDensityNode() override;

    void Process(RenderContext& ctx, D3D11::RenderTarget*& outColour, D3D11::RenderTarget* inColour) override;
    int32_t GetEnvelopes(Core::Envelope** out, int32_t capacity) override;

    Scenegraph::Envelope m_threshold{"Threshold", 0.05f};
    Scenegraph::Envelope m_scale{"Scale", 10.0f};
    // The smallest share of edge pixels that counts.
    Scenegraph::Envelope m_areaScale{"Area Scale", 1.0f};
};

} // namespace Halvenmark::Fwd
