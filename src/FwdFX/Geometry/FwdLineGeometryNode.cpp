/*
 * Offers the subdivision count, visibility and line settings of the engine's line geometry as
 * properties and copies or binds them to an engine node on update. Shader export is passed on to
 * the object node's document-wide export.
 */
#include "FwdFX/Geometry/FwdLineGeometryNode.h"

#include "FwdFX/Geometry/FwdObjectNode.h"
#include "FwdFX/WrapperQueries.h"

namespace Halvenmark::FwdFX {

namespace {

using WrapperQueries::kAttributes;
using WrapperQueries::kRendering;

} // namespace

FwdLineGeometryNode::FwdLineGeometryNode()
{
    AddIntProperty(kAttributes, "Subdivisions", "0", &m_subdivisions);
    AddFloatProperty(kRendering, "Visible", "1", &m_visible);
    m_lines.AddProperties(this, kLinesGroup, nullptr);
    SetName("Lines");
}

FwdLineGeometryNode::~FwdLineGeometryNode() = default;

void FwdLineGeometryNode::UpdateEngineNode(Scenegraph::BaseNode* engineNode)
{
    FwdBaseNode::UpdateEngineNode(engineNode);
    // A null node, or one of another kind, leaves this null, and the settings then go to the
    // wrapper's own node.
    auto* given = engineNode && engineNode->IsAKindOf(Fwd::LineGeometryNode::m_nodeTypeId)
                      ? dynamic_cast<Fwd::LineGeometryNode*>(engineNode)
                      : nullptr;
    Fwd::LineGeometryNode& node = given ? *given : m_node;
    BindPropertyEnvelope(kRendering, "Visible", 0, &node.m_visible);
    // Copied as a plain number, so a change reaches the engine node at the next update, not
    // through an envelope.
    node.m_requestedSegments = m_subdivisions;
    m_lines.UpdateEnvelopes(this, &node.m_lineParameters);
}

bool FwdLineGeometryNode::QueryProperty(FXBase::PropertyQuery& query)
{
    return m_lines.QueryProperty(query) || FwdBaseNode::QueryProperty(query);
}

void FwdLineGeometryNode::ExportCompiledShaders(const std::string& folder, int32_t /*flags*/)
{
    FwdObjectNode::ExportCompiledShadersOfDocument(folder);
}

} // namespace Halvenmark::FwdFX
