#pragma once

#include <cstdint>

#include "Fwd/Inputs/ImageNodeInput.h"
#include "Fwd/PostProcess/Core/BaseImagePostProcessNode.h"
#include "Fwd/Render/VisionProcessingUtils.h"
#include "Scenegraph/Graph/Envelope.h"

namespace Halvenmark::Fwd {

// What the per-pixel level and channel effects share: each runs one pass
// of the shared vision effect on the layer's image, mixing its result over
// the pixel by the plain "Blend Amount" (no blend step of the image
// effects). The effects that composite hand the pass's result to the
// median's composite step, which combines it with the input through the
// render manager's blend state of "Blend Mode (RGB)"; the others take the
// pass's result as the new image.
class LevelOperationNode : public BaseImagePostProcessNode
{
public:
    ~LevelOperationNode() override;

    // Nothing while inactive or "Active" is below 0.1, without an image or
    // a cache, or when the pass yields no target.
    void Render(D3D11::RenderTarget*& inOut, RenderContext& ctx) override;
    using BaseImagePostProcessNode::Render;

protected:
    explicit LevelOperationNode(bool composites) : m_composites(composites) {}
    // The pass on `input` at the blend amount: a new locked target, or null.
    virtual D3D11::RenderTarget* RunOperation(D3D11::Texture* input, RenderContext& ctx, float amount) = 0;

private:
    const bool m_composites;
};

// Quantises each pixel's mean brightness to "Level Count" levels, keeping
// hue and saturation; alpha stays. Runs on the level effect of its own.
class BitCrushPostProcessNode : public LevelOperationNode
{
public:
    static constexpr const char* kEffectKey = "LevelOperationNode/LevelOperationsShader";

    BitCrushPostProcessNode();
    // "Active", "Blend Amount", "Level Count".
    int32_t GetEnvelopes(Core::Envelope** out, int32_t capacity) override;
    Core::BaseNode* CreateClone() override { return new BitCrushPostProcessNode(); }

    Scenegraph::Envelope m_levelCount{"Level Count", 8.0f};

protected:
    D3D11::RenderTarget* RunOperation(D3D11::Texture* input, RenderContext& ctx, float amount) override;
};

// Equalises the luminance between the bins of "Min Level" and "Max Level":
// a 256-bin histogram and its running sum are built on the GPU, and each
// pixel becomes the grey share of the range's pixels at or below its bin,
// an RGBA8 image that the composite step combines with the input.
class HistogramNormalisePostProcessNode : public LevelOperationNode
{
public:
    HistogramNormalisePostProcessNode();
    // "Active", "Blend Amount", "Min Level", "Max Level".
    int32_t GetEnvelopes(Core::Envelope** out, int32_t capacity) override;
    Core::BaseNode* CreateClone() override { return new HistogramNormalisePostProcessNode(); }

    Scenegraph::Envelope m_minLevel{"Min Level", 0.0f};
    Scenegraph::Envelope m_maxLevel{"Max Level", 0.0f};

protected:
    D3D11::RenderTarget* RunOperation(D3D11::Texture* input, RenderContext& ctx, float amount) override;
};

// Keeps the pixels below, above or around a luminance threshold; the
// others fade over "Falloff Range" with the power "Falloff Power". Kept
// pixels show their colour normalised to unit luminance, or the weight as
// a grey mask in "Mask" output.
class ThresholdPostProcessNode : public LevelOperationNode
{
public:
    enum Mode : int32_t
    {
        kBelow = 0,
        kAbove = 1,
        kBand = 2,
    };
    enum OutputMode : int32_t
    {
        kColour = 0,
        kMask = 1,
    };

    ThresholdPostProcessNode() : LevelOperationNode(true) {}
    // "Active", "Blend Amount", "Threshold", "Falloff Range", "Falloff Power".
    int32_t GetEnvelopes(Core::Envelope** out, int32_t capacity) override;
    Core::BaseNode* CreateClone() override { return new ThresholdPostProcessNode(); }

