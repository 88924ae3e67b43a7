#pragma once

#include "Scenegraph/BaseNode.h"
#include "Scenegraph/Envelope.h"

namespace Halvenmark::Scenegraph {

// A node that offers one colour for colour envelopes to take.
class ColourNode : public BaseNode
{
public:
    static constexpr uint32_t m_nodeTypeId = 619;

    uint32_t GetNodeTypeId() const override { return m_nodeTypeId; }
    int32_t GetEnvelopes(Core::Envelope** out, int32_t capacity) override;

    // (R, G, B) x brightness, and A, from the envelopes' current values.
    void GetColour(float out[4]) const;

    Envelope m_colourR{"Colour R", 1.0f};
    Envelope m_colourG{"Colour G", 1.0f};
    Envelope m_colourB{"Colour B", 1.0f};
    Envelope m_colourA{"Colour A", 1.0f};
    Envelope m_brightness{"Brightness", 1.0f};
};

} // namespace Halvenmark::Scenegraph
