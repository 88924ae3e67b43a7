/*
 * Exposes a spline's time mode, normalisation, looping and visibility as editor properties and
 * carries them into an engine spline node. The constructor ties each property to a member;
 * UpdateEngineNode copies those members into the node it is given, or into the wrapper's own, and
 * marks the path for rebuilding when its timing settings differ. QueryProperty answers how the
 * editor presents these properties and leaves the rest to the base class.
 */
#include "FwdFX/Geometry/FwdSplineNode.h"

#include "FXBase/Property/PropertyQuery.h"
#include "FwdFX/WrapperQueries.h"

namespace Halvenmark::FwdFX {

namespace {

using WrapperQueries::kAttributes;

constexpr const char* kVisualisation = "Visualisation";
constexpr WrapperQueries::Option kTimeModes[] = {{0, "Knots"}, {1, "Length"}};

} // namespace

FwdSplineNode::FwdSplineNode()
{
    SetKeyframeColour(kKeyframeColour);
    AddIntProperty(kAttributes, "Spline Time Mode", "0", &m_timeMode);
    AddIntProperty(kAttributes, "Normalise Spline Time", "0", &m_normaliseTime);
    AddIntProperty(kAttributes, "Looping", "0", &m_looping);
    AddIntProperty(kVisualisation, "Show Spline", "1", &m_showSpline);
    SetName("Spline");
}

FwdSplineNode::~FwdSplineNode() = default;

void FwdSplineNode::UpdateEngineNode(Scenegraph::BaseNode* engineNode)
{
    FwdBaseNode::UpdateEngineNode(engineNode);
    auto* given = engineNode && engineNode->IsAKindOf(Scenegraph::SplineNode::m_nodeTypeId)
                      ? dynamic_cast<Scenegraph::SplineNode*>(engineNode)
                      : nullptr;
    // A null node or one of another kind falls back to the wrapper's own node.
    Scenegraph::SplineNode& node = given ? *given : m_node;
    // Compared before the writes below, which would otherwise hide the difference. The integers
    // are reduced to booleans first, so a looping value of 2 against a node already true is no
    // change. Visibility is left out, so toggling it does not mark the path.
    const bool changed = node.m_timeMode != m_timeMode || node.m_normaliseTime != (m_normaliseTime != 0) ||
                         node.m_looping != (m_looping != 0);
    node.m_timeMode = m_timeMode;
    node.m_normaliseTime = m_normaliseTime != 0;
    node.m_looping = m_looping != 0;
    node.m_showSpline = m_showSpline != 0;
    // A path the importer gave is rebuilt only when marked; one through
    // connected nodes is rebuilt every frame anyway.
    if (changed)
        node.m_dirty = true;
}

bool FwdSplineNode::QueryProperty(FXBase::PropertyQuery& query)
{
    // The name is read from the property below, so a query without one goes straight to the base.
    if (!query.m_property)
        return FwdBaseNode::QueryProperty(query);
    const std::string& name = query.m_property->GetName();
    if (query.m_kind == FXBase::kQueryOptions && name == "Spline Time Mode")
    {
        WrapperQueries::AppendOptions(query, kTimeModes);
        return true;
    }
    if (query.m_kind == FXBase::kQueryWidget)
    {
        if (name == "Spline Time Mode")
        {
            query.m_widget = FXBase::kWidgetChoice;
            return true;
        }
        if (WrapperQueries::IsOneOf(name, {"Normalise Spline Time", "Looping", "Show Spline"}))
        {
            query.m_widget = WrapperQueries::kWidgetSwitch;
            return true;
        }
    }
    return FwdBaseNode::QueryProperty(query);
}

} // namespace Halvenmark::FwdFX
