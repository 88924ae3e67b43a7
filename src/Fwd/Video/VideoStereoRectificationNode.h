#pragma once

#include <cstdint>

#include "Core/Math/Matrix.h"
#include "Fwd/Video/VideoProcessingBaseNode.h"
#include "Scenegraph/Graph/Envelope.h"

namespace Halvenmark::Fwd {

// Aligns the right eye of a side-by-side stereo frame with the left by a
// translation, rotation (radians) and scale about the centre of the right
// view, so that rows correspond for the depth-from-stereo node. It outputs
// the corrected pair, or with show-difference the left view's difference
// to the corrected right view (ten times as strong, half the width), for
// setting the transform up by eye. No state between frames; the flag is
// written by the document wrapper.
class VideoStereoRectificationNode : public VideoProcessingBaseNode
{
public:
    static constexpr float kDifferenceScale = 10.0f;

    VideoStereoRectificationNode();
    ~VideoStereoRectificationNode() override;

    void Process(RenderContext& ctx, D3D11::RenderTarget*& outColour, D3D11::RenderTarget* inColour) override;
    int32_t GetEnvelopes(Core::Envelope** out, int32_t capacity) override;

    // The texture-coordinate map of the corrected right view: the
    // envelopes' transform applied in the view's -1..1 space.
    static Core::Matrix RectificationMatrix(float translateX, float translateY, float rotate, float scaleX,
                                            float scaleY);

    Scenegraph::Envelope m_translateX{"Translate X", 0.0f};
    Scenegraph::Envelope m_translateY{"Translate Y", 0.0f};
    Scenegraph::Envelope m_rotate{"Rotate", 0.0f};
    Scenegraph::Envelope m_scaleX{"Scale X", 1.0f};
    Scenegraph::Envelope m_scaleY{"Scale Y", 1.0f};

    int32_t m_showDifference = 0;
};

} // namespace Halvenmark::Fwd
