#pragma once

#include "Fwd/Particles/Affectors/ParticleGPUVortexAffectorNode.h"
#include "FwdFX/FwdBaseNode.h"
#include "FwdFX/FwdEngineWrapper.h"
#include "FwdFX/Particles/Affectors/ParticleAffectorWrapperSupport.h"

namespace Halvenmark::FwdFX {

// The settings both vortex wrappers declare, with their defaults; the
// field side differs only in its radius and its unbounded spread.
struct VortexAffectorSettings
{
    float m_velocityAmount = 1.0f;
    float m_spreadAngle = 0.0f;
    float m_vortexAngleScale = 1.0f;
    float m_outwardVelocity = 1.0f;
    float m_radius = 10.0f;
    float m_randomness = 0.0f;
};

// "Vortex Affector" on a particle system: amount, spread (0 to 180),
// angle scale, outward share, radius, randomness, the life-effect curve and
// the shader.
class FwdParticleGPUVortexAffectorNode : public FwdEngineWrapper<FwdBaseNode, Fwd::ParticleGPUVortexAffectorNode>
{
public:
    static constexpr uint32_t kNodeColour = ParticleAffectorWrappers::kNodeColour;

    FwdParticleGPUVortexAffectorNode();
    ~FwdParticleGPUVortexAffectorNode() override;

    void Update(const FXBase::UpdateContext& context) override;
    void UpdateEngineNode(Scenegraph::BaseNode* engineNode) override;
    bool QueryProperty(FXBase::PropertyQuery& query) override;
    void DrawPropertyPreview(FXBase::Property* property, FXBase::DrawList& list, const FXBase::Rect& rect) override;
    const char* GetNodeTypeName() const override { return "Vortex Affector"; }

private:
    VortexAffectorSettings m_settings;
    ParticleAffectorWrappers::AffectorConventions m_conventions;
};

// "Vortex Affector" on a field: the same engine node without the
// life-effect curve (its kernels see 1, 1, 1, 1), a radius of 1000 and no
// range on the spread.
class FwdFieldVortexAffectorNode : public FwdEngineWrapper<FwdBaseNode, Fwd::ParticleGPUVortexAffectorNode>
{
public:
    static constexpr uint32_t kNodeColour = ParticleAffectorWrappers::kNodeColour;

    FwdFieldVortexAffectorNode();
    ~FwdFieldVortexAffectorNode() override;

    void UpdateEngineNode(Scenegraph::BaseNode* engineNode) override;
    bool QueryProperty(FXBase::PropertyQuery& query) override;
    const char* GetNodeTypeName() const override { return "Vortex Affector"; }

private:
    VortexAffectorSettings m_settings;
    ParticleAffectorWrappers::AffectorConventions m_conventions;
};

} // namespace Halvenmark::FwdFX
