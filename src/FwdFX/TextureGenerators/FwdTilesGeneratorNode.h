#pragma once

#include <cstdint>

#include "Fwd/TextureGenerators/TilesGeneratorNode.h"
#include "FwdFX/FwdBaseGeneratorNode.h"

namespace Halvenmark::FwdFX {

// The document side of "Tiles": tile sizes or counts, the gap, the shading
// and its animation, and the second colour.
class FwdTilesGeneratorNode : public FwdBaseGeneratorNode
{
public:
    static constexpr const char* kTypeName = "Tiles";

    FwdTilesGeneratorNode();
    ~FwdTilesGeneratorNode() override;

    const char* GetNodeTypeName() const override { return kTypeName; }
    Scenegraph::BaseNode* GetEngineNode() override { return &m_engine; }
    void UpdateEngineNode(Scenegraph::BaseNode* engineNode) override;
    bool QueryProperty(FXBase::PropertyQuery& query) override;

    Fwd::TilesGeneratorNode m_engine;

private:
    int32_t m_useNumTiles = 0;
    float m_tileSizeX = 16.0f;
    float m_tileSizeY = 16.0f;
    float m_numTilesX = 16.0f;
    float m_numTilesY = 16.0f;
    float m_gapWidth = 0.0f;
    int32_t m_tileShadingMode = 0;
    float m_animationSpeed = 0.0f;
    float m_secondColour[4] = {1.0f, 1.0f, 1.0f, 0.0f};
};

} // namespace Halvenmark::FwdFX
