#pragma once

#include "Fwd/TextureGenerators/ReactionDiffusionGeneratorNode.h"
#include "FwdFX/FwdBaseGeneratorNode.h"

namespace Halvenmark::FwdFX {

// The document side of "Reaction Diffusion": the Cells settings it shares,
// of which only the palette's animation rate shows.
class FwdReactionDiffusionGeneratorNode : public FwdBaseGeneratorNode
{
public:
    static constexpr const char* kTypeName = "Reaction Diffusion Generator";

    FwdReactionDiffusionGeneratorNode();
    ~FwdReactionDiffusionGeneratorNode() override;

    const char* GetNodeTypeName() const override { return kTypeName; }
    Scenegraph::BaseNode* GetEngineNode() override { return &m_engine; }
    void UpdateEngineNode(Scenegraph::BaseNode* engineNode) override;

    Fwd::ReactionDiffusionGeneratorNode m_engine;

private:
    float m_numPointsX = 10.0f;
    float m_numPointsY = 10.0f;
    float m_numPointsZ = 10.0f;
    float m_hardness = 1.0f;
    float m_paletteAnimationRate = 0.0f;
};

} // namespace Halvenmark::FwdFX
