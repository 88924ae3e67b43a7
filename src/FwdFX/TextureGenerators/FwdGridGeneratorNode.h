/*
 * Keeps the grid's document values beside an engine generator of its own, which takes the settings
 * unless UpdateEngineNode is given another grid generator.
 */
#pragma once

#include <cstdint>

#include "Fwd/TextureGenerators/GridGeneratorNode.h"
#include "FwdFX/FwdBaseGeneratorNode.h"

namespace Halvenmark::FwdFX {

// The document side of "Grid": its dimension, lines and contrast.
class FwdGridGeneratorNode : public FwdBaseGeneratorNode
{
public:
    static constexpr const char* kTypeName = "Grid";

    FwdGridGeneratorNode();
    ~FwdGridGeneratorNode() override;

    const char* GetNodeTypeName() const override { return kTypeName; }
    Scenegraph::BaseNode* GetEngineNode() override { return &m_engine; }
    void UpdateEngineNode(Scenegraph::BaseNode* engineNode) override;
    bool QueryProperty(FXBase::PropertyQuery& query) override;

    Fwd::GridGeneratorNode m_engine;

private:
    // The properties write through the addresses registered in the constructor, whose default
    // texts match these values.
    int32_t m_dimension = 3;
    float m_lineWidth = 0.1f;
    float m_contrast = 1.0f;
    float m_hardness = 1.0f;
    int32_t m_invertGrid = 0;
};

} // namespace Halvenmark::FwdFX
