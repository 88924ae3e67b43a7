#pragma once

#include <cstdint>

#include "Base/Ref.h"
#include "Core/Math/Matrix.h"
#include "D3D11/SharedObjects.h"
#include "Fwd/PostProcess/Core/BasePostProcessNode.h"

namespace Halvenmark::Fwd {

// Colour correction in one full-screen pass: a three-point curve per colour
// channel with a scale per channel, levels (input black and white, gamma,
// output black and white), then a colour matrix built here from
// brightness, contrast, saturation and hue. The result is blended over the
// layer's pixel with the post blend.
class ColourCorrectionNode : public BasePostProcessNode
{
public:
    static constexpr const char* kEffectName = "ColourCorrectShader";
    static constexpr const char* kTechnique = "ColourCorrect";

    ColourCorrectionNode();
    ~ColourCorrectionNode() override;

    void Execute(RenderContext& ctx, RenderManager* renderManager) override;
    void Render(D3D11::RenderTarget*& inOut, RenderContext& ctx) override;
    using BasePostProcessNode::Render;
    // "Active", "Blend Amount", the levels, then the red, green and blue
    // scale and curve points, then "Saturation", "Brightness", "Contrast",
    // "Hue" (23).
    int32_t GetEnvelopes(Core::Envelope** out, int32_t capacity) override;
    Core::BaseNode* CreateClone() override;

    // The colour matrix for row vectors: brightness first, then contrast
    // about 0.5 (its offset in the fourth row, so it scales with the
    // pixel's alpha), saturation with the luminance weights, and last a
    // rotation of `hue` radians about the grey axis.
    static Core::Matrix ColourMatrix(float brightness, float contrast, float saturation, float hue);
    // The matrix of the current envelope values.
    Core::Matrix CurrentColourMatrix() const;

    Scenegraph::Envelope m_inWhite{"In White", 1.0f};
    Scenegraph::Envelope m_inBlack{"In Black", 0.0f};
    Scenegraph::Envelope m_gamma{"Gamma", 1.0f};
    Scenegraph::Envelope m_outWhite{"Out White", 1.0f};
    Scenegraph::Envelope m_outBlack{"Out Black", 0.0f};
    Scenegraph::Envelope m_redLow{"Red Low", 0.0f};
    Scenegraph::Envelope m_redMid{"Red Mid", 0.5f};
    Scenegraph::Envelope m_redHi{"Red Hi", 1.0f};
    Scenegraph::Envelope m_greenLow{"Green Low", 0.0f};
    Scenegraph::Envelope m_greenMid{"Green Mid", 0.5f};
    Scenegraph::Envelope m_greenHi{"Green Hi", 1.0f};
    Scenegraph::Envelope m_blueLow{"Blue Low", 0.0f};
    Scenegraph::Envelope m_blueMid{"Blue Mid", 0.5f};
    Scenegraph::Envelope m_blueHi{"Blue Hi", 1.0f};
    Scenegraph::Envelope m_redAll{"Red All", 1.0f};
    Scenegraph::Envelope m_greenAll{"Green All", 1.0f};
    Scenegraph::Envelope m_blueAll{"Blue All", 1.0f};
    Scenegraph::Envelope m_saturation{"Saturation", 1.0f};
    Scenegraph::Envelope m_brightness{"Brightness", 1.0f};
    Scenegraph::Envelope m_contrast{"Contrast", 1.0f};
    Scenegraph::Envelope m_hue{"Hue", 0.0f};
    // Non-zero clamps the source pixel to 0..1 before any other step.
    int32_t m_clampSourceColour = 0;

protected:
    BaseShader* GetBuiltInShader() override;

private:
    Core::Ref<BaseGeometry> m_triangle;
    D3D11::SharedRef<BaseShader> m_builtInShader;
};

} // namespace Halvenmark::Fwd
