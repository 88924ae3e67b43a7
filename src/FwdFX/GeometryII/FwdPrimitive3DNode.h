#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "FXBase/Effect/LinePropertyGroup.h"
#include "FXBase/Effect/MaterialPropertyGroup.h"
#include "Fwd/GeometryII/Primitive3DNode.h"
#include "FwdFX/FwdBaseNode.h"

namespace Halvenmark::FXBase {
class Resource;
}

namespace Halvenmark::FwdFX {

// "Shape 3D": a procedural sphere, box, rounded box, plane, cylinder,
// rounded cylinder, capsule, line, line array, curved plane, circle, ring or
// torus, with its rendering, reveal, tessellation and UV-output settings,
// its edges as lines and its material.
class FwdPrimitive3DNode : public FwdBaseNode
{
public:
    static constexpr const char* kMaterialGroup = "Material";
    static constexpr const char* kLinesGroup = "Lines";
    static constexpr const char* kUvOutputGroup = "UV Output";

    FwdPrimitive3DNode();
    ~FwdPrimitive3DNode() override;

    Scenegraph::BaseNode* GetEngineNode() override { return &m_node; }
    void UpdateEngineNode(Scenegraph::BaseNode* engineNode) override;
    bool QueryProperty(FXBase::PropertyQuery& query) override;
    void OnPropertyChanged(FXBase::Property* property) override;
    void ExportCompiledShaders(const std::string& folder, int32_t flags) override;
    const char* GetNodeTypeName() const override { return "Shape 3D"; }

    // Unless `resources` holds a compiled uber-shader resource already,
    // writes the variants of the shader the node draws with to the folder's
    // "ObjNodeCompiled.ubc" (a file that cannot be opened is skipped) and
    // registers a "Compiled Ubershader" resource for it with the current
    // document, appended to `resources`. False when none was registered.
    bool ExportCompiledShaders(std::vector<FXBase::Resource*>& resources, const std::string& folder);
    // The same for any node's last shader; null stands for the main
    // material shader.
    static bool ExportShaderVariants(const Fwd::Shader* shader, std::vector<FXBase::Resource*>& resources,
                                     const std::string& folder);

    Fwd::Primitive3DNode& GetNode() { return m_node; }

private:
    int32_t m_shapeType = 0;
    float m_radius = 1.0f;
    float m_innerRadius = 0.5f;
    float m_bevelRadius = 0.1f;
    float m_startAngle = 0.0f;
    float m_endAngle = 360.0f;
    float m_sizeX = 1.0f;
    float m_sizeY = 1.0f;
    float m_sizeZ = 1.0f;
    int32_t m_subdivisionsX = 20;
    int32_t m_subdivisionsY = 20;
    int32_t m_axis = 1;
    float m_lineThickness = 0.1f;
    int32_t m_lineArrayRadial = 0;
    float m_normalSmoothingAngle = 89.0f;
    float m_visible = 1.0f;
    int32_t m_solid = 0;
    int32_t m_tessellationEnabled = 0;
    float m_maxTessellationFactor = 1.0f;
    float m_subdivisionNearDistance = 0.0f;
    float m_subdivisionDistance = 15.0f;
    float m_reveal = 1.0f;
    float m_revealBack = 0.0f;
    float m_uvScaleX = 1.0f;
    float m_uvScaleY = 1.0f;
    float m_uvOffsetX = 0.0f;
    float m_uvOffsetY = 0.0f;
    FXBase::LinePropertyGroup m_lines;
    FXBase::MaterialPropertyGroup m_material;
    Fwd::Primitive3DNode m_node;
};

} // namespace Halvenmark::FwdFX
