#pragma once

#include <cstdint>
#include <string>

#include "FwdFX/FwdBaseModifier.h"
#include "FwdFX/FwdEngineWrapper.h"
#include "Scenegraph/Control/OSCOutputNode.h"
#include "Scenegraph/Control/TimeStretchNode.h"
#include "Scenegraph/Control/WheelControllerNode.h"
#include "Scenegraph/Objects/Region2DNode.h"

namespace Halvenmark::FXBase {
class MouseEvent;
}

namespace Halvenmark::FwdFX {

// "Time Stretch": rewrites the time its children see.
class FwdTimeStretchNode : public FwdEngineWrapper<FwdBaseModifier, Scenegraph::TimeStretchNode>
{
public:
    FwdTimeStretchNode();
    ~FwdTimeStretchNode() override;

    void Update(const FXBase::UpdateContext& context) override;
    void UpdateEngineNode(Scenegraph::BaseNode* engineNode) override;
    const char* GetNodeTypeName() const override { return "Time Stretch"; }
    bool QueryProperty(FXBase::PropertyQuery& query) override;

private:
    int32_t m_timeMode = 0;
    int32_t m_lwsOnly = 0;
    float m_time = 0.0f;
    float m_speed = 1.0f;
    float m_timeOffset = 0.0f;
    float m_enabled = 1.0f;
    float m_previousTimeOffset = 0.0f;
};

// "Region 2D": a polygon of up to 32 points in normalised screen
// coordinates, edited with the mouse while the node is selected.
class FwdRegion2DNode : public FwdEngineWrapper<FwdBaseModifier, Scenegraph::Region2DNode>
{
public:
    static constexpr int32_t kMaxPoints = Scenegraph::Region2DNode::kMaxPoints;
    // A click this close to a point picks it.
    static constexpr float kPickDistance = 0.02f;

    FwdRegion2DNode();
    ~FwdRegion2DNode() override;

    void HandleEvent(FXBase::Event* event) override;
    const char* GetNodeTypeName() const override { return "2D Region"; }
    void OnPropertyChanged(FXBase::Property* property) override;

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
};

// "OSC Output": sends a value to an OSC address.
class FwdOSCOutputNode : public FwdEngineWrapper<FwdBaseModifier, Scenegraph::OSCOutputNode>
{
public:
    FwdOSCOutputNode();
    ~FwdOSCOutputNode() override;

    void UpdateEngineNode(Scenegraph::BaseNode* engineNode) override;
    const char* GetNodeTypeName() const override { return "OSC Output"; }
    void OnPropertyChanged(FXBase::Property* property) override;

private:
    float m_value = 0.0f;
    float m_sendActive = 1.0f;
    std::string m_address;
};

// "Wheel Controller": spins four wheel nodes as the car moves.
class FwdWheelControllerNode : public FwdEngineWrapper<FwdBaseModifier, Scenegraph::WheelControllerNode>
{
public:
    FwdWheelControllerNode();
    ~FwdWheelControllerNode() override;

    void UpdateEngineNode(Scenegraph::BaseNode* engineNode) override;
    const char* GetNodeTypeName() const override { return "Wheel Controller"; }

private:
    float m_spinRate = 1.0f;
};

} // namespace Halvenmark::FwdFX
