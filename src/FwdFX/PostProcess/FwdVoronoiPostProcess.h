#pragma once

#include <cstdint>

#include "Fwd/PostProcess/Stylisation/VoronoiPostProcess.h"
#include "FwdFX/FwdBaseVideoProcessingNode.h"
#include "FwdFX/PostProcessWrapperSupport.h"

namespace Halvenmark::FwdFX {

// The document side of the Voronoi post process: the blend and channel
// properties of image effects, then the effect that replaces the built-in
// one, the mode and the five strengths.
class FwdVoronoiPostProcess : public FwdBaseVideoProcessingNode
{
public:
    static constexpr const char* kTypeName = "Voronoi Post Process";

    FwdVoronoiPostProcess();
    ~FwdVoronoiPostProcess() override;

    const char* GetNodeTypeName() const override { return kTypeName; }
    Scenegraph::BaseNode* GetEngineNode() override { return &m_node; }
    Fwd::VoronoiPostProcess& GetNode() { return m_node; }
    // The base's update, then on the given Voronoi node (or the wrapper's
    // own): the strengths drive their envelopes, the "Shader" and the mode
    // are copied.
    void UpdateEngineNode(Scenegraph::BaseNode* engineNode) override;
    // The "Shader" filter and the "Mode" options, else the base's answers.
    bool QueryProperty(FXBase::PropertyQuery& query) override;

private:
    Fwd::VoronoiPostProcess m_node;
    PostProcessWrappers::ShaderProperty m_shader;
    int32_t m_mode = 0;
    float m_warpAmount = 1.0f;
    float m_amount = 1.0f;
    float m_noiseDistortion = 1.0f;
    float m_crackAmount = 1.0f;
    float m_chromaticAberration = 1.0f;
};

} // namespace Halvenmark::FwdFX
