#pragma once

#include <cstdint>

#include "Fwd/Inputs/ImageNodeInput.h"
#include "Fwd/TextureGenerators/BaseGeneratorNode.h"

namespace Halvenmark::Fwd {

// Tile Sheet: the images of every node linked to "Tile Images" packed into
// one output, a square grid of ceil(sqrt(n)) equal cells a side filled row
// by row from the top left. Each cell shows one whole image resampled to
// the cell, sampled through the inverse of the generator transform, so the
// node's transform pans, turns and scales the images inside their cells.
// 2D only.
class TileSheetGeneratorNode : public BaseGeneratorNode
{
public:
    static constexpr const char* kEffectKey = "TileSheetGeneratorNode/effect";
    static constexpr GeneratorPass kPass2D{"EmitTileSheet2D", "GenerateTileSheet2D"};
    static constexpr int32_t kMaxTileImages = 1000;

    TileSheetGeneratorNode();
    ~TileSheetGeneratorNode() override;

    Core::BaseNode* CreateClone() override { return new TileSheetGeneratorNode(); }
    // "Tile Images", then the base's inputs.
    int32_t GetInputs(Core::NodeInput** out, int32_t capacity) override;
    void SetShaderParams(RenderContext& ctx) override;
    void Generate2D(RenderContext& ctx, D3D11::RenderTarget*& target) override;

    // Cells a side of the grid for `count` images: the smallest d with
    // d * d >= count (0 for none).
    static uint32_t GridSide(uint32_t count);
    // The class's effect, shared by every node of the class.
    BaseShader* GetClassEffect(const RenderContext* ctx);

    ImageNodeInput m_tileImages{"Tile Images", kMaxTileImages};
    SharedRef<BaseShader> m_shader;
    // Cells drawn by the last generation, for checks.
    int32_t m_tilesDrawn = 0;
};

} // namespace Halvenmark::Fwd
