#pragma once

#include <string>

#include "Fwd/Meshing/MeshingEditableNode.h"
#include "FwdFX/FwdBaseNode.h"
#include "FwdFX/MeshingWrapper.h"

namespace Halvenmark::FwdFX {

// The document side of the editable code primitive: the HLSL statements,
// three animatable parameters and the CSG block.
class FwdMeshingEditableNode : public MeshingWrapper<FwdBaseNode, Fwd::MeshingEditableNode>
{
public:
    FwdMeshingEditableNode();

    void UpdateEngineNode(Scenegraph::BaseNode* engineNode) override;
    const char* GetNodeTypeName() const override { return "Meshing Editable"; }

private:
    std::string m_code;
    float m_param0 = 1.0f;
    float m_param1 = 1.0f;
    float m_param2 = 1.0f;
};

} // namespace Halvenmark::FwdFX
