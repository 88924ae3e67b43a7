#pragma once

#include <cstdint>

#include "FXBase/Nodes/BuiltInNode.h"
#include "FXBase/Nodes/ModifierDocumentNodes.h"
#include "Scenegraph/Control/AccelerometerNode.h"
#include "Scenegraph/Modifiers/InputSensorModifierNode.h"
#include "Scenegraph/Control/MousePickerNode.h"

namespace Halvenmark::FXBase {

// "Mouse Picker": hands mouse clicks and drags to its engine node, which
// places itself under the cursor on a plane.
class MousePickerNode : public BuiltInNode
{
public:
    static constexpr const char* kClassId = "9DF47293-4F6B-4D78-9A8D-33F0787DEA4F";

    MousePickerNode();
    void HandleEvent(Event* event) override;
    bool QueryProperty(PropertyQuery& query) override;
    Scenegraph::BaseNode* GetEngineNode() override { return &m_engine; }
    void UpdateEngineNode(Scenegraph::BaseNode* engineNode) override;
    const char* GetNodeTypeName() const override { return "Mouse Picker"; }

    Scenegraph::MousePickerNode& GetEngine() { return m_engine; }
    bool IsSelected() const { return m_selected; }

private:
    Scenegraph::MousePickerNode m_engine;
    int32_t m_respondToMouse = 1;
    int32_t m_positionPlane = 3;
    float m_planeOffset = 10.0f;
    float m_directionSmoothing = 0.3f;
    int32_t m_useMovementDirection = 0;
    bool m_selected = false;
};

// "Accelerometer Node": turns its engine node by the angles of accelerometer
// events.
class AccelerometerNode : public BuiltInNode
{
public:
    static constexpr const char* kClassId = "CB54AE3F-5C5D-4936-A2E7-B43598B70269";

    AccelerometerNode();
    void HandleEvent(Event* event) override;
    Scenegraph::BaseNode* GetEngineNode() override { return &m_engine; }
    const char* GetNodeTypeName() const override { return "Accelerometer"; }

    Scenegraph::AccelerometerNode& GetEngine() { return m_engine; }
    bool IsSelected() const { return m_selected; }

private:
    Scenegraph::AccelerometerNode m_engine;
    bool m_selected = false;
};

// "Input Sensor Modifier": feeds a device value into envelopes. The values
// arrive by events and are written into the engine node every frame; the
// "[" and "]" keys and pointer presses at the edges move a scroll target
// that the wallpaper scroll values approach.
class InputSensorModifierNode : public ValueModifierDocumentNode
{
public:
    static constexpr const char* kClassId = "28285A63-43B5-49FB-A69E-09F015FBBBB4";
    // Virtual-key codes of "[" and "]".
    static constexpr int32_t kKeyScrollLeft = 219;
    static constexpr int32_t kKeyScrollRight = 221;
    static constexpr float kScrollStep = 0.5f;
    static constexpr float kScrollApproach = 0.05f;

    InputSensorModifierNode();
    bool Initialise() override;
    void Update(const UpdateContext& context) override;
    void HandleEvent(Event* event) override;
    Scenegraph::BaseNode* GetEngineNode() override { return &m_engine; }
    Scenegraph::BaseModifierNode& GetModifier() override { return m_engine; }
    void UpdateEngineNode(Scenegraph::BaseNode* engineNode) override;
    const char* GetNodeTypeName() const override { return "Input Sensor Modifier"; }

    Scenegraph::InputSensorModifierNode& GetEngine() { return m_engine; }
    float GetScrollTargetX() const { return m_scrollTargetX; }
    bool IsSelected() const { return m_selected; }

private:
    Scenegraph::InputSensorModifierNode m_engine;
    int32_t m_channel = 0;
    float m_scale = 1.0f;
    float m_angles[3] = {};
    float m_scrollX = 0.0f;
    float m_scrollY = 0.0f;
    float m_scaleX = 0.0f;
    float m_scaleY = 0.0f;
    float m_scrollTargetX = 0.0f;
    float m_scrollTargetY = 0.0f;
    float m_smoothedScrollX = 0.0f;
    float m_smoothedScrollY = 0.0f;
    bool m_selected = false;
};

} // namespace Halvenmark::FXBase
