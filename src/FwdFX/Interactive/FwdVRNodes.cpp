/*
 * Connects a VR controller and a look-at trigger in the document with their engine nodes. Settings
 * travel from properties to the engine in UpdateEngineNode, and results come back in Update, which
 * runs the base class first and then writes values from m_node into the properties as text. The
 * engine node passed to UpdateEngineNode may be a different one, but the results are read from the
 * wrapper's own m_node.
 */
#include "FwdFX/Interactive/FwdVRNodes.h"

#include <cstdio>

#include "FXBase/Document/Event.h"
#include "FXBase/Property/Property.h"
#include "FXBase/Property/PropertyQuery.h"
#include "FXBase/Resource/ImageResource.h"
#include "FXBase/Resource/Resource.h"
#include "FwdFX/FwdBaseModifier.h"
#include "FwdFX/Interactive/FwdHotZoneNode.h"
#include "FwdFX/WrapperQueries.h"

namespace Halvenmark::FwdFX {

namespace {

using WrapperQueries::kAttributes;
using WrapperQueries::kRendering;

// Runs in step with kTransformEnvelopes: index 3 writes "Rotation Heading" from RotationHeading.
// Reorder or extend both together, along with the loop count in Update.
constexpr const char* kTransformNames[6] = {"Position X",       "Position Y",     "Position Z",
                                            "Rotation Heading", "Rotation Pitch", "Rotation Bank"};
constexpr int32_t kTransformEnvelopes[6] = {Scenegraph::Node::PositionX,       Scenegraph::Node::PositionY,
                                            Scenegraph::Node::PositionZ,       Scenegraph::Node::RotationHeading,
                                            Scenegraph::Node::RotationPitch,   Scenegraph::Node::RotationBank};

// The number is the stored id, not the place in the list: the remote is shown third but stores 10,
// and "Vive Tracker 1" stores 2. Changing a number changes what saved projects select.
constexpr WrapperQueries::Option kControllerIds[] = {
    {0, "Left Touch Controller"}, {1, "Right Touch Controller"}, {10, "Oculus Remote"}, {2, "Vive Tracker 1"},
    {3, "Vive Tracker 2"},        {4, "Vive Tracker 3"},         {5, "Vive Tracker 4"}, {6, "Vive Tracker 5"},
    {7, "Vive Tracker 6"},        {8, "Vive Tracker 7"},         {9, "Vive Tracker 8"}};
constexpr WrapperQueries::ChoiceProperty kControllerChoice[] = {{"Controller Id", kControllerIds}};

// Takes the group as well as the name, since the controller writes to its transform group and the
// trigger to the attributes. A property that is not found is skipped.
void WriteValue(FXBase::Effect& wrapper, const char* group, const char* name, float value)
{
    if (FXBase::Property* property = wrapper.FindProperty(group, name))
    {
        char text[64];
        std::snprintf(text, sizeof(text), "%f", static_cast<double>(value));
        property->SetValueString(text);
    }
}

} // namespace

// ---- VR Controller ----------------------------------------------------------

FwdVRTouchControllerNode::FwdVRTouchControllerNode()
{
    SetColour(FwdHotZoneNode::kInteractiveColour);
    AddIntProperty(kAttributes, "Controller Id", "0", &m_controllerId);
    SetName("VR Controller");
}

FwdVRTouchControllerNode::~FwdVRTouchControllerNode() = default;

void FwdVRTouchControllerNode::Update(const FXBase::UpdateContext& context)
{
    FwdBaseNode::Update(context);
    for (int32_t i = 0; i < 6; ++i)
        WriteValue(*this, kTransformGroup, kTransformNames[i],
                   m_node.GetTransformEnvelope(kTransformEnvelopes[i])->m_currentValue);
}

void FwdVRTouchControllerNode::UpdateEngineNode(Scenegraph::BaseNode* engineNode)
{
    FwdBaseNode::UpdateEngineNode(engineNode);
    Scenegraph::Node* target = engineNode ? Scenegraph::Node::AsTransformable(engineNode) : nullptr;
    // A null or differently typed node makes the cast null, and the id then goes to the wrapper's
    // own node.
    if (auto* controller = dynamic_cast<Fwd::VRTouchControllerNode*>(target))
        controller->m_controllerId = m_controllerId;
    else
        m_node.m_controllerId = m_controllerId;
}

bool FwdVRTouchControllerNode::QueryProperty(FXBase::PropertyQuery& query)
{
    if (WrapperQueries::AnswerChoice(query, kControllerChoice))
        return true;
    // The property pointer is tested before it is dereferenced for the group check. Every property
    // of the transform group is reported as computed, because Update overwrites it.
    if (query.m_kind == FXBase::kQueryComputedValue && query.m_property &&
        WrapperQueries::InGroup(*query.m_property, kTransformGroup))
    {
        query.m_kind13Flag = true;
        return true;
    }
    return FwdBaseNode::QueryProperty(query);
}

// ---- VR Look-At Trigger -----------------------------------------------------

FwdVRLookatTriggerNode::FwdVRLookatTriggerNode()
{
    SetColour(FwdHotZoneNode::kInteractiveColour);
    AddFloatProperty(kAttributes, "Current Value", "0", &m_currentValue);
    AddFloatProperty(kAttributes, "Current Value With Button", "0", &m_currentValueWithButton);
    AddFloatProperty(kAttributes, "Required Hit Duration", "1", &m_requiredHitDuration);
    AddFloatProperty(kAttributes, "Required Hit Duration With Button", "1", &m_requiredHitDurationWithButton);
    AddFloatProperty(kAttributes, "Lookat Speed Multiplier", "0.2", &m_lookatSpeedMultiplier);
    AddIntProperty(kAttributes, "Check VR Controllers", "1", &m_checkControllers);
    AddIntProperty(kRendering, "Show Hit Points", "0", &m_showHitPoints);
    AddFloatProperty(kRendering, "Hit Point Size", "0.1", &m_hitPointSize);
    AddFloatProperty(kRendering, "Hit Point Alpha", "1", &m_hitPointAlpha);
    // One property fills all four floats of the array, which is why the default has four parts.
    AddFloatProperty(kRendering, "Hit Point Colour", "1,1,1,1", m_hitPointColour);
    AddResourceProperty(kRendering, "Hit Point Image", "0", &m_hitPointImage);
    SetName("VR Look-At Trigger");
}

FwdVRLookatTriggerNode::~FwdVRLookatTriggerNode() = default;

void FwdVRLookatTriggerNode::Update(const FXBase::UpdateContext& context)
{
    FwdBaseNode::Update(context);
    WriteValue(*this, kAttributes, "Current Value", m_node.m_currentValue.m_value);
    WriteValue(*this, kAttributes, "Current Value With Button", m_node.m_currentValueWithButton.m_value);
}

void FwdVRLookatTriggerNode::UpdateEngineNode(Scenegraph::BaseNode* engineNode)
{
    FwdBaseNode::UpdateEngineNode(engineNode);
    Scenegraph::Node* given = engineNode ? Scenegraph::Node::AsTransformable(engineNode) : nullptr;
    auto* target = dynamic_cast<Fwd::VRLookatTriggerNode*>(given);
    // From here on target is never null, so the settings below need only one path for both nodes.
    if (!target)
        target = &m_node;
    target->m_checkControllers = m_checkControllers;
    BindPropertyEnvelope(kAttributes, "Required Hit Duration", 0, &target->m_requiredHitDuration);
    BindPropertyEnvelope(kAttributes, "Required Hit Duration With Button", 0,
                         &target->m_requiredHitDurationWithButton);
    BindPropertyEnvelope(kAttributes, "Lookat Speed Multiplier", 0, &target->m_lookatSpeedMultiplier);
    BindPropertyEnvelope(kRendering, "Hit Point Size", 0, &target->m_hitPointSize);
    BindPropertyEnvelope(kRendering, "Hit Point Alpha", 0, &target->m_hitPointAlpha);
    // The colour is copied as a value at this call, while size and alpha above are bound as
    // envelopes. The array's order is the vector's component order.
    target->m_hitPointColour =
        Core::Vector4(m_hitPointColour[0], m_hitPointColour[1], m_hitPointColour[2], m_hitPointColour[3]);
    target->m_showHitPoints = m_showHitPoints;
    // No resource, or one that is not an image, gives a null image and so clears the fallback
    // texture.
    auto* image = dynamic_cast<FXBase::Image*>(m_hitPointImage);
    target->m_fallbackTexture = Core::Ref<D3D11::Texture>(image ? image->GetTexture() : nullptr);
}

bool FwdVRLookatTriggerNode::QueryProperty(FXBase::PropertyQuery& query)
{
    if (WrapperQueries::AnswerSwitch(query, {"Check VR Controllers", "Show Hit Points"}) ||
        WrapperQueries::AnswerWidget(query, FXBase::kWidgetColour, {"Hit Point Colour"}))
        return true;
    // The cases below tell properties apart by name alone. A name that does not match breaks out
    // of the switch, so the base class still gets the query.
    const std::string name = WrapperQueries::NameOf(query);
    switch (query.m_kind)
    {
    case FXBase::kQueryResourceClasses:
        if (name != "Hit Point Image")
            break;
        query.m_resourceClassIds.push_back(FXBase::kImageResourceClassId);
        return true;
    case FXBase::kQueryFlag12:
        if (!WrapperQueries::IsOneOf(name, {"Hit Point Colour", "Hit Point Size", "Hit Point Alpha"}))
            break;
        // The flag follows "Show Hit Points": with 0 it is false for the colour, size and alpha,
        // with 1 it is true. The query counts as answered in both cases.
        query.m_kind12Flag = m_showHitPoints != 0;
        return true;
    case FXBase::kQueryComputedValue:
        if (name != "Current Value")
            break;
        query.m_kind13Flag = true;
        return true;
    default:
        break;
    }
    return FwdBaseNode::QueryProperty(query);
}

void FwdVRLookatTriggerNode::HandleEvent(FXBase::Event* event)
{
    UpdateEnvelopes(0.0f, 0.0f);
    // Leaving the node's time range or resetting the state clears the outputs of m_node, so a
    // filled value does not carry over. The event may be null, hence the test, and is passed to
    // the base class in every case.
    if (event && (event->GetType() == FXBase::Event::kOutOfRange || event->GetType() == FXBase::Event::kResetState))
        m_node.ResetOutputs();
    FwdBaseNode::HandleEvent(event);
}

} // namespace Halvenmark::FwdFX
