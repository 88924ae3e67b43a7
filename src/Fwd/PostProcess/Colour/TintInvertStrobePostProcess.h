#pragma once

#include <cstdint>

#include "Base/Ref.h"
#include "Core/Math/Colour.h"
#include "D3D11/SharedObjects.h"
#include "Fwd/PostProcess/Core/BasePostProcessNode.h"
#include "Scenegraph/Graph/Envelope.h"

namespace Halvenmark::Fwd {

// Blends a constant colour over the layer with the post blend. The result
// is a single-sampled image whatever the layer's sample count.
class TintPostProcess : public BasePostProcessNode
{
public:
    static constexpr const char* kEffectName = "TintPostProcessShader";

    TintPostProcess();
    ~TintPostProcess() override;

    void Execute(RenderContext& ctx, RenderManager* renderManager) override;
    void Render(D3D11::RenderTarget*& inOut, RenderContext& ctx) override;
    using BasePostProcessNode::Render;
    // "Active", "Blend Amount", "Colour R", "Colour G", "Colour B",
    // "Colour A", "Colour".
    int32_t GetEnvelopes(Core::Envelope** out, int32_t capacity) override;
    Core::BaseNode* CreateClone() override;

    Scenegraph::Envelope m_colourR{"Colour R", 1.0f};
    Scenegraph::Envelope m_colourG{"Colour G", 1.0f};
    Scenegraph::Envelope m_colourB{"Colour B", 1.0f};
    Scenegraph::Envelope m_colourA{"Colour A", 1.0f};
    // Its channels are the four envelopes above.
    Scenegraph::ColourEnvelope m_colour{"Colour"};

protected:
    BaseShader* GetBuiltInShader() override;

private:
    Core::Ref<BaseGeometry> m_triangle;
    D3D11::SharedRef<BaseShader> m_builtInShader;
};

// Blends one minus the layer, on all four channels, over the layer with the
// post blend.
class InvertPostProcess : public BasePostProcessNode
{
public:
    static constexpr const char* kEffectName = "InvertPostProcessShader";

    InvertPostProcess();
    ~InvertPostProcess() override;

    void Execute(RenderContext& ctx, RenderManager* renderManager) override;
    void Render(D3D11::RenderTarget*& inOut, RenderContext& ctx) override;
    using BasePostProcessNode::Render;
    Core::BaseNode* CreateClone() override;

protected:
    BaseShader* GetBuiltInShader() override;

private:
    D3D11::SharedRef<BaseShader> m_builtInShader;
};

// Replaces the layer's colour, on alternate periods of a frame count or of
// time, with a constant colour or that colour minus the image; alpha stays.
class StrobePostProcess : public BasePostProcessNode
{
public:
    static constexpr const char* kEffectName = "StrobePostProcessShader";

    enum BlendMode : int32_t
    {
        kConstantColour = 0,
        kInvert = 1,
    };
    enum TimeMode : int32_t
    {
        kFramesPerStrobe = 0,
        kStrobesPerSecond = 1,
    };

    // Whether the strobe shows: in frames mode while (frame counter / the
    // integer part of the rate) is odd, a rate below 1 never; in seconds
    // mode while the integer part of rate x time is odd.
    static bool StrobeShows(int32_t timeMode, float rate, uint32_t frameCounter, float time);

    StrobePostProcess();
    ~StrobePostProcess() override;

    void Execute(RenderContext& ctx, RenderManager* renderManager) override;
    // Draws in the periods the strobe shows; the frame counter then grows
    // by one whenever time advances, drawn or not.
    void Render(D3D11::RenderTarget*& inOut, RenderContext& ctx) override;
    using BasePostProcessNode::Render;
    // "Active", "Blend Amount", "Rate".
    int32_t GetEnvelopes(Core::Envelope** out, int32_t capacity) override;
    Core::BaseNode* CreateClone() override;

    Scenegraph::Envelope m_rate{"Rate", 0.0f};
    int32_t m_strobeBlendMode = kConstantColour;
    int32_t m_timeMode = kFramesPerStrobe;
    Core::Colour m_strobeColour{1.0f, 1.0f, 1.0f, 1.0f};
    // Frames rendered while time advanced; never reset.
    uint32_t m_frameCounter = 0;

protected:
    BaseShader* GetBuiltInShader() override;

private:
    Core::Ref<BaseGeometry> m_triangle;
    D3D11::SharedRef<BaseShader> m_builtInShader;
};

} // namespace Halvenmark::Fwd
