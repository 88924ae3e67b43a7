#pragma once

#include <cstdint>

#include "Base/Ref.h"
#include "Core/Math/Matrix.h"
#include "D3D11/Texture.h"
#include "Fwd/Meshing/MeshingBaseNode.h"
#include "Scenegraph/Graph/Envelope.h"
#include "Scenegraph/Graph/NodeInput.h"

namespace Halvenmark::Fwd {

// Shapes nothing: lays a colour texture over the surface generated before
// it, projected through a UV transform another node can place, and adds it
// to the closest colour where the point lies inside the falloff box.
class MeshingTextureMapNode : public MeshingBaseNode
{
public:
    static constexpr uint32_t m_nodeTypeId = 727;
    // "Uv Transform" takes any scene-graph node.
    static constexpr uint32_t kUvTransformPrime = 3;

    MeshingTextureMapNode();
    ~MeshingTextureMapNode() override;

    uint32_t GetNodeTypeId() const override { return MeshingBaseNode::GetNodeTypeId() * m_nodeTypeId; }
    int32_t GetInputs(Core::NodeInput** out, int32_t capacity) override;
    int32_t GetEnvelopes(Core::Envelope** out, int32_t capacity) override;

    // The world matrix of the node linked to "Uv Transform"; the identity
    // when nothing is linked.
    Core::Matrix GetUvTransform() const;

    Scenegraph::NodeInput m_uvTransformInput{"Uv Transform", Core::kSingleLinkInput};
    // Held with a reference, as the image resource may go first.
    Core::Ref<D3D11::Texture> m_colourTexture;
    Scenegraph::Envelope m_blendWeight{"Blend Weight", 1.0f};
    Scenegraph::Envelope m_falloffRadius{"Falloff Radius", 1.0f};
    Scenegraph::Envelope m_falloffPower{"Falloff Power", 1.0f};
};

} // namespace Halvenmark::Fwd
