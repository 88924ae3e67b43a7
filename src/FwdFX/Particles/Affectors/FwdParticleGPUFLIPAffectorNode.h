#pragma once

#include <cstdint>

#include "Fwd/Particles/Affectors/ParticleGPUFlipAffectorNode.h"
#include "FwdFX/FwdBaseNode.h"
#include "FwdFX/FwdEngineWrapper.h"
#include "FwdFX/Particles/Affectors/ParticleAffectorWrapperSupport.h"

namespace Halvenmark::FXBase {
class Resource;
}

namespace Halvenmark::FwdFX {

// "Fluid FLIP Affector": the document side of the FLIP fluid affector, with
// its grid, solver and time-step settings, the life-effect curve and the
// affector's and the 3D solver's shaders.
class FwdParticleGPUFLIPAffectorNode : public FwdEngineWrapper<FwdBaseNode, Fwd::ParticleGPUFlipAffectorNode>
{
public:
    static constexpr uint32_t kNodeColour = ParticleAffectorWrappers::kNodeColour;

    FwdParticleGPUFLIPAffectorNode();
    ~FwdParticleGPUFLIPAffectorNode() override;

    // Hands the grid size to the engine node before the base initialises.
    bool Initialise() override;
    void Update(const FXBase::UpdateContext& context) override;
    void UpdateEngineNode(Scenegraph::BaseNode* engineNode) override;
    bool QueryProperty(FXBase::PropertyQuery& query) override;
    void OnPropertyChanged(FXBase::Property* property) override;
    void DrawPropertyPreview(FXBase::Property* property, FXBase::DrawList& list, const FXBase::Rect& rect) override;
    const char* GetNodeTypeName() const override { return "Fluid FLIP Affector"; }

private:
    int32_t CurrentInt(const char* name, int32_t stored);
    void SendGridSize();

    int32_t m_solverMode = 0;
    float m_velocityScale = 1.0f;
    float m_incomingVelocityScale = 1.0f;
    float m_radius = 10.0f;
    float m_simulationSpeed = 1.0f;
    float m_depthSpread = 1.0f;
    float m_surfaceTension = 0.0f;
    int32_t m_gridWidth = 128;
    int32_t m_gridHeight = 128;
    int32_t m_gridDepth = 128;
    int32_t m_use3DSolver = 1;
    int32_t m_axis2D = 2;
    int32_t m_visualiseSolver = 0;
    int32_t m_fixedSolverRate = 0;
    float m_blendWeight = 1.0f;
    int32_t m_timeStepMode = 0;
    float m_updateFrameRate = 60.0f;
    int32_t m_numUpdateSteps = 1;
    FXBase::Resource* m_solverShader = nullptr;
    ParticleAffectorWrappers::AffectorConventions m_conventions;
};

} // namespace Halvenmark::FwdFX
