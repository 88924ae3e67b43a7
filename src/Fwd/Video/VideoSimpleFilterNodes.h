#pragma once

#include <cstdint>

#include "D3D11/ForwardDeclarations.h"
#include "D3D11/RenderTargetCache.h"
#include "Fwd/Inputs/ImageNodeInput.h"
#include "Fwd/Video/VideoProcessingBaseNode.h"
#include "Scenegraph/Graph/Envelope.h"

namespace Halvenmark::Fwd {

// Small filter nodes of a video chain: one vision operation or a plain copy
// of the input each. Every output is a new target of the render-target
// cache; an output left null lets the chain pass the input through.
// Members that are not envelopes are written by the document wrapper.

// Mirrors the image about the line through ("Position X", "Position Y") at
// the angle "Rotation".
class VideoMirrorNode : public VideoProcessingBaseNode
{
public:
    VideoMirrorNode();
    ~VideoMirrorNode() override;
    void Process(RenderContext& ctx, D3D11::RenderTarget*& outColour, D3D11::RenderTarget* inColour) override;
    int32_t GetEnvelopes(Core::Envelope** out, int32_t capacity) override;

    Scenegraph::Envelope m_positionX{"Position X", 0.0f};
    Scenegraph::Envelope m_positionY{"Position Y", 0.0f};
    Scenegraph::Envelope m_rotation{"Rotation", 0.0f};
};

// Each output channel takes the source its code names (see
// VisionProcessingUtils::Swizzle).
class VideoSwizzleNode : public VideoProcessingBaseNode
{
public:
    VideoSwizzleNode();
    ~VideoSwizzleNode() override;
    void Process(RenderContext& ctx, D3D11::RenderTarget*& outColour, D3D11::RenderTarget* inColour) override;

    int32_t m_redSource = 0;
    int32_t m_greenSource = 1;
    int32_t m_blueSource = 2;
    int32_t m_alphaSource = 3;
};

// Maps "In Min".."In Max" onto "Out Min".."Out Max", clamped to the range
// first when the flag is set.
class VideoRangeRemapNode : public VideoProcessingBaseNode
{
public:
    VideoRangeRemapNode();
    ~VideoRangeRemapNode() override;
    void Process(RenderContext& ctx, D3D11::RenderTarget*& outColour, D3D11::RenderTarget* inColour) override;
    // Its four envelopes alone: no image size envelopes.
    int32_t GetEnvelopes(Core::Envelope** out, int32_t capacity) override;

    Scenegraph::Envelope m_inMin{"In Min", 0.0f};
    Scenegraph::Envelope m_inMax{"In Max", 0.0f};
    Scenegraph::Envelope m_outMin{"Out Min", 0.0f};
    Scenegraph::Envelope m_outMax{"Out Max", 0.0f};
    int32_t m_clampRange = 0;
};

// Smears the image back along the flow an optical flow node gives; without
// a flow texture it passes the input through. "Frame Rate" is offered but
// not used.
class VideoMotionBlurNode : public VideoProcessingBaseNode
{
public:
    VideoMotionBlurNode();
    ~VideoMotionBlurNode() override;
    void Process(RenderContext& ctx, D3D11::RenderTarget*& outColour, D3D11::RenderTarget* inColour) override;
    int32_t GetInputs(Core::NodeInput** out, int32_t capacity) override;
    int32_t GetEnvelopes(Core::Envelope** out, int32_t capacity) override;

    ImageNodeInput m_opticalFlowInput{"Optical Flow Node", Core::kSingleLinkInput};
    Scenegraph::Envelope m_frameRate{"Frame Rate", 30.0f};
    Scenegraph::Envelope m_motionBlurAmount{"Motion Blur Amount", 1.0f};
};

// Equalises the luminance between "Min Level" and "Max Level" (0..1).
class VideoHistogramNormaliseNode : public VideoProcessingBaseNode
{
public:
    VideoHistogramNormaliseNode();
    ~VideoHistogramNormaliseNode() override;
    void Process(RenderContext& ctx, D3D11::RenderTarget*& outColour, D3D11::RenderTarget* inColour) override;
    // Its two envelopes alone.
    int32_t GetEnvelopes(Core::Envelope** out, int32_t capacity) override;

