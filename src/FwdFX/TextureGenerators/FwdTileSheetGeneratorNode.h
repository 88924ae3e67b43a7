#pragma once

#include "Fwd/TextureGenerators/TileSheetGeneratorNode.h"
#include "FwdFX/FwdBaseGeneratorNode.h"

namespace Halvenmark::FwdFX {

// The document side of "Tile Sheet": only the wrapper base's properties.
class FwdTileSheetGeneratorNode : public FwdBaseGeneratorNode
{
public:
    static constexpr const char* kTypeName = "TileSheet";

    FwdTileSheetGeneratorNode();
    ~FwdTileSheetGeneratorNode() override;

    const char* GetNodeTypeName() const override { return kTypeName; }
    Scenegraph::BaseNode* GetEngineNode() override { return &m_engine; }

    Fwd::TileSheetGeneratorNode m_engine;
};

} // namespace Halvenmark::FwdFX
