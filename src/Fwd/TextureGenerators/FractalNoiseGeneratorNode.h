#pragma once

#include <cstdint>
#include <optional>

#include "Fwd/Render/NoiseLookupTextures.h"
#include "Fwd/TextureGenerators/BaseGeneratorNode.h"
#include "Scenegraph/Graph/Envelope.h"

namespace Halvenmark::Fwd {

// Fractal gradient noise: a sum of "Num Octaves" octaves of improved noise
// from the shared lookup textures, each "Lacunarity" times the frequency
// and "Gain" times the amplitude of the one before, scaled by "Noise
// Scale" and placed by the node's transform. It animates through the third
// noise dimension of an image (the fourth of a volume) at "Animation
// Speed" times the generator time. Values below "Threshold" are black;
// "Amount" weighs the result into the colour stage.
class FractalNoiseGeneratorNode : public BaseGeneratorNode
{
public:
    static constexpr const char* kEffectName = "FieldNoiseEmitterShader";
    static constexpr GeneratorPass kPass2D{"EmitNoise2D", "GenerateFractalNoise2D"};
    static constexpr GeneratorPass kPass3D{"EmitNoise3D", "GenerateFractalNoise3D"};
    static constexpr int32_t kMinOctaves = 1;
    static constexpr int32_t kMaxOctaves = 16;
    static constexpr int32_t kDefaultOctaves = 4;

    FractalNoiseGeneratorNode();
    ~FractalNoiseGeneratorNode() override;

    // An instance's copy of the node, with the defaults until its wrapper
    // binds it.
    Core::BaseNode* CreateClone() override { return new FractalNoiseGeneratorNode(); }

    // The base's, then "Amount", "Noise Scale", "Threshold", "Lacunarity",
    // "Gain", "Animation Speed".
    int32_t GetEnvelopes(Core::Envelope** out, int32_t capacity) override;
    // Clamps the octave count (written back), then binds the noise's
    // parameters and the lookup textures.
    void SetShaderParams(RenderContext& ctx) override;
    void Generate2D(RenderContext& ctx, D3D11::RenderTarget*& target) override;
    void Generate3D(RenderContext& ctx, D3D11::VolumeTexture*& volume) override;

    static int32_t ClampOctaves(int32_t octaves);

    Scenegraph::Envelope m_amount{"Amount", 0.0f};
    Scenegraph::Envelope m_noiseScale{"Noise Scale", 0.0f};
    Scenegraph::Envelope m_threshold{"Threshold", 0.0f};
    Scenegraph::Envelope m_lacunarity{"Lacunarity", 0.0f};
    Scenegraph::Envelope m_gain{"Gain", 0.0f};
    Scenegraph::Envelope m_animationSpeed{"Animation Speed", 0.0f};
    int32_t m_numOctaves = kDefaultOctaves;
    // The shared lookup textures, taken by the first pass: a node made
    // before the device (a document read without one) would hold textures
    // that were never made.
    std::optional<NoiseLookupTextures> m_noiseTextures;

private:
    BaseShader* ClassEffect(const RenderContext* ctx);

    SharedRef<BaseShader> m_shader;
};

} // namespace Halvenmark::Fwd
