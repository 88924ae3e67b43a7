/*
 * Lets document nodes steer time and choose which children run. Loop and jump work in two ways: in
 * local mode the engine node gets its settings and the context passes through unchanged, while in
 * global mode Update has the engine alter the document time first and then updates the node with
 * the result. Both restart on time and reset events. The two child nodes only bind one value each
 * to their engine and answer queries.
 */
#include "FXBase/Nodes/TimeControlDocumentNodes.h"

#include "FXBase/Document/Event.h"
#include "FXBase/Document/UpdateContext.h"
#include "FXBase/Nodes/ControlNodeQueries.h"
#include "FXBase/Property/AttributesGroup.h"
#include "FXBase/Property/PropertyQuery.h"

namespace Halvenmark::FXBase {

namespace {

// Document time is counted in hundredths of a second, the engine's in seconds.
constexpr double kHundredthsPerSecond = 100.0;

// Both traits tables below give this list's length as a literal 2, so another mode means changing
// both.
constexpr OptionEntry kModes[] = {{0, "Local To Layer"}, {1, "Global"}};

constexpr ControlPropertyTraits kLoopTraits[] = {
    {"Active", kWidgetNumber},
    {"Mode", kWidgetChoice, kModes, 2},
};

constexpr ControlPropertyTraits kJumpTraits[] = {
    {"Destination Time", kWidgetTime},
    {"Active", kWidgetNumber},
    {"Mode", kWidgetChoice, kModes, 2},
    {"Re-Jump While Active", kWidgetCheckBox},
};

constexpr ControlPropertyTraits kExecuteTraits[] = {{"Execute Child Nodes", kWidgetNumber}};
constexpr ControlPropertyTraits kSelectTraits[] = {{"Child Node Index", kWidgetNumber}};

// Time and reset-state events start the loop or jump again.
bool ResetsTimeControl(const Event* event)
{
    // A null event resets nothing.
    return event && (event->GetType() == Event::kTime || event->GetType() == Event::kResetState);
}

// Global mode rewrites the time that the layer adopts once its nodes are
// updated. The layer hands its nodes a context of its own for that; the
// signature of Update keeps the reference const.
template <typename Apply>
UpdateContext RewriteDocumentTime(const UpdateContext& context, Apply apply)
{
    // With a document time of 250 the engine sees 2.5; if it sets 1.0, then 100 is written back.
    double time = context.documentTime / kHundredthsPerSecond;
    apply(time, context.deltaTime);
    // Writes through to the caller's object, which therefore must not itself be defined const, as
    // changing such an object is undefined behaviour.
    auto& shared = const_cast<UpdateContext&>(context);
    shared.documentTime = time * kHundredthsPerSecond;
    // The copy is taken after the write, so the node's own update sees the new time as well.
    return shared;
}

} // namespace

// --- loop time

LoopTimeNode::LoopTimeNode()
{
    SetNodeShape(kNodeShape);
    AddFloatProperty(kAttributes, "Active", "1", &m_active);
    AddIntProperty(kAttributes, "Mode", "0", &m_mode);
    SetName("Loop Time");
}

void LoopTimeNode::UpdateEngineNode(Scenegraph::BaseNode*)
{
    BindPropertyEnvelope(kAttributes, "Active", 0, &m_engine.m_active);
    // Only 1 selects global; any other stored number acts as local.
    m_engine.m_global = m_mode == 1;
}

void LoopTimeNode::Update(const UpdateContext& context)
{
    // The time range goes to the engine before ApplyLoop runs, so the loop works with the current
    // range.
    WriteTimeRangeToEngine();
    if (!m_engine.m_global)
    {
        Effect::Update(context);
        return;
    }
    Effect::Update(RewriteDocumentTime(context, [this](double& time, double step) { m_engine.ApplyLoop(time, step); }));
}

void LoopTimeNode::HandleEvent(Event* event)
{
    UpdateEnvelopes(0.0f, 0.0f);
    // The engine is reset before the event goes on to the base class.
    if (ResetsTimeControl(event))
        m_engine.Reset();
    BuiltInNode::HandleEvent(event);
}

bool LoopTimeNode::QueryProperty(PropertyQuery& query)
{
    return AnswerControlQuery(query, kLoopTraits, kLogicEditStep) || BuiltInNode::QueryProperty(query);
}

// --- jump to time

JumpToTimeNode::JumpToTimeNode()
{
    SetNodeShape(kNodeShape);
    AddIntProperty(kAttributes, "Destination Time", "0", &m_destinationTime);
    AddFloatProperty(kAttributes, "Active", "1", &m_active);
    AddIntProperty(kAttributes, "Mode", "0", &m_mode);
    AddIntProperty(kAttributes, "Re-Jump While Active", "0", &m_reJump);
    SetName("Jump To Time");
}

void JumpToTimeNode::UpdateEngineNode(Scenegraph::BaseNode*)
{
    BindPropertyEnvelope(kAttributes, "Active", 0, &m_engine.m_active);
    m_engine.m_global = m_mode == 1;
    m_engine.m_reJump = m_reJump;
    // Divided as a double to keep fractions: 150 becomes 1.5 seconds.
    m_engine.m_destination = static_cast<double>(m_destinationTime) / kHundredthsPerSecond;
}

void JumpToTimeNode::Update(const UpdateContext& context)
{
    WriteTimeRangeToEngine();
    // Tests the engine's flag, not m_mode, so a new mode takes effect once UpdateEngineNode has
    // copied it.
    if (!m_engine.m_global)
    {
        Effect::Update(context);
        return;
    }
    // The time is rewritten while the argument is evaluated, hence before Effect::Update begins.
    Effect::Update(RewriteDocumentTime(context, [this](double& time, double step) { m_engine.ApplyJump(time, step); }));
}

void JumpToTimeNode::HandleEvent(Event* event)
{
    UpdateEnvelopes(0.0f, 0.0f);
    if (ResetsTimeControl(event))
        m_engine.Reset();
    BuiltInNode::HandleEvent(event);
}

bool JumpToTimeNode::QueryProperty(PropertyQuery& query)
{
    return AnswerControlQuery(query, kJumpTraits, kLogicEditStep) || BuiltInNode::QueryProperty(query);
}

// --- execute child nodes

ExecuteChildrenNode::ExecuteChildrenNode()
{
    AddFloatProperty(kAttributes, "Execute Child Nodes", "1", &m_execute);
    SetName("Execute Child Nodes");
}

void ExecuteChildrenNode::UpdateEngineNode(Scenegraph::BaseNode*)
{
    // The engine receives the envelope and not a yes or no; the value is not compared with a
    // threshold here.
    BindPropertyEnvelope(kAttributes, "Execute Child Nodes", 0, &m_engine.m_execute);
}

bool ExecuteChildrenNode::QueryProperty(PropertyQuery& query)
{
    return AnswerControlQuery(query, kExecuteTraits, kLogicEditStep) || BuiltInNode::QueryProperty(query);
}

// --- select child node

SelectChildNode::SelectChildNode()
{
    AddFloatProperty(kAttributes, "Child Node Index", "0", &m_childIndex);
    SetName("Select Child Node");
}

void SelectChildNode::UpdateEngineNode(Scenegraph::BaseNode*)
{
    // Bound as it is: neither rounding nor a check against the number of children happens at this
    // point.
    BindPropertyEnvelope(kAttributes, "Child Node Index", 0, &m_engine.m_childIndex);
}

bool SelectChildNode::QueryProperty(PropertyQuery& query)
{
    return AnswerControlQuery(query, kSelectTraits, kLogicEditStep) || BuiltInNode::QueryProperty(query);
}

} // namespace Halvenmark::FXBase
