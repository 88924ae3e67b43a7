#pragma once

#include <cstdint>

#include "D3D11/ForwardDeclarations.h"
#include "Fwd/ForwardDeclarations.h"
#include "Scenegraph/Graph/Node.h"

namespace Halvenmark::Fwd {

// A node below a field root that draws the root's finished grids for the
// frame: the 2D forms get the textures of the output copy and of the
// velocity field (either may be null), the 3D forms the volumes. The
// context's world matrix is inverse(root world) x field transform.
class FieldBaseRenderNode : public Scenegraph::Node
{
public:
    static constexpr uint32_t m_nodeTypeId = 1511;
    uint32_t GetNodeTypeId() const override { return Scenegraph::Node::m_nodeTypeId * m_nodeTypeId; }

    virtual void Render2D(RenderContext& ctx, RenderManager* renderManager, D3D11::Texture* field,
                          D3D11::Texture* velocity, bool isLevelSet) = 0;
    virtual void Render3D(RenderContext& ctx, RenderManager* renderManager, D3D11::VolumeTexture* field,
                          D3D11::VolumeTexture* velocity, bool isLevelSet) = 0;
};

} // namespace Halvenmark::Fwd
