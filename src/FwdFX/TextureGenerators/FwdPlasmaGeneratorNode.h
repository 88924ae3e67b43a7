#pragma once

#include <cstdint>

#include "Fwd/TextureGenerators/PlasmaGeneratorNode.h"
#include "FwdFX/FwdBaseGeneratorNode.h"

namespace Halvenmark::FwdFX {

// The document side of "Plasma": its formula number, two parameters and
// the palette's animation rate.
class FwdPlasmaGeneratorNode : public FwdBaseGeneratorNode
{
public:
    static constexpr const char* kTypeName = "Plasma";

    FwdPlasmaGeneratorNode();
    ~FwdPlasmaGeneratorNode() override;

    const char* GetNodeTypeName() const override { return kTypeName; }
    Scenegraph::BaseNode* GetEngineNode() override { return &m_engine; }
    void UpdateEngineNode(Scenegraph::BaseNode* engineNode) override;

    Fwd::PlasmaGeneratorNode m_engine;

private:
    int32_t m_mode = 0;
    float m_param0 = 1.0f;
    float m_param1 = 1.0f;
    float m_param2 = 1.0f;
    float m_paletteAnimationRate = 0.0f;
};

} // namespace Halvenmark::FwdFX
