#pragma once

#include <cstdint>

#include "Base/Ref.h"
#include "Core/Math/FlowNoise.h"
#include "D3D11/SharedObjects.h"
#include "Fwd/Inputs/ImageNodeInput.h"
#include "Fwd/PostProcess/Core/BasePostProcessNode.h"
#include "Fwd/PostProcess/Warp/ImageWarpFamily.h"
#include "Scenegraph/Graph/Envelope.h"
#include "Scenegraph/Graph/NodeInput.h"

namespace Halvenmark::D3D11 {
class Texture;
}

namespace Halvenmark::Fwd {

// Moves the image along the curl of a flow-noise field: three gradient
// noises whose gradients spin with time, so that the motion swirls
// without sources or sinks. The gradients are a pure function of the
// context's time and "Simulation Speed": nothing accumulates.
class CurlNoiseImageWarpNode : public BasePostProcessNode
{
public:
    static constexpr const char* kEffectName = "CurlNoiseWarpShader";
    static constexpr uint32_t kFlowNoiseSeed = 171717;
    static constexpr float kSpinVariation = 0.2f;
    // The gradients turn at this fraction of the scaled time.
    static constexpr float kGradientTimeScale = 0.15f;
    // "Displacement Amount" reaches the effect divided by 128 and "Noise
    // Scale" multiplied by 50/7 (as the single-precision constant).
    static constexpr float kDisplacementScale = 0.0078125f;
    static constexpr float kNoiseScaleFactor = 7.142857f;
    // The flow-noise texture: one row of four texels per gradient index.
    static constexpr uint32_t kTextureWidth = 4;
    static constexpr uint32_t kTextureRows = 256;
    static constexpr uint32_t kSecondRowOffset = 37;
    static constexpr uint32_t kThirdRowOffset = 69;

    // Row n of the texture for gradients g: (g[n].xyz, 0), (g[a].yzx, 0)
    // with a = n + 37, (g[c].zxy, 0) with c = n + 69 (mod 256), then 0.
    // `out` takes 16 floats.
    static void FlowNoiseRow(const Core::Vector3* gradients, uint32_t n, float* out);

    CurlNoiseImageWarpNode();
    ~CurlNoiseImageWarpNode() override;

    void Execute(RenderContext& ctx, RenderManager* renderManager) override;
    // The 2D pass, run at the context's time times "Simulation Speed";
    // skipped while the node is disabled or "Active" < 0.1.
    void Render(D3D11::RenderTarget*& inOut, RenderContext& ctx) override;
    using BasePostProcessNode::Render;
    // "Falloff Node", "Mask Image", then the base's.
    int32_t GetInputs(Core::NodeInput** out, int32_t capacity) override;
    int32_t GetEnvelopes(Core::Envelope** out, int32_t capacity) override;
    Core::BaseNode* CreateClone() override;

    void SetShaderParams(RenderContext& ctx);
    // Turns the gradients to the context's time and rewrites the texture
    // in place; a texture that cannot be mapped keeps its contents.
    void UpdateFlowNoiseTexture(RenderContext& ctx);
    BaseShader* ResolveShader();
    D3D11::Texture* GetFlowNoiseTexture() const { return m_flowNoiseTexture.Get(); }

    Scenegraph::NodeInput m_falloffNode{"Falloff Node", ImageWarp::kFalloffNodeLimit};
    ImageNodeInput m_maskImage{"Mask Image", ImageWarp::kMaskImageLimit};
    Scenegraph::Envelope m_displacementAmount{"Displacement Amount", 0.0f};
    Scenegraph::Envelope m_simulationSpeed{"Simulation Speed", 1.0f};
    // Declared and passed on; the curl pass reads no falloff.
    Scenegraph::Envelope m_falloffRange{"Falloff Range", 0.0f};
    Scenegraph::Envelope m_noiseScale{"Noise Scale", 1.0f};
    Core::FlowNoise m_flowNoise{kFlowNoiseSeed, kSpinVariation};

protected:
    BaseShader* GetBuiltInShader() override;

private:
    // Made with the node when a device is there, else on the first render.
    bool EnsureFlowNoiseTexture();

    Core::Ref<D3D11::Texture> m_flowNoiseTexture;
    D3D11::SharedRef<BaseShader> m_builtInShader;
};

} // namespace Halvenmark::Fwd
