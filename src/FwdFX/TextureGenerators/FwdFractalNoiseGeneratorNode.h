#pragma once

#include <cstdint>

#include "Fwd/TextureGenerators/FractalNoiseGeneratorNode.h"
#include "FwdFX/FwdBaseGeneratorNode.h"

namespace Halvenmark::FwdFX {

// The document side of the fractal noise generator: amount, threshold,
// scale, lacunarity, gain, animation speed and the octave count.
class FwdFractalNoiseGeneratorNode : public FwdBaseGeneratorNode
{
public:
    static constexpr const char* kTypeName = "Fractal Noise";

    FwdFractalNoiseGeneratorNode();
    ~FwdFractalNoiseGeneratorNode() override;

    // The wrapper base's binding, then on the given generator (or the
    // wrapper's own): the floats drive their envelopes, the octave count is
    // copied.
    void UpdateEngineNode(Scenegraph::BaseNode* engineNode) override;
    const char* GetNodeTypeName() const override { return kTypeName; }
    Scenegraph::BaseNode* GetEngineNode() override { return &m_node; }
    Fwd::FractalNoiseGeneratorNode& GetNode() { return m_node; }

private:
    Fwd::FractalNoiseGeneratorNode m_node;
    float m_amount = 1.0f;
    float m_threshold = 0.0f;
    float m_scale = 1.0f;
    float m_lacunarity = 2.0f;
    float m_gain = 0.5f;
    float m_animationSpeed = 0.1f;
    int32_t m_numOctaves = Fwd::FractalNoiseGeneratorNode::kDefaultOctaves;
};

} // namespace Halvenmark::FwdFX
