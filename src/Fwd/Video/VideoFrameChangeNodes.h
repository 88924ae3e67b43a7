#pragma once

#include <cstdint>

#include "D3D11/ForwardDeclarations.h"
#include "D3D11/RenderTargetCache.h"
#include "Fwd/Video/VideoProcessingBaseNode.h"
#include "Scenegraph/Graph/Envelope.h"

namespace Halvenmark::Fwd {

// Outputs how the frame differs from the last one to four frames: the
// newest difference at full strength and each older one added fainter, so
// that motion leaves a fading trail. The first frame after a reset has
// nothing to compare with and passes the input through.
class VideoFrameDifferenceNode : public VideoProcessingBaseNode
{
public:
    static constexpr int32_t kMaxFrames = 4;
    // Strength of the second difference and the factor of each later one.
    static constexpr float kFirstOlderWeight = 0.6f;
    static constexpr float kOlderWeightFalloff = 0.7f;
    // The additive node blend mode the older differences are drawn with.
    static constexpr int32_t kAddBlendMode = 2;

    VideoFrameDifferenceNode();
    ~VideoFrameDifferenceNode() override;

    void Process(RenderContext& ctx, D3D11::RenderTarget*& outColour, D3D11::RenderTarget* inColour) override;
    int32_t GetEnvelopes(Core::Envelope** out, int32_t capacity) override;
    void ResetState() override;

    Scenegraph::Envelope m_intensityScale{"Intensity Scale", 0.0f};
    // Written by the wrapper; held to 1..4 (and stored so) at every frame.
    int32_t m_frameCount = 2;
    // Set: the absolute difference; clear: only where the frame is brighter.
    int32_t m_differenceMode = 1;
    // The last frames, newest first, locked in the cache; empty slots null.
    D3D11::RenderTargetLease m_history[kMaxFrames];
};

// Filters each pixel over the frame and the last four: minimum, maximum,
// mean or median. During the first frames after a reset the older slots
// are empty and the filter sees them as such.
class VideoTemporalFilterNode : public VideoProcessingBaseNode
{
public:
    static constexpr int32_t kHistoryFrames = 4;
    static constexpr int32_t kFilterMinimum = 0;
    static constexpr int32_t kFilterMaximum = 1;
    static constexpr int32_t kFilterMean = 2;
    static constexpr int32_t kFilterMedian = 3;

    VideoTemporalFilterNode();
    ~VideoTemporalFilterNode() override;

    void Process(RenderContext& ctx, D3D11::RenderTarget*& outColour, D3D11::RenderTarget* inColour) override;
    int32_t GetEnvelopes(Core::Envelope** out, int32_t capacity) override;
    // The frames go back to the cache; the ring position stays where it is.
    void ResetState() override;

    // Listed and kept for the document; the filter has no tolerance.
    Scenegraph::Envelope m_differenceTolerance{"Difference Tolerance", 0.0f};
    // A ring of the last frames locked in the cache; empty slots null.
    D3D11::RenderTargetLease m_history[kHistoryFrames];
    // The slot written next, which holds the oldest frame.
    int32_t m_ringPosition = 0;
    // Written by the wrapper: the filter's kernel width and its kind.
    int32_t m_frameCount = 4;
    int32_t m_filterKind = kFilterMinimum;
};

} // namespace Halvenmark::Fwd
