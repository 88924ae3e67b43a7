/*
 * Declares the grid size and the visualise switch of the velocity-only field root and copies them
 * to its engine node.
 */
#include "FwdFX/Fields/FwdFlowFieldNode.h"

#include "FXBase/Property/PropertyQuery.h"
#include "FwdFX/WrapperQueries.h"

namespace Halvenmark::FwdFX {

FwdFlowFieldNode::FwdFlowFieldNode()
{
    using FieldWrappers::kAttributes;
    AddIntProperty(kAttributes, "Width", "256", &m_width);
    AddIntProperty(kAttributes, "Height", "256", &m_height);
    // A depth of 1 makes the default grid a single layer of 256 x 256 cells.
    AddIntProperty(kAttributes, "Depth", "1", &m_depth);
    AddIntProperty(kAttributes, "Visualise Flow Field", "1", &m_visualiseFlowField);
    SetName(GetNodeTypeName());
}

FwdFlowFieldNode::~FwdFlowFieldNode() = default;

void FwdFlowFieldNode::UpdateEngineNode(Scenegraph::BaseNode* engineNode)
{
    Fwd::FlowFieldNode& node = BeginEngineUpdate(engineNode);
    // Copied, not bound to envelopes, so a changed size reaches the engine at the next update.
    node.m_gridWidth = m_width;
    node.m_gridHeight = m_height;
    node.m_gridDepth = m_depth;
    node.m_visualiseField = m_visualiseFlowField;
}

bool FwdFlowFieldNode::AnswerFieldQuery(FXBase::PropertyQuery& query)
{
    return WrapperQueries::AnswerSwitch(query, {"Visualise Flow Field"});
}

} // namespace Halvenmark::FwdFX
