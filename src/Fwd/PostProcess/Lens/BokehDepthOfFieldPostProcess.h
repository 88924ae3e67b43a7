#pragma once

#include <cstdint>

#include "Base/Ref.h"
#include "D3D11/RenderTargetCache.h"
#include "D3D11/SharedObjects.h"
#include "Fwd/PostProcess/Core/BasePostProcessNode.h"
#include "Scenegraph/Graph/NodeInput.h"

namespace Halvenmark::D3D11 {
class ConstantBuffer;
class DrawIndirectArgumentBuffer;
class GenerateDrawCall;
class Texture;
} // namespace Halvenmark::D3D11

namespace Halvenmark::Fwd {

// Lens bokeh as sprites: bright pixels out of focus are appended as points
// and drawn as textured sprites sized by their circle of confusion, beside
// the points linked particle renderers give; last frame's sprites can be
// fed back, and the sprite layers are composited over a depth-aware blur
// of the image. It runs as a job of its own inside the first render pass.
class BokehDepthOfFieldPostProcess : public BasePostProcessNode
{
public:
    static constexpr const char* kEffectName = "BokehDofShader";
    static constexpr int32_t kJobOrder = 5000;
    static constexpr uint32_t kSortedPointRendererPrime = 641;
    static constexpr uint32_t kPointRecordBytes = 16;
    static constexpr float kMaxBlurSize = 50.0f;

    BokehDepthOfFieldPostProcess();
    ~BokehDepthOfFieldPostProcess() override;

    // Queues the node's job at order 5000 into the first pass: before the
    // transparent objects when opaque-only, after them otherwise. Nothing
    // under an orthographic camera or while inactive.
    void SubmitRenderJobs(Scenegraph::RenderContext& ctx, Scenegraph::BaseRenderManager* rm) override;
    // The whole effect, on the manager's first layer.
    void Execute(RenderContext& ctx, RenderManager* renderManager) override;
    // Drops last frame's sprites: the next frame has no feedback.
    void ResetState() override;
    bool IsImageProcessor() const override { return false; }
    // "Active", "Blend Amount", "Blur Size", "Difference Threshold",
    // "Luminance Threshold", "Max Sprite Luminance", "Sprite Feedback".
    int32_t GetEnvelopes(Core::Envelope** out, int32_t capacity) override;
    // "Particle Render Nodes", then the base's.
    int32_t GetInputs(Core::NodeInput** out, int32_t capacity) override;
    Core::BaseNode* CreateClone() override;

    // "BLURSIZE": "Blur Size" within 0..50, over 1024.
    float BlurSizeParameter() const;
    // 1 when the context renders several samples a frame (the sprites are
    // then drawn at full size), else 2.
    static uint32_t SpriteScale(const RenderContext& ctx);
    D3D11::RenderTarget* PreviousSprites() const { return m_previousSprites.Get(); }

    Scenegraph::Envelope m_blurSize{"Blur Size", 1.0f};
    Scenegraph::Envelope m_differenceThreshold{"Difference Threshold", 1.0f};
    Scenegraph::Envelope m_luminanceThreshold{"Luminance Threshold", 1.0f};
    Scenegraph::Envelope m_maxSpriteLuminance{"Max Sprite Luminance", 10.0f};
    Scenegraph::Envelope m_spriteFeedback{"Sprite Feedback", 0.1f};
    Scenegraph::NodeInput m_particleRenderNodes{"Particle Render Nodes", 1000};
    int32_t m_particlesOnly = 0;
    // Borrowed from the wrapper's image; without it the sprites add nothing.
    D3D11::Texture* m_bokehTexture = nullptr;

protected:
    BaseShader* GetBuiltInShader() override;

private:
    // The sprite composite of the last frame, kept for the feedback.
    D3D11::RenderTargetLease m_previousSprites;
    Core::Ref<BaseGeometry> m_pointGeometry;
    Core::Ref<D3D11::GenerateDrawCall> m_drawCallGenerator;
    Core::Ref<D3D11::DrawIndirectArgumentBuffer> m_drawArgs;
    D3D11::SharedRef<BaseShader> m_builtInShader;
    D3D11::SharedRef<D3D11::ConstantBuffer> m_poissonSamples;
};

} // namespace Halvenmark::Fwd
