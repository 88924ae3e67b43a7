#pragma once

#include <cstdint>
#include <string>

#include "FwdFX/FwdBaseModifier.h"
#include "Scenegraph/Control/OSCOutputNode.h"
#include "Scenegraph/Objects/Region2DNode.h"
#include "Scenegraph/Control/TimeStretchNode.h"
#include "Scenegraph/Control/WheelControllerNode.h"

namespace Halvenmark::FXBase {
class MouseEvent;
}

namespace Halvenmark::FwdFX {

// "Time Stretch": rewrites the time its children see.
class FwdTimeStretchNode : public FwdBaseModifier
{
public:
    FwdTimeStretchNode();
    ~FwdTimeStretchNode() override;

    void Update(const FXBase::UpdateContext& context) override;
    Scenegraph::BaseNode* GetEngineNode() override { return &m_node; }
    void UpdateEngineNode(Scenegraph::BaseNode* engineNode) override;
    const char* GetNodeTypeName() const override { return "Time Stretch"; }
    bool QueryProperty(FXBase::PropertyQuery& query) override;

    Scenegraph::TimeStretchNode& GetNode() { return m_node; }

private:
    int32_t m_timeMode = 0;
    int32_t m_lwsOnly = 0;
    float m_time = 0.0f;
    float m_speed = 1.0f;
    float m_timeOffset = 0.0f;
    float m_enabled = 1.0f;
    float m_previousTimeOffset = 0.0f;
    Scenegraph::TimeStretchNode m_node;
};

// "Region 2D": a polygon of up to 32 points in normalised screen
// coordinates, edited with the mouse while the node is selected.
class FwdRegion2DNode : public FwdBaseModifier
{
public:
    static constexpr int32_t kMaxPoints = Scenegraph::Region2DNode::kMaxPoints;
    // A click this close to a point picks it.
    static constexpr float kPickDistance = 0.02f;

    FwdRegion2DNode();
    ~FwdRegion2DNode() override;

    void HandleEvent(FXBase::Event* event) override;
    Scenegraph::BaseNode* GetEngineNode() override { return &m_node; }
    const char* GetNodeTypeName() const override { return "2D Region"; }
    void OnPropertyChanged(FXBase::Property* property) override;

    Scenegraph::Region2DNode& GetNode() { return m_node; }
    int32_t GetNumPoints() const { return m_numPoints; }
    int32_t GetSelectedPoint() const { return m_selectedPoint; }
    const float* GetPoint(int32_t slot) const { return m_points[slot]; }

    // The point properties for the count (1 to 32 of them).
    void RebuildPointProperties();
    // The engine's point list and its envelopes from the stored points.
    void UpdateRegionPoints();

private:
    void EditWithMouse(FXBase::MouseEvent& event);
    void WritePoint(int32_t slot);
    void SetCount(FXBase::MouseEvent& event, int32_t count);

    int32_t m_numPoints = 0;
    float m_points[kMaxPoints][2] = {};
    int32_t m_selectedPoint = -1;
    bool m_dragging = false;
    bool m_changeRecorded = false;
    Scenegraph::Region2DNode m_node;
};

// "OSC Output": sends a value to an OSC address.
class FwdOSCOutputNode : public FwdBaseModifier
{
public:
    FwdOSCOutputNode();
    ~FwdOSCOutputNode() override;

    Scenegraph::BaseNode* GetEngineNode() override { return &m_node; }
    void UpdateEngineNode(Scenegraph::BaseNode* engineNode) override;
    const char* GetNodeTypeName() const override { return "OSC Output"; }
    void OnPropertyChanged(FXBase::Property* property) override;

    Scenegraph::OSCOutputNode& GetNode() { return m_node; }

private:
    float m_value = 0.0f;
    float m_sendActive = 1.0f;
    std::string m_address;
    Scenegraph::OSCOutputNode m_node;
};

// "Wheel Controller": spins four wheel nodes as the car moves.
class FwdWheelControllerNode : public FwdBaseModifier
{
public:
    FwdWheelControllerNode();
    ~FwdWheelControllerNode() override;

    Scenegraph::BaseNode* GetEngineNode() override { return &m_node; }
    void UpdateEngineNode(Scenegraph::BaseNode* engineNode) override;
    const char* GetNodeTypeName() const override { return "Wheel Controller"; }

    Scenegraph::WheelControllerNode& GetNode() { return m_node; }

private:
    float m_spinRate = 1.0f;
    Scenegraph::WheelControllerNode m_node;
};

} // namespace Halvenmark::FwdFX
