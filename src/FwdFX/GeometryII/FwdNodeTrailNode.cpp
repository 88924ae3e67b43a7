/*
 * Sets up a trail node that records a path and decides when that recording is thrown away.
 * UpdateEngineNode passes the time mode, spline switch and shader to the engine node, and
 * HandleEvent uses the same stored mode to choose whether a time loop clears the trail in m_node.
 */
#include "FwdFX/GeometryII/FwdNodeTrailNode.h"

#include "FXBase/Document/Event.h"
#include "FXBase/Property/Property.h"
#include "FXBase/Property/PropertyQuery.h"
#include "FwdFX/Resources/EngineObjectResources.h"
#include "FwdFX/WrapperQueries.h"

namespace Halvenmark::FwdFX {

namespace {

using WrapperQueries::kAttributes;

constexpr uint32_t kNodeTrailColour = 0x7DAA78;
// The values are the engine's own mode constants, so the stored choice is passed to the node and
// compared in HandleEvent without conversion.
constexpr WrapperQueries::Option kUpdateTimeModes[] = {
    {Fwd::NodeTrailNode::kLockedToTimecode, "Locked To Timecode"},
    {Fwd::NodeTrailNode::kRunningLoopable, "Running / Loopable"},
};
constexpr WrapperQueries::ChoiceProperty kNodeTrailChoices[] = {{"Update Time Mode", kUpdateTimeModes}};

} // namespace

FwdNodeTrailNode::FwdNodeTrailNode()
{
    SetColour(kNodeTrailColour);
    AddIntProperty(kAttributes, "Update Time Mode", "1", &m_updateTimeMode);
    AddIntProperty(kVisualisationGroup, "Show Spline", "1", &m_showSpline);
    AddResourceProperty(kAttributes, "Shader", "0", &m_shader);
    SetName("Node Trail");
}

FwdNodeTrailNode::~FwdNodeTrailNode() = default;

void FwdNodeTrailNode::UpdateEngineNode(Scenegraph::BaseNode* engineNode)
{
    FwdBaseNode::UpdateEngineNode(engineNode);
    Fwd::NodeTrailNode* given = nullptr;
    if (engineNode && engineNode->IsAKindOf(Fwd::NodeTrailNode::m_nodeTypeId))
        given = dynamic_cast<Fwd::NodeTrailNode*>(engineNode);
    Fwd::NodeTrailNode& node = given ? *given : m_node;
    // Any non-zero setting becomes 1, so a stored 5 reaches the engine as 1.
    node.m_showSpline = m_showSpline != 0 ? 1 : 0;
    node.m_updateTimeMode = m_updateTimeMode;
    const auto* shader = dynamic_cast<const ShaderResource*>(m_shader);
    // Null falls back to the trail's own effect at its next update.
    node.m_shader = shader ? shader->GetShaderInstance() : nullptr;
}

// Going out of range or resetting state clears the trail in either mode. A time loop clears it
// only when locked to timecode; in "Running / Loopable" the points survive the jump back. A null
// event is given type -1 and is still passed on to the base class.
void FwdNodeTrailNode::HandleEvent(FXBase::Event* event)
{
    UpdateEnvelopes(0.0f, 0.0f);
    const int32_t type = event ? event->GetType() : -1;
    if (type == FXBase::Event::kOutOfRange || type == FXBase::Event::kResetState)
        m_node.ResetTrail();
    else if (type == FXBase::Event::kTimeLooped && m_updateTimeMode == Fwd::NodeTrailNode::kLockedToTimecode)
        m_node.ResetTrail();
    FwdBaseNode::HandleEvent(event);
}

bool FwdNodeTrailNode::QueryProperty(FXBase::PropertyQuery& query)
{
    // The helpers are tried in order and the first to answer ends the query.
    if (WrapperQueries::AnswerChoice(query, kNodeTrailChoices) || WrapperQueries::AnswerSwitch(query, {"Show Spline"}) ||
        WrapperQueries::AnswerShaderClass(query))
        return true;
    return FwdBaseNode::QueryProperty(query);
}

} // namespace Halvenmark::FwdFX
