#pragma once

#include <cstdint>
#include <vector>

#include "D3D11/ForwardDeclarations.h"
#include "D3D11/RenderTargetCache.h"
#include "Fwd/PostProcess/Core/BasePostProcessNode.h"

namespace Halvenmark::Fwd {

// The frame-delay post effect as its readers see it: a shift register of
// stored frames, entry 0 the newest, each a render target and its texture
// (full colour or one-channel greyscale) or a block-compressed texture
// alone. Readers (the video frame-delay frame source among them) reach it
// through node inputs that accept its prime. Filling and shifting the
// register is the effect's own Render, which the temporal effects add.
class FrameDelayPostProcessNode : public BasePostProcessNode
{
public:
    static constexpr uint32_t m_nodeTypeId = 2011;
    static constexpr uint32_t kMaxDelayFrames = 2500;
    // Storage modes of m_bufferFormat.
    static constexpr int32_t kStoreRGBA = 0;
    static constexpr int32_t kStoreGreyscale = 1;
    static constexpr int32_t kStoreCompressed = 2;

    // One entry of the register; both empty while nothing is stored.
    struct DelayFrame
    {
        D3D11::RenderTargetLease target;
        D3D11::TextureLease texture;
    };

    FrameDelayPostProcessNode();

    uint32_t GetNodeTypeId() const override { return BasePostProcessNode::GetNodeTypeId() * m_nodeTypeId; }
    // Gives every stored frame back to the cache; counts stay.
    void ResetState() override;

    uint32_t GetDelayFrameCount() const { return m_delayFrameCount; }
    // The texture of entry index (0 the newest); null for an empty entry or
    // an index past the register.
    D3D11::Texture* GetDelayFrameTexture(uint32_t index) const;
    int32_t GetBufferFormat() const { return m_bufferFormat; }
    void ReleaseDelayFrame(uint32_t index);

    std::vector<DelayFrame> m_delayFrames;
    // The delay the last Render used, at most kMaxDelayFrames.
    uint32_t m_delayFrameCount = 1;
    int32_t m_bufferFormat = kStoreRGBA;
};

} // namespace Halvenmark::Fwd
