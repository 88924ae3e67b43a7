#pragma once

#include <cstdint>

#include "Fwd/ScreenSpaceLighting/SkyboxNode.h"
#include "FwdFX/FwdBaseNode.h"
#include "FwdFX/FwdEngineWrapper.h"

namespace Halvenmark::FXBase {
class Resource;
}

namespace Halvenmark::FwdFX {

// "Skybox": surrounds the scene with an environment image and offers its
// cube map to environment maps, glass and the sky light.
class FwdSkyboxNode : public FwdEngineWrapper<FwdBaseNode, Fwd::SkyboxNode>
{
public:
    static constexpr uint32_t kNodeColour = 0x969696;

    FwdSkyboxNode();
    ~FwdSkyboxNode() override;

    void UpdateEngineNode(Scenegraph::BaseNode* engineNode) override;
    bool QueryProperty(FXBase::PropertyQuery& query) override;
    const char* GetNodeTypeName() const override { return "Skybox"; }

private:
    FXBase::Resource* m_shader = nullptr;
    FXBase::Resource* m_texture = nullptr;
    float m_skyboxBrightness = 1.0f;
    float m_dualParaboloidBrightness = 1.0f;
    float m_size = 100.0f;
    float m_blurAmount = 0.0f;
    float m_dualParaboloidBlurAmount = 0.0f;
    int32_t m_renderSkybox = 1;
    int32_t m_skyboxResolution = 1024;
    int32_t m_dynamic = 0;
    int32_t m_imageSourceMapping = 1;
    int32_t m_stereoscopic = 0;
    // No property sets it: documents keep the environment job off.
    int32_t m_applyAsEnvironmentMap = 0;
};

} // namespace Halvenmark::FwdFX
