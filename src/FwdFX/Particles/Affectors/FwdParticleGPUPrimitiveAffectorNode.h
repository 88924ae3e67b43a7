#pragma once

#include <cstdint>

#include "Fwd/Particles/Affectors/ParticleGPUPrimitiveAffectorNode.h"
#include "FwdFX/FwdBaseNode.h"
#include "FwdFX/FwdEngineWrapper.h"
#include "FwdFX/Particles/Affectors/ParticleAffectorWrapperSupport.h"

namespace Halvenmark::FwdFX {

// The settings both primitive wrappers declare, with their defaults; the
// field side differs only in its radius.
struct PrimitiveAffectorSettings
{
    int32_t m_primitiveType = 0;
    int32_t m_velocityMode = 1;
    // Kept with the node only; nothing in the engine reads it.
    int32_t m_useColours = 1;
    float m_radius = 10.0f;
    float m_randomness = 0.0f;
    float m_velocityRandomness = 0.0f;
    float m_velocityScale = 1.0f;
    float m_weight = 1.0f;
    float m_colourWeight = 1.0f;
    float m_stickiness = 1.0f;
    int32_t m_blendMode = 0;
};

// "Primitive Affector" on a particle system: the shape, mode, radius,
// randomness, scale, weight, colour weight, stickiness, the life-effect
// curve, the shader and the blend mode. An edit evaluates every property at
// time 0 before the engine node hears of it.
class FwdParticleGPUPrimitiveAffectorNode : public FwdEngineWrapper<FwdBaseNode, Fwd::ParticleGPUPrimitiveAffectorNode>
{
public:
    static constexpr uint32_t kNodeColour = ParticleAffectorWrappers::kNodeColour;

    FwdParticleGPUPrimitiveAffectorNode();
    ~FwdParticleGPUPrimitiveAffectorNode() override;

    void Update(const FXBase::UpdateContext& context) override;
    void UpdateEngineNode(Scenegraph::BaseNode* engineNode) override;
    void OnPropertyChanged(FXBase::Property* property) override;
    bool QueryProperty(FXBase::PropertyQuery& query) override;
    void DrawPropertyPreview(FXBase::Property* property, FXBase::DrawList& list, const FXBase::Rect& rect) override;
    const char* GetNodeTypeName() const override { return "Primitive Affector"; }

private:
    PrimitiveAffectorSettings m_settings;
    ParticleAffectorWrappers::AffectorConventions m_conventions;
};

// "Primitive Affector" on a field: a radius of 1 and no life-effect curve
// (the engine keeps 1, 1, 1, 1).
class FwdFieldPrimitiveAffectorNode : public FwdEngineWrapper<FwdBaseNode, Fwd::ParticleGPUPrimitiveAffectorNode>
{
public:
    static constexpr uint32_t kNodeColour = ParticleAffectorWrappers::kNodeColour;

    FwdFieldPrimitiveAffectorNode();
    ~FwdFieldPrimitiveAffectorNode() override;

    void UpdateEngineNode(Scenegraph::BaseNode* engineNode) override;
    bool QueryProperty(FXBase::PropertyQuery& query) override;
    const char* GetNodeTypeName() const override { return "Primitive Affector"; }

private:
    PrimitiveAffectorSettings m_settings;
    ParticleAffectorWrappers::AffectorConventions m_conventions;
};

} // namespace Halvenmark::FwdFX
