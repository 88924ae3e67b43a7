#pragma once

#include <cstdint>

#include "FXBase/Nodes/BuiltInNode.h"
#include "Scenegraph/Graph/ExecuteChildrenNode.h"
#include "Scenegraph/Control/JumpToTimeNode.h"
#include "Scenegraph/Control/LoopTimeNode.h"
#include "Scenegraph/Graph/SelectChildNode.h"

namespace Halvenmark::FXBase {

// "Loop Time": repeats its stretch of the timeline, in the engine's time
// resolution ("Local To Layer") or on the document update's time ("Global").
class LoopTimeNode : public BuiltInNode
{
public:
    static constexpr const char* kClassId = "A231EC6B-B611-49F7-B7B1-50C1BE5B4136";
    static constexpr int32_t kNodeShape = 7;

    LoopTimeNode();
    void Update(const UpdateContext& context) override;
    void HandleEvent(Event* event) override;
    bool QueryProperty(PropertyQuery& query) override;
    Scenegraph::BaseNode* GetEngineNode() override { return &m_engine; }
    void UpdateEngineNode(Scenegraph::BaseNode* engineNode) override;
    bool UsesTimeBar() const override { return false; }
    const char* GetNodeTypeName() const override { return "Loop Time"; }

    Scenegraph::LoopTimeNode& GetEngine() { return m_engine; }

private:
    Scenegraph::LoopTimeNode m_engine;
    float m_active = 1.0f;
    int32_t m_mode = 0;
};

// "Jump To Time": sends the time to "Destination Time" when it becomes
// active.
class JumpToTimeNode : public BuiltInNode
{
public:
    static constexpr const char* kClassId = "72AF187A-6029-4AB7-896E-85613D1ED220";
    static constexpr int32_t kNodeShape = 7;

    JumpToTimeNode();
    void Update(const UpdateContext& context) override;
    void HandleEvent(Event* event) override;
    bool QueryProperty(PropertyQuery& query) override;
    Scenegraph::BaseNode* GetEngineNode() override { return &m_engine; }
    void UpdateEngineNode(Scenegraph::BaseNode* engineNode) override;
    bool UsesTimeBar() const override { return false; }
    const char* GetNodeTypeName() const override { return "Jump To Time"; }

    Scenegraph::JumpToTimeNode& GetEngine() { return m_engine; }

private:
    Scenegraph::JumpToTimeNode m_engine;
    // Hundredths of a second.
    int32_t m_destinationTime = 0;
    float m_active = 1.0f;
    int32_t m_mode = 0;
    int32_t m_reJump = 0;
};

// "Execute Child Nodes": renders the children while its value is above one
// half.
class ExecuteChildrenNode : public BuiltInNode
{
public:
    static constexpr const char* kClassId = "D85A4447-70E1-4D94-8CBE-67DC9E610CB0";

    ExecuteChildrenNode();
    bool QueryProperty(PropertyQuery& query) override;
    Scenegraph::BaseNode* GetEngineNode() override { return &m_engine; }
    void UpdateEngineNode(Scenegraph::BaseNode* engineNode) override;
    const char* GetNodeTypeName() const override { return "Execute Child Nodes"; }

private:
    Scenegraph::ExecuteChildrenNode m_engine;
    float m_execute = 1.0f;
};

// "Select Child Node": renders the child its value numbers.
class SelectChildNode : public BuiltInNode
{
public:
    static constexpr const char* kClassId = "117DF7BC-8C3A-47FA-87C5-06A0FFBF9433";

    SelectChildNode();
    bool QueryProperty(PropertyQuery& query) override;
    Scenegraph::BaseNode* GetEngineNode() override { return &m_engine; }
    void UpdateEngineNode(Scenegraph::BaseNode* engineNode) override;
    const char* GetNodeTypeName() const override { return "Select Child Node"; }

private:
    Scenegraph::SelectChildNode m_engine;
    float m_childIndex = 0.0f;
};

} // namespace Halvenmark::FXBase
