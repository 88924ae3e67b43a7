#pragma once

#include <cstdint>

#include "Fwd/TextureGenerators/CellsGeneratorNode.h"
#include "FwdFX/FwdBaseGeneratorNode.h"

namespace Halvenmark::FwdFX {

// The document side of "Cells": the lattice's cell counts, the hardness of
// the soft minimum, the palette's animation rate and wrapping.
class FwdCellsGeneratorNode : public FwdBaseGeneratorNode
{
public:
    static constexpr const char* kTypeName = "Cells";

    FwdCellsGeneratorNode();
    ~FwdCellsGeneratorNode() override;

    const char* GetNodeTypeName() const override { return kTypeName; }
    Scenegraph::BaseNode* GetEngineNode() override { return &m_engine; }
    void UpdateEngineNode(Scenegraph::BaseNode* engineNode) override;
    bool QueryProperty(FXBase::PropertyQuery& query) override;

    Fwd::CellsGeneratorNode m_engine;

private:
    float m_numPointsX = 10.0f;
    float m_numPointsY = 10.0f;
    float m_numPointsZ = 10.0f;
    float m_hardness = 1.0f;
    float m_paletteAnimationRate = 0.0f;
    int32_t m_wrap = 0;
};

} // namespace Halvenmark::FwdFX
