#pragma once

#include <cstdint>

#include "Fwd/PostProcess/Glow/StreaksPostProcessNode.h"
#include "FwdFX/FwdBaseVideoProcessingNode.h"
#include "FwdFX/PostProcessWrapperSupport.h"

namespace Halvenmark::FwdFX {

// The document side of the streaks: length, intensity, threshold, the
// number of directions with the angle of the first and between them, and
// an effect replacing the built-in one.
class FwdStreaksPostProcess : public FwdBaseVideoProcessingNode
{
public:
    static constexpr const char* kTypeName = "Streaks";
    static constexpr int32_t kNodeShape = 7;

    FwdStreaksPostProcess();
    ~FwdStreaksPostProcess() override;

    // The video-processing base's update, then on the given streaks node
    // (or the wrapper's own): the six floats drive their envelopes and the
    // shader is copied.
    void UpdateEngineNode(Scenegraph::BaseNode* engineNode) override;
    bool QueryProperty(FXBase::PropertyQuery& query) override;
    const char* GetNodeTypeName() const override { return kTypeName; }
    Scenegraph::BaseNode* GetEngineNode() override { return &m_node; }
    Fwd::StreaksPostProcessNode& GetNode() { return m_node; }

private:
    Fwd::StreaksPostProcessNode m_node;
    float m_streakLength = 1.0f;
    float m_intensity = 1.0f;
    float m_numStreakAngles = 1.0f;
    float m_angleOffset = 45.0f;
    float m_angleStep = 90.0f;
    float m_threshold = 0.0f;
    PostProcessWrappers::ShaderProperty m_shaderProperty;
};

} // namespace Halvenmark::FwdFX
