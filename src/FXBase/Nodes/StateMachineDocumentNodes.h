/*
 * Wraps the scene graph's state machine, state and event nodes as document nodes. Each wrapper
 * owns its engine node by value and hands out that one object twice: through the base pointer of
 * GetEngineNode and with its concrete type through GetEngine. Document settings therefore reach
 * the engine by way of the wrapper that owns it, and pointers or references obtained from either
 * getter end with that wrapper.
 */
#pragma once

#include <cstdint>
#include <string>

#include "FXBase/Nodes/BuiltInNode.h"
#include "Scenegraph/Control/StateMachineNode.h"

namespace Halvenmark::FXBase {

// "State Machine": switches between its "State Machine State" children on
// events and shows the current state's name in "Current State".
class StateMachineNode : public BuiltInNode
{
public:
    static constexpr const char* kClassId = "D903ECF4-FA66-4C47-8A46-02D194872A6A";
    static constexpr int32_t kNodeShape = 2;

    StateMachineNode();
    void Update(const UpdateContext& context) override;
    void HandleEvent(Event* event) override;
    bool QueryProperty(PropertyQuery& query) override;
    Scenegraph::BaseNode* GetEngineNode() override { return &m_engine; }
    const char* GetNodeTypeName() const override { return "State Machine"; }

    Scenegraph::StateMachineNode& GetEngine() { return m_engine; }
    // Returns a reference to the member, so a caller that keeps the text across updates needs its
    // own copy.
    const std::string& GetCurrentStateText() const { return m_currentState; }

private:
    Scenegraph::StateMachineNode m_engine;
    std::string m_currentState;
};

// "State Machine State": its document name is the state's name.
class StateMachineStateNode : public BuiltInNode
{
public:
    static constexpr const char* kClassId = "EA0E8877-3F6B-425C-B9AF-CC326BDF1442";

    StateMachineStateNode();
    void Update(const UpdateContext& context) override;
    bool QueryProperty(PropertyQuery& query) override;
    Scenegraph::BaseNode* GetEngineNode() override { return &m_engine; }
    const char* GetNodeTypeName() const override { return "State Machine State"; }

    Scenegraph::StateMachineStateNode& GetEngine() { return m_engine; }

private:
    Scenegraph::StateMachineStateNode m_engine;
};

// "State Machine Event": fires while "Activate" is above one half.
class StateMachineEventNode : public BuiltInNode
{
public:
    static constexpr const char* kClassId = "E0EA991B-9098-47A4-8B5D-58637B8AE052";
    static constexpr int32_t kNodeShape = 8;

    // Unlike the two classes above, the event declares neither Update nor HandleEvent and inherits
    // both; its own link to the engine is UpdateEngineNode.
    StateMachineEventNode();
    bool QueryProperty(PropertyQuery& query) override;
    Scenegraph::BaseNode* GetEngineNode() override { return &m_engine; }
    void UpdateEngineNode(Scenegraph::BaseNode* engineNode) override;
    const char* GetNodeTypeName() const override { return "State Machine Event"; }

    Scenegraph::StateMachineEventNode& GetEngine() { return m_engine; }

private:
    Scenegraph::StateMachineEventNode m_engine;
    // Zero lies below the one-half threshold, so the initial value does not count as active.
    float m_activate = 0.0f;
};

} // namespace Halvenmark::FXBase
