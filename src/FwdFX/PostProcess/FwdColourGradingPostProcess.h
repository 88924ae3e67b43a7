#pragma once

#include <cstdint>

#include "Fwd/PostProcess/Colour/ColourGradingNode.h"
#include "FwdFX/FwdBaseVideoProcessingNode.h"
#include "FwdFX/PostProcessWrapperSupport.h"

namespace Halvenmark::FwdFX {

// The document side of colour grading: the blend and channel properties
// of image effects, the solid-geometry switch, the global, highlight,
// midtone and shadow colours with the three falloffs, and the effect
// replacing the built-in one. The colours reach the engine node when
// UpdateEngineNode runs; only the falloffs are bound envelopes.
class FwdColourGradingPostProcess : public FwdBaseVideoProcessingNode
{
public:
    static constexpr const char* kTypeName = "Colour Grading";
    static constexpr int32_t kNodeShape = 7;

    FwdColourGradingPostProcess();
    ~FwdColourGradingPostProcess() override;

    // The modifier update, then the solid-geometry switch on the own node.
    void Update(const FXBase::UpdateContext& context) override;
    // The video-processing base's update, then on the given post-process
    // node (or the wrapper's own): the nine colours copied and the three
    // falloffs bound (on a colour-grading node), and the shader.
    void UpdateEngineNode(Scenegraph::BaseNode* engineNode) override;
    bool QueryProperty(FXBase::PropertyQuery& query) override;
    const char* GetNodeTypeName() const override { return kTypeName; }
    Scenegraph::BaseNode* GetEngineNode() override { return &m_node; }
    Fwd::ColourGradingNode& GetNode() { return m_node; }

private:
    Fwd::ColourGradingNode m_node;
    PostProcessWrappers::ShaderProperty m_shaderProperty;
    int32_t m_solidOnly = 0;
    float m_globalTint[4] = {0.5f, 0.5f, 0.5f, 0.0f};
    float m_globalOffset[4] = {0.5f, 0.5f, 0.5f, 0.0f};
    float m_highlightTint[4] = {0.5f, 0.5f, 0.5f, 0.0f};
    float m_highlightOffset[4] = {0.5f, 0.5f, 0.5f, 0.0f};
    float m_highlightFalloff = 2.0f;
    float m_midtoneTint[4] = {0.5f, 0.5f, 0.5f, 0.0f};
    float m_midtoneOffset[4] = {0.5f, 0.5f, 0.5f, 0.0f};
    float m_midtoneFalloff = 2.0f;
    float m_midtonePoint[4] = {0.5f, 0.5f, 0.5f, 0.0f};
    float m_shadowTint[4] = {0.5f, 0.5f, 0.5f, 0.0f};
    float m_shadowOffset[4] = {0.5f, 0.5f, 0.5f, 0.0f};
    float m_shadowFalloff = 2.0f;
};

} // namespace Halvenmark::FwdFX
