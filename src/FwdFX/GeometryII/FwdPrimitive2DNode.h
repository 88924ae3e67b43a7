#pragma once

#include <cstdint>

#include "FXBase/Effect/MaterialPropertyGroup.h"
#include "Fwd/GeometryII/Primitive2DNode.h"
#include "FwdFX/FwdBaseNode.h"

namespace Halvenmark::FwdFX {

// "Shape 2D": a flat circle, ring, box, rounded box, box with hole, line or
// chevron with its radii, soft edge, visibility and material.
class FwdPrimitive2DNode : public FwdBaseNode
{
public:
    static constexpr const char* kMaterialGroup = "Material";

    FwdPrimitive2DNode();
    ~FwdPrimitive2DNode() override;

    Scenegraph::BaseNode* GetEngineNode() override { return &m_node; }
    void UpdateEngineNode(Scenegraph::BaseNode* engineNode) override;
    bool QueryProperty(FXBase::PropertyQuery& query) override;
    const char* GetNodeTypeName() const override { return "Shape 2D"; }

    Fwd::Primitive2DNode& GetNode() { return m_node; }

private:
    int32_t m_shapeType = 0;
    float m_innerRadius = 0.0f;
    float m_outerRadius = 1.0f;
    float m_softness = 0.0f;
    float m_visible = 1.0f;
    // Kept with the document only.
    int32_t m_solid = 0;
    FXBase::MaterialPropertyGroup m_material;
    Fwd::Primitive2DNode m_node;
};

} // namespace Halvenmark::FwdFX
