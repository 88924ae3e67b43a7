#pragma once

#include <cstdint>
#include <string>

#include "Fwd/Materials/ShadingBaseNode.h"

namespace Halvenmark::Fwd {

// Fractal sums of value noise (fBm, turbulence, ridged multifractal or
// marble) over the mapped point, cut at a threshold and shaped by a power.
class FractalNoiseShadingNode : public ShadingBaseNode
{
public:
    enum NoiseType : int32_t
    {
        kFbm = 0,
        kTurbulence = 1,
        kRidgedMultifractal = 2,
        kMarble = 3,
    };
    static constexpr int32_t kMaxOctaves = 16;
    // The least power ramp and scale bound: a power of 0 would flatten the
    // noise to 1 and a scale of 0 to one value.
    static constexpr float kMinPowerRamp = 0.0001f;
    static constexpr float kMinScale = 1e-6f;

    FractalNoiseShadingNode();
    ~FractalNoiseShadingNode() override;

    int32_t GetEnvelopes(Core::Envelope** out, int32_t capacity) override;
    void BindParams(RenderContext& ctx, BaseShader* shader) override;
    void WriteEvaluationCode(std::string& text, int32_t stage) override;
    void WriteDeclarations(std::string& text, uint32_t& counter) override;

    // The octave count written into the text: 1 to 16, and 1 for a count
    // below 1 (a negative count too).
    static int32_t OctaveCount(int32_t octaves);
    static float BoundPowerRamp(float value) { return value > kMinPowerRamp ? value : kMinPowerRamp; }
    static float BoundScale(float value) { return value > kMinScale ? value : kMinScale; }
    // The helper of a noise type; fBm for a type outside the list.
    static const char* NoiseFunction(int32_t noiseType);

    Scenegraph::Envelope m_threshold{"Threshold", 0.0f};
    Scenegraph::Envelope m_rampPower{"Ramp Power", 1.0f};
    Scenegraph::Envelope m_noiseScale{"Noise Scale", 1.0f};
    Scenegraph::Envelope m_offsetScale{"Offset Scale", 1.0f};
    int32_t m_mappingType = kWorldPosition;
    int32_t m_octaves = 4;
    int32_t m_noiseType = kFbm;

    std::string m_transformName;
    std::string m_thresholdName;
    std::string m_powerRampName;
    std::string m_scaleName;
    std::string m_offsetScaleName;
    std::string m_blendAmountName;
};

} // namespace Halvenmark::Fwd
