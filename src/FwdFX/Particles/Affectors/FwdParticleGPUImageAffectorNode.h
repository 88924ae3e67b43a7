#pragma once

#include <cstdint>

#include "Fwd/Particles/Affectors/ParticleGPUImageAffectorNode.h"
#include "FwdFX/FwdBaseNode.h"
#include "FwdFX/FwdEngineWrapper.h"
#include "FwdFX/Particles/Affectors/ParticleAffectorWrapperSupport.h"

namespace Halvenmark::FXBase {
class Resource;
}

namespace Halvenmark::FwdFX {

// "Image Affector": the document side of the affector that moves particles
// by an image or a video on its plane, with the mode, the image search and
// cull settings, the thickness, the video timing, the blending and the
// shader. "Life Effect Coeffs" is declared for the document but kept from
// the engine, whose coefficients stay 1, 1, 1, 1.
class FwdParticleGPUImageAffectorNode : public FwdEngineWrapper<FwdBaseNode, Fwd::ParticleGPUImageAffectorNode>
{
public:
    FwdParticleGPUImageAffectorNode();
    ~FwdParticleGPUImageAffectorNode() override;

    void UpdateEngineNode(Scenegraph::BaseNode* engineNode) override;
    bool QueryProperty(FXBase::PropertyQuery& query) override;
    const char* GetNodeTypeName() const override { return "Image Affector"; }

private:
    FXBase::Resource* m_image = nullptr;
    int32_t m_flipImage = 0;
    float m_velocityScale = 1.0f;
    float m_spreadAngle = 0.0f;
    float m_radius = 10.0f;
    float m_innerRadius = 0.0f;
    int32_t m_mode = 1;
    int32_t m_imageSearchMode = 0;
    float m_randomness = 0.0f;
    int32_t m_useThickness = 0;
    float m_thickness = 1.0f;
    int32_t m_pixelCullMode = 0;
    float m_alphaThreshold = 0.0f;
    float m_imageColourAdaption = 0.0f;
    float m_aviFps = 25.0f;
    float m_timeOffset = 0.0f;
    float m_luminanceOffsetScale = 0.0f;
    int32_t m_blendMode = 0;
    float m_blendWeight = 1.0f;
    ParticleAffectorWrappers::AffectorConventions m_conventions;
};

} // namespace Halvenmark::FwdFX