    Scenegraph::Envelope m_minLevel{"Min Level", 0.0f};
    Scenegraph::Envelope m_maxLevel{"Max Level", 0.0f};
};

// Draws a source rectangle of the input (the whole input with
// use-source-image-dimensions set) into an image of the destination size,
// each side clamped to kMinSide..kMaxSide, in the input's format.
class VideoResizeNode : public VideoProcessingBaseNode
{
public:
    static constexpr int32_t kMinSide = 4;
    static constexpr int32_t kMaxSide = 8192;

    VideoResizeNode();
    ~VideoResizeNode() override;
    void Process(RenderContext& ctx, D3D11::RenderTarget*& outColour, D3D11::RenderTarget* inColour) override;
    // The edges of the rectangle read from an input of that size: the
    // members' position and size as left, top, right and bottom, or the
    // whole input with use-source-image-dimensions set.
    VisionRect SourceRect(int32_t inputWidth, int32_t inputHeight) const;

    int32_t m_useSourceImageDimensions = 0;
    int32_t m_sourceX = 0;
    int32_t m_sourceY = 0;
    int32_t m_sourceWidth = 1280;
    int32_t m_sourceHeight = 720;
    int32_t m_destinationWidth = 1280;
    int32_t m_destinationHeight = 720;
};

// Up to kMaxIterations passes of the 3 x 3 median, each into a new target
// of the image's size and format; zero iterations pass the input through.
class VideoMedianFilterNode : public VideoProcessingBaseNode
{
public:
    static constexpr int32_t kMaxIterations = 10000;

    VideoMedianFilterNode();
    ~VideoMedianFilterNode() override;
    void Process(RenderContext& ctx, D3D11::RenderTarget*& outColour, D3D11::RenderTarget* inColour) override;
    // No envelopes at all.
    int32_t GetEnvelopes(Core::Envelope** out, int32_t capacity) override;

    int32_t m_iterations = 1;
};

// Freezes the picture between grab instants: with "Frame Grab Rate" r > 0
// an instant comes when the phase of the time within r has wrapped or not
// advanced since the last frame (so a paused timeline grabs every frame);
// with r <= 0 every frame is one. A grab instant shows the live input and
// drops the held frame; the next other frame takes a new one and shows it
// until the next instant. With frame-grab-active clear it holds the first
// frame seen after creation or ResetState.
class VideoFrameBufferNode : public VideoProcessingBaseNode
{
public:
    VideoFrameBufferNode();
    ~VideoFrameBufferNode() override;
    void Process(RenderContext& ctx, D3D11::RenderTarget*& outColour, D3D11::RenderTarget* inColour) override;
    int32_t GetEnvelopes(Core::Envelope** out, int32_t capacity) override;
    void ResetState() override;

    // Whether time t is a grab instant after last time for the rate.
    static bool IsGrabInstant(float time, float lastTime, float rate);

    D3D11::RenderTargetLease m_heldFrame;
    Scenegraph::Envelope m_frameGrabRate{"Frame Grab Rate", 0.0f};
    int32_t m_frameGrabActive = 1;
    float m_lastTime = 0.0f;
    uint8_t m_refresh = 1;
};

// A copy of the input in a new target of its size and format; null without
// the utility effect or an input.
class VideoNullNode : public VideoProcessingBaseNode
{
public:
    VideoNullNode();
    ~VideoNullNode() override;
    void Process(RenderContext& ctx, D3D11::RenderTarget*& outColour, D3D11::RenderTarget* inColour) override;
};

} // namespace Halvenmark::Fwd
