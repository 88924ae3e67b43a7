#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "FXBase/Effect/LinePropertyGroup.h"
#include "FXBase/Effect/MaterialPropertyGroup.h"
#include "Fwd/Geometry/FacialTrackingGeometryNode.h"
#include "FwdFX/FwdBaseNode.h"

namespace Halvenmark::FXBase {
class FileDialog;
class Resource;
} // namespace Halvenmark::FXBase

namespace Halvenmark::FwdFX {

// "Facial Tracking Geometry": a tracked face as a mesh, with its polygon
// switch, visibility, face effect, line and material settings, and the
// export of the face's outline.
class FwdFacialTrackingGeometryNode : public FwdBaseNode
{
public:
    static constexpr const char* kLinesGroup = "Lines";
    static constexpr const char* kMaterialGroup = "Material";
    static constexpr const char* kShaderClassId = "758CADC4-212C-43dc-BC58-25A46F00C252";
    static constexpr const char* kSaveMeshAction = "Save Mesh As Wavefront OBJ";

    FwdFacialTrackingGeometryNode();
    ~FwdFacialTrackingGeometryNode() override;

    Scenegraph::BaseNode* GetEngineNode() override { return &m_node; }
    void UpdateEngineNode(Scenegraph::BaseNode* engineNode) override;
    bool QueryProperty(FXBase::PropertyQuery& query) override;
    // Writes the material uber-shader's variants as the object node does.
    void ExportCompiledShaders(const std::string& folder, int32_t flags) override;
    void OnPropertyChanged(FXBase::Property* property) override;
    void HandleEvent(FXBase::Event* event) override;
    void GetActions(std::vector<std::string>& actions) override;
    void RunAction(const std::string& action, void* ownerWindow) override;
    const char* GetNodeTypeName() const override { return "Facial Tracking Geometry"; }

    // The dialog "Save Mesh As Wavefront OBJ" asks (not owned); without
    // one the action does nothing.
    void SetFileDialog(FXBase::FileDialog* dialog) { m_fileDialog = dialog; }
    // Asks for a path and writes the face's outline there; false when
    // cancelled or not written.
    bool SaveMeshAsObj(FXBase::FileDialog* dialog);

    Fwd::FacialTrackingGeometryNode& GetNode() { return m_node; }

private:
    int32_t m_showPolygons = 1;
    float m_visible = 1.0f;
    FXBase::Resource* m_generatorShader = nullptr;
    FXBase::LinePropertyGroup m_lines;
    FXBase::MaterialPropertyGroup m_material;
    FXBase::FileDialog* m_fileDialog = nullptr;
    Fwd::FacialTrackingGeometryNode m_node;
};

} // namespace Halvenmark::FwdFX
