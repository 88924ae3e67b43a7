/*
 * Declares the fluid affector's wrapper, which holds the document's values in its own members and
 * the engine's copy in the inherited m_node. Property edits land in the members first; the update
 * overrides then carry them across.
 */
#pragma once

#include <cstdint>

#include "Fwd/Particles/Affectors/ParticleGPUSPHAffectorNode.h"
#include "FwdFX/FwdBaseNode.h"
#include "FwdFX/FwdEngineWrapper.h"
#include "FwdFX/Particles/Affectors/ParticleAffectorWrapperSupport.h"

namespace Halvenmark::FwdFX {

// "SPH Affector": the document side of the fluid affector, with its fluid
// constants, mode, dimension, grid resolution (copied every frame), the
// life-effect curve and the shader.
class FwdParticleGPUSPHAffectorNode : public FwdEngineWrapper<FwdBaseNode, Fwd::ParticleGPUSPHAffectorNode>
{
public:
    static constexpr uint32_t kNodeColour = ParticleAffectorWrappers::kNodeColour;

    FwdParticleGPUSPHAffectorNode();
    ~FwdParticleGPUSPHAffectorNode() override;

    void Update(const FXBase::UpdateContext& context) override;
    void UpdateEngineNode(Scenegraph::BaseNode* engineNode) override;
    bool QueryProperty(FXBase::PropertyQuery& query) override;
    void DrawPropertyPreview(FXBase::Property* property, FXBase::DrawList& list, const FXBase::Rect& rect) override;
    const char* GetNodeTypeName() const override { return "SPH Affector"; }

private:
    // These initialisers repeat the default strings given to the constructor's property calls, for
    // example 15.0f here and "15.0" there for the pressure scale. Change both together.
    float m_weight = 1.0f;
    float m_cellSize = 0.1f;
    float m_viscosity = 1.0f;
    float m_gravity = 1.0f;
    float m_pressureScale = 15.0f;
    float m_restDensity = 0.1f;
    float m_surfaceTension = 0.0f;
    float m_maxForce = 100.0f;
    float m_dampening = 0.0f;
    float m_areaScale = 1.0f;
    // Holds a mode code rather than a list position; the codes in use are 0, 2 and 3.
    int32_t m_mode = 0;
    int32_t m_dimension = 0;
    int32_t m_gridResolution = 64;
    ParticleAffectorWrappers::AffectorConventions m_conventions;
};

} // namespace Halvenmark::FwdFX
