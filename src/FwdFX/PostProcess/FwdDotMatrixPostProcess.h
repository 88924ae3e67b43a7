#pragma once

#include <cstdint>

#include "Fwd/PostProcess/Stylisation/DotMatrixPostProcess.h"
#include "FwdFX/FwdBaseVideoProcessingNode.h"
#include "FwdFX/PostProcessWrapperSupport.h"

namespace Halvenmark::FXBase {
class Resource;
}

namespace Halvenmark::FwdFX {

// The document side of the dot matrix: the blend and channel properties
// of the base, the cell count, the replacement effect, the tile image and
// element mode, and the tile sheet's layout.
class FwdDotMatrixPostProcess : public FwdBaseVideoProcessingNode
{
public:
    static constexpr const char* kTypeName = "Dot Matrix";
    static constexpr const char* kTileSheetGroup = "Tile Sheet";
    static constexpr int32_t kNodeShape = 7;

    FwdDotMatrixPostProcess();
    ~FwdDotMatrixPostProcess() override;

    Scenegraph::BaseNode* GetEngineNode() override { return &m_node; }
    Fwd::DotMatrixPostProcess& GetNode() { return m_node; }
    const char* GetNodeTypeName() const override { return kTypeName; }

    // The base's update, then on the given dot-matrix node (or the
    // wrapper's own): "Resolution" drives its envelope; the tile image (an
    // image resource only), the mode, the sheet switch and, while the
    // sheet is on, its size and layout are copied; "Shader" replaces the
    // built-in effect.
    void UpdateEngineNode(Scenegraph::BaseNode* engineNode) override;
    bool QueryProperty(FXBase::PropertyQuery& query) override;

private:
    Fwd::DotMatrixPostProcess m_node;
    float m_resolution = 128.0f;
    PostProcessWrappers::ShaderProperty m_shader;
    FXBase::Resource* m_tileImage = nullptr;
    int32_t m_mode = 1;
    int32_t m_useTileSheet = 0;
    int32_t m_tilesAcross = 1;
    int32_t m_tilesDown = 1;
    int32_t m_tileLayout = 0;
};

} // namespace Halvenmark::FwdFX
