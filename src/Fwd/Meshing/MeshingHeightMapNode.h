#pragma once

#include <cstdint>

#include "Base/Ref.h"
#include "D3D11/Texture.h"
#include "Fwd/Inputs/ImageNodeInput.h"
#include "Fwd/Meshing/MeshingBaseNode.h"
#include "Scenegraph/Graph/Envelope.h"

namespace Halvenmark::Scenegraph {
class RenderContext;
}

namespace Halvenmark::Fwd {

// A slab of the distance graph over the node's local x-y square, extruded
// symmetrically along local z by the brightness of an image: the linked
// image node's texture when one resolves, else the "Texture" resource's. A
// second texture tints the closest colour. The node combines by a CSG mode
// and blend weight of its own; the base class's stay unused.
class MeshingHeightMapNode : public MeshingBaseNode
{
public:
    static constexpr uint32_t m_nodeTypeId = 461;

    enum WrapMode : int32_t
    {
        kRepeat = 0,
        kClamp = 1,
    };

    MeshingHeightMapNode();
    ~MeshingHeightMapNode() override;

    uint32_t GetNodeTypeId() const override { return MeshingBaseNode::GetNodeTypeId() * m_nodeTypeId; }
    int32_t GetInputs(Core::NodeInput** out, int32_t capacity) override;
    // The base's "CSG Blend Weight" and the node's own both appear.
    int32_t GetEnvelopes(Core::Envelope** out, int32_t capacity) override;

    // The texture the distance reads for this context: the "Image" input's
    // when one resolves, else m_heightTexture; null when neither.
    D3D11::Texture* GetHeightTexture(Scenegraph::RenderContext& ctx) const;

    ImageNodeInput m_imageInput{"Image", Core::kManyLinkInput};
    // Held with a reference: the image resource they come from may go while
    // the node still binds them.
    Core::Ref<D3D11::Texture> m_heightTexture;
    Core::Ref<D3D11::Texture> m_colourTexture;
    int32_t m_wrapModeU = kRepeat;
    int32_t m_wrapModeV = kRepeat;
    int32_t m_heightmapCsgMode = kReplace;
    Scenegraph::Envelope m_heightmapCsgBlendWeight{"CSG Blend Weight", 1.0f};
    Scenegraph::Envelope m_heightScale{"Height Scale", 1.0f};
    Scenegraph::Envelope m_power{"Power", 1.0f};
    Scenegraph::Envelope m_distanceOffset{"Distance Offset", 0.0f};
};

} // namespace Halvenmark::Fwd
