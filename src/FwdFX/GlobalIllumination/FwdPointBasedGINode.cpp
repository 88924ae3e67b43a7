/*
 * Connects the point-based lighting node's document properties to its engine node.
 * UpdateEngineNode picks the node, copies the shader and the integer settings, and binds the
 * sample distance and point density by name. QueryProperty covers the shader slot and the debug
 * switch before asking the base.
 */
#include "FwdFX/GlobalIllumination/FwdPointBasedGINode.h"

#include <cstdint>

#include "FXBase/Property/Property.h"
#include "FXBase/Property/PropertyQuery.h"
#include "FwdFX/Resources/EngineObjectResources.h"
#include "FwdFX/WrapperQueries.h"

namespace Halvenmark::FwdFX {

using WrapperQueries::kAttributes;

FwdPointBasedGINode::FwdPointBasedGINode()
{
    AddResourceProperty(kAttributes, "Shader", "0", &m_shader);
    AddIntProperty(kAttributes, "Debug Render Level", "0", &m_debugRenderLevel);
    AddIntProperty(kAttributes, "Show Debug", "0", &m_showDebug);
    // The default "32" matches the member initialiser in the header and lies inside the 8..64
    // range the node works with.
    AddIntProperty(kAttributes, "Tile Size", "32", &m_tileSize);
    AddFloatProperty(kAttributes, "Max Sample Distance", "1", &m_maxSampleDistance);
    AddFloatProperty(kAttributes, "Point Density", "1", &m_pointDensity);
    SetName(kTypeName);
    SetColour(kNodeColour);
}

FwdPointBasedGINode::~FwdPointBasedGINode() = default;

void FwdPointBasedGINode::UpdateEngineNode(Scenegraph::BaseNode* engineNode)
{
    FwdBaseModifier::UpdateEngineNode(engineNode);
    // The engine type is deduced from m_node, which also stands in as the wrapper's own node.
    Fwd::PointBasedGINode& node = ChooseEngineNode(engineNode, kEngineCode, m_node);
    // Without a "Shader" the built-in effect serves; the node takes it again
    // at its next submission.
    node.m_shader = ShaderInstanceOf(m_shader);
    // Both debug values are passed on exactly as stored, without a clamp or a reduction to 0 or 1.
    node.m_debugRenderLevel = m_debugRenderLevel;
    node.m_showDebug = m_showDebug;
    // The node holds the size to 8..64 where it uses it.
    node.m_tileSize = m_tileSize;
    BindPropertyEnvelope(kAttributes, "Max Sample Distance", 0, &node.m_maxSampleDistance);
    BindPropertyEnvelope(kAttributes, "Point Density", 0, &node.m_pointDensity);
}

bool FwdPointBasedGINode::QueryProperty(FXBase::PropertyQuery& query)
{
    if (WrapperQueries::AnswerShaderClass(query))
        return true;
    if (WrapperQueries::AnswerSwitch(query, {"Show Debug"}))
        return true;
    return FwdBaseModifier::QueryProperty(query);
}

} // namespace Halvenmark::FwdFX
