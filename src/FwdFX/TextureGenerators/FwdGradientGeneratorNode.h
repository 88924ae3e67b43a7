/*
 * Pairs the gradient's document values with an engine generator that the wrapper owns and uses
 * when no other one is given.
 */
#pragma once

#include <cstdint>

#include "Fwd/TextureGenerators/GradientGeneratorNode.h"
#include "FwdFX/FwdBaseGeneratorNode.h"

namespace Halvenmark::FwdFX {

// The document side of "Gradient": its mode, direction and ranges.
class FwdGradientGeneratorNode : public FwdBaseGeneratorNode
{
public:
    static constexpr const char* kTypeName = "Gradient";

    FwdGradientGeneratorNode();
    ~FwdGradientGeneratorNode() override;

    const char* GetNodeTypeName() const override { return kTypeName; }
    Scenegraph::BaseNode* GetEngineNode() override { return &m_engine; }
    void UpdateEngineNode(Scenegraph::BaseNode* engineNode) override;
    bool QueryProperty(FXBase::PropertyQuery& query) override;

    Fwd::GradientGeneratorNode m_engine;

private:
    // The constructor registers the addresses of these members with the properties, and the
    // initial values here repeat the default texts given there.
    int32_t m_mode = 0;
    int32_t m_inverted = 0;
    float m_innerRange = 0.0f;
    float m_outerRange = 1.0f;
    float m_falloffPower = 1.0f;
};

} // namespace Halvenmark::FwdFX
