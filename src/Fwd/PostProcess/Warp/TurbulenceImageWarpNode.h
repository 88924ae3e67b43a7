#pragma once

#include <cstdint>

#include "D3D11/SharedObjects.h"
#include "Fwd/Inputs/ImageNodeInput.h"
#include "Fwd/PostProcess/Core/BasePostProcessNode.h"
#include "Fwd/PostProcess/Warp/ImageWarpFamily.h"
#include "Fwd/Render/NoiseLookupTextures.h"
#include "Scenegraph/Graph/Envelope.h"
#include "Scenegraph/Graph/NodeInput.h"

namespace Halvenmark::Fwd {

// Moves the image by fractal noise: two octave sums of improved noise are
// rendered into a half-size offset image, which then pushes every pixel,
// fading to no push within "Edge Fade Distance" of the border, and never
// out of the image. A field root's colour volume is pushed by 4D simplex
// noise instead, animated by the warp's clock.
class TurbulenceImageWarpNode : public BasePostProcessNode
{
public:
    static constexpr const char* kEffectName = "TurbulenceWarpShader";
    static constexpr const char* kNoiseTechnique = "GenerateNoise2D";

    struct NoiseSize
    {
        uint32_t width, height;
    };
    // Half the input's size, each side at least 1 (an input one pixel wide
    // or high would otherwise ask for a target with a zero side and divide
    // by it in the aspect).
    static NoiseSize NoiseTargetSize(uint32_t inputWidth, uint32_t inputHeight);
    static float NoiseAspect(NoiseSize size) { return float(size.width) / float(size.height); }

    TurbulenceImageWarpNode();
    ~TurbulenceImageWarpNode() override;

    void UpdateHierarchy(Scenegraph::BaseNode* parent, Scenegraph::RenderContext& ctx,
                         Scenegraph::BaseRenderManager* rm) override;
    void Update(Scenegraph::RenderContext& ctx, Scenegraph::BaseRenderManager* rm) override;
    void ResetState() override;
    // Runs while "Active" is at least 0.1.
    void Execute(RenderContext& ctx, RenderManager* renderManager) override;
    void Render(D3D11::RenderTarget*& inOut, RenderContext& ctx) override;
    using BasePostProcessNode::Render;
    void ApplyToVolume(D3D11::VolumeTexture*& volume, RenderContext& ctx, void* user) override;
    // "Falloff Node", "Mask Image", then the base's.
    int32_t GetInputs(Core::NodeInput** out, int32_t capacity) override;
    int32_t GetEnvelopes(Core::Envelope** out, int32_t capacity) override;
    Core::BaseNode* CreateClone() override;

    void SetShaderParams(RenderContext& ctx);
    BaseShader* ResolveShader();

    Scenegraph::NodeInput m_falloffNode{"Falloff Node", ImageWarp::kFalloffNodeLimit};
    ImageNodeInput m_maskImage{"Mask Image", ImageWarp::kMaskImageLimit};
    Scenegraph::Envelope m_displacementAmount{"Displacement Amount", 0.0f};
    Scenegraph::Envelope m_noiseScale{"Noise Scale", 1.0f};
    Scenegraph::Envelope m_lacunarity{"Lacunarity", 2.0f};
    Scenegraph::Envelope m_gain{"Gain", 0.5f};
    Scenegraph::Envelope m_falloffRange{"Falloff Range", 0.0f};
    // Bounds the volume pass's push only.
    Scenegraph::Envelope m_maxDisplacement{"Max Displacement", 10.0f};
    Scenegraph::Envelope m_animationRate{"Animation Rate", 0.0f};
    Scenegraph::Envelope m_edgeFadeDistance{"Edge Fade Distance", 0.05f};
    double m_animationTime = 0.0;
    int32_t m_accumulateTime = ImageWarp::kRunningLoopable;
    NoiseLookupTextures m_noiseTextures;

protected:
    BaseShader* GetBuiltInShader() override;

private:
    void AdvanceClock(const Scenegraph::RenderContext& ctx);
    // The offset image of this frame into `noise`; false without a cache.
    bool GenerateNoise(RenderContext& ctx, const D3D11::RenderTarget& input, D3D11::RenderTargetLease& noise);

    D3D11::SharedRef<BaseShader> m_builtInShader;
};

} // namespace Halvenmark::Fwd
