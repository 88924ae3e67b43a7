#pragma once

#include <string>
#include <vector>

#include "Fwd/Geometry/Bone.h"
#include "FwdFX/FwdBaseNode.h"

namespace Halvenmark::FwdFX {

// "Bone": one joint of a skeleton built in the document. It feeds its
// engine bone the rest pose, strength, weight-map binding and rotation
// limits (entered in degrees, kept in radians), and offers two actions on
// the whole chain of bones below it: "Record Rest Pose" takes the current
// transform as the rest pose, "Reset To Rest Pose" puts the transform back.
// A child of another node type ends the chain.
class FwdBone : public FwdBaseNode
{
public:
    static constexpr const char* kRecordRestPose = "Record Rest Pose";
    static constexpr const char* kResetToRestPose = "Reset To Rest Pose";
    static constexpr double kDegreesToRadians = 0.017453292519943295;

    FwdBone();
    ~FwdBone() override;

    Scenegraph::BaseNode* GetEngineNode() override { return &m_node; }
    void UpdateEngineNode(Scenegraph::BaseNode* engineNode) override;
    const char* GetNodeTypeName() const override { return "Bone"; }
    void GetActions(std::vector<std::string>& actions) override;
    void RunAction(const std::string& action, void* ownerWindow) override;

    Fwd::Bone& GetNode() { return m_node; }

private:
    void RecordRestPose();
    void ResetToRestPose();
    // The same action for every child bone of the document.
    template <typename Action>
    void ForEachChildBone(Action action);
    void SetValue(const char* group, const char* name, float value, uint32_t channel = 0);

    Fwd::Bone m_node;
    int32_t m_active = 1;
    std::string m_weightmapName;
    int32_t m_weightmapOnly = 0;
    float m_boneStrength = 1.0f;
    float m_restPosition[3] = {0.0f, 0.0f, 0.0f};
    // Heading, pitch, bank in degrees.
    float m_restRotation[3] = {0.0f, 0.0f, 0.0f};
    float m_restLength = 1.0f;
    float m_headingLimits[2] = {-360.0f, 360.0f};
    float m_pitchLimits[2] = {-360.0f, 360.0f};
    float m_bankLimits[2] = {-360.0f, 360.0f};
};

} // namespace Halvenmark::FwdFX