    Scenegraph::Envelope m_threshold{"Threshold", 0.0f};
    Scenegraph::Envelope m_falloffRange{"Falloff Range", 0.0f};
    Scenegraph::Envelope m_falloffPower{"Falloff Power", 0.0f};
    int32_t m_mode = kBelow;
    int32_t m_outputMode = kColour;

protected:
    D3D11::RenderTarget* RunOperation(D3D11::Texture* input, RenderContext& ctx, float amount) override;
};

// Maps "In Min".."In Max" linearly onto "Out Min".."Out Max" on all four
// channels, clamped to the range when "Clamp Range" is on. Equal in values
// make a step at "In Min".
class RangeRemapPostEffectNode : public LevelOperationNode
{
public:
    RangeRemapPostEffectNode() : LevelOperationNode(true) {}
    // "Active", "Blend Amount", "In Min", "In Max", "Out Min", "Out Max".
    int32_t GetEnvelopes(Core::Envelope** out, int32_t capacity) override;
    Core::BaseNode* CreateClone() override { return new RangeRemapPostEffectNode(); }

    Scenegraph::Envelope m_inMin{"In Min", 0.0f};
    Scenegraph::Envelope m_inMax{"In Max", 0.0f};
    Scenegraph::Envelope m_outMin{"Out Min", 0.0f};
    Scenegraph::Envelope m_outMax{"Out Max", 0.0f};
    int32_t m_clampRange = 0;

protected:
    D3D11::RenderTarget* RunOperation(D3D11::Texture* input, RenderContext& ctx, float amount) override;
};

// Routes the channels: each output channel takes red, green, blue, alpha,
// the mean of red, green and blue, one or zero. No amount applies.
class SwizzlePostProcessNode : public LevelOperationNode
{
public:
    SwizzlePostProcessNode() : LevelOperationNode(false) {}
    Core::BaseNode* CreateClone() override { return new SwizzlePostProcessNode(); }

    // Source codes of red, green, blue and alpha.
    int32_t m_channelSources[4] = {0, 1, 2, 3};

protected:
    D3D11::RenderTarget* RunOperation(D3D11::Texture* input, RenderContext& ctx, float amount) override;
};

// Looks each pixel's mean brightness up in a palette's middle row: the
// first texture linked to "Source Image", else the palette texture set by
// the wrapper. Without a palette the image stays; alpha is kept.
class RecolourPostProcessingNode : public LevelOperationNode
{
public:
    RecolourPostProcessingNode() : LevelOperationNode(false) {}
    // "Active", "Blend Amount", "Input Scale", "Input Offset".
    int32_t GetEnvelopes(Core::Envelope** out, int32_t capacity) override;
    // "Source Image", then the base's.
    int32_t GetInputs(Core::NodeInput** out, int32_t capacity) override;
    // Asks every linked video-processing node for its output this frame.
    void Evaluate(Scenegraph::BaseNode* parent, Scenegraph::TransformState& ctx) override;
    // The first linked node when it is a video-processing node, else none.
    int32_t GetVideoProcessingInputs(Scenegraph::BaseNode** out, int32_t capacity) override;
    Core::BaseNode* CreateClone() override { return new RecolourPostProcessingNode(); }

    // The palette linked to "Source Image", else m_paletteTexture.
    D3D11::Texture* Palette() const;

    D3D11::Texture* m_paletteTexture = nullptr;
    ImageNodeInput m_sourceImage{"Source Image", 1000};
    Scenegraph::Envelope m_inputScale{"Input Scale", 1.0f};
    Scenegraph::Envelope m_inputOffset{"Input Offset", 0.0f};

protected:
    D3D11::RenderTarget* RunOperation(D3D11::Texture* input, RenderContext& ctx, float amount) override;
};

// Normals from the Sobel gradient of the luminance, "Depth Scale" as the z
// of the unnormalised normal, each axis inverted by its bit of
// m_invertFlags; an RGBA8 image of n x 0.5 + 0.5, opaque.
class GenerateNormalMapPostProcessNode : public LevelOperationNode
{
public:
    static constexpr int32_t kInvertX = 1;
    static constexpr int32_t kInvertY = 2;
    static constexpr int32_t kInvertZ = 4;

    GenerateNormalMapPostProcessNode() : LevelOperationNode(false) {}
    // "Active", "Blend Amount", "Depth Scale".
    int32_t GetEnvelopes(Core::Envelope** out, int32_t capacity) override;
    Core::BaseNode* CreateClone() override { return new GenerateNormalMapPostProcessNode(); }

    // -1 for each inverted axis, else 1.
    Core::Vector3 NormalScale() const;

    Scenegraph::Envelope m_depthScale{"Depth Scale", 0.0f};
    int32_t m_invertFlags = 0;

protected:
    D3D11::RenderTarget* RunOperation(D3D11::Texture* input, RenderContext& ctx, float amount) override;
};

} // namespace Halvenmark::Fwd
