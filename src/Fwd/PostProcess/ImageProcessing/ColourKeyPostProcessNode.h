#pragma once

#include <cstdint>

#include "Core/Math/Colour.h"
#include "Fwd/PostProcess/Core/BaseImagePostProcessNode.h"
#include "Scenegraph/Graph/Envelope.h"

namespace Halvenmark::Fwd {

// Replaces the pixels near a key colour by a replacement colour, with a
// linear falloff beyond the threshold, or outputs that key as a grey mask;
// compared in RGB or in the keys' HSV. Runs on the shared vision effect.
class ColourKeyPostProcessNode : public BaseImagePostProcessNode
{
public:
    ColourKeyPostProcessNode();
    ~ColourKeyPostProcessNode() override;

    void Render(D3D11::RenderTarget*& inOut, RenderContext& ctx) override;
    using BaseImagePostProcessNode::Render;
    // "Active", "Blend Amount", "Falloff", "Threshold", "Hue Difference",
    // "Saturation Difference", "Luminance Difference".
    int32_t GetEnvelopes(Core::Envelope** out, int32_t capacity) override;
    Core::BaseNode* CreateClone() override;

    Core::Colour m_keyColour{0.0f, 0.0f, 0.0f, 0.0f};
    Core::Colour m_replaceColour{0.0f, 0.0f, 0.0f, 0.0f};
    Scenegraph::Envelope m_falloff{"Falloff", 10.0f};
    Scenegraph::Envelope m_threshold{"Threshold", 0.05f};
    Scenegraph::Envelope m_hueDifference{"Hue Difference", 1.0f};
    Scenegraph::Envelope m_saturationDifference{"Saturation Difference", 1.0f};
    Scenegraph::Envelope m_luminanceDifference{"Luminance Difference", 1.0f};
    int32_t m_outputMaskOnly = 0;
    int32_t m_processHSV = 0;
};

} // namespace Halvenmark::Fwd
