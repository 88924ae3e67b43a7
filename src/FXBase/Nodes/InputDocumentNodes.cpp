/*
 * Brings device input to the engine nodes. Each HandleEvent runs its base first, returns on a null
 * event, updates the selection flag and then takes up the event types it knows. The picker and the
 * accelerometer pass input to their engine node at once, while the sensor modifier keeps it in
 * members that its Update writes to the engine. Property values travel separately, through
 * UpdateEngineNode.
 */
#include "FXBase/Nodes/InputDocumentNodes.h"

#include "FXBase/Document/DeviceInputEvents.h"
#include "FXBase/Document/Event.h"
#include "FXBase/Nodes/ControlNodeQueries.h"
#include "FXBase/Property/AttributesGroup.h"
#include "FXBase/Property/PropertyQuery.h"
#include "Platform/Window/KeyboardState.h"

namespace Halvenmark::FXBase {

namespace {

// Pointer presses beyond this distance from the centre scroll.
constexpr float kPointerScrollEdge = 0.8f;

constexpr OptionEntry kPlanes[] = {
    {0, "Local X Plane"}, {1, "Local Y Plane"}, {2, "Local Z Plane"}, {3, "Camera View Plane"}};

// Rows are matched by name, so each name must equal the one given to AddIntProperty or
// AddFloatProperty in the constructor. The plane is the one property here that refuses animation.
// Its option count is written by hand and must follow kPlanes.
constexpr ControlPropertyTraits kPickerTraits[] = {
    {"Active - Responding To Mouse", kWidgetCheckBox},
    {"Position Plane", kWidgetChoice, kPlanes, 4, false},
    {"Plane Offset", kWidgetNumber},
    {"Direction Smoothing", kWidgetNumber},
    {"Use Movement Direction As Rotation", kWidgetCheckBox},
};

// The numbers match the slots of m_sensorValues that InputSensorModifierNode::Update fills:
// channel 5 is values[5], the scroll scale X. A new channel needs a slot with the same number
// there.
constexpr OptionEntry kChannels[] = {
    {0, "Accelerometer Heading"},    {1, "Accelerometer Pitch"},      {2, "Accelerometer Bank"},
    {3, "Wallpaper Scroll X"},       {4, "Wallpaper Scroll Y"},       {5, "Wallpaper Scroll Scale X"},
    {6, "Wallpaper Scroll Scale Y"}};

constexpr ControlPropertyTraits kSensorTraits[] = {
    {"Sensor Channel", kWidgetChoice, kChannels, std::size(kChannels)},
};

// The selection flag of the input nodes follows every selection change.
void TrackSelection(const Event* event, const Node* node, bool& selected)
{
    // Other event types leave the flag as it was; a selection change that is not for this node
    // clears it.
    if (event->GetType() == Event::kSelectionChanged)
        selected = static_cast<const SelectionChangedEvent*>(event)->IsForNode(node);
}

// Input from anywhere but the output window stops at the node that used it.
void MarkHandled(BaseInputEvent& event)
{
    if (!event.m_fromPlayer)
        event.m_consumed = true;
}

} // namespace

// --- mouse picker

MousePickerNode::MousePickerNode()
{
    AddIntProperty(kAttributes, "Active - Responding To Mouse", "1", &m_respondToMouse);
    AddIntProperty(kAttributes, "Position Plane", "3", &m_positionPlane);
    AddFloatProperty(kAttributes, "Plane Offset", "10", &m_planeOffset);
    AddFloatProperty(kAttributes, "Direction Smoothing", "0.3", &m_directionSmoothing);
    AddIntProperty(kAttributes, "Use Movement Direction As Rotation", "0", &m_useMovementDirection);
    SetName("Mouse Picker");
}

void MousePickerNode::UpdateEngineNode(Scenegraph::BaseNode* engineNode)
{
    // The id tested is the general Scenegraph::Node one, so it is the dynamic_cast in ChooseEngine
    // that tells a picker from other nodes. A null or unsuitable node gives m_engine.
    auto& engine = ChooseEngine<Scenegraph::MousePickerNode>(engineNode, m_engine, Scenegraph::Node::m_nodeTypeId);
    BindPropertyEnvelope(kAttributes, "Plane Offset", 0, &engine.m_planeOffset);
    BindPropertyEnvelope(kAttributes, "Direction Smoothing", 0, &engine.m_directionSmoothing);
    // These two are copied by value, so a later change reaches the engine only when this method
    // runs again.
    engine.m_planeMode = m_positionPlane;
    engine.m_rotateToDirection = m_useMovementDirection != 0;
}

void MousePickerNode::HandleEvent(Event* event)
{
    BuiltInNode::HandleEvent(event);
    if (!event)
        return;
    TrackSelection(event, this, m_selected);
    if (event->GetType() == Event::kMouse)
    {
        auto* mouse = static_cast<MouseEvent*>(event);
        // Alt with a click belongs to the viewport's camera, not the pick.
        if (mouse->m_leftButton && m_engine.HasActiveFlag() && !Platform::IsAltKeyHeld() && m_respondToMouse)
        {
            m_engine.RequestPick(mouse->m_x, mouse->m_y);
            MarkHandled(*mouse);
        }
        // Runs for each mouse event, whether or not a pick was requested, so the engine also
        // learns of releases and of clicks made with Alt held.
        m_engine.SetButtons(mouse->m_leftButton, mouse->m_rightButton);
    }
    else if (event->GetType() == kPointerEvent)
    {
        auto* pointer = static_cast<PointerEvent*>(event);
        // A pointer press is not subject to the Alt, active flag and m_respondToMouse tests of the
        // mouse branch.
        if (pointer->m_pressed)
        {
            m_engine.RequestPick(pointer->m_x, pointer->m_y);
            MarkHandled(*pointer);
        }
    }
}

bool MousePickerNode::QueryProperty(PropertyQuery& query)
{
    // The step of 0 leaves edit step queries to the base, which is asked only when the table gives
    // no answer.
    return AnswerControlQuery(query, kPickerTraits, 0.0f) || BuiltInNode::QueryProperty(query);
}

// --- accelerometer

AccelerometerNode::AccelerometerNode()
{
    SetName("Accelerometer Node");
}

void AccelerometerNode::HandleEvent(Event* event)
{
    BuiltInNode::HandleEvent(event);
    if (!event)
        return;
    TrackSelection(event, this, m_selected);
    if (event->GetType() == kAccelerometerEvent)
    {
        const auto* data = static_cast<const AccelerometerEvent*>(event);
        m_engine.SetTargetAngles(data->m_angles[0], data->m_angles[1], data->m_angles[2]);
    }
}

// --- input sensor modifier

InputSensorModifierNode::InputSensorModifierNode()
{
    // Unlike the other value modifiers the sensor keeps the default display
    // kind.
    SetNodeShape(0);
    AddIntProperty(kAttributes, "Sensor Channel", "0", &m_channel);
    AddFloatProperty(kAttributes, "Scale", "1", &m_scale);
    DeclareOperation("Operation");
    SetPropertyTraits(TraitsTable(kSensorTraits));
    SetName("Input Sensor Modifier");
}

bool InputSensorModifierNode::Initialise()
{
    // Comes before UpdateEngineNode, which copies m_channel and m_operation as they stand at that
    // moment.
    UpdateEnvelopes(0.0f, 0.0f);
    UpdateEngineNode(&m_engine);
    return true;
}

void InputSensorModifierNode::UpdateEngineNode(Scenegraph::BaseNode* engineNode)
{
    auto& engine = ChooseEngine<Scenegraph::InputSensorModifierNode>(engineNode, m_engine,
                                                                     Scenegraph::BaseModifierNode::m_nodeTypeId);
    engine.m_channel = m_channel;
    engine.m_operation = m_operation;
    BindPropertyEnvelope(kAttributes, "Scale", 0, &engine.m_scale);
}

void InputSensorModifierNode::Update(const UpdateContext& context)
{
    // Each call covers a twentieth of the distance left: with a target of 0.5 the value goes 0,
    // 0.025, 0.04875 and so on. The context's time plays no part, so the pace depends on how often
    // Update is called.
    m_smoothedScrollX += (m_scrollTargetX - m_smoothedScrollX) * kScrollApproach;
    m_smoothedScrollY += (m_scrollTargetY - m_smoothedScrollY) * kScrollApproach;
    float* values = m_engine.m_sensorValues;
    values[0] = m_angles[0];
    values[1] = m_angles[1];
    values[2] = m_angles[2];
    // The device's scroll is used as received and only the offset from keys and presses is
    // smoothed: 0.2 from the wallpaper plus an offset of 0.025 gives 0.225.
    values[3] = m_scrollX + m_smoothedScrollX;
    values[4] = m_scrollY + m_smoothedScrollY;
    values[5] = m_scaleX;
    values[6] = m_scaleY;
    // Comes last, so that whatever the base update runs finds this frame's sensor values in the
    // engine.
    ValueModifierDocumentNode::Update(context);
}

void InputSensorModifierNode::HandleEvent(Event* event)
{
    ValueModifierDocumentNode::HandleEvent(event);
    if (!event)
        return;
    TrackSelection(event, this, m_selected);
    switch (event->GetType())
    {
    case Event::kKeyboard: {
        const int32_t key = static_cast<const KeyboardEvent*>(event)->m_key;
        // Steps add up without a limit here: two presses of the right key move the target from 0
        // to 1. Only the target moves; Update brings the scroll value after it.
        if (key == kKeyScrollLeft)
            m_scrollTargetX -= kScrollStep;
        else if (key == kKeyScrollRight)
            m_scrollTargetX += kScrollStep;
        break;
    }
    case kPointerEvent: {
        auto* pointer = static_cast<PointerEvent*>(event);
        if (!pointer->m_pressed)
            break;
        if (pointer->m_x < -kPointerScrollEdge)
            m_scrollTargetX -= kScrollStep;
        else if (pointer->m_x > kPointerScrollEdge)
            m_scrollTargetX += kScrollStep;
        // Also reached by a press between the edges, or exactly on one, which scrolls nothing but
        // still counts as used.
        MarkHandled(*pointer);
        break;
    }
    case kAccelerometerEvent: {
        const auto* data = static_cast<const AccelerometerEvent*>(event);
        // Only stored here; the angles reach the engine with the next Update.
        for (int32_t i = 0; i < 3; ++i)
            m_angles[i] = data->m_angles[i];
        break;
    }
    case kWallpaperScrollEvent: {
        const auto* data = static_cast<const WallpaperScrollEvent*>(event);
        m_scrollX = data->m_scrollX;
        m_scrollY = data->m_scrollY;
        m_scaleX = data->m_scaleX;
        m_scaleY = data->m_scaleY;
        break;
    }
    default: break;
    }
}

} // namespace Halvenmark::FXBase
