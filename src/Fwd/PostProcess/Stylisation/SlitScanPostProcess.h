#pragma once

#include <cstdint>

#include "D3D11/RenderTargetCache.h"
#include "D3D11/SharedObjects.h"
#include "Fwd/PostProcess/Core/BasePostProcessNode.h"
#include "Fwd/PostProcess/ImageProcessing/DelayedFrames.h"
#include "Scenegraph/Graph/Envelope.h"
#include "Scenegraph/Graph/NodeInput.h"

namespace Halvenmark::Fwd {

class FrameDelayPostProcessNode;

// Cuts the frame into "Delay Range" parallel slices and fills slice i with
// the frame of i frames ago, so that motion smears across the image in
// time. The past frames come from a connected frame delay or, without one,
// from a ring of up to kOwnFrames frames the node keeps itself.
class SlitScanPostProcess : public BasePostProcessNode
{
public:
    static constexpr const char* kEffectName = "SlitScanShader";
    static constexpr uint32_t kOwnFrames = OwnFrameRing::kSize;
    // Slices beyond this many would each be far below a pixel wide on any
    // image the engine draws; the count stops there so a huge "Delay Range"
    // cannot stall the frame.
    static constexpr uint32_t kMaxSlices = 4096;
    static constexpr int32_t kDirectionX = 0;
    static constexpr int32_t kDirectionY = 1;
    static constexpr int32_t kDirectionNX = 2;
    static constexpr int32_t kDirectionNY = 3;

    SlitScanPostProcess();
    ~SlitScanPostProcess() override;

    // "Frame Delay Node", then the base's.
    int32_t GetInputs(Core::NodeInput** out, int32_t capacity) override;
    // "Active", "Blend Amount", "Num Slices", "Delay Range", "Gap Width".
    int32_t GetEnvelopes(Core::Envelope** out, int32_t capacity) override;
    // Gives the node's own frames back.
    void ResetState() override;
    void Execute(RenderContext& ctx, RenderManager* renderManager) override;
    void Render(D3D11::RenderTarget*& inOut, RenderContext& ctx) override;
    using BasePostProcessNode::Render;
    Core::BaseNode* CreateClone() override;
    bool IsTemporalEffect() const override { return true; }

    // The slices "Delay Range" asks for: rounded up unless the fraction is
    // below 0.01, 0 for negative or not-a-number values, at most
    // kMaxSlices.
    static uint32_t SliceCount(float delayRange);
    // The technique of a direction; null for another value.
    static const char* TechniqueOf(int32_t direction);
    // The connected frame delay, or null.
    FrameDelayPostProcessNode* GetFrameDelay() const;
    // Own frames held now.
    uint32_t OwnFrameCount() const { return m_ownFrames.Count(); }

    Scenegraph::NodeInput m_frameDelayInput{"Frame Delay Node", 1};
    Scenegraph::Envelope m_numSlices{"Num Slices", 0.0f};
    Scenegraph::Envelope m_delayRange{"Delay Range", 30.0f};
    Scenegraph::Envelope m_gapWidth{"Gap Width", 0.0f};
    int32_t m_direction = kDirectionX;
    OwnFrameRing m_ownFrames;

protected:
    BaseShader* GetBuiltInShader() override;

private:
    void DrawSlices(BaseShader& shader, uint32_t count, FrameDelayPostProcessNode* source, D3D11::Texture* current,
                    RenderContext& ctx);

    D3D11::SharedRef<BaseShader> m_builtInShader;
};

} // namespace Halvenmark::Fwd
