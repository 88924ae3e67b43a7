#pragma once

#include <cstdint>

#include "D3D11/SharedObjects.h"
#include "Fwd/PostProcess/Core/BasePostProcessNode.h"
#include "Fwd/PostProcess/Warp/ImageWarpFamily.h"
#include "Scenegraph/Graph/Envelope.h"
#include "Scenegraph/Graph/NodeInput.h"

namespace Halvenmark::Fwd {

// Moves the image along the y axis of the node's plane by a travelling
// sine wave, a·sin(x·major + y·minor + t), inside a linear falloff round
// the falloff frame and bounded by "Max Displacement". A field root's
// colour volume is moved by the same wave along its own y axis.
class SineImageWarpNode : public BasePostProcessNode
{
public:
    static constexpr const char* kEffectName = "SineWarpShader";

    SineImageWarpNode();
    ~SineImageWarpNode() override;

    // After the base's update the clock advances (only while the node is
    // enabled and in its time window; otherwise the base reset it to 0).
    void UpdateHierarchy(Scenegraph::BaseNode* parent, Scenegraph::RenderContext& ctx,
                         Scenegraph::BaseRenderManager* rm) override;
    void Update(Scenegraph::RenderContext& ctx, Scenegraph::BaseRenderManager* rm) override;
    void ResetState() override;
    void Execute(RenderContext& ctx, RenderManager* renderManager) override;
    // The 2D pass; skipped while the node is disabled or "Active" < 0.1.
    void Render(D3D11::RenderTarget*& inOut, RenderContext& ctx) override;
    using BasePostProcessNode::Render;
    // The volume pass, which makes no activity test: a field root that
    // owns the warp decides.
    void ApplyToVolume(D3D11::VolumeTexture*& volume, RenderContext& ctx, void* user) override;
    // "Falloff Node", then the base's.
    int32_t GetInputs(Core::NodeInput** out, int32_t capacity) override;
    // "Active", "Blend Amount", then the table below in order.
    int32_t GetEnvelopes(Core::Envelope** out, int32_t capacity) override;
    Core::BaseNode* CreateClone() override;

    // The warp's variables on the effect in use; the context already holds
    // the node's world matrix.
    void SetShaderParams(RenderContext& ctx);
    // The effect Render uses: m_shader, or the class's when none is set.
    BaseShader* ResolveShader();

    Scenegraph::NodeInput m_falloffNode{"Falloff Node", ImageWarp::kFalloffNodeLimit};
    Scenegraph::Envelope m_displacementAmount{"Displacement Amount", 0.0f};
    // Declared and passed on; the wave does not read it.
    Scenegraph::Envelope m_noiseAmount{"Noise Amount", 0.0f};
    Scenegraph::Envelope m_falloffRange{"Falloff Range", 0.0f};
    Scenegraph::Envelope m_maxDisplacement{"Max Displacement", 10.0f};
    Scenegraph::Envelope m_animationRate{"Animation Rate", 0.0f};
    Scenegraph::Envelope m_sineScaleMajorAxis{"Sine Scale Major Axis", 1.0f};
    Scenegraph::Envelope m_sineScaleMinorAxis{"Sine Scale Minor Axis", 1.0f};
    // The wave's phase in seconds, and how it runs (ImageWarp time modes).
    double m_animationTime = 0.0;
    int32_t m_accumulateTime = ImageWarp::kRunningLoopable;

protected:
    BaseShader* GetBuiltInShader() override;

private:
    void AdvanceClock(const Scenegraph::RenderContext& ctx);

    D3D11::SharedRef<BaseShader> m_builtInShader;
};

} // namespace Halvenmark::Fwd
