/*
 * Declares a scene node's transform and inheritance properties and carries their values to an
 * engine node. Three name tables drive this: two register properties against member arrays, the
 * third pairs transform properties with engine envelopes. Edits pass through OnPropertyChanged to
 * the virtual UpdateEngineNode, so derived overrides run too, but only once Initialise has set
 * m_initialised. Update then refreshes just the time range and the active flag. The static helpers
 * take their wrapper or engine node as arguments and so hold no state of their own.
 */
#include "FwdFX/FwdBaseNode.h"

#include <array>
#include <cstring>
#include <string>

#include "FXBase/Document/Event.h"
#include "FXBase/Document/UpdateContext.h"
#include "FXBase/Property/Property.h"
#include "FXBase/Property/PropertyGroup.h"
#include "FXBase/Property/PropertyQuery.h"
#include "FwdFX/WrapperQueries.h"
#include "Scenegraph/Graph/BaseNode.h"
#include "Scenegraph/Graph/Node.h"

namespace Halvenmark::FwdFX {

using WrapperQueries::InGroup;
using WrapperQueries::kWidgetSwitch;

namespace {

// The value field separates declaration order from storage order: "Rotation Heading" is the fourth
// row yet writes m_transform[4], while "Rotation Pitch" is the fifth and writes m_transform[3].
struct TransformProperty
{
    const char* name;
    const char* defaultText;
    FwdBaseNode::TransformValue value;
};

// Declaration order; the rotations are stored in another order.
constexpr std::array<TransformProperty, FwdBaseNode::kNumTransformValues> kTransformProperties{{
    {"Position X", "0", FwdBaseNode::kPositionX},
    {"Position Y", "0", FwdBaseNode::kPositionY},
    {"Position Z", "0", FwdBaseNode::kPositionZ},
    {"Rotation Heading", "0", FwdBaseNode::kRotationHeading},
    {"Rotation Pitch", "0", FwdBaseNode::kRotationPitch},
    {"Rotation Bank", "0", FwdBaseNode::kRotationBank},
    {"Scale X", "1", FwdBaseNode::kScaleX},
    {"Scale Y", "1", FwdBaseNode::kScaleY},
    {"Scale Z", "1", FwdBaseNode::kScaleZ},
}};

// There is no index field, so a row's position is its index in m_inherit. Moving a row without
// moving its InheritFlag would attach the name to another flag and, for the first ten, to another
// mask bit.
struct InheritProperty
{
    const char* name;
    const char* defaultText;
};

// In storage order, which is also the order of the mask bits.
constexpr std::array<InheritProperty, FwdBaseNode::kNumInheritFlags> kInheritProperties{{
    {"Position X", "1"},
    {"Position Y", "1"},
    {"Position Z", "1"},
    {"Rotation Heading", "1"},
    {"Rotation Pitch", "1"},
    {"Rotation Bank", "1"},
    {"Scale X", "1"},
    {"Scale Y", "1"},
    {"Scale Z", "1"},
    {"World Position Only", "0"},
    {"Inherit Time", "1"},
}};

// Rows are matched by property name, so their order is free, but a name must equal one in
// kTransformProperties for the envelope to find its property.
struct EnvelopeBinding
{
    const char* name;
    Scenegraph::Node::TransformEnvelope envelope;
};

// Each "Transform" property drives the engine envelope of the same name.
constexpr std::array<EnvelopeBinding, FwdBaseNode::kNumTransformValues> kEnvelopeBindings{{
    {"Position X", Scenegraph::Node::PositionX},
    {"Position Y", Scenegraph::Node::PositionY},
    {"Position Z", Scenegraph::Node::PositionZ},
    {"Rotation Pitch", Scenegraph::Node::RotationPitch},
    {"Rotation Heading", Scenegraph::Node::RotationHeading},
    {"Rotation Bank", Scenegraph::Node::RotationBank},
    {"Scale X", Scenegraph::Node::ScaleX},
    {"Scale Y", Scenegraph::Node::ScaleY},
    {"Scale Z", Scenegraph::Node::ScaleZ},
}};

void AppendLabels(FXBase::PropertyQuery& query, const char* a, const char* b, const char* c)
{
    query.m_channelLabels.push_back(a);
    query.m_channelLabels.push_back(b);
    query.m_channelLabels.push_back(c);
}

} // namespace

// Both groups contain names such as "Position X", so a lookup needs the group as well as the name.
// The properties are given the addresses of array elements, which ties them to this object's
// lifetime.
FwdBaseNode::FwdBaseNode()
{
    for (const TransformProperty& property : kTransformProperties)
        AddFloatProperty(kTransformGroup, property.name, property.defaultText, &m_transform[property.value]);
    for (int32_t i = 0; i < kNumInheritFlags; ++i)
        AddIntProperty(kInheritGroup, kInheritProperties[i].name, kInheritProperties[i].defaultText, &m_inherit[i]);
    if (FXBase::PropertyGroup* group = FindGroup(kInheritGroup))
        group->SetExpanded(false);
    SetName("Node");
}

FwdBaseNode::~FwdBaseNode() = default;

// A wrapper without an engine node still becomes initialised; it merely skips the engine writes.
// The flag is set before the base call, so an edit raised from inside Effect::Initialise would
// already reach the engine.
bool FwdBaseNode::Initialise()
{
    UpdateEnvelopes(0.0f, 0.0f);
    if (Scenegraph::BaseNode* engineNode = GetEngineNode())
    {
        UpdateEngineNode(engineNode);
        WriteTimeRange(*this, *engineNode);
        BindTransform(engineNode);
        WriteInheritance(*engineNode);
    }
    m_initialised = true;
    return FXBase::Effect::Initialise();
}

// Rebinds nothing and copies no property, so a value that is neither bound to an envelope nor
// written here changes in the engine only through UpdateEngineNode.
void FwdBaseNode::Update(const FXBase::UpdateContext& context)
{
    if (Scenegraph::BaseNode* engineNode = GetEngineNode())
    {
        WriteTimeRange(*this, *engineNode);
        engineNode->SetActiveFlag(IsVisible());
    }
    FXBase::Effect::Update(context);
}

void FwdBaseNode::HandleEvent(FXBase::Event* event)
{
    // An instance hands its events to its source with its own engine copy
    // standing in: that copy is the one the event is about.
    ForwardEngineEvent(event, GetEffectiveEngineNode());
    FXBase::Effect::HandleEvent(event);
}

// Static so that a wrapper outside this class hierarchy can share it. The envelopes are evaluated
// before the node is chosen, so the wrapper's members hold their time 0 values even when null is
// returned.
Scenegraph::BaseNode* FwdBaseNode::StartEngineNodeUpdate(FXBase::Effect& wrapper, Scenegraph::BaseNode* given)
{
    wrapper.UpdateEnvelopes(0.0f, 0.0f);
    Scenegraph::BaseNode* engineNode = given ? given : wrapper.GetEngineNode();
    if (Scenegraph::Node* node = engineNode ? Scenegraph::Node::AsTransformable(engineNode) : nullptr)
    {
        std::string name;
        node->SetName(wrapper.GetName(name).c_str());
    }
    return engineNode;
}

void FwdBaseNode::UpdateEngineNode(Scenegraph::BaseNode* engineNode)
{
    // The result replaces the argument because a null argument stands for the wrapper's own node;
    // the lines below must work on the node that was actually chosen.
    engineNode = StartEngineNodeUpdate(*this, engineNode);
    if (!engineNode)
        return;
    if (Scenegraph::Node* node = Scenegraph::Node::AsTransformable(engineNode))
        BindTransform(node);
    // Outside the transformable test on purpose of scope: the mask and the time flag are members
    // of BaseNode, so a node without a transform receives them too.
    WriteInheritance(*engineNode);
}

void FwdBaseNode::OnPropertyChanged(FXBase::Property* property)
{
    FXBase::Effect::OnPropertyChanged(property);
    // The edited property is not examined; one edit rewrites the whole engine node through the
    // virtual call. Before initialisation only the base handling above takes place.
    if (m_initialised)
        UpdateEngineNode(GetEngineNode());
}

// Returning true means the query has been answered. A case that does not recognise the property
// breaks out of the switch, and the query goes on to Effect.
bool FwdBaseNode::QueryProperty(FXBase::PropertyQuery& query)
{
    const FXBase::Property* property = query.m_property;
    if (!property)
        return FXBase::Effect::QueryProperty(query);
    const std::string& name = property->GetName();
    switch (query.m_kind)
    {
    case FXBase::kQueryChannelLabels:
        if (name == "Position" || name == "Scale")
        {
            AppendLabels(query, "X", "Y", "Z");
            return true;
        }
        if (name == "Rotation")
        {
            // The labels follow the storage order of the rotations, pitch first, and not the order
            // in which the properties are declared.
            AppendLabels(query, "Pitch", "Heading", "Bank");
            return true;
        }
        break;
    case FXBase::kQueryWidget:
        if (name == "Inherit Time" || InGroup(*property, kInheritGroup))
        {
            query.m_widget = kWidgetSwitch;
            return true;
        }
        break;
    case FXBase::kQueryStep:
        // Answered without looking at the name, so a derived wrapper that wants another step must
        // answer before passing the query here.
        query.m_step = kPropertyStep;
        return true;
    case FXBase::kQueryFlag12:
        // The channel switches mean nothing while only the world position
        // is followed.
        if (InGroup(*property, kInheritGroup) && name != "Inherit Time" && name != "World Position Only" &&
            m_inherit[kInheritWorldPositionOnly] != 0)
        {
            query.m_kind12Flag = false;
            return true;
        }
        break;
    case FXBase::kQueryIsAngle:
        if (name == "Rotation Heading" || name == "Rotation Pitch" || name == "Rotation Bank")
        {
            query.m_isAngle = true;
            return true;
        }
        break;
    default:
        break;
    }
    return FXBase::Effect::QueryProperty(query);
}

float FwdBaseNode::GetViewportScale() const
{
    return RootViewportScale(FindLayerRoot(), this);
}

float FwdBaseNode::RootViewportScale(const FXBase::Effect* root, const FXBase::Effect* self)
{
    // The comparison with self prevents endless recursion: a node that is its own layer root would
    // otherwise ask itself for the scale again and again.
    return root && root != self ? root->GetViewportScale() : kViewportScale;
}

void FwdBaseNode::WriteTimeRange(const FXBase::Node& node, Scenegraph::BaseNode& engineNode)
{
    engineNode.SetStartTime(node.GetTime().GetStartFrame());
    engineNode.SetEndTime(node.GetTime().GetEndFrame());
}

// Leaving the range and an explicit reset have the same effect on the engine node. Other event
// types are ignored here, and a null event or node makes the call do nothing.
void FwdBaseNode::ForwardEngineEvent(FXBase::Event* event, Scenegraph::BaseNode* engineNode)
{
    if (!event || !engineNode)
        return;
    switch (event->GetType())
    {
    case FXBase::Event::kTime:
        engineNode->OnTimeEvent();
        break;
    case FXBase::Event::kOutOfRange:
    case FXBase::Event::kResetState:
        engineNode->ResetState();
        break;
    default:
        break;
    }
}

void FwdBaseNode::BindTransform(Scenegraph::BaseNode* engineNode)
{
    Scenegraph::Node* node = Scenegraph::Node::AsTransformable(engineNode);
    if (!node)
        return;
    for (const EnvelopeBinding& binding : kEnvelopeBindings)
        BindPropertyEnvelope(kTransformGroup, binding.name, 0, node->GetTransformEnvelope(binding.envelope));
}

// Bits 0 to 9 are replaced and higher bits keep their values. With the nine channel flags on and
// world-position-only off, a mask of 0xC00 becomes 0xDFF: bits 0 to 8 are set, bit 9 is cleared,
// and bits 10 and 11 survive.
void FwdBaseNode::WriteInheritance(Scenegraph::BaseNode& engineNode) const
{
    uint32_t mask = engineNode.m_inheritMask;
    for (int32_t bit = 0; bit <= kInheritWorldPositionOnly; ++bit)
    {
        if (m_inherit[bit] != 0)
            mask |= 1u << bit;
        else
            mask &= ~(1u << bit);
    }
    engineNode.m_inheritMask = mask;
    // The time flag has index 10 but is not mask bit 10; it has a field of its own, which is why
    // the loop stops at kInheritWorldPositionOnly.
    engineNode.m_inheritTime = m_inherit[kInheritTime];
}

} // namespace Halvenmark::FwdFX
