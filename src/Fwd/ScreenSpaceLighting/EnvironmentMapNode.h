#pragma once

#include "D3D11/ForwardDeclarations.h"
#include "Fwd/Render/NodeInterfaces.h"
#include "Scenegraph/Graph/Envelope.h"
#include "Scenegraph/Graph/Node.h"

namespace Halvenmark::Fwd {

// Stand-in of the screen-space lighting family's environment-map node: its
// environment cubemap (a texture array, null until built), which mesh and
// effect draws bind to "ENVMAPCUBEMAP", and the brightness and mode its
// environment-map record carries. The family's own node, which appends the
// record during the traversal, replaces it.
class EnvironmentMapNode : public Scenegraph::Node, public EnvironmentMapSource
{
public:
    D3D11::Texture* GetEnvironmentCubemap() const override { return m_environmentCubemap; }

    D3D11::Texture* m_environmentCubemap = nullptr;
    Scenegraph::Envelope m_brightness{"Brightness", 1.0f};
    int32_t m_mode = 0;
};

} // namespace Halvenmark::Fwd
