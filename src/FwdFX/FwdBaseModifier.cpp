#include "FwdFX/FwdBaseModifier.h"

#include <cstdio>
#include <string>

#include "FXBase/Property/Property.h"
#include "FXBase/Property/PropertyQuery.h"
#include "FwdFX/WrapperQueries.h"
#include "FwdFX/FwdBaseNode.h"
#include "Fwd/Device/NodeKind.h"
#include "Fwd/PostProcess/Core/BasePostProcessNode.h"
#include "Fwd/Video/VideoProcessingBaseNode.h"
#include "Scenegraph/Graph/BaseNode.h"
#include "Scenegraph/Graph/Node.h"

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
    // The engine node was written just now from the same values at time 0:
    // writing it a second time changes nothing.
    return InitialiseWrittenEngineNode();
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
    engineNode = FwdBaseNode::StartEngineNodeUpdate(*this, engineNode);
    if (!engineNode)
        return;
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

void FwdBaseModifier::SetModifierDisplay(int32_t displayKind, const char* typeName)
{
    SetNodeShape(displayKind);
    SetColour(kModifierNodeColour);
    m_modifierColour = true;
    SetName(typeName);
}

uint32_t FwdBaseModifier::GetColour() const
{
    return m_modifierColour ? kModifierNodeColour : FXBase::Effect::GetColour();
}

void FwdBaseModifier::DeclareCurrentValue(const char* group, float* storage)
{
    m_currentValueProperty = AddFloatProperty(group, "Current Value", "0", storage);
}

void FwdBaseModifier::WriteCurrentValue(const char* group, float* storage, float value)
{
    FXBase::Property* property = m_currentValueProperty;
    if (!property)
        property = m_currentValueProperty = FindProperty(group, "Current Value");
    if (!property)
        return;
    *storage = value;
    if (m_valueShown && value == m_shownValue)
        return;
    m_valueShown = true;
    m_shownValue = value;
    char text[64];
    std::snprintf(text, sizeof(text), "%f", static_cast<double>(value));
    property->SetValueString(text);
}

bool FwdBaseModifier::AnswerModifierQuery(FXBase::PropertyQuery& query, std::initializer_list<const char*> choices,
                                          std::initializer_list<const char*> switches)
{
    using namespace WrapperQueries;
    if (!query.m_property)
        return false;
    const std::string& name = query.m_property->GetName();
    const bool operation = name == "Operation";
    const bool choice = operation || IsOneOf(name, choices);
    switch (query.m_kind)
    {
    case FXBase::kQueryOptions:
        if (!operation)
            return false;
        AppendOptions(query, kModifierOperations);
        return true;
    case FXBase::kQueryAnimatable:
        if (!choice)
            return false;
        query.m_animatable = false;
        return true;
    case FXBase::kQueryWidget:
        if (choice)
            query.m_widget = FXBase::kWidgetChoice;
        else if (IsOneOf(name, switches))
            query.m_widget = kWidgetSwitch;
        else
            return false;
        return true;
    case FXBase::kQueryComputedValue:
        if (name != "Current Value")
            return false;
        query.m_kind13Flag = true;
        return true;
    default: return false;
    }
}

float FwdBaseModifier::GetViewportScale() const
{
    return FwdBaseNode::RootViewportScale(FindLayerRoot(), this);
}

} // namespace Halvenmark::FwdFX
