#pragma once

#include <cstdint>
#include <string_view>
#include <utility>

#include "D3D11/ForwardDeclarations.h"
#include "D3D11/RenderTargetCache.h"
#include "Fwd/Video/VideoProcessingBaseNode.h"
#include "Scenegraph/Graph/Envelope.h"

namespace Halvenmark::Fwd {

class BaseGeometry;
class BaseShader;

// Separates moving things from a learned background. Each pixel keeps 19
// samples of what its background looked like; a pixel far from almost all
// of them is foreground. Background pixels refresh a random sample of
// their own and spread into their neighbours' models, so the model follows
// slow changes and swallows things that stop moving. The model lives on
// the GPU in a 20-slice texture array, built from the first frame (which
// therefore reads as background everywhere) and again whenever the input
// size changes. The output is the foreground mask, opened to drop single
// pixels, or with the visualise flag the model's mean.
class VideoBackgroundSubtractNode : public VideoProcessingBaseNode
{
public:
    static constexpr uint32_t kHistorySlices = 20;
    static constexpr uint32_t kGroupSide = 8;
    static constexpr std::string_view kEffectKey = "VideoBackgroundSubtractNode/VisionVibeShader";

    VideoBackgroundSubtractNode();
    ~VideoBackgroundSubtractNode() override;

    void Process(RenderContext& ctx, D3D11::RenderTarget*& outColour, D3D11::RenderTarget* inColour) override;
    int32_t GetEnvelopes(Core::Envelope** out, int32_t capacity) override;
    // The model goes back to the cache; the next frame builds a new one.
    void ResetState() override;

    // The compute groups over an image: one more than the whole groups
    // along each side, so that a side that is a multiple of 8 gets a spare
    // row of idle groups.
    static std::pair<uint32_t, uint32_t> DispatchGroups(uint32_t width, uint32_t height);
    // The model's random hash, as the passes compute it.
    static uint32_t Random(uint32_t k);
    // The effect while any node holds it; null otherwise.
    static BaseShader* SharedEffect();

    // Listed and kept for the document; the model refreshes every frame.
    Scenegraph::Envelope m_historyUpdateRate{"History Update Rate", 0.0f};
    Scenegraph::Envelope m_differenceTolerance{"Difference Tolerance", 0.0f};
    SharedRef<BaseShader> m_shader;
    SharedRef<BaseGeometry> m_fullScreenTriangle;
    // The model, at the input's size and format, locked in the cache.
    D3D11::TextureArrayLease m_history;
    // The last foreground mask, locked in the cache.
    D3D11::RenderTargetLease m_foreground;
    // Written by the wrapper: output the model's mean instead of the mask.
    int32_t m_visualise = 0;
    // Frames since the model was built; seeds the passes' random choices.
    uint32_t m_frameCounter = 0;

private:
    bool Take();
    void RunCompute(RenderContext& ctx, const char* technique, uint32_t width, uint32_t height);
    // A new target of the input's size and format with the technique drawn
    // into it; null when it cannot be made.
    D3D11::RenderTarget* Draw(RenderContext& ctx, const char* technique, D3D11::Texture* input);
};

} // namespace Halvenmark::Fwd
