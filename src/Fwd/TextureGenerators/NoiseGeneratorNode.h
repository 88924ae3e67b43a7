#pragma once

#include <cstdint>

#include "Fwd/TextureGenerators/BaseGeneratorNode.h"
#include "Scenegraph/Graph/Envelope.h"

namespace Halvenmark::Fwd {

// Pixel-grid noise: the output's pixels, divided by "Noise Scale", form
// cells that are lit or dark at random. In points mode a share "Amount" of
// the cells is lit at 0.1 to 1 times "Intensity" and the whole pattern
// jumps to a new state "Animation Rate" times a second of generation time;
// in lines mode each row of cells shares one value; in time-filtered mode
// each cell fires regular pulses of its own, rising over "Attack" before
// each event and falling over "Decay" after it. Always animated by the
// accumulated generation time; the node's transform has no effect.
class NoiseGeneratorNode : public BaseGeneratorNode
{
public:
    static constexpr const char* kEffectName = "NoiseGeneratorShader";
    static constexpr GeneratorPass kPass2D{"EmitNoise2D", "GenerateNoise2D"};
    static constexpr GeneratorPass kTimeFilteredPass2D{"EmitNoiseTimeFiltered2D", "GenerateNoise2D"};
    static constexpr GeneratorPass kPass3D{"EmitNoise3D", "GenerateNoise3D"};
    static constexpr GeneratorPass kTimeFilteredPass3D{"EmitNoiseTimeFiltered3D", "GenerateNoise3D"};
    // Attack and decay times below this act as this: the pulse divides by
    // them.
    static constexpr float kMinAttackDecay = 0.00001f;

    enum NoiseMode : int32_t
    {
        kPoints = 0,
        kLines = 1,
        kTimeFilteredPoints = 2,
    };

    NoiseGeneratorNode();
    ~NoiseGeneratorNode() override;

    // An instance's copy of the node, with the defaults until its wrapper
    // binds it.
    Core::BaseNode* CreateClone() override { return new NoiseGeneratorNode(); }

    // The base's, then "Amount", "Noise Scale", "Intensity", "Animation
    // Rate", "Attack", "Decay".
    int32_t GetEnvelopes(Core::Envelope** out, int32_t capacity) override;
    void SetShaderParams(RenderContext& ctx) override;
    void Generate2D(RenderContext& ctx, D3D11::RenderTarget*& target) override;
    void Generate3D(RenderContext& ctx, D3D11::VolumeTexture*& volume) override;
    // GRIDSIZE and INVGRIDSIZE of the target besides the base's.
    void SetTargetParams2D(BaseShader& effect, const D3D11::RenderTarget* target) override;
    void SetVolumeParams3D(BaseShader& effect, const D3D11::VolumeTexture& volume) override;

    // The frame index of the points modes: the whole part of rate x time.
    static float FrameIndex(float rate, double generationTime);

    Scenegraph::Envelope m_amount{"Amount", 0.0f};
    Scenegraph::Envelope m_noiseScale{"Noise Scale", 0.0f};
    Scenegraph::Envelope m_intensity{"Intensity", 0.0f};
    Scenegraph::Envelope m_animationRate{"Animation Rate", 0.0f};
    Scenegraph::Envelope m_attack{"Attack", 0.0f};
    Scenegraph::Envelope m_decay{"Decay", 0.0f};
    // Stored for the document; no noise effect reads it.
    int32_t m_rgbNoise = 0;
    int32_t m_noiseMode = kPoints;

private:
    BaseShader* ClassEffect(const RenderContext* ctx);

    SharedRef<BaseShader> m_shader;
};

} // namespace Halvenmark::Fwd
