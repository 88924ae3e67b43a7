#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "D3D11/ForwardDeclarations.h"
#include "D3D11/RenderTargetCache.h"
#include "Fwd/PostProcess/Core/BaseImagePostProcessNode.h"
#include "Fwd/PostProcess/ImageCompression/DXTCompressionPostProcess.h"
#include "Scenegraph/Graph/Envelope.h"

namespace Halvenmark::Fwd {

// The frame-delay post effect: a shift register of stored frames, entry 0
// the newest, each a render target and its texture (full colour or
// one-channel greyscale) or a block-compressed texture alone. Each Render
// stores the current frame and shows the frame of "Num Delay Frames"
// frames ago. Readers (the slit scan, the random tiles, the video
// frame-delay frame source) reach it through node inputs that accept its
// prime and read the register as the latest Render left it.
class FrameDelayPostProcessNode : public BaseImagePostProcessNode
{
public:
    static constexpr uint32_t m_nodeTypeId = 2011;
    static constexpr uint32_t kMaxDelayFrames = 2500;
    // Storage modes of m_bufferFormat.
    static constexpr int32_t kStoreRGBA = 0;
    static constexpr int32_t kStoreGreyscale = 1;
    static constexpr int32_t kStoreCompressed = 2;
    // Compressed frames are padded to whole 16 x 16 tiles.
    static constexpr uint32_t kCompressedTile = 16;

    // One entry of the register; both empty while nothing is stored.
    struct DelayFrame
    {
        D3D11::RenderTargetLease target;
        D3D11::TextureLease texture;
    };

    FrameDelayPostProcessNode();
    ~FrameDelayPostProcessNode() override;

    uint32_t GetNodeTypeId() const override { return BasePostProcessNode::GetNodeTypeId() * m_nodeTypeId; }
    // Gives every stored frame back to the cache; counts stay.
    void ResetState() override;
    // "Active", "Blend Amount", "Num Delay Frames".
    int32_t GetEnvelopes(Core::Envelope** out, int32_t capacity) override;
    void Render(D3D11::RenderTarget*& inOut, RenderContext& ctx) override;
    using BaseImagePostProcessNode::Render;
    Core::BaseNode* CreateClone() override;
    bool IsTemporalEffect() const override { return true; }

    // The delay "Num Delay Frames" asks for: truncated, 0 for negative or
    // not-a-number values, at most kMaxDelayFrames.
    static uint32_t DelayCount(float numDelayFrames);
    // A side of a compressed frame: rounded up to whole tiles.
    static constexpr uint32_t CompressedSide(uint32_t side)
    {
        return (side + kCompressedTile - 1) / kCompressedTile * kCompressedTile;
    }

    uint32_t GetDelayFrameCount() const { return m_delayFrameCount; }
    // The texture of entry index (0 the newest); null for an empty entry or
    // an index past the register.
    D3D11::Texture* GetDelayFrameTexture(uint32_t index) const;
    int32_t GetBufferFormat() const { return m_bufferFormat; }
    void ReleaseDelayFrame(uint32_t index);
    // Entries that hold a frame.
    uint32_t StoredFrameCount() const;

    std::vector<DelayFrame> m_delayFrames;
    Scenegraph::Envelope m_numDelayFrames{"Num Delay Frames", 1.0f};
    // The delay the last Render used, at most kMaxDelayFrames.
    uint32_t m_delayFrameCount = 1;
    int32_t m_bufferFormat = kStoreRGBA;

private:
    // The oldest frame (entry count - 1) as an output target: the entry's
    // own target while storing colour, else a colour copy of its texture.
    // The entry is empty afterwards.
    D3D11::RenderTargetLease TakeOldest(uint32_t count, D3D11::RenderTargetCache& cache, RenderContext& ctx);
    // Entries count - 1 and beyond go back to the cache, the rest move one
    // place older and entry 0 is left empty.
    void Shift(uint32_t count);
    // The ways a frame goes into entry 0; each leaves the layer's image in
    // `inOut` and consumes `output`.
    void StoreColour(D3D11::RenderTarget*& inOut, D3D11::RenderTargetLease& output, D3D11::RenderTargetCache& cache,
                     RenderContext& ctx);
    void StoreGreyscale(D3D11::RenderTarget*& inOut, D3D11::RenderTargetLease& output,
                        D3D11::RenderTargetCache& cache, RenderContext& ctx);
    void StoreCompressed(D3D11::RenderTarget*& inOut, D3D11::RenderTargetLease& output,
                         D3D11::RenderTargetCache& cache, RenderContext& ctx);

    // Made at the first compressed frame.
    std::unique_ptr<DXTCompressionPostProcess> m_compressor;
};

} // namespace Halvenmark::Fwd
