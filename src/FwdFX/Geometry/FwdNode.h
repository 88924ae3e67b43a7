#pragma once

#include <cstdint>

#include "FwdFX/FwdBaseNode.h"
#include "FwdFX/FwdEngineWrapper.h"
#include "Scenegraph/Graph/Node.h"

namespace Halvenmark::FwdFX {

// "Null": a plain transformable node that other nodes can use as a
// transform modifier, in the mode its "Transform Modifier Apply Mode"
// chooses.
class FwdNode : public FwdEngineWrapper<FwdBaseNode, Scenegraph::Node>
{
public:
    FwdNode();
    ~FwdNode() override;

    void UpdateEngineNode(Scenegraph::BaseNode* engineNode) override;
    bool QueryProperty(FXBase::PropertyQuery& query) override;
    const char* GetNodeTypeName() const override { return "Node"; }

private:
    int32_t m_transformModifierApplyMode = 0;
};

} // namespace Halvenmark::FwdFX
