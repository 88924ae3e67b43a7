/*
 * Exposes one mocap sensor to the document: an update copies the sensor id and binds the three
 * filter settings to the engine node's envelopes, after the base has evaluated the properties. The
 * single action goes to the process-wide sensor source and not to this node, so it affects the
 * pose of the whole source.
 */
#include "FwdFX/Mocap/FwdMocapSensorNode.h"

#include "Core/System/MocapSensorSource.h"
#include "FwdFX/WrapperQueries.h"

namespace Halvenmark::FwdFX {

namespace {

using WrapperQueries::kAttributes;

constexpr const char* kPredictionAmount = "Prediction Amount";
constexpr const char* kSmoothing = "Smoothing";
constexpr const char* kMaxStepSize = "Max Step Size";

} // namespace

FwdMocapSensorNode::FwdMocapSensorNode()
{
    AddFloatProperty(kAttributes, kPredictionAmount, "1", &m_predictionAmount);
    AddFloatProperty(kAttributes, kSmoothing, "0.5", &m_smoothing);
    AddFloatProperty(kAttributes, kMaxStepSize, "0.2", &m_maxStepSize);
    AddIntProperty(kAttributes, "Sensor Id", "0", &m_sensorId);
    SetName(kTypeName);
}

FwdMocapSensorNode::~FwdMocapSensorNode() = default;

void FwdMocapSensorNode::UpdateEngineNode(Scenegraph::BaseNode* engineNode)
{
    FwdBaseNode::UpdateEngineNode(engineNode);
    Scenegraph::MocapSensorNode& node = Target(engineNode);
    // The id is a plain copy, fixed until the next update; the bound settings below can follow
    // keyframes.
    node.m_sensorId = m_sensorId;
    BindPropertyEnvelope(kAttributes, kPredictionAmount, 0, &node.m_predictAmount);
    BindPropertyEnvelope(kAttributes, kSmoothing, 0, &node.m_smoothing);
    BindPropertyEnvelope(kAttributes, kMaxStepSize, 0, &node.m_maxStepDistance);
}

void FwdMocapSensorNode::GetActions(std::vector<std::string>& actions)
{
    actions.push_back(kSetInitialPose);
}

void FwdMocapSensorNode::RunAction(const std::string& action, void* /*ownerWindow*/)
{
    // Actions with other names are ignored, and without a sensor source the action does nothing.
    if (action != kSetInitialPose)
        return;
    if (Core::MocapSensorSource* source = Core::MocapSensorSource::GetInstance())
        source->SetInitialPose();
}

} // namespace Halvenmark::FwdFX
