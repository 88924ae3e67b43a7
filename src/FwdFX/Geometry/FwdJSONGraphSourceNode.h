#pragma once

#include <string>

#include "Fwd/Geometry/JSONGraphSourceNode.h"
#include "FwdFX/FwdBaseModifier.h"
#include "FwdFX/FwdEngineWrapper.h"

namespace Halvenmark::FwdFX {

// "CSV Graph Source": a list of numbers typed in "JSON String", played once
// over "Duration" into a graph within the value range.
class FwdJSONGraphSourceNode : public FwdEngineWrapper<FwdBaseModifier, Fwd::JSONGraphSourceNode>
{
public:
    FwdJSONGraphSourceNode();
    ~FwdJSONGraphSourceNode() override;

    void UpdateEngineNode(Scenegraph::BaseNode* engineNode) override;
    void HandleEvent(FXBase::Event* event) override;
    const char* GetNodeTypeName() const override { return "CSV Graph Source"; }

private:
    float m_smoothingAmount = 10.0f;
    float m_duration = 10.0f;
    float m_valueRangeMin = 0.0f;
    float m_valueRangeMax = 100.0f;
    std::string m_jsonString;
};

} // namespace Halvenmark::FwdFX
