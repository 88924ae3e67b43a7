#pragma once

#include "FXBase/Effect/MaterialPropertyGroup.h"
#include "Fwd/GeometryII/BoxifyGeometryNode.h"
#include "FwdFX/FwdBaseNode.h"

namespace Halvenmark::FXBase {
class Resource;
}

namespace Halvenmark::FwdFX {

// "Convert Geometry To Boxes": the material and generator shaders, the
// visibility, the box size and the side the source is seen from, and the
// material.
class FwdBoxifyGeometryNode : public FwdBaseNode
{
public:
    static constexpr const char* kMaterialGroup = "Material";

    FwdBoxifyGeometryNode();
    ~FwdBoxifyGeometryNode() override;

    Scenegraph::BaseNode* GetEngineNode() override { return &m_node; }
    void UpdateEngineNode(Scenegraph::BaseNode* engineNode) override;
    bool QueryProperty(FXBase::PropertyQuery& query) override;
    void OnPropertyChanged(FXBase::Property* property) override;
    const char* GetNodeTypeName() const override { return "Convert Geometry To Boxes"; }

    Fwd::BoxifyGeometryNode& GetNode() { return m_node; }

private:
    FXBase::Resource* m_shader = nullptr;
    FXBase::Resource* m_generatorShader = nullptr;
    float m_visible = 1.0f;
    float m_blockSize = 1.0f;
    int32_t m_axis = 4;
    FXBase::MaterialPropertyGroup m_material;
    Fwd::BoxifyGeometryNode m_node;
};

} // namespace Halvenmark::FwdFX
