#pragma once

#include <cstdint>

#include "D3D11/RenderTargetCache.h"
#include "Fwd/PostProcess/Core/BaseImagePostProcessNode.h"
#include "Scenegraph/Graph/Envelope.h"

namespace Halvenmark::Fwd {

// Holds one grabbed frame and shows it in place of the layer's image,
// grabbing a new one once per "Frame Grab Rate" seconds while "Frame Grab
// Active" is on.
class FrameBufferPostProcessNode : public BaseImagePostProcessNode
{
public:
    FrameBufferPostProcessNode();
    ~FrameBufferPostProcessNode() override;

    void ResetState() override;
    // "Active", "Blend Amount", "Frame Grab Rate", "Frame Grab Active".
    int32_t GetEnvelopes(Core::Envelope** out, int32_t capacity) override;
    void Render(D3D11::RenderTarget*& inOut, RenderContext& ctx) override;
    using BaseImagePostProcessNode::Render;
    Core::BaseNode* CreateClone() override;
    bool IsTemporalEffect() const override { return true; }

    // Whether a frame at `time` grabs after one at `lastTime`: always for
    // a rate of 0 or less, else when the phase within the period did not
    // grow (it wrapped, or time stood still or went back).
    static bool GrabDue(float rate, float time, float lastTime);

    D3D11::RenderTargetLease m_storedFrame;
    Scenegraph::Envelope m_frameGrabRate{"Frame Grab Rate", 0.0f};
    Scenegraph::Envelope m_frameGrabActive{"Frame Grab Active", 1.0f};
    float m_lastTime = 0.0f;
};

} // namespace Halvenmark::Fwd
