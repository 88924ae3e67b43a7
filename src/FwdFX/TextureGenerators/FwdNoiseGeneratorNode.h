#pragma once

#include <cstdint>

#include "Fwd/TextureGenerators/NoiseGeneratorNode.h"
#include "FwdFX/FwdBaseGeneratorNode.h"

namespace Halvenmark::FwdFX {

// The document side of the pixel-grid noise generator: intensity, share of
// lit cells, cell scale, animation rate, the pulse's attack and decay, and
// the mode (points, lines or time-filtered points).
class FwdNoiseGeneratorNode : public FwdBaseGeneratorNode
{
public:
    static constexpr const char* kTypeName = "Noise";

    FwdNoiseGeneratorNode();
    ~FwdNoiseGeneratorNode() override;

    // The wrapper base's binding, then on the given generator (or the
    // wrapper's own): the floats drive their envelopes, the ints are copied.
    void UpdateEngineNode(Scenegraph::BaseNode* engineNode) override;
    // "RGB Noise" is a switch, "Mode" a list; "Attack" and "Decay" are
    // enabled only in time-filtered mode.
    bool QueryProperty(FXBase::PropertyQuery& query) override;
    const char* GetNodeTypeName() const override { return kTypeName; }
    Scenegraph::BaseNode* GetEngineNode() override { return &m_node; }
    Fwd::NoiseGeneratorNode& GetNode() { return m_node; }

private:
    Fwd::NoiseGeneratorNode m_node;
    float m_intensity = 1.0f;
    float m_amount = 0.2f;
    float m_scale = 1.0f;
    float m_animationRate = 1000.0f;
    float m_attack = 0.1f;
    float m_decay = 0.8f;
    int32_t m_rgbNoise = 0;
    int32_t m_mode = Fwd::NoiseGeneratorNode::kPoints;
};

} // namespace Halvenmark::FwdFX
