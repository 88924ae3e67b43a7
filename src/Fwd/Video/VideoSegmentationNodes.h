#pragma once

#include <cstdint>

#include "Core/Math/Colour.h"
#include "D3D11/ForwardDeclarations.h"
#include "Fwd/Video/VideoProcessingBaseNode.h"
#include "Scenegraph/Graph/Envelope.h"
#include "Scenegraph/Graph/NodeInput.h"

namespace Halvenmark::Scenegraph {
class Region2DNode;
}

namespace Halvenmark::Fwd {

// The video nodes that cut the chain's image into regions or masks: colour
// segmentation of an edge image, fitting to the bounds of a colour, masks by
// 2D regions and by a key colour. None keeps anything between frames; a
// Process that makes nothing passes its input on. Members that are not
// envelopes are written by the document wrappers.

// Grows colour regions from the colour image, stopped by the edges of the
// input: the colour image is the output of the first video node linked to
// "Colour Image", else the input itself.
class VideoSegmentationNode : public VideoProcessingBaseNode
{
public:
    static constexpr uint32_t m_nodeTypeId = 1613;

    VideoSegmentationNode();
    ~VideoSegmentationNode() override;

    uint32_t GetNodeTypeId() const override { return VideoProcessingBaseNode::GetNodeTypeId() * m_nodeTypeId; }
    void Process(RenderContext& ctx, D3D11::RenderTarget*& outColour, D3D11::RenderTarget* inColour) override;
    int32_t GetInputs(Core::NodeInput** out, int32_t capacity) override;
    int32_t GetEnvelopes(Core::Envelope** out, int32_t capacity) override;

    Scenegraph::NodeInput m_colourImageInput{"Colour Image", Core::kManyLinkInput};
    Scenegraph::Envelope m_edgeThreshold{"Edge Threshold", 0.05f};
    // Segmentation passes.
    int32_t m_iterations = 20;
};

// Reads a segmentation node; it makes no image of its own, so its input
// passes on.
class VideoAggregateBySegmentNode : public VideoProcessingBaseNode
{
public:
    VideoAggregateBySegmentNode();
    ~VideoAggregateBySegmentNode() override;

    void Process(RenderContext& ctx, D3D11::RenderTarget*& outColour, D3D11::RenderTarget* inColour) override;
    int32_t GetInputs(Core::NodeInput** out, int32_t capacity) override;
    int32_t GetEnvelopes(Core::Envelope** out, int32_t capacity) override;

    Scenegraph::NodeInput m_segmentationNodeInput{"Segmentation Node", Core::kSingleLinkInput};
    Scenegraph::Envelope m_frameRate{"Frame Rate", 30.0f};
    Scenegraph::Envelope m_motionBlurAmount{"Motion Blur Amount", 1.0f};
    // Whether fully transparent pixels are left out of each segment's
    // values (written by the wrapper).
    int32_t m_ignoreTransparentPixels = 0;
};

// Finds the bounding box of the pixels near the bounds colour in the image
// of the last active video node linked to "Bounds Source Image" and fits the
// input into the square around it. Without such a source there is no
// output.
class VideoFitToColourBoundsNode : public VideoProcessingBaseNode
{
public:
    VideoFitToColourBoundsNode();
    ~VideoFitToColourBoundsNode() override;

    void Process(RenderContext& ctx, D3D11::RenderTarget*& outColour, D3D11::RenderTarget* inColour) override;
    // When enabled, asks the active video nodes linked to "Bounds Source
    // Image" for their output, then does what every video node does.
    void SubmitRenderJobs(Scenegraph::RenderContext& ctx, Scenegraph::BaseRenderManager* rm) override;
    int32_t GetInputs(Core::NodeInput** out, int32_t capacity) override;
    int32_t GetEnvelopes(Core::Envelope** out, int32_t capacity) override;

    // The last active video node of "Bounds Source Image"; null for none.
    VideoProcessingBaseNode* BoundsSource() const;

