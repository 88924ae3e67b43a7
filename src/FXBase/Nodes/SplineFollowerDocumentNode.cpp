/*
 * Exposes the settings of a spline-following engine node as document properties. The constructor
 * binds each property to a member, and UpdateEngineNode carries them to the engine: the two times
 * as envelopes, the switches as plain values. QueryProperty tells the editor which widget a
 * property gets and whether it is enabled, which depends on the current switches. Property names
 * are the link between these steps, so a rename has to be made in all of them.
 */
#include "FXBase/Nodes/SplineFollowerDocumentNode.h"

#include "FXBase/Nodes/ControlNodeQueries.h"
#include "FXBase/Property/AttributesGroup.h"
#include "FXBase/Property/Property.h"
#include "FXBase/Property/PropertyQuery.h"

namespace Halvenmark::FXBase {

namespace {

constexpr ControlPropertyTraits kFollowerTraits[] = {
    {"Spline Time", kWidgetNumber},
    {"Rotation Follows Direction", kWidgetCheckBox},
    {"Rotation Look Ahead Time", kWidgetNumber},
    {"Follower Rotation - Heading", kWidgetCheckBox},
    {"Follower Rotation - Pitch", kWidgetCheckBox},
    {"Follower Rotation - Bank", kWidgetCheckBox},
    {"Use Matrix Rotations", kWidgetCheckBox},
    {"Fix Heading Flips", kWidgetCheckBox},
};

} // namespace

SplineFollowerNode::SplineFollowerNode()
{
    AddFloatProperty(kAttributes, "Spline Time", "0", &m_splineTime);
    AddIntProperty(kAttributes, "Rotation Follows Direction", "0", &m_rotationFollowsDirection);
    AddFloatProperty(kAttributes, "Rotation Look Ahead Time", "0", &m_lookAheadTime);
    AddIntProperty(kAttributes, "Follower Rotation - Heading", "1", &m_heading);
    AddIntProperty(kAttributes, "Follower Rotation - Pitch", "1", &m_pitch);
    AddIntProperty(kAttributes, "Follower Rotation - Bank", "0", &m_bank);
    AddIntProperty(kAttributes, "Use Matrix Rotations", "0", &m_useMatrixRotations);
    AddIntProperty(kAttributes, "Fix Heading Flips", "0", &m_fixHeadingFlips);
    SetName("Spline Follower");
}

void SplineFollowerNode::UpdateEngineNode(Scenegraph::BaseNode* engineNode)
{
    // Chooses between the node passed in and the node's own m_engine; all writes below go to the
    // chosen one.
    auto& engine = ChooseEngine<Scenegraph::SplineFollowerNode>(engineNode, m_engine, Scenegraph::Node::m_nodeTypeId);
    BindPropertyEnvelope(kAttributes, "Spline Time", 0, &engine.m_splineTime);
    BindPropertyEnvelope(kAttributes, "Rotation Look Ahead Time", 0, &engine.m_lookAheadTime);
    // Switches are copied, not bound, so a change reaches the engine only with the next call of
    // this method.
    engine.m_rotationFollowsDirection = m_rotationFollowsDirection != 0;
    // Packs three check boxes into one set of axis bits. The defaults, heading and pitch on and
    // bank off, give PitchAxis | HeadingAxis.
    engine.m_rotationAxes = (m_bank != 0 ? Scenegraph::SplineFollowerNode::BankAxis : 0) |
                            (m_pitch != 0 ? Scenegraph::SplineFollowerNode::PitchAxis : 0) |
                            (m_heading != 0 ? Scenegraph::SplineFollowerNode::HeadingAxis : 0);
    engine.m_useMatrixRotations = m_useMatrixRotations;
    engine.m_fixHeadingFlips = m_fixHeadingFlips;
}

bool SplineFollowerNode::IsPropertyEnabled(const std::string& name) const
{
    const bool follows = m_rotationFollowsDirection != 0;
    if (name == "Rotation Look Ahead Time" || name == "Use Matrix Rotations")
        return follows;
    // The axis choices count only while rotation follows the direction without matrices. With both
    // switches on, the look-ahead time stays enabled and these four are disabled.
    if (name == "Follower Rotation - Heading" || name == "Follower Rotation - Pitch" ||
        name == "Follower Rotation - Bank" || name == "Fix Heading Flips")
        return follows && m_useMatrixRotations == 0;
    // "Rotation Follows Direction" must end up here, otherwise it could not be switched on again
    // once off.
    return true;
}

bool SplineFollowerNode::QueryProperty(PropertyQuery& query)
{
    // Answered ahead of the shared helper, because the result depends on this node's state and not
    // on the fixed table.
    if (query.m_kind == kQueryFlag12 && query.m_property)
    {
        query.m_kind12Flag = IsPropertyEnabled(query.m_property->GetName());
        return true;
    }
    return AnswerControlQuery(query, kFollowerTraits, 0.0f) || BuiltInNode::QueryProperty(query);
}

} // namespace Halvenmark::FXBase
