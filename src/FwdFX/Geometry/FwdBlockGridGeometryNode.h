#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "FXBase/Effect/MaterialPropertyGroup.h"
#include "Fwd/Geometry/BlockGridGeometryNode.h"
#include "FwdFX/FwdBaseNode.h"

namespace Halvenmark::FXBase {
class FileDialog;
class Resource;
} // namespace Halvenmark::FXBase

namespace Halvenmark::FwdFX {

// "Block Grid Geometry": an image as a relief of flat blocks, with its
// polygon and outline views, line colour, visibility, generator shader and
// material, and the export of a frame's mesh.
class FwdBlockGridGeometryNode : public FwdBaseNode
{
public:
    static constexpr const char* kMaterialGroup = "Material";
    static constexpr const char* kShaderClassId = "758CADC4-212C-43dc-BC58-25A46F00C252";
    static constexpr const char* kSaveMeshAction = "Save Mesh As Wavefront OBJ";

    FwdBlockGridGeometryNode();
    ~FwdBlockGridGeometryNode() override;

    Scenegraph::BaseNode* GetEngineNode() override { return &m_node; }
    void UpdateEngineNode(Scenegraph::BaseNode* engineNode) override;
    bool QueryProperty(FXBase::PropertyQuery& query) override;
    // Writes the material uber-shader's variants as the object node does.
    void ExportCompiledShaders(const std::string& folder, int32_t flags) override;
    void OnPropertyChanged(FXBase::Property* property) override;
    void HandleEvent(FXBase::Event* event) override;
    void GetActions(std::vector<std::string>& actions) override;
    void RunAction(const std::string& action, void* ownerWindow) override;

    // The dialog "Save Mesh As Wavefront OBJ" asks (not owned); without
    // one the action does nothing.
    void SetFileDialog(FXBase::FileDialog* dialog) { m_fileDialog = dialog; }
    // Asks for a path and writes the engine node's last frame there; false
    // when cancelled or not written.
    bool SaveMeshAsObj(FXBase::FileDialog* dialog);

    Fwd::BlockGridGeometryNode& GetNode() { return m_node; }

private:
    int32_t m_showLines = 1;
    int32_t m_showPolygons = 1;
    float m_lineColour[4] = {1.0f, 1.0f, 1.0f, 1.0f};
    float m_visible = 1.0f;
    FXBase::Resource* m_generatorShader = nullptr;
    FXBase::MaterialPropertyGroup m_material;
    FXBase::FileDialog* m_fileDialog = nullptr;
    Fwd::BlockGridGeometryNode m_node;
};

} // namespace Halvenmark::FwdFX
