#pragma once

#include "FXBase/Effect/MaterialPropertyGroup.h"
#include "Fwd/GeometryII/ShatterPrimitive3DNode.h"
#include "FwdFX/FwdBaseNode.h"

namespace Halvenmark::FwdFX {

// "Shatter 3D": the shape, how it is cut and grouped, the seed, visibility
// and shell thickness of a shattered primitive, and its material.
class FwdShatterPrimitive3DNode : public FwdBaseNode
{
public:
    static constexpr const char* kMaterialGroup = "Material";

    FwdShatterPrimitive3DNode();
    ~FwdShatterPrimitive3DNode() override;

    Scenegraph::BaseNode* GetEngineNode() override { return &m_node; }
    void UpdateEngineNode(Scenegraph::BaseNode* engineNode) override;
    bool QueryProperty(FXBase::PropertyQuery& query) override;
    void OnPropertyChanged(FXBase::Property* property) override;
    const char* GetNodeTypeName() const override { return "Shatter 3D"; }

    Fwd::ShatterPrimitive3DNode& GetNode() { return m_node; }

private:
    int32_t m_shapeType = 0;
    int32_t m_numCuts = 30;
    int32_t m_numPieces = 100;
    int32_t m_groupingMethod = 0;
    int32_t m_seed = 0;
    float m_visible = 1.0f;
    float m_thickness = 0.04f;
    FXBase::MaterialPropertyGroup m_material;
    Fwd::ShatterPrimitive3DNode m_node;
};

} // namespace Halvenmark::FwdFX
