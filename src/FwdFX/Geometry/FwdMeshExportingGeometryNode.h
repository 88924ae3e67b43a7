#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "FwdFX/FwdBaseNode.h"

namespace Halvenmark::FXBase {
class FileDialog;
}

namespace Halvenmark::FwdFX {

// The wrapper base of the generated-geometry nodes that save a frame of
// their mesh as OBJ from their action list (block grid and facial tracking
// geometry): the action, the dialog it asks, and the material shaders they
// export as the object node does.
class FwdMeshExportingGeometryNode : public FwdBaseNode
{
public:
    static constexpr const char* kMaterialGroup = "Material";
    static constexpr const char* kShaderClassId = "758CADC4-212C-43dc-BC58-25A46F00C252";
    static constexpr const char* kSaveMeshAction = "Save Mesh As Wavefront OBJ";

    // Writes the material uber-shader's variants as the object node does.
    void ExportCompiledShaders(const std::string& folder, int32_t flags) override;
    void GetActions(std::vector<std::string>& actions) override;
    void RunAction(const std::string& action, void* ownerWindow) override;

    // The dialog "Save Mesh As Wavefront OBJ" asks (not owned); without
    // one the action does nothing.
    void SetFileDialog(FXBase::FileDialog* dialog) { m_fileDialog = dialog; }
    // Asks for a path and writes the node's mesh there; false when
    // cancelled or not written.
    virtual bool SaveMeshAsObj(FXBase::FileDialog* dialog) = 0;

private:
    FXBase::FileDialog* m_fileDialog = nullptr;
};

} // namespace Halvenmark::FwdFX
