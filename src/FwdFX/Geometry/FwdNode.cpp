/*
 * Adds one setting to a plain transformable node: how it applies when used as a transform
 * modifier. The setting is stored as a number, shown as a choice of three modes and copied to the
 * engine node on update.
 */
#include "FwdFX/Geometry/FwdNode.h"

#include "FXBase/Property/Property.h"
#include "FXBase/Property/PropertyQuery.h"

namespace Halvenmark::FwdFX {

namespace {

constexpr const char* kApplyMode = "Transform Modifier Apply Mode";
constexpr int32_t kWidgetChoice = 3;

} // namespace

FwdNode::FwdNode()
{
    AddIntProperty("Attributes", kApplyMode, "0", &m_transformModifierApplyMode);
}

FwdNode::~FwdNode() = default;

void FwdNode::UpdateEngineNode(Scenegraph::BaseNode* engineNode)
{
    FwdBaseNode::UpdateEngineNode(engineNode);
    // When the given node yields no transformable node, the mode goes to the wrapper's own node
    // instead.
    Scenegraph::Node* target = Scenegraph::Node::AsTransformable(engineNode);
    if (!target)
        target = &m_node;
    target->m_transformModifierMode = m_transformModifierApplyMode;
}

bool FwdNode::QueryProperty(FXBase::PropertyQuery& query)
{
    if (query.m_property && query.m_property->GetName() == kApplyMode)
    {
        if (query.m_kind == FXBase::kQueryWidget)
        {
            query.m_widget = kWidgetChoice;
            return true;
        }
        if (query.m_kind == FXBase::kQueryOptions)
        {
            // Clearing first means the list holds exactly these three modes, whatever the query
            // carried before. The values are the engine's own mode constants, so the chosen number
            // can be copied across without translation.
            query.m_options.clear();
            query.m_options.push_back({Scenegraph::Node::ReplaceWorld, "", "Replace"});
            query.m_options.push_back({Scenegraph::Node::AddToWorld, "", "Add To World"});
            query.m_options.push_back({Scenegraph::Node::AddToLocal, "", "Add To Local"});
            return true;
        }
    }
    return FwdBaseNode::QueryProperty(query);
}

} // namespace Halvenmark::FwdFX
