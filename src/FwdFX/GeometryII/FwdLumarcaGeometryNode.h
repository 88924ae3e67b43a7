#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "FXBase/Effect/MaterialPropertyGroup.h"
#include "Fwd/GeometryII/LumarcaGeneratorNode.h"
#include "FwdFX/FwdBaseNode.h"

namespace Halvenmark::FXBase {
class Resource;
}

namespace Halvenmark::FwdFX {

// "Lumarca Geometry": the lines of a string-curtain display from a list of
// depths, with the structure's size, the depth of its projection point, the
// lines' thickness, their visibility and their material.
class FwdLumarcaGeometryNode : public FwdBaseNode
{
public:
    static constexpr const char* kMaterialGroup = "Material";

    FwdLumarcaGeometryNode();
    ~FwdLumarcaGeometryNode() override;

    Scenegraph::BaseNode* GetEngineNode() override { return &m_node; }
    void UpdateEngineNode(Scenegraph::BaseNode* engineNode) override;
    bool QueryProperty(FXBase::PropertyQuery& query) override;
    void OnPropertyChanged(FXBase::Property* property) override;
    // A project export: the document's resources are the export's list.
    void ExportCompiledShaders(const std::string& folder, int32_t flags) override;
    const char* GetNodeTypeName() const override { return "Lumarca Geometry"; }

    // Unless `resources` holds a compiled uber-shader resource already,
    // writes the variants of the shader the node last drew with (else the
    // main material shader's) to the folder's "ObjNodeCompiled.ubc" and
    // registers a "Compiled Ubershader" resource for it, appended to
    // `resources`. False when none was registered.
    bool ExportCompiledShaders(std::vector<FXBase::Resource*>& resources, const std::string& folder);

    Fwd::LumarcaGeneratorNode& GetNode() { return m_node; }

private:
    float m_structureSizeX = 16.0f;
    float m_structureSizeY = 17.0f;
    float m_deepestProjection = 30.0f;
    float m_lineThickness = 4.0f;
    std::string m_lineDepths;
    float m_visible = 1.0f;
    FXBase::MaterialPropertyGroup m_material;
    Fwd::LumarcaGeneratorNode m_node;
};

} // namespace Halvenmark::FwdFX
