#pragma once

#include <cstdint>

#include "FXBase/Effect/MaterialPropertyGroup.h"
#include "Fwd/Geometry/LinesFromImageGeometryNode.h"
#include "FwdFX/FwdBaseNode.h"

namespace Halvenmark::FXBase {
class Resource;
}

namespace Halvenmark::FwdFX {

// "Lines From Image": the line drawing traced from an image on the GPU,
// with its smoothing, visibility, generator shader and material.
class FwdLinesFromImageGeometryNode : public FwdBaseNode
{
public:
    static constexpr const char* kMaterialGroup = "Material";
    static constexpr const char* kShaderClassId = "758CADC4-212C-43dc-BC58-25A46F00C252";

    FwdLinesFromImageGeometryNode();
    ~FwdLinesFromImageGeometryNode() override;

    Scenegraph::BaseNode* GetEngineNode() override { return &m_node; }
    void UpdateEngineNode(Scenegraph::BaseNode* engineNode) override;
    bool QueryProperty(FXBase::PropertyQuery& query) override;
    // Writes the material uber-shader's variants as the object node does.
    void ExportCompiledShaders(const std::string& folder, int32_t flags) override;
    void OnPropertyChanged(FXBase::Property* property) override;
    const char* GetNodeTypeName() const override { return "Lines From Image"; }

    Fwd::LinesFromImageGeometryNode& GetNode() { return m_node; }

private:
    int32_t m_smoothIterations = 0;
    float m_visible = 1.0f;
    FXBase::Resource* m_generatorShader = nullptr;
    FXBase::MaterialPropertyGroup m_material;
    Fwd::LinesFromImageGeometryNode m_node;
};

} // namespace Halvenmark::FwdFX
