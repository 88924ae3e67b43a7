#pragma once

#include <cstdint>

#include "Core/Math/Vector.h"
#include "D3D11/ForwardDeclarations.h"
#include "D3D11/SharedObjects.h"
#include "Fwd/ForwardDeclarations.h"
#include "Fwd/Inputs/ImageNodeInput.h"
#include "Fwd/PostProcess/Core/BasePostProcessNode.h"

namespace Halvenmark::Fwd {

// Shows the layer's image as a grid of square cells, each drawn as one
// element: a soft round dot, the tile image, or one tile of a tile sheet.
// Elements may take their cell's colour, shrink with its brightness, or
// both; a sheet's tile is chosen at random, by brightness or by position.
// One full-screen pass.
class DotMatrixPostProcess : public BasePostProcessNode
{
public:
    static constexpr const char* kEffectName = "DotMatrixPostProcessShader";

    // Bits of m_mode.
    static constexpr int32_t kModeColour = 1 << 0;
    static constexpr int32_t kModeScale = 1 << 1;

    // Values of m_tileLayout ("SHEETMODE").
    enum TileLayout : int32_t
    {
        kLayoutRandom = 0,
        kLayoutByColour = 1,
        kLayoutLikeSheet = 2,
    };

    DotMatrixPostProcess();
    ~DotMatrixPostProcess() override;

    // "EFFECTFACTORS" of a mode: (scale factor, colour factor).
    static Core::Vector2 EffectFactors(int32_t mode);
    // The cells down the image: at least one row, so the grid never
    // divides by 0.
    static float CellRows(float resolution);
    // Tiles across or down a sheet: at least one, so the tile choice never
    // takes a remainder by 0.
    static int32_t SheetTiles(int32_t tiles);

    void SetTileImage(D3D11::Texture* texture) { m_tileImage = texture; }
    // The texture of "Tile Source" (its sources' mip chains made first),
    // else the tile image given a mip chain; null without either.
    D3D11::Texture* GetTileTexture();

    void Render(D3D11::RenderTarget*& inOut, RenderContext& ctx) override;
    using BasePostProcessNode::Render;
    void Execute(RenderContext& ctx, RenderManager* renderManager) override;
    // "Active", "Blend Amount", "Resolution".
    int32_t GetEnvelopes(Core::Envelope** out, int32_t capacity) override;
    // "Tile Source", then the base's.
    int32_t GetInputs(Core::NodeInput** out, int32_t capacity) override;
    Core::BaseNode* CreateClone() override;

    ImageNodeInput m_tileSource{"Tile Source", 1};
    // Borrowed from the "Tile Image" resource; used when "Tile Source"
    // gives no texture.
    D3D11::Texture* m_tileImage = nullptr;
    int32_t m_mode = kModeColour;
    int32_t m_useTileSheet = 0;
    int32_t m_tilesAcross = 0;
    int32_t m_tilesDown = 0;
    int32_t m_tileLayout = kLayoutRandom;
    Scenegraph::Envelope m_resolution{"Resolution", 0.0f};

protected:
    BaseShader* GetBuiltInShader() override;

private:
    D3D11::SharedRef<BaseShader> m_builtInShader;
};

} // namespace Halvenmark::Fwd
