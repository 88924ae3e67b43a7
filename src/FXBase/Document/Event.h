#pragma once

#include <cstdint>

#include "Base/Ref.h"
#include "Core/System/Array.h"

namespace Halvenmark::FXBase {

class Layer;
class Node;
class Property;

// A notice to document nodes of a change of time, play state, input or
// document structure. The sender builds it on its own stack, fills it and
// hands it to a document, scene, layer or node; each level decides by the
// three propagation answers who receives it and makes its time relative to
// the receiver (hundredths of a second). Receivers never keep an event.
class Event
{
public:
    enum Type : int32_t
    {
        kTime = 0,
        kState = 1,
        kOutOfRange = 2,
        kStop = 4,
        kMouse = 5,
        kKeyboard = 6,
        kTimeLooped = 7,
        kResetState = 8,
        kSelectionChanged = 9,
        kLayerChange = 10,
        // Value recording has no class of its own; nodes still react to it.
        kRecordValues = 14,
        kLayerVisible = 15,
    };

    Event() = default;
    virtual ~Event() = default;

    virtual int32_t GetType() const = 0;
    virtual bool PropagatesToChildren() const = 0;
    virtual bool ReachesInactiveNodes() const { return false; }
    virtual bool ReachesHiddenLayers() const { return false; }

    void SetTime(double time) { m_time = time; }
    double GetTime() const { return m_time; }

    double m_time = 0.0;
    // Set by the player's own senders; editing nodes act on mouse input
    // only when it is clear.
    bool m_fromPlayer = false;
};

class TimeEvent : public Event
{
public:
    int32_t GetType() const override { return kTime; }
    bool PropagatesToChildren() const override { return true; }
    bool ReachesInactiveNodes() const override { return true; }
};

class StateEvent : public Event
{
public:
    enum State : int32_t
    {
        kPlayingStarted = 1,
        kPaused = 2,
    };

    int32_t GetType() const override { return kState; }
    bool PropagatesToChildren() const override { return true; }
    bool ReachesInactiveNodes() const override { return true; }
    void SetState(int32_t state) { m_state = state; }

    int32_t m_state = 0;
};

class OutOfRangeEvent : public Event
{
public:
    int32_t GetType() const override { return kOutOfRange; }
    bool PropagatesToChildren() const override { return false; }
    bool ReachesHiddenLayers() const override { return true; }
};

class StopEvent : public Event
{
public:
    int32_t GetType() const override { return kStop; }
    bool PropagatesToChildren() const override { return true; }
    bool ReachesInactiveNodes() const override { return true; }
};

// Mouse and keyboard input. The properties of the 2D region nodes the input
// hit are recorded with snapshots of their values at that moment.
class BaseInputEvent : public Event
{
public:
    struct RegionProperty
    {
        Node* m_node = nullptr;
        Property* m_source = nullptr;
        Core::Ref<Property> m_snapshot;
    };

    BaseInputEvent();
    ~BaseInputEvent() override;

    BaseInputEvent(const BaseInputEvent&) = delete;
    BaseInputEvent& operator=(const BaseInputEvent&) = delete;

    void AddRegionProperty(Node* node, Property* property);
    int32_t GetNumRegionProperties() const { return static_cast<int32_t>(m_regionProperties.GetCount()); }
    const RegionProperty& GetRegionProperty(int32_t index) const { return m_regionProperties[index]; }

    bool m_consumed = false;

private:
    Core::Array<RegionProperty> m_regionProperties;
};

class MouseEvent : public BaseInputEvent
{
public:
    int32_t GetType() const override { return kMouse; }
    bool PropagatesToChildren() const override { return true; }

    // Viewport coordinates: -1 at the left and bottom, 1 at the right and top.
    float m_x = 0.0f;
    float m_y = 0.0f;
    bool m_leftButton = false;
    bool m_rightButton = false;
    int32_t m_wheelDelta = 0;
    // Window pixels, y down.
    int32_t m_pixelX = 0;
    int32_t m_pixelY = 0;
    int32_t m_deltaX = 0;
    int32_t m_deltaY = 0;
    // The modifier keys and buttons held, one bit each; bit 17 makes the
    // curve mask's tool drag tangents.
    uint32_t m_modifiers = 0;
    // No sender fills it.
    int32_t m_reserved = 0;
};

class KeyboardEvent : public BaseInputEvent
{
public:
    int32_t GetType() const override { return kKeyboard; }
    bool PropagatesToChildren() const override { return true; }

    // The virtual-key code of the key pressed.
    int32_t m_key = 0;
};

class TimeLoopedEvent : public Event
{
public:
    int32_t GetType() const override { return kTimeLooped; }
    bool PropagatesToChildren() const override { return true; }
    bool ReachesInactiveNodes() const override { return true; }
};

class ResetStateEvent : public Event
{
public:
    int32_t GetType() const override { return kResetState; }
    bool PropagatesToChildren() const override { return true; }
    bool ReachesInactiveNodes() const override { return true; }
};

// Tells the nodes which node is now selected (none clears every selection);
// a node that reacts sets its selected flag to IsForNode(itself).
class SelectionChangedEvent : public Event
{
public:
    int32_t GetType() const override { return kSelectionChanged; }
    bool PropagatesToChildren() const override { return true; }
    bool ReachesInactiveNodes() const override { return true; }
    bool IsForNode(const Node* node) const { return m_node == node; }
    void SetSelectedNode(Node* node) { m_node = node; }
    Node* GetSelectedNode() const { return m_node; }

    Node* m_node = nullptr;
};

class LayerChangeEvent : public Event
{
public:
    int32_t GetType() const override { return kLayerChange; }
    bool PropagatesToChildren() const override { return true; }
    bool ReachesInactiveNodes() const override { return true; }
    bool ReachesHiddenLayers() const override { return true; }

    Layer* m_layer = nullptr;
    Node* m_node = nullptr;
    Property* m_property = nullptr;
};

class LayerVisibleEvent : public Event
{
public:
    int32_t GetType() const override { return kLayerVisible; }
    bool PropagatesToChildren() const override { return true; }
    bool ReachesInactiveNodes() const override { return true; }
    bool ReachesHiddenLayers() const override { return true; }

    bool m_visible = false;
};

} // namespace Halvenmark::FXBase
