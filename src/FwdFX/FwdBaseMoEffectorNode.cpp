#include "FwdFX/FwdBaseMoEffectorNode.h"

#include <cstring>

#include "FXBase/Property/PropertyNumber.h"
#include "Fwd/Device/NodeKind.h"
#include "FwdFX/WrapperQueries.h"
#include "Scenegraph/Objects/BaseMoEffectorNode.h"

namespace Halvenmark::FwdFX {

namespace {

using WrapperQueries::AppendOptions;
using WrapperQueries::InGroup;
using WrapperQueries::IsOneOf;
using WrapperQueries::kUpdateTimeModes;
using WrapperQueries::kWidgetSwitch;
using WrapperQueries::Option;

constexpr uint32_t kEffectorColour = 0x7DAA78;
constexpr float kFalloffSliderMax = 10.0f;

constexpr Option kSpaces[] = {{0, "Effector - World"}, {1, "Cloner"}};
// Only these falloff shapes are offered, in this order.
constexpr Option kFalloffModes[] = {{0, "Infinite"}, {5, "Linear"}, {6, "Sphere"}, {9, "Procedural"}, {1, "Box"}};
constexpr Option kFalloffAxes[] = {{0, "+X"}, {1, "-X"}, {2, "+Y"}, {3, "-Y"}, {4, "+Z"}, {5, "-Z"}};
constexpr Option kApplyModes[] = {{0, "Add"}, {1, "Multiply"}, {2, "Replace"}};

// The engine envelope behind each property of the effector transform.
struct EffectorEnvelopeName
{
    const char* property;
    const char* envelope;
};
constexpr EffectorEnvelopeName kEffectorEnvelopes[] = {
    {"Position X", "Effector Position X"}, {"Position Y", "Effector Position Y"},
    {"Position Z", "Effector Position Z"}, {"Rotation Heading", "Effector Rotation H"},
    {"Rotation Pitch", "Effector Rotation P"}, {"Rotation Bank", "Effector Rotation B"},
    {"Scale X", "Effector Scale X"},       {"Scale Y", "Effector Scale Y"},
    {"Scale Z", "Effector Scale Z"},
};

bool AppendEnumeration(FXBase::PropertyQuery& query, const std::string& name)
{
    if (name == "Space")
        AppendOptions(query, kSpaces);
    else if (name == "Falloff Mode")
        AppendOptions(query, kFalloffModes);
    else if (name == "Linear Falloff Axis")
        AppendOptions(query, kFalloffAxes);
    else if (IsOneOf(name, {"Position Apply Mode", "Rotation Apply Mode", "Scale Apply Mode"}))
        AppendOptions(query, kApplyModes);
    else if (name == "Update Time Mode")
        AppendOptions(query, kUpdateTimeModes);
    else
        return false;
    return true;
}

void SetSliderRange(FXBase::PropertyManager& node, const char* name)
{
    if (auto* number = dynamic_cast<FXBase::PropertyNumber*>(node.FindProperty(FwdBaseMoEffectorNode::kFalloffGroup, name)))
    {
        number->SetRangeMin(0.0f);
        number->SetRangeMax(kFalloffSliderMax);
    }
}

} // namespace

FwdBaseMoEffectorNode::FwdBaseMoEffectorNode(const char* typeName, bool infiniteFalloff)
    : m_falloffMode(infiniteFalloff ? Scenegraph::BaseMoEffectorNode::kFalloffInfinite
                                    : Scenegraph::BaseMoEffectorNode::kFalloffSphere)
{
    SetColour(kEffectorColour);
    AddFloatProperty(kAttributesGroup, "Blend Amount", "1", &m_blendAmount);
    AddIntProperty(kAttributesGroup, "Space", "0", &m_space);
    AddIntProperty(kFalloffGroup, "Falloff Mode", infiniteFalloff ? "0" : "6", &m_falloffMode);
    AddIntProperty(kFalloffGroup, "Linear Falloff Axis", "0", &m_linearFalloffAxis);
    AddFloatProperty(kFalloffGroup, "Falloff", "10", &m_falloff);
    AddFloatProperty(kFalloffGroup, "Inner Falloff", "0", &m_innerFalloff);
    AddFloatProperty(kFalloffGroup, "Falloff Power", "1", &m_falloffPower);
    AddFloatProperty(kFalloffGroup, "Falloff Size", "1,1,1", m_falloffSize);
    AddIntProperty(kFalloffGroup, "Invert Falloff", "0", &m_invertFalloff);
    SetSliderRange(*this, "Falloff");
    SetSliderRange(*this, "Inner Falloff");
    SetName(typeName ? typeName : "");
}

FwdBaseMoEffectorNode::~FwdBaseMoEffectorNode() = default;

void FwdBaseMoEffectorNode::UpdateEngineNode(Scenegraph::BaseNode* engineNode)
{
    FwdBaseNode::UpdateEngineNode(engineNode);
    Scenegraph::BaseMoEffectorNode* effector = Fwd::AsKind<Scenegraph::BaseMoEffectorNode>(engineNode);
    if (!effector)
        effector = GetEngineEffector();
    if (!effector)
        return;
    effector->m_linearFalloffAxis = m_linearFalloffAxis;
    effector->m_falloffMode = m_falloffMode;
    for (int32_t i = 0; i < 3; ++i)
        effector->m_falloffSize[i] = m_falloffSize[i];
    effector->m_space = m_space;
    effector->m_invertFalloff = m_invertFalloff;
    BindPropertyEnvelope(kFalloffGroup, "Falloff", 0, &effector->m_falloff);
    BindPropertyEnvelope(kFalloffGroup, "Inner Falloff", 0, &effector->m_innerFalloff);
    BindPropertyEnvelope(kFalloffGroup, "Falloff Power", 0, &effector->m_falloffPower);
    BindPropertyEnvelope(kAttributesGroup, "Blend Amount", 0, &effector->m_blendAmount);
}

Core::Envelope* FwdBaseMoEffectorNode::GetPropertyEnvelope(FXBase::Property* property)
{
    if (property && InGroup(*property, kEffectorTransformGroup))
    {
        Scenegraph::BaseMoEffectorNode* effector = GetEngineEffector();
        for (const EffectorEnvelopeName& entry : kEffectorEnvelopes)
        {
            if (property->GetName() == entry.property)
                return effector ? effector->GetEnvelope(entry.envelope) : nullptr;
        }
        return nullptr;
    }
    return FwdBaseNode::GetPropertyEnvelope(property);
}

bool FwdBaseMoEffectorNode::QueryProperty(FXBase::PropertyQuery& query)
{
    if (!query.m_property)
        return FwdBaseNode::QueryProperty(query);
    const std::string& name = query.m_property->GetName();
    switch (query.m_kind)
    {
    case FXBase::kQueryWidget:
        if (IsOneOf(name, {"Space", "Falloff Mode", "Linear Falloff Axis", "Position Apply Mode",
                           "Rotation Apply Mode", "Scale Apply Mode", "Update Time Mode"}))
        {
            query.m_widget = FXBase::kWidgetChoice;
            return true;
        }
        if (name == "Invert Falloff" || name == "Uniform Scale")
        {
            query.m_widget = kWidgetSwitch;
            return true;
        }
        break;
    case FXBase::kQueryOptions:
        if (AppendEnumeration(query, name))
            return true;
        break;
    case FXBase::kQueryFlag12:
        if (QueryEnabled(query))
            return true;
        break;
    default:
        break;
    }
    return FwdBaseNode::QueryProperty(query);
}

// Falloff settings that the current falloff shape ignores are shown
// disabled.
bool FwdBaseMoEffectorNode::QueryEnabled(FXBase::PropertyQuery& query)
{
    using Effector = Scenegraph::BaseMoEffectorNode;
    const std::string& name = query.m_property->GetName();
    if (IsOneOf(name, {"Invert Falloff", "Falloff", "Inner Falloff", "Falloff Power"}))
    {
        if (m_falloffMode != Effector::kFalloffInfinite)
            return false;
        query.m_kind12Flag = false;
        return true;
    }
    if (name == "Linear Falloff Axis")
    {
        if (m_falloffMode == Effector::kFalloffLinear)
            return false;
        query.m_kind12Flag = false;
        return true;
    }
    if (name == "Falloff Size")
    {
        if (m_falloffMode != Effector::kFalloffInfinite && m_falloffMode != Effector::kFalloffSphere)
            return false;
        query.m_kind12Flag = false;
        return true;
    }
    return false;
}

} // namespace Halvenmark::FwdFX
