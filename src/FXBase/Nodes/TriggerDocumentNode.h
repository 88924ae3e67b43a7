/*
 * Pairs the editable settings of a trigger with an engine node held by value, and lets an update
 * carry the settings into an engine node.
 */
#pragma once

#include <cstdint>

#include "FXBase/Nodes/BuiltInNode.h"
#include "Scenegraph/Control/TriggerNode.h"

namespace Halvenmark::FXBase {

// "Trigger": shows its children for "Retrigger Time" seconds after
// "Condition" rises above "Condition Threshold".
class TriggerNode : public BuiltInNode
{
public:
    static constexpr const char* kClassId = "FBF6BA5F-AD89-4B7D-B3D4-77E40D9B212A";

    TriggerNode();
    bool QueryProperty(PropertyQuery& query) override;
    Scenegraph::BaseNode* GetEngineNode() override { return &m_engine; }
    void UpdateEngineNode(Scenegraph::BaseNode* engineNode) override;
    const char* GetNodeTypeName() const override { return "Trigger"; }

    Scenegraph::TriggerNode& GetEngine() { return m_engine; }

private:
    Scenegraph::TriggerNode m_engine;
    // The constructor passes the addresses of these members to its property declarations, and the
    // initialisers match its default texts, such as 0.5.
    float m_condition = 0.0f;
    float m_threshold = 0.5f;
    float m_retriggerTime = 100.0f;
    int32_t m_triggerAction = 0;
};

} // namespace Halvenmark::FXBase
