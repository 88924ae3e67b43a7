/*
 * Exposes two geometry nodes through editable properties: each constructor ties float and integer
 * properties to members, and UpdateEngineNode carries them to an engine node. That target is the
 * node passed in when its type fits, otherwise the wrapper's own m_node. Property queries are
 * tried here first and handed to FwdBaseNode when nothing matches.
 */
#include "FwdFX/Geometry/FwdPointArrayNodes.h"

#include "FXBase/Property/Property.h"
#include "FXBase/Property/PropertyQuery.h"
#include "FwdFX/WrapperQueries.h"

namespace Halvenmark::FwdFX {

namespace {

using WrapperQueries::kAttributes;
using WrapperQueries::kWidgetSwitch;

constexpr const char* kLowLatency = "Low Latency (Slower)";

bool QueryLowLatency(FXBase::PropertyQuery& query)
{
    // Other query kinds for this property return false here and so still reach FwdBaseNode.
    if (query.m_kind != FXBase::kQueryWidget || !query.m_property || query.m_property->GetName() != kLowLatency)
        return false;
    query.m_widget = kWidgetSwitch;
    return true;
}

} // namespace

FwdPointArrayNode::FwdPointArrayNode()
{
    AddFloatProperty(kAttributes, "Max Element Count", "10", &m_maxElementCount);
    AddIntProperty(kAttributes, kLowLatency, "0", &m_lowLatency);
    SetName("Transform Array");
}

FwdPointArrayNode::~FwdPointArrayNode() = default;

void FwdPointArrayNode::UpdateEngineNode(Scenegraph::BaseNode* engineNode)
{
    FwdBaseNode::UpdateEngineNode(engineNode);
    auto* node = dynamic_cast<Fwd::PointArrayNode*>(engineNode);
    if (!node)
        node = &m_node;
    // Low latency is a plain copy, so a later edit reaches the engine node at the next call. The
    // element count is bound by property name, which must match the constructor's spelling.
    node->m_lowLatency = m_lowLatency;
    BindPropertyEnvelope(kAttributes, "Max Element Count", 0, &node->m_maxElementCount);
}

bool FwdPointArrayNode::QueryProperty(FXBase::PropertyQuery& query)
{
    return QueryLowLatency(query) || FwdBaseNode::QueryProperty(query);
}

FwdParentToVertexNode::FwdParentToVertexNode()
{
    AddFloatProperty(kAttributes, "Vertex Index", "0", &m_vertexIndex);
    AddIntProperty(kAttributes, kLowLatency, "0", &m_lowLatency);
    SetName("Parent To Vertex");
}

FwdParentToVertexNode::~FwdParentToVertexNode() = default;

void FwdParentToVertexNode::UpdateEngineNode(Scenegraph::BaseNode* engineNode)
{
    FwdBaseNode::UpdateEngineNode(engineNode);
    auto* node = dynamic_cast<Fwd::ParentToVertexNode*>(engineNode);
    if (!node)
        node = &m_node;
    node->m_lowLatency = m_lowLatency;
    BindPropertyEnvelope(kAttributes, "Vertex Index", 0, &node->m_vertexIndex);
}

bool FwdParentToVertexNode::QueryProperty(FXBase::PropertyQuery& query)
{
    if (QueryLowLatency(query))
        return true;
    if (query.m_property && query.m_property->GetName() == "Vertex Index")
    {
        // The index is a float property, so the range of 0 to 1000 goes with a step of 1 to suit
        // whole indices.
        if (query.m_kind == FXBase::kQueryRange)
        {
            query.m_min = 0.0f;
            query.m_max = 1000.0f;
            return true;
        }
        if (query.m_kind == FXBase::kQueryStep)
        {
            query.m_step = 1.0f;
            return true;
        }
    }
    return FwdBaseNode::QueryProperty(query);
}

} // namespace Halvenmark::FwdFX
