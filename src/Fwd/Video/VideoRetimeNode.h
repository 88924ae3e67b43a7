#pragma once

#include <cstdint>

#include "D3D11/ForwardDeclarations.h"
#include "D3D11/RenderTargetCache.h"
#include "Fwd/Video/VideoProcessingBaseNode.h"
#include "Scenegraph/Graph/Envelope.h"
#include "Scenegraph/Graph/NodeInput.h"

namespace Halvenmark::Fwd {

// Plays its chain at "Frame Rate": a frame is held for 1 / rate seconds of
// local time (forwards or backwards), and between refreshes the held frame
// is traced along the flow of the connected optical flow node by "Motion
// Blur Amount" times the time since it was taken. Without a flow held it
// passes its input through.
class VideoRetimeNode : public VideoProcessingBaseNode
{
public:
    // Rates below this hold a frame for at most a hundred seconds.
    static constexpr float kMinFrameRate = 0.01f;

    VideoRetimeNode();
    ~VideoRetimeNode() override;

    void Process(RenderContext& ctx, D3D11::RenderTarget*& outColour, D3D11::RenderTarget* inColour) override;
    int32_t GetInputs(Core::NodeInput** out, int32_t capacity) override;
    int32_t GetEnvelopes(Core::Envelope** out, int32_t capacity) override;
    void ResetState() override;

    // The last flow of the connected optical flow node; null without one.
    D3D11::Texture* ConnectedFlow() const;

    Scenegraph::NodeInput m_opticalFlowInput{"Optical Flow Node", Core::kSingleLinkInput};
    // The frame and flow being held, locked in the cache.
    D3D11::RenderTargetLease m_heldFrame;
    D3D11::RenderTargetLease m_heldFlow;
    // Local time the held frame was taken at; -1 before the first.
    float m_holdTime = -1.0f;
    Scenegraph::Envelope m_frameRate{"Frame Rate", 30.0f};
    Scenegraph::Envelope m_motionBlurAmount{"Motion Blur Amount", 1.0f};
};

} // namespace Halvenmark::Fwd
