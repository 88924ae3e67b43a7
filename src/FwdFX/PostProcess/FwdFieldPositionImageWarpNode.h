#pragma once

#include <cstdint>

#include "Fwd/PostProcess/Warp/FieldPositionImageWarpNode.h"
#include "FwdFX/FwdBaseVideoProcessingNode.h"
#include "FwdFX/PostProcessWrapperSupport.h"

namespace Halvenmark::FwdFX {

// The document side of the field position-based warp: the blend and
// channel properties of image effects, alpha included by default, the
// simulation's speed, dampening and displacement, two values kept for the
// document, the simulation size (0 follows the image) and the effect
// replacing the built-in one.
class FwdFieldPositionImageWarpNode : public FwdBaseVideoProcessingNode
{
public:
    static constexpr const char* kTypeName = "Field Position-Based Warp";
    // The largest simulation side the engine receives.
    static constexpr int32_t kMaxSimulationSide = 8192;

    FwdFieldPositionImageWarpNode();
    ~FwdFieldPositionImageWarpNode() override;

    // A simulation side as the engine receives it: 0..kMaxSimulationSide.
    static int32_t ClampSimulationSide(int32_t side);

    void UpdateEngineNode(Scenegraph::BaseNode* engineNode) override;
    bool QueryProperty(FXBase::PropertyQuery& query) override;
    const char* GetNodeTypeName() const override { return kTypeName; }
    Scenegraph::BaseNode* GetEngineNode() override { return &m_node; }
    Fwd::FieldPositionImageWarpNode& GetNode() { return m_node; }

private:
    Fwd::FieldPositionImageWarpNode m_node;
    float m_simulationSpeed = 1.0f;
    float m_velocityScale = 1.0f;
    float m_displacementScale = 1.0f;
    float m_velocityDampening = 0.0f;
    float m_brightness = 0.0f;
    int32_t m_width = 0;
    int32_t m_height = 0;
    PostProcessWrappers::ShaderProperty m_shaderProperty;
};

} // namespace Halvenmark::FwdFX