    Scenegraph::NodeInput m_boundsSourceInput{"Bounds Source Image", Core::kManyLinkInput};
    Core::Colour m_boundsColour{0.0f, 0.0f, 0.0f, 0.0f};
    Scenegraph::Envelope m_threshold{"Threshold", 0.0f};
};

// Masks the image by the polygons of the 2D region nodes linked to
// "Regions" that are active at the scene time: a hard mask, or with erosion
// a mask softened by the distance from its edge and the colour difference.
// Without an active region nothing is written and the images pass on.
class VideoRegionMaskNode : public VideoProcessingBaseNode
{
public:
    // Regions taken per frame; the active ones past these are ignored.
    static constexpr int32_t kMaxRegions = 128;

    VideoRegionMaskNode();
    ~VideoRegionMaskNode() override;

    void Process(RenderContext& ctx, D3D11::RenderTarget*& outColour, D3D11::RenderTarget* inColour) override;
    // The colour image by the rule of Process; the second image always by
    // the hard mask.
    void ProcessInputs(RenderContext& ctx, D3D11::RenderTarget*& outColour, D3D11::RenderTarget*& outSecondary,
                       D3D11::RenderTarget* inColour, D3D11::RenderTarget* inSecondary) override;
    int32_t GetInputs(Core::NodeInput** out, int32_t capacity) override;
    int32_t GetEnvelopes(Core::Envelope** out, int32_t capacity) override;

    // The first kMaxRegions region nodes of "Regions" active at the scene
    // time, in link order, their points brought up to date; their count.
    int32_t GatherRegions(const RenderContext& ctx, Scenegraph::Region2DNode* (&regions)[kMaxRegions]);

    Scenegraph::NodeInput m_regionsInput{"Regions", Core::kManyLinkInput};
    int32_t m_outputMaskOnly = 0;
    int32_t m_erosionActive = 0;
    int32_t m_invertMask = 0;
    int32_t m_maskBlendMode = 0;
    Scenegraph::Envelope m_distanceFromMaskEdge{"Distance From Mask Edge", 0.0f};
    Scenegraph::Envelope m_colourDifference{"Colour Difference", 0.0f};
    Scenegraph::Envelope m_hardness{"Hardness", 0.0f};
    Core::Colour m_backgroundColour{0.0f, 0.0f, 0.0f, 0.0f};
    Core::Colour m_foregroundColour{1.0f, 1.0f, 1.0f, 1.0f};

private:
    // The mask of one image by the gathered regions.
    D3D11::RenderTarget* Mask(RenderContext& ctx, D3D11::Texture* image, Scenegraph::Region2DNode* const* regions,
                              int32_t count, bool erode);
};

// Masks the image by each pixel's distance to the key colour, in one pass.
// It shows no preview and asks nothing of its image inputs.
class VideoKeyColourMaskNode : public VideoProcessingBaseNode
{
public:
    VideoKeyColourMaskNode();
    ~VideoKeyColourMaskNode() override;

    void Process(RenderContext& ctx, D3D11::RenderTarget*& outColour, D3D11::RenderTarget* inColour) override;
    // Masks the second image and the colour image, each when present.
    void ProcessInputs(RenderContext& ctx, D3D11::RenderTarget*& outColour, D3D11::RenderTarget*& outSecondary,
                       D3D11::RenderTarget* inColour, D3D11::RenderTarget* inSecondary) override;
    // Queues nothing: no preview job and no refresh of the image inputs.
    void SubmitRenderJobs(Scenegraph::RenderContext& ctx, Scenegraph::BaseRenderManager* rm) override;
    // The base's reset of a disabled or finished node alone: the scene's
    // Update would otherwise queue the preview this node never shows.
    void Update(Scenegraph::RenderContext& ctx, Scenegraph::BaseRenderManager* rm) override;
    using VideoProcessingBaseNode::Update;
    // "Colour Difference" and "Hardness" only.
    int32_t GetEnvelopes(Core::Envelope** out, int32_t capacity) override;

    int32_t m_outputMaskOnly = 0;
    int32_t m_invertMask = 0;
    // Kept for the document; this node does not read it.
    int32_t m_maskBlendMode = 0;
    Scenegraph::Envelope m_colourDifference{"Colour Difference", 0.0f};
    Scenegraph::Envelope m_hardness{"Hardness", 0.0f};
    Core::Colour m_keyColour{0.0f, 0.0f, 0.0f, 0.0f};

private:
    D3D11::RenderTarget* Mask(RenderContext& ctx, D3D11::Texture* image);
};

} // namespace Halvenmark::Fwd
