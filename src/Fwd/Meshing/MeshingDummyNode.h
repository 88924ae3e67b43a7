#pragma once

#include <cstdint>

#include "Fwd/ForwardDeclarations.h"
#include "Scenegraph/Graph/Envelope.h"
#include "Scenegraph/Graph/Node.h"

namespace Halvenmark::Fwd {

// A group of the distance graph: its children are evaluated in the node's
// own space and their result combines with what came before as one shape.
// Not of the meshing node family: it carries only the two CSG values the
// generated combine reads, and an inactive group takes its children with it.
class MeshingDummyNode : public Scenegraph::Node
{
public:
    static constexpr uint32_t m_nodeTypeId = 449;

    MeshingDummyNode();
    ~MeshingDummyNode() override;

    uint32_t GetNodeTypeId() const override { return Scenegraph::Node::GetNodeTypeId() * m_nodeTypeId; }
    int32_t GetEnvelopes(Core::Envelope** out, int32_t capacity) override;

    // The values of MeshingBaseNode::CsgMode.
    int32_t m_csgMode = 0;
    Scenegraph::Envelope m_csgBlendWeight{"CSG Blend Weight", 1.0f};
};

// Displacement settings kept only so that projects holding the node load
// and save unchanged: nothing in the distance graph reads them.
class MeshingDisplacementNode : public Scenegraph::Node
{
public:
    static constexpr uint32_t m_nodeTypeId = 443;

    enum Direction : int32_t
    {
        kNormal = 0,
        kSpherical = 1,
        kDirectional = 2,
    };

    MeshingDisplacementNode();
    ~MeshingDisplacementNode() override;

    uint32_t GetNodeTypeId() const override { return Scenegraph::Node::GetNodeTypeId() * m_nodeTypeId; }
    int32_t GetEnvelopes(Core::Envelope** out, int32_t capacity) override;

    Scenegraph::Envelope m_blendWeight{"Blend Weight", 1.0f};
    Scenegraph::Envelope m_radius{"Radius", 10.0f};
    Scenegraph::Envelope m_noiseScale{"Noise Scale", 10.0f};
    Scenegraph::Envelope m_noiseAmount{"Noise Amount", 10.0f};
    Scenegraph::Envelope m_noiseRate{"Noise Rate", 10.0f};
    int32_t m_displacementDirection = kNormal;
    // Not counted: the shader belongs to its resource.
    BaseShader* m_selectedShader = nullptr;
};

} // namespace Halvenmark::Fwd
