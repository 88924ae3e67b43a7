#pragma once

#include "Scenegraph/Modifiers/BaseColourModifierNode.h"
#include "Scenegraph/Graph/Envelope.h"

namespace Halvenmark::Scenegraph {

// A node that offers one colour for colour envelopes to take.
class ColourNode : public BaseColourModifierNode
{
public:
    ColourNode();

    int32_t GetEnvelopes(Core::Envelope** out, int32_t capacity) override;

    // (R, G, B) x brightness, and A, from the envelopes' current values.
    void GetColour(float out[4]) const override;

    Envelope m_colourR{"Colour R", 1.0f};
    Envelope m_colourG{"Colour G", 1.0f};
    Envelope m_colourB{"Colour B", 1.0f};
    Envelope m_colourA{"Colour A", 1.0f};
    // The four channels above as one colour, for colour links made by name.
    ColourEnvelope m_colour{"Colour"};
    Envelope m_brightness{"Brightness", 1.0f};
};

} // namespace Halvenmark::Scenegraph
