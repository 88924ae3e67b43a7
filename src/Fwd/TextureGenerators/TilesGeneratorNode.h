#pragma once

#include <cstdint>

#include "Fwd/TextureGenerators/BaseGeneratorNode.h"

namespace Halvenmark::Fwd {

// Tiles: a grid of rectangular tiles measured in output pixels, shaded at
// random (moving on with the context's time) or as a chessboard, with a dark
// gap along the left and top edge of every tile, between the second colour
// and the tile colour.
class TilesGeneratorNode : public BaseGeneratorNode
{
public:
    static constexpr const char* kEffectKey = "TilesGeneratorNode/effect";
    static constexpr GeneratorPass kPass2D{"EmitTiles2D", "GenerateTiles2D"};
    static constexpr GeneratorPass kPass3D{"EmitTiles3D", "GenerateTiles3D"};

    enum ShadingMode : int32_t
    {
        kRandom = 0,
        kChessboard = 1,
    };

    // The tile sizes and counts bound for a target of W x H.
    struct Layout
    {
        uint32_t tileSizeX = 1, tileSizeY = 1;
        // Tiles needed to cover the target (the last may be cut).
        uint32_t numTilesX = 1, numTilesY = 1;
        // Whole tiles per row and per column.
        uint32_t wholeTilesX = 0, wholeTilesY = 0;
        float gapWidth = 0.0f;
    };

    TilesGeneratorNode();
    ~TilesGeneratorNode() override;

    Core::BaseNode* CreateClone() override { return new TilesGeneratorNode(); }
    // The base's, then "Gap Width", "Tile Size X", "Tile Size Y",
    // "Num Tiles X", "Num Tiles Y", "Animation Speed".
    int32_t GetEnvelopes(Core::Envelope** out, int32_t capacity) override;
    void Generate2D(RenderContext& ctx, D3D11::RenderTarget*& target) override;
    void Generate3D(RenderContext& ctx, D3D11::VolumeTexture*& volume) override;
    void SetShaderParams(RenderContext& ctx) override;
    // The tile layout for the target's size, beside the base's aspect.
    void SetTargetParams2D(BaseShader& effect, const D3D11::RenderTarget* target) override;
    void SetVolumeParams3D(BaseShader& effect, const D3D11::VolumeTexture& volume) override;

    // The layout from the current envelope values for W x H.
    Layout ComputeLayout(uint32_t width, uint32_t height) const;
    // OUTPUTSIZE and the layout's parameters for a target of W x H x D.
    void SetLayoutParams(BaseShader& effect, uint32_t width, uint32_t height, uint32_t depth) const;
    BaseShader* GetClassEffect(const RenderContext* ctx);

    Scenegraph::Envelope m_gapWidth{"Gap Width", 0.0f};
    Scenegraph::Envelope m_tileSizeX{"Tile Size X", 0.0f};
    Scenegraph::Envelope m_tileSizeY{"Tile Size Y", 0.0f};
    Scenegraph::Envelope m_numTilesX{"Num Tiles X", 0.0f};
    Scenegraph::Envelope m_numTilesY{"Num Tiles Y", 0.0f};
    Scenegraph::Envelope m_animationSpeed{"Animation Speed", 0.0f};
    // "Use Num Tiles": the counts decide the sizes.
    int32_t m_useNumTiles = 0;
    int32_t m_tileShadingMode = kRandom;
    float m_secondColour[4] = {1.0f, 1.0f, 1.0f, 0.0f};
    SharedRef<BaseShader> m_shader;
};

} // namespace Halvenmark::Fwd
