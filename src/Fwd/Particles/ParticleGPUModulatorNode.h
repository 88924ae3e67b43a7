#pragma once

#include <cstdint>

#include "Scenegraph/Node.h"

namespace Halvenmark::Fwd {

class BaseShader;
class RenderContext;

// Thin base of the particle modulator, as far as the affectors call it: an
// affector binds the chosen modulator's record and texture into its effect.
// The modulator's own node replaces the binding; until then a modulator has
// no texture and binds nothing.
class ParticleGPUModulatorNode : public Scenegraph::Node
{
public:
    static constexpr uint32_t m_nodeTypeId = 2243;

    uint32_t GetNodeTypeId() const override { return Scenegraph::Node::m_nodeTypeId * m_nodeTypeId; }

    // Writes the record to `recordSemantic` and the texture to
    // `textureSemantic` where the effect declares them; true when the
    // modulator has a texture.
    virtual bool BindToShader(RenderContext&, BaseShader&, const char* /*recordSemantic*/,
                              const char* /*textureSemantic*/)
    {
        return false;
    }
};

} // namespace Halvenmark::Fwd
