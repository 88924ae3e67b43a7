#pragma once

#include <cstdint>

#include "Core/Math/Colour.h"
#include "Fwd/PostProcess/Core/BaseImagePostProcessNode.h"
#include "Scenegraph/Graph/Envelope.h"

namespace Halvenmark::Fwd {

// Writes a mask of the pixels far from (or, inverted, near) a key colour
// into alpha, or as a grey image, compared in RGB or in the keys' HSV. Edge
// repair pulls colour from confident foreground pixels into the uncertain
// ones along the key's edges. Runs on the shared vision effect.
class KeyColourMaskPostProcessNode : public BaseImagePostProcessNode
{
public:
    KeyColourMaskPostProcessNode();
    ~KeyColourMaskPostProcessNode() override;

    void Render(D3D11::RenderTarget*& inOut, RenderContext& ctx) override;
    using BaseImagePostProcessNode::Render;
    // "Active", "Blend Amount", "Colour Difference", "Hardness", "Hue
    // Difference", "Saturation Difference", "Luminance Difference".
    int32_t GetEnvelopes(Core::Envelope** out, int32_t capacity) override;
    Core::BaseNode* CreateClone() override;

    int32_t m_outputMaskOnly = 0;
    // Set: the mask is 1 far from the key colour (the foreground).
    int32_t m_invertMask = 0;
    int32_t m_processHSV = 0;
    int32_t m_fixEdges = 0;
    Scenegraph::Envelope m_colourDifference{"Colour Difference", 0.0f};
    Scenegraph::Envelope m_hardness{"Hardness", 5.0f};
    Scenegraph::Envelope m_hueDifference{"Hue Difference", 0.05f};
    Scenegraph::Envelope m_saturationDifference{"Saturation Difference", 0.1f};
    Scenegraph::Envelope m_luminanceDifference{"Luminance Difference", 3.0f};
    Core::Colour m_keyColour{0.0f, 0.0f, 0.0f, 0.0f};
};

} // namespace Halvenmark::Fwd
