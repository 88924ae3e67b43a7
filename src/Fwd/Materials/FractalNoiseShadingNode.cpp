/*
 * Writes the shader call that evaluates a chosen fractal noise and binds its parameters through
 * the shared ramp helpers. The noise type and octave count become part of the text, so a change to
 * either shows only after the text is written again.
 */
#include "Fwd/Materials/FractalNoiseShadingNode.h"

#include <algorithm>

namespace Halvenmark::Fwd {

FractalNoiseShadingNode::FractalNoiseShadingNode() = default;

FractalNoiseShadingNode::~FractalNoiseShadingNode() = default;

int32_t FractalNoiseShadingNode::OctaveCount(int32_t octaves)
{
    return std::clamp(octaves, 1, kMaxOctaves);
}

const char* FractalNoiseShadingNode::NoiseFunction(int32_t noiseType)
{
    switch (noiseType)
    {
    case kTurbulence: return "EvaluateFractalNoiseTurbulence";
    case kRidgedMultifractal: return "EvaluateFractalNoiseRidgedMf";
    case kMarble: return "EvaluateFractalNoiseMarble";
    default: return "EvaluateFractalNoiseFbm";
    }
}

void FractalNoiseShadingNode::BindParams(RenderContext& ctx, BaseShader* shader)
{
    BindRampParams(shader);
    BindChildren(ctx, shader);
}

void FractalNoiseShadingNode::WriteEvaluationCode(std::string& text, int32_t)
{
    // Only the ridged and marble sums read the offset.
    const bool offset = m_noiseType == kRidgedMultifractal || m_noiseType == kMarble;
    std::string value = std::string(NoiseFunction(m_noiseType)) + "(mul(" + MappingExpression(m_mappingType) + "," +
                        m_transformName + "), " + m_thresholdName + ", " + m_powerRampName + ", " + m_scaleName;
    // The offset goes between scale and octaves, giving ridged and marble calls one extra
    // argument. An unknown type gets no offset, which matches the fBm helper NoiseFunction falls
    // back to.
    if (offset)
        value += ", " + m_offsetScaleName;
    // Written as a literal within 1 to 16: 0 becomes 1, and 40 becomes 16.
    value += ", " + std::to_string(OctaveCount(m_octaves)) + ")";
    WriteBlend(text, value, m_blendAmountName);
}

void FractalNoiseShadingNode::WriteDeclarations(std::string& text, uint32_t& counter)
{
    DeclareRampParams(text, counter, "FractalNoise");
}

} // namespace Halvenmark::Fwd
