#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <utility>
#include <vector>

#include "Fwd/PostProcess/Core/BaseImagePostProcessNode.h"
#include "Scenegraph/Graph/Envelope.h"
#include "Scenegraph/Graph/NodeInput.h"

namespace Halvenmark::Fwd {

// Estimates key colours from a source image (its own input by default),
// weighted towards the border or by the darkness of a vignette image,
// reduces them to a texture of a few colours and masks every pixel by its
// distance to the nearest of five samples of that texture, in RGB or HSV.
class AutoKeyColourMaskPostProcessNode : public BaseImagePostProcessNode
{
public:
    static constexpr const char* kEffectName = "AutoColourKeyShader";

    AutoKeyColourMaskPostProcessNode();
    ~AutoKeyColourMaskPostProcessNode() override;

    // "Key Colour Source Image", "Vignette Mask Image", then the base's.
    int32_t GetInputs(Core::NodeInput** out, int32_t capacity) override;
    // "Active", "Blend Amount", "Colour Difference", "Hardness", "Hue
    // Difference", "Saturation Difference", "Luminance Difference",
    // "Vignette Width".
    int32_t GetEnvelopes(Core::Envelope** out, int32_t capacity) override;
    void Render(D3D11::RenderTarget*& inOut, RenderContext& ctx) override;
    using BaseImagePostProcessNode::Render;
    Core::BaseNode* CreateClone() override;

    // The sizes of the composite (first) and of each reduction step, the
    // last being the key-colour texture. The composite's sides are the
    // smallest powers of two at least half the source's (integer halving),
    // each at least 1, so a source one pixel wide or high still has one;
    // then both sides halve while both are above 2.
    // Held in place, so that a frame allocates nothing: a composite side is
    // at most 2^31, so 32 steps always hold the chain.
    struct ReductionChain
    {
        std::array<std::pair<uint32_t, uint32_t>, 32> m_steps{};
        size_t m_count = 0;

        size_t size() const { return m_count; }
        const std::pair<uint32_t, uint32_t>& operator[](size_t i) const { return m_steps[i]; }
        const std::pair<uint32_t, uint32_t>& front() const { return m_steps[0]; }
        const std::pair<uint32_t, uint32_t>& back() const { return m_steps[m_count - 1]; }
    };
    static ReductionChain ReductionSizes(uint32_t width, uint32_t height);

    Scenegraph::NodeInput m_vignetteInput{"Vignette Mask Image", Core::kSingleLinkInput};
    Scenegraph::NodeInput m_keySourceInput{"Key Colour Source Image", Core::kSingleLinkInput};
    int32_t m_outputMaskOnly = 0;
    int32_t m_invertMask = 0;
    // Stored from the document; the mask does not read it.
    int32_t m_blendMode = 0;
    int32_t m_processHSV = 0;
    // Show the estimated key colours instead of the mask.
    int32_t m_showColours = 0;
    Scenegraph::Envelope m_colourDifference{"Colour Difference", 0.0f};
    Scenegraph::Envelope m_hardness{"Hardness", 5.0f};
    Scenegraph::Envelope m_hueDifference{"Hue Difference", 0.05f};
    Scenegraph::Envelope m_saturationDifference{"Saturation Difference", 0.1f};
    Scenegraph::Envelope m_luminanceDifference{"Luminance Difference", 3.0f};
    Scenegraph::Envelope m_vignetteWidth{"Vignette Width", 0.3f};
};

} // namespace Halvenmark::Fwd
