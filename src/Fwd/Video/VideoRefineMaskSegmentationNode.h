#pragma once

#include <cstdint>
#include <memory>

#include "D3D11/ForwardDeclarations.h"
#include "D3D11/RenderTargetCache.h"
#include "Fwd/Inputs/ImageNodeInput.h"
#include "Fwd/Video/SegmentationFilter.h"
#include "Fwd/Video/VideoProcessingBaseNode.h"
#include "Scenegraph/Graph/Envelope.h"

namespace Halvenmark::Fwd {

// Refines a rough foreground mask (the "Mask Image", else the input's
// alpha) into one that follows the image's edges, with the segmentation
// filter's edge-aware refinement run over several levels and iterations.
// With an optical-flow image it also carries last frame's refined mask
// forward along last frame's velocities, blends it in for temporal
// stability, and refines the velocities the same way. The output is the
// refined mask, the colour with the mask as alpha, or the velocities shown
// as colour.
class VideoRefineMaskSegmentationNode : public VideoProcessingBaseNode
{
public:
    static constexpr uint32_t m_nodeTypeId = 2237;
    static constexpr int32_t kMinIterations = 1;
    static constexpr int32_t kMaxIterations = 64;
    static constexpr int32_t kMinLevels = 1;
    static constexpr int32_t kMaxLevels = 7;
    // The weight of the reprojected previous mask in the temporal blend.
    static constexpr float kTemporalBlendAlpha = 0.98f;
    // The node blend mode of the temporal blend ("Blend").
    static constexpr int32_t kTemporalBlendMode = 1;

    enum OutputMode : int32_t
    {
        kMaskOutput = 0,
        kColourWithMaskAlpha = 1,
        kVelocityOutput = 2,
    };

    VideoRefineMaskSegmentationNode();
    ~VideoRefineMaskSegmentationNode() override;

    uint32_t GetNodeTypeId() const override { return VideoProcessingBaseNode::GetNodeTypeId() * m_nodeTypeId; }
    // The base's reset, then the previous mask and velocity go back.
    void ResetState() override;
    int32_t GetInputs(Core::NodeInput** out, int32_t capacity) override;
    int32_t GetEnvelopes(Core::Envelope** out, int32_t capacity) override;
    void Process(RenderContext& ctx, D3D11::RenderTarget*& outColour, D3D11::RenderTarget* inColour) override;

    // Puts another filter in place of the node's own (null keeps the one
    // it has).
    void SetFilter(std::unique_ptr<SegmentationFilter> filter);
    SegmentationFilter& GetFilter() const { return *m_segmentationFilter; }

    // The iterations and levels a frame runs, after clamping.
    int32_t IterationCount() const;
    int32_t LevelCount() const;

    // Held through a pointer, so that a filter with other passes can stand
    // in; the node always has one.
    std::unique_ptr<SegmentationFilter> m_segmentationFilter;
    ImageNodeInput m_maskImageInput{"Mask Image", 1};
    ImageNodeInput m_opticalFlowInput{"Optical Flow Node", 1};
    // Last frame's refined mask and velocities, held until the next frame.
    D3D11::RenderTargetLease m_previousMask;
    D3D11::RenderTargetLease m_previousVelocity;
    Scenegraph::Envelope m_edgeSharpness{"Edge Sharpness", 3.0f};
    int32_t m_iterations = 8;
    int32_t m_downsampleLevels = 4;
    int32_t m_outputMode = kMaskOutput;
    // The second image image inputs take: this frame's refined velocities
    // (the previous velocity's texture); null without.
    D3D11::Texture* m_secondaryTexture = nullptr;

private:
    // Steps 3 to 5: the rough velocity and mask, blended with last frame's.
    void PrepareRoughImages(RenderContext& ctx, D3D11::RenderTarget* mask, D3D11::RenderTarget* velocity,
                            D3D11::Texture* input, D3D11::Texture* maskSource, D3D11::Texture* flow);
    void RefineMaskImage(RenderContext& ctx, D3D11::RenderTargetLease& mask, D3D11::Texture* input);
    void RefineVelocityImage(RenderContext& ctx, D3D11::RenderTargetLease& velocity, D3D11::Texture* mask,
                             D3D11::Texture* input);
    // Steps 8 and 9: the images kept for the next frame and the output.
    void KeepAndOutput(RenderContext& ctx, D3D11::RenderTarget*& outColour, D3D11::Texture* mask,
                       D3D11::Texture* velocity, D3D11::Texture* input);
    void DropPrevious();
};

} // namespace Halvenmark::Fwd
