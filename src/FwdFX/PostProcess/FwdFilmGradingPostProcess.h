#pragma once

#include <cstdint>

#include "Fwd/PostProcess/Colour/FilmGradingPostProcess.h"
#include "FwdFX/FwdBaseVideoProcessingNode.h"
#include "FwdFX/PostProcessWrapperSupport.h"

namespace Halvenmark::FwdFX {

// The document side of film grading: the blend and channel properties of
// image effects, the blur, chromatic, vignette, tone and grain settings,
// the blur centre, the tap normalisation switch and the effect replacing
// the built-in one.
class FwdFilmGradingPostProcess : public FwdBaseVideoProcessingNode
{
public:
    static constexpr const char* kTypeName = "Film Grading";
    static constexpr int32_t kNodeShape = 7;

    FwdFilmGradingPostProcess();
    ~FwdFilmGradingPostProcess() override;

    // The video-processing base's update, then on the given post-process
    // node (or the wrapper's own): the eight envelopes bound and the switch
    // copied (on a film-grading node), and the shader.
    void UpdateEngineNode(Scenegraph::BaseNode* engineNode) override;
    bool QueryProperty(FXBase::PropertyQuery& query) override;
    const char* GetNodeTypeName() const override { return kTypeName; }
    Scenegraph::BaseNode* GetEngineNode() override { return &m_node; }
    Fwd::FilmGradingPostProcess& GetNode() { return m_node; }

private:
    Fwd::FilmGradingPostProcess m_node;
    PostProcessWrappers::ShaderProperty m_shaderProperty;
    float m_blurAmount = 0.6f;
    float m_blurScale = 1.0f;
    float m_chromaticAmount = 1.0f;
    float m_vignetteWidth = 0.0f;
    float m_toneMapGamma = 1.0f;
    float m_noiseAmount = 0.0f;
    float m_centreX = 0.0f;
    float m_centreY = 0.0f;
    int32_t m_normaliseBlurSteps = 1;
};

} // namespace Halvenmark::FwdFX
