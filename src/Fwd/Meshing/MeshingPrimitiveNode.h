#pragma once

#include <cstdint>

#include "Core/Math/Vector.h"
#include "Fwd/GlobalIllumination/BoundingBoxRenderer.h"
#include "Fwd/Meshing/MeshingBaseNode.h"
#include "Scenegraph/Graph/Envelope.h"

namespace Halvenmark::Fwd {

// An analytic shape of the distance graph: a box with rounded edges, a
// cylinder, a sphere, a plane, a cone, a pyramid or a torus, placed by the
// node's transform and optionally hollowed into a shell. The node only holds
// the choice and the dimensions; the formula is generated code and the
// dimensions travel packed in one size parameter (`ShapeSize`).
class MeshingPrimitiveNode : public MeshingBaseNode
{
public:
    static constexpr uint32_t m_nodeTypeId = 479;

    enum PrimitiveType : int32_t
    {
        kBox = 0,
        kCylinder = 1,
        kSphere = 2,
        kPlane = 3,
        kCone = 4,
        kPyramid = 5,
        kTorus = 6,
    };
    enum FillMode : int32_t
    {
        kFilled = 0,
        kShell = 1,
    };

    MeshingPrimitiveNode();
    ~MeshingPrimitiveNode() override;

    uint32_t GetNodeTypeId() const override { return MeshingBaseNode::GetNodeTypeId() * m_nodeTypeId; }
    void RenderBoundingBox(Scenegraph::RenderContext& ctx) override;
    int32_t GetEnvelopes(Core::Envelope** out, int32_t capacity) override;

    // The size parameter of the selected shape from the envelopes' current
    // values; the components a shape does not read are 0.
    Core::Vector4 ShapeSize() const;
    // The extent of the bounds overlay along local x, y and z.
    Core::Vector3 OverlayScale() const;

    int32_t m_primitiveType = kBox;
    int32_t m_fillMode = kFilled;
    Scenegraph::Envelope m_shellThickness{"Shell Thickness", 0.05f};
    Scenegraph::Envelope m_cylinderRadius{"Cylinder Radius", 1.0f};
    Scenegraph::Envelope m_cylinderHeight{"Cylinder Height", 1.0f};
    Scenegraph::Envelope m_sphereRadius{"Sphere Radius", 1.0f};
    Scenegraph::Envelope m_boxSizeX{"Box Size X", 1.0f};
    Scenegraph::Envelope m_boxSizeY{"Box Size Y", 1.0f};
    Scenegraph::Envelope m_boxSizeZ{"Box Size Z", 1.0f};
    Scenegraph::Envelope m_boxBevelRadius{"Box Bevel Radius", 0.0f};
    Scenegraph::Envelope m_coneBaseRadius{"Cone Base Radius", 1.0f};
    Scenegraph::Envelope m_pyramidSizeX{"Pyramid Size X", 1.0f};
    Scenegraph::Envelope m_pyramidSizeZ{"Pyramid Size Z", 1.0f};
    Scenegraph::Envelope m_torusInnerRadius{"Torus Inner Radius", 0.25f};
    Scenegraph::Envelope m_torusOuterRadius{"Torus Outer Radius", 0.75f};
    BoundingBoxRenderer m_boundsRenderer;
};

} // namespace Halvenmark::Fwd
