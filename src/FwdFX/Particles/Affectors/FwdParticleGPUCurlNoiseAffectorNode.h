#pragma once

#include <cstdint>

#include "Fwd/Particles/Affectors/ParticleGPUCurlNoiseAffectorNode.h"
#include "FwdFX/FwdBaseNode.h"
#include "FwdFX/FwdEngineWrapper.h"
#include "FwdFX/Particles/Affectors/ParticleAffectorWrapperSupport.h"

namespace Halvenmark::FwdFX {

// "Curl Noise Affector": the document side of the affector that moves what
// lies below it through time-varying curl noise, with its speed, amount,
// noise size, radius, randomness and shader. Published twice: among the
// particle affectors, with the life-effect curve, and among the field
// affectors, without it and with a radius that covers any field.
class FwdCurlNoiseAffectorWrapper : public FwdEngineWrapper<FwdBaseNode, Fwd::ParticleGPUCurlNoiseAffectorNode>
{
public:
    static constexpr uint32_t kNodeColour = ParticleAffectorWrappers::kNodeColour;

    ~FwdCurlNoiseAffectorWrapper() override;

    void Update(const FXBase::UpdateContext& context) override;
    void UpdateEngineNode(Scenegraph::BaseNode* engineNode) override;
    bool QueryProperty(FXBase::PropertyQuery& query) override;
    void DrawPropertyPreview(FXBase::Property* property, FXBase::DrawList& list, const FXBase::Rect& rect) override;
    const char* GetNodeTypeName() const override { return "Curl Noise Affector"; }

protected:
    FwdCurlNoiseAffectorWrapper(const char* defaultRadius, bool withLifeEffect);

private:
    float m_fluidSimulationSpeed = 1.0f;
    float m_curlNoiseAmount = 10.0f;
    float m_noiseSize = 1.0f;
    int32_t m_normaliseNoiseParameters = 0;
    float m_radius = 10.0f;
    float m_randomness = 0.0f;
    bool m_withLifeEffect;
    ParticleAffectorWrappers::AffectorConventions m_conventions;
};

// Among the particle affectors.
class FwdParticleGPUCurlNoiseAffectorNode : public FwdCurlNoiseAffectorWrapper
{
public:
    FwdParticleGPUCurlNoiseAffectorNode() : FwdCurlNoiseAffectorWrapper("10.0", true) {}
};

// Among the field affectors: no life-effect curve (the engine keeps
// 1, 1, 1, 1).
class FwdFieldCurlNoiseAffectorNode : public FwdCurlNoiseAffectorWrapper
{
public:
    FwdFieldCurlNoiseAffectorNode() : FwdCurlNoiseAffectorWrapper("1000.0", false) {}
};

} // namespace Halvenmark::FwdFX
