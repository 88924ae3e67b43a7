#pragma once

#include <cstdint>

#include "Core/Math/Vector.h"
#include "D3D11/RenderTargetCache.h"
#include "Fwd/Inputs/ImageNodeInput.h"
#include "Fwd/PostProcess/Core/BaseImagePostProcessNode.h"
#include "Scenegraph/Graph/Envelope.h"

namespace Halvenmark::Fwd {

// Motion datamosh: the previous output is dragged along a velocity field
// and held for a while before each pixel refreshes from the live image.
// The velocity comes from a connected image, from the scene's motion
// vectors or from optical flow that the node measures between small copies
// of consecutive inputs, at a rate.
class MotionDataMoshPostProcess : public BaseImagePostProcessNode
{
public:
    static constexpr const char* kEffectName = "MotionDataMoshShader";
    static constexpr int32_t kFlowLevels = 3;
    static constexpr int32_t kVelocityDilations = 8;
    // The default hold-time image is this much smaller each way.
    static constexpr uint32_t kHoldImageDivisor = 16;
    static constexpr float kResetThreshold = 0.001f;

    // The side of the default hold-time image: at least 1.
    static uint32_t HoldImageSide(uint32_t side);
    // Seconds between flow updates: 0 (every frame) unless the rate is
    // positive.
    static float FlowInterval(float rate);
    // Whether two halvings of the input leave an image to measure flow on.
    static bool FlowMeasurable(uint32_t width, uint32_t height);

    MotionDataMoshPostProcess();
    ~MotionDataMoshPostProcess() override;

    void Render(D3D11::RenderTarget*& inOut, RenderContext& ctx) override;
    using BaseImagePostProcessNode::Render;
    // Output, hold times, flow and small frame go back to the cache.
    void ResetState() override;
    // "Active", "Blend Amount", "Hold Time", "Velocity Scale", "Velocity
    // Update Rate", "Reset Hold".
    int32_t GetEnvelopes(Core::Envelope** out, int32_t capacity) override;
    // "Velocity Image", "Hold Time Image", "Velocity Mask Image", then the
    // base's.
    int32_t GetInputs(Core::NodeInput** out, int32_t capacity) override;
    Core::BaseNode* CreateClone() override;

    D3D11::RenderTarget* GetOutputTarget() const { return m_outputTarget.Get(); }
    D3D11::RenderTarget* GetFlowTarget() const { return m_flowTarget.Get(); }

    ImageNodeInput m_velocityImage{"Velocity Image", 1};
    ImageNodeInput m_holdTimeImage{"Hold Time Image", 1};
    ImageNodeInput m_velocityMaskImage{"Velocity Mask Image", 1};
    Scenegraph::Envelope m_holdTime{"Hold Time", 1.0f};
    Scenegraph::Envelope m_velocityScale{"Velocity Scale", 1.0f};
    Scenegraph::Envelope m_velocityUpdateRate{"Velocity Update Rate", 25.0f};
    Scenegraph::Envelope m_resetHold{"Reset Hold", 0.0f};
    int32_t m_useSceneMotionVectors = 0;
    float m_timeSinceFlowUpdate = 0.0f;

private:
    // The velocity texture and its "VELOCITYSCALE", by the order of
    // preference; null when there is none.
    D3D11::Texture* FindVelocity(RenderContext& ctx, D3D11::RenderTarget& input, Core::Vector2& scale);
    void UpdateFlow(RenderContext& ctx, D3D11::RenderTarget& input);
    // "UpdateImages" into new output and hold-time targets.
    bool UpdateImages(RenderContext& ctx, D3D11::RenderTarget& input);

    D3D11::RenderTargetLease m_outputTarget;
    D3D11::RenderTargetLease m_holdTimeTarget;
    D3D11::RenderTargetLease m_flowTarget;
    D3D11::RenderTargetLease m_previousSmallFrame;
};

} // namespace Halvenmark::Fwd
