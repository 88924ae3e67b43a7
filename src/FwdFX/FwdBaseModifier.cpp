#include "FwdFX/FwdBaseModifier.h"

#include <string>

#include "FXBase/Property/PropertyQuery.h"
#include "FwdFX/FwdBaseNode.h"
#include "Fwd/NodeKind.h"
#include "Fwd/PostProcess/BasePostProcessNode.h"
#include "Fwd/Video/VideoProcessingBaseNode.h"
#include "Scenegraph/BaseNode.h"
#include "Scenegraph/Node.h"

namespace Halvenmark::FwdFX {

FwdBaseModifier::FwdBaseModifier()
{
    SetName("Node");
}

FwdBaseModifier::~FwdBaseModifier() = default;

bool FwdBaseModifier::Initialise()
{
    UpdateEnvelopes(0.0f, 0.0f);
    // The time range is left to the first update, which notices the change.
    UpdateEngineNode(GetEngineNode());
    m_initialised = true;
    return FXBase::Effect::Initialise();
}

void FwdBaseModifier::Update(const FXBase::UpdateContext& context)
{
    if (Scenegraph::BaseNode* engineNode = GetEngineNode())
    {
        const int32_t start = GetTime().GetStartFrame();
        const int32_t end = GetTime().GetEndFrame();
        const bool visible = IsVisible();
        const bool changed =
            engineNode->m_startTime != start || engineNode->m_endTime != end || engineNode->HasActiveFlag() != visible;
        engineNode->SetStartTime(start);
        engineNode->SetEndTime(end);
        engineNode->SetActiveFlag(visible);
        if (changed)
        {
            if (auto* postProcess = Fwd::AsKind<Fwd::BasePostProcessNode>(engineNode))
                postProcess->m_changed = true;
            else if (auto* video = Fwd::AsKind<Fwd::VideoProcessingBaseNode>(engineNode))
                video->m_forcedUpdate = true;
        }
    }
    FXBase::Effect::Update(context);
}

void FwdBaseModifier::HandleEvent(FXBase::Event* event)
{
    FwdBaseNode::ForwardEngineEvent(event, GetEffectiveEngineNode());
    FXBase::Effect::HandleEvent(event);
}

void FwdBaseModifier::UpdateEngineNode(Scenegraph::BaseNode* engineNode)
{
    UpdateEnvelopes(0.0f, 0.0f);
    if (!engineNode)
        engineNode = GetEngineNode();
    if (!engineNode)
        return;
    if (Scenegraph::Node* node = Scenegraph::Node::AsTransformable(engineNode))
    {
        std::string name;
        node->SetName(GetName(name).c_str());
    }
    // Every edit counts as a change, even one that keeps the value.
    if (auto* postProcess = Fwd::AsKind<Fwd::BasePostProcessNode>(engineNode))
        postProcess->m_changed = true;
}

void FwdBaseModifier::OnPropertyChanged(FXBase::Property* property)
{
    FXBase::Effect::OnPropertyChanged(property);
    if (m_initialised)
        UpdateEngineNode(GetEngineNode());
}

bool FwdBaseModifier::QueryProperty(FXBase::PropertyQuery& query)
{
    if (query.m_kind == FXBase::kQueryStep && query.m_property)
    {
        query.m_step = kPropertyStep;
        return true;
    }
    return FXBase::Effect::QueryProperty(query);
}

float FwdBaseModifier::GetViewportScale() const
{
    return FwdBaseNode::RootViewportScale(FindLayerRoot(), this);
}

} // namespace Halvenmark::FwdFX
