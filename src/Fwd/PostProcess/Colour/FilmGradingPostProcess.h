#pragma once

#include <cstdint>

#include "Base/Ref.h"
#include "D3D11/SharedObjects.h"
#include "Fwd/PostProcess/Core/BasePostProcessNode.h"

namespace Halvenmark::Fwd {

// A filmic look in one pass: a radial blur towards a centre point that
// grows with the distance from it, with the three colour channels trailing
// by different lengths, a filmic tone curve, a vignette and animated grain.
class FilmGradingPostProcess : public BasePostProcessNode
{
public:
    static constexpr const char* kEffectName = "FilmGradingShader";
    static constexpr const char* kTechniqueFixed = "FilmGrading";
    static constexpr const char* kTechniqueVariable = "FilmGradingVariable";
    // Taps of the normalised blur, spaced for an image this wide.
    static constexpr int32_t kNormalisedTaps = 20;
    static constexpr float kReferenceWidth = 1920.0f;
    static constexpr int32_t kMaxTaps = 100;

    FilmGradingPostProcess();
    ~FilmGradingPostProcess() override;

    void Execute(RenderContext& ctx, RenderManager* renderManager) override;
    void Render(D3D11::RenderTarget*& inOut, RenderContext& ctx) override;
    using BasePostProcessNode::Render;
    // "Active", "Blend Amount" and the eight grading envelopes (10).
    int32_t GetEnvelopes(Core::Envelope** out, int32_t capacity) override;
    Core::BaseNode* CreateClone() override;
    bool IsImageProcessor() const override { return false; }

    // The grading pass on the image in the slot, which then holds the
    // result; the image stays without an effect or its technique.
    void ApplyGrading(D3D11::RenderTarget*& inOut, RenderContext& ctx, bool linearSpaceLighting);

    // The trail length in texture units of a "Blur Scale".
    static float TrailLength(float blurScale) { return blurScale * 20.0f / kReferenceWidth; }
    // The blur's taps: the normalised count, or one per texel of the trail
    // on an image `width` wide, 1 to 100.
    static int32_t TapCount(bool normalise, float blurScale, uint32_t width);

    Scenegraph::Envelope m_blurAmount{"Blur Amount", 0.0f};
    Scenegraph::Envelope m_blurScale{"Blur Scale", 0.0f};
    Scenegraph::Envelope m_chromaticAmount{"Chromatic Amount", 0.0f};
    Scenegraph::Envelope m_vignetteWidth{"Vignette Width", 0.0f};
    Scenegraph::Envelope m_toneMapGamma{"Tone Map Gamma", 0.0f};
    Scenegraph::Envelope m_noiseAmount{"Noise Amount", 0.0f};
    Scenegraph::Envelope m_centreX{"Centre X", 0.0f};
    // Upwards in the image.
    Scenegraph::Envelope m_centreY{"Centre Y", 0.0f};
    // 1: the normalised taps; 0: as many as the image's width asks.
    int32_t m_normaliseBlurSteps = 1;

protected:
    BaseShader* GetBuiltInShader() override;

private:
    Core::Ref<BaseGeometry> m_triangle;
    D3D11::SharedRef<BaseShader> m_builtInShader;
};

} // namespace Halvenmark::Fwd
