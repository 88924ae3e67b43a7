#pragma once

#include <cstdint>

#include "Fwd/Particles/Shading/ParticleGPUFalloffShadingNode.h"
#include "Fwd/Render/NoiseLookupTextures.h"
#include "Scenegraph/Graph/Envelope.h"
#include "Scenegraph/Graph/NodeInput.h"

namespace Halvenmark::Fwd {

// Colours particles with animated fractal noise read at their position in
// the placing node's space (the first node on "Position Node", else this
// node) or at their age, within the same spherical falloff around the
// placing node as distance shading, blended in one of five ways.
class ParticleGPUNoiseShadingNode : public ParticleGPUFalloffShadingNode
{
public:
    static constexpr const char* kShaderName = "ParticleNoiseShadingShader";

    enum InputChannel : uint32_t
    {
        kPosition = 0,
        kLife = 1,
        kLifeWithRandomOffset = 2,
    };

    ParticleGPUNoiseShadingNode();
    ~ParticleGPUNoiseShadingNode() override;

    void ShadeParticles(RenderContext& ctx, ParticleBufferSet& buffers, int32_t pass) override;

    Scenegraph::NodeInput m_positionNode{"Position Node", Core::kManyLinkInput};
    Scenegraph::Envelope m_noiseScale{"Noise Scale", 0.0f};
    Scenegraph::Envelope m_lacunarity{"Lacunarity", 0.0f};
    Scenegraph::Envelope m_gain{"Gain", 0.0f};
    Scenegraph::Envelope m_animationRate{"Animation Rate", 0.0f};
    Scenegraph::Envelope m_intensityScale{"Intensity Scale", 0.0f};
    float m_noiseColour[4] = {1.0f, 1.0f, 1.0f, 1.0f};
    uint32_t m_colourBlendMode = kMultiply;
    // Read as 1 when 0: a sum of no octaves would be no noise.
    uint32_t m_numOctaves = 1;
    uint32_t m_inputChannel = kPosition;

protected:
    // "Noise Scale", "Lacunarity", "Gain", "Animation Rate", "Intensity
    // Scale".
    int32_t GetOwnEnvelopes(Core::Envelope** out, int32_t capacity) override;

private:
    NoiseLookupTextures m_noiseTextures;
};

} // namespace Halvenmark::Fwd
