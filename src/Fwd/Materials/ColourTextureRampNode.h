#pragma once

#include <cstdint>

#include "D3D11/ForwardDeclarations.h"
#include "Scenegraph/Graph/BaseNode.h"
#include "Scenegraph/Graph/Envelope.h"

namespace Halvenmark::Fwd {

// A ramp read from an image: the image and a selection position that the
// nodes linked to it read. Image inputs take the image as the ramp's
// texture.
class ColourTextureRampNode : public Scenegraph::BaseNode
{
public:
    static constexpr uint32_t m_nodeTypeId = 1811;

    ColourTextureRampNode() = default;
    ~ColourTextureRampNode() override = default;

    uint32_t GetNodeTypeId() const override { return Scenegraph::BaseNode::GetNodeTypeId() * m_nodeTypeId; }
    // Listed so that an animated position moves with the frame.
    int32_t GetEnvelopes(Core::Envelope** out, int32_t capacity) override;

    // The image resource's texture; not owned.
    D3D11::Texture* m_colourImage = nullptr;
    Scenegraph::Envelope m_colourSelectionPosition{"Colour Selection Position", 0.0f};
};

} // namespace Halvenmark::Fwd
