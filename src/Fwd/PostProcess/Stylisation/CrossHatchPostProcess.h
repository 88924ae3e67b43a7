#pragma once

#include <cstdint>

#include "D3D11/ForwardDeclarations.h"
#include "D3D11/SharedObjects.h"
#include "Fwd/ForwardDeclarations.h"
#include "Fwd/PostProcess/Core/BasePostProcessNode.h"

namespace Halvenmark::Fwd {

// Redraws the layer's image as pencil hatching. The hatch texture holds a
// row of hatch tiles from light to dense; each pixel's tone (its inverted
// brightness, roughened by noise) picks two neighbouring tiles, sampled at
// a position turned by a noise-driven angle and shifted by a per-frame
// random offset, so the strokes turn in patches and flicker over time.
// One full-screen pass.
class CrossHatchPostProcess : public BasePostProcessNode
{
public:
    static constexpr const char* kEffectName = "CrossHatchShader";
    // The tiles of the hatch strip.
    static constexpr int32_t kHatchTiles = 6;

    CrossHatchPostProcess();
    ~CrossHatchPostProcess() override;

    // The per-frame jitter of the hatch position at `seconds` and the rate:
    // fmod(sin(t × 10 × r) × 43758.5453, 1), the product taken in single
    // precision and the sine and its product each rounded back to it; in
    // (−1, 1), 0 while the rate is 0.
    static float HatchOffset(float seconds, float rate);

    void Render(D3D11::RenderTarget*& inOut, RenderContext& ctx) override;
    using BasePostProcessNode::Render;
    void Execute(RenderContext& ctx, RenderManager* renderManager) override;
    // "Active", "Blend Amount", "Amount", "Hatch Texture Scale",
    // "Intensity", "Animation Rate".
    int32_t GetEnvelopes(Core::Envelope** out, int32_t capacity) override;
    Core::BaseNode* CreateClone() override;

    // Borrowed from the "Hatch Texture" image.
    D3D11::Texture* m_hatchTexture = nullptr;
    // Read only by replacement effects that declare "NOISEAMOUNT" and
    // "NOISEINTENSITY"; the built-in one has neither.
    Scenegraph::Envelope m_amount{"Amount", 0.0f};
    Scenegraph::Envelope m_hatchTextureScale{"Hatch Texture Scale", 0.0f};
    Scenegraph::Envelope m_intensity{"Intensity", 0.0f};
    Scenegraph::Envelope m_animationRate{"Animation Rate", 0.0f};

protected:
    BaseShader* GetBuiltInShader() override;

private:
    D3D11::SharedRef<BaseShader> m_builtInShader;
};

} // namespace Halvenmark::Fwd
