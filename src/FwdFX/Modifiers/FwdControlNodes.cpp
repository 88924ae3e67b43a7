/*
 * Wraps four control nodes: one that alters its children's time, one that holds an editable 2D
 * point region, one that sends a value by OSC, and one that sets a spin rate. Each follows the
 * same path, from named property to member to engine node, mostly through envelope bindings. The
 * region does more: mouse events edit m_points, the point properties are brought in line with that
 * array, and the engine node's points are rebuilt from it. Its array, count, properties and engine
 * points must agree, so edits go through WritePoint or SetCount.
 */
#include "FwdFX/Modifiers/FwdControlNodes.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "FXBase/Document/Document.h"
#include "FXBase/Document/Event.h"
#include "FXBase/Property/Property.h"
#include "FXBase/Property/PropertyGroup.h"
#include "FXBase/Property/PropertyNumber.h"
#include "FXBase/Property/PropertyQuery.h"
#include "FwdFX/WrapperQueries.h"
#include "Platform/Window/KeyboardState.h"

namespace Halvenmark::FwdFX {

namespace {

using WrapperQueries::kAttributes;

constexpr const char* kPoints = "Points";

using WrapperQueries::Option;

constexpr Option kTimeModificationModes[] = {{0, "Speed"}, {1, "Absolute Time"}};
using WrapperQueries::kNoYes;

// Counts from zero, so the first slot is "Point 0". The name is the only link between a slot and
// its property, used for adding, finding and binding alike.
std::string PointName(int32_t slot)
{
    char name[32];
    std::snprintf(name, sizeof(name), "Point %d", slot);
    return name;
}

// Gives the two-channel text a property is set from: 0.5 and -0.25 become "0.500000,-0.250000".
std::string PointText(const float (&point)[2])
{
    char text[64];
    std::snprintf(text, sizeof(text), "%f,%f", static_cast<double>(point[0]), static_cast<double>(point[1]));
    return text;
}

// The given node when there is one (any engine node takes the bindings by
// envelope name), else the own one.
Scenegraph::BaseNode& AnyGiven(Scenegraph::BaseNode* given, Scenegraph::BaseNode& own)
{
    return given ? *given : own;
}

} // namespace

// ---- Time Stretch -------------------------------------------------------------------------

FwdTimeStretchNode::FwdTimeStretchNode()
{
    SetName("Time Stretch");
    AddIntProperty(kAttributes, "Time Modification Mode", "0", &m_timeMode);
    AddIntProperty(kAttributes, "Affects LWS Only", "0", &m_lwsOnly);
    AddFloatProperty(kAttributes, "Time", "0", &m_time);
    AddFloatProperty(kAttributes, "Speed", "1", &m_speed);
    AddFloatProperty(kAttributes, "Time Offset", "0", &m_timeOffset);
    AddFloatProperty(kAttributes, "Time Stretch Enabled", "1", &m_enabled);
    AddFloatProperty(kAttributes, "Previous Time Offset", "0", &m_previousTimeOffset);
}

FwdTimeStretchNode::~FwdTimeStretchNode() = default;

void FwdTimeStretchNode::Update(const FXBase::UpdateContext& context)
{
    FwdBaseModifier::Update(context);
    // The editor always shows stretched times in this program.
    m_node.m_editorStretch = true;
}

void FwdTimeStretchNode::UpdateEngineNode(Scenegraph::BaseNode* engineNode)
{
    FwdBaseModifier::UpdateEngineNode(engineNode);
    // The children's time comes from this node's own engine node, whatever
    // node was given.
    BindPropertyEnvelope(kAttributes, "Time", 0, &m_node.m_time);
    BindPropertyEnvelope(kAttributes, "Speed", 0, &m_node.m_speed);
    BindPropertyEnvelope(kAttributes, "Time Offset", 0, &m_node.m_timeOffset);
    BindPropertyEnvelope(kAttributes, "Time Stretch Enabled", 0, &m_node.m_enabledEnvelope);
    BindPropertyEnvelope(kAttributes, "Previous Time Offset", 0, &m_node.m_previousTimeOffset);
    m_node.m_timeMode = m_timeMode;
    m_node.m_remapsChildTime = 1;
    // Stretching imported scenes only: other children keep the incoming time.
    m_node.m_childrenKeepIncomingTime = m_lwsOnly != 0;
}

// Both properties are integers that stand for a choice, so the widget query and the options query
// are answered together; the other properties go to the base class.
bool FwdTimeStretchNode::QueryProperty(FXBase::PropertyQuery& query)
{
    if (query.m_property && (query.m_kind == FXBase::kQueryOptions || query.m_kind == FXBase::kQueryWidget))
    {
        const std::string& name = query.m_property->GetName();
        const bool mode = name == "Time Modification Mode";
        if (mode || name == "Affects LWS Only")
        {
            if (query.m_kind == FXBase::kQueryWidget)
                query.m_widget = FXBase::kWidgetChoice;
            else if (mode)
                WrapperQueries::AppendOptions(query, kTimeModificationModes);
            else
                WrapperQueries::AppendOptions(query, kNoYes);
            return true;
        }
    }
    return FwdBaseModifier::QueryProperty(query);
}

// ---- Region 2D ----------------------------------------------------------------------------

FwdRegion2DNode::FwdRegion2DNode()
{
    SetName("2D Region");
    AddIntProperty(kAttributes, "Num Points", "0", &m_numPoints);
}

FwdRegion2DNode::~FwdRegion2DNode() = default;

// Adds only what is missing and removes only what is beyond the count, so surviving points keep
// their properties. Going from 3 to 5 adds "Point 3" and "Point 4"; going to 2 removes "Point 2"
// and up. Removal leaves m_points alone, so a slot that returns starts from its last coordinates.
void FwdRegion2DNode::RebuildPointProperties()
{
    // One point property remains even at a count of 0, although UpdateRegionPoints then adds no
    // point to the engine node.
    const int32_t n = std::clamp(m_numPoints, 1, kMaxPoints);
    FXBase::PropertyGroup* group = FindGroup(kPoints);
    if (!group)
        group = AddNewGroup(kPoints);
    for (int32_t slot = 0; slot < kMaxPoints; ++slot)
    {
        const std::string name = PointName(slot);
        FXBase::Property* existing = group->FindPropertyByString(name);
        if (slot < n && !existing)
        {
            auto* added = static_cast<FXBase::PropertyNumber*>(
                AddFloatProperty(kPoints, name, PointText(m_points[slot]), m_points[slot]));
            added->SetRangeMin(-1.0f);
            added->SetRangeMax(1.0f);
        }
        else if (slot >= n && existing)
            group->RemoveAndReleaseProperty(existing);
    }
}

void FwdRegion2DNode::UpdateRegionPoints()
{
    m_node.ClearPoints();
    // The stored points stop at the 32 slots, whatever the count says.
    const int32_t count = std::clamp(m_numPoints, 0, kMaxPoints);
    for (int32_t slot = 0; slot < count; ++slot)
    {
        // The point has to exist before its two envelopes can be fetched by slot for the bindings
        // below.
        m_node.AddPoint(m_points[slot][0], m_points[slot][1]);
        const std::string name = PointName(slot);
        BindPropertyEnvelopeByString(kPoints, name, 0, m_node.GetPointEnvelope(slot, 0));
        BindPropertyEnvelopeByString(kPoints, name, 1, m_node.GetPointEnvelope(slot, 1));
    }
    m_node.m_selectedPoint = m_selectedPoint;
}

// The count property is updated first, because RebuildPointProperties reads m_numPoints. The
// region itself is refreshed for any property, and also when none is given.
void FwdRegion2DNode::OnPropertyChanged(FXBase::Property* property)
{
    if (property && property->GetName() == "Num Points")
    {
        property->Update(0.0f, true);
        RebuildPointProperties();
    }
    UpdateRegionPoints();
    FwdBaseModifier::OnPropertyChanged(property);
}

// Brings the property in line with m_points, which the caller has already changed. Without this
// the property would still hold the old coordinates.
void FwdRegion2DNode::WritePoint(int32_t slot)
{
    if (FXBase::Property* property = FindProperty(kPoints, PointName(slot).c_str()))
    {
        property->SetValueString(PointText(m_points[slot]));
        property->Update(0.0f, true);
    }
}

// Callers must have shifted m_points and set the selection beforehand: the properties are
// recreated from that array, and the selection is passed to the engine node on the way.
void FwdRegion2DNode::SetCount(FXBase::MouseEvent& event, int32_t count)
{
    FXBase::Property* numPoints = FindProperty(kAttributes, "Num Points");
    if (!numPoints)
        return;
    // Handed to the event before the value is changed.
    event.AddRegionProperty(this, numPoints);
    char text[32];
    std::snprintf(text, sizeof(text), "%d", count);
    numPoints->SetValueString(text);
    numPoints->Update(0.0f, true);
    // The point properties are made again for the new count.
    if (FXBase::PropertyGroup* group = FindGroup(kPoints))
        RemoveAndReleaseGroup(group);
    // With the group gone, this makes every point property anew from m_points. Properties left in
    // place would keep the coordinates their slots had before the shift.
    OnPropertyChanged(numPoints);
}

void FwdRegion2DNode::HandleEvent(FXBase::Event* event)
{
    FwdBaseModifier::HandleEvent(event);
    if (!event || event->GetType() != FXBase::Event::kMouse)
        return;
    auto& mouse = static_cast<FXBase::MouseEvent&>(*event);
    // The player's own window moves nothing; editing needs the node to be
    // the first of the selection.
    if (mouse.m_fromPlayer)
        return;
    FXBase::Document* document = FXBase::Document::GetCurrent();
    if (!document || document->GetSelectionSize() == 0 || document->GetSelectedEffect(0) != this)
        return;
    // Holding Alt suspends editing, though the engine node's points are still refreshed.
    if (!Platform::IsAltKeyHeld())
        EditWithMouse(mouse);
    UpdateRegionPoints();
}

// Handles one mouse event, in this order: a released button ends the drag, a drag in progress
// moves its point, a press near a point selects or, with Ctrl, deletes it, and Shift elsewhere
// inserts one. The order matters, as a dragged point passing close to another must not pick that
// one up.
void FwdRegion2DNode::EditWithMouse(FXBase::MouseEvent& event)
{
    const float x = event.m_x;
    const float y = event.m_y;
    if (!event.m_leftButton)
    {
        m_dragging = false;
        return;
    }
    const int32_t count = std::clamp(m_numPoints, 0, kMaxPoints);
    // The index is checked again because the count may have shrunk since the drag began.
    if (m_dragging && m_selectedPoint >= 0 && m_selectedPoint < count)
    {
        // Done once per drag, at its first move and before the coordinates change, so a long drag
        // doesn't add the same property repeatedly.
        if (!m_changeRecorded)
        {
            if (FXBase::Property* point = FindProperty(kPoints, PointName(m_selectedPoint).c_str()))
                event.AddRegionProperty(this, point);
            m_changeRecorded = true;
        }
        // Keeps to the -1 to 1 range that the point properties are given.
        m_points[m_selectedPoint][0] = std::clamp(x, -1.0f, 1.0f);
        m_points[m_selectedPoint][1] = std::clamp(y, -1.0f, 1.0f);
        WritePoint(m_selectedPoint);
        UpdateRegionPoints();
        return;
    }
    m_changeRecorded = false;
    int32_t nearest = -1;
    float nearestDistance = 100000.0f;
    for (int32_t slot = 0; slot < count; ++slot)
    {
        const float distance = std::hypot(m_points[slot][0] - x, m_points[slot][1] - y);
        // Strictly less, so of two points at the same distance the lower slot wins.
        if (distance < nearestDistance)
        {
            nearestDistance = distance;
            nearest = slot;
        }
    }
    if (nearest >= 0 && nearestDistance < kPickDistance)
    {
        if (Platform::IsCtrlKeyHeld())
        {
            // Closes the gap by copying each later point down one slot. With 5 points and slot 1
            // deleted, slots 2, 3 and 4 move to 1, 2 and 3.
            for (int32_t slot = nearest; slot + 1 < count; ++slot)
            {
                m_points[slot][0] = m_points[slot + 1][0];
                m_points[slot][1] = m_points[slot + 1][1];
            }
            // Indices after the deleted slot have shifted, so the old selection would point at
            // another vertex.
            m_selectedPoint = -1;
            SetCount(event, count - 1);
        }
        else
        {
            m_selectedPoint = nearest;
            // The press only takes hold of the point; it moves with the next event while the
            // button stays down.
            m_dragging = true;
        }
        return;
    }
    if (!Platform::IsShiftKeyHeld() || count >= kMaxPoints)
        return;
    int32_t inserted = 0;
    if (count > 0)
    {
        // A new point follows the selected one in the outline, or the last one when the selection
        // is absent or out of range.
        int32_t after = m_selectedPoint;
        if (after < 0 || after >= count)
            after = count - 1;
        // Runs from the end downwards so that no point is overwritten before it is copied. With 4
        // points and slot 1 selected, 3 goes to 4 and 2 goes to 3, which frees slot 2. The check
        // against kMaxPoints above keeps the top write inside the array.
        for (int32_t slot = count; slot > after + 1; --slot)
        {
            m_points[slot][0] = m_points[slot - 1][0];
            m_points[slot][1] = m_points[slot - 1][1];
        }
        inserted = after + 1;
    }
    m_points[inserted][0] = x;
    m_points[inserted][1] = y;
    m_selectedPoint = inserted;
    SetCount(event, count + 1);
    // Lets the new point be dragged with the same press.
    m_dragging = true;
    m_changeRecorded = false;
    UpdateRegionPoints();
}

// ---- OSC Output ---------------------------------------------------------------------------

FwdOSCOutputNode::FwdOSCOutputNode()
{
    SetModifierDisplay(kUtilityModifierDisplay, "OSC Output");
    AddFloatProperty(kAttributes, "Value", "0", &m_value);
    AddFloatProperty(kAttributes, "Send Active", "1", &m_sendActive);
    AddStringProperty(kAttributes, "OSC Address", "", &m_address);
    // Lets the property be found under a second name as well.
    AddPropertyAlias(kAttributes, "OSC Address", "OSC Channel Name");
}

FwdOSCOutputNode::~FwdOSCOutputNode() = default;

void FwdOSCOutputNode::UpdateEngineNode(Scenegraph::BaseNode* engineNode)
{
    FwdBaseModifier::UpdateEngineNode(engineNode);
    Scenegraph::BaseNode& node = AnyGiven(engineNode, m_node);
    BindPropertyEnvelope(kAttributes, "Value", 0, node.GetEnvelope("Value"));
    BindPropertyEnvelope(kAttributes, "Send Active", 0, node.GetEnvelope("Send Active"));
}

// The property is updated before m_address is read, so the engine node gets the new text. The
// address is passed on here because it is text and takes no part in the envelope bindings of
// UpdateEngineNode. A null property ends the call before the base class is reached.
void FwdOSCOutputNode::OnPropertyChanged(FXBase::Property* property)
{
    UpdateEnvelopes(0.0f, 0.0f);
    if (!property)
        return;
    property->Update(0.0f, true);
    if (property->GetName() == "OSC Address")
        m_node.SetAddress(m_address);
    FwdBaseModifier::OnPropertyChanged(property);
}

// ---- Wheel Controller ---------------------------------------------------------------------

FwdWheelControllerNode::FwdWheelControllerNode()
{
    SetModifierDisplay(kUtilityModifierDisplay, "Wheel Controller");
    AddFloatProperty(kAttributes, "Spin Rate", "1", &m_spinRate);
}

FwdWheelControllerNode::~FwdWheelControllerNode() = default;

// Binds by envelope name, so any engine node given can take the rate; with none given, the
// wrapper's own node does.
void FwdWheelControllerNode::UpdateEngineNode(Scenegraph::BaseNode* engineNode)
{
    FwdBaseModifier::UpdateEngineNode(engineNode);
    BindPropertyEnvelope(kAttributes, "Spin Rate", 0, AnyGiven(engineNode, m_node).GetEnvelope("Spin Rate"));
}

} // namespace Halvenmark::FwdFX
