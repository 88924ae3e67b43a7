#pragma once

#include <cstdint>

#include "Fwd/PostProcess/Warp/RandomTilePostProcess.h"
#include "FwdFX/FwdBaseVideoProcessingNode.h"
#include "FwdFX/PostProcessWrapperSupport.h"

namespace Halvenmark::FwdFX {

// The document side of the random tiles: the tile grid, the ranges and the
// gap bound to the engine's envelopes, the three switches copied, and a
// "Shader" resource that replaces the built-in effect. It affects alpha as
// well by default.
class FwdRandomiseTilesPostProcess : public FwdBaseVideoProcessingNode
{
public:
    static constexpr const char* kTypeName = "Randomise Tiles";

    FwdRandomiseTilesPostProcess();
    ~FwdRandomiseTilesPostProcess() override;

    void UpdateEngineNode(Scenegraph::BaseNode* engineNode) override;
    bool QueryProperty(FXBase::PropertyQuery& query) override;
    const char* GetNodeTypeName() const override { return kTypeName; }
    Scenegraph::BaseNode* GetEngineNode() override { return &m_node; }
    Fwd::RandomTilePostProcess& GetNode() { return m_node; }

private:
    Fwd::RandomTilePostProcess m_node;
    int32_t m_useNumTiles = 0;
    float m_floats[8] = {};
    int32_t m_useAsAbsolutePositions = 0;
    int32_t m_showOffsets = 0;
    PostProcessWrappers::ShaderProperty m_shaderProperty;
};

} // namespace Halvenmark::FwdFX
