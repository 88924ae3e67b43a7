#pragma once

#include <cstdint>

#include "D3D11/ForwardDeclarations.h"
#include "Fwd/ForwardDeclarations.h"
#include "Scenegraph/Graph/Node.h"

namespace Halvenmark::Fwd {

// Stand-in of the field family's affector node: what a node that processes
// images asks of it. The family's own affectors complete it.
class FieldAffectorNode : public Scenegraph::Node
{
public:
    static constexpr uint32_t m_nodeTypeId = 1493;
    uint32_t GetNodeTypeId() const override { return Scenegraph::Node::m_nodeTypeId * m_nodeTypeId; }

    // Whether the affector processes image textures; none does here.
    virtual bool AffectsImages() const { return false; }
    // Processes the image held in the slot, a target locked in the render
    // target cache, and leaves the result there; an affector that puts
    // another target into the slot gives the previous one back to the
    // cache. The scratch slot starts empty; whatever is left in it belongs
    // to the caller, which gives it back. Nothing here.
    virtual void ApplyToImage(RenderContext& /*ctx*/, D3D11::RenderTarget*& /*slot*/,
                              D3D11::RenderTarget*& /*scratch*/, int32_t /*flags*/)
    {
    }
};

} // namespace Halvenmark::Fwd
