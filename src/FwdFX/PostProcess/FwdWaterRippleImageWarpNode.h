#pragma once

#include <cstdint>

#include "Fwd/PostProcess/Warp/WaterRippleImageWarpNode.h"
#include "FwdFX/FwdBaseVideoProcessingNode.h"
#include "FwdFX/PostProcessWrapperSupport.h"

namespace Halvenmark::FwdFX {

// The document side of the Water Ripples warp: the blend and channel
// properties of image effects, the simulation's speed, wave speed and
// length, refraction and crest brightness, the field target that pushes,
// the grid size and a "Shader" that replaces the solver's effect.
class FwdWaterRippleImageWarpNode : public FwdBaseVideoProcessingNode
{
public:
    static constexpr const char* kTypeName = "Water Ripples";

    FwdWaterRippleImageWarpNode();
    ~FwdWaterRippleImageWarpNode() override;

    const char* GetNodeTypeName() const override { return kTypeName; }
    Scenegraph::BaseNode* GetEngineNode() override { return &m_node; }
    Fwd::WaterRippleImageWarpNode& GetNode() { return m_node; }
    // The base's update, then on the given warp (or the wrapper's own) the
    // six envelopes, the solver's effect, the trigger channel and the grid
    // size, clamped to 0..8192.
    void UpdateEngineNode(Scenegraph::BaseNode* engineNode) override;
    bool QueryProperty(FXBase::PropertyQuery& query) override;

private:
    Fwd::WaterRippleImageWarpNode m_node;
    PostProcessWrappers::ShaderProperty m_shaderProperty;
    float m_values[6] = {1.0f, 1.0f, 1.0f, 0.01f, 0.0f, 0.0f};
    int32_t m_triggerSourceChannel = 0;
    int32_t m_simulationWidth = 0;
    int32_t m_simulationHeight = 0;
};

} // namespace Halvenmark::FwdFX
