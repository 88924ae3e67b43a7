#pragma once

#include <cstdint>

#include "Core/Math/Matrix.h"
#include "Scenegraph/Graph/BaseNode.h"
#include "Scenegraph/Graph/Envelope.h"

namespace Halvenmark::Scenegraph {

// Shapes the colours of the image nodes that link it: a 4 x 4 colour matrix
// (row vectors, c x M) made from brightness, contrast, saturation and hue,
// each weighted by "Amount". It modifies no value and no colour envelope.
class ColourCorrectModifierNode : public BaseNode
{
public:
    static constexpr uint32_t m_nodeTypeId = 1531;
    // Luminance weights by which saturation mixes towards grey.
    static constexpr float kLumaRed = 0.3086f;
    static constexpr float kLumaGreen = 0.6094f;
    static constexpr float kLumaBlue = 0.082f;

    ColourCorrectModifierNode();

    uint32_t GetNodeTypeId() const override { return m_nodeTypeId; }
    int32_t GetEnvelopes(Core::Envelope** out, int32_t capacity) override;
    // The envelopes take their values at the node's local time; then the
    // colour matrix is rebuilt from them.
    void Evaluate(BaseNode* parent, TransformState& ctx) override;

    // Brightness x contrast x saturation x hue, each mixed with the identity
    // by the amount; an amount not above 0 (or not a number) gives the
    // identity.
    static Core::Matrix BuildColourMatrix(float amount, float brightness, float contrast, float saturation,
                                          float hue);
    void RebuildColourMatrix();
    const Core::Matrix& GetColourMatrix() const { return m_colourMatrix; }

    Envelope m_amount{"Amount", 1.0f};
    Envelope m_brightness{"Brightness", 1.0f};
    Envelope m_contrast{"Contrast", 1.0f};
    Envelope m_saturation{"Saturation", 1.0f};
    Envelope m_hue{"Hue", 0.0f};

private:
    Core::Matrix m_colourMatrix;
};

} // namespace Halvenmark::Scenegraph
