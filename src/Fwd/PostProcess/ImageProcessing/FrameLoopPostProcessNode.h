#pragma once

#include <array>
#include <cstdint>

#include "D3D11/RenderTargetCache.h"
#include "Fwd/PostProcess/Core/BaseImagePostProcessNode.h"
#include "Scenegraph/Graph/Envelope.h"

namespace Halvenmark::Fwd {

// Records up to kMaxLoopFrames frames while "Capturing Enabled" is on and
// plays them back while it is off, in a loop or back and forth.
class FrameLoopPostProcessNode : public BaseImagePostProcessNode
{
public:
    static constexpr uint32_t kMaxLoopFrames = 60;
    static constexpr int32_t kLoop = 0;
    static constexpr int32_t kMirror = 1;

    FrameLoopPostProcessNode();
    ~FrameLoopPostProcessNode() override;

    void ResetState() override;
    // "Active", "Blend Amount", "Capturing Enabled".
    int32_t GetEnvelopes(Core::Envelope** out, int32_t capacity) override;
    void Render(D3D11::RenderTarget*& inOut, RenderContext& ctx) override;
    using BaseImagePostProcessNode::Render;
    Core::BaseNode* CreateClone() override;
    bool IsTemporalEffect() const override { return true; }

    // The slot shown at play count `played` of a loop of `size` frames
    // (at least 1), each recorded frame held for skip + 1 frames.
    static uint32_t PlaybackSlot(uint32_t played, uint32_t skip, uint32_t size, int32_t mode);

    std::array<D3D11::RenderTargetLease, kMaxLoopFrames> m_loopFrames;
    uint32_t m_loopSize = 1;
    uint32_t m_captureSkip = 0;
    uint32_t m_writeIndex = 0;
    int32_t m_loopMode = kLoop;
    uint32_t m_playCounter = 0;
    uint32_t m_captureCounter = 0;
    Scenegraph::Envelope m_capturingEnabled{"Capturing Enabled", 1.0f};

private:
    void Record(D3D11::RenderTarget& input, RenderContext& ctx);
    void Play(D3D11::RenderTarget*& inOut, D3D11::RenderTargetCache& cache, RenderContext& ctx);
};

} // namespace Halvenmark::Fwd
