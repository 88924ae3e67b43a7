#pragma once

#include <cstdint>
#include <string>

#include "Fwd/Materials/ShadingBaseNode.h"

namespace Halvenmark::Fwd {

// What the fractal-noise and procedural shading nodes share: a value over
// the mapped point cut at "Threshold" and shaped by "Ramp Power", its
// scales, and the effect variables that carry them.
class ThresholdRampShadingNode : public ShadingBaseNode
{
public:
    // The least power ramp and scale bound: a power of 0 would flatten the
    // value to 1 and a scale of 0 to one value.
    static constexpr float kMinPowerRamp = 0.0001f;
    static constexpr float kMinScale = 1e-6f;

    // The base's, then "Threshold", "Ramp Power", "Noise Scale", "Offset
    // Scale".
    int32_t GetEnvelopes(Core::Envelope** out, int32_t capacity) override;

    static float BoundPowerRamp(float value) { return value > kMinPowerRamp ? value : kMinPowerRamp; }
    static float BoundScale(float value) { return value > kMinScale ? value : kMinScale; }

    Scenegraph::Envelope m_threshold{"Threshold", 0.0f};
    Scenegraph::Envelope m_rampPower{"Ramp Power", 1.0f};
    Scenegraph::Envelope m_noiseScale{"Noise Scale", 1.0f};
    Scenegraph::Envelope m_offsetScale{"Offset Scale", 1.0f};
    int32_t m_mappingType = kWorldPosition;
    int32_t m_octaves = 4;
    int32_t m_noiseType = 0;

    std::string m_transformName;
    std::string m_thresholdName;
    std::string m_powerRampName;
    std::string m_scaleName;
    std::string m_offsetScaleName;
    std::string m_blendAmountName;

protected:
    // The transform, the bounded values and the blend amount into their
    // variables.
    void BindRampParams(BaseShader* shader) const;
    // Names the variables `prefix` + "Transform", "Threshold", "PowerRamp",
    // "Scale", "OffsetScale" (and "BlendAmount") and declares them.
    void DeclareRampParams(std::string& text, uint32_t& counter, const char* prefix);
    void ClearRampNames();
};

} // namespace Halvenmark::Fwd
