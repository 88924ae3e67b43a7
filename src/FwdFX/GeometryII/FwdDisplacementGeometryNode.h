/*
 * Holds the property values of the slicing wrapper next to the engine node they drive.
 * UpdateEngineNode carries the values to that node or to a suitable one passed in, while
 * GetEngineNode and GetNode both lead to the embedded one.
 */
#pragma once

#include "FXBase/Effect/MaterialPropertyGroup.h"
#include "Fwd/GeometryII/DisplacementGeometryNode.h"
#include "FwdFX/FwdBaseNode.h"

namespace Halvenmark::FXBase {
class Resource;
}

namespace Halvenmark::FwdFX {

// "Slice Geometry": visibility and shader, the slicing and extrusion
// settings, an optional compute effect of the user's, and the material.
class FwdDisplacementGeometryNode : public FwdBaseNode
{
public:
    static constexpr const char* kMaterialGroup = "Material";
    static constexpr const char* kDisplacementGroup = "Displacement";

    FwdDisplacementGeometryNode();
    ~FwdDisplacementGeometryNode() override;

    Scenegraph::BaseNode* GetEngineNode() override { return &m_node; }
    void UpdateEngineNode(Scenegraph::BaseNode* engineNode) override;
    bool QueryProperty(FXBase::PropertyQuery& query) override;
    void OnPropertyChanged(FXBase::Property* property) override;
    const char* GetNodeTypeName() const override { return "Slice Geometry"; }

    Fwd::DisplacementGeometryNode& GetNode() { return m_node; }

private:
    // The initial values repeat the default strings registered in the constructor, such as 0.1 for
    // the slice thickness, so change the two together.
    float m_visible = 1.0f;
    FXBase::Resource* m_shader = nullptr;
    FXBase::Resource* m_displacementShader = nullptr;
    float m_extrudeAmount = 0.0f;
    float m_sliceThickness = 0.1f;
    float m_sliceScale = 10.0f;
    float m_cutsVisible = 0.0f;
    FXBase::MaterialPropertyGroup m_material;
    // Held by value, so a pointer or reference to it is good no longer than this wrapper lives.
    Fwd::DisplacementGeometryNode m_node;
};

} // namespace Halvenmark::FwdFX
