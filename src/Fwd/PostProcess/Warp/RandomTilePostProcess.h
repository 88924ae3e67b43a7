#pragma once

#include <cstdint>

#include "D3D11/RenderTargetCache.h"
#include "D3D11/SharedObjects.h"
#include "Fwd/Inputs/ImageNodeInput.h"
#include "Fwd/PostProcess/Core/BasePostProcessNode.h"
#include "Fwd/PostProcess/ImageProcessing/DelayedFrames.h"
#include "Fwd/Render/NoiseLookupTextures.h"
#include "Scenegraph/Graph/Envelope.h"
#include "Scenegraph/Graph/NodeInput.h"

namespace Halvenmark::Fwd {

class FrameDelayPostProcessNode;

// Cuts the layer's image into a grid of tiles and fills each with the
// content of another tile, picked by per-tile offsets read from two
// randomisation images. A delay image can give each tile a delay, so that
// tiles show older frames from a history of kHistoryFrames the node keeps
// itself, or from a connected frame delay.
class RandomTilePostProcess : public BasePostProcessNode
{
public:
    static constexpr const char* kEffectName = "RandomiseTilesShader";
    static constexpr uint32_t kHistoryFrames = OwnFrameRing::kSize;
    // Delays beyond this many draw no pass of their own that could differ
    // from the last frame found: one full pass a delay would otherwise let
    // a huge "Delay Range" stall the frame.
    static constexpr uint32_t kMaxDelays = 4096;

    // The tile grid of an image: tile size, tile count (a partial tile at
    // the right and bottom edges counts) and the whole tiles source tiles
    // wrap among, each at least 1.
    struct TileGrid
    {
        uint32_t tileX = 1, tileY = 1;
        uint32_t countX = 1, countY = 1;
        uint32_t wholeX = 1, wholeY = 1;
    };
    static TileGrid GridOf(uint32_t width, uint32_t height, bool useNumTiles, float tileSizeX, float tileSizeY,
                           float numTilesX, float numTilesY);
    // The delays "Delay Range" asks for: rounded up unless the fraction is
    // below 0.01, 0 for negative or not-a-number values.
    static uint32_t DelayCount(float delayRange);

    RandomTilePostProcess();
    ~RandomTilePostProcess() override;

    // The three images, "Image Sources" and "Frame Delay Node", then the
    // base's.
    int32_t GetInputs(Core::NodeInput** out, int32_t capacity) override;
    // "Active", "Blend Amount", the tile sizes and counts, the two ranges,
    // "Delay Range", "Gap Width".
    int32_t GetEnvelopes(Core::Envelope** out, int32_t capacity) override;
    // Gives the history back.
    void ResetState() override;
    void Execute(RenderContext& ctx, RenderManager* renderManager) override;
    void Render(D3D11::RenderTarget*& inOut, RenderContext& ctx) override;
    using BasePostProcessNode::Render;
    Core::BaseNode* CreateClone() override;
    bool IsTemporalEffect() const override { return true; }

    FrameDelayPostProcessNode* GetFrameDelay() const;
    uint32_t HistoryCount() const { return m_frameHistory.Count(); }

    ImageNodeInput m_randomXInput{"Randomisation X Image", 1};
    ImageNodeInput m_randomYInput{"Randomisation Y Image", 1};
    ImageNodeInput m_delayImageInput{"Delay Offset Image", 1};
    ImageNodeInput m_imageSources{"Image Sources", 1000};
    Scenegraph::NodeInput m_frameDelayInput{"Frame Delay Node", 1};
    Scenegraph::Envelope m_tileSizeX{"Tile Size X", 0.0f};
    Scenegraph::Envelope m_tileSizeY{"Tile Size Y", 0.0f};
    Scenegraph::Envelope m_numTilesX{"Num Tiles X", 0.0f};
    Scenegraph::Envelope m_numTilesY{"Num Tiles Y", 0.0f};
    Scenegraph::Envelope m_randomXRange{"Randomisation X Range", 0.0f};
    Scenegraph::Envelope m_randomYRange{"Randomisation Y Range", 0.0f};
    Scenegraph::Envelope m_delayRange{"Delay Range", 0.0f};
    Scenegraph::Envelope m_gapWidth{"Gap Width", 0.0f};
    int32_t m_useNumTiles = 0;
    int32_t m_showOffsets = 0;
    int32_t m_useAsAbsolutePositions = 0;
    OwnFrameRing m_frameHistory;

protected:
    BaseShader* GetBuiltInShader() override;

private:
    void BindGrid(BaseShader& shader, const TileGrid& grid, D3D11::Texture* randomX, D3D11::Texture* randomY,
                  D3D11::Texture* delay, RenderContext& ctx);
    // The delay passes, each drawing the tiles of its delay from the frame
    // of that delay.
    void DrawDelays(BaseShader& shader, uint32_t count, FrameDelayPostProcessNode* source, D3D11::Texture* image,
                    RenderContext& ctx);

    NoiseLookupTextures m_noise;
    D3D11::SharedRef<BaseShader> m_builtInShader;
    // Bound for a missing image, so that it reads 0.
    D3D11::SharedRef<D3D11::Texture> m_transparent;
};

} // namespace Halvenmark::Fwd
