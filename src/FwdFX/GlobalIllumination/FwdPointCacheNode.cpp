/*
 * Links the point cache's document properties to its engine node. UpdateEngineNode copies the
 * shader, the switches and the point limit, and binds the density by name. QueryProperty tries the
 * switches, then the shader slot, then the base.
 */
#include "FwdFX/GlobalIllumination/FwdPointCacheNode.h"

#include <string>

#include "FXBase/Property/Property.h"
#include "FXBase/Property/PropertyQuery.h"
#include "FwdFX/FwdBaseModifier.h"
#include "FwdFX/Resources/EngineObjectResources.h"
#include "FwdFX/WrapperQueries.h"

namespace Halvenmark::FwdFX {

namespace {

using WrapperQueries::kAttributes;

constexpr uint32_t kNodeColour = 0xAAEEEE;

} // namespace

FwdPointCacheNode::FwdPointCacheNode()
{
    AddResourceProperty(kAttributes, "Shader", "0", &m_shader);
    AddIntProperty(kAttributes, "Debug Render Level", "0", &m_debugRenderLevel);
    AddIntProperty(kAttributes, "Show Points", "0", &m_showPoints);
    AddIntProperty(kAttributes, "Apply Lighting", "0", &m_applyLighting);
    AddFloatProperty(kAttributes, "Point Density", "1", &m_pointDensity);
    // Stored in millions, as the name says; the conversion to a point count waits until
    // UpdateEngineNode, so the default is 3 and not 3000000.
    AddIntProperty(kAttributes, "Max Num Points (Millions)", "3", &m_maxPointsMillions);
    AddIntProperty(kAttributes, "Dynamic", "1", &m_dynamic);
    SetName("Point Cache");
    SetColour(kNodeColour);
}

FwdPointCacheNode::~FwdPointCacheNode() = default;

void FwdPointCacheNode::UpdateEngineNode(Scenegraph::BaseNode* engineNode)
{
    FwdBaseNode::UpdateEngineNode(engineNode);
    // The helper is called by its class name because this wrapper builds on FwdBaseNode, not on
    // FwdBaseModifier.
    auto* target =
        &FwdBaseModifier::ChooseEngineNode<Fwd::PointCacheNode>(engineNode, Fwd::PointCacheNode::m_nodeTypeId, m_node);
    target->m_shader = ShaderInstanceOf(m_shader);
    target->m_debugRenderLevel = m_debugRenderLevel;
    target->m_showPoints = m_showPoints;
    target->m_applyLighting = m_applyLighting;
    // The engine class does the conversion from millions, so the unit rule stays in one place.
    target->m_maxPoints = Fwd::PointCacheNode::MaxPointsFromMillions(m_maxPointsMillions);
    target->m_dynamic = m_dynamic;
    BindPropertyEnvelope(kAttributes, "Point Density", 0, &target->m_pointDensity);
}

bool FwdPointCacheNode::QueryProperty(FXBase::PropertyQuery& query)
{
    // Evaluation stops at the first true, so the base is reached when both helpers decline.
    return WrapperQueries::AnswerSwitch(query, {"Show Points", "Apply Lighting", "Dynamic"}) ||
           WrapperQueries::AnswerShaderClass(query) || FwdBaseNode::QueryProperty(query);
}

} // namespace Halvenmark::FwdFX
