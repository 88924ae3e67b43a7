#pragma once

#include "Fwd/ScreenSpaceLighting/FogScatteringPostProcess.h"
#include "FwdFX/FwdBaseModifier.h"
#include "FwdFX/FwdEngineWrapper.h"
#include "FwdFX/PostProcessWrapperSupport.h"

namespace Halvenmark::FwdFX {

// The document side of "Fog Scattering": the fog and sun colours, how
// thick the fog is and how far it reaches, how bright and tight the sun's
// glow is, where the sun stands, and the effect that replaces the built-in
// one.
class FwdFogScatteringPostProcess : public FwdEngineWrapper<FwdBaseModifier, Fwd::FogScatteringPostProcess>
{
public:
    static constexpr const char* kTypeName = "Fog Scattering";

    FwdFogScatteringPostProcess();
    ~FwdFogScatteringPostProcess() override;

    const char* GetNodeTypeName() const override { return kTypeName; }
    // The colours are copied here, at initialisation and on every change;
    // the floats reach the engine through their envelopes every frame.
    void UpdateEngineNode(Scenegraph::BaseNode* engineNode) override;
    bool QueryProperty(FXBase::PropertyQuery& query) override;

private:
    PostProcessWrappers::ShaderProperty m_shaderProperty;
    float m_fogColour[4] = {0.6f, 0.6f, 0.6f, 1.0f};
    float m_sunColour[4] = {1.0f, 0.8f, 0.5f, 1.0f};
    float m_fogDensity = 0.2f;
    float m_blendAmount = 0.2f;
    float m_sunIntensity = 1.0f;
    float m_sunFalloff = 0.5f;
    float m_fogHeightOffset = 0.0f;
    float m_maxDistance = 300.0f;
    float m_maxFogIntensity = 10.0f;
    float m_sunHeading = 0.0f;
    float m_sunPitch = 0.0f;
};

} // namespace Halvenmark::FwdFX
