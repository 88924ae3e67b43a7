#pragma once

#include <cstdint>

#include "Base/Ref.h"
#include "D3D11/SharedObjects.h"
#include "Fwd/Inputs/ImageNodeInput.h"
#include "Fwd/PostProcess/Core/BasePostProcessNode.h"

namespace Halvenmark::D3D11 {
class ConstantBuffer;
class Texture;
} // namespace Halvenmark::D3D11

namespace Halvenmark::Fwd {

// Blurs the layer's image by an amount that varies over the screen, the
// look of a miniature: the amount is the grey of a gradient, that of a
// linked Gradient 2D node, a linked image's, or a neutral one darkest
// along the middle row. "Blur" gathers a rotated disc of 64 samples whose
// radius follows the weight; "Sprites" splats every pixel as a sprite of
// that size, built coarse to fine over three resolutions; "Show Gradient
// Only" shows the weight.
class TiltShiftPostProcess : public BasePostProcessNode
{
public:
    static constexpr const char* kEffectName = "TiltShiftShader";

    enum Mode : int32_t
    {
        kBlur = 0,
        kSprites = 1,
        kShowGradientOnly = 2,
    };

    // What Render binds from the envelopes, for an image of the height.
    struct Parameters
    {
        float blurSize = 0.0f;
        float maxSpriteSize = 0.0f;
        float colourDifferenceThreshold = 0.0f;
    };

    TiltShiftPostProcess();
    ~TiltShiftPostProcess() override;

    // Submits only under no camera or a camera that is not orthographic.
    void SubmitRenderJobs(Scenegraph::RenderContext& ctx, Scenegraph::BaseRenderManager* rm) override;
    void Execute(RenderContext& ctx, RenderManager* renderManager) override;
    void Render(D3D11::RenderTarget*& inOut, RenderContext& ctx) override;
    using BasePostProcessNode::Render;
    bool IsImageProcessor() const override { return false; }
    // "Active", "Blend Amount", "Blur Size", "Max Sprite Size", "Colour
    // Difference Threshold".
    int32_t GetEnvelopes(Core::Envelope** out, int32_t capacity) override;
    // "Gradient Node", then the base's.
    int32_t GetInputs(Core::NodeInput** out, int32_t capacity) override;
    Core::BaseNode* CreateClone() override;

    // "BLURSIZE" is a radius in pixels in the blur mode (the envelope times
    // the height), else the envelope within 0.001..1; the sprite bound is
    // not negative, the threshold at least 0.0001.
    Parameters ComputeParameters(uint32_t height) const;
    // Binds the weight's source: every active Gradient 2D link in its time
    // range, else the first linked image ("USEGRADIENTTEXTURE" 1), else the
    // neutral gradient. Answers the "USEGRADIENTTEXTURE" value bound.
    uint32_t BindGradient(BaseShader& shader, RenderContext& ctx);

    ImageNodeInput m_gradientNode{"Gradient Node", 1};
    Scenegraph::Envelope m_blurSize{"Blur Size", 1.0f};
    Scenegraph::Envelope m_maxSpriteSize{"Max Sprite Size", 1.0f};
    Scenegraph::Envelope m_colourDifferenceThreshold{"Colour Difference Threshold", 0.03f};
    // Selects the textured sprite passes; borrowed from the wrapper's image.
    D3D11::Texture* m_spriteTexture = nullptr;
    int32_t m_mode = kBlur;

protected:
    BaseShader* GetBuiltInShader() override;

private:
    void RenderSprites(D3D11::RenderTarget*& inOut, RenderContext& ctx, BaseShader& shader);

    // Points without vertex data: the vertex stage reads its pixel from the
    // vertex number; the count is set before each draw.
    Core::Ref<BaseGeometry> m_pointGeometry;
    D3D11::SharedRef<BaseShader> m_builtInShader;
    D3D11::SharedRef<D3D11::ConstantBuffer> m_poissonSamples;
};

} // namespace Halvenmark::Fwd
