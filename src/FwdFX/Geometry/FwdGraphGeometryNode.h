#pragma once

#include <cstdint>
#include <string>

#include "FXBase/Effect/LinePropertyGroup.h"
#include "FXBase/Effect/MaterialPropertyGroup.h"
#include "Fwd/Geometry/GraphGeometryNode.h"
#include "FwdFX/FwdBaseNode.h"

namespace Halvenmark::FXBase {
class Resource;
}

namespace Halvenmark::FwdFX {

// "Graph Geometry": a live graph of a value over time, linear or radial,
// with its window, amplitude, range, colours, generator shader, lines and
// material.
class FwdGraphGeometryNode : public FwdBaseNode
{
public:
    static constexpr const char* kMaterialGroup = "Material";
    static constexpr const char* kLinesGroup = "Lines";
    static constexpr const char* kShaderClassId = "758CADC4-212C-43dc-BC58-25A46F00C252";

    FwdGraphGeometryNode();
    ~FwdGraphGeometryNode() override;

    Scenegraph::BaseNode* GetEngineNode() override { return &m_node; }
    void UpdateEngineNode(Scenegraph::BaseNode* engineNode) override;
    void HandleEvent(FXBase::Event* event) override;
    bool QueryProperty(FXBase::PropertyQuery& query) override;
    void OnPropertyChanged(FXBase::Property* property) override;
    // Writes the material uber-shader's variants as the object node does.
    void ExportCompiledShaders(const std::string& folder, int32_t flags) override;
    const char* GetNodeTypeName() const override { return "Graph Geometry"; }

    Fwd::GraphGeometryNode& GetNode() { return m_node; }

private:
    float m_visibleDuration = 10.0f;
    float m_amplitudeScale = 1.0f;
    float m_minValue = -1.0f;
    float m_maxValue = 1.0f;
    int32_t m_displayMode = 0;
    int32_t m_addMode = 0;
    int32_t m_showPolygons = 1;
    float m_bottomColour[4] = {1.0f, 1.0f, 1.0f, 1.0f};
    float m_visible = 1.0f;
    FXBase::Resource* m_generatorShader = nullptr;
    FXBase::LinePropertyGroup m_lines;
    FXBase::MaterialPropertyGroup m_material;
    Fwd::GraphGeometryNode m_node;
};

} // namespace Halvenmark::FwdFX
