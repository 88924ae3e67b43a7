/*
 * Shows the engine's hit results as document values and sends the chosen shape the other way.
 * Update runs the base class and then writes two results from m_node into their properties as
 * text; UpdateEngineNode stores the shape in the node passed in, or in m_node when that one does
 * not fit.
 */
#include "FwdFX/Interactive/FwdHotZoneNode.h"

#include <cstdio>

#include "FXBase/Property/Property.h"
#include "FXBase/Property/PropertyQuery.h"
#include "FwdFX/WrapperQueries.h"

namespace Halvenmark::FwdFX {

namespace {

using WrapperQueries::kAttributes;

constexpr WrapperQueries::Option kShapes[] = {{0, "Box 3D"}, {1, "Box 2D"}, {2, "Sphere"}, {3, "Circle"}};
constexpr WrapperQueries::ChoiceProperty kChoices[] = {{"Shape", kShapes}};

// Sets the property through its text form, so six decimals are kept: 0.1 becomes "0.100000". A
// name that is not found is ignored.
void WriteValue(FXBase::Effect& wrapper, const char* name, float value)
{
    if (FXBase::Property* property = wrapper.FindProperty(kAttributes, name))
    {
        // The longest finite float needs 47 characters with sign, point and decimals, so 64 leaves
        // room for the terminator.
        char text[64];
        std::snprintf(text, sizeof(text), "%f", static_cast<double>(value));
        property->SetValueString(text);
    }
}

} // namespace

FwdHotZoneNode::FwdHotZoneNode()
{
    SetColour(kInteractiveColour);
    AddFloatProperty(kAttributes, "Current Hit Zone", "0", &m_currentHitZone);
    AddFloatProperty(kAttributes, "Any Zone Hit", "0", &m_anyZoneHit);
    AddIntProperty(kAttributes, "Shape", "0", &m_shape);
    SetName("Hot Zone");
}

FwdHotZoneNode::~FwdHotZoneNode() = default;

void FwdHotZoneNode::Update(const FXBase::UpdateContext& context)
{
    FwdBaseNode::Update(context);
    WriteValue(*this, "Current Hit Zone", m_node.m_currentHitZone.m_currentValue);
    WriteValue(*this, "Any Zone Hit", m_node.m_anyZoneHit.m_currentValue);
}

void FwdHotZoneNode::UpdateEngineNode(Scenegraph::BaseNode* engineNode)
{
    FwdBaseNode::UpdateEngineNode(engineNode);
    Scenegraph::Node* target = engineNode ? Scenegraph::Node::AsTransformable(engineNode) : nullptr;
    // The cast gives null both for a null target and for a node of another type; either way the
    // shape goes to m_node.
    if (auto* zone = dynamic_cast<Scenegraph::HotZoneNode*>(target))
        zone->m_shape = m_shape;
    else
        m_node.m_shape = m_shape;
}

bool FwdHotZoneNode::QueryProperty(FXBase::PropertyQuery& query)
{
    if (WrapperQueries::AnswerChoice(query, kChoices))
        return true;
    return FwdBaseNode::QueryProperty(query);
}

void FwdHotZoneNode::HandleEvent(FXBase::Event* event)
{
    UpdateEnvelopes(0.0f, 0.0f);
    FwdBaseNode::HandleEvent(event);
}

bool FwdHotZoneNode::IsValid() const
{
    // Without at least one test point there is nothing to look for in the zones.
    return m_node.m_testPoints.GetNumNodes() > 0;
}

} // namespace Halvenmark::FwdFX
