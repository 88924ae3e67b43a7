#pragma once

#include <array>
#include <cstdint>

#include "D3D11/ForwardDeclarations.h"
#include "D3D11/RenderTargetCache.h"

namespace Halvenmark::Fwd {

class FrameDelayPostProcessNode;
class RenderContext;

// The count of delayed frames a range setting asks for: rounded up unless
// its fraction is below 0.01 (2.0 gives 2, 2.01 gives 3, 0.005 gives 0), 0
// for negative or not-a-number values, at most `limit`.
uint32_t RoundedDelayCount(float range, uint32_t limit);

// The past frames of the effects that draw parts of the image from older
// frames (the slit scan, the random tiles): a connected frame delay's, or
// else a ring of kSize frames the effect keeps itself, slot 0 the current
// frame, each a copy in a target locked from the cache.
class OwnFrameRing
{
public:
    static constexpr uint32_t kSize = 30;

    // Keeps min(kept, kSize) frames, at least 1: the older ones go back to
    // the cache, the rest move one slot older and slot 0 takes a GPU copy
    // of the input (its size and format, one sample).
    void Push(uint32_t kept, D3D11::RenderTarget& input, RenderContext& ctx);
    void Release();
    // Slots that hold a frame.
    uint32_t Count() const;
    // The frame of delay i, null when it has none: with a source, the
    // source's frame i while i is below its count; else delay 0 is the
    // current texture and delay i >= 1 slot i - 1.
    D3D11::Texture* DelayFrame(uint32_t i, const FrameDelayPostProcessNode* source, D3D11::Texture* current) const;

private:
    std::array<D3D11::RenderTargetLease, kSize> m_frames;
};

} // namespace Halvenmark::Fwd
