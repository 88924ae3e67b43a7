#pragma once

#include <cstdint>

#include "Base/Ref.h"
#include "Fwd/Video/VideoProcessingBaseNode.h"
#include "Scenegraph/Graph/Envelope.h"

namespace Halvenmark::Fwd {

// Turns a side-by-side stereo frame (left eye in the left half) into a
// disparity image of one eye's half, or into a foreground mask of what lies
// between the near and far clips, optionally refined by a luminance mask.
// Every frame builds the disparities of both eyes from the current input;
// nothing is carried between frames. Which image leaves the node, first
// match wins: the luminance mask (output-luma-mask), the sixteen error
// planes of one eye tiled 4 x 4 into a fixed 1920 x 1080 image
// (show-disparities), the depth mask (generate-mask, combined with the
// luminance mask when combine-luma-mask is set too), else the disparity of
// the chosen eye (use-right-view). Members that are not envelopes are
// written by the document wrapper.
class VideoDepthFromStereoNode : public VideoProcessingBaseNode
{
public:
    static constexpr uint32_t kShowWidth = 1920;
    static constexpr uint32_t kShowHeight = 1080;

    VideoDepthFromStereoNode();
    ~VideoDepthFromStereoNode() override;

    void Process(RenderContext& ctx, D3D11::RenderTarget*& outColour, D3D11::RenderTarget* inColour) override;
    int32_t GetEnvelopes(Core::Envelope** out, int32_t capacity) override;

    Scenegraph::Envelope m_maxSeparation{"Max Separation", 0.1f};
    Scenegraph::Envelope m_segmentationEdgeThreshold{"Segmentation Edge Threshold", 0.2f};
    Scenegraph::Envelope m_backPlaneBias{"Back Plane Bias", 0.1f};
    Scenegraph::Envelope m_nearClip{"Near Clip", 0.0f};
    Scenegraph::Envelope m_farClip{"Far Clip", 1.0f};
    Scenegraph::Envelope m_lumaMaskHardness{"Luma Mask Hardness", 5.0f};
    Scenegraph::Envelope m_lumaMaskThreshold{"Luma Mask Threshold", 0.2f};
    Scenegraph::Envelope m_lumaMaskApplyThreshold{"Luma Mask Apply Threshold", 0.2f};
    Scenegraph::Envelope m_lumaMaskApplyRange{"Luma Mask Apply Range", 0.2f};

    int32_t m_generateMask = 0;
    int32_t m_showDisparities = 0;
    int32_t m_useRightView = 0;
    int32_t m_outputLumaMask = 0;
    int32_t m_combineLumaMask = 0;
    // Kept for the document side: the passes always weigh
    // VisionProcessingUtils::kDisparityCount candidates, smooth over their
    // fixed pyramid and draw with the shared stereo effect. The wrapper
    // hands the counts on already limited to their ranges.
    static constexpr int32_t kMaxDisparityLevels = 16;
    static constexpr int32_t kMaxBlurIterations = 30;
    Core::Ref<BaseShader> m_shader;
    int32_t m_disparityLevelCount = kMaxDisparityLevels;
    int32_t m_blurIterationCount = 15;

private:
    // One eye's smoothed error array and its disparity image, both locked
    // in the cache until the lease ends.
    struct EyeDisparity
    {
        D3D11::TextureArrayLease errors;
        D3D11::TextureArrayLease smoothed;
        D3D11::RenderTargetLease disparity;
    };
    EyeDisparity EstimateEye(RenderContext& ctx, D3D11::RenderTargetCache& cache, D3D11::Texture* smoothedColour,
                             D3D11::Texture* input, bool leftEye);
    // The luminance mask of the left half; empty unless a flag asks for it.
    D3D11::RenderTargetLease LumaMask(RenderContext& ctx, D3D11::RenderTargetCache& cache, D3D11::Texture* input);
    D3D11::RenderTargetLease ShowDisparities(RenderContext& ctx, D3D11::RenderTargetCache& cache,
                                             D3D11::TextureArray* errors);
    D3D11::RenderTargetLease DepthMask(RenderContext& ctx, D3D11::RenderTargetCache& cache, D3D11::Texture* input,
                                       EyeDisparity& left, EyeDisparity& right, D3D11::Texture* lumaMask);
};

} // namespace Halvenmark::Fwd
