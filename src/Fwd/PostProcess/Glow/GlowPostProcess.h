#pragma once

#include <cstdint>

#include "Base/Ref.h"
#include "Core/Math/Vector.h"
#include "D3D11/SharedObjects.h"
#include "Fwd/Inputs/ImageNodeInput.h"
#include "Fwd/PostProcess/Core/BasePostProcessNode.h"
#include "Scenegraph/Graph/NodeInput.h"

namespace Halvenmark::Fwd {

// Blooms the bright parts of a layer's image: the image is thresholded
// while it is halved, a chain of ever smaller copies is blurred with a
// separable seven-tap Gaussian whose width may differ per colour channel,
// each blurred level is added onto the next larger one ("Softness"), and
// the largest is composited over the input with the post blend modes. On
// the G-buffer path only the pixels of the affected objects glow, weighted
// by their material's glow amount; a mask image scales the blend amount.
class GlowPostProcess : public BasePostProcessNode
{
public:
    static constexpr const char* kEffectName = "GlowShader";
    static constexpr int32_t kDefaultDownsampleCount = 6;
    static constexpr int32_t kMaxLevels = 8;
    // Levels narrower or lower than this are not made.
    static constexpr uint32_t kMinLevelSide = 4;
    // Below this width a channel is not blurred: the Gaussian's weights
    // would be infinite at the centre and 0/0 around it.
    static constexpr float kMinBlurWidth = 0.001f;

    // The taps of one pass: index k holds the weights of distance 3 - k,
    // one component per channel (r, g, b, a).
    struct BlurWeights
    {
        Core::Vector4 taps[4];
    };
    struct LevelSize
    {
        uint32_t width = 0;
        uint32_t height = 0;
    };

    GlowPostProcess();
    ~GlowPostProcess() override;

    void Execute(RenderContext& ctx, RenderManager* renderManager) override;
    void Render(D3D11::RenderTarget*& inOut, RenderContext& ctx) override;
    using BasePostProcessNode::Render;
    // Asks a video-processing mask source for its image this frame, then
    // submits as every effect does.
    void SubmitRenderJobs(Scenegraph::RenderContext& ctx, Scenegraph::BaseRenderManager* rm) override;
    // "Active", "Blend Amount", then the nine of the glow.
    int32_t GetEnvelopes(Core::Envelope** out, int32_t capacity) override;
    // "Glow Mask Image", "Affected Objects", then the base's.
    int32_t GetInputs(Core::NodeInput** out, int32_t capacity) override;
    Core::BaseNode* CreateClone() override;

    // The seven normalised taps of a pass of base width `shaping`, the
    // shifts added for the colour channels (alpha takes the base width).
    static BlurWeights ComputeBlurWeights(float shaping, float shiftRed, float shiftGreen, float shiftBlue);
    // The weights of one channel of width sigma, index k for distance 3 - k.
    static void ChannelWeights(float sigma, float out[4]);
    // The levels made from an input of that size: (w >> j, h >> j) for
    // j = 1 up to `count` (at most 8), those with a side below 4 left out.
    // Returns how many were written into `out`.
    static int32_t PlanLevels(uint32_t width, uint32_t height, int32_t count, LevelSize (&out)[kMaxLevels]);

    Scenegraph::NodeInput m_affectedObjects{"Affected Objects", 1000};
    ImageNodeInput m_glowMaskImage{"Glow Mask Image", 1000};
    Scenegraph::Envelope m_intensity{"Intensity", 0.0f};
    Scenegraph::Envelope m_blurScale{"Blur Scale", 0.0f};
    Scenegraph::Envelope m_threshold{"Threshold", 0.0f};
    Scenegraph::Envelope m_softness{"Softness", 0.0f};
    Scenegraph::Envelope m_blurShapingX{"Blur Shaping X", 1.0f};
    Scenegraph::Envelope m_blurShapingY{"Blur Shaping Y", 1.0f};
    Scenegraph::Envelope m_chromaticShiftRed{"Chromatic Shift Red", 0.0f};
    Scenegraph::Envelope m_chromaticShiftGreen{"Chromatic Shift Green", 0.0f};
    Scenegraph::Envelope m_chromaticShiftBlue{"Chromatic Shift Blue", 0.0f};
    int32_t m_downsampleCount = kDefaultDownsampleCount;
    // 0 "RGB", anything else "Luminance".
    int32_t m_thresholdMode = 0;

protected:
    BaseShader* GetBuiltInShader() override;

private:
    // Binds the G-buffer of the first layer when the masked first level
    // applies; true when it does.
    bool BindMaskedSource(RenderManager* renderManager, RenderContext& ctx);

    D3D11::SharedRef<BaseShader> m_builtInShader;
};

} // namespace Halvenmark::Fwd
