#pragma once

#include <cstdint>
#include <string>

#include "Fwd/Materials/ThresholdRampShadingNode.h"

namespace Halvenmark::Fwd {

// Fractal sums of value noise (fBm, turbulence, ridged multifractal or
// marble) over the mapped point, cut at a threshold and shaped by a power.
class FractalNoiseShadingNode : public ThresholdRampShadingNode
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

    FractalNoiseShadingNode();
    ~FractalNoiseShadingNode() override;

    void BindParams(RenderContext& ctx, BaseShader* shader) override;
    void WriteEvaluationCode(std::string& text, int32_t stage) override;
    void WriteDeclarations(std::string& text, uint32_t& counter) override;

    // The octave count written into the text: 1 to 16, and 1 for a count
    // below 1 (a negative count too).
    static int32_t OctaveCount(int32_t octaves);
    // The helper of a noise type; fBm for a type outside the list.
    static const char* NoiseFunction(int32_t noiseType);
};

} // namespace Halvenmark::Fwd
