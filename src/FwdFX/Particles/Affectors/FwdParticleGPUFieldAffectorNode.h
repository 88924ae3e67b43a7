#pragma once

#include <cstdint>

#include "Fwd/Particles/Affectors/ParticleGPUFieldAffectorNode.h"
#include "FwdFX/FwdBaseNode.h"
#include "FwdFX/FwdEngineWrapper.h"
#include "FwdFX/Particles/Affectors/ParticleAffectorWrapperSupport.h"

namespace Halvenmark::FwdFX {

// "Field Affector": the document side of the affector that moves what lies
// below it with the velocities of a linked field, flow field or optical
// flow, with its velocity scale, randomness and shader. Published twice:
// among the particle affectors, with the life-effect curve and the apply
// mode and without a transform of its own to show, and among the field
// affectors, with neither (the engine keeps 1, 1, 1, 1 and velocities).
class FwdFieldAffectorWrapper : public FwdEngineWrapper<FwdBaseNode, Fwd::ParticleGPUFieldAffectorNode>
{
public:
    static constexpr uint32_t kNodeColour = ParticleAffectorWrappers::kNodeColour;

    ~FwdFieldAffectorWrapper() override;

    void Update(const FXBase::UpdateContext& context) override;
    void UpdateEngineNode(Scenegraph::BaseNode* engineNode) override;
    bool QueryProperty(FXBase::PropertyQuery& query) override;
    void DrawPropertyPreview(FXBase::Property* property, FXBase::DrawList& list, const FXBase::Rect& rect) override;
    const char* GetNodeTypeName() const override { return "Field Affector"; }

protected:
    explicit FwdFieldAffectorWrapper(bool particleSide);

private:
    float m_velocityScale = 1.0f;
    float m_randomness = 0.0f;
    int32_t m_applyMode = 0;
    bool m_particleSide;
    ParticleAffectorWrappers::AffectorConventions m_conventions;
};

// Among the particle affectors.
class FwdParticleGPUFieldAffectorNode : public FwdFieldAffectorWrapper
{
public:
    FwdParticleGPUFieldAffectorNode() : FwdFieldAffectorWrapper(true) {}
};

// Among the field affectors.
class FwdFieldFieldAffectorNode : public FwdFieldAffectorWrapper
{
public:
    FwdFieldFieldAffectorNode() : FwdFieldAffectorWrapper(false) {}
};

} // namespace Halvenmark::FwdFX
