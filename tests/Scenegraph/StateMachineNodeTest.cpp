/*
 * Checks which state of a state machine is current and rendered as events fire, states are
 * disabled and the machine is reset. A helper builds the machine: each state owns a recording
 * content node, and an event is a child of the state it leaves and an incoming event of the states
 * it leads to. Frame renders once and answers the names of the states whose content was drawn, so
 * a test reads as a list of frames with the state expected in each. The order in which states and
 * events are added matters, as it breaks ties.
 */
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "Scenegraph/Control/StateMachineNode.h"
#include "Scenegraph/TestNodes.h"

namespace Halvenmark::Scenegraph {
namespace {

using Testing::kLongTime;
using Testing::RecordingNode;
using Testing::TestCamera;

// A machine of named states, each with a content node and its own events.
struct Machine
{
    StateMachineNode machine;
    // The nodes are linked by address, so they are held by pointer: growing a vector moves the
    // pointers and leaves the nodes where they are. The machine is declared first and so outlives
    // its children.
    std::vector<std::unique_ptr<StateMachineStateNode>> states;
    std::vector<std::unique_ptr<RecordingNode>> contents;
    std::vector<std::unique_ptr<StateMachineEventNode>> events;

    Machine() { machine.SetEndTime(kLongTime); }

    StateMachineStateNode& AddState(const std::string& name)
    {
        states.push_back(std::make_unique<StateMachineStateNode>());
        StateMachineStateNode& state = *states.back();
        state.m_name = name;
        state.SetEndTime(kLongTime);
        // The content carries the state's name as its label, which lets Frame answer with state
        // names. It needs no transcript, since Frame reads m_renders.
        contents.push_back(std::make_unique<RecordingNode>(name, nullptr));
        state.AddChild(contents.back().get());
        machine.AddChild(&state);
        return state;
    }
    // An event child of `from` that leads to each state listed.
    StateMachineEventNode& AddEvent(StateMachineStateNode& from, std::initializer_list<StateMachineStateNode*> to)
    {
        events.push_back(std::make_unique<StateMachineEventNode>());
        StateMachineEventNode& event = *events.back();
        event.SetEndTime(kLongTime);
        // The two links have different jobs: the parent decides in which state the event is looked
        // at, and the m_incomingEvents lists below decide where it leads.
        from.AddChild(&event);
        for (StateMachineStateNode* state : to)
            state->m_incomingEvents.AddNode(&event);
        return event;
    }
    // One frame: the machine renders; answers the state whose content
    // rendered, "" for none.
    std::string Frame(float time = 1.0f)
    {
        // Drops the renders of earlier frames, or a state left long ago would still be reported.
        for (auto& content : contents)
            content->m_renders.clear();
        RenderContext ctx;
        Testing::SetFrameTime(ctx, time);
        // Rebuilt on each frame, so states and events added since the last one take part.
        Testing::BuildPaths(machine);
        Testing::RenderFrame(machine, ctx, nullptr);
        // Labels are joined, not overwritten: if two states rendered, the answer would be "ab" and
        // the comparison with a single name would fail.
        std::string shown;
        for (size_t i = 0; i < contents.size(); ++i)
            if (!contents[i]->m_renders.empty())
                shown += contents[i]->m_label;
        return shown;
    }
};

TEST(StateMachineNodeTest, FirstEnabledStateIsInitialAndOnlyItRenders)
{
    Machine m;
    StateMachineStateNode& a = m.AddState("a");
    m.AddState("b");
    a.SetActiveFlag(false);
    EXPECT_EQ(m.Frame(), "b");
    EXPECT_EQ(m.machine.GetCurrentStateName(), "b");
}

TEST(StateMachineNodeTest, EventsMoveOneStatePerFrameAndHalfDoesNotFire)
{
    Machine m;
    StateMachineStateNode& a = m.AddState("a");
    StateMachineStateNode& b = m.AddState("b");
    StateMachineStateNode& c = m.AddState("c");
    StateMachineEventNode& toB = m.AddEvent(a, {&b});
    StateMachineEventNode& toC = m.AddEvent(b, {&c});
    toB.m_activate.m_value = 0.5f;
    toC.m_activate.m_value = 1.0f;
    // The transition is decided before the children render.
    EXPECT_EQ(m.Frame(), "a");
    // Two frames at exactly 0.5 stay in a. The event fires above one half, as 0.51 then shows.
    EXPECT_EQ(m.Frame(), "a");
    toB.m_activate.m_value = 0.51f;
    EXPECT_EQ(m.Frame(), "b");
    // toC has been on from the start, but it counts only once b is current. It also waits for the
    // next frame, so b is shown once before c.
    EXPECT_EQ(m.Frame(), "c");
    EXPECT_EQ(m.Frame(), "c");
}

TEST(StateMachineNodeTest, FirstFiringEventInChildOrderDecides)
{
    Machine m;
    StateMachineStateNode& a = m.AddState("a");
    StateMachineStateNode& b = m.AddState("b");
    StateMachineStateNode& c = m.AddState("c");
    // The event to c is added first although c is the later state, so the result cannot come from
    // the order of the states.
    m.AddEvent(a, {&c}).m_activate.m_value = 1.0f;
    m.AddEvent(a, {&b}).m_activate.m_value = 1.0f;
    EXPECT_EQ(m.Frame(), "c");
}

TEST(StateMachineNodeTest, EventListedByTwoStatesLeadsToTheFirst)
{
    Machine m;
    StateMachineStateNode& a = m.AddState("a");
    StateMachineStateNode& b = m.AddState("b");
    StateMachineStateNode& c = m.AddState("c");
    // The event is linked to c before b, yet b wins: the order of the states in the machine
    // decides, not the order of linking.
    m.AddEvent(a, {&c, &b}).m_activate.m_value = 1.0f;
    EXPECT_EQ(m.Frame(), "b");
}

TEST(StateMachineNodeTest, DisabledEventNeverFires)
{
    Machine m;
    StateMachineStateNode& a = m.AddState("a");
    StateMachineStateNode& b = m.AddState("b");
    StateMachineEventNode& event = m.AddEvent(a, {&b});
    // Fully on, so the active flag alone holds it back.
    event.m_activate.m_value = 1.0f;
    event.SetActiveFlag(false);
    EXPECT_EQ(m.Frame(), "a");
    EXPECT_EQ(m.Frame(), "a");
}

TEST(StateMachineNodeTest, DisablingTheCurrentStateFallsBackInTheSameFrame)
{
    Machine m;
    StateMachineStateNode& a = m.AddState("a");
    StateMachineStateNode& b = m.AddState("b");
    m.AddState("c");
    m.AddEvent(a, {&b}).m_activate.m_value = 1.0f;
    EXPECT_EQ(m.Frame(), "b");
    b.SetActiveFlag(false);
    // The event from a to b is still on, but b is disabled. The machine falls back to a, the first
    // enabled state, and renders it without a blank frame between.
    EXPECT_EQ(m.Frame(), "a");
    EXPECT_EQ(m.machine.GetCurrentStateName(), "a");
}

TEST(StateMachineNodeTest, DisabledMachineRendersNothingAndSearchesAllChildren)
{
    Machine m;
    StateMachineStateNode& a = m.AddState("a");
    StateMachineStateNode& b = m.AddState("b");
    // The second number is the priority. inB has the higher one, so finding inA shows that the
    // search was limited to the current state a.
    TestCamera inA(1.0f, 1.0f), inB(2.0f, 5.0f);
    a.AddChild(&inA);
    b.AddChild(&inB);
    EXPECT_EQ(m.Frame(), "a");
    BaseCameraNode* best = nullptr;
    m.machine.FindActiveCamera(1.0f, best, nullptr);
    EXPECT_EQ(best, &inA);

    m.machine.m_subtreeEnabled = false;
    m.contents[0]->m_renders.clear();
    RenderContext ctx;
    m.machine.RenderChildren(nullptr, ctx, nullptr);
    EXPECT_TRUE(m.contents[0]->m_renders.empty());
    best = nullptr;
    m.machine.FindActiveCamera(1.0f, best, nullptr);
    // With the subtree disabled the search covers both states, and priority 5 beats 1.
    EXPECT_EQ(best, &inB);
}

TEST(StateMachineNodeTest, NamesAndResets)
{
    Machine m;
    // With no states there is no current name, before a frame as well as after one.
    EXPECT_EQ(m.machine.GetCurrentStateName(), "");
    EXPECT_EQ(m.Frame(), "");
    StateMachineStateNode& a = m.AddState("a");
    StateMachineStateNode& b = m.AddState("b");
    m.AddEvent(a, {&b}).m_activate.m_value = 1.0f;
    // Adding states changed their number: the machine starts over.
    EXPECT_EQ(m.Frame(), "b");
    m.machine.Reset();
    EXPECT_EQ(m.machine.GetCurrentStateName(), "");
    // After the reset the machine enters a and follows its event in the same frame, so b is what
    // shows.
    EXPECT_EQ(m.Frame(), "b");
}

TEST(StateMachineNodeTest, TypeCodesAndInputs)
{
    StateMachineStateNode state;
    EXPECT_TRUE(StateMachineNode().IsAKindOf(2053));
    EXPECT_TRUE(state.IsAKindOf(2069));
    EXPECT_TRUE(StateMachineEventNode().IsAKindOf(2063));
    Core::NodeInput* inputs[4];
    // Stops the test here if there is no input, as the next check reads inputs[0].
    ASSERT_GE(state.GetInputs(inputs, 4), 1);
    EXPECT_STREQ(inputs[0]->GetName(), "Incoming Events");
    EXPECT_TRUE(state.m_incomingEvents.AllowsNodeType(StateMachineEventNode().GetNodeTypeId()));
    // The input takes events and refuses states, so a state cannot be linked directly to another.
    EXPECT_FALSE(state.m_incomingEvents.AllowsNodeType(state.GetNodeTypeId()));
}

} // namespace
} // namespace Halvenmark::Scenegraph
