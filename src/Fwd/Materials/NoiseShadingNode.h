#pragma once

#include <cstdint>
#include <string>

#include "Fwd/Materials/ShadingBaseNode.h"

namespace Halvenmark::Fwd {

// Blocky random noise: the mapped point snapped to blocks, each block on
// or off by chance and of a random brightness.
class NoiseShadingNode : public ShadingBaseNode
{
public:
    // The shader's block count per unit is the scale times this.
    static constexpr float kScaleFactor = 100.0f;
    // The least scale bound: the helper divides by it.
    static constexpr float kMinScale = 1e-6f;

    NoiseShadingNode();
    ~NoiseShadingNode() override;

    int32_t GetEnvelopes(Core::Envelope** out, int32_t capacity) override;
    void BindParams(RenderContext& ctx, BaseShader* shader) override;
    void WriteEvaluationCode(std::string& text, int32_t stage) override;
    void WriteDeclarations(std::string& text, uint32_t& counter) override;

    // The scale the shader receives for a "Noise Scale" value.
    static float BoundScale(float noiseScale);

    Scenegraph::Envelope m_amount{"Amount", 1.0f};
    Scenegraph::Envelope m_intensity{"Intensity", 1.0f};
    Scenegraph::Envelope m_noiseScale{"Noise Scale", 1.0f};
    int32_t m_mappingType = kWorldPosition;

    std::string m_transformName;
    std::string m_amountName;
    std::string m_intensityName;
    std::string m_scaleName;
    std::string m_blendAmountName;
};

} // namespace Halvenmark::Fwd
