#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "FwdFX/FwdBaseNode.h"
#include "FwdFX/FwdEngineWrapper.h"
#include "Scenegraph/Mocap/MocapSensorNode.h"

namespace Halvenmark::FwdFX {

// "Mocap Sensor": a transform that turns with one sensor of the process's
// sensor source. It chooses the sensor, binds the filter settings and
// offers "Set Initial Pose", which takes the source's current orientations
// as its initial pose.
class FwdMocapSensorNode : public FwdEngineWrapper<FwdBaseNode, Scenegraph::MocapSensorNode>
{
public:
    static constexpr const char* kTypeName = "Mocap Sensor";
    static constexpr const char* kSetInitialPose = "Set Initial Pose";

    FwdMocapSensorNode();
    ~FwdMocapSensorNode() override;

    void UpdateEngineNode(Scenegraph::BaseNode* engineNode) override;
    const char* GetNodeTypeName() const override { return kTypeName; }
    void GetActions(std::vector<std::string>& actions) override;
    void RunAction(const std::string& action, void* ownerWindow) override;

private:
    float m_predictionAmount = 1.0f;
    float m_smoothing = 0.5f;
    float m_maxStepSize = 0.2f;
    int32_t m_sensorId = 0;
};

} // namespace Halvenmark::FwdFX
