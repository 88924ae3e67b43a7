/*
 * Gives generated-geometry wrappers a shared shader export and a "save mesh" action, leaving the
 * mesh writing to the derived class.
 */
#include "FwdFX/Geometry/FwdMeshExportingGeometryNode.h"

#include "FwdFX/Geometry/FwdObjectNode.h"

namespace Halvenmark::FwdFX {

void FwdMeshExportingGeometryNode::ExportCompiledShaders(const std::string& folder, int32_t /*flags*/)
{
    FwdObjectNode::ExportCompiledShadersOfDocument(folder);
}

void FwdMeshExportingGeometryNode::GetActions(std::vector<std::string>& actions)
{
    actions.push_back(kSaveMeshAction);
}

void FwdMeshExportingGeometryNode::RunAction(const std::string& action, void* /*ownerWindow*/)
{
    // The dialog may be null here, so SaveMeshAsObj implementations must cope with that. Its
    // result is dropped.
    if (action == kSaveMeshAction)
        (void)SaveMeshAsObj(m_fileDialog);
}

} // namespace Halvenmark::FwdFX
