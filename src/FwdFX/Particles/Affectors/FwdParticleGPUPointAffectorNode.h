#pragma once

#include "Fwd/Particles/Affectors/ParticleGPUPointAffectorNode.h"
#include "FwdFX/FwdBaseNode.h"
#include "FwdFX/FwdEngineWrapper.h"
#include "FwdFX/Particles/Affectors/ParticleAffectorWrapperSupport.h"

namespace Halvenmark::FwdFX {

// The settings both point wrappers declare, with their defaults; the field
// side differs only in its radius and the velocity property's name.
struct PointAffectorSettings
{
    float m_velocity = 1.0f;
    float m_falloffDistance = 0.5f;
    float m_falloffPower = 2.0f;
    float m_radius = 10.0f;
    float m_randomness = 0.0f;
};

// "Point Affector" on a particle system: "Velocity Scale", the falloff
// distance and power, radius, randomness, the life-effect curve (copied on
// edits, not every frame) and the shader. Valid only with a point source
// linked.
class FwdParticleGPUPointAffectorNode : public FwdEngineWrapper<FwdBaseNode, Fwd::ParticleGPUPointAffectorNode>
{
public:
    static constexpr uint32_t kNodeColour = ParticleAffectorWrappers::kNodeColour;

    FwdParticleGPUPointAffectorNode();
    ~FwdParticleGPUPointAffectorNode() override;

    void UpdateEngineNode(Scenegraph::BaseNode* engineNode) override;
    bool QueryProperty(FXBase::PropertyQuery& query) override;
    void DrawPropertyPreview(FXBase::Property* property, FXBase::DrawList& list, const FXBase::Rect& rect) override;
    bool IsValid() const override;
    const char* GetNodeTypeName() const override { return "Point Affector"; }

private:
    PointAffectorSettings m_settings;
    ParticleAffectorWrappers::AffectorConventions m_conventions;
};

// "Point Affector" on a field: "Velocity Amount" (alias "Velocity Scale"),
// a radius of 1000 and no life-effect curve (its kernels see 1, 1, 1, 1).
class FwdFieldPointAffectorNode : public FwdEngineWrapper<FwdBaseNode, Fwd::ParticleGPUPointAffectorNode>
{
public:
    static constexpr uint32_t kNodeColour = ParticleAffectorWrappers::kNodeColour;

    FwdFieldPointAffectorNode();
    ~FwdFieldPointAffectorNode() override;

    void UpdateEngineNode(Scenegraph::BaseNode* engineNode) override;
    bool QueryProperty(FXBase::PropertyQuery& query) override;
    const char* GetNodeTypeName() const override { return "Point Affector"; }

private:
    PointAffectorSettings m_settings;
    ParticleAffectorWrappers::AffectorConventions m_conventions;
};

} // namespace Halvenmark::FwdFX
