#pragma once

#include "Fwd/TextureGenerators/FernGeneratorNode.h"
#include "FwdFX/FwdBaseGeneratorNode.h"

namespace Halvenmark::FwdFX {

// The document side of "Ferns": the stem length spread, the stroke width,
// the branch scale and the bend, each bound to the engine envelope of the
// same name.
class FwdFernGeneratorNode : public FwdBaseGeneratorNode
{
public:
    static constexpr const char* kTypeName = "Fern";

    FwdFernGeneratorNode();
    ~FwdFernGeneratorNode() override;

    const char* GetNodeTypeName() const override { return kTypeName; }
    Scenegraph::BaseNode* GetEngineNode() override { return &m_engine; }
    void UpdateEngineNode(Scenegraph::BaseNode* engineNode) override;

    Fwd::FernGeneratorNode m_engine;

private:
    float m_length = 1.0f;
    float m_lengthRandomness = 0.5f;
    float m_lineWidth = 0.5f;
    float m_childLengthScale = 0.4f;
    float m_bend = 0.5f;
};

} // namespace Halvenmark::FwdFX
