#pragma once

#include "FwdFX/FwdBaseModifier.h"
#include "FwdFX/FwdEngineWrapper.h"
#include "Scenegraph/Mocap/IKChainNode.h"

namespace Halvenmark::FwdFX {

// "IK Chain": bends the chain from its "Chain Start" to its "Chain End"
// link towards its "End Goal". It has no properties: the links are its
// whole configuration.
class FwdIKChainNode : public FwdEngineWrapper<FwdBaseModifier, Scenegraph::IKChainNode>
{
public:
    static constexpr const char* kTypeName = "IK Chain";

    FwdIKChainNode();
    ~FwdIKChainNode() override;

    const char* GetNodeTypeName() const override { return kTypeName; }
};

} // namespace Halvenmark::FwdFX
