#pragma once

#include <cstdint>

#include "D3D11/SharedObjects.h"
#include "Fwd/PostProcess/Core/BasePostProcessNode.h"
#include "Fwd/PostProcess/Warp/ImageWarpFamily.h"
#include "Scenegraph/Graph/Envelope.h"
#include "Scenegraph/Graph/NodeInput.h"

namespace Halvenmark::Fwd {

// Pushes the image outward from the falloff frame's centre by circular
// ripples: four waves of falling frequency, each starting a quarter second
// after the one before, so that every ring has its echoes. The ripple
// keeps its own clock, advanced by the frame step each time it renders.
class RippleImageWarpNode : public BasePostProcessNode
{
public:
    static constexpr const char* kEffectName = "RippleWarpShader";
    static constexpr int32_t kWaveCount = 4;
    // Per wave: the start delay in seconds, the frequency and the factor
    // on the peak sharpness.
    static constexpr float kWaveDelays[kWaveCount] = {0.0f, 0.25f, 0.5f, 0.75f};
    static constexpr float kWaveFrequencies[kWaveCount] = {24.92f, 12.46f, 6.23f, 3.115f};
    static constexpr float kWavePowers[kWaveCount] = {1.0f, 0.9f, 0.8f, 0.6f};
    static constexpr float kWavePi = 3.141f;

    RippleImageWarpNode();
    ~RippleImageWarpNode() override;

    // The sum of the four waves at distance r from the centre at time t,
    // with speed s, repeat rate `repeat`, scale k and peak sharpness p,
    // as the effect evaluates it. With s × repeat 0 the peak term is 1
    // (no division by 0).
    static float WaveSum(float r, float t, float s, float repeat, float k, float p);

    void ResetState() override;
    // Runs only while the node is enabled and "Active" is at least 0.1.
    void Execute(RenderContext& ctx, RenderManager* renderManager) override;
    // The 2D pass without an activity test (its owner decides): a field
    // root's ripple runs even while disabled. Advances the clock by the
    // context's frame step.
    void Render(D3D11::RenderTarget*& inOut, RenderContext& ctx) override;
    using BasePostProcessNode::Render;
    // The volume pass, without an activity test and without advancing the
    // clock.
    void ApplyToVolume(D3D11::VolumeTexture*& volume, RenderContext& ctx, void* user) override;
    // "Falloff Node", then the base's.
    int32_t GetInputs(Core::NodeInput** out, int32_t capacity) override;
    int32_t GetEnvelopes(Core::Envelope** out, int32_t capacity) override;
    Core::BaseNode* CreateClone() override;

    void SetShaderParams(RenderContext& ctx);
    BaseShader* ResolveShader();

    Scenegraph::NodeInput m_falloffNode{"Falloff Node", ImageWarp::kFalloffNodeLimit};
    Scenegraph::Envelope m_displacementAmount{"Displacement Amount", 0.0f};
    Scenegraph::Envelope m_falloffRange{"Falloff Range", 0.0f};
    Scenegraph::Envelope m_maxDisplacement{"Max Displacement", 10.0f};
    Scenegraph::Envelope m_rippleSpeed{"Ripple Speed", 1.0f};
    Scenegraph::Envelope m_ripplePeakSharpness{"Ripple Peak Sharpness", 2.0f};
    Scenegraph::Envelope m_rippleScale{"Ripple Scale", 1.0f};
    Scenegraph::Envelope m_rippleRepeatRate{"Ripple Repeat Rate", 5.0f};
    // Seconds the ripple has rendered for since it was last reset.
    double m_animationTime = 0.0;

protected:
    BaseShader* GetBuiltInShader() override;

private:
    D3D11::SharedRef<BaseShader> m_builtInShader;
};

} // namespace Halvenmark::Fwd
