#pragma once

#include <array>
#include <cstdint>

#include "Base/Ref.h"
#include "Core/Math/Vector.h"
#include "D3D11/RenderTargetCache.h"
#include "D3D11/SharedObjects.h"
#include "Fwd/PostProcess/Core/BasePostProcessNode.h"
#include "Scenegraph/Graph/Envelope.h"

namespace Halvenmark::Fwd {

// An analogue tape's smear: each colour channel blurred on its own, three
// times wider across than down and by a width of its own, then the three
// recombined with per-channel gains and blended over the layer.
class VHSBlurPostProcess : public BasePostProcessNode
{
public:
    static constexpr const char* kEffectName = "VHSBlurShader";
    static constexpr int32_t kChannelCount = 3;

    // The gains of red, green and blue for a "Chromatic Intensity Scale".
    static Core::Vector3 ChromaticGains(float chromaticIntensityScale);
    // One channel's blur step over a width x height image: a tap apart of
    // (3 o / width, o / height), o = (1 + bias x chromatic scale) x scale.
    static Core::Vector2 BlurStep(uint32_t width, uint32_t height, float blurScale, float chromaticBlurScale,
                                  float bias);

    VHSBlurPostProcess();
    ~VHSBlurPostProcess() override;

    void Execute(RenderContext& ctx, RenderManager* renderManager) override;
    void Render(D3D11::RenderTarget*& inOut, RenderContext& ctx) override;
    using BasePostProcessNode::Render;
    // "Active", "Blend Amount", "Blur Scale", "Chromatic Blur Scale",
    // "Chromatic Intensity Scale", "Noise Amount", "Chromatic Bias R",
    // "Chromatic Bias G", "Chromatic Bias B".
    int32_t GetEnvelopes(Core::Envelope** out, int32_t capacity) override;
    Core::BaseNode* CreateClone() override;

    Scenegraph::Envelope m_blurScale{"Blur Scale", 0.0f};
    Scenegraph::Envelope m_chromaticBlurScale{"Chromatic Blur Scale", 0.0f};
    Scenegraph::Envelope m_chromaticIntensityScale{"Chromatic Intensity Scale", 0.0f};
    Scenegraph::Envelope m_noiseAmount{"Noise Amount", 0.0f};
    Scenegraph::Envelope m_chromaticBiasR{"Chromatic Bias R", 0.0f};
    Scenegraph::Envelope m_chromaticBiasG{"Chromatic Bias G", 0.0f};
    Scenegraph::Envelope m_chromaticBiasB{"Chromatic Bias B", 0.0f};
    // Horizontal and vertical blurs per channel.
    int32_t m_passCount = 2;

protected:
    BaseShader* GetBuiltInShader() override;

private:
    using ChannelBuffers = std::array<D3D11::RenderTargetLease, kChannelCount>;

    // The separable blurs of every channel into one-channel half-float
    // targets; false, the buffers empty, when nothing could be drawn.
    bool BlurChannels(BaseShader& shader, RenderContext& ctx, D3D11::RenderTarget& input, ChannelBuffers& buffers);
    // One channel's passes; the lease holds the result.
    D3D11::RenderTargetLease BlurChannel(BaseShader& shader, RenderContext& ctx, D3D11::RenderTarget& input,
                                         int32_t channel, D3D11::ShaderTechnique* const techniques[3]);

    Core::Ref<BaseGeometry> m_triangle;
    D3D11::SharedRef<BaseShader> m_builtInShader;
};

// Tape scanlines: the image darkened in a repeating cell pattern whose
// centres stay bright, and brightened by the intensity.
class VHSScanlinePostProcess : public BasePostProcessNode
{
public:
    static constexpr const char* kEffectName = "VHSScanlinePostProcessShader";

    VHSScanlinePostProcess();
    ~VHSScanlinePostProcess() override;

    void Execute(RenderContext& ctx, RenderManager* renderManager) override;
    void Render(D3D11::RenderTarget*& inOut, RenderContext& ctx) override;
    using BasePostProcessNode::Render;
    // "Active", "Blend Amount", "Amount", "Scale X", "Scale Y", "Intensity".
    int32_t GetEnvelopes(Core::Envelope** out, int32_t capacity) override;
    Core::BaseNode* CreateClone() override;

    Scenegraph::Envelope m_amount{"Amount", 0.0f};
    Scenegraph::Envelope m_scaleX{"Scale X", 0.0f};
    Scenegraph::Envelope m_scaleY{"Scale Y", 0.0f};
    Scenegraph::Envelope m_intensity{"Intensity", 0.0f};

protected:
    BaseShader* GetBuiltInShader() override;

private:
    Core::Ref<BaseGeometry> m_triangle;
    D3D11::SharedRef<BaseShader> m_builtInShader;
};

} // namespace Halvenmark::Fwd
