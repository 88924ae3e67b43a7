#pragma once

#include <cstdint>

#include "Fwd/PostProcess/Core/BaseImagePostProcessNode.h"
#include "Scenegraph/Graph/Envelope.h"

namespace Halvenmark::Fwd {

// Replaces or tints the layer image with its edges: a luminance difference
// at a chosen distance, a Sobel gradient over 3 x 3, 5 x 5 or 7 x 7 pixels,
// or a gradient followed by suppression of all but the largest values
// along it. The edge strength is thresholded, scaled, multiplied by the
// tint colour and combined with the input by the blend step.
class EdgeDetectPostProcessingNode : public BaseImagePostProcessNode
{
public:
    static constexpr const char* kEffectName = "EdgeDetectShader";
    static constexpr const char* kEffectKey = "EdgeDetectPostProcessingNode/EdgeDetectShader";

    enum Mode : int32_t
    {
        kSimple = 0,
        kSobel = 1,
        kCanny = 2,
    };
    // Values of m_sobelSize: the neighbourhood's radius less one.
    enum SobelSize : int32_t
    {
        kSobel3x3 = 0,
        kSobel5x5 = 1,
        kSobel7x7 = 2,
    };

    EdgeDetectPostProcessingNode();
    ~EdgeDetectPostProcessingNode() override;

    void Render(D3D11::RenderTarget*& inOut, RenderContext& ctx) override;
    using BasePostProcessNode::Render;
    // "Active", "Blend Amount", "Threshold", "Scale", "Colour R", "Colour G",
    // "Colour B", "Colour A", "Colour".
    int32_t GetEnvelopes(Core::Envelope** out, int32_t capacity) override;
    Core::BaseNode* CreateClone() override;

    Scenegraph::Envelope m_colourR{"Colour R", 1.0f};
    Scenegraph::Envelope m_colourG{"Colour G", 1.0f};
    Scenegraph::Envelope m_colourB{"Colour B", 1.0f};
    Scenegraph::Envelope m_colourA{"Colour A", 1.0f};
    // The tint, made of the four component envelopes.
    Scenegraph::ColourEnvelope m_colour{"Colour"};
    // Subtracted from the edge strength before it is scaled.
    Scenegraph::Envelope m_threshold{"Threshold", 0.05f};
    Scenegraph::Envelope m_scale{"Scale", 10.0f};
    // Distance in pixels of the simple detector.
    int32_t m_kernelWidth = 1;
    int32_t m_mode = kSimple;
    int32_t m_sobelSize = kSobel3x3;

private:
    void SetEffectParameters(const D3D11::RenderTarget& input);
    // The gradient of the strongest channel in a two-channel float image,
    // then the suppression pass on it; empty when either pass yields no
    // target.
    D3D11::RenderTargetLease RenderCanny(RenderContext& ctx, D3D11::RenderTarget& input);
};

} // namespace Halvenmark::Fwd
