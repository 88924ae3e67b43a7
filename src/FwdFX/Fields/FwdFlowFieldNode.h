#pragma once

#include <cstdint>

#include "Fwd/Fields/FlowFieldNode.h"
#include "FwdFX/Fields/FieldWrapperSupport.h"
#include "FwdFX/FwdBaseNode.h"

namespace Halvenmark::FwdFX {

// "Flow Field Root": the document side of the velocity-only field root,
// its grid size and whether it draws its velocities. It takes any child.
class FwdFlowFieldNode : public FwdFieldWrapper<FwdBaseNode, Fwd::FlowFieldNode>
{
public:
    FwdFlowFieldNode();
    ~FwdFlowFieldNode() override;

    void UpdateEngineNode(Scenegraph::BaseNode* engineNode) override;
    const char* GetNodeTypeName() const override { return "Flow Field"; }

protected:
    bool AnswerFieldQuery(FXBase::PropertyQuery& query) override;

private:
    int32_t m_width = 256;
    int32_t m_height = 256;
    int32_t m_depth = 1;
    int32_t m_visualiseFlowField = 1;
};

} // namespace Halvenmark::FwdFX
